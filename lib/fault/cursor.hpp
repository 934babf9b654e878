// Where a decoder met a fault in its input, and what it expected there.
//
// Every format of the kit has one decoder, which walks the bytes once. It
// records the first fault it meets in its Cursor instead of throwing: the
// caller reads the cursor and decides. A fold turns the fault into its
// Failure; `--check` prints it, takes it off the cursor and lets the walk go
// on. The message is made in one place, located(), from what the decoder
// recorded, so the fold and the check word a fault alike, at the same column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kit {

struct Fault {
    std::uint64_t line = 0;    // counting from 1
    std::uint64_t column = 0;  // counting from 1: bytes, or characters of the
                               // set a text is read in
    std::string what;          // what is wrong there, without the place or a line end
};

// "FILE:LINE:COLUMN: what" and its LF: the one form of every message about a
// place in a text input.
inline std::string located(std::string_view file, const Fault& fault) {
    std::string s(file);
    s += ':';
    s += std::to_string(fault.line);
    s += ':';
    s += std::to_string(fault.column);
    s += ": ";
    s += fault.what;
    s += '\n';
    return s;
}

// A decoder's place in one input (its name and the line it is on) and the
// first fault it met there.
class Cursor {
public:
    explicit Cursor(std::string_view file, std::uint64_t line = 1) : file_(file), line_(line) {}

    std::string_view file() const { return file_; }
    std::uint64_t line() const { return line_; }
    void set_line(std::uint64_t line) { line_ = line; }
    void next_line() { ++line_; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return !failed_; }

    // Records a fault at `column` of the current line unless one is recorded
    // already (the first fault is the one that counts). Returns false, so
    // that a decoder can end with `return cursor.fail(...)`.
    bool fail(std::uint64_t column, std::string what) { return fail_at(line_, column, std::move(what)); }
    bool fail_at(std::uint64_t line, std::uint64_t column, std::string what) {
        if (!failed_) {
            failed_ = true;
            fault_ = Fault{line, column, std::move(what)};
        }
        return false;
    }

    const Fault& fault() const { return fault_; }
    // The fault as the kit prints it: "FILE:LINE:COLUMN: what\n".
    std::string message() const { return located(file_, fault_); }
    // Hands the fault over and clears it, so that a check walks on.
    Fault take() {
        failed_ = false;
        return std::exchange(fault_, Fault{});
    }

private:
    std::string_view file_;
    std::uint64_t line_;
    bool failed_ = false;
    Fault fault_;
};

}  // namespace kit
