// linefold: merges the edited line list "ou.txt" back into the text archive
// "ou.csl" and writes "ou.cls.new", all in the current directory. The k-th
// line of the archive that holds the text marker receives the text of the
// k-th list line; every other line is copied. With --check, both files are
// read and every fault of the list is reported, and nothing is written.
#pragma once

#include <string>
#include <vector>

#include "runtime/program.hpp"

namespace linefold {

int run(const std::vector<std::string>& args, kit::Console& console);

}  // namespace linefold
