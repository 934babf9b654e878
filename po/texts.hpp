// The texts of a data file as the PO files see them: which file holds what,
// the identity (msgctxt) of each text, and where it lies. pospill and pofold
// walk a file the same way through these, so a PO written from a file
// matches that file's texts on the way back.
//
// Script data file: every string of every symbol whose content is strings.
// Its identity is the symbol's name, with "#k" for string k (from 1) of a
// symbol with several.
//
// Text archive: the text of every line that holds the text marker, as
// linespill finds it: the bytes after the marker up to the line end (a CR
// before the LF belongs to the line end). Its identity is the block name of
// the last line before it that holds the name marker.
//
// An identity that an earlier text of the file already has gets a running
// suffix: "@2" for the second, "@3" for the third, and so on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "charset/charset.hpp"
#include "linelist/linelist.hpp"
#include "stream/stream.hpp"

namespace po {

enum class Kind { symbols, texts };

// The kind of data file `name` holds, told from its first bytes: the script
// data file's version byte and a symbol count and first record that fit the
// file, or the marker lines of a text archive. Throws a Failure (status 1)
// naming the file when neither fits, or -1 when it cannot be opened.
Kind recognise(const std::string& name);

// "symbols" or "texts", as --kind takes them; false for another word.
bool parse_kind(std::string_view word, Kind& kind);

// Bytes as they can stand in a msgctxt: unchanged when PO can carry them,
// else with every byte that carriable() refuses written as \xNN.
void displayable(std::string_view bytes, std::string& out);

// Remembers which strings it was shown, in a filter of fixed size (4 MB,
// of which only the pages written take memory): one it says it was not shown
// it never was; one it says it was shown it was, or rarely was not (for a
// million strings, about one in ten thousand). For finding repeats among
// more strings than memory should hold: what it says depends on the strings
// shown alone, so every walk of the same file gets the same answers.
class SeenFilter {
public:
    SeenFilter();
    ~SeenFilter();
    SeenFilter(const SeenFilter&) = delete;
    SeenFilter& operator=(const SeenFilter&) = delete;

    // Whether `bytes` was shown before; it counts as shown afterwards.
    bool seen(std::string_view bytes);

private:
    std::uint64_t* filter_;  // zero pages until first written
};

// Gives each text of a file its identity, in the order the texts come. Only
// the identities that the filter takes for repeats are kept, with the next
// running suffix of each, so memory does not grow with the file.
class Contexts {
public:
    // The identity of the next text, whose own identity is `base`.
    const std::string& take(std::string_view base);

private:
    SeenFilter given_;
    std::unordered_map<std::string, std::uint32_t> next_suffix_;  // of the repeated identities
    std::string context_;
};

// The string lines of a symbol's content (each ended by its LF), one by one.
class StringLines {
public:
    explicit StringLines(std::string_view lines) : rest_(lines) {}
    // The next string without its LF; false after the last.
    bool next(std::string_view& string) {
        if (rest_.empty()) return false;
        const std::size_t lf = rest_.find('\n');
        string = rest_.substr(0, lf);
        rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
        return true;
    }

private:
    std::string_view rest_;
};

// The texts of a file as a PO holds them: UTF-8, converted from the file's
// character set where one is given (none: the bytes are taken as UTF-8).
class PoForm {
public:
    explicit PoForm(const kit::charset::Charset* set);

    // The set's name, for the template's X-Text-Charset field.
    std::string_view charset_name() const;

    // The PO form of a text of the file, good until the next call; nothing
    // when a PO cannot carry it, why() then saying why.
    std::optional<std::string_view> of_text(std::string_view text);

    // The file's bytes for `text` of a PO, in `out`; false when the set
    // cannot hold it, why() then saying why.
    bool to_file(std::string_view text, std::string& out);

    // A name as it can stand in a msgctxt, in `out`: its PO form where it
    // has one, else its bytes with every byte that carriable() refuses
    // written as \xNN.
    void name(std::string_view bytes, std::string& out) const;

