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
//
// A data file is read once, in one pass: its kind is told from the first
// bytes that the opening read (DataFile), so that a pipe or FIFO loses none.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "charset/charset.hpp"
#include "linelist/archive_scan.hpp"
#include "linelist/linelist.hpp"
#include "scriptdata/reader.hpp"
#include "stream/stream.hpp"

namespace po {

enum class Kind { symbols, texts };

// The size of a file that the system does not tell, as of a pipe.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

// The kind of data file whose first bytes are `first` (of `size` bytes in
// all, or kUnknownSize), told from the script
// data file's version byte and a symbol count and first record that fit the
// file (or a count of 0), or else the marker lines of a text archive;
// nothing when neither fits.
std::optional<Kind> content_kind(std::string_view first, std::uint64_t size);

// A data file opened for its one pass, its kind told from the bytes that the
// opening read (content_kind), or given (--kind).
class DataFile {
public:
    // Opens `name`, read ahead where `ahead` says so. Throws a Failure naming
    // the file: -1 when it cannot be opened; 1 when its kind is not given and
    // cannot be told, or when its content contradicts the kind given.
    void open(const std::string& name, std::optional<Kind> given, kit::ReadAhead ahead = kit::ReadAhead::none);
    Kind kind() const { return kind_; }
    // The file as a script data file, from its first byte.
    scriptdata::FileReader& symbols() { return reader_; }
    // The file's bytes, from the first.
    kit::Reader& stream() { return reader_.stream(); }

private:
    scriptdata::FileReader reader_;
    Kind kind_ = Kind::symbols;
};

// "symbols" or "texts", as --kind takes them; false for another word.
bool parse_kind(std::string_view word, Kind& kind);

// Bytes as they can stand in a msgctxt: unchanged when PO can carry them,
// else with every byte that carriable() refuses written as \xNN.
void displayable(std::string_view bytes, std::string& out);

// The 64-bit fingerprint of a string, as the identities and the PO's keys
// are told apart by.
std::uint64_t fingerprint(std::string_view bytes);

// A set of 64-bit fingerprints, each with a number kept beside it, held
// exactly: in 256 parts chosen by a fingerprint's top byte, each an open
// table grown by half once it is four fifths full. It starts at 4 MB (its
// pages taken as they are written), enough for about 400,000 fingerprints;
// beyond that it takes 10 to 15 bytes for each (and 4 more for a number),
// and grows one part at a time.
class FingerprintSet {
public:
    // `first`: the first capacity of each part (the default makes 4 MB).
    explicit FingerprintSet(std::uint32_t first = 2048);
    ~FingerprintSet();
    FingerprintSet(const FingerprintSet&) = delete;
    FingerprintSet& operator=(const FingerprintSet&) = delete;

    // Adds `f`; false when it was there already.
    bool add(std::uint64_t f) {
        bool added = false;
        slot(f, added);
        return added;
    }
    // Whether `f` was added.
    bool contains(std::uint64_t f) const;
    // The number kept with `f`, `first` where `f` is new.
    std::uint32_t& number(std::uint64_t f, std::uint32_t first);
    // Asks for the place of `f` to be brought into the processor's cache;
    // only the speed depends on it.
    void prefetch(std::uint64_t f) const;
    std::uint64_t size() const { return size_; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    struct Part {
        std::unique_ptr<std::uint64_t[], Free> keys;  // 0: empty
        std::unique_ptr<std::uint32_t[], Free> numbers;  // beside them, where asked for
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
    };
    std::uint32_t slot(std::uint64_t& f, bool& added);
    void grow(Part& part);

    std::array<Part, 256> parts_;
    std::uint64_t size_ = 0;
};

// Gives each text of a file its identity, in the order the texts come,
// exactly: the fingerprints of the identities given are kept (at most 16
// bytes a text), with the next running suffix of each identity that
// repeats.
class Contexts {
public:
    // The identity of the next text, whose own identity is `base` (of
    // fingerprint `f`, where it is known).
    const std::string& take(std::string_view base) { return take(base, fingerprint(base)); }
    const std::string& take(std::string_view base, std::uint64_t f);
    // Says that a text whose own identity is `base` may come soon: its place
    // in the set is asked for ahead (see FingerprintSet::prefetch). Returns
    // the fingerprint of `base`, for take().
    std::uint64_t expect(std::string_view base) const {
        const std::uint64_t f = fingerprint(base);
        given_.prefetch(f);
        return f;
    }

private:
    FingerprintSet given_;        // every identity given
    FingerprintSet next_suffix_{8};  // of the repeated identities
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

// What keeps a text of a file out of a PO, by kind: bytes that are not
// UTF-8 (or not of the file's character set, where one is given), a zero
// byte, or the byte 0x04 that gettext keeps for itself.
enum class Refusal : std::uint8_t { not_utf8, zero_byte, byte_04 };

// The texts of a file as a PO holds them: UTF-8, converted from the file's
// character set where one is given (none: the bytes are taken as UTF-8).
class PoForm {
public:
    explicit PoForm(const kit::charset::Charset* set);

