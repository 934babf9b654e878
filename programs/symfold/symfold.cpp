#include "symfold/symfold.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "bytes/hex.hpp"
#include "charset/charset.hpp"
#include "scriptdata/dump_line.hpp"
#include "scriptdata/reader.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "runtime/faults.hpp"
#include "stream/stream.hpp"

namespace symfold {
namespace {

const kit::CommandSyntax kCommand = {
    "symfold", "<dat file> [<dat file>...]",
    "Rebuilds each <dat file> from its edited symbol dump <dat file>.txt into\n"
    "<dat file>.new. Each file is a run of its own; the status is that of the first\n"
    "that failed.\n",
    {{"--check", "", "read both files, write nothing, and list every bad line of <dat file>.txt"},
     kit::kCharsetOption}};

// The free bytes that the writer's buffer is to have for a line to be folded
// into it where it lies in the reader's buffer: more than nearly every dump
// line takes.
constexpr std::size_t kFoldRoom = 4096;

namespace dump = scriptdata::dump;

// The strings of a record that fold_line wrote at `record`, each with its
// LF; empty for a record of other content.
std::string_view strings_of(const char* record, const scriptdata::dump::FoldedTexts& texts) {
    return {record + texts.strings_at(), texts.strings_size};
}

// Folds `line`, a whole dump line with its LF gathered by the reader (in its
// buffer, or in `spill`) and too long to be folded beside it, in place in
// `spill`, so that it is held once. Returns where the record starts;
// `sizes` tells its size (0 for a line that does not fold: its fault is in
// `cursor`), `texts` where its texts lie in it.
char* fold_in_place(std::string_view line, std::uint32_t index, kit::Cursor& cursor, dump::Columns columns,
                    kit::GrowingBytes& spill, dump::Folded& sizes, dump::FoldedTexts& texts) {
    const bool in_spill = spill.holds(line.data());
    if (!in_spill) spill.assign(line);
    char* const at = in_spill ? spill.data() + (line.data() - spill.data()) : spill.data();
    sizes = dump::fold_line(std::string_view(at, line.size()), index, at, texts, &cursor, columns);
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
        dump::FoldedTexts texts;
        const dump::Folded sizes = dump::fold_line(line, index, room.data(), texts, &cursor);
        if (sizes.line_size == 0) return {};
        out.claim(sizes.record_size);
        return strings_of(room.data(), texts);
    }
    dump::Folded sizes;
    dump::FoldedTexts texts;
    char* const at = fold_in_place(line, index, cursor, dump::Columns::bytes, spill, sizes, texts);
    if (sizes.line_size == 0) return {};
    out.write(at, sizes.record_size);
    return strings_of(at, texts);
}

// The warning of a fold without a character set whose dump holds texts in
// UTF-8 where its other texts, or the script data file's own, are code page
// bytes (an editor saved it in another encoding), or nothing. `watch` has
// seen the dump's texts. The script data file is read through once more
// only where the dump holds UTF-8: a file that holds UTF-8 texts itself
// gives no warning, as its texts in the dump may be unchanged.
std::string encoding_warning(kit::charset::EncodingWatch& watch, const std::string& dat_name,
                             const std::string& dump_name) {
    if (!watch.saw_utf8()) return {};
    scriptdata::FileReader in;
    if (!in.open(dat_name)) return {};
    in.read_version();
    const std::uint32_t count = in.read_count();
    in.skip_sort_index(count);
    scriptdata::RecordView record;
    kit::GrowingBytes spill;
    for (std::uint32_t k = 0; k < count; ++k) {
        in.read_record(k, record, spill);
        if (record.content != scriptdata::Content::strings) continue;
        if (kit::charset::text_kind(record.strings) == kit::charset::TextKind::utf8) return {};
        watch.original(record.strings);
    }
    return watch.warning(dump_name);
}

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
        dump::FoldedTexts texts;
        const dump::Folded sizes = dump::fold_line(line, index, utf8_.data(), texts, &cursor, kColumns);
        if (sizes.line_size != 0) put_record(sizes.record_size, texts, cursor, out);
    }

    // The same fold with the record thrown away: into buffers of its own.
    void check(std::string_view line, std::uint32_t index, kit::Cursor& cursor) {
        if (utf8_.size() < line.size()) utf8_.resize(line.size());
        dump::FoldedTexts texts;
        const dump::Folded sizes = dump::fold_line(line, index, utf8_.data(), texts, &cursor, kColumns);
        if (sizes.line_size == 0) return;
        bytes_.clear();
        char* const room = bytes_.extend(sizes.record_size);
        if (convert(utf8_.data(), sizes.record_size, texts, room) == nullptr) stopped(cursor);
    }

    // Folds the line at the start of `text` (the rest of the reader's
    // buffer) where it lies there whole and is sound, as the run without a
    // character set does; returns its size, or 0 for a line to be gathered.
    std::size_t fold_buffered(std::string_view text, std::uint32_t index, kit::Cursor& cursor, kit::Writer& out) {
        text = text.substr(0, std::min(text.size(), kFoldRoom));
        if (utf8_.size() < text.size()) utf8_.resize(kFoldRoom);
        dump::FoldedTexts texts;
        const dump::Folded sizes = dump::fold_line(text, index, utf8_.data(), texts);
        if (sizes.line_size != 0) put_record(sizes.record_size, texts, cursor, out);
        return sizes.line_size;
    }

