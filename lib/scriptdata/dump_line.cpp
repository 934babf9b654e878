#include "scriptdata/dump_line.hpp"

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "charset/charset.hpp"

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


namespace {

// What the decoder expected where it stopped. The words of each are made in
// one place, stop(), from this and the few numbers the decoder holds there.
enum class Expected : unsigned char {
    head,              // somewhere in the fields before the name: narrowed by stop()
    name_end,          // the "@" that ends the name
    property,          // the 56 digits of the property field
    separator,         // an "@"
    marker,            // the 9 characters of the empty content field
    words,             // the digits of a word element
    single_string,     // a string ended by "^"
    strings,           // one of several strings ended by "^": narrowed by stop()
    parent,            // the digits of the parent field
    line_end,          // the LF after the parent field
};

// Where a fold stands when it stops: the line, the record written so far
// (the line may have been overwritten by it when folded in place), and
// where the fault is to be recorded.
struct Stand {
    const char* begin;       // the line's first byte
    const char* end;         // the end of the text given
    bool in_place;           // the record is written over the line
    kit::Cursor* cursor;     // null: the fault is not recorded
    Columns columns;
    std::uint32_t index;
    // Set once the name is found: the name as the record holds it, and the
    // strings written into the record so far (each "^" an LF).
    std::string_view name;
    std::string_view strings;
};

// The end of the line: its LF, or the end of the text where it has none (a
// line cut off after a zero byte, or one that runs past the text). A line
// folded in place is the text, LF included; its bytes before the fold's
// place may have been overwritten.
const char* line_end_of(const Stand& s, const char* from) {
    if (s.in_place) return s.end != s.begin && s.end[-1] == '\n' ? s.end - 1 : s.end;
    const void* const lf = std::memchr(from, '\n', static_cast<std::size_t>(s.end - from));
    return lf != nullptr ? static_cast<const char*>(lf) : s.end;
}

// Records the fault that stopped the fold at `at`, where `width` characters
// of `what` were expected; the words say where the line ends when they do
// not fit it. `at` is past the name, or in fields before it.
// `element` is the element of a content field the fault is in, counting
// from 0, of `count` (0 for the word of a one-word record).
[[gnu::cold, gnu::noinline]] Folded stop(const Stand s, const char* at, Expected expected, std::size_t width = 1,
                                         std::size_t element = 0, std::size_t count = 0) {
    if (s.cursor == nullptr) return {};
    const char* const line_end = line_end_of(s, at);
    const auto fits = [line_end](const char* p, std::size_t w) {
        return p <= line_end && static_cast<std::size_t>(line_end - p) >= w;
    };
    std::string what;
    bool expecting = true;  // `what` is what was expected there
    std::string_view texts_before = s.strings;  // the strings (or marker) before `at`, once past the name
    switch (expected) {
        case Expected::head: {
            // The fields before the name are read as one: what is wrong in
            // them is told field by field, a zero byte first (the file is no
            // dump, and perhaps no text at all).
            const std::size_t head = std::min<std::size_t>(kNamePos, static_cast<std::size_t>(line_end - s.begin));
            if (const void* zero = std::memchr(s.begin, 0, head)) {
                at = static_cast<const char*>(zero);
                what = kZeroByte;
                expecting = false;
                break;
            }
            std::uint32_t value = 0;
            const char* p = s.begin + kIndexPos;
            if (!fits(p, kWordDigits) || !kit::get_hex8(p, value)) {
                width = kWordDigits, what = "the 8 hexadecimal digits of the index field";
            } else if (value != s.index) {
                what = "index field " + kit::hex8(value) + " is not " + kit::hex8(s.index) + ": line " +
                       std::to_string(std::uint64_t{s.index} + 1) + " holds record " + kit::hex8(s.index);
                expecting = false;
            } else if (p += kWordDigits; !fits(p, 1) || *p != kSeparator) {
                what = "the separator \"@\"";
            } else if (++p; !fits(p, kWordDigits) || !kit::get_hex8(p, value)) {
                width = kWordDigits, what = "the 8 hexadecimal digits of the name-present field";
            } else if (value != kNamePresent) {
                what = "name-present field " + kit::hex8(value) + " is not " + kit::hex8(kNamePresent);
                expecting = false;
            } else {
                p += kWordDigits;
                what = "the separator \"@\"";
            }
            at = p;
            break;
        }
        case Expected::name_end: what = "the \"@\" that ends the name"; break;
        case Expected::property: what = "the 56 hexadecimal digits of the property field"; break;
        case Expected::separator: what = "the separator \"@\""; break;
        case Expected::marker:
            // The marker's 8 characters, then its "@".
            if (fits(at, kMarkerFieldSize)) {
                at += kEmptyMarker.size();
                what = "the separator \"@\"";
                width = 1;
            } else {
                texts_before = {};
                what = "the 9 characters of the empty content field";
            }
            break;
        case Expected::words:
            what = count == 0 ? "the 8 hexadecimal digits of the word element"
                              : "the 8 hexadecimal digits of word element " + std::to_string(element + 1) + " of " +
                                    std::to_string(count);
            break;
        case Expected::single_string: what = "a string ended by \"^\""; break;
        case Expected::strings: {
            // The record holds the strings copied up to the line's end, each
            // "^" an LF: the first string without its "^" follows the last.
            const char* const copied = s.strings.data();
            const std::size_t n = static_cast<std::size_t>(line_end - at);
            std::size_t j = 0, from = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (copied[i] == '\n') ++j, from = i + 1;
            }
            at += from;
            texts_before = std::string_view(copied, from);
            what = "string " + std::to_string(j + 1) + " of " + std::to_string(count) +
                   " ended by \"^\", as the element count asks";
            break;
        }
        case Expected::parent: what = "the 8 hexadecimal digits of the parent field"; break;
        case Expected::line_end:
            what = "expected the end of the line after the parent field";
            expecting = false;
            break;
    }
    if (expecting) {
        what.insert(0, "expected ");
        if (!fits(at, width)) {
            what += ", but the line ends after " + std::to_string(line_end - s.begin) + " characters";
        }
    }
    std::size_t column = static_cast<std::size_t>(at - s.begin);
    if (s.columns == Columns::characters) {
        // Up to the name's end the line is as it was read; from there on
        // the name and the strings (or marker) are counted where the record
        // holds them (the line may have been folded over), the other fields
        // are ASCII.
        if (s.name.data() == nullptr) {
            column = kit::charset::count_characters({s.begin, column});
        } else {
            column -= s.name.size() - kit::charset::count_characters(s.name);
            column -= texts_before.size() - kit::charset::count_characters(texts_before);
        }
    }
    s.cursor->fail(column + 1, std::move(what));
    return {};
}

