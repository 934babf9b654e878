#include "linefold/linefold.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "linelist/list_line.hpp"
#include "linelist/list_reader.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "runtime/faults.hpp"
#include "stream/open.hpp"
#include "stream/stream.hpp"
#include "textarchive/markers.hpp"
#include "textarchive/scan.hpp"

namespace linefold {
namespace {

const kit::CommandSyntax kCommand = {
    "linefold", "[<folder> | <folder>/ou.csl | <folder>/ou.txt]",
    "Merges the line list ou.txt (as linespill wrote it, texts edited after\n"
    "number@name@ of each line) into the text archive ou.csl and writes ou.cls.new,\n"
    "in the current folder or the one given. The list lines must keep their order,\n"
    "one line for each text of ou.csl.\n",
    {{"--check", "", "read both files, write nothing, and list every bad line of ou.txt"}, kit::kCharsetOption}};

// Merges as the walk over the archive finds names and texts (see
// textarchive/scan.hpp): the archive's bytes are copied, but for the text of
// each line that holds the text marker, which the text of the next list line
// replaces. The list's lines are decoded by linelist::ListLine, which is fed
// the archive's names and gives each text, in the set's bytes where a set is
// given. Writes nothing without an output (a check). Without a set, the texts
// are watched for signs of another encoding than the archive's.
class Merger {
public:
    Merger(linelist::ListReader& list, kit::Faults& faults, kit::Writer* out, const kit::charset::Charset* charset)
        : list_(list, charset, &report, &faults), out_(out), charset_(charset), name_(list.name()) {}

    // The warning of the encoding watch, if it has one.
    std::string warning() const { return watch_.warning(name_); }

    // The bytes from bytes.data() on are the archive's, not yet written.
    void look(std::string_view bytes, bool) { copied_ = bytes.data(); }
    // Writes the archive's bytes up to `p`.
    void through(const char* p) { write(copied_, p); }

    void name(std::uint32_t number, std::string_view name) { list_.name(number, name); }

    [[gnu::always_inline]] void text(std::string_view line, std::size_t at) {
        const char* const through_marker = line.data() + at + textarchive::kTextMarker.size();
        write(copied_, through_marker);
        copied_ = line.data() + line.size();
        if (charset_ == nullptr) {
            original_ = textarchive::without_lf(std::string_view(through_marker, static_cast<std::size_t>(copied_ - through_marker)));
            watch_.original(*original_);
        }
        replace(line.back() == '\n');
        original_.reset();
    }

    // A line too long to be held: its bytes are copied through its first
    // text marker as its pieces pass, and its name compared as they pass.
    void long_name(std::uint32_t number) { list_.name_begin(number); }
    void long_piece(std::string_view piece, std::uint64_t at, const textarchive::Markers& m) {
        if (m.text == textarchive::MarkerFinder::npos) {
            write(piece);
        } else if (const std::uint64_t end = m.text + textarchive::kTextMarker.size(); at < end) {
            write(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at))));
        }
        if (m.name == textarchive::MarkerFinder::npos) return;
        const std::uint64_t from = m.name + textarchive::kNameMarker.size();
        const std::string_view bytes = textarchive::without_lf(piece);
        if (at + bytes.size() > from) list_.name_bytes(bytes.substr(static_cast<std::size_t>(from > at ? from - at : 0)));
    }
    void long_end(bool lf, std::uint64_t, const textarchive::Markers& m) {
        if (m.name != textarchive::MarkerFinder::npos) list_.name_end();
        if (m.text != textarchive::MarkerFinder::npos) replace(lf);
    }

    // After the archive's last line: the list must hold no more lines.
    void finish() { list_.finish(); }

private:
    // A fault the list's decoder met: the fold ends with it, a check prints
    // it and the decoder walks on.
    static void report(void* faults, kit::Cursor& cursor) { static_cast<kit::Faults*>(faults)->report(cursor); }

    void write(const char* from, const char* to) {
        if (out_ != nullptr && to > from) out_->write(std::string_view(from, static_cast<std::size_t>(to - from)));
    }
    void write(std::string_view bytes) {
        if (out_ != nullptr) out_->write(bytes);
    }

    // Writes the text of the next list line after a text marker, and the
    // archive line's own line end when it has one.
    void replace(bool lf) {
        std::string_view text;
        if (!list_.text(text)) {
            out_ = nullptr;  // the list ended: nothing more is merged
            return;
        }
        if (charset_ == nullptr) watch_.edited(list_.line_number(), text, text != original_);
        write(text);
        if (list_.longer()) list_.rest([this](std::string_view bytes) { write(bytes); });
        if (lf && out_ != nullptr) out_->put('\n');
    }

    linelist::ListLine list_;  // the one decoder of the list's lines
    kit::Writer* out_;
    const kit::charset::Charset* charset_;
    std::string_view name_;
    kit::charset::EncodingWatch watch_;
    std::optional<std::string_view> original_;  // the archive's text being replaced, when held whole
    const char* copied_ = nullptr;
};

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const kit::charset::Charset* const charset = kit::charset_option(*command, kit::kStatusUsage);
    const bool check = command->has("--check");
    const std::string folder = kit::work_folder(*command, kCommand, {"ou.csl", "ou.txt"});
    const std::string archive_name = folder + "ou.csl";
    const std::string list_name = folder + "ou.txt";
    const std::string output_name = folder + "ou.cls.new";

    kit::Reader archive;
    // Both inputs are open and read from before the output is made. The
    // messages start with the original's words, which scripts match.
    kit::open_or_fail(archive, archive_name, kit::kStatusFailed, "Error open input file ", kit::Translation::text_last_mark, kit::ReadAhead::on_thread);
    linelist::ListReader list;
    kit::open_or_fail(list, list_name, kit::kStatusFailed, "Error open input file ");
    kit::Writer out;
    if (!check) {
        kit::open_or_fail(out, output_name, kit::kStatusFailed, "Error create output file ", kit::Translation::binary);
        out.expect(archive.stored_size());
        console.print("working...\n");
    }

    kit::Faults faults(console, check);
    Merger merger(list, faults, check ? nullptr : &out, charset);
    textarchive::Walk<Merger>(merger).run(archive);
    merger.finish();
    console.print(merger.warning());
    if (check) {
        const std::uint64_t n = faults.count();
        console.print(n == 0 ? "no faults in " + list.name() + "\n"
                             : std::to_string(n) + (n == 1 ? " fault in " : " faults in ") + list.name() + "\n");
        return n == 0 ? kit::kStatusDone : kit::kStatusFailed;
    }
    out.close();
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace linefold
