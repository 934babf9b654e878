#include "linespill/linespill.hpp"

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.hpp"
#include "charset/writer.hpp"
#include "linelist/linelist.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/failure.hpp"
#include "bytes/hex.hpp"
#include "stream/open.hpp"
#include "stream/stream.hpp"
#include "textarchive/markers.hpp"
#include "textarchive/replay.hpp"
#include "textarchive/scan.hpp"

namespace linespill {
namespace {

const kit::CommandSyntax kCommand = {
    "linespill", "[<folder> | <folder>/ou.csl]",
    "Reads the text archive ou.csl and writes its block names and texts to the\n"
    "line list ou.txt, one line per block: number@name@text, in the current folder\n"
    "or the one given. Edit the texts after number@name@ and run linefold to merge\n"
    "them back.\n",
    {kit::kCharsetOption}};

// The list lines that would not fold back as written, or that an editor may
// cut short, told after the list is written. A list with very many of them
// names the first ones.
class Warnings {
public:
    void add(std::uint64_t line, const char* why) {
        if (line == last_) return;  // one warning a line
        last_ = line;
        if (named_.size() < kNamed) named_.emplace_back(line, why);
        ++count_;
    }
    void print(kit::Console& console) const {
        for (const auto& [line, why] : named_) {
            console.print("warning: line " + std::to_string(line) + " of ou.txt " + why + "\n");
        }
        if (count_ > named_.size()) console.print("warning: and " + std::to_string(count_ - named_.size()) + " more lines\n");
    }

private:
    static constexpr std::size_t kNamed = 10;
    std::vector<std::pair<std::uint64_t, const char*>> named_;
    std::uint64_t count_ = 0;
    std::uint64_t last_ = 0;
};

constexpr char kEndMark = '\x1A';
constexpr const char* kHoldsMark =
    "holds the byte 0x1A, which linefold takes back as it is, but which some editors take for the end of the file";
constexpr const char* kNoHead =
    "will not fold back as written: its text has no number and name in front of it, so linefold takes the text "
    "after its last \"@\"";

// Writes the list as the walk over the archive finds its names and texts:
// the first half of a list line at a name, the second at a text. With a
// character set, names and texts are written in UTF-8; one that the set does
// not define stops the run before it is written.
class ListWriter {
public:
    ListWriter(kit::Writer& out, const kit::charset::Charset* charset, textarchive::Replay& archive, Warnings& warnings)
        : out_(out), charset_(charset), archive_(archive), warnings_(warnings) {}

    // The bytes the walk takes whole lines from: whether they hold a 0x1A is
    // one search of each, so that the names and texts are looked at for it
    // only in an archive that holds one.
    void look(std::string_view bytes, bool) {
        if (!watch_marks_ && std::memchr(bytes.data(), kEndMark, bytes.size()) != nullptr) watch_marks_ = true;
    }
    void through(const char*) {}

    void name(std::uint32_t number, std::string_view name) {
        // The look for a 0x1A is a call of its own, so that the steps of
        // every name and text stay as short as they were without it.
        if (watch_marks_) [[unlikely]] return name_looked_at(number, name);
        put_name(number, name);
    }

    void text(std::string_view line, std::size_t at) {
        // A text with no head in front of it, or an archive that holds a 0x1A.
        if (!in_line_ || watch_marks_) [[unlikely]] return text_looked_at(line, at);
        put_text(line, at);
    }

    // A line too long to be held: the name is written as its pieces pass,
    // the text afterwards from a second reading of the line (it may stand
    // before the name, and its bytes are those after the name's in any case).
    void long_name(std::uint32_t number) {
        if (!in_line_) number_ = number, in_line_ = true;
        out_.put_hex8(number);
        out_.put(linelist::kSeparator);
    }
    void long_piece(std::string_view piece, std::uint64_t at, const textarchive::Markers& m) {
        look_for_mark(piece);  // in the name or the text, or near them
        if (m.name == textarchive::MarkerFinder::npos) return;
        const std::uint64_t from = m.name + textarchive::kNameMarker.size();
        const std::string_view bytes = textarchive::without_lf(piece);
        if (at + bytes.size() > from) put(bytes.substr(static_cast<std::size_t>(from > at ? from - at : 0)), "name");
    }
    void long_end(bool, std::uint64_t start, const textarchive::Markers& m) {
        if (m.name != textarchive::MarkerFinder::npos) {
            end_pieces("name");
            out_.put(linelist::kSeparator);
        }
        if (m.text == textarchive::MarkerFinder::npos) return;
        if (!in_line_) warnings_.add(lines_ + 1, kNoHead);
        archive_.rest_of_line(start + m.text + textarchive::kTextMarker.size(),
                              [this](std::string_view bytes) { put(bytes, "text"); });
        end_pieces("text");
        linelist::write_tail(out_, {});
        ++lines_;
        in_line_ = false;
    }

private:
    [[gnu::always_inline]] void put_name(std::uint32_t number, std::string_view name) {
        if (!in_line_) number_ = number, in_line_ = true;
        if (charset_ == nullptr) {
            linelist::write_head(out_, number, name);
            return;
        }
        out_.put_hex8(number);
        out_.put(linelist::kSeparator);
        put_converted(name, "name");
        out_.put(linelist::kSeparator);
    }
    [[gnu::always_inline]] void put_text(std::string_view line, std::size_t at) {
        const std::string_view text = textarchive::without_lf(line).substr(at + textarchive::kTextMarker.size());
        if (charset_ == nullptr) {
            linelist::write_tail(out_, text);
        } else {
            put_converted(text, "text");
            out_.write(linelist::kLineEnd);
        }
        ++lines_;
        in_line_ = false;
    }
    [[gnu::noinline]] void name_looked_at(std::uint32_t number, std::string_view name) {
        look_for_mark(name);
        put_name(number, name);
    }
    [[gnu::noinline]] void text_looked_at(std::string_view line, std::size_t at) {
        if (!in_line_) warnings_.add(lines_ + 1, kNoHead);
        if (watch_marks_) look_for_mark(textarchive::without_lf(line).substr(at + textarchive::kTextMarker.size()));
        put_text(line, at);
    }
    [[gnu::noinline]] void look_for_mark(std::string_view bytes) {
        if (std::memchr(bytes.data(), kEndMark, bytes.size()) != nullptr) warnings_.add(lines_ + 1, kHoldsMark);
    }

