// What every program of the kit shares around its run: the console that
// receives its messages, the one place where a Failure becomes a message and
// an exit status, and the --help and --version options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Receives the program's messages. Programs print on standard output only.
// Every message passes print(), which shows its control bytes (a byte below
// 0x20 other than the line end LF, and 0x7F) escaped as \x1b, so that a name
// or a text quoted in a message cannot move the cursor, clear the terminal
// or set its title; UTF-8 and code page bytes are shown as they are.
class Console {
public:
    virtual ~Console() = default;
    void print(std::string_view text);

protected:
    // The text as it is to be shown.
    virtual void put(std::string_view text) = 0;
};

// `text` with its control bytes escaped as print() shows them.
std::string shown(std::string_view text);

// Writes straight to standard output.
class StdoutConsole final : public Console {
protected:
    void put(std::string_view text) override;
};

// Collects the messages, for tests and fuzz targets that run a program in-process.
class StringConsole final : public Console {
public:
    const std::string& text() const { return text_; }

protected:
    void put(std::string_view text) override { text_.append(text); }

private:
    std::string text_;
};

// A program's run: its arguments without the program name, and its console.
// Returns the exit status of a complete run; failures arrive as a Failure.
using Program = int (*)(const std::vector<std::string>& args, Console& console);

// Runs `program` and turns a Failure (or exhausted memory) into its message on
// `console` and its status. Output files still open are dropped by their
// destructors on the way, so a failed run leaves every output as it was.
int run_program(Program program, const std::vector<std::string>& args, Console& console);

// Runs `one` on each of `items` in turn (the files a program was given), a
// failure of one printed as run_program prints it before the next begins.
// Returns 0 when every run succeeded, else the status of the first failure.
int run_each(const std::vector<std::string>& items, Console& console,
             const std::function<int(const std::string&)>& one);

// The whole of a program's main: arguments as UTF-8 (on Windows taken from the
// wide-character command line), messages on standard output, a write to a
// closed pipe reported as a write error, and the status.
int program_main(Program program, int argc, char** argv);

extern const char* const kVersion;

}  // namespace kit
