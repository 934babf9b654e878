// Character sets: the texts of the host application's files are bytes in one
// code page; translators edit them as UTF-8. A Charset turns a text's bytes
// into UTF-8 and back, exactly: to_utf8 succeeds only for bytes that from_utf8
// gives back unchanged, so a text that went through both is the same bytes.
//
// Conversions stop at the first thing they cannot carry, and say where as a
// value (a Stop), so that each program words the message with its own
// context (record, archive line, file:line:column).
//
// Bytes 0x00-0x7F are ASCII in every set. A byte that a single-byte set
// leaves undefined (0x81 in cp1252) stands for the character of the same
// number, U+0080-U+00FF (U+0081), where the set does not hold that character
// under another byte; it comes back as that byte. The double-byte sets have
// no such rule: a sequence they do not define is a Stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace kit::charset {

struct Stop {
    enum class Kind {
        none,              // converted to the end
        undefined_bytes,   // bytes that are no character of the set
        held_twice,        // a code of a character that the set writes as its other code
        bad_utf8,          // bytes that are no UTF-8 (in UTF-8 input, or the utf-8 set)
        unheld_character,  // a character the set cannot hold
    };
    Kind kind = Kind::none;
    std::size_t offset = 0;  // where the sequence starts in the input
    std::size_t length = 0;  // its bytes
    char32_t character = 0;  // for unheld_character

    explicit operator bool() const { return kind != Kind::none; }
};

class Charset {
public:
    virtual ~Charset() = default;

    // The kit's name of the set, as the user may give it: "cp1251", "iso-8859-5", "utf-8".
    std::string_view name() const { return name_; }
    bool is_utf8() const { return utf8_; }

    // Appends the UTF-8 form of `bytes` to `out`. On a stop, `out` ends with
    // the text before the sequence that stopped it.
    Stop to_utf8(std::string_view bytes, std::string& out) const;
    // Appends the set's bytes for the UTF-8 `text` to `out`, as to_utf8.
    Stop from_utf8(std::string_view text, std::string& out) const;

    // The same, written at `out`, which has room for utf8_room(bytes.size())
    // or bytes_room(text.size()) bytes; return the end of what they wrote
    // (on a stop, of the text before it). For callers that write straight
    // into an output buffer.
    static constexpr std::size_t utf8_room(std::size_t n) { return 3 * n + 1; }
    static constexpr std::size_t bytes_room(std::size_t n) { return n; }
    virtual char* write_utf8(std::string_view bytes, char* out, Stop& stop) const = 0;
    virtual char* write_bytes(std::string_view text, char* out, Stop& stop) const = 0;

    // The stop in words, for a message: "bytes 0x82 0x20 are not a character
    // of cp932", "U+4E2D '中' is not in cp1251", "byte 0xC3 is not valid UTF-8".
    // `input` is the text that the conversion stopped in.
    std::string describe(const Stop& stop, std::string_view input) const;

protected:
    Charset(std::string_view name, bool utf8) : name_(name), utf8_(utf8) {}

private:
    std::string_view name_;
    bool utf8_;
};

// The set of that name, ignoring case, '-', '_' and spaces, with the common
// aliases ("windows-1251", "latin1", "sjis", "gbk", "uhc", "big5", "utf8"),
// or nullptr.
const Charset* find(std::string_view name);
// The set of that name; otherwise a Failure with `status` that names the
// known sets after `lead` ("Character set \"x\" is unknown; known: ...").
const Charset& named(std::string_view name, int status, std::string_view lead = "Character set");
// The kit's names of all sets, for help texts: "utf-8, cp1250, ...".
std::string known_names();

// What the bytes of a text are: ASCII alone, UTF-8 with characters beyond
// ASCII, or other bytes (a code page's, or UTF-8 gone wrong).
enum class TextKind { ascii, utf8, other };
TextKind text_kind(std::string_view text);

// Watches the texts of a run that folds an edited file back without a
// character set for the sign that an editor saved it in another encoding:
// texts in UTF-8 where the file's other texts, or the data file's own, are
// code page bytes. Bytes are folded as they are either way; the watch only
// words a warning. It stops looking once it has seen both kinds.
class EncodingWatch {
public:
    // A text of the data file, as it was.
    void original(std::string_view text) {
        if (!settled() && !original_other_) original_other_ = text_kind(text) == TextKind::other;
    }
    // The text of line `line` (from 1) of the edited file. An unchanged text
    // (`changed` false) that is UTF-8 tells nothing: the data file holds it so.
    void edited(std::uint64_t line, std::string_view text, bool changed = true) {
        if (settled()) return;
        // An unchanged text could only be the first of other bytes, and that
        // one is known already: its bytes need no look.
        if (!changed && first_other_ != 0) return;
        const TextKind kind = text_kind(text);
        if (kind == TextKind::ascii || (kind == TextKind::utf8 && !changed)) return;
        std::uint64_t& first = kind == TextKind::utf8 ? first_utf8_ : first_other_;
        if (first == 0) first = line;
    }
    // Whether a text of the edited file was UTF-8 beyond ASCII.
    bool saw_utf8() const { return first_utf8_ != 0; }
    // The warning line for the edited file `file` (its line end included),
    // or an empty string.
    std::string warning(std::string_view file) const;

private:
    bool settled() const { return first_utf8_ != 0 && (first_other_ != 0 || original_other_); }

    std::uint64_t first_utf8_ = 0;   // the first line whose text is UTF-8
    std::uint64_t first_other_ = 0;  // the first line whose text is other bytes
    bool original_other_ = false;    // a text of the data file is other bytes
};

// The number of characters in the UTF-8 text (a column is this plus 1);
// a byte that is no UTF-8 counts as one.
std::size_t count_characters(std::string_view text);

// The bytes of a character that the end of one piece of a long line cuts,
// carried to the front of the next piece (a line of more than the list's
// window is converted a piece at a time).
class Carry {
public:
    // `bytes` with the bytes carried in front of them; a view of this
    // object's own copy where any were carried, good until the next call.
    std::string_view join(std::string_view bytes) {
        if (carried_.empty()) return bytes;
        joined_.assign(carried_);
        joined_.append(bytes);
        carried_.clear();
        return joined_;
    }
    // Carries `bytes` (which may be a view of what join() gave) to the next piece.
    void keep(std::string_view bytes) { carried_.assign(bytes); }
    bool empty() const { return carried_.empty(); }
    void clear() { carried_.clear(); }

private:
    std::string carried_;
    std::string joined_;
};

}  // namespace kit::charset
