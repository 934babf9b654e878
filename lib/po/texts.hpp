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
// linespill finds it (textarchive/texts.hpp): the bytes after the marker up to the line end (a CR
// before the LF belongs to the line end). Its identity is the block name of
// the last line before it that holds the name marker.
//
// An identity that an earlier text of the file already has gets a running
// suffix: "@2" for the second, "@3" for the third, and so on.
//
// A data file is read once, in one pass: its kind is told from the first
// bytes that the opening read (DataFile, textarchive/kind.hpp), so that a
// pipe or FIFO loses none.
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
#include "scriptdata/reader.hpp"
#include "stream/stream.hpp"
#include "textarchive/kind.hpp"
#include "textarchive/texts.hpp"

namespace po {

// The kinds of data file, the size of a file the system does not tell, and
// the test of a file's first bytes: see textarchive/kind.hpp.
using Kind = textarchive::DataKind;
using textarchive::content_kind;
using textarchive::kUnknownSize;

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

// The walk over a text archive's names and texts: see textarchive/texts.hpp.
using textarchive::ArchiveEnd;
template <class Sink>
ArchiveEnd walk_archive(kit::Reader& in, Sink& sink) {
    return textarchive::walk_texts(in, sink);
}

// Why a text that is not UTF-8 is kept out of a PO file.
inline constexpr std::string_view kNotUtf8 = "it holds bytes that are not UTF-8";

// What keeps a text out of a PO file (see carriable()), or nullptr when
// nothing does.
const char* why_not_carriable(std::string_view text);

// The file part of a path, for reference comments.
std::string base_name(const std::string& path);

}  // namespace po
