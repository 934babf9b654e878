#include "scriptdata/dump_reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"

namespace scriptdata {
namespace dump {
namespace {

// The free bytes that the writer's buffer is to have for a line to be folded
// into it where it lies in the reader's buffer: more than nearly every dump
// line takes.
constexpr std::size_t kFoldRoom = 4096;

// The strings of a record that fold_line wrote at `record`, each with its
// LF; empty for a record of other content.
inline std::string_view strings_of(const char* record, const FoldedTexts& texts) {
    return {record + texts.strings_at(), texts.strings_size};
}

// Folds `line`, a whole dump line with its LF gathered by the reader (in its
// buffer, or in `spill`) and too long to be folded beside it, in place in
// `spill`, so that it is held once. Returns where the record starts;
// `sizes` tells its size (0 for a line that does not fold: its fault is in
// `cursor`), `texts` where its texts lie in it.
char* fold_in_place(std::string_view line, std::uint32_t index, kit::Cursor& cursor, Columns columns,
                    kit::GrowingBytes& spill, Folded& sizes, FoldedTexts& texts) {
    const bool in_spill = spill.holds(line.data());
    if (!in_spill) spill.assign(line);
    char* const at = in_spill ? spill.data() + (line.data() - spill.data()) : spill.data();
    sizes = fold_line(std::string_view(at, line.size()), index, at, texts, &cursor, columns);
    return at;
}

// Folds `line`, one whole dump line with its LF gathered by the reader (in
// its buffer, or in `spill`), into its record: into the writer's buffer when
// it has the room, else in place (fold_in_place). Gives the record's texts,
// where they lie until the next write; a line that does not fold leaves its
// fault in `cursor` and writes nothing.
std::string_view fold_gathered(std::string_view line, std::uint32_t index, kit::Cursor& cursor, kit::Writer& out,
                               kit::GrowingBytes& spill) {
    if (line.size() <= kit::Writer::kBufferSize) {
        const std::span<char> room = out.spare(line.size());
        FoldedTexts texts;
        const Folded sizes = fold_line(line, index, room.data(), texts, &cursor);
        if (sizes.line_size == 0) return {};
        out.claim(sizes.record_size);
        return strings_of(room.data(), texts);
    }
    Folded sizes;
    FoldedTexts texts;
    char* const at = fold_in_place(line, index, cursor, Columns::bytes, spill, sizes, texts);
    if (sizes.line_size == 0) return {};
    out.write(at, sizes.record_size);
    return strings_of(at, texts);
}

}  // namespace

// With a character set, a dump line is in UTF-8: it is folded as it is (its
// separators are ASCII, which no UTF-8 character holds), and the record's
// name and strings are then put in the set's bytes, where the folding says
// they lie. A character the set cannot hold stops the run with the dump's
// file, line and column.
class Converter {
public:
    explicit Converter(const kit::charset::Charset& charset) : charset_(charset) {}

    // Folds `line` (one whole dump line with its LF, gathered by the reader
    // in its buffer or in `spill`, or one that a zero byte cut off) into its
    // record, written to `out`; a fault of the line or of its conversion is
    // left in `cursor`, and nothing written.
    void fold(std::string_view line, std::uint32_t index, kit::Cursor& cursor, kit::Writer& out, kit::GrowingBytes& spill) {
        if (line.size() > kit::Writer::kBufferSize) {
            fold_long(line, index, cursor, out, spill);
            return;
        }
        if (utf8_.size() < line.size()) utf8_.resize(line.size());
        FoldedTexts texts;
        const Folded sizes = fold_line(line, index, utf8_.data(), texts, &cursor, kColumns);
        if (sizes.line_size != 0) put_record(sizes.record_size, texts, cursor, out);
    }

    // The same fold with the record thrown away: into buffers of its own.
    void check(std::string_view line, std::uint32_t index, kit::Cursor& cursor) {
        if (utf8_.size() < line.size()) utf8_.resize(line.size());
        FoldedTexts texts;
        const Folded sizes = fold_line(line, index, utf8_.data(), texts, &cursor, kColumns);
        if (sizes.line_size == 0) return;
        bytes_.clear();
        char* const room = bytes_.extend(sizes.record_size);
        if (convert(utf8_.data(), sizes.record_size, texts, room) == nullptr) stopped(cursor);
    }

