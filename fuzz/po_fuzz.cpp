// A data file (script data or text archive, told apart by its content) and a
// PO file: the template of the file, a check of the PO against it, and a fold.
#include "fuzz/fuzz_support.hpp"
#include "pofold/pofold.hpp"
#include "pospill/pospill.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kit_fuzz::enter_scratch_dir();
    const auto [file, po] = kit_fuzz::split2(data, size);
    kit_fuzz::write_file("f", file);
    kit_fuzz::write_file("f.po", po);
    kit_fuzz::run_and_check(pospill::run, {"f"});
    kit_fuzz::run_and_check(pofold::run, {"--check", "f", "f.po"});
    kit_fuzz::run_and_check(pofold::run, {"--use-fuzzy", "f", "f.po"});
    return 0;
}
