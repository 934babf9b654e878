#include "scriptdata/dump_line.hpp"

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "fault/failure.hpp"
#include "bytes/hex.hpp"

namespace scriptdata::dump {

// The fields before the name: the index field (8 digits), "@", the
// name-present field, whose only accepted value has one spelling, and "@".
constexpr std::string_view kAfterIndex = "@00000001@";
static_assert(kAfterIndex.size() == kNamePos - kWordDigits && kNamePresent == 1);

// Names up to this long are copied with one fixed-size copy of this many
// bytes, both ways (record to line, line to record), which may run past the
// name into the rest of the record and of the line (both hold at least this
// many bytes from the name's start on), and which the fields after the name
// then overwrite.
constexpr std::size_t kShortName = 32;
static_assert(kShortName <= 1 + kPropertyBlockSize + kWordSize, "the record's bytes after a name");
static_assert(kShortName <= 1 + kPropertyDigits + 1 + kWordDigits, "the line's characters after a name");

void format_line(std::uint32_t index, const RecordView& r, char* p) {
    const auto word = [&p](std::uint32_t value) {
        kit::put_hex8(p, value);
        p += kWordDigits;
    };
    const auto bytes = [&p](std::string_view text) {
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    word(index);
    std::memcpy(p, kAfterIndex.data(), kAfterIndex.size());
    p += kAfterIndex.size();
    if (r.name.size() <= kShortName) {
        // A fixed-size copy, without a call: the record holds at least the
        // property block after the name, and the line the property field.
        std::memcpy(p, r.name.data(), kShortName);
        p += r.name.size();
    } else {
        bytes(r.name);
    }
    *p++ = kSeparator;
    kit::put_hex_bytes<kPropertyBlockSize>(p, r.block);
    p += kPropertyDigits;
    *p++ = kSeparator;
    switch (r.content) {
        case Content::marker:
            bytes(kEmptyMarker);
            *p++ = kSeparator;
            break;
        case Content::words:
        case Content::one_word:
            kit::put_hex_words_le(p, reinterpret_cast<const unsigned char*>(r.words.data()), r.word_count());
            p += r.words.size() * (kWordDigits / kWordSize);
            *p++ = kSeparator;
            break;
        case Content::strings:
            // The string lines as stored, each LF turned into the "^" that
            // ends a string in the dump (a string holds no LF).
            kit::copy_replacing<'\n', kStringEnd>(p, r.strings.data(), r.strings.size());
            p += r.strings.size();
            *p++ = kSeparator;
            break;
        case Content::absent:
            break;
    }
    word(r.parent);
    *p = '\n';
}

void format_line(std::uint32_t index, const RecordView& r, std::string& out) {
    // The string's capacity carries over from line to line.
    out.resize(line_size(r));
    format_line(index, r, out.data());
}

void write_line(std::uint32_t index, const RecordView& r, kit::Writer& out) {
    // Each field is formatted as format_line does it, the long ones a piece
    // at a time through this buffer.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::array<char, kPiece> piece;
    char* const p = piece.data();
    kit::put_hex8(p, index);
    std::memcpy(p + kWordDigits, kAfterIndex.data(), kAfterIndex.size());
    out.write(p, kNamePos);
    out.write(r.name);
    p[0] = kSeparator;
    kit::put_hex_bytes<kPropertyBlockSize>(p + 1, r.block);
    p[1 + kPropertyDigits] = kSeparator;
    out.write(p, 1 + kPropertyDigits + 1);
    switch (r.content) {
        case Content::marker:
            out.write(kEmptyMarker);
            out.put(kSeparator);
            break;
        case Content::words:
        case Content::one_word: {
            const auto* const words = reinterpret_cast<const unsigned char*>(r.words.data());
            constexpr std::size_t kWords = kPiece / kWordDigits;
            for (std::size_t at = 0, n = r.word_count(); at < n; at += kWords) {
                const std::size_t k = std::min(kWords, n - at);
                kit::put_hex_words_le(p, words + at * kWordSize, k);
                out.write(p, k * kWordDigits);
            }
            out.put(kSeparator);
            break;
        }
        case Content::strings:
            for (std::size_t at = 0; at < r.strings.size(); at += kPiece) {
                const std::size_t k = std::min(kPiece, r.strings.size() - at);
                kit::copy_replacing<'\n', kStringEnd>(p, r.strings.data() + at, k);
                out.write(p, k);
            }
            out.put(kSeparator);
            break;
        case Content::absent:
            break;
    }
    kit::put_hex8(p, r.parent);
    p[kWordDigits] = '\n';
    out.write(p, kWordDigits + 1);
}

// Names are mostly short: the search for a name's end looks at this many
// bytes together first, as the record walk does. A name that runs past them
// costs a branch the processor cannot foresee when names of both kinds mix;
// with 32 rather than 16, nearly every name ends within them (10 % fewer
// mispredicted branches on generated dumps, for one more register compared).
constexpr std::ptrdiff_t kShortText = 32;

// The check of fold_back_fault, with `field_after(at)` giving the line's
// characters after the name's "@" at `at`.
template <class FieldAfter>
[[gnu::always_inline]] static inline const char* fault_of(const RecordView& r, FieldAfter&& field_after) {
    constexpr char kEndOfText = 0x1A;  // the old end mark of text files
    constexpr const char* kEndsText =
        "it holds the byte 0x1A, which symfold takes back as it is, but which some editors take for the end of the file";
    // A record holds more than 32 bytes after its name's start (the name's
    // LF and the property block), and 16 before its strings' end: the texts
    // are looked at a register at a time, without steps byte by byte.
    const char* const name = r.name.data();
    const char* const name_end = name + r.name.size();
    const char* const window_end = r.name.size() < kShortText ? name + kShortText : name_end;
    for (const char* at = name;
         (at = kit::find_first<kSeparator, kEndOfText, kShortText>(at, window_end)) != nullptr && at < name_end; ++at) {
        if (*at == kEndOfText) return kEndsText;
        // The line's name ends at the first "@" that a property field and
        // its "@" follow.
        const char* const field = field_after(at);
        std::array<unsigned char, kPropertyBlockSize> block;
        if (field[kPropertyDigits] == kSeparator && kit::get_hex_bytes<kPropertyBlockSize>(field, block.data())) {
            return "its name holds \"@\" and, after it, what reads as a property field";
        }
    }
    if (r.strings.empty()) return nullptr;
    const char* const strings = r.strings.data();
    const char* const strings_end = strings + r.strings.size();
    if (r.descriptor.element_count == 1) {
        return kit::holds_either<kEndOfText, kEndOfText>(strings, strings_end) ? kEndsText : nullptr;
    }
    if (!kit::holds_either<kStringEnd, kEndOfText>(strings, strings_end)) return nullptr;
    if (kit::holds_either<kEndOfText, kEndOfText>(strings, strings_end)) return kEndsText;
    return "one of its strings holds \"^\", which ends a string where there are several";
}

// A line written a piece at a time is not there to look at: the characters
// after a name's "@" are made from the record, the rest of the name, then
// the fields that follow it. Names that hold "@" are few.
[[gnu::noinline]] static const char* fault_without_line(const RecordView& r) {
    std::array<char, kPropertyDigits + 1> made;
    return fault_of(r, [&r, &made](const char* at) {
        std::array<char, 1 + kPropertyDigits + 1> after;
        after[0] = kSeparator;
        kit::put_hex_bytes<kPropertyBlockSize>(after.data() + 1, r.block);
        after[1 + kPropertyDigits] = kSeparator;
        const std::size_t from_name =
            std::min(made.size(), static_cast<std::size_t>(r.name.data() + r.name.size() - at - 1));
        std::memcpy(made.data(), at + 1, from_name);
        std::memcpy(made.data() + from_name, after.data(), made.size() - from_name);
        return static_cast<const char*>(made.data());
    });
}

const char* fold_back_fault(const RecordView& r, const char* line) {
    if (line == nullptr) return fault_without_line(r);
    return fault_of(r, [line, name = r.name.data()](const char* at) { return line + kNamePos + (at - name) + 1; });
}


// Every field is checked as it is met, bounded by the end of `text` rather
// than the line's: a field or a search that might run past the LF is also
// checked not to (hexadecimal digits and "@" are no LF). The record is
// written as the fields are read; each write comes after the check that the
// line holds the field, and a record is shorter than its line, so none
// leaves out[0, text.size()).
// Both forms of fold_line: with kTexts, `texts` is set too.
template <bool kTexts>
[[gnu::always_inline]] static inline Folded fold(std::string_view text, std::uint32_t index, char* const out,
                                                 FoldedTexts* texts) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto left = [end](const char* p) { return static_cast<std::size_t>(end - p); };
    std::uint32_t found = 0;
    if (text.size() < kNamePos || !kit::get_hex8(begin + kIndexPos, found) || found != index ||
        std::memcmp(begin + kIndexPos + kWordDigits, kAfterIndex.data(), kAfterIndex.size()) != 0) {
        return {};
    }
    // The name ends at the first "@" that the 56 digits of a property field
    // and their "@" follow: a name may hold "@" itself.
    const char* const name = begin + kNamePos;
    const char* name_end = name;
    std::array<unsigned char, kPropertyBlockSize> block;
    for (;; ++name_end) {
        name_end = kit::find_first<kSeparator, '\n', kShortText>(name_end, end);
        if (name_end == nullptr || *name_end != kSeparator || left(name_end + 1) < kPropertyDigits + 1) return {};
        if (name_end[1 + kPropertyDigits] == kSeparator &&
            kit::get_hex_bytes<kPropertyBlockSize>(name_end + 1, block.data())) {
            break;
        }
    }
    const std::size_t name_size = static_cast<std::size_t>(name_end - name);
    const char* p = name_end + 1 + kPropertyDigits + 1;

    // From here on the record is written as the line is read, never ahead of
    // it: `out` may be the line's own first byte (folding in place).
    const bool in_place = out == begin;
    unsigned char* q = reinterpret_cast<unsigned char*>(out);
    kit::store_word_le(q, kNamePresent);
    q += kWordSize;
    if (name_size <= kShortName && !in_place) {
        // A fixed-size copy, without a call: the line holds the property
        // field after the name, and the record the property block.
        std::memcpy(q, name, kShortName);
    } else {
        std::memmove(q, name, name_size);
    }
    q += name_size;
    *q++ = '\n';
    std::memcpy(q, block.data(), kPropertyBlockSize);
    q += kPropertyBlockSize;

    const Descriptor descriptor = decode_descriptor(block.data());
    const Content content = content_of(descriptor);
    const std::size_t n = descriptor.element_count;
    std::size_t strings_size = 0;
    switch (content) {
        case Content::marker:
            // The marker's 8 characters are not looked at, but for an LF.
            static_assert(kEmptyMarker.size() == 8);
            if (left(p) < kMarkerFieldSize || p[kEmptyMarker.size()] != kSeparator || kit::holds8<'\n'>(p)) {
                return {};
            }
            p += kMarkerFieldSize;
            break;
        case Content::words:
        case Content::one_word: {
            const std::size_t count = content == Content::words ? n : 1;
            if (left(p) < count * kWordDigits + 1 || !kit::get_hex_words_le(p, count, q)) return {};
            q += count * kWordSize;
            p += count * kWordDigits;
            if (*p != kSeparator) return {};
            ++p;
            break;
        }
        case Content::strings: {
            const char* const first = p;
            if (n == 1) {
                // A single string runs to the last "^" of the line, and may
                // hold "^" itself: only the last becomes an LF. The rest of
                // the line is copied as it is looked at, and the last "^"
                // looked for in the copy; what follows the string is
                // overwritten or left out.
                const char* const lf = kit::copy_to_lf(reinterpret_cast<char*>(q), p, end);
                if (lf == nullptr) return {};
                const char* const copy = reinterpret_cast<const char*>(q);
                const char* const string_end = kit::find_last<kStringEnd>(copy, copy + (lf - p));
                if (string_end == nullptr) return {};
                const std::size_t last = static_cast<std::size_t>(string_end - copy);
                p += last + 1;
                q[last] = '\n';
            } else {
                // Two or more strings hold no "^": each "^" becomes an LF.
                p = kit::copy_pieces<kStringEnd, '\n', '\n'>(reinterpret_cast<char*>(q), p, end, n);
                if (p == nullptr) return {};
            }
            strings_size = static_cast<std::size_t>(p - first);
            q += strings_size;
            if (p == end || *p != kSeparator) return {};
            ++p;
            break;
        }
        case Content::absent:
            break;
    }
    if (left(p) < kWordDigits + 1 || !kit::get_hex_words_le(p, 1, q)) return {};
    q += kWordSize;
    p += kWordDigits;
    if (*p != '\n') return {};  // the line ends with the parent field
    if constexpr (kTexts) *texts = {name_size, strings_size};
    return {static_cast<std::size_t>(p + 1 - begin), static_cast<std::size_t>(reinterpret_cast<char*>(q) - out)};
}

Folded fold_line(std::string_view text, std::uint32_t index, char* out) {
    return fold<false>(text, index, out, nullptr);
}

Folded fold_line(std::string_view text, std::uint32_t index, char* out, FoldedTexts& texts) {
    return fold<true>(text, index, out, &texts);
}

namespace {

// The walk of a rejected line, field by field in the order fold_line meets
// them, with plain checks bounded by the line's end: its one job is to say
// which field is wrong, where, and whether the line ends in it.
class Walk {
public:
    explicit Walk(std::string_view line) : line_(line) {}

