#include "symspill/symspill.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes/scan.hpp"
#include "charset/charset.hpp"
#include "scriptdata/dump_line.hpp"
#include "scriptdata/reader.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/failure.hpp"
#include "stream/growing_bytes.hpp"
#include "stream/open.hpp"
#include "stream/stream.hpp"

namespace symspill {
namespace {

const kit::CommandSyntax kCommand = {
    "symspill", "<dat file> [<dat file>...]",
    "Writes the symbol dump of each <dat file> to <dat file>.txt, one line per symbol\n"
    "record. Each file is a run of its own; the status is that of the first that failed.\n",
    {kit::kCharsetOption}};

// With a character set, the record's name and strings in UTF-8: `record`'s
// views are turned to them, in `texts`. Bytes the set does not define stop
// the run, named by record and byte offset in the file, which the record
// starts at `start` of.
class Converter {
public:
    Converter(const kit::charset::Charset& charset, const std::string& file) : charset_(charset), file_(file) {}

    void convert(std::uint32_t index, std::uint64_t start, scriptdata::RecordView& record) {
        // Bytes 0x00-0x7F are ASCII in every set, and ASCII is its own UTF-8:
        // such a text stays where it is, in the record. Only the others are
        // converted, and formatted from where the conversion wrote them.
        // A record holds the 32 bytes after its name's start, and 16 before
        // its strings' end: looked at without a step byte by byte.
        const bool name_ascii = !kit::holds_high_ahead(record.name.data(), record.name.data() + record.name.size());
        const bool strings_ascii = !kit::holds_high(record.strings.data(), record.strings.data() + record.strings.size());
        if (name_ascii && strings_ascii) return;
        // The texts are written into room for their longest UTF-8 forms, taken
        // at once: the name's, kNameSlack more, then the strings'. The dump
        // line's formatting reads a name's first 32 bytes whatever its length,
        // and the 16 bytes before the strings' end however short they are
        // (finding "^" and 0x1A a block at a time): both read only room in
        // the texts, and what they read there beyond a text changes nothing.
        using kit::charset::Charset;
        const std::size_t strings_at = Charset::utf8_room(record.name.size()) + kNameSlack;
        const std::size_t size = strings_at + Charset::utf8_room(record.strings.size());
        texts_.clear();
        char* const room = texts_.extend(size);
        if (strings_at > cleared_) {
            // The name's room and the slack after it are cleared once, so
            // that those reads (a name's first 32 bytes, the 16 bytes before
            // a short strings text's end) never meet bytes that were never
            // written. The strings' room is read only where its text was
            // written: it is left to the system until then, so that a long
            // text takes memory for its UTF-8 alone, not for the room's
            // three bytes a byte.
            std::memset(room + cleared_, 0, strings_at - cleared_);
            cleared_ = strings_at;
        }
        const std::uint64_t name_offset = start + scriptdata::kWordSize;
        const std::uint64_t strings_offset = name_offset + record.name.size() + 1 + scriptdata::kPropertyBlockSize;
        if (!name_ascii) {
            const char* const name_end = put(record.name, room, index, name_offset, "name");
            // Zeroes after the name, as after a name in the record (its LF, the
            // property block): the search for "@" in its first 32 bytes then
            // meets nothing past it, as it mostly would in the file.
            std::memset(const_cast<char*>(name_end), 0, kNameSlack);
            record.name = std::string_view(room, static_cast<std::size_t>(name_end - room));
        }
        if (!strings_ascii) {
            const char* const strings_end = put(record.strings, room + strings_at, index, strings_offset, "strings");
            record.strings = std::string_view(room + strings_at, static_cast<std::size_t>(strings_end - (room + strings_at)));
        }
    }

private:
    // More than the 16 bytes a block search reads before the strings' end,
    // and the 32 bytes that a name's copy and search read from its start.
    static constexpr std::size_t kNameSlack = 32;

