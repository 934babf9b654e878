// Gettext PO files of the kit's own making and reading: the translator's
// form of the texts of a data file.
//
// An entry is a run of comment lines followed by msgctxt (optional), msgid
// and msgstr, each a quoted string that may go on over further lines of
// quoted strings. The texts of the kit have no plural forms, so msgid_plural
// and msgstr[n] are read only to be rejected. An entry whose lines all start
// with "#~" is obsolete: kept by editors, never used for a text.
//
// Reading is strict: a line that breaks the format is a fault,
// "NAME:LINE:COLUMN: expected ..." (kit::kStatusBadPo), line and column
// counting from 1, the column in bytes. A byte order mark before the first
// line and CR LF line ends are taken as an editor saves them; a CR alone as
// a line end, or a zero byte anywhere, ends the reading at once. The strings
// are UTF-8 without a zero byte or 0x04, in both their raw and their
// escaped bytes.
//
// Writing follows what the gettext tools write, so that they read a file of
// ours and write it back unchanged (with --no-wrap: long lines are not
// broken): the same escapes, a string holding line ends split after each of
// them, the comments in their order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "stream/growing_bytes.hpp"
#include "stream/stream.hpp"

namespace po {

// Comment lines, by the character after their "#": ' ' a translator's
// comment, '.' an extracted comment, ':' a reference, '|' a previous string
// (msgmerge's record of what a fuzzy entry's msgid was). Flags ("#,") are
// kept apart, one word each.
struct Comment {
    char kind = ' ';
    // After "#" and the kind character, as read; a translator's comment
    // keeps everything after its "#" (the space included).
    std::string text;
};

struct Entry {
    std::vector<Comment> comments;
    std::vector<std::string> flags;
    bool obsolete = false;
    std::optional<std::string> context;
    std::string id;
    std::string str;
    std::uint64_t line = 0;      // the line of the entry's first keyword
    std::uint64_t str_line = 0;  // the line of its msgstr
    std::size_t column = 0;      // the columns of those keywords
    std::size_t str_column = 0;
    bool str_beyond_ascii = false;  // the msgstr holds a character beyond ASCII

    bool has_flag(std::string_view flag) const;
    bool fuzzy() const { return has_flag("fuzzy"); }
    // The header: the entry with an empty msgid and no msgctxt.
    bool is_header() const { return !context && id.empty(); }
};

// The value of header field `name` ("Content-Type") in the msgstr of a
// header entry, without its line end; nothing when the header has none.
std::optional<std::string> header_field(std::string_view header, std::string_view name);

// The charset named in a header's Content-Type field, nothing when it names
// none.
std::optional<std::string> header_charset(std::string_view header);

// Whether `text` can stand in a PO file that says charset=UTF-8: no zero
// byte, no byte 0x04 (which gettext keeps for joining msgctxt and msgid),
// and well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool carriable(std::string_view text);

// The length of the character that starts at text[at] (at < text.size()) as
// carriable() takes it: 1 for an ASCII byte other than zero and 0x04, 2 to 4
// for a well-formed UTF-8 sequence; 0 where none starts.
std::size_t character_at(std::string_view text, std::size_t at);

// Reads a PO file line by line and hands over each complete entry.
//
// A line that breaks the format is a fault: the parser records it in its
// cursor (the first one that is not taken yet), drops the entry it lies in
// and picks up again at the next entry: after a blank line, or at a line
// that starts with msgctxt, msgid or "#". The caller reads the cursor and
// decides: po::parse throws the fault, pofold lists every fault.
class Parser {
public:
    using Sink = std::function<void(Entry&)>;

    // `name` names the file in messages. Without `keep_comments`, comment
    // lines other than flags are passed over.
    Parser(std::string name, Sink sink, bool keep_comments = true)
        : name_(std::move(name)), cursor_(name_, 0), sink_(std::move(sink)), keep_comments_(keep_comments) {}
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // One line as read, with or without its line end (LF or CR LF). It holds
    // no zero byte: the caller refuses one (stop()). False where the line
    // breaks the format: the fault is in cursor().
    bool line(std::string_view text);
    // After the last line: hands over the last entry; false where an entry
    // is left unfinished (the fault is in cursor()).
    bool finish();
    // Whether strings are checked for UTF-8 (they are unless told otherwise:
    // a header that names another charset is a fault of its own).
    void check_utf8(bool check) { check_utf8_ = check; }