    // Folds the line at the start of `text` (the rest of the reader's
    // buffer) where it lies there whole and is sound, as the run without a
    // character set does; returns its size, or 0 for a line to be gathered.
    std::size_t fold_buffered(std::string_view text, std::uint32_t index, kit::Cursor& cursor, kit::Writer& out) {
        text = text.substr(0, std::min(text.size(), dump::kFoldRoom));
        if (utf8_.size() < text.size()) utf8_.resize(kFoldRoom);
        FoldedTexts texts;
        const Folded sizes = fold_line(text, index, utf8_.data(), texts);
        if (sizes.line_size != 0) put_record(sizes.record_size, texts, cursor, out);
        return sizes.line_size;
    }

private:
    // A fault's column counts the UTF-8 characters before it.
    static constexpr Columns kColumns = Columns::characters;

    // Writes the record folded into utf8_ into the writer's buffer: its
    // texts take no more room in the set's bytes than in UTF-8. (A line
    // that the buffer holds gives a record that it holds.)
    void put_record(std::size_t size, const FoldedTexts& texts, kit::Cursor& cursor, kit::Writer& out) {
        const std::span<char> room = out.spare(size);
        const char* const end = convert(utf8_.data(), size, texts, room.data());
        if (end == nullptr) [[unlikely]] return stopped(cursor);
        out.claim(static_cast<std::size_t>(end - room.data()));
    }

    // A line longer than the writer's buffer: folded in place, as the run
    // without a set folds it, so that its UTF-8 is held once; its record is
    // converted whole into bytes_ and written.
    void fold_long(std::string_view line, std::uint32_t index, kit::Cursor& cursor, kit::Writer& out,
                   kit::GrowingBytes& spill) {
        Folded sizes;
        FoldedTexts texts;
        const char* const at = fold_in_place(line, index, cursor, kColumns, spill, sizes, texts);
        if (sizes.line_size == 0) return;
        bytes_.clear();
        char* const room = bytes_.extend(sizes.record_size);
        const char* const end = convert(at, sizes.record_size, texts, room);
        if (end == nullptr) return stopped(cursor);
        bytes_.shrink(static_cast<std::size_t>(end - room));
        out.write(bytes_.view());
    }

    // Writes the record folded at `record` (`size` bytes, its texts in UTF-8
    // where `texts` tells) at `to`, its name and strings in the set's bytes;
    // returns the end of it, or null where a text stops the conversion
    // (stopped() then records what). The record is the name-present word,
    // the name, its LF, the property block and words, the strings, the
    // parent.
    char* convert(const char* record, std::size_t size, const FoldedTexts& texts, char* to) {
        const std::string_view name(record + kWordSize, texts.name_size);
        // The fields of fixed size are copied as such, without a call.
        constexpr std::size_t kAfterName = 1 + kPropertyBlockSize;  // the name's LF, the block
        const std::size_t after_name = kWordSize + texts.name_size;
        std::memcpy(to, record, kWordSize);
        to = put(name, {}, to + kWordSize);
        if (to == nullptr) [[unlikely]] return nullptr;
        std::memcpy(to, record + after_name, kAfterName);
        to += kAfterName;
        if (texts.strings_size == 0) {
            // The words, if any, and the parent.
            const std::size_t rest = size - after_name - kAfterName;
            std::memcpy(to, record + after_name + kAfterName, rest);
            return to + rest;
        }
        // In the line, the strings are the content field, each LF a "^".
        const std::size_t strings_at = texts.strings_at();
        to = put(std::string_view(record + strings_at, texts.strings_size), name, to);
        if (to == nullptr) [[unlikely]] return nullptr;
        std::memcpy(to, record + strings_at + texts.strings_size, kWordSize);  // the parent
        return to + kWordSize;
    }

    // Writes the set's bytes of `text` at `to` (room for text.size() bytes);
    // returns their end, or null where the conversion stops (kept for
    // stopped()). `text` is the record's name (`name` null), or its
    // strings, which follow `name` in the dump line.
    [[gnu::always_inline]] char* put(std::string_view text, std::optional<std::string_view> name, char* to) {
        char* const end = charset_.write_bytes(text, to, stop_);
        if (stop_) [[unlikely]] {
            stop_text_ = text;
            stop_name_ = name;
            return nullptr;
        }
        return end;
    }

