// The option "--charset NAME" (or "--charset=NAME"), as the programs'
// command lines take it: the character set of the texts, which are written
// as UTF-8 and read back from UTF-8.
#pragma once

#include "charset/charset.hpp"
#include "runtime/command_line.hpp"

namespace kit {

inline constexpr OptionSyntax kCharsetOption = {"--charset", "NAME",
                                                "the texts are in character set NAME (cp1251, cp932, iso-8859-2 ...):\n"
                                                "written as UTF-8, and read back from UTF-8"};

// The set the option names, or nullptr when it is not given; a Failure with
// `status` for an unknown name.
const charset::Charset* charset_option(const CommandLine& line, int status);

}  // namespace kit