private:
    // A fault's column counts the UTF-8 characters before it.
    static constexpr dump::Columns kColumns = dump::Columns::characters;

    // Writes the record folded into utf8_ into the writer's buffer: its
    // texts take no more room in the set's bytes than in UTF-8. (A line
    // that the buffer holds gives a record that it holds.)
    void put_record(std::size_t size, const dump::FoldedTexts& texts, kit::Cursor& cursor, kit::Writer& out) {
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
        dump::Folded sizes;
        dump::FoldedTexts texts;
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
    char* convert(const char* record, std::size_t size, const scriptdata::dump::FoldedTexts& texts, char* to) {
        namespace dump = scriptdata::dump;
        const std::string_view name(record + scriptdata::kWordSize, texts.name_size);
        // The fields of fixed size are copied as such, without a call.
        constexpr std::size_t kAfterName = 1 + scriptdata::kPropertyBlockSize;  // the name's LF, the block
        const std::size_t after_name = scriptdata::kWordSize + texts.name_size;
        std::memcpy(to, record, scriptdata::kWordSize);
        to = put(name, {}, to + scriptdata::kWordSize);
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
        std::memcpy(to, record + strings_at + texts.strings_size, scriptdata::kWordSize);  // the parent
        return to + scriptdata::kWordSize;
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
        std::size_t column = dump::kNamePos + kit::charset::count_characters(stop_text_.substr(0, stop_.offset)) + 1;
        if (stop_name_) column += kit::charset::count_characters(*stop_name_) + 1 + dump::kPropertyDigits + 1;
        cursor.fail(column, charset_.describe(stop_, stop_text_));
    }

    const kit::charset::Charset& charset_;
    kit::charset::Stop stop_;                     // what stopped the last conversion
    std::string_view stop_text_;                  // the text it stopped in
    std::optional<std::string_view> stop_name_;  // the name before it, when that was the strings
    std::string utf8_;   // the record folded from the line, texts in UTF-8
    kit::GrowingBytes bytes_;   // a record longer than the writer's buffer, texts in the set's bytes
};