    // What makes a file no PO at all, so that reading ends where it is met.
    enum class Break { zero_byte, lone_cr };
    // Records `why` at `column` of line `line` as the fault that ends the
    // reading; no more lines are to come. Returns false.
    bool stop(Break why, std::uint64_t line, std::size_t column);
    bool stopped() const { return stopped_; }

    kit::Cursor& cursor() { return cursor_; }

private:
    enum class Part { none, context, id, str };

    [[gnu::cold]] bool expected(std::size_t column, std::string_view what);
    [[gnu::always_inline]] inline bool read_line(std::string_view text);
    bool picks_up(std::string_view text) const;
    void drop();
    [[gnu::noinline]] bool check_string(std::string_view text, std::size_t at, const std::string& out, std::size_t from);
    bool keyword(std::string_view text, std::size_t at, bool obsolete);
    bool strings(std::string_view text, std::size_t at, std::string& out);
    bool comment(std::string_view text, std::size_t at);
    void hand_over();
    void add_comment(char kind, std::string_view text);
    std::string& current();

    std::string name_;
    kit::Cursor cursor_;  // on the line being read
    Sink sink_;
    Entry entry_;
    Part part_ = Part::none;
    bool keep_comments_ = true;
    bool check_utf8_ = true;
    bool skipping_ = false;  // after a fault: the lines up to the next entry are passed over
    bool stopped_ = false;   // after stop(): no more lines
    std::size_t last_size_ = 0;  // the length of the last line, for a fault at the end of the file
    // Strings of entries handed over, kept for the room they hold.
    std::vector<Comment> spare_comments_;
    std::string spare_context_;
};

// Reads a PO file entry by entry, front to back, holding one entry at a
// time. The file is read in binary, so that every byte of a string arrives
// as written. A comment line longer than kCommentWindow is passed through
// that window (its flags read from it); only a line of strings is held
// whole. The PO is read once: a pipe or a FIFO serves.
class EntryReader {
public:
    static constexpr std::size_t kCommentWindow = 1 << 16;

    // Throws a Failure (kit::kStatusFailed) when the file cannot be opened.
    // `keep_comments` as for Parser.
    explicit EntryReader(const std::string& name, bool keep_comments = true);
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The next entry: true with it in `entry`. False after the last, and
    // at a fault, which cursor() then holds: once it is taken, next() reads
    // on from the next entry (a zero byte or a CR alone ends the reading).
    bool next(Entry& entry);
    void check_utf8(bool check) { parser_.check_utf8(check); }
    kit::Cursor& cursor() { return parser_.cursor(); }

private:
    [[gnu::always_inline]] inline bool next_line(std::string_view& line);
    bool gather_line(std::string_view& line);

    kit::Reader in_;
    Entry* target_ = nullptr;  // the entry that next() fills
    bool handed_ = false;      // the parser has filled it
    Parser parser_;
    std::optional<kit::GrowingBytes> line_{std::in_place};  // a line that runs past the reader's buffer
    std::uint64_t number_ = 0;      // lines read
    std::uint64_t scanned_to_ = 0;  // the offset up to which zero bytes were looked for
    std::uint64_t zero_at_ = UINT64_MAX;  // the offset of the first zero byte found there
    bool done_ = false;
};

// The entries of a PO file held in `text`, for tests and small files. The
// first fault throws its Failure (kit::kStatusBadPo).
std::vector<Entry> parse(std::string_view text, const std::string& name = "PO");

// Writes `keyword` and its string as the gettext tools write it, each line
// after `prefix` ("#~ " for an obsolete entry): escapes for \a \b \f \n \r
// \t \v \\ and \", every other byte as it is; a string with a line end
// before its last byte goes on a first line of its own as "" and then one
// line for each piece ending in a line end.
void write_string(kit::Writer& out, std::string_view keyword, std::string_view value, std::string_view prefix = "");

// Writes a comment line: "#", the kind character (none for a translator's
// comment) and the text, as Comment holds them.
void write_comment(kit::Writer& out, char kind, std::string_view text);

// An entry of a template, as pospill writes it: its extracted comments
// ("#." lines, one for each line of `notes`; none where it is empty), one
// reference line holding `references`, msgctxt, msgid and an empty msgstr.
struct TemplateEntry {
    std::string_view notes;
    std::string_view references;
    std::string_view context;
    std::string_view id;
};

// Writes `entry` after an empty line, as the gettext tools write it.
void write_entry(kit::Writer& out, const TemplateEntry& entry);

}  // namespace po
