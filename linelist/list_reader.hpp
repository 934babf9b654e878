// Reading the line list back, one list line at a time, and telling where a
// list line's text begins.
//
// A list line's text begins after the bytes that linespill wrote in front of
// it: the heads ("number@name@") of the names met in the archive since the
// text before, mostly one. Where the line still starts with exactly those
// bytes, the text is everything after them, so names and texts holding "@"
// come back whole; where the user changed them, the text is what follows the
// line's last "@".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "linelist/linelist.hpp"
#include "stream/stream.hpp"

namespace linelist {

class ListReader {
public:
    // Opens the list in text mode; false when it cannot be opened or read,
    // reason() then telling why.
    bool open(const std::string& name);
    const std::string& name() const { return in_.name(); }
    const std::string& reason() const { return in_.reason(); }

    // Reads the next list line; false at the end of the list. An empty last
    // line without line end (what follows a final line end) is no line. The
    // line is looked at where it lies, until the next read.
    bool next();

    // The line held, without its line end, and whether it had one.
    std::string_view content() const { return content_; }
    bool has_lf() const { return has_lf_; }
    // 1-based number of the line held; the number of lines read at the end.
    std::uint64_t line_number() const { return number_; }

    // Whether the list starts as UTF-16 text does (a byte order mark of
    // UTF-16, or a zero byte among its first two bytes): it cannot be read as
    // a list then. Known once the first line has been read.
    bool utf16() const { return utf16_; }

private:
    kit::Reader in_;
    std::string spill_;  // holds a line that runs past the reader's buffer
    std::string_view content_;
    bool has_lf_ = false;
    bool utf16_ = false;
    std::uint64_t number_ = 0;
};

// Compares a list line with the heads that linespill wrote in front of its
// text, head by head as the archive's names are met, and gives its text.
class HeadMatch {
public:
    // Starts on list line `line` (its content, without line end).
    void start(std::string_view line) {
        line_ = line;
        matched_ = 0;
        heads_ = 0;
        exact_ = true;
    }

    // The next name met in the archive before the text: its head must come
    // next in the line.
    void head(std::uint32_t number, std::string_view name) {
        if (heads_++ == 0) first_number_ = number;
        if (!exact_) return;
        const std::string_view rest = line_.substr(matched_);
        char digits[8];
        kit::put_hex8(digits, number);
        const std::size_t size = sizeof digits + 1 + name.size() + 1;
        exact_ = rest.size() >= size && rest.substr(0, sizeof digits) == std::string_view(digits, sizeof digits) &&
                 rest[sizeof digits] == '@' && rest.substr(sizeof digits + 1, name.size()) == name &&
                 rest[size - 1] == '@';
        if (exact_) matched_ += size;
    }

    // Whether the line starts with exactly the heads given so far.
    bool exact() const { return exact_; }
    // How many heads were given; the block line number of the first.
    std::size_t heads() const { return heads_; }
    std::uint32_t first_number() const { return first_number_; }
    // The bytes of the line after the heads, where they matched.
    std::string_view after_heads() const { return line_.substr(matched_); }

private:
    std::string_view line_;
    std::size_t matched_ = 0;  // bytes of the line that the heads matched
    std::size_t heads_ = 0;
    std::uint32_t first_number_ = 0;
    bool exact_ = true;
};

}  // namespace linelist
