// gen_archive <out file> <size in bytes> [seed]: writes a realistic "ou.bin"
// text library archive of exactly that size (normal items only), for the
// bundled sample and the benchmarks.
#include <cstdint>

#include "tools/fixtures/archive_fixture.hpp"
#include "tools/gen/gen_args.hpp"

int main(int argc, char** argv) {
    return kit_gen::run_sized(argc, argv, "gen_archive <out file> <size in bytes> [seed]",
                             [](const char* out, std::uint64_t size, std::uint64_t seed) {
        return kit_fixtures::generate_archive(out, size, seed);
    });
}