    // The set's name, for the template's X-Text-Charset field.
    std::string_view charset_name() const;

    // The PO form of a text of the file, good until the next call; nothing
    // when a PO cannot carry it, why() then saying why and refusal() its kind.
    std::optional<std::string_view> of_text(std::string_view text);

    // The file's bytes for `text` of a PO, in `out`; false when the set
    // cannot hold it, why() then saying why.
    bool to_file(std::string_view text, std::string& out);

    // A name as it can stand in a msgctxt, in `out`: its PO form where it
    // has one, else its bytes with every byte that carriable() refuses
    // written as \xNN.
    void name(std::string_view bytes, std::string& out) const;

    const std::string& why() const { return why_; }
    Refusal refusal() const { return refusal_; }

private:
    const kit::charset::Charset* set_;  // null for UTF-8
    std::string buffer_;
    std::string why_;
    Refusal refusal_ = Refusal::not_utf8;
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
// markers, name comes first. A byte 0x1A is a byte of its line, but as the
// very last byte of the archive it is the old end mark of text files, and no
// part of a name or text. The lines are found by linelist's scan of whole
// buffers (ArchiveScan), so that the lines without a marker cost a count of
// their line ends. A line of more than linelist::kWindow bytes passes in
// pieces, and only its name and text are held: the memory of a walk does not
// grow with a line, only with a name or text (one such line holding a zero
// byte is no text: the walk fails). Returns what the archive ended with.
struct ArchiveEnd {
    std::uint64_t lines = 0;        // the archive's lines
    std::uint64_t open_name = 0;    // the line of the last block name, when no text came after it
};
template <class Sink>
ArchiveEnd walk_archive(kit::Reader& in, Sink& sink);

// The plain twin of walk_archive: the same texts and names, from one line
// read at a time and searched for its markers by itself.
template <class Sink>
ArchiveEnd walk_archive_by_lines(kit::Reader& in, Sink& sink);

namespace detail {

// The walks of a text archive: linelist's scan, and what takes its events.
template <class Sink>
class ArchiveWalk {
public:
    explicit ArchiveWalk(Sink& sink) : sink_(sink) {}
    ArchiveWalk(const ArchiveWalk&) = delete;
    ArchiveWalk& operator=(const ArchiveWalk&) = delete;

    ArchiveEnd run(kit::Reader& in) {
        for (;;) {
            // The lines that lie whole in the buffer, then one line by itself:
            // the one that runs past the buffer's end, or the first of the next fill.
            const std::string_view run = in.buffered();
            from(run.data(), true);
            const std::size_t taken = scan_.lines_in(run);
            through(run.data() + taken);
            in.consume(taken);
            if (!next_line(in)) return end();
        }
    }

    ArchiveEnd run_by_lines(kit::Reader& in) {
        while (next_line(in)) {
        }
        return end();
    }

    // The events of the scan.
    void name(std::uint64_t number, std::string_view name) {
        open_name_ = number + 1;
        sink_.name(without_cr(name));
    }
    void text(std::string_view line, std::size_t at) {
        open_name_ = 0;
        const std::string_view body = without_cr(linelist::without_lf(line));
        const char* const text = line.data() + at + linelist::kTextMarker.size();
        through(text);
        copied_ = body.data() + body.size();  // the line end goes with the bytes after it
        sink_.text(std::string_view(text, static_cast<std::size_t>(copied_ - text)), scan_.counter() + 1);
    }

