#include "linefold/linefold.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/scan.hpp"
#include "charset/charset.hpp"
#include "linelist/linelist.hpp"
#include "linelist/list_reader.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/failure.hpp"
#include "bytes/hex.hpp"
#include "runtime/faults.hpp"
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
// archive_scan.hpp): the archive's bytes are copied, but for the text of each
// line that holds the text marker, which the text of the next list line
// replaces. Writes nothing without an output (a check). With a character
// set, each list line is read as UTF-8 and taken in the set's bytes; without
// one, its bytes are taken as they are, and watched for signs of another
// encoding than the archive's.
class Merger {
public:
    Merger(linelist::ListReader& list, kit::Faults& faults, kit::Writer* out, const kit::charset::Charset* charset)
        : list_(list), faults_(faults), cursor_(list.name()), out_(out), charset_(charset) {}

    // The warning of the encoding watch, if it has one.
    std::string warning() const { return watch_.warning(list_.name()); }

    // The bytes from bytes.data() on are the archive's, not yet written.
    void look(std::string_view bytes, bool) { copied_ = bytes.data(); }
    // Writes the archive's bytes up to `p`.
    void through(const char* p) { write(copied_, p); }

    void name(std::uint32_t number, std::string_view name) {
        take_line();
        if (have_line_) match_.head(number, name);
    }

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
    void long_name(std::uint32_t number) {
        take_line();
        if (have_line_) match_.head_begin(number);
    }
    void long_piece(std::string_view piece, std::uint64_t at, const textarchive::Markers& m) {
        if (m.text == textarchive::MarkerFinder::npos) {
            write(piece);
        } else if (const std::uint64_t end = m.text + textarchive::kTextMarker.size(); at < end) {
            write(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at))));
        }
        if (m.name == textarchive::MarkerFinder::npos || !have_line_) return;
        const std::uint64_t from = m.name + textarchive::kNameMarker.size();
        const std::string_view bytes = textarchive::without_lf(piece);
        if (at + bytes.size() > from) match_.head_bytes(bytes.substr(static_cast<std::size_t>(from > at ? from - at : 0)));
    }
    void long_end(bool lf, std::uint64_t, const textarchive::Markers& m) {
        if (m.name != textarchive::MarkerFinder::npos && have_line_) match_.head_end();
        if (m.text != textarchive::MarkerFinder::npos) replace(lf);
    }

    // After the archive's last line: the list must hold no more lines.
    void finish() {
        const std::uint64_t lines = list_.line_number();
        if (list_ended_) {
            // Every text had its line: the list may leave out the heads of
            // names after the archive's last text.
            if (!short_) return;
            if (faults_.check() && list_.utf16()) return;  // said already
            std::string what = lines == 0 ? "the list is empty"
                                          : "the list ends after " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
            what += ", but ou.csl has " + std::to_string(texts_) + (texts_ == 1 ? " text" : " texts");
            if (lines != 0) what += ": a line was deleted, or two were joined";
            if (first_moved_ != 0) {
                what += "; line " + std::to_string(first_moved_) +
                        " is the first whose number and name are not those of ou.csl";
            }
            fault(lines + 1, what);
            return;
        }
        // Names after the last text: their list line holds those heads alone.
        if (taken_ && have_line_ && !(match_.exact() && match_.after_heads().empty() && !list_.longer())) {
            extra(list_.line_number());
            return;
        }
        while (list_.next()) {
            if (!list_.content().empty()) {
                extra(list_.line_number());
                return;
            }
        }
    }