// Takes the bytes of the dump through the next LF into `keep` (after what
// it holds; null: passed over), a buffer's worth at a time; gives the byte
// that ended them, or -1 at the end of the dump. A zero byte among the
// line's first `head` bytes ends them too (0): no dump line holds one there,
// and so the rest of a file that is no text (an endless one, perhaps) is
// never read.
int gather_to_end(kit::Reader& dump, kit::GrowingBytes* keep, std::size_t head) {
    for (std::size_t taken = 0;;) {
        std::string_view text = dump.buffered();
        if (text.empty()) {
            const int c = dump.get();  // fills the buffer again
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
        dump.consume(text.size());
        taken += text.size();
        if (end >= 0) return end;
    }
}

// Reads the next line of the dump whole, its LF included (one is added in
// `spill` to a last line without it, in place of the CR of a CR LF whose LF
// was cut off), past a byte order mark on the first line: false at the end
// of the dump. A line that holds a zero byte in its fields before the name
// ends with it, without its LF: nothing after it is read.
bool gather_dump_line(kit::Reader& dump, bool first, std::string_view& line, kit::GrowingBytes& spill) {
    const std::size_t head = dump::kNamePos + (first ? kit::kByteOrderMark.size() : 0);
    const std::string_view text = dump.buffered();
    const void* const lf = std::memchr(text.data(), '\n', text.size());
    const std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
    if (n != 0 && std::memchr(text.data(), 0, std::min(n, head)) == nullptr) {
        // Most lines lie in the buffer whole.
        line = text.substr(0, n);
        dump.consume(n);
    } else {
        spill.clear();
        const int end = gather_to_end(dump, &spill, head);
        if (end < 0 && spill.empty()) return false;
        if (end < 0) {
            if (spill.back() == '\r') {
                spill.data()[spill.size() - 1] = '\n';
            } else {
                spill.push_back('\n');
            }
        }
        line = spill;
    }
    if (first && line.starts_with(kit::kByteOrderMark)) line.remove_prefix(kit::kByteOrderMark.size());
    return true;
}

// The lines after the last record's must be empty (an editor may add one):
// reports each that is not, from line `number` on. A dump of no records may
// start with a byte order mark. A zero byte at the start of such a line ends
// the walk (after its fault): nothing after it is read.
void check_rest(kit::Reader& dump, std::uint64_t number, bool first, const std::string& not_empty,
                kit::Faults& faults) {
    if (first && dump.buffered().starts_with(kit::kByteOrderMark)) dump.consume(kit::kByteOrderMark.size());
    for (;; ++number) {
        const int c = dump.get();
        if (c < 0) return;
        if (c == '\n') continue;
        faults.report(dump.name(), {number, 1, not_empty});
        // Passed over up to its LF; a zero byte at its start (a file that
        // is no text) ends the walk.
        if (c == 0 || gather_to_end(dump, nullptr, 0) != '\n') return;
    }
}

std::string rest_not_empty(const std::string& dat_name, std::uint32_t count) {
    return dat_name + " holds " + std::to_string(count) + " symbol records; lines after line " +
           std::to_string(count) + " must be empty";
}

std::string ends_early(std::uint32_t lines, const std::string& dat_name, std::uint32_t count) {
    return "ends after " + std::to_string(lines) + " lines, but " + dat_name + " holds " + std::to_string(count) +
           " symbol records";
}

// A check: the fold with its output thrown away. Every line is folded (and,
// with a character set, converted) by the fold's own code into buffers of
// its own; every line that the fold would stop at is told as the fold tells
// it, as file:line:column: what is wrong, and their count. The script data
// file is read through too.
int check_dump(scriptdata::FileReader& in, std::uint32_t count, kit::Reader& dump, const std::string& dump_name,
               const kit::charset::Charset* charset, kit::Console& console) {
    kit::Faults faults(console, true);
    kit::Cursor cursor(dump_name);
    in.skip_sort_index(count);
    std::optional<Converter> converter;
    if (charset != nullptr) converter.emplace(*charset);
    std::string record;  // the record of a line folded without a set
    kit::GrowingBytes spill;
    std::string_view line;
    // The record a line is to hold is the one after its line's, as a fold
    // takes it; but after a line that holds another index, the one after
    // that index is taken too, so that a line doubled or deleted is told
    // once, not at every line after it (a swap is told at both lines).
    std::uint32_t expected = 0;
    bool may_resume = false;   // the line before held another index than it was to
    std::uint32_t resumed = 0;  // the one after that index
    std::uint32_t k = 0;
    bool zero = false;  // a zero byte ended the dump's reading
    for (; k < count && !zero && gather_dump_line(dump, k == 0, line, spill); ++k) {
        std::uint32_t found = 0;
        const bool has_index = line.size() > dump::kIndexPos + dump::kWordDigits &&
                               kit::get_hex8(line.data() + dump::kIndexPos, found);
        const std::uint32_t index = has_index && may_resume && found == resumed ? found : expected;
        cursor.set_line(std::uint64_t{k} + 1);
        if (converter) {
            converter->check(line, index, cursor);
        } else {
            if (record.size() < line.size()) record.resize(line.size());
            dump::fold_line(line, index, record.data(), &cursor);
        }
        if (!cursor) faults.report(cursor);
        zero = line.back() != '\n';
        may_resume = has_index && found != index;
        resumed = found + 1;
        expected = index + 1;
    }
    if (zero) {
        // The rest of the dump is not read.
    } else if (k < count) {
        faults.report(dump_name, {std::uint64_t{k} + 1, 1, ends_early(k, in.name(), count)});
    } else {
        check_rest(dump, std::uint64_t{count} + 1, count == 0, rest_not_empty(in.name(), count), faults);
    }
    for (std::uint32_t i = 0; i < count; ++i) in.pass_record(i);
    const std::uint64_t n = faults.count();
    console.print(n == 0 ? "no faults in " + dump_name + "\n"
                         : std::to_string(n) + (n == 1 ? " fault in " : " faults in ") + dump_name + "\n");
    return n == 0 ? kit::kStatusDone : kit::kStatusFailed;
}

// The tail walk passes over the records of the script data file only to find
// where its code tail begins. It needs nothing of the rebuild pass, so it runs
// on a thread of its own meanwhile; what it finds wrong is told only when the
// rebuild pass is done (finish), as if it had run after it, so a bad dump
// line is still reported first. Until then only the walk uses `in`.
class TailWalk {
public:
    TailWalk(scriptdata::FileReader& in, std::uint32_t count) : in_(in), count_(count) {
        try {
            thread_ = std::thread([this] { walk(); });
        } catch (const std::system_error&) {
            // No thread to be had: finish() walks on the caller's thread.
        }
    }
    // A rebuild pass that failed leaves here: the walk is stopped at its next
    // record and waited for; whatever it found is dropped.
    ~TailWalk() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    TailWalk(const TailWalk&) = delete;
    TailWalk& operator=(const TailWalk&) = delete;

    // Waits for the walk and throws what stopped it, if anything; `in` then
    // stands at the code tail.
    void finish() {
        if (thread_.joinable()) {
            thread_.join();
        } else {
            walk();
        }
        if (error_) std::rethrow_exception(error_);
    }

private:
    void walk() noexcept {
        try {
            for (std::uint32_t k = 0; k < count_ && !stop_.load(std::memory_order_relaxed); ++k) in_.pass_record(k);
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    scriptdata::FileReader& in_;
    const std::uint32_t count_;
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the members it uses are there
};

int fold(const std::string& dat_name, const kit::charset::Charset* charset, bool check, kit::Console& console) {
    const std::string new_name = dat_name + ".new";
    const std::string dump_name = dat_name + ".txt";

    // Both inputs are opened and the header is checked before the new file
    // is created, so a run that cannot start leaves an existing one alone.
    scriptdata::FileReader in;
    // The messages start with the original's words, which scripts match.
    if (!in.open(dat_name)) {
        kit::fail(kit::kStatusFailed, "Error open dat file " + dat_name + ": " + in.stream().reason() + "\n");
    }
    in.read_version();
    kit::Reader dump;
    // The dump is the longest input, and its translation the costliest
    // reading: read ahead, beside the rebuild pass.
    if (!dump.open(dump_name, kit::Translation::text_last_mark, kit::ReadAhead::on_thread)) {
        kit::fail(kit::kStatusNoDump, "Error open text update of dat file:" + dump_name + ": " + dump.reason() + "\n");
    }
    const std::uint32_t count = in.read_count();
    if (check) return check_dump(in, count, dump, dump_name, charset, console);

    kit::Writer out;
    // Written out by this thread: the dump's reading and the tail walk keep
    // the second core busy, and the bytes go out from this core's cache.
    if (!out.open(new_name, kit::Translation::binary, kit::WriteBehind::none)) {
        kit::fail(kit::kStatusFailed, "Error create new dat file:" + new_name + ": " + out.reason() + "\n");
    }
    out.expect(in.stream().stored_size());
    out.put(static_cast<char>(scriptdata::kVersionByte));
    out.put_word_le(count);
    scriptdata::copy_bytes(in.stream(), out, std::uint64_t{count} * scriptdata::kWordSize);  // the sort index
    console.print("working...\n");
    TailWalk tail_walk(in, count);

    // Rebuild pass: line k of the dump gives record k of the new file. A
    // line is checked whole before anything of its record is written.
    kit::GrowingBytes spill;   // holds a line that runs past the reader's buffer
    std::string_view line;
    std::optional<Converter> converter;
    if (charset != nullptr) converter.emplace(*charset);
    // Without a character set, the texts are watched for another encoding.
    kit::charset::EncodingWatch watch;
    // A fold stops at the first fault of the dump: the same walk as a check's.
    kit::Faults faults(console, false);
    kit::Cursor cursor(dump_name);
    for (std::uint32_t k = 0; k < count; ++k) {
        // Most lines are folded into their records where they lie in the
        // reader's buffer, straight into the writer's. The first (which may
        // start with a byte order mark) and one that runs past either buffer
        // are gathered whole first, and folded by the same code.
        if (k != 0 && converter) {
            cursor.set_line(std::uint64_t{k} + 1);
            if (const std::size_t size = converter->fold_buffered(dump.buffered(), k, cursor, out)) {
                if (!cursor) faults.report(cursor);
                dump.consume(size);
                continue;
            }
        } else if (k != 0) {
            const std::string_view text = dump.buffered();
            const std::span<char> room = out.spare(std::min(text.size(), kFoldRoom));
            scriptdata::dump::FoldedTexts texts;
            if (const scriptdata::dump::Folded sizes =
                    scriptdata::dump::fold_line(text.substr(0, room.size()), k, room.data(), texts);
                sizes.line_size != 0) {
                dump.consume(sizes.line_size);
                out.claim(sizes.record_size);
                watch.edited(std::uint64_t{k} + 1, strings_of(room.data(), texts));
                continue;
            }
        }
        if (!gather_dump_line(dump, k == 0, line, spill)) {
            faults.report(dump_name, {std::uint64_t{k} + 1, 1, ends_early(k, dat_name, count)});
        }
        cursor.set_line(std::uint64_t{k} + 1);
        if (converter) {
            converter->fold(line, k, cursor, out, spill);
        } else {
            const std::string_view strings = fold_gathered(line, k, cursor, out, spill);
            if (cursor) watch.edited(std::uint64_t{k} + 1, strings);
        }
        if (!cursor) faults.report(cursor);
    }
    check_rest(dump, std::uint64_t{count} + 1, count == 0, rest_not_empty(dat_name, count), faults);

    tail_walk.finish();
    scriptdata::copy_rest(in.stream(), out);
    out.close();
    console.print(encoding_warning(watch, dat_name, dump_name));
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const kit::charset::Charset* const charset = kit::charset_option(*command, kit::kStatusUsage);
    const bool check = command->has("--check");
    return kit::run_each(kit::files(*command, kCommand), console,
                         [&](const std::string& dat_name) { return fold(dat_name, charset, check, console); });
}

}  // namespace symfold