    // Records in `cursor` the character that stopped the conversion: the
    // dump line's column, counted from the texts, as the line may have been
    // folded in place. The fields before the name are ASCII; between the
    // name and the strings stand "@", the property digits and "@"; a
    // string's LF was a "^".
    [[gnu::noinline, gnu::cold]] void stopped(kit::Cursor& cursor) const {
        std::size_t column = kNamePos + kit::charset::count_characters(stop_text_.substr(0, stop_.offset)) + 1;
        if (stop_name_) column += kit::charset::count_characters(*stop_name_) + 1 + kPropertyDigits + 1;
        cursor.fail(column, charset_.describe(stop_, stop_text_));
    }

    const kit::charset::Charset& charset_;
    kit::charset::Stop stop_;                     // what stopped the last conversion
    std::string_view stop_text_;                  // the text it stopped in
    std::optional<std::string_view> stop_name_;  // the name before it, when that was the strings
    std::string utf8_;   // the record folded from the line, texts in UTF-8
    kit::GrowingBytes bytes_;   // a record longer than the writer's buffer, texts in the set's bytes
};

}  // namespace dump

namespace {

// Takes the bytes of the dump through the next LF into `keep` (after what
// it holds; null: passed over), a buffer's worth at a time; gives the byte
// that ended them, or -1 at the end of the in. A zero byte among the
// line's first `head` bytes ends them too (0): no dump line holds one there,
// and so the rest of a file that is no text (an endless one, perhaps) is
// never read.
int gather_to_end(kit::Reader& in, kit::GrowingBytes* keep, std::size_t head) {
    for (std::size_t taken = 0;;) {
        std::string_view text = in.buffered();
        if (text.empty()) {
            const int c = in.get();  // fills the buffer again
            if (c < 0) return -1;
            if (keep != nullptr) keep->push_back(static_cast<char>(c));
            if (c == '\n' || (c == 0 && taken < head)) return c;
            ++taken;
            continue;
        }
        const void* const lf = std::memchr(text.data(), '\n', text.size());
        if (lf != nullptr) text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1);
        int end = lf != nullptr ? '\n' : -1;
        if (taken < head) {
            const std::size_t look = std::min(text.size(), head - taken);
            if (const void* zero = std::memchr(text.data(), 0, look)) {
                text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()) + 1);
                end = 0;
            }
        }
        if (keep != nullptr) keep->append(text);
        in.consume(text.size());
        taken += text.size();
        if (end >= 0) return end;
    }
}

std::string ends_early(std::uint32_t lines, const std::string& dat_name, std::uint32_t count) {
    return "ends after " + std::to_string(lines) + " lines, but " + dat_name + " holds " + std::to_string(count) +
           " symbol records";
}

}  // namespace

DumpReader::DumpReader(const kit::charset::Charset* charset, Report report, void* context)
    : converter_(charset != nullptr ? std::make_unique<dump::Converter>(*charset) : nullptr),
      report_(report),
      context_(context),
      cursor_({}) {}

DumpReader::~DumpReader() = default;

bool DumpReader::open(const std::string& name) {
    const bool opened = in_.open(name, kit::Translation::text_last_mark, kit::ReadAhead::on_thread);
    cursor_ = kit::Cursor(in_.name());
    return opened;
}

void DumpReader::report() { report_(context_, cursor_); }

void DumpReader::fault(std::uint64_t line, std::string what) {
    cursor_.fail_at(line, 1, std::move(what));
    report();
}

// Reads the next line of the dump whole, its LF included (one is added in
// spill_ to a last line without it, in place of the CR of a CR LF whose LF
// was cut off), past a byte order mark on the first line: false at the end
// of the dump. A line that holds a zero byte in its fields before the name
// ends with it, without its LF: nothing after it is read.
bool DumpReader::gather(bool first, std::string_view& line) {
    const std::size_t head = dump::kNamePos + (first ? kit::kByteOrderMark.size() : 0);
    const std::string_view text = in_.buffered();
    const void* const lf = std::memchr(text.data(), '\n', text.size());
    const std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
    if (n != 0 && std::memchr(text.data(), 0, std::min(n, head)) == nullptr) {
        // Most lines lie in the buffer whole.
        line = text.substr(0, n);
        in_.consume(n);
    } else {
        spill_.clear();
        const int end = gather_to_end(in_, &spill_, head);
        if (end < 0 && spill_.empty()) return false;
        if (end < 0) {
            if (spill_.back() == '\r') {
                spill_.data()[spill_.size() - 1] = '\n';
            } else {
                spill_.push_back('\n');
            }
        }
        line = spill_;
    }
    if (first && line.starts_with(kit::kByteOrderMark)) line.remove_prefix(kit::kByteOrderMark.size());
    return true;
}