private:
    // A fault of list line `line` at `column`, recorded on the cursor and
    // reported: the fold ends with it, a check prints it and goes on.
    void fault(std::uint64_t line, std::string what, std::uint64_t column = 1) {
        cursor_.fail_at(line, column, std::move(what));
        faults_.report(cursor_);
    }

    void write(const char* from, const char* to) {
        if (out_ != nullptr && to > from) out_->write(std::string_view(from, static_cast<std::size_t>(to - from)));
    }
    void write(std::string_view bytes) {
        if (out_ != nullptr) out_->write(bytes);
    }

    // Writes the text of the next list line after a text marker, and the
    // archive line's own line end when it has one.
    void replace(bool lf) {
        take_line();
        ++texts_;
        if (have_line_) {
            const std::string_view text = text_of_line();
            if (charset_ == nullptr) watch_.edited(list_.line_number(), text, text != original_);
            write(text);
            if (list_.longer()) {
                if (charset_ == nullptr) {
                    list_.rest_of_line([this](std::string_view bytes) { write(bytes); });
                } else {
                    rest_converted();
                }
            }
            if (lf && out_ != nullptr) out_->put('\n');
        } else {
            out_ = nullptr;  // the list ended: nothing more is merged
            short_ = true;
        }
        taken_ = false;
    }

    // Takes the next list line for the next text, at its first name or at the
    // text itself.
    [[gnu::always_inline]] void take_line() {
        if (taken_) return;
        taken_ = true;
        have_line_ = !list_ended_ && list_.next();
        if (have_line_ && list_.line_number() == 1 && list_.utf16()) {
            fault(1,
                           "the list is UTF-16 text; save it in the encoding linespill wrote it in");
            have_line_ = false;
        }
        if (!have_line_) {
            list_ended_ = true;
            return;
        }
        content_ = list_.content();
        window_kept_ = true;
        if (charset_ != nullptr) convert_line();
        // The heads of a line as it came may run into its next pieces.
        match_.start(content_, charset_ == nullptr ? &more_bytes : &more_converted, this);
    }

    // The next piece of a line longer than kWindow, for the heads that run
    // into it: as it is, or in the set's bytes.
    static bool more_bytes(void* self, std::string_view& piece) {
        Merger& m = *static_cast<Merger*>(self);
        m.window_kept_ = false;
        if (!m.list_.more()) return false;
        piece = m.list_.content();
        return true;
    }
    static bool more_converted(void* self, std::string_view& piece) {
        Merger& m = *static_cast<Merger*>(self);
        m.window_kept_ = false;
        if (!m.list_.more()) {
            m.flush_carried();
            return false;
        }
        piece = m.list_.content();
        m.converted_.clear();
        if (m.convert_piece(piece, m.converted_, m.list_.longer())) piece = m.converted_;
        return true;
    }

    // The list line held, in the set's bytes. Out of line, so that the run
    // without a set takes each line as it did before there were sets. A line
    // longer than kWindow is converted piece by piece as it is taken.
    [[gnu::noinline]] void convert_line() {
        characters_before_ = 0;
        carried_.clear();
        failed_ = false;
        // ASCII is the same bytes in every set: only other texts are converted.
        if (!list_.longer() && kit::all_ascii(content_)) return;
        converted_.clear();
        if (convert_piece(content_, converted_, list_.longer())) content_ = converted_;
    }

    // Appends the set's bytes for the next piece of the list line held to
    // `out`: the bytes carried from the piece before, then `bytes`, but for a
    // character cut by the piece's end when more may follow, which is carried
    // to the next. False, the fault reported, where a character cannot be
    // converted, and for every piece after it.
    bool convert_piece(std::string_view bytes, std::string& out, bool more_may_follow) {
        if (failed_) return false;
        std::string_view whole = carried_.join(bytes);
        if (more_may_follow) {
            const std::size_t cut = cut_character(whole);
            carried_.keep(whole.substr(whole.size() - cut));
            whole.remove_suffix(cut);
        }
        if (const kit::charset::Stop stop = charset_->from_utf8(whole, out)) {
            failed_ = true;
            fault(list_.line_number(), charset_->describe(stop, whole),
                           characters_before_ + kit::charset::count_characters(whole.substr(0, stop.offset)) + 1);
            return false;
        }
        if (more_may_follow) characters_before_ += kit::charset::count_characters(whole);
        return true;
    }

    // The bytes at the end of `text` that begin a UTF-8 character whose other
    // bytes are not in it: 0 to 3.
    static std::size_t cut_character(std::string_view text) {
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const auto byte = static_cast<unsigned char>(text[text.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    }

    // Bytes carried at the line's end: a character cut short.
    void flush_carried() {
        if (carried_.empty() || failed_) return;
        piece_converted_.clear();
        convert_piece({}, piece_converted_, false);
    }

    // Writes the rest of a longer list line in the set's bytes.
    void rest_converted() {
        list_.rest_of_line([this](std::string_view bytes) {
            piece_converted_.clear();
            if (convert_piece(bytes, piece_converted_, true)) write(piece_converted_);
        });
        flush_carried();
    }

    // The text of the list line held, faults reported. Where the line starts
    // with exactly the heads linespill wrote, the text is all that follows
    // them; the number of the first is the line's for the sort-order check.
    [[gnu::always_inline]] std::string_view text_of_line() {
        if (match_.exact() && match_.heads() != 0) [[likely]] {
            current_ = match_.first_number();
            if (previous_ >= current_) [[unlikely]] wrong_order();
            previous_ = current_;
            return match_.after_heads();
        }
        return text_of_other_line();
    }

    // The text of a list line whose heads are not those linespill wrote, or
    // that had none written in front of its text: what follows its last "@".
    [[gnu::noinline]] std::string_view text_of_other_line() {
        const std::string_view content = content_;
        const std::uint64_t line = list_.line_number();
        const bool headless = match_.heads() == 0;
        if (!headless && first_moved_ == 0) first_moved_ = line;
        if (content.empty() && !headless) {
            fault(line,
                           "empty line, where the line of block " + kit::hex8(match_.first_number()) + " belongs");
            return content;
        }
        // Where heads ran past the line's first kWindow bytes, those were
        // heads as linespill wrote them, the first number among them.
        if (!window_kept_) {
            current_ = match_.first_number();
        } else {
            linelist::read_number(content, current_);
        }
        if (previous_ >= current_) wrong_order();
        previous_ = current_;
        if (list_.longer() || !window_kept_) {
            // Its last "@" could lie anywhere in it.
            fault(line,
                           "a line of more than " + std::to_string(linelist::kWindow) +
                               " bytes must start with the number and name linespill wrote" +
                               (headless ? ", and it wrote none in front of this text" : ""));
            list_.skip_rest();
            return {};
        }
        const auto text = linelist::block_text(content);
        if (!text) {
            fault(line, "no \"@\" before the text");
            return content;
        }
        return *text;
    }

    // The sort-order check failed: the numbers must rise from line to line.
    [[gnu::noinline]] void wrong_order() {
        fault(list_.line_number(),
                       "Wrong sort order " + kit::hex8(previous_) + " " + kit::hex8(current_));
    }

    void extra(std::uint64_t line) {
        fault(line,
                       "more lines than ou.csl has texts (" + std::to_string(texts_) + "); this is the first extra one");
    }

    linelist::ListReader& list_;
    kit::Faults& faults_;
    kit::Cursor cursor_;  // where the list's decoding met a fault
    kit::Writer* out_;
    const kit::charset::Charset* charset_;
    std::string converted_;        // a list line in the set's bytes
    std::string piece_converted_;  // a piece of the rest of a longer list line, in the set's bytes
    kit::charset::Carry carried_;  // a character cut by a piece's end
    std::uint64_t characters_before_ = 0;  // of a longer list line, in the pieces converted
    bool failed_ = false;          // a character of the list line held could not be converted
    bool window_kept_ = true;      // content_ is the start of the list line held
    std::string_view content_;     // the list line held, as it is merged
    kit::charset::EncodingWatch watch_;
    std::optional<std::string_view> original_;  // the archive's text being replaced, when held whole
    const char* copied_ = nullptr;
    linelist::HeadMatch match_;
    bool taken_ = false;      // a list line is taken for the next text
    bool have_line_ = false;  // and the list had one
    bool list_ended_ = false;
    bool short_ = false;      // a text found no list line
    std::uint64_t texts_ = 0;        // text lines of the archive so far
    std::uint64_t first_moved_ = 0;  // the first list line whose heads differ from the archive's, or 0
    std::uint32_t previous_ = 0;     // the block line numbers of the sort-order check
    std::uint32_t current_ = 0;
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
    if (!archive.open(archive_name, kit::Translation::text_last_mark, kit::ReadAhead::on_thread)) {
        kit::fail(kit::kStatusFailed, "Error open input file " + archive_name + ": " + archive.reason() + "\n");
    }
    linelist::ListReader list;
    if (!list.open(list_name)) kit::fail(kit::kStatusFailed, "Error open input file " + list_name + ": " + list.reason() + "\n");
    kit::Writer out;
    if (!check) {
        if (!out.open(output_name, kit::Translation::binary)) {
            kit::fail(kit::kStatusFailed, "Error create output file " + output_name + ": " + out.reason() + "\n");
        }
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
