#include "linespill/linespill.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "linelist/archive_scan.hpp"
#include "linelist/linelist.hpp"
#include "stream/failure.hpp"
#include "stream/stream.hpp"

namespace linespill {
namespace {

constexpr std::string_view kUsage =
    "usage: linespill\n"
    "Reads the text archive ou.csl and writes its block names and texts to the\n"
    "line list ou.txt, one line per block: number@name@text. Edit the texts after\n"
    "number@name@ and run linefold to merge them back. Takes no arguments.\n";

// Writes the list as the walk over the archive finds its names and texts:
// the first half of a list line at a name, the second at a text.
class ListWriter {
public:
    explicit ListWriter(kit::Writer& out) : out_(out) {}
    void name(std::uint32_t number, std::string_view name) { linelist::write_head(out_, number, name); }
    void text(std::string_view line, std::size_t at) {
        linelist::write_tail(out_, linelist::without_lf(line).substr(at + linelist::kTextMarker.size()));
    }

private:
    kit::Writer& out_;
};

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    if (const auto status = kit::standard_options(args, console, "linespill", kUsage)) return *status;

    kit::Reader in;
    // The line list is created only once the archive is open, so a failed run
    // never empties a line list that holds edits. The archive is read (and
    // its CR LFs dropped) ahead on a thread of its own: the scan of its
    // blocks keeps this thread busy, and the writing of the much shorter list
    // leaves the second core time for the reading.
    // The messages start with the original's words, which scripts match.
    if (!in.open("ou.csl", kit::Translation::text, kit::ReadAhead::on_thread)) {
        kit::fail(kit::kStatusFailed, "Error open input file ou.csl: " + in.reason() + "\n");
    }
    kit::Writer out;
    if (!out.open("ou.txt", kit::Translation::binary)) {
        kit::fail(kit::kStatusFailed, "Error create output file ou.txt: " + out.reason() + "\n");
    }
    out.expect(in.stored_size() / 3);  // a list holds about a third of its archive

    console.print("working...\n");
    ListWriter writer(out);
    linelist::ArchiveScan<ListWriter> spiller(writer);
    std::string spill;  // holds a line that runs past the reader's buffer
    std::string_view line;
    while (!in.eof()) {
        // The lines that lie whole in the buffer, then one line by itself:
        // the one that runs past the buffer's end, or the first of the next fill.
        in.consume(spiller.lines_in(in.buffered()));
        if (!in.read_line(line, spill)) break;  // the read that finds the end
        spiller.line(line);
    }
    out.close();
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace linespill