void DumpReader::fold(kit::Writer& out, kit::charset::EncodingWatch& watch) {
    dump::Converter* const converter = converter_.get();
    const std::uint32_t count = count_;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Most lines are folded into their records where they lie in the
        // reader's buffer, straight into the writer's. The first (which may
        // start with a byte order mark) and one that runs past either buffer
        // are gathered whole first, and folded by the same code.
        if (k != 0 && converter != nullptr) {
            cursor_.set_line(std::uint64_t{k} + 1);
            if (const std::size_t size = converter->fold_buffered(in_.buffered(), k, cursor_, out)) {
                if (!cursor_) report();
                in_.consume(size);
                continue;
            }
        } else if (k != 0) {
            const std::string_view text = in_.buffered();
            const std::span<char> room = out.spare(std::min(text.size(), dump::kFoldRoom));
            dump::FoldedTexts texts;
            if (const dump::Folded sizes = dump::fold_line(text.substr(0, room.size()), k, room.data(), texts);
                sizes.line_size != 0) {
                in_.consume(sizes.line_size);
                out.claim(sizes.record_size);
                watch.edited(std::uint64_t{k} + 1, dump::strings_of(room.data(), texts));
                continue;
            }
        }
        std::string_view line;
        if (!gather(k == 0, line)) return fault(std::uint64_t{k} + 1, ends_early(k, dat_name_, count_));
        cursor_.set_line(std::uint64_t{k} + 1);
        if (converter != nullptr) {
            converter->fold(line, k, cursor_, out, spill_);
        } else {
            const std::string_view strings = dump::fold_gathered(line, k, cursor_, out, spill_);
            if (cursor_) watch.edited(std::uint64_t{k} + 1, strings);
        }
        if (!cursor_) report();
    }
    check_rest(std::uint64_t{count_} + 1, count_ == 0);
}

// The lines after the last record's must be empty (an editor may add one):
// reports each that is not, from line `number` on. A dump of no records may
// start with a byte order mark. A zero byte at the start of such a line ends
// the walk (after its fault): nothing after it is read.
void DumpReader::check_rest(std::uint64_t number, bool first) {
    if (first && in_.buffered().starts_with(kit::kByteOrderMark)) in_.consume(kit::kByteOrderMark.size());
    const std::string not_empty = dat_name_ + " holds " + std::to_string(count_) + " symbol records; lines after line " +
                                  std::to_string(count_) + " must be empty";
    for (;; ++number) {
        const int c = in_.get();
        if (c < 0) return;
        if (c == '\n') continue;
        fault(number, not_empty);
        // Passed over up to its LF; a zero byte at its start (a file that
        // is no text) ends the walk.
        if (c == 0 || gather_to_end(in_, nullptr, 0) != '\n') return;
    }
}

void DumpReader::check() {
    std::string record;  // the record of a line folded without a set
    std::string_view line;
    // The record a line is to hold is the one after its line's, as a fold
    // takes it; but after a line that holds another index, the one after
    // that index is taken too, so that a line doubled or deleted is told
    // once, not at every line after it (a swap is told at both lines).
    std::uint32_t expected = 0;
    bool may_resume = false;    // the line before held another index than it was to
    std::uint32_t resumed = 0;  // the one after that index
    std::uint32_t k = 0;
    bool zero = false;  // a zero byte ended the dump's reading
    for (; k < count_ && !zero && gather(k == 0, line); ++k) {
        std::uint32_t found = 0;
        const bool has_index =
            line.size() > dump::kIndexPos + dump::kWordDigits && kit::get_hex8(line.data() + dump::kIndexPos, found);
        const std::uint32_t index = has_index && may_resume && found == resumed ? found : expected;
        cursor_.set_line(std::uint64_t{k} + 1);
        if (converter_ != nullptr) {
            converter_->check(line, index, cursor_);
        } else {
            if (record.size() < line.size()) record.resize(line.size());
            dump::fold_line(line, index, record.data(), &cursor_);
        }
        if (!cursor_) report();
        zero = line.back() != '\n';
        may_resume = has_index && found != index;
        resumed = found + 1;
        expected = index + 1;
    }
    if (zero) {
        // The rest of the dump is not read.
    } else if (k < count_) {
        fault(std::uint64_t{k} + 1, ends_early(k, dat_name_, count_));
    } else {
        check_rest(std::uint64_t{count_} + 1, count_ == 0);
    }
}

}  // namespace scriptdata