    const std::string& why() const { return why_; }

private:
    const kit::charset::Charset* set_;  // null for UTF-8
    std::string buffer_;
    std::string why_;
};

// The own identity of string k (from 1) of the n strings of symbol `name`,
// in `out`.
void symbol_base(const PoForm& form, std::string_view name, std::uint32_t k, std::uint32_t n, std::string& out);

// One line of a text archive, as read (with its line end, if it has one):
// where its parts are. A line without a marker has none of them.
struct ArchiveLine {
    std::string_view body;  // the line without its line end (LF, or CR LF)
    bool has_name = false;
    std::string_view name;  // after the first name marker, to the line end
    bool has_text = false;
    std::size_t text_at = 0;  // where the text starts in body
    std::string_view text;    // after the first text marker, to the line end
};
ArchiveLine parse_archive_line(std::string_view line);

// Walks the lines of a text archive front to back: each line that holds a
// marker goes to `marked` whole (line end included) with its line number
// (from 1), and the lines between them go to `between` in runs, as they lie
// in the reader's buffer. The markers are looked for across the whole
// buffer (by their rare anchor bytes) rather than line by line, so the
// lines without one cost a count of their line ends.
template <class Marked, class Between>
void walk_archive(kit::Reader& in, Marked&& marked, Between&& between) {
    constexpr std::size_t npos = std::string_view::npos;
    std::uint64_t number = 1;  // the line number of the next line
    std::string spill;
    std::string_view line;
    for (;;) {
        // The whole lines in the buffer.
        const std::string_view run = in.buffered();
        const std::size_t whole = run.empty() ? 0 : run.rfind('\n') + 1;
        const std::string_view lines = run.substr(0, whole);
        std::size_t at = 0;
        std::size_t name = linelist::kNameFinder.find(lines);
        std::size_t text = linelist::kTextFinder.find(lines);
        while (name != npos || text != npos) {
            const std::size_t marker = std::min(name, text);
            const std::size_t lf_before = lines.rfind('\n', marker);
            const std::size_t start = lf_before == npos || lf_before < at ? at : lf_before + 1;
            const std::size_t end = lines.find('\n', marker) + 1;
            if (start != at) {
                const std::string_view gap = lines.substr(at, start - at);
                number += static_cast<std::uint64_t>(std::count(gap.begin(), gap.end(), '\n'));
                between(gap);
            }
            marked(lines.substr(start, end - start), number++);
            at = end;
            if (name < at) name = linelist::kNameFinder.find(lines, at);
            if (text < at) text = linelist::kTextFinder.find(lines, at);
        }
        if (at != whole) {
            const std::string_view gap = lines.substr(at);
            number += static_cast<std::uint64_t>(std::count(gap.begin(), gap.end(), '\n'));
            between(gap);
        }
        in.consume(whole);
        // The line that runs past the buffer's end, or the first of the next fill.
        if (!in.read_line(line, spill)) return;
        const std::string_view body = linelist::without_lf(line);
        if (linelist::kNameFinder.find(body) != npos || linelist::kTextFinder.find(body) != npos) {
            marked(line, number);
        } else {
            between(line);
        }
        ++number;
    }
}

// The plain twin of walk_archive: the same calls, from one line read at a
// time, for checking the walk against.
template <class Marked, class Between>
void walk_archive_by_lines(kit::Reader& in, Marked&& marked, Between&& between) {
    std::string line;
    for (std::uint64_t number = 1; in.read_line(line); ++number) {
        const std::string_view body = linelist::without_lf(line);
        if (linelist::kNameFinder.find(body) != std::string_view::npos ||
            linelist::kTextFinder.find(body) != std::string_view::npos) {
            marked(std::string_view(line), number);
        } else {
            between(std::string_view(line));
        }
    }
}

// What keeps a text out of a PO file (see carriable()), or nullptr when
// nothing does.
const char* why_not_carriable(std::string_view text);

// The file part of a path, for reference comments.
std::string base_name(const std::string& path);

}  // namespace po
