// The one walk over a text archive, for every program that reads one:
// linespill writes what it finds to the line list, linefold compares it with
// the list and merges, pospill and pofold take its names and texts (see
// texts.hpp). ArchiveScan is the decoder of the archive's lines: it numbers
// them as the list does (reads_for_line) or one by one, finds the first name
// marker and the first text marker of each line, and hands the lines that
// hold one to a sink:
//
//   sink.name(number, name)  a line's block name (the bytes after its first
//                            name marker, without the LF) and the block line
//                            number of the line;
//   sink.text(line, at)      a line holding the text marker: the line as read
//                            (its LF included when it has one) and where its
//                            first text marker starts.
//
// For a line that holds both, name comes first, as in the list.
//
// The numbers count reads of at most kReadPiece bytes, as the list's do
// (Counting::reads), or lines (Counting::lines, as a PO's references give
// them).
//
// A line longer than kWindow passes in pieces (long_line), and the sink hears
// of it as
//
//   sink.long_name(number)            once its first name marker has passed;
//   sink.long_piece(piece, at, m)     every piece, in order, its LF included
//                                     when it has one, `at` its offset in the
//                                     line, `m` where the line's first markers
//                                     start as far as known (npos if not);
//   sink.long_end(lf, start, m)       at its end: whether it had an LF, and its
//                                     delivered offset in the stream.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "textarchive/markers.hpp"
#include "textarchive/blocks.hpp"
#include "fault/failure.hpp"
#include "stream/stream.hpp"

namespace textarchive {

// Where the first name marker and the first text marker of a line start,
// npos where none is.
struct Markers {
    std::uint64_t name = MarkerFinder::npos;
    std::uint64_t text = MarkerFinder::npos;
};

// What the numbers of a scan count.
enum class Counting { reads, lines };

template <class Sink, Counting kCounting = Counting::reads>
class ArchiveScan {
public:
    // Reads wrap in 32 bits, as the list's numbers do; lines do not.
    using Counter = std::conditional_t<kCounting == Counting::reads, std::uint32_t, std::uint64_t>;

    explicit ArchiveScan(Sink& sink) : sink_(sink) {}

    // One line as read, its LF included when it has one.
    void line(std::string_view line) {
        const std::string_view content = without_lf(line);
        emit(line, kNameFinder.find(content), kTextFinder.find(content));
        counter_ = static_cast<Counter>(counter_ + counted(line.size()));
    }

    // The whole lines at the start of `run`, each taken as line() would take
    // it; returns their byte count. The run is looked at in blocks of kBlock
    // bytes, each for its LFs and for the bytes that anchor the markers
    // together: lines are counted from the LFs, and a marker is compared
    // whole only where one of those bytes stands. A line's events are given
    // at its LF, from the first marker of each kind found in it. Stops before
    // the last kBlock bytes, and before a line that runs past the run or
    // whose marker might.
    std::size_t lines_in(std::string_view run) {
        return kit::widest<NarrowBlocks, WideBlocks>([&]<class Blocks>() { return scan<Blocks>(run); });
    }

    // A line longer than kWindow: `piece` holds its first kWindow bytes, the
    // rest is read from `in` in pieces of kPiece bytes (into `piece`). The
    // markers are looked for across the pieces' bounds. A line that long
    // holding a zero byte is no text (/dev/zero, or UTF-16): the run ends.
    void long_line(kit::Reader& in, std::string& piece) {
        const std::uint64_t start = in.offset() - piece.size();
        Markers m;
        std::uint64_t at = 0;                   // offset of the piece in the line
        char carry[kMostCarried + kMostCarried];  // the line's last bytes before the piece, then the piece's first
        std::size_t carried = 0;
        bool lf = false;
        for (;;) {
            if (std::memchr(piece.data(), '\0', piece.size()) != nullptr) zero_byte(in, start);
            lf = !piece.empty() && piece.back() == '\n';
            const std::string_view bytes = lf ? std::string_view(piece).substr(0, piece.size() - 1) : piece;
            // A marker that starts in the bytes carried over runs into this piece.
            const std::size_t joint = std::min(bytes.size(), kMostCarried);
            std::memcpy(carry + carried, bytes.data(), joint);
            const std::string_view around(carry, carried + joint);
            const bool had_name = m.name != MarkerFinder::npos;
            find_across(kNameFinder, m.name, around, carried, bytes, at);
            find_across(kTextFinder, m.text, around, carried, bytes, at);
            if (!had_name && m.name != MarkerFinder::npos) {
                sink_.long_name(static_cast<Counter>(counter_ + piece_of(m.name)));
            }
            sink_.long_piece(std::string_view(piece), at, m);
            // The last bytes, for the next piece.
            const std::size_t keep = std::min(around.size(), kMostCarried);
            std::memmove(carry, around.data() + around.size() - keep, keep);
            carried = keep;
            if (bytes.size() > joint) {
                carried = std::min(bytes.size(), kMostCarried);
                std::memcpy(carry, bytes.data() + bytes.size() - carried, carried);
            }
            at += piece.size();
            if (lf || !in.read_line_piece(piece, kPiece)) break;
        }
        sink_.long_end(lf, start, m);
        counter_ = static_cast<Counter>(counter_ + counted(static_cast<std::size_t>(at)));
    }