    // A line too long to be held: the bytes before its text are handed on
    // as they pass, its name and text are held to its end.
    void long_name(std::uint64_t number) { open_name_ = number + 1; }
    void long_piece(std::string_view piece, std::uint64_t at, const linelist::Markers& m) {
        const std::string_view bytes = linelist::without_lf(piece);
        if (bytes.empty()) return;
        last_ = bytes.back();
        const std::uint64_t end = at + bytes.size();
        if (m.name != linelist::MarkerFinder::npos) {
            const std::uint64_t from = m.name + linelist::kNameMarker.size();
            if (end > from) long_name_.append(bytes.substr(from > at ? static_cast<std::size_t>(from - at) : 0));
        }
        if (m.text == linelist::MarkerFinder::npos) {
            sink_.copy(bytes);
            return;
        }
        const std::uint64_t from = m.text + linelist::kTextMarker.size();
        if (from > at) sink_.copy(bytes.substr(0, static_cast<std::size_t>(std::min(from, end) - at)));
        if (end > from) long_text_.append(bytes.substr(from > at ? static_cast<std::size_t>(from - at) : 0));
    }
    void long_end(bool lf, std::uint64_t, const linelist::Markers& m) {
        const bool name = m.name != linelist::MarkerFinder::npos;
        const bool text = m.text != linelist::MarkerFinder::npos;
        // The end mark, or the CR of the line end, after the name and text.
        const char* after = nullptr;
        if (!lf && last_ == '\x1A') after = "\x1A";
        if (lf && last_ == '\r') after = "\r";
        if (after != nullptr) {
            if (name && !long_name_.empty()) long_name_.pop_back();
            if (text && !long_text_.empty()) long_text_.pop_back();
        }
        if (name) sink_.name(long_name_);
        if (text) {
            open_name_ = 0;
            sink_.text(long_text_, scan_.counter() + 1);
            if (after != nullptr) sink_.copy(after);
        }
        if (lf) sink_.copy("\n");
        long_name_.clear();
        long_name_.shrink_to_fit();
        long_text_.clear();
        long_text_.shrink_to_fit();
    }

private:
    // The next line that lies not whole in the buffer; false at the end.
    bool next_line(kit::Reader& in) {
        const linelist::Gathered g = linelist::gather_line(in, line_);
        if (g == linelist::Gathered::none) return false;
        if (g == linelist::Gathered::window) {
            last_ = 0;
            scan_.long_line(in, line_);
        } else if (line_.back() != '\n' && line_.back() == '\x1A') {
            // The archive's last line, ended by the end mark.
            one_line(std::string_view(line_).substr(0, line_.size() - 1));
            sink_.copy("\x1A");
        } else {
            one_line(line_);
        }
        if (line_.capacity() > linelist::kWindow + linelist::kWindow) {
            line_.clear();
            line_.shrink_to_fit();
        }
        return true;
    }

    void one_line(std::string_view line) {
        from(line.data(), !line.empty() && line.back() == '\n');
        scan_.line(line);
        through(line.data() + line.size());
    }

    ArchiveEnd end() const { return {scan_.counter(), open_name_}; }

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
    std::string line_;       // a line that is not whole in the buffer, or a long line's piece
    std::string long_name_;  // a long line's name and text, as far as they came
    std::string long_text_;
    char last_ = 0;          // a long line's last byte before its LF
    std::uint64_t open_name_ = 0;  // the line of the last name, until a text comes
};

}  // namespace detail

template <class Sink>
ArchiveEnd walk_archive(kit::Reader& in, Sink& sink) {
    return detail::ArchiveWalk<Sink>(sink).run(in);
}

template <class Sink>
ArchiveEnd walk_archive_by_lines(kit::Reader& in, Sink& sink) {
    return detail::ArchiveWalk<Sink>(sink).run_by_lines(in);
}

// Why a text that is not UTF-8 is kept out of a PO file.
inline constexpr std::string_view kNotUtf8 = "it holds bytes that are not UTF-8";

// What keeps a text out of a PO file (see carriable()), or nullptr when
// nothing does.
const char* why_not_carriable(std::string_view text);

// The file part of a path, for reference comments.
std::string base_name(const std::string& path);

}  // namespace po