    // Writes the UTF-8 of `bytes` (which start at byte `offset` of the file)
    // at `out`; returns the end of what it wrote.
    [[gnu::always_inline]] const char* put(std::string_view bytes, char* out, std::uint32_t index, std::uint64_t offset,
                                           const char* what) const {
        kit::charset::Stop stop;
        const char* const end = charset_.write_utf8(bytes, out, stop);
        if (stop) [[unlikely]] fail(stop, bytes, index, offset, what);
        return end;
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail(const kit::charset::Stop& stop, std::string_view bytes,
                                                     std::uint32_t index, std::uint64_t offset, const char* what) const {
        kit::fail(kit::kStatusFailed, file_ + ": record " + std::to_string(index) + ", its " + what +
                                          ", at byte offset " + std::to_string(offset + stop.offset) + ": " +
                                          charset_.describe(stop, bytes) +
                                          "; are the texts in another character set? (--charset)\n");
    }

    const kit::charset::Charset& charset_;
    const std::string& file_;
    kit::GrowingBytes texts_;
    std::size_t cleared_ = 0;  // texts_'s bytes written at least once
};

// The records whose dump lines would not fold back as written, told after
// the dump is written. A file with very many of them names the first ones.
// In a run over several files, each warning starts with its file's name.
class Warnings {
public:
    explicit Warnings(std::string lead) : lead_(std::move(lead)) {}

    void add(std::uint32_t index, const char* why) {
        if (named_.size() < kNamed) named_.emplace_back(index, why);
        ++count_;
    }
    void print(kit::Console& console) const {
        for (const auto& [index, why] : named_) {
            console.print(lead_ + "warning: record " + kit::hex8(index) + " (dump line " +
                          std::to_string(std::uint64_t{index} + 1) + ") will not fold back as written: " + why + "\n");
        }
        if (count_ > named_.size()) {
            console.print(lead_ + "warning: and " + std::to_string(count_ - named_.size()) + " more records\n");
        }
    }

private:
    static constexpr std::size_t kNamed = 1000;
    std::string lead_;  // the file's name and ": ", or nothing
    std::vector<std::pair<std::uint32_t, const char*>> named_;
    std::uint64_t count_ = 0;
};

int spill(const std::string& dat_name, const kit::charset::Charset* charset, bool name_file, kit::Console& console) {

    // The whole header is read and checked before the dump is created, so a
    // run that cannot start leaves an existing (perhaps edited) dump alone.
    scriptdata::FileReader in;
    // The messages start with the original's words, which scripts match.
    if (!in.open(dat_name)) {
        kit::fail(kit::kStatusFailed, "Error open dat file " + dat_name + ": " + in.stream().reason() + "\n");
    }
    in.read_version();
    const std::uint32_t count = in.read_count();
    in.skip_sort_index(count);  // not used by the dump

    const std::string dump_name = dat_name + ".txt";
    kit::Writer out;
    kit::open_or_fail(out, dump_name, kit::kStatusFailed, "Error create dump file:", kit::Translation::binary);
    out.expect(in.stream().stored_size());  // a dump is longer than its file

    console.print("working...\n");
    scriptdata::RecordView record;
    kit::GrowingBytes spill;  // a record that runs past the reader's buffer
    std::optional<Converter> converter;
    if (charset != nullptr) converter.emplace(*charset, dat_name);
    Warnings warnings(name_file ? dat_name + ": " : std::string());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t start = in.stream().offset();
        in.read_record(i, record, spill);
        if (converter) converter->convert(i, start, record);
        // Formatted in place in the output buffer; a line too long for it is
        // written a piece at a time, and never held whole.
        const std::size_t size = scriptdata::dump::line_size(record);
        char* const room = out.room(size);
        if (room != nullptr) {
            scriptdata::dump::format_line(i, record, room);
        } else {
            scriptdata::dump::write_line(i, record, out);
        }
        if (const char* fault = scriptdata::dump::fold_back_fault(record, room)) warnings.add(i, fault);
    }
    out.close();
    warnings.print(console);
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const kit::charset::Charset* const charset = kit::charset_option(*command, kit::kStatusUsage);
    const std::vector<std::string>& files = kit::files(*command, kCommand);
    return kit::run_each(files, console, [&](const std::string& dat_name) {
        return spill(dat_name, charset, files.size() > 1, console);
    });
}

}  // namespace symspill