// Reads the `count` words of a word field at p, word by word: to find the
// element whose digits are wrong, and in place, where each word is written
// at q behind its digits. Moves p and q past what it read; gives the element
// that stopped it, or `count`.
[[gnu::noinline]] std::size_t words_one_by_one(const char*& p, const char* end, std::size_t count, unsigned char*& q) {
    for (std::size_t j = 0; j < count; ++j) {
        std::uint32_t value = 0;
        if (static_cast<std::size_t>(end - p) < kWordDigits || !kit::get_hex8(p, value)) {
            p -= j * kWordDigits;
            return j;
        }
        kit::store_word_le(q, value);
        q += kWordSize;
        p += kWordDigits;
    }
    return count;
}

}  // namespace

// Every field is checked as it is met, bounded by the end of `text` rather
// than the line's: a field or a search that might run past the LF is also
// checked not to (hexadecimal digits and "@" are no LF). The record is
// written as the fields are read; each write comes after the check that the
// line holds the field, and a record is shorter than its line, so none
// leaves out[0, text.size()). Where a check fails the fold stops, and stop()
// records what it expected there.
// Both forms of fold_line: with kTexts, `texts` is set too.
// With kFaults, the fault is recorded in `cursor`; without, the same walk
// only stops.
template <bool kTexts, bool kFaults>
[[gnu::always_inline]] static inline Folded fold(std::string_view text, std::uint32_t index, char* const out,
                                                 FoldedTexts* texts, kit::Cursor* cursor, Columns columns) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto left = [end](const char* p) { return static_cast<std::size_t>(end - p); };
    // From the name on the record is written as the line is read, never
    // ahead of it: `out` may be the line's own first byte (folding in place).
    const bool in_place = out == begin;
    // What the fold has read of the texts, for the column of a fault: the
    // name and the strings (or marker) as the record holds them.
    std::string_view seen_name, seen_texts;
    // Where a check fails, the fold stops: with kFaults, stop() records the
    // fault, the fold's place made up only on that cold path.