    // Whether the line holds `width` characters from `pos` on.
    bool fits(std::size_t pos, std::size_t width) const { return pos <= line_.size() && line_.size() - pos >= width; }
    // Reads the 8 hexadecimal digits of a word field at `pos`.
    bool word(std::size_t pos, std::uint32_t& value) const {
        return fits(pos, kWordDigits) && kit::get_hex8(line_.data() + pos, value);
    }
    bool separator(std::size_t pos) const { return pos < line_.size() && line_[pos] == kSeparator; }

    // What was expected at `pos` (counting from 0) in `width` characters,
    // and where the line ends when they do not fit it.
    Problem expected(std::size_t pos, std::size_t width, std::string_view what) const {
        std::string m = "expected ";
        m += what;
        if (!fits(pos, width)) m += ", but the line ends after " + std::to_string(line_.size()) + " characters";
        return {pos + 1, std::move(m)};
    }
    Problem expected_separator(std::size_t pos) const { return expected(pos, 1, "the separator \"@\""); }

    std::string_view line() const { return line_; }

private:
    std::string_view line_;
};

std::string word_element(std::size_t j, std::size_t count, Content content) {
    if (content == Content::one_word) return "the 8 hexadecimal digits of the word element";
    return "the 8 hexadecimal digits of word element " + std::to_string(j + 1) + " of " + std::to_string(count);
}

}  // namespace

std::optional<Problem> find_problem(std::string_view text, std::uint32_t index) {
    const Walk w(text.substr(0, text.find('\n')));
    const std::string_view line = w.line();
    // A zero byte in the fields before the name: the file is no dump (and
    // perhaps no text at all), and the gathering of the line stopped there.
    if (const std::size_t zero = line.substr(0, kNamePos).find('\0'); zero != std::string_view::npos) {
        return Problem{zero + 1, std::string(kZeroByte)};
    }
    std::uint32_t value = 0;
    if (!w.word(kIndexPos, value)) {
        return w.expected(kIndexPos, kWordDigits, "the 8 hexadecimal digits of the index field");
    }
    if (value != index) {
        return Problem{kIndexPos + 1, "index field " + kit::hex8(value) + " is not " + kit::hex8(index) +
                                          ": line " + std::to_string(std::uint64_t{index} + 1) + " holds record " +
                                          kit::hex8(index)};
    }
    if (!w.separator(kIndexPos + kWordDigits)) return w.expected_separator(kIndexPos + kWordDigits);
    if (!w.word(kNamePresentPos, value)) {
        return w.expected(kNamePresentPos, kWordDigits, "the 8 hexadecimal digits of the name-present field");
    }
    if (value != kNamePresent) {
        return Problem{kNamePresentPos + 1,
                       "name-present field " + kit::hex8(value) + " is not " + kit::hex8(kNamePresent)};
    }
    if (!w.separator(kNamePresentPos + kWordDigits)) return w.expected_separator(kNamePresentPos + kWordDigits);

    // The name ends at the first "@" that a property field and its "@"
    // follow; where none does, what follows the first "@" is wrong.
    const std::size_t first_at = line.find(kSeparator, kNamePos);
    if (first_at == std::string_view::npos) return w.expected(kNamePos, 1, "the \"@\" that ends the name");
    std::array<unsigned char, kPropertyBlockSize> block;
    const auto property = [&](std::size_t at) {
        return w.fits(at + 1, kPropertyDigits) &&
               kit::get_hex_bytes<kPropertyBlockSize>(line.data() + at + 1, block.data());
    };
    std::size_t name_end = first_at;
    while (name_end != std::string_view::npos && !(property(name_end) && w.separator(name_end + 1 + kPropertyDigits))) {
        name_end = line.find(kSeparator, name_end + 1);
    }
    if (name_end == std::string_view::npos) {
        if (!property(first_at)) {
            return w.expected(first_at + 1, kPropertyDigits, "the 56 hexadecimal digits of the property field");
        }
        return w.expected_separator(first_at + 1 + kPropertyDigits);
    }
    std::size_t pos = name_end + 1 + kPropertyDigits + 1;

    const Descriptor descriptor = decode_descriptor(block.data());
    const Content content = content_of(descriptor);
    const std::size_t n = descriptor.element_count;
    switch (content) {
        case Content::marker:
            // The marker's 8 characters are not looked at; its "@" is.
            if (!w.fits(pos, kMarkerFieldSize)) {
                return w.expected(pos, kMarkerFieldSize, "the 9 characters of the empty content field");
            }
            pos += kEmptyMarker.size();
            if (!w.separator(pos)) return w.expected_separator(pos);
            ++pos;
            break;
        case Content::words:
        case Content::one_word: {
            const std::size_t count = content == Content::words ? n : 1;
            for (std::size_t j = 0; j < count; ++j, pos += kWordDigits) {
                if (!w.word(pos, value)) return w.expected(pos, kWordDigits, word_element(j, count, content));
            }
            if (!w.separator(pos)) return w.expected_separator(pos);
            ++pos;
            break;
        }
        case Content::strings:
            if (n == 1) {
                // A single string runs to the last "^" of the line.
                const std::size_t end = line.rfind(kStringEnd);
                if (end == std::string_view::npos || end < pos) return w.expected(pos, 1, "a string ended by \"^\"");
                pos = end + 1;
            } else {
                for (std::size_t j = 0; j < n; ++j) {
                    const std::size_t end = line.find(kStringEnd, pos);
                    if (end == std::string_view::npos) {
                        return w.expected(pos, 1, "string " + std::to_string(j + 1) + " of " + std::to_string(n) +
                                                      " ended by \"^\", as the element count asks");
                    }
                    pos = end + 1;
                }
            }
            if (!w.separator(pos)) return w.expected_separator(pos);
            ++pos;
            break;
        case Content::absent:
            break;
    }
    if (!w.word(pos, value)) return w.expected(pos, kWordDigits, "the 8 hexadecimal digits of the parent field");
    pos += kWordDigits;
    if (pos != line.size()) return Problem{pos + 1, "expected the end of the line after the parent field"};
    return std::nullopt;
}

Problem problem_of(std::string_view line, std::uint32_t index) {
    if (std::optional<Problem> problem = find_problem(line, index)) return std::move(*problem);
    return {1, "could not be read"};  // fold_line and find_problem disagree: a fault of the kit
}

std::string located(const Place& place, std::size_t column, std::string_view what) {
    std::string m(place.file);
    m += ":" + std::to_string(place.line_number) + ":" + std::to_string(column) + ": ";
    m += what;
    m += "\n";
    return m;
}

void reject_line(std::string_view line, const Place& place) {
    const Problem problem = problem_of(line, static_cast<std::uint32_t>(place.line_number - 1));
    kit::fail(kit::kStatusFailed, located(place, problem.column, problem.what));
}

}  // namespace scriptdata::dump
