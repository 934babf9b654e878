// The one decoder of the line list's lines, as linefold takes them back.
//
// It is fed the archive's names and texts in the order the archive walk
// meets them, and takes one list line for each text: the line starts with
// the heads ("number@name@") of the names met since the text before, and its
// text follows them (see linelist.hpp for the line format). Where the line
// starts with exactly those heads, the text is everything after them; where
// the user changed or dropped them, the text is what follows the line's last
// "@", and its number (read leniently) must still rise from line to line.
// With a character set, each list line is read as UTF-8 and its text given
// in the set's bytes, a fault's column then counted in characters.
//
// Every fault the decoder meets is recorded in its cursor (list line,
// column, what was expected there) and handed to the caller's report hook at
// once: a fold ends there (the hook throws), a check takes the fault off the
// cursor and the decoder walks on, so both word each fault alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "linelist/linelist.hpp"
#include "linelist/list_reader.hpp"

namespace linelist {

class ListLine {
public:
    // Called with the cursor each time a fault was recorded on it. It may
    // throw (a fold) or take the fault off the cursor (a check walks on).
    using Report = void (*)(void* context, kit::Cursor& cursor);

    // Decodes the lines of `list` (open); `charset` null takes their bytes as
    // they are.
    ListLine(ListReader& list, const kit::charset::Charset* charset, Report report, void* context)
        : list_(list), charset_(charset), cursor_(list.name()), report_(report), context_(context) {}

    kit::Cursor& cursor() { return cursor_; }
    // 1-based number of the list line held.
    std::uint64_t line_number() const { return list_.line_number(); }

    // A name of the archive, before the next text: its head must come next
    // in the list line of that text.
    void name(std::uint32_t number, std::string_view name) {
        take_line();
        if (have_line_) match_.head(number, name);
    }
    // The same for a name that comes in pieces: its number, its bytes, its end.
    void name_begin(std::uint32_t number) {
        take_line();
        if (have_line_) match_.head_begin(number);
    }
    void name_bytes(std::string_view bytes) {
        if (have_line_) match_.head_bytes(bytes);
    }
    void name_end() {
        if (have_line_) match_.head_end();
    }

    // A text of the archive: its list line's text (the first kWindow bytes of
    // a longer line, whose rest comes through rest()), into `text`. False when
    // the list has ended before it; finish() then reports the list short.
    [[gnu::always_inline]] bool text(std::string_view& text) {
        take_line();
        ++texts_;
        taken_ = false;
        if (!have_line_) {
            short_ = true;
            return false;
        }
        text = text_of_line();
        return true;
    }
    // Whether the text given goes on past kWindow bytes.
    bool longer() const { return list_.longer(); }
    // Hands the rest of the text of a longer line to `sink`, in pieces.
    template <class Sink>
    void rest(Sink&& sink) {
        if (charset_ == nullptr) {
            list_.rest_of_line(sink);
            return;
        }
        list_.rest_of_line([this, &sink](std::string_view bytes) {
            piece_converted_.clear();
            if (convert_piece(bytes, piece_converted_, true)) sink(std::string_view(piece_converted_));
        });
        flush_carried();
    }

    // After the archive's last line, which had `texts_` texts: the list must
    // hold no more lines. Names after the last text may have their heads on
    // a line of their own, or none.
    void finish();

private:
    void fault(std::uint64_t line, std::string what, std::uint64_t column = 1) {
        cursor_.fail_at(line, column, std::move(what));
        report_(context_, cursor_);
    }

    // Takes the next list line for the next text, at its first name or at the
    // text itself.
    [[gnu::always_inline]] void take_line() {
        if (taken_) return;
        taken_ = true;
        have_line_ = !list_ended_ && list_.next();
        if (have_line_ && list_.line_number() == 1 && list_.utf16()) [[unlikely]] {
            utf16_said_ = true;
            fault(1, "the list is UTF-16 text; save it in the encoding linespill wrote it in");
            have_line_ = false;
        }
        if (!have_line_) {
            list_ended_ = true;
            return;
        }
        content_ = list_.content();
        window_kept_ = true;
        if (charset_ != nullptr) convert_line();
        // The heads of a line as it came may run into its next pieces.
        match_.start(content_, charset_ == nullptr ? &more_bytes : &more_converted, this);
    }

    // The text of the list line held. Where the line starts with exactly the
    // heads linespill wrote, the text is all that follows them; the number of
    // the first is the line's for the check that numbers rise.
    [[gnu::always_inline]] std::string_view text_of_line() {
        if (match_.exact() && match_.heads() != 0) [[likely]] {
            current_ = match_.first_number();
            if (previous_ >= current_) [[unlikely]] wrong_order();
            previous_ = current_;
            return match_.after_heads();
        }
        return text_of_other_line();
    }

    // The text of a line whose heads are not those linespill wrote, or that
    // had none written in front of its text: what follows its last "@".
    [[gnu::noinline]] std::string_view text_of_other_line();
    // The numbers must rise from line to line.
    [[gnu::noinline]] void wrong_order();
    void extra(std::uint64_t line);

    // The next piece of a line longer than kWindow, for the heads that run
    // into it: as it is, or in the set's bytes.
    static bool more_bytes(void* self, std::string_view& piece);
    static bool more_converted(void* self, std::string_view& piece);
    // The list line held, in the set's bytes. Out of line, so that the run
    // without a set takes each line as it did before there were sets.
    [[gnu::noinline]] void convert_line();
    // Appends the set's bytes for the next piece of the line held to `out`:
    // the bytes carried from the piece before, then `bytes`, but for a
    // character cut by the piece's end when more may follow, which is
    // carried to the next. False, the fault recorded, where a character
    // cannot be converted, and for every piece after it.
    bool convert_piece(std::string_view bytes, std::string& out, bool more_may_follow);
    // Bytes carried at the line's end: a character cut short.
    void flush_carried();

    ListReader& list_;
    const kit::charset::Charset* charset_;
    kit::Cursor cursor_;
    Report report_;
    void* context_;
    HeadMatch match_;
    std::string_view content_;     // the list line held, as it is decoded
    std::string converted_;        // a list line in the set's bytes
    std::string piece_converted_;  // a piece of the rest of a longer list line, in the set's bytes
    kit::charset::Carry carried_;  // a character cut by a piece's end
    std::uint64_t characters_before_ = 0;  // of a longer list line, in the pieces converted
    bool failed_ = false;          // a character of the list line held could not be converted
    bool window_kept_ = true;      // content_ is the start of the list line held
    bool taken_ = false;           // a list line is taken for the next text
    bool have_line_ = false;       // and the list had one
    bool list_ended_ = false;
    bool short_ = false;           // a text found no list line
    bool utf16_said_ = false;      // the list was found to be UTF-16
    std::uint64_t texts_ = 0;        // texts of the archive so far
    std::uint64_t first_moved_ = 0;  // the first list line whose heads differ from the archive's, or 0
    std::uint32_t previous_ = 0;     // the block line numbers of the order check
    std::uint32_t current_ = 0;
};

}  // namespace linelist
