// gen_textarchive <out ou.csl> <size in bytes> [seed]: writes a realistic
// text archive "ou.csl" of that size, laid out as arcspill writes it, for the
// bundled sample and the benchmarks of linespill and linefold.
#include <cstdint>

#include "tools/fixtures/textarchive_fixture.hpp"
#include "tools/gen/gen_args.hpp"

int main(int argc, char** argv) {
    return kit_gen::run_sized(argc, argv, "gen_textarchive <out ou.csl> <size in bytes> [seed]",
                             [](const char* out, std::uint64_t size, std::uint64_t seed) {
        return kit_fixtures::generate_text_archive(out, size, seed);
    });
}
