// pospill: writes a gettext PO template, <file>.pot, of the texts of each
// script data file or text archive it is given (see po/texts.hpp for which
// texts and how they are named).
#pragma once

#include <string>
#include <vector>

#include "runtime/program.hpp"

namespace pospill {

// Returns the exit status of a complete run; failures arrive as kit::Failure.
int run(const std::vector<std::string>& args, kit::Console& console);

}  // namespace pospill
