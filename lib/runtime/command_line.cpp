/*
 * Reads a program's arguments into a CommandLine of operands and option-value pairs, answers
 * -h/--help and -V/--version itself, and builds the usage line and help text from a CommandSyntax.
 * Every command line the program rejects ends in usage_failure, which fails with kStatusUsage and
 * prints the problem line, then the usage line. files() and work_folder() check the operands after
 * reading. work_folder turns its one operand into a folder prefix, telling separators and names
 * apart by the platform's rules.
 */
#include "runtime/command_line.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fault/failure.hpp"

namespace kit {

bool CommandLine::has(std::string_view option) const {
    return std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == option; });
}

// Scans from the end, so "--charset a --charset b" gives "b".
std::optional<std::string> CommandLine::value(std::string_view option) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
        if (it->first == option) return it->second;
    }
    return std::nullopt;
}

namespace {

struct HelpEntry {
    std::string left;
    std::string_view help;
};

// Each option's left column is its name plus its value's name, such as "--charset NAME". Help and
// version come last for every program, since read_command_line handles them itself.
std::vector<HelpEntry> help_entries(const CommandSyntax& syntax) {
    std::vector<HelpEntry> entries;
    for (const OptionSyntax& o : syntax.options) {
        std::string left(o.name);
        if (!o.value.empty()) left.append(" ").append(o.value);
        entries.push_back({std::move(left), o.help});
    }
    entries.push_back({"-h, --help", "print this text"});
    entries.push_back({"-V, --version", "print the version"});
    return entries;
}

const OptionSyntax* find_option(const CommandSyntax& syntax, std::string_view name) {
    for (const OptionSyntax& o : syntax.options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

bool is_separator(char c) {
#ifdef _WIN32
    // On Windows a backslash and a drive's colon also end the folder part, so "C:a.dat" splits
    // after "C:".
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// File names compare as the system compares them: without regard to ASCII
// case on Windows.
bool same_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
#else
    return a == b;
#endif
}

bool is_folder(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    const std::u8string u8(name.begin(), name.end());  // the names are UTF-8 on every system
    // Errors go into ec instead of throwing, so a missing or unreadable path counts as no folder.
    return std::filesystem::is_directory(std::filesystem::path(u8), ec);
}

}  // namespace

// A program "symfold" with option --check gives "Usage:  symfold [--check] <dat file> [<dat
// file>...]" and a line end.
std::string usage_line(const CommandSyntax& syntax) {
    std::string line = "Usage:  ";
    line += syntax.program;
    for (const OptionSyntax& o : syntax.options) {
        line.append(" [").append(o.name);
        if (!o.value.empty()) line.append(" ").append(o.value);
        line += ']';
    }
    if (!syntax.operands.empty()) line.append(" ").append(syntax.operands);
    line += '\n';
    return line;
}

std::string help_text(const CommandSyntax& syntax) {
    std::string text = usage_line(syntax);
    text += syntax.about;
    const std::vector<HelpEntry> entries = help_entries(syntax);
    // width is the longest left column. Each entry is padded so its help starts at column width+4:
    // with width 13 ("-V, --version"), "--check" gets 8 spaces. Further lines after an LF are
    // indented by width+4 as well.
    std::size_t width = 0;
    for (const HelpEntry& e : entries) width = std::max(width, e.left.size());
    for (const HelpEntry& e : entries) {
        text.append("  ").append(e.left).append(width - e.left.size() + 2, ' ');
        // A help of several lines: each further line under the first.
        for (const char c : e.help) {
            text += c;
            if (c == '\n') text.append(width + 4, ' ');
        }
        text += '\n';
    }
    return text;
}

void usage_failure(const CommandSyntax& syntax, std::string_view problem) {
    std::string message;
    // With an empty problem only the usage line is printed, as files() wants.
    if (!problem.empty()) message.append(syntax.program).append(": ").append(problem) += '\n';
    fail(kStatusUsage, message + usage_line(syntax));
}

std::optional<CommandLine> read_command_line(const std::vector<std::string>& args, Console& console,
                                             const CommandSyntax& syntax) {
    CommandLine line;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--", and for "-" alone or any argument not starting with '-', the argument is an
        // operand.
        if (options_end || a.size() < 2 || a[0] != '-') {
            line.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
        } else if (a == "-h" || a == "--help") {
            console.print(help_text(syntax));
            return std::nullopt;
        } else if (a == "-V" || a == "--version") {
            console.print(std::string(syntax.program) + " " + kVersion + "\n");
            return std::nullopt;
        } else {
            // "--name value" or "--name=value" for an option that takes a value.
            const std::size_t eq = a.find('=');
            // The name is the text before the first '=', or the whole argument when there is none.
            // "--charset=cp1251" gives value "cp1251", and "--charset cp1251" takes the next
            // argument.
            const std::string_view name = std::string_view(a).substr(0, eq);
            const OptionSyntax* o = find_option(syntax, name);
            // usage_failure never returns, so o is not null below.
            if (o == nullptr) usage_failure(syntax, "unknown option " + a);
            if (o->value.empty()) {
                if (eq != std::string::npos) usage_failure(syntax, std::string(o->name) + " takes no value");
                line.add(o->name, {});
            } else if (eq != std::string::npos) {
                line.add(o->name, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // The ++i consumes the value, so a value starting with '-' is never read as an
                // option.
                line.add(o->name, args[++i]);
            } else {
                usage_failure(syntax, std::string(o->name) + " needs " + std::string(o->value));
            }
        }
    }
    return line;
}

const std::vector<std::string>& files(const CommandLine& line, const CommandSyntax& syntax) {
    if (line.operands.empty()) usage_failure(syntax, {});
    return line.operands;
}

std::string work_folder(const CommandLine& line, const CommandSyntax& syntax, std::initializer_list<std::string_view> inputs) {
    // No operand means the current folder, the empty prefix.
    if (line.operands.empty()) return {};
    if (line.operands.size() > 1) {
        usage_failure(syntax, "one folder at most, not " + std::to_string(line.operands.size()) + " arguments");
    }
    const std::string& given = line.operands[0];
    // A folder gets a trailing '/' unless it already ends in a separator.
    if (is_folder(given)) return is_separator(given.back()) ? given : given + "/";
    std::size_t cut = given.size();
    while (cut > 0 && !is_separator(given[cut - 1])) --cut;
    const std::string_view base = std::string_view(given).substr(cut);
    for (const std::string_view input : inputs) {
        // "other/a.dat" with inputs {"a.dat"} gives "other/", and "a.dat" alone gives "".
        if (same_name(base, input)) return given.substr(0, cut);
    }
    std::string names;
    for (const std::string_view input : inputs) {
        if (!names.empty()) names += " or ";
        names += input;
    }
    // The message joins the inputs with " or ". usage_failure does not return, so no return
    // statement follows.
    usage_failure(syntax, given + " is neither a folder nor " + names);
}

}  // namespace kit
