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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "charset/charset.hpp"
#include "linelist/archive_scan.hpp"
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

// Remembers which strings it was shown, in a filter of fixed size (4 MB
// unless given, of which only the pages written take memory): one it says it
// was not shown it never was; one it says it was shown it was, or rarely was
// not (for a million strings in 4 MB, about one in ten thousand). For
// finding repeats among more strings than memory should hold: what it says
// depends on the strings shown alone (and the size), so every walk of the
// same file gets the same answers.
class SeenFilter {
public:
    // `megabytes`: 1, 2 or 4.
    explicit SeenFilter(std::size_t megabytes = 4);
    ~SeenFilter();
    SeenFilter(const SeenFilter&) = delete;
    SeenFilter& operator=(const SeenFilter&) = delete;

    // Whether `bytes` was shown before; it counts as shown afterwards.
    bool seen(std::string_view bytes);
    // Asks for the part of the filter that seen(bytes) will look at to be
    // brought into the processor's cache, so that it is there when asked:
    // only the speed depends on it.
    void prefetch(std::string_view bytes) const;

private:
    std::size_t block_of(std::uint64_t hash) const;

    std::size_t words_;        // a power of two
    std::uint64_t* filter_;    // zero pages until first written
    void* mapping_ = nullptr;  // where the system put them, the filter aligned within
};

// Gives each text of a file its identity, in the order the texts come. Only
// the identities that the filter takes for repeats are kept, with the next
// running suffix of each, so memory does not grow with the file.
class Contexts {
public:
    // The identity of the next text, whose own identity is `base`.
    const std::string& take(std::string_view base);
    // Says that a text whose own identity is `base` may come soon (see
    // SeenFilter::prefetch).
    void expect(std::string_view base) const { given_.prefetch(base); }

private:
    SeenFilter given_;
    // Hashes a string and a view of one alike, so that a view is looked up as it is.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> next_suffix_;  // of the repeated identities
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
// The same from the name's PO form (PoForm::name), which a symbol of several
// strings needs only once.
void string_identity(std::string_view name, std::uint32_t k, std::uint32_t n, std::string& out);

// Appends `value` in decimal digits, without a string of its own.
void append_number(std::string& out, std::uint64_t value);

// Walks a text archive front to back, telling `sink` what it holds:
//
//   sink.name(name)          the block name of a line: the bytes after its
//                            first name marker, to its line end;
//   sink.text(text, number)  the text of a line that holds the text marker:
//                            the bytes after its first one, to its line end;
//                            and the line's number (from 1);
//   sink.copy(bytes)         the bytes between the texts, in order: with the
//                            texts between them, every byte of the archive.
//
// A line's line end is its LF, with a CR before it; for a line holding both
// markers, name comes first. The lines are found by linelist's scan of whole
// buffers (ArchiveScan), so that the lines without a marker cost a count of
// their line ends. A line is held whole, however long: a text is.
template <class Sink>
void walk_archive(kit::Reader& in, Sink& sink);

// The plain twin of walk_archive: the same texts and names, from one line
// read at a time and searched for its markers by itself.
template <class Sink>
void walk_archive_by_lines(kit::Reader& in, Sink& sink);

namespace detail {

// The walks of a text archive: linelist's scan, and what takes its events.
template <class Sink>
class ArchiveWalk {
public:
    explicit ArchiveWalk(Sink& sink) : sink_(sink) {}
    ArchiveWalk(const ArchiveWalk&) = delete;
    ArchiveWalk& operator=(const ArchiveWalk&) = delete;

    void run(kit::Reader& in) {
        std::string spill;  // a line that runs past the reader's buffer
        std::string_view line;
        for (;;) {
            // The lines that lie whole in the buffer, then one line by itself:
            // the one that runs past the buffer's end, or the first of the next fill.
            const std::string_view run = in.buffered();
            from(run.data(), true);
            const std::size_t taken = scan_.lines_in(run);
            through(run.data() + taken);
            in.consume(taken);
            if (!in.read_line(line, spill)) return;
            one_line(line);
        }
    }

    void run_by_lines(kit::Reader& in) {
        std::string line;
        while (in.read_line(line)) one_line(line);
    }

    // The events of the scan.
    void name(std::uint64_t, std::string_view name) { sink_.name(without_cr(name)); }
    void text(std::string_view line, std::size_t at) {
        const std::string_view body = without_cr(linelist::without_lf(line));
        const char* const text = line.data() + at + linelist::kTextMarker.size();
        through(text);
        copied_ = body.data() + body.size();  // the line end goes with the bytes after it
        sink_.text(std::string_view(text, static_cast<std::size_t>(copied_ - text)), scan_.counter() + 1);
    }

private:
    void one_line(std::string_view line) {
        from(line.data(), line.back() == '\n');
        scan_.line(line);
        through(line.data() + line.size());
    }

    // The bytes from `p` on are the archive's, not yet handed on; `lf`: the
    // lines from there on end in an LF.
    void from(const char* p, bool lf) {
        copied_ = p;
        lf_ = lf;
    }
    // Hands on the bytes before `p` that are no text.
    void through(const char* p) {
        if (p > copied_) sink_.copy(std::string_view(copied_, static_cast<std::size_t>(p - copied_)));
        copied_ = p;
    }

    // A line's bytes to its LF, without the CR that belongs to the line end.
    std::string_view without_cr(std::string_view bytes) const {
        if (lf_ && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
        return bytes;
    }

    Sink& sink_;
    linelist::ArchiveScan<ArchiveWalk, linelist::Counting::lines> scan_{*this};
    const char* copied_ = nullptr;
    bool lf_ = true;
};

}  // namespace detail

template <class Sink>
void walk_archive(kit::Reader& in, Sink& sink) {
    detail::ArchiveWalk<Sink>(sink).run(in);
}

template <class Sink>
void walk_archive_by_lines(kit::Reader& in, Sink& sink) {
    detail::ArchiveWalk<Sink>(sink).run_by_lines(in);
}

// What keeps a text out of a PO file (see carriable()), or nullptr when
// nothing does.
const char* why_not_carriable(std::string_view text);

// The file part of a path, for reference comments.
std::string base_name(const std::string& path);

}  // namespace po
