// pofold: puts the translations of a gettext PO file back into the script
// data file or text archive its template was made from, as <file>.new (or
// the file -o names); --check only validates.
#pragma once

#include <string>
#include <vector>

#include "runtime/program.hpp"

namespace pofold {

// Returns the exit status of a complete run; failures arrive as kit::Failure.
int run(const std::vector<std::string>& args, kit::Console& console);

}  // namespace pofold
