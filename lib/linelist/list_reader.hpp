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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "linelist/linelist.hpp"
#include "bytes/hex.hpp"
#include "bytes/scan.hpp"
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
    // line without line end (what follows a final line end) is no line; a CR
    // that ends the list is what is left of a CR LF whose LF was cut off (a
    // text cannot end in CR: the archive's CR LF are read as LF), and is no
    // part of the line. The line is looked at where it lies, until the next
    // read; of a line longer than kWindow, its first kWindow bytes.
    bool next() {
        if (rest_) skip_rest();
        std::string_view line;
        const std::string_view buffered = in_.buffered();
        if (const void* lf = std::memchr(buffered.data(), '\n', buffered.size())) {
            line = buffered.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - buffered.data()) + 1);
            in_.consume(line.size());
        } else if (!gather(line)) {
            return false;
        }
        if (number_ == 0) [[unlikely]] {
            if (!first(line)) return false;
        }
        ++number_;
        has_lf_ = !line.empty() && line.back() == '\n';
        content_ = has_lf_ ? line.substr(0, line.size() - 1) : line;
        return true;
    }

    // Whether the line held is longer than kWindow: content() is then its
    // first kWindow bytes, and the rest comes through rest_of_line.
    bool longer() const { return rest_; }
    // Hands the rest of a longer line to `sink` in pieces, its line end left out.
    template <class Sink>
    void rest_of_line(Sink&& sink) {
        for (std::string_view bytes; read_piece(piece_, bytes);) sink(bytes);
    }
    void skip_rest() {
        rest_of_line([](std::string_view) {});
    }
    // Of a longer line: its next piece in place of content(); false when the
    // line has ended.
    bool more() { return read_piece(spill_, content_); }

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
    // Looks at the first line; false when it is no line.
    bool first(std::string_view& line);
    // Reads a line that does not lie in the buffer whole into spill_: false
    // at the end of the list.
    bool gather(std::string_view& line);
    // Reads the next piece of a longer line into `into`, `bytes` then being
    // the piece without its line end: false when the line has ended.
    bool read_piece(std::string& into, std::string_view& bytes);
    // Takes a CR off the end of `bytes` where no LF (`lf`) followed it: the
    // end of the list, or of a piece of a longer line, after which the CR
    // comes back in front of the next piece if there is one. (Text mode has
    // made every CR LF an LF, so no LF can follow it.)
    void hold_cr(std::string_view& bytes, bool lf);

    kit::Reader in_;
    std::string spill_;  // holds a line that runs past the reader's buffer, or the start of a longer one
    std::string piece_;  // a piece of the rest of a longer line
    bool rest_ = false;  // the line held goes on past spill_
    bool cr_held_ = false;  // a CR taken off the end of the bytes given last
    std::string_view content_;
    bool has_lf_ = false;
    bool utf16_ = false;
    std::uint64_t number_ = 0;
};

// Compares a list line with the heads that linespill wrote in front of its
// text, head by head as the archive's names are met, and gives its text.
class HeadMatch {
public:
    // The next piece of a line longer than kWindow, into `piece`: false when
    // the line has ended.
    using More = bool (*)(void* context, std::string_view& piece);

    // Starts on list line `line` (its content, without line end). Where heads
    // run past it, `more` (if given) gives its next pieces.
    void start(std::string_view line, More more = nullptr, void* context = nullptr) {
        more_ = more;
        context_ = context;
        line_ = line;
        matched_ = 0;
        heads_ = 0;
        exact_ = true;
    }

    // The next name met in the archive before the text: its head must come
    // next in the line.
    void head(std::uint32_t number, std::string_view name) {
        // Mostly the whole head lies in the line: its digits compared as one
        // word, its name, its two "@".
        const std::size_t size = kNumberDigits + 1 + name.size() + 1;
        if (exact_ && line_.size() - matched_ >= size) {
            if (heads_++ == 0) first_number_ = number;
            const char* const p = line_.data() + matched_;
            char digits[kNumberDigits];
            kit::put_hex8(digits, number);
            std::uint64_t want;
            std::uint64_t have;
            std::memcpy(&want, digits, kNumberDigits);
            std::memcpy(&have, p, kNumberDigits);
            exact_ = want == have && p[kNumberDigits] == kSeparator && p[size - 1] == kSeparator &&
                     kit::same_bytes(p + kNumberDigits + 1, name.data(), name.size());
            matched_ += size;
            return;
        }
        head_begin(number);
        head_bytes(name);
        head_end();
    }
    // The same for a name that comes in pieces: its number, its bytes, its end.
    void head_begin(std::uint32_t number) {
        if (heads_++ == 0) first_number_ = number;
        char digits[kNumberDigits];
        kit::put_hex8(digits, number);
        next(std::string_view(digits, kNumberDigits));
        next(std::string_view(&kSeparator, 1));
    }
    void head_bytes(std::string_view bytes) { next(bytes); }
    void head_end() { next(std::string_view(&kSeparator, 1)); }

    // Whether the line starts with exactly the heads given so far.
    bool exact() const { return exact_; }
    // How many heads were given; the block line number of the first.
    std::size_t heads() const { return heads_; }
    std::uint32_t first_number() const { return first_number_; }
    // The bytes of the line after the heads, where they matched.
    std::string_view after_heads() const { return line_.substr(matched_); }

private:
    // The next bytes of the heads: the line must go on with them.
    void next(std::string_view bytes) {
        if (!exact_) return;
        for (;;) {
            const std::size_t n = std::min(line_.size() - matched_, bytes.size());
            exact_ = std::memcmp(line_.data() + matched_, bytes.data(), n) == 0;
            matched_ += n;
            if (!exact_ || n == bytes.size()) return;
            bytes.remove_prefix(n);
            exact_ = more_ != nullptr && more_(context_, line_);
            if (!exact_) return;
            matched_ = 0;
        }
    }

    More more_ = nullptr;
    void* context_ = nullptr;
    std::string_view line_;
    std::size_t matched_ = 0;  // bytes of the line that the heads matched
    std::size_t heads_ = 0;
    std::uint32_t first_number_ = 0;
    bool exact_ = true;
};

}  // namespace linelist