    // Bytes of a name or text, converted where there is a character set.
    // A piece of a name or text that comes in pieces, converted where there
    // is a character set: a character that the piece's end cuts is carried
    // to the next piece, or to the end of the name or text.
    void put(std::string_view bytes, const char* what) {
        if (charset_ == nullptr) {
            out_.write(bytes);
            return;
        }
        const std::string_view whole = carried_.join(bytes);
        const kit::charset::Stop stop = kit::charset::put_utf8(out_, *charset_, whole, scratch_);
        if (stop && stop.offset + stop.length == whole.size() && stop.length < 4) {
            // Perhaps the start of a character that the next piece completes.
            put_converted(whole.substr(0, stop.offset), what);
            carried_.keep(whole.substr(stop.offset));
            before_ += stop.offset;
            return;
        }
        if (stop) stopped(stop, whole, what);
        before_ += whole.size();
    }
    // The end of a name or text given in pieces.
    void end_pieces(const char* what) {
        if (!carried_.empty()) put_converted(carried_.join({}), what);
        before_ = 0;
    }

    [[gnu::noinline]] void put_converted(std::string_view bytes, const char* what) {
        const kit::charset::Stop stop = kit::charset::put_utf8(out_, *charset_, bytes, scratch_);
        if (stop) stopped(stop, bytes, what);
    }
    [[noreturn]] void stopped(const kit::charset::Stop& stop, std::string_view bytes, const char* what) {
        std::string block = in_line_ ? " (block " + kit::hex8(number_) + ")" : "";
        kit::fail(kit::kStatusFailed, "ou.csl: the " + std::string(what) + " of line " + std::to_string(lines_ + 1) +
                                          " of ou.txt" + block + ", its byte " + std::to_string(before_ + stop.offset + 1) +
                                          ": " + charset_->describe(stop, bytes) +
                                          "; are the texts in another character set? (--charset)\n");
    }

    kit::Writer& out_;
    const kit::charset::Charset* charset_;
    textarchive::Replay& archive_;
    Warnings& warnings_;
    bool watch_marks_ = false;
    kit::charset::Carry carried_;  // a character cut by the end of a piece
    std::uint64_t before_ = 0;  // bytes of a name or text in pieces, converted before the piece
    std::string scratch_;       // a text longer than the writer's buffer can take
    std::uint64_t lines_ = 0;   // list lines written
    std::uint32_t number_ = 0;  // the number of the list line being written
    bool in_line_ = false;      // a name of the list line was written
};

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const kit::charset::Charset* const charset = kit::charset_option(*command, kit::kStatusUsage);
    const std::string folder = kit::work_folder(*command, kCommand, {"ou.csl"});
    const std::string archive_name = folder + "ou.csl";
    const std::string list_name = folder + "ou.txt";

    kit::Reader in;
    // The line list is created only once the archive is open, so a failed run
    // never empties a line list that holds edits. The archive is read (and
    // its CR LFs dropped) ahead on a thread of its own: the scan of its
    // blocks keeps this thread busy, and the writing of the much shorter list
    // leaves the second core time for the reading.
    // The messages start with the original's words, which scripts match.
    kit::open_or_fail(in, archive_name, kit::kStatusFailed, "Error open input file ", kit::Translation::text_last_mark, kit::ReadAhead::on_thread);
    kit::Writer out;
    kit::open_or_fail(out, list_name, kit::kStatusFailed, "Error create output file ", kit::Translation::binary);
    out.expect(in.stored_size() / 3);  // a list holds about a third of its archive

    console.print("working...\n");
    textarchive::Replay again(archive_name);
    Warnings warnings;
    ListWriter writer(out, charset, again, warnings);
    textarchive::Walk<ListWriter>(writer).run(in);
    out.close();
    warnings.print(console);
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace linespill