    // The number that the next line's read (or the next line) has; while a
    // line's events are given, that line's.
    Counter counter() const { return counter_; }

private:
    // What a line of `length` bytes (its LF included) adds to the counter.
    static std::uint64_t counted(std::size_t length) {
        if constexpr (kCounting == Counting::reads) return reads_for_line(length);
        return 1;
    }
    // The read of its line that holds the byte at `offset`, counted from the line's first.
    static std::uint64_t piece_of(std::uint64_t offset) {
        if constexpr (kCounting == Counting::reads) return read_at(static_cast<std::size_t>(offset));
        return 0;
    }

    // The longest marker less one byte: as much of a line's end as a marker
    // that runs into the next piece can start in.
    static constexpr std::size_t kMostCarried = 23;
    static_assert(kNameMarker.size() - 1 <= kMostCarried && kTextMarker.size() - 1 <= kMostCarried);

    // Looks for `finder`'s marker, unless `found` already holds where it
    // starts: first in `around` (the `carried` bytes before the piece, then
    // the piece's first), for one that starts before the piece, then in the
    // piece `bytes` at line offset `at`.
    static void find_across(const MarkerFinder& finder, std::uint64_t& found, std::string_view around,
                            std::size_t carried, std::string_view bytes, std::uint64_t at) {
        if (found != MarkerFinder::npos) return;
        if (const std::size_t f = finder.find(around); f < carried) {
            found = at - carried + f;
            return;
        }
        if (const std::size_t f = finder.find(bytes); f != MarkerFinder::npos) found = at + f;
    }

    [[noreturn]] static void zero_byte(const kit::Reader& in, std::uint64_t start) {
        kit::fail(kit::kStatusFailed, in.name() + ": the line at byte offset " + std::to_string(start) +
                                          " runs on for more than " + std::to_string(kWindow) +
                                          " bytes and holds zero bytes: no text\n");
    }

    // lines_in, looking at the blocks as `Blocks` does (see blocks.hpp).
    template <class Blocks>
    [[gnu::always_inline]] std::size_t scan(std::string_view run) {
        const char* const begin = run.data();
        const char* const end = begin + run.size();
        const char* line = begin;  // the first line not yet taken; the counter holds the reads before it
        for (const char* block = begin; static_cast<std::size_t>(end - block) >= kBlock; block += kBlock) {
            // No LF lies from `line` to `block`.
            const BlockMasks m = Blocks::template masks<kNameAnchor, kTextAnchor>(block);
            std::uint64_t lfs = m.lf;
            for (std::uint64_t anchors = m.anchors; anchors != 0; anchors &= anchors - 1) {
                const int at = std::countr_zero(anchors);
                const std::uint64_t before = lfs & ((std::uint64_t{1} << at) - 1);
                if (before != 0) {
                    count_lines<Blocks>(line, block, before);
                    lfs &= ~before;
                }
                const char* const anchor = block + at;
                const bool name = *anchor == kNameAnchor;
                std::size_t& found = name ? name_at_ : text_at_;
                if (found != MarkerFinder::npos) continue;  // the first of its kind in the line counts
                const MarkerFinder& finder = name ? kNameFinder : kTextFinder;
                const MarkerFinder::Match match = finder.at_anchor(anchor, line, end);
                if (match == MarkerFinder::Match::past_end) return stop_at(line, begin);
                if (match == MarkerFinder::Match::yes) found = static_cast<std::size_t>(finder.start_at(anchor) - line);
            }
            if (lfs != 0) count_lines<Blocks>(line, block, lfs);
        }
        return stop_at(line, begin);
    }

    // The bytes that the search of the markers looks at first (see MarkerFinder).
    static constexpr char kNameAnchor = kNameFinder.anchor();
    static constexpr char kTextAnchor = kTextFinder.anchor();
    static_assert(kNameAnchor != kTextAnchor);

    // Where lines_in stops: before `line`, which line() will take whole, so
    // the markers found in it so far are forgotten.
    std::size_t stop_at(const char* line, const char* begin) {
        name_at_ = text_at_ = MarkerFinder::npos;
        return static_cast<std::size_t>(line - begin);
    }

