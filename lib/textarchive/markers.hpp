// The text archive "ou.csl" as the kit reads it: a text file of lines, of
// which those that hold a block name or a text matter. A line's block name
// is the bytes after its first name marker, its text the bytes after its
// first text marker, each to the line end; both may stand in one line (the
// name is then taken first). Lines are numbered by the reads of at most
// kReadPiece bytes that they take (the line list's block line numbers), or
// one by one (the PO's references). Lines are held whole up to kWindow
// bytes; a longer one passes in pieces.
//
// This header holds the markers, how they are found in a line, and how lines
// are taken from a stream; scan.hpp walks an archive with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "stream/stream.hpp"

// The helpers that run on every line are defined here, so that they are
// inlined and their results stay in registers.
namespace textarchive {

// Markers that single out the lines of a text archive that matter; the first
// occurrence in a line counts, anywhere in the line, case-sensitively.
inline constexpr std::string_view kNameMarker = "blockName=string:";
inline constexpr std::string_view kTextMarker = "text=string:";

// The read counter of linespill numbers reads of at most this many bytes, so
// a line longer than that (its LF included) counts once for each started
// piece of this size.
inline constexpr std::size_t kReadPiece = 8999;

// How many reads of at most kReadPiece bytes a line of `length` bytes (LF
// included) takes; an empty read at the end of the input counts as one.
inline std::uint64_t reads_for_line(std::size_t length) {
    if (length == 0) return 1;
    return (static_cast<std::uint64_t>(length) + kReadPiece - 1) / kReadPiece;
}

// The read, of those reads, that holds the byte at `offset` of the line.
inline std::uint64_t read_at(std::size_t offset) { return offset / kReadPiece; }

// Lines are gathered whole up to this many bytes; a longer line passes in
// pieces of at most kPiece bytes, so that no line of any length takes more
// memory than that.
inline constexpr std::size_t kWindow = std::size_t{1} << 20;
inline constexpr std::size_t kPiece = std::size_t{1} << 16;

// Reads the next line of a stream into `line`: whole (its LF included when
// it has one), or only its first kWindow bytes when it is longer (more
// follows); none at the end. Says which it read.
enum class Gathered { none, whole, window };
inline Gathered read_line_or_window(kit::Reader& in, std::string& line) {
    if (!in.read_line_piece(line, kWindow)) return Gathered::none;
    return line.size() < kWindow || line.back() == '\n' || in.eof() ? Gathered::whole : Gathered::window;
}

// The line without its final LF, if it has one; any other last byte stays.
inline std::string_view without_lf(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// Finds a marker in text. The search runs memchr to the next `anchor` byte,
// a byte of the marker that is rare in a text archive, and compares the
// marker whole only there, so that it passes over long texts and whole runs
// of lines in large steps instead of looking at every byte that could begin
// the marker.
class MarkerFinder {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    // `anchor` must occur in `marker`.
    constexpr MarkerFinder(std::string_view marker, char anchor)
        : marker_(marker), anchor_(anchor), lead_(marker.find(anchor)) {
        if (marker.size() < 8 || marker.size() > 24) throw "a marker is compared as words: 8 to 24 bytes";
    }

    std::size_t size() const { return marker_.size(); }
    constexpr char anchor() const { return anchor_; }
    // How far into the marker its anchor stands.
    constexpr std::size_t lead() const { return lead_; }
    // Where an occurrence starts whose anchor stands at `anchor`.
    constexpr const char* start_at(const char* anchor) const { return anchor - lead_; }

    // Index of the first occurrence of the marker in `text` that starts at
    // or after `from` (at most text.size()), or npos.
    std::size_t find(std::string_view text, std::size_t from = 0) const {
        if (text.size() - from < marker_.size()) return npos;
        const char* const begin = text.data();
        // An occurrence at `start` has its anchor at start + lead_; the last
        // anchor looked at leaves room for the rest of the marker.
        const char* at = begin + from + lead_;
        const char* const last = begin + text.size() - (marker_.size() - lead_);
        while (at <= last) {
            const void* hit = std::memchr(at, anchor_, static_cast<std::size_t>(last - at) + 1);
            if (hit == nullptr) return npos;
            const char* const start = static_cast<const char*>(hit) - lead_;
            if (std::memcmp(start, marker_.data(), marker_.size()) == 0) return static_cast<std::size_t>(start - begin);
            at = static_cast<const char*>(hit) + 1;
        }
        return npos;
    }

    // Whether the marker stands with its anchor at `anchor`, in a line that
    // starts at `line` (no LF lies between) in bytes that end at `end`.
    enum class Match { no, yes, past_end };
    Match at_anchor(const char* anchor, const char* line, const char* end) const {
        // A marker holds no LF, so it cannot start before its line.
        if (static_cast<std::size_t>(anchor - line) < lead_) return Match::no;
        const char* const start = anchor - lead_;
        if (static_cast<std::size_t>(end - start) < marker_.size()) return Match::past_end;
        return equals_marker(start) ? Match::yes : Match::no;
    }

private:
    // Whether the marker stands at `p`: compared as three words of 8 bytes
    // (the first, the second and the last, overlapping), which a marker of 8
    // to 24 bytes fills, without a call.
    bool equals_marker(const char* p) const {
        const char* const m = marker_.data();
        const std::size_t last = marker_.size() - 8;
        const std::size_t middle = last < 8 ? last : 8;
        return word8(p) == word8(m) && word8(p + middle) == word8(m + middle) && word8(p + last) == word8(m + last);
    }
    static std::uint64_t word8(const char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);  // the byte order does not matter to a comparison
        return word;
    }

    std::string_view marker_;
    char anchor_;
    std::size_t lead_;  // index of the anchor in the marker
};

// The anchors: the capital N of the name marker, which stands in no key but
// that one; the x of the text marker, rare in words and in no other key
// ("=" would stop at every property line).
inline constexpr MarkerFinder kNameFinder(kNameMarker, 'N');
inline constexpr MarkerFinder kTextFinder(kTextMarker, 'x');

}  // namespace textarchive
