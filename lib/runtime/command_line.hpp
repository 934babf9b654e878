// The command lines of the kit's programs, read one way for all of them: the
// options each program takes (such as --check), -h/--help and -V/--version,
// its operands, and the help text, laid out alike for every program:
//
//   Usage:  symfold [--check] <dat file> [<dat file>...]
//   What the program does, in a line or two.
//     --check        read everything, write nothing, list every bad line
//     -h, --help     print this text
//     -V, --version  print the version
//
// Options may stand anywhere among the operands; "--" ends them, so that a
// file whose name starts with "-" can be named. A command line the program
// does not take is a Failure with kStatusUsage: a line saying what is wrong,
// then the usage line.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/program.hpp"

namespace kit {

// One option a program takes besides -h/--help and -V/--version.
struct OptionSyntax {
    std::string_view name;   // "--check"
    std::string_view value;  // the value's name in the help ("<kind>"), or empty: a switch
    std::string_view help;   // a line, or lines separated by LF
};

// What a program says about its command line.
struct CommandSyntax {
    std::string_view program;          // "symfold"
    std::string_view operands;         // "<dat file> [<dat file>...]"
    std::string_view about;            // what the program does: lines, each ending in LF
    std::vector<OptionSyntax> options;   // in the order the help lists them
};

// A command line as read: the operands in order and the options given.
class CommandLine {
public:
    std::vector<std::string> operands;

    bool has(std::string_view option) const;
    // The value given to an option that takes one (the last, if given twice).
    std::optional<std::string> value(std::string_view option) const;

    void add(std::string_view option, std::string value) { given_.emplace_back(option, std::move(value)); }

private:
    std::vector<std::pair<std::string_view, std::string>> given_;
};

// "Usage:  <program> <options> <operands>\n".
std::string usage_line(const CommandSyntax& syntax);
// The usage line, the about text and every option, one a line.
std::string help_text(const CommandSyntax& syntax);

// Reads `args`. With -h/--help or -V/--version among them, prints the help or
// the version line and returns nothing: the run is complete, with status 0.
// An unknown option, or one that lacks its value, is a usage failure.
std::optional<CommandLine> read_command_line(const std::vector<std::string>& args, Console& console,
                                             const CommandSyntax& syntax);

// Ends the run with kStatusUsage: `problem` (when not empty) on a line, then
// the usage line.
[[noreturn]] void usage_failure(const CommandSyntax& syntax, std::string_view problem);

// For a program that takes one file or more: the files given (the
// operands). None is a usage failure that prints only the usage line.
const std::vector<std::string>& files(const CommandLine& line, const CommandSyntax& syntax);

// For a program that works on files of fixed names in one folder: that
// folder, from its one optional operand. No operand: the current folder
// (""). An operand that names a folder: that folder. One that names one of
// the program's `inputs` (by the name alone, or in a folder): the folder it
// lies in. The folder comes back ready to put in front of a file name
// ("other/", or "" for the current folder). Any other operand, or more than
// one, is a usage failure; nothing has been touched then.
std::string work_folder(const CommandLine& line, const CommandSyntax& syntax, std::initializer_list<std::string_view> inputs);

}  // namespace kit
