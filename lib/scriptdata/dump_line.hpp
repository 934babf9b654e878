// The symbol dump: one text line per symbol record, the fields at fixed
// widths, separated by "@":
//
//   index(8) @ name-present(8) @ name @ property block(56) @ content parent(8) LF
//
// Formatting and folding share the constants below, so the two cannot drift
// apart. Folding is strict: every field it uses is checked, and a line that
// would be read as something other than what it says is rejected. One
// decoder (fold_line) reads a line once; where it stops, it records the line,
// the column and what it expected there in a kit::Cursor, and that is the
// message of the fold and of a check alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fault/cursor.hpp"
#include "scriptdata/layout.hpp"
#include "scriptdata/reader.hpp"

namespace scriptdata::dump {

constexpr char kSeparator = '@';
constexpr char kStringEnd = '^';
constexpr std::string_view kEmptyMarker = "DEADBEAF";  // a content field that holds no values
constexpr std::size_t kWordDigits = 8;
constexpr std::size_t kByteDigits = 2;
constexpr std::size_t kIndexPos = 0;
constexpr std::size_t kNamePresentPos = kIndexPos + kWordDigits + 1;  // 9
constexpr std::size_t kNamePos = kNamePresentPos + kWordDigits + 1;   // 18
constexpr std::size_t kPropertyDigits = kPropertyBlockSize * kByteDigits;  // 56
constexpr std::size_t kMarkerFieldSize = kEmptyMarker.size() + 1;         // marker and its "@"
static_assert(kEmptyMarker.size() == kWordDigits);

// The length of the dump line of `record`, LF included: its fields have
// fixed widths or the lengths of the record's texts.
inline std::size_t line_size(const RecordView& record) {
    // The views of what the record does not hold are empty; every content
    // field but an absent one ends in "@", and each string's LF becomes its
    // "^". Without a switch, so that records of mixed kinds take no branch.
    const std::size_t content = record.word_count() * kWordDigits + record.strings.size() +
                                (record.content == Content::marker ? kEmptyMarker.size() : 0) +
                                (record.content != Content::absent ? 1 : 0);
    return kNamePos + record.name.size() + 1 + kPropertyDigits + 1 + content + kWordDigits + 1;
}

// Writes the dump line of record `index` at out[0, line_size(record)).
// `record` is as scan_record or FileReader gives it: its views lie in the
// record's stored bytes, which the formatting may read past a field's end
// (never past the record's).
void format_line(std::uint32_t index, const RecordView& record, char* out);

// Replaces `out` with the dump line of record `index`, LF included.
void format_line(std::uint32_t index, const RecordView& record, std::string& out);

// Writes the same line as format_line to `out` a piece at a time, holding
// nothing of it whole: for a line longer than the writer's buffer.
void write_line(std::uint32_t index, const RecordView& record, kit::Writer& out);

// What keeps the dump line of `record`, as format_line wrote it at `line`,
// from folding back into the same record; null when nothing does. Looks at
// the record's texts for the few bytes that matter, and only for a name
// that holds "@" at the line. With a null `line` (a line written a piece at
// a time), the few characters it would look at are made from the record.
const char* fold_back_fault(const RecordView& record, const char* line);

// What fold_line made of a line: the line's size, LF included, and the size
// of its record; both 0 for a line it does not take.
struct Folded {
    std::size_t line_size = 0;
    std::size_t record_size = 0;
};

// Where the texts of a folded record lie in it, for a program that puts them
// in another character set: the name at kWordSize, the strings (LF-ended, as
// stored) right after the property block that follows the name's LF;
// strings_size 0 for a record without strings.
struct FoldedTexts {
    std::size_t name_size = 0;
    std::size_t strings_size = 0;

    std::size_t strings_at() const { return kWordSize + name_size + 1 + kPropertyBlockSize; }
};

// How the column of a fault is counted: in bytes, or in the UTF-8
// characters an editor shows for a dump that a character set's run reads.
enum class Columns : bool { bytes, characters };

// The one decoder of a dump line. Folds the line that starts at text[0],
// which is to hold record `index`, into its record, written at `out`.
// `text` may run on past the line (the rest of a reader's buffer, LF-ended
// lines as the text mode delivers them); nothing past its LF is looked at.
// `out` has room for text.size() bytes (a record is shorter than its line),
// any of which it may overwrite; it may be text.data() itself (folding in
// place: `text` is then the line alone). Gives {0, 0} for a line it does not take, and records in `cursor`
// (when given) the first fault it met, where it met it: the column, counted
// as `columns` says, and what it expected there. A line whose LF is not in
// `text` is not taken either; its fault is of no use to a caller that will
// gather the line whole and fold it again, and passes no cursor.
//
// A line cut off after a zero byte in the fields before the name (the
// gathering of a file that is no dump stops there) is taken as a whole
// line: its fault is that byte.
Folded fold_line(std::string_view text, std::uint32_t index, char* out, kit::Cursor* cursor = nullptr,
                 Columns columns = Columns::bytes);
// The same, and where the record's texts lie in it (set when the line folds).
Folded fold_line(std::string_view text, std::uint32_t index, char* out, FoldedTexts& texts,
                 kit::Cursor* cursor = nullptr, Columns columns = Columns::bytes);

// What is wrong with a line that holds a zero byte in its first fields (the
// index field, the name-present field and their separators): a file that
// holds one there is no dump. (A name or string may hold the byte, as the
// script data file may.)
constexpr std::string_view kZeroByte = "byte 0x00 in the fields before the name: this is no symbol dump";

}  // namespace scriptdata::dump