    // Counts the lines that end at the LFs `lfs` of the block at `block`, the
    // first of them starting at `line`, and moves `line` past the last; the
    // first is handed to the sink when markers were found in it (the others,
    // lying whole in the block before its next anchor, hold none). Only the
    // first can be longer than a block.
    template <class Blocks>
    [[gnu::always_inline]] void count_lines(const char*& line, const char* block, std::uint64_t lfs) {
        const auto first = static_cast<std::size_t>(block + std::countr_zero(lfs) + 1 - line);
        if (name_at_ != MarkerFinder::npos || text_at_ != MarkerFinder::npos) {
            emit(std::string_view(line, first), name_at_, text_at_);
            name_at_ = text_at_ = MarkerFinder::npos;
        }
        const std::uint64_t first_reads = first > kReadPiece ? counted(first) : 1;
        counter_ = static_cast<Counter>(counter_ + first_reads + static_cast<std::uint64_t>(Blocks::count(lfs)) - 1);
        line = block + (kBlock - static_cast<std::size_t>(std::countl_zero(lfs)));
    }

    // The events of a line, with the index of the first occurrence of each
    // marker in it (npos when it holds none), the counter holding the reads
    // of the lines before it.
    [[gnu::always_inline]] void emit(std::string_view line, std::size_t name_at, std::size_t text_at) {
        if (name_at != MarkerFinder::npos) {
            const std::string_view content = without_lf(line);
            sink_.name(static_cast<Counter>(counter_ + piece_of(name_at)), content.substr(name_at + kNameMarker.size()));
        }
        if (text_at != MarkerFinder::npos) sink_.text(line, text_at);
    }

    Sink& sink_;
    // Block line numbers count reads of at most kReadPiece bytes, so a long
    // line advances the counter once per started piece.
    Counter counter_ = 0;
    // Where the first marker of each kind starts in the line that lines_in
    // is in, npos while none was found there.
    std::size_t name_at_ = MarkerFinder::npos;
    std::size_t text_at_ = MarkerFinder::npos;
};

// The loop over a stream that feeds an ArchiveScan: the lines that lie
// whole in the reader's buffer are scanned where they lie, then one line is
// read by itself (the one that runs past the buffer's end, or the first of
// the next fill), whole or, past kWindow bytes, in pieces. Besides the scan's
// events, the sink hears of the bytes the scan takes:
//
//   sink.look(bytes, lf)  before the scan takes whole lines from `bytes` (a
//                         run of the buffer, or a line held by itself); `lf`:
//                         the lines taken from there on end in an LF;
//   sink.through(p)       after it, `p` the end of the bytes it took.
//
// With kSplitEndMark, a last line that ends in the byte 0x1A (the old end
// mark of text files, which a reader in binary mode delivers) is scanned
// without it, and the sink hears sink.end_mark() after it. A reader in text
// mode (Translation::text_last_mark) drops that byte itself.
template <class Sink, Counting kCounting = Counting::reads, bool kSplitEndMark = false>
class Walk {
public:
    using Scan = ArchiveScan<Sink, kCounting>;

    explicit Walk(Sink& sink) : sink_(sink), scan_(sink) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Walks `in` to its end.
    void run(kit::Reader& in) {
        for (;;) {
            const std::string_view run = in.buffered();
            sink_.look(run, true);
            const std::size_t taken = scan_.lines_in(run);
            sink_.through(run.data() + taken);
            in.consume(taken);
            if (!next_line(in)) return;
        }
    }

    // The plain twin of run: the same events, from one line read at a time
    // and searched for its markers by itself.
    void run_by_lines(kit::Reader& in) {
        while (next_line(in)) {
        }
    }

    // See ArchiveScan::counter.
    typename Scan::Counter counter() const { return scan_.counter(); }

private:
    // The next line that is not scanned where it lies; false at the end.
    bool next_line(kit::Reader& in) {
        const Gathered g = read_line_or_window(in, line_);
        if (g == Gathered::none) return false;  // the read that finds the end
        if (g == Gathered::window) {
            scan_.long_line(in, line_);
        } else {
            if constexpr (kSplitEndMark) {
                if (line_.back() != '\n' && line_.back() == '\x1A') {
                    one_line(std::string_view(line_).substr(0, line_.size() - 1));
                    sink_.end_mark();
                    return forget_long();
                }
            }
            one_line(line_);
        }
        return forget_long();
    }

    // A long line's pieces may have grown the buffer: it is let go.
    bool forget_long() {
        if (line_.capacity() > kWindow + kWindow) {
            line_.clear();
            line_.shrink_to_fit();
        }
        return true;
    }

    void one_line(std::string_view line) {
        sink_.look(line, !line.empty() && line.back() == '\n');
        scan_.line(line);
        sink_.through(line.data() + line.size());
    }

    Sink& sink_;
    Scan scan_;
    std::string line_;  // a line that runs past the reader's buffer, or the first piece of a long one
};

}  // namespace textarchive
