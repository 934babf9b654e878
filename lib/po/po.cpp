#include "po/po.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "bytes/scan.hpp"
#include "fault/failure.hpp"
#include "stream/open.hpp"

namespace po {
namespace {

using kit::kByteOrderMark;

// The byte that gettext puts between msgctxt and msgid in its catalogs, and
// so refuses in a string.
constexpr unsigned kContextSeparator = 0x04;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// A letter of a keyword, as the C locale's isalpha takes it, without a call.
bool is_keyword_letter(char c) {
    const auto lower = static_cast<unsigned char>(c | 0x20);
    return (lower >= 'a' && lower <= 'z') || c == '_';
}

int octal_value(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escape letters of the bytes that gettext writes escaped; 0 for a byte
// written as it is.
constexpr std::array<char, 256> kEscapeOf = [] {
    std::array<char, 256> t{};
    t['\a'] = 'a';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\v'] = 'v';
    t['\\'] = '\\';
    t['"'] = '"';
    return t;
}();

// The byte that an escape letter stands for; 0 for a letter that is no escape.
char escaped_byte(char letter) {
    switch (letter) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        case '\\': return '\\';
        case '"': return '"';
        default: return 0;
    }
}

// Writes `value` escaped, between quotes: the runs of bytes that need no
// escape (found 16 at a time) each in one write.
void write_quoted(kit::Writer& out, std::string_view value) {
    out.put('"');
    const char* run = value.data();  // the bytes not yet written
    const char* const end = run + value.size();
    // The bytes gettext escapes: \a to \r (7 to 13), the quote and the backslash.
    static_assert(kEscapeOf['\a' - 1] == 0 && kEscapeOf['\r' + 1] == 0);
    while (const char* const at = kit::find_in_range_or<'\a', '\r', '"', '\\'>(run, end)) {
        out.write(std::string_view(run, static_cast<std::size_t>(at - run)));
        out.put('\\');
        out.put(kEscapeOf[static_cast<unsigned char>(*at)]);
        run = at + 1;
    }
    out.write(std::string_view(run, static_cast<std::size_t>(end - run)));
    out.put('"');
}

}  // namespace

bool Entry::has_flag(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<std::string> header_field(std::string_view header, std::string_view name) {
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = header.find('\n', at);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            const std::size_t start = skip_blanks(line, name.size() + 1);
            std::size_t stop = line.size();
            while (stop > start && is_blank(line[stop - 1])) --stop;
            return std::string(line.substr(start, stop - start));
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> header_charset(std::string_view header) {
    const auto type = header_field(header, "Content-Type");
    if (!type) return std::nullopt;
    const std::size_t at = type->find("charset=");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + 8;
    std::size_t stop = start;
    while (stop < type->size() && !is_blank((*type)[stop]) && (*type)[stop] != ';') ++stop;
    return type->substr(start, stop - start);
}

std::size_t character_at(std::string_view text, std::size_t at) {
    const auto* const u = reinterpret_cast<const unsigned char*>(text.data() + at);
    const std::size_t left = text.size() - at;
    const unsigned c = u[0];
    if (c < 0x80) return c == 0 || c == kContextSeparator ? 0 : 1;
    // A lead byte, its continuation bytes, and the range its second byte
    // must lie in to rule out overlong forms, surrogates and values past
    // U+10FFFF.
    std::size_t length;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length) return 0;
    if (u[1] < low || u[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((u[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool carriable(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t at = 0;
    for (;;) {
        // A run of ASCII without a zero byte or 0x04, 16 bytes at a time.
        at = static_cast<std::size_t>(kit::ascii_run_end<'\0', static_cast<char>(kContextSeparator)>(begin + at, end) - begin);
        if (at == text.size()) return true;
        // The characters that start here, up to the next ASCII byte.
        do {
            const std::size_t length = character_at(text, at);
            if (length == 0) return false;
            at += length;
        } while (at != text.size() && static_cast<unsigned char>(text[at]) >= 0x80);
    }
}

bool Parser::expected(std::size_t column, std::string_view what) {
    return cursor_.fail(column, "expected " + std::string(what));
}

bool Parser::stop(Break why, std::uint64_t line, std::size_t column) {
    stopped_ = true;
    return cursor_.fail_at(line, column,
                           why == Break::zero_byte
                               ? "expected a byte other than zero, which no text can hold (is this a PO file?)"
                               : "expected LF or CR LF line ends, and a CR alone ends a line here (save the file with LF line ends)");
}

// Checks the bytes that strings() appended to `out` from `from` on, for the
// line `text` whose strings start at `at`: UTF-8, no zero byte, no 0x04.
// A fault names the column of the first byte in the line that is wrong.
bool Parser::check_string(std::string_view text, std::size_t at, const std::string& out, std::size_t from) {
    const char* const begin = out.data();
    const char* const end = begin + out.size();
    std::size_t i = from;
    bool beyond_ascii = false;
    for (;;) {
        i = static_cast<std::size_t>(kit::ascii_run_end<'\0', static_cast<char>(kContextSeparator)>(begin + i, end) - begin);
        if (i == out.size()) break;
        const auto byte = static_cast<unsigned char>(out[i]);
        const std::size_t length = byte >= 0x80 && check_utf8_ ? character_at(out, i) : byte >= 0x80 ? 1 : 0;
        if (length != 0) {
            beyond_ascii = true;
            i += length;
            continue;
        }
        // The column of decoded byte i - from: the line's strings decoded
        // again up to it.
        std::size_t column = at;
        std::size_t decoded = from;
        bool inside = false;  // between the quotes of a string
        for (std::size_t j = at; j < text.size() && decoded <= i;) {
            if (text[j] == '"' || !inside) {
                inside = inside != (text[j] == '"');
                ++j;
                continue;
            }
            column = j + 1;
            if (text[j] != '\\') {
                ++j;
            } else if (j + 1 < text.size() && octal_value(text[j + 1]) >= 0) {
                j += 1;
                for (std::size_t n = 0; n < 3 && j < text.size() && octal_value(text[j]) >= 0; ++n) ++j;
            } else if (j + 1 < text.size() && text[j + 1] == 'x') {
                j += 2;
                while (j < text.size() && hex_value(text[j]) >= 0) ++j;
            } else {
                j += 2;
            }
            ++decoded;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        if (byte == 0) return expected(column, "a byte other than zero, which no text can hold");
        if (byte == kContextSeparator) return expected(column, "a byte other than 0x04, which gettext keeps for joining msgctxt and msgid");
        return expected(column, std::string("UTF-8, as the header says: byte ") + hex + " is not valid UTF-8");
    }
    if (beyond_ascii && part_ == Part::str) entry_.str_beyond_ascii = true;
    return true;
}

std::string& Parser::current() {
    switch (part_) {
        case Part::context: return *entry_.context;
        case Part::id: return entry_.id;
        default: return entry_.str;
    }
}

void Parser::hand_over() {
    sink_(entry_);
    // The entry is emptied for the next one, keeping what its strings and
    // lists hold room for (the sink may have swapped in an entry of its own
    // for that), so that steady reading allocates little.
    for (Comment& c : entry_.comments) spare_comments_.push_back(std::move(c));
    entry_.comments.clear();
    entry_.flags.clear();
    entry_.obsolete = false;
    if (entry_.context) {
        spare_context_ = std::move(*entry_.context);
        entry_.context.reset();
    }
    entry_.id.clear();
    entry_.str.clear();
    entry_.line = 0;
    entry_.str_line = 0;
    entry_.column = 0;
    entry_.str_column = 0;
    entry_.str_beyond_ascii = false;
    part_ = Part::none;
}

void Parser::drop() {
    entry_.comments.clear();
    entry_.flags.clear();
    entry_.obsolete = false;
    entry_.context.reset();
    entry_.id.clear();
    entry_.str.clear();
    entry_.str_beyond_ascii = false;
    part_ = Part::none;
}

bool Parser::picks_up(std::string_view text) const {
    if (text.empty()) return true;
    if (text[0] == '#') return true;
    for (const std::string_view word : {std::string_view("msgctxt"), std::string_view("msgid")}) {
        if (text.substr(0, word.size()) == word && (text.size() == word.size() || !is_keyword_letter(text[word.size()]))) {
            return true;
        }
    }
    return false;
}

void Parser::add_comment(char kind, std::string_view text) {
    if (spare_comments_.empty()) {
        entry_.comments.push_back({kind, std::string(text)});
        return;
    }
    Comment& c = entry_.comments.emplace_back(std::move(spare_comments_.back()));
    spare_comments_.pop_back();
    c.kind = kind;
    c.text.assign(text);
}

inline bool Parser::read_line(std::string_view text) {
    const std::size_t at = skip_blanks(text, 0);
    if (at == text.size()) return true;  // blank lines may stand anywhere
    if (text[at] == '#') {
        if (at + 1 < text.size() && text[at + 1] == '~') {
            const std::size_t rest = skip_blanks(text, at + 2);
            if (rest == text.size()) return true;
            if (text[rest] == '|') return comment(text, at);  // a previous string of an obsolete entry
            if (text[rest] == '"') {
                if (part_ == Part::none) return expected(rest + 1, "msgctxt, msgid or msgstr before a string");
                if (!entry_.obsolete) return expected(at + 1, "a string of the entry, not an obsolete line (#~)");
                return strings(text, rest, current());
            }
            return keyword(text, rest, true);
        }
        return comment(text, at);
    }
    if (text[at] == '"') {
        if (part_ == Part::none) return expected(at + 1, "msgctxt, msgid or msgstr before a string");
        if (entry_.obsolete) return expected(at + 1, "an obsolete line (#~) to go on with the obsolete entry");
        return strings(text, at, current());
    }
    return keyword(text, at, false);
}

bool Parser::line(std::string_view text) {
    cursor_.next_line();
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (cursor_.line() == 1) {
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
        if (const std::size_t cr = text.find('\r'); cr != std::string_view::npos) return stop(Break::lone_cr, 1, cr + 1);
    }
    last_size_ = text.size();
    if (skipping_) {
        if (!picks_up(skip_blanks(text, 0) == text.size() ? std::string_view() : text)) return true;
        skipping_ = false;
    }
    if (read_line(text)) [[likely]] return true;
    if (!stopped_) {
        drop();
        skipping_ = true;
    }
    return false;
}

bool Parser::comment(std::string_view text, std::size_t at) {
    if (const void* cr = std::memchr(text.data(), '\r', text.size())) {
        return stop(Break::lone_cr, cursor_.line(), static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) + 1);
    }
    if (part_ == Part::context) return expected(at + 1, "msgid");
    if (part_ == Part::id) return expected(at + 1, "msgstr");
    if (part_ == Part::str) hand_over();
    const char kind = at + 1 < text.size() ? text[at + 1] : ' ';
    if (!keep_comments_ && kind != ',') return true;
    switch (kind) {
        case ',': {
            const std::string_view list = text.substr(at + 2);
            for (std::size_t i = 0; i < list.size();) {
                while (i < list.size() && (is_blank(list[i]) || list[i] == ',')) ++i;
                std::size_t j = i;
                while (j < list.size() && !is_blank(list[j]) && list[j] != ',') ++j;
                if (j > i) entry_.flags.emplace_back(list.substr(i, j - i));
                i = j;
            }
            return true;
        }
        case '.':
        case ':':
        case '|':
        case '~':
            add_comment(kind, text.substr(at + 2));
            return true;
        default:
            add_comment(' ', text.substr(at + 1));
            return true;
    }
}

bool Parser::keyword(std::string_view text, std::size_t at, bool obsolete) {
    std::size_t end = at;
    while (end < text.size() && is_keyword_letter(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    const std::size_t column = at + 1;
    const bool plural_index = end < text.size() && text[end] == '[';
    if (word == "msgctxt" || word == "msgid") {
        if (part_ == Part::str) hand_over();
        if (part_ == Part::id) return expected(column, "msgstr");
        if (word == "msgctxt" && part_ == Part::context) return expected(column, "msgid");
        if (part_ == Part::none) {
            entry_.obsolete = obsolete;
            entry_.line = cursor_.line();
            entry_.column = column;
        } else if (obsolete != entry_.obsolete) {
            return expected(column, obsolete ? "msgid of the entry, not an obsolete line (#~)"
                                      : "an obsolete line (#~) to go on with the obsolete entry");
        }
        if (word == "msgctxt") {
            entry_.context.emplace(std::move(spare_context_));
            entry_.context->clear();
            part_ = Part::context;
        } else {
            part_ = Part::id;
        }
        return strings(text, end, current());
    }
    if (word == "msgid_plural") {
        if (part_ == Part::id) return expected(column, "msgstr, not msgid_plural: these texts have no plural forms");
        return expected(column, "msgid before msgid_plural, and no msgid_plural at all: these texts have no plural forms");
    }
    if (word == "msgstr") {
        if (part_ != Part::id) return expected(column, part_ == Part::context ? "msgid" : "msgid before msgstr");
        if (plural_index) return expected(column, "msgstr, not msgstr[n]: these texts have no plural forms");
        if (obsolete != entry_.obsolete) {
            return expected(column, obsolete ? "msgstr of the entry, not an obsolete line (#~)"
                                      : "an obsolete line (#~) to go on with the obsolete entry");
        }
        part_ = Part::str;
        entry_.str_line = cursor_.line();
        entry_.str_column = column;
        return strings(text, end, current());
    }
    return expected(column, "msgctxt, msgid, msgstr, a string or a comment");
}

bool Parser::strings(std::string_view text, std::size_t at, std::string& out) {
    at = skip_blanks(text, at);
    if (at == text.size() || text[at] != '"') return expected(at + 1, "a string in quotes");
    const std::size_t first = at;
    const std::size_t from = out.size();
    // A long line's string takes its room once, not by doubling.
    if (text.size() > kit::Reader::kBufferSize && out.capacity() < from + text.size()) out.reserve(from + text.size());
    while (true) {
        std::size_t i = at + 1;
        for (;;) {
            // The bytes up to the next quote or backslash are taken as they are.
            const char* const found = kit::find_first<'"', '\\', 16>(text.data() + i, text.data() + text.size());
            if (found == nullptr) return expected(text.size() + 1, "the closing quote of the string");
            const auto found_at = static_cast<std::size_t>(found - text.data());
            out.append(text.substr(i, found_at - i));
            if (text[found_at] == '"') {
                i = found_at + 1;
                break;
            }
            // An escape.
            const std::size_t e = found_at + 1;
            if (e == text.size()) return expected(e + 1, "an escape after the backslash");
            unsigned value = 0;
            std::size_t next = e + 1;
            if (const char byte = escaped_byte(text[e]); byte != 0) {
                value = static_cast<unsigned char>(byte);
            } else if (octal_value(text[e]) >= 0) {
                next = e;
                while (next < text.size() && next < e + 3 && octal_value(text[next]) >= 0) {
                    value = value * 8 + static_cast<unsigned>(octal_value(text[next++]));
                }
                if (value > 0xFF) return expected(found_at + 1, "an octal escape of at most \\377");
            } else if (text[e] == 'x') {
                if (next == text.size() || hex_value(text[next]) < 0) return expected(next + 1, "hexadecimal digits after \\x");
                while (next < text.size() && hex_value(text[next]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(hex_value(text[next++]));
                    if (value > 0xFF) return expected(found_at + 1, "a hexadecimal escape of at most \\xFF");
                }
            } else {
                return expected(e + 1, "one of the escapes \\n \\t \\r \\\" \\\\ \\a \\b \\f \\v, octal or \\x");
            }
            if (value == 0) return expected(found_at + 1, "a byte other than zero, which no text can hold");
            out.push_back(static_cast<char>(value));
            i = next;
        }
        at = skip_blanks(text, i);
        if (at == text.size()) {
            // Most strings are ASCII without 0x04: one look at their bytes.
            const char* const end = out.data() + out.size();
            if (kit::ascii_run_end<'\0', static_cast<char>(kContextSeparator)>(out.data() + from, end) != end) {
                return check_string(text, first, out, from);
            }
            return true;
        }
        if (text[at] == '\r') return stop(Break::lone_cr, cursor_.line(), at + 1);
        if (text[at] != '"') return expected(at + 1, "the end of the line after the string");
    }
}

bool Parser::finish() {
    const std::size_t column = last_size_ + 1;
    if (part_ == Part::context || part_ == Part::id) {
        expected(column, part_ == Part::context ? "msgid at the end of the file" : "msgstr at the end of the file");
        drop();
        return false;
    }
    if (part_ == Part::str) hand_over();
    return true;
}

EntryReader::EntryReader(const std::string& name, bool keep_comments)
    : parser_(
          name,
          [this](Entry& e) {
              // A line ends at most one entry, so the caller's entry takes it;
              // they are swapped rather than moved, so that the room of their
              // strings goes round between the parser and the caller.
              std::swap(*target_, e);
              handed_ = true;
          },
          keep_comments) {
    kit::open_or_fail(in_, name, kit::kStatusFailed, "Error open PO file ", kit::Translation::binary);
}

// A line that runs past the buffer, gathered piece by piece: a comment line
// only through its first kCommentWindow bytes, and each piece looked at for
// a zero byte and a CR alone as it comes, so that neither waits for the end
// of the line.
bool EntryReader::gather_line(std::string_view& line) {
    line_->clear();
    bool comment = false;   // the line is a comment other than an obsolete line
    bool decided = false;   // its first byte other than a blank is known
    std::size_t size = 0;   // its bytes so far
    for (;;) {
        std::string_view piece = in_.buffered();
        if (piece.empty()) {
            piece = in_.read_view(1);  // fills the buffer
            if (piece.empty()) break;
        } else {
            const void* const lf = std::memchr(piece.data(), '\n', piece.size());
            if (lf != nullptr) piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data()) + 1);
            in_.consume(piece.size());
        }
        if (const void* zero = std::memchr(piece.data(), '\0', piece.size())) {
            return parser_.stop(Parser::Break::zero_byte, number_ + 1,
                                size + static_cast<std::size_t>(static_cast<const char*>(zero) - piece.data()) + 1);
        }
        for (std::size_t cr = piece.find('\r'); cr != std::string_view::npos; cr = piece.find('\r', cr + 1)) {
            if (cr + 1 < piece.size() ? piece[cr + 1] != '\n' : !in_.buffered().empty() && in_.buffered()[0] != '\n') {
                return parser_.stop(Parser::Break::lone_cr, number_ + 1, size + cr + 1);
            }
        }
        if (!decided) {
            const std::size_t at = skip_blanks(piece, 0);
            if (at + 1 < piece.size()) {
                comment = piece[at] == '#' && piece[at + 1] != '~';
                decided = true;
            }
        }
        if (!comment || line_->size() < kCommentWindow) {
            line_->append(piece.substr(0, comment ? std::min(piece.size(), kCommentWindow - line_->size()) : piece.size()));
        }
        size += piece.size();
        if (piece.back() == '\n') break;
    }
    if (size == 0) return false;
    ++number_;
    line = line_->view();
    return true;
}

// The next line with its LF, or false at the end. A line that lies in the
// buffer whole is looked at there; a zero byte is looked for once in each
// buffer, not line by line.
inline bool EntryReader::next_line(std::string_view& line) {
    const std::string_view buffer = in_.buffered();
    const void* const lf = buffer.empty() ? nullptr : std::memchr(buffer.data(), '\n', buffer.size());
    if (lf == nullptr) return gather_line(line);
    ++number_;
    const std::uint64_t start = in_.offset();
    line = std::string_view(buffer.data(), static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1);
    if (start + line.size() > scanned_to_) {
        const std::size_t from = static_cast<std::size_t>(std::max(scanned_to_, start) - start);
        const void* const zero = std::memchr(buffer.data() + from, '\0', buffer.size() - from);
        if (zero != nullptr) zero_at_ = start + static_cast<std::size_t>(static_cast<const char*>(zero) - buffer.data());
        scanned_to_ = start + buffer.size();
    }
    if (zero_at_ < start + line.size()) [[unlikely]] {
        return parser_.stop(Parser::Break::zero_byte, number_, static_cast<std::size_t>(zero_at_ - start) + 1);
    }
    in_.consume(line.size());
    return true;
}

bool EntryReader::next(Entry& entry) {
    if (!parser_.cursor()) return false;  // a fault met with the entry before, not taken yet
    target_ = &entry;
    handed_ = false;
    while (!handed_) {
        if (done_) return false;
        std::string_view line;
        if (next_line(line)) {
            const bool read = parser_.line(line);
            // A long line's room is given back, so that it is not held beside
            // the string made of it.
            if (line_->size() > kit::Reader::kBufferSize) line_.emplace();
            if (read) continue;
            // A fault; an entry that the line ended comes first, unless
            // the reading ends here.
            if (parser_.stopped()) break;
            return handed_;
        }
        if (parser_.stopped()) break;
        done_ = true;
        if (!parser_.finish()) return false;
    }
    if (parser_.stopped()) {
        done_ = true;  // the entries after a zero byte or a CR alone are not read
        return false;
    }
    return true;
}

std::vector<Entry> parse(std::string_view text, const std::string& name) {
    std::vector<Entry> entries;
    Parser parser(name, [&entries](Entry& e) { entries.push_back(std::move(e)); });
    const auto or_fail = [&parser](bool read) {
        if (!read) kit::fail(kit::kStatusBadPo, parser.cursor().message());
    };
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
        const auto before = text.substr(0, zero);
        const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
        or_fail(parser.stop(Parser::Break::zero_byte, static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1,
                            zero - line_start + 1));
    }
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        or_fail(parser.line(text.substr(at, end - at)));
        at = end;
    }
    or_fail(parser.finish());
    return entries;
}

void write_string(kit::Writer& out, std::string_view keyword, std::string_view value, std::string_view prefix) {
    out.write(prefix);
    out.write(keyword);
    out.put(' ');
    const std::size_t lf = value.find('\n');
    if (lf == std::string_view::npos || lf + 1 == value.size()) {
        write_quoted(out, value);
        out.put('\n');
        return;
    }
    out.write("\"\"\n");
    for (std::size_t at = 0; at < value.size();) {
        std::size_t end = value.find('\n', at);
        end = end == std::string_view::npos ? value.size() : end + 1;
        out.write(prefix);
        write_quoted(out, value.substr(at, end - at));
        out.put('\n');
        at = end;
    }
}

void write_comment(kit::Writer& out, char kind, std::string_view text) {
    out.put('#');
    if (kind != ' ') out.put(kind);
    out.write(text);
    out.put('\n');
}

void write_entry(kit::Writer& out, const TemplateEntry& entry) {
    out.put('\n');
    for (std::string_view notes = entry.notes; !notes.empty();) {
        const std::size_t lf = notes.find('\n');
        out.write("#. ");
        out.write(notes.substr(0, lf));
        out.put('\n');
        notes.remove_prefix(lf == std::string_view::npos ? notes.size() : lf + 1);
    }
    out.write("#: ");
    out.write(entry.references);
    out.put('\n');
    write_string(out, "msgctxt", entry.context);
    write_string(out, "msgid", entry.id);
    out.write("msgstr \"\"\n");
}

}  // namespace po