#define STOP(...)                                                                                                   \
    return kFaults ? stop(Stand{begin, end, in_place, cursor, columns, index, seen_name, seen_texts}, __VA_ARGS__) \
                   : Folded{}
    std::uint32_t found = 0;
    if (text.size() < kNamePos || !kit::get_hex8(begin + kIndexPos, found) || found != index ||
        std::memcmp(begin + kIndexPos + kWordDigits, kAfterIndex.data(), kAfterIndex.size()) != 0) {
        STOP(begin, Expected::head);
    }
    // The name ends at the first "@" that the 56 digits of a property field
    // and their "@" follow: a name may hold "@" itself. Where none does, the
    // fault is in what follows the first.
    const char* const name = begin + kNamePos;
    std::array<unsigned char, kPropertyBlockSize> block;
    const char* name_end = kit::find_first<kSeparator, '\n', kShortText>(name, end);
    if (name_end == nullptr || *name_end != kSeparator) STOP(name, Expected::name_end);
    if (left(name_end + 1) < kPropertyDigits + 1 || name_end[1 + kPropertyDigits] != kSeparator ||
        !kit::get_hex_bytes<kPropertyBlockSize>(name_end + 1, block.data())) [[unlikely]] {
        const char* const first = name_end;
        const bool digits = kFaults && left(first + 1) >= kPropertyDigits && kit::get_hex_bytes<kPropertyBlockSize>(first + 1, block.data());
        for (;;) {
            name_end = kit::find_first<kSeparator, '\n', kShortText>(name_end + 1, end);
            if (name_end == nullptr || *name_end != kSeparator) {
                if (digits) STOP(first + 1 + kPropertyDigits, Expected::separator);
                STOP(first + 1, Expected::property, kPropertyDigits);
            }
            if (left(name_end + 1) >= kPropertyDigits + 1 && name_end[1 + kPropertyDigits] == kSeparator &&
                kit::get_hex_bytes<kPropertyBlockSize>(name_end + 1, block.data())) {
                break;
            }
        }
    }
    const std::size_t name_size = static_cast<std::size_t>(name_end - name);
    const char* p = name_end + 1 + kPropertyDigits + 1;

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
    seen_name = std::string_view(reinterpret_cast<const char*>(q), name_size);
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
            // Its characters are counted in a column after it.
            seen_texts = std::string_view(p, kEmptyMarker.size());
            if (left(p) < kMarkerFieldSize || p[kEmptyMarker.size()] != kSeparator || kit::holds8<'\n'>(p)) {
                STOP(p, Expected::marker, kMarkerFieldSize);
            }
            p += kMarkerFieldSize;
            break;
        case Content::words:
        case Content::one_word: {
            const std::size_t count = content == Content::words ? n : 1;
            if (!in_place && left(p) >= count * kWordDigits + 1 && kit::get_hex_words_le(p, count, q)) {
                q += count * kWordSize;
                p += count * kWordDigits;
            } else if (!kFaults && !in_place) {
                return {};  // no fault is wanted: the line is gathered and folded again
            } else {
                const std::size_t j = words_one_by_one(p, end, count, q);
                if (j != count) {
                    STOP(p + j * kWordDigits, Expected::words, kWordDigits, j,
                                 content == Content::words ? count : 0);
                }
            }
            if (p == end || *p != kSeparator) STOP(p, Expected::separator);
            ++p;
            break;
        }
        case Content::strings: {
            const char* const first = p;
            char* const copy = reinterpret_cast<char*>(q);
            if (n == 1) {
                // A single string runs to the last "^" of the line, and may
                // hold "^" itself: only the last becomes an LF. The rest of
                // the line is copied as it is looked at, and the last "^"
                // looked for in the copy; what follows the string is
                // overwritten or left out.
                const char* const lf = kit::copy_to_lf(copy, p, end);
                if (lf == nullptr) STOP(p, Expected::single_string);
                const char* const string_end = kit::find_last<kStringEnd>(copy, copy + (lf - p));
                if (string_end == nullptr) STOP(p, Expected::single_string);
                const std::size_t last = static_cast<std::size_t>(string_end - copy);
                p += last + 1;
                q[last] = '\n';
            } else {
                // Two or more strings hold no "^": each "^" becomes an LF.
                p = kit::copy_pieces<kStringEnd, '\n', '\n'>(copy, p, end, n);
                if (p == nullptr) {
                    seen_texts = std::string_view(copy, 0);
                    STOP(first, Expected::strings, 1, 0, n);
                }
            }
            strings_size = static_cast<std::size_t>(p - first);
            seen_texts = std::string_view(copy, strings_size);
            q += strings_size;
            if (p == end || *p != kSeparator) STOP(p, Expected::separator);
            ++p;
            break;
        }
        case Content::absent:
            break;
    }
    if (left(p) < kWordDigits + 1 || !kit::get_hex_words_le(p, 1, q)) {
        STOP(p, Expected::parent, kWordDigits);
    }
    q += kWordSize;
    p += kWordDigits;
    if (*p != '\n') STOP(p, Expected::line_end);  // the line ends with the parent field
#undef STOP
    if constexpr (kTexts) *texts = {name_size, strings_size};
    return {static_cast<std::size_t>(p + 1 - begin), static_cast<std::size_t>(reinterpret_cast<char*>(q) - out)};
}

Folded fold_line(std::string_view text, std::uint32_t index, char* out, kit::Cursor* cursor, Columns columns) {
    if (cursor == nullptr) return fold<false, false>(text, index, out, nullptr, nullptr, columns);
    return fold<false, true>(text, index, out, nullptr, cursor, columns);
}

Folded fold_line(std::string_view text, std::uint32_t index, char* out, FoldedTexts& texts, kit::Cursor* cursor,
                 Columns columns) {
    if (cursor == nullptr) return fold<true, false>(text, index, out, &texts, nullptr, columns);
    return fold<true, true>(text, index, out, &texts, cursor, columns);
}

}  // namespace scriptdata::dump
