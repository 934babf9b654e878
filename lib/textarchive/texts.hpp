// The names and texts of a text archive, without their line ends, and the
// bytes between them: the archive as pospill and pofold see it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "stream/stream.hpp"
#include "textarchive/markers.hpp"
#include "textarchive/scan.hpp"

namespace textarchive {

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
// part of a name or text. The lines are found by the scan of whole buffers
// (Walk), so that the lines without a marker cost a count of their line
// ends. A line of more than kWindow bytes passes in pieces, and only its name
// and text are held: the memory of a walk does not grow with a line, only
// with a name or text (one such line holding a zero byte is no text: the walk
// fails). Returns what the archive ended with.
struct ArchiveEnd {
    std::uint64_t lines = 0;      // the archive's lines
    std::uint64_t open_name = 0;  // the line of the last block name, when no text came after it
};
template <class Sink>
ArchiveEnd walk_texts(kit::Reader& in, Sink& sink);

// The plain twin of walk_texts: the same texts and names, from one line read
// at a time and searched for its markers by itself.
template <class Sink>
ArchiveEnd walk_texts_by_lines(kit::Reader& in, Sink& sink);

namespace detail {

// What takes the events of the Walk and tells the sink the names, texts and
// bytes between.
template <class Sink>
class TextWalk {
public:
    explicit TextWalk(Sink& sink) : sink_(sink) {}
    TextWalk(const TextWalk&) = delete;
    TextWalk& operator=(const TextWalk&) = delete;

    ArchiveEnd run(kit::Reader& in) {
        walk_.run(in);
        return end();
    }
    ArchiveEnd run_by_lines(kit::Reader& in) {
        walk_.run_by_lines(in);
        return end();
    }

    // The bytes from bytes.data() on are the archive's, not yet handed on;
    // `lf`: the lines from there on end in an LF.
    void look(std::string_view bytes, bool lf) {
        copied_ = bytes.data();
        lf_ = lf;
    }
    // Hands on the bytes before `p` that are no text.
    void through(const char* p) {
        if (p > copied_) sink_.copy(std::string_view(copied_, static_cast<std::size_t>(p - copied_)));
        copied_ = p;
    }
    // The archive's last line ended with the end mark.
    void end_mark() { sink_.copy("\x1A"); }

    // The events of the scan.
    void name(std::uint64_t number, std::string_view name) {
        open_name_ = number + 1;
        sink_.name(without_cr(name));
    }
    void text(std::string_view line, std::size_t at) {
        open_name_ = 0;
        const std::string_view body = without_cr(without_lf(line));
        const char* const text = line.data() + at + kTextMarker.size();
        through(text);
        copied_ = body.data() + body.size();  // the line end goes with the bytes after it
        sink_.text(std::string_view(text, static_cast<std::size_t>(copied_ - text)), walk_.counter() + 1);
    }

    // A line too long to be held: the bytes before its text are handed on
    // as they pass, its name and text are held to its end.
    void long_name(std::uint64_t number) { open_name_ = number + 1; }
    void long_piece(std::string_view piece, std::uint64_t at, const Markers& m) {
        const std::string_view bytes = without_lf(piece);
        if (bytes.empty()) return;
        last_ = bytes.back();
        const std::uint64_t end = at + bytes.size();
        if (m.name != MarkerFinder::npos) {
            const std::uint64_t from = m.name + kNameMarker.size();
            if (end > from) long_name_.append(bytes.substr(from > at ? static_cast<std::size_t>(from - at) : 0));
        }
        if (m.text == MarkerFinder::npos) {
            sink_.copy(bytes);
            return;
        }
        const std::uint64_t from = m.text + kTextMarker.size();
        if (from > at) sink_.copy(bytes.substr(0, static_cast<std::size_t>(std::min(from, end) - at)));
        if (end > from) long_text_.append(bytes.substr(from > at ? static_cast<std::size_t>(from - at) : 0));
    }
    void long_end(bool lf, std::uint64_t, const Markers& m) {
        const bool name = m.name != MarkerFinder::npos;
        const bool text = m.text != MarkerFinder::npos;
        // The end mark, or the CR of the line end, after the name and text.
        const char* after = nullptr;
        if (!lf && last_ == '\x1A') after = "\x1A";
        if (lf && last_ == '\r') after = "\r";
        last_ = 0;
        if (after != nullptr) {
            if (name && !long_name_.empty()) long_name_.pop_back();
            if (text && !long_text_.empty()) long_text_.pop_back();
        }
        if (name) sink_.name(long_name_);
        if (text) {
            open_name_ = 0;
            sink_.text(long_text_, walk_.counter() + 1);
            if (after != nullptr) sink_.copy(after);
        }
        if (lf) sink_.copy("\n");
        long_name_.clear();
        long_name_.shrink_to_fit();
        long_text_.clear();
        long_text_.shrink_to_fit();
    }

private:
    ArchiveEnd end() const { return {walk_.counter(), open_name_}; }

    // A line's bytes to its LF, without the CR that belongs to the line end.
    std::string_view without_cr(std::string_view bytes) const {
        if (lf_ && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
        return bytes;
    }

    Sink& sink_;
    // Lines are counted one by one; the reader is in binary mode, so the end
    // mark comes to the walk.
    Walk<TextWalk, Counting::lines, true> walk_{*this};
    const char* copied_ = nullptr;
    bool lf_ = true;
    std::string long_name_;  // a long line's name and text, as far as they came
    std::string long_text_;
    char last_ = 0;          // a long line's last byte before its LF
    std::uint64_t open_name_ = 0;  // the line of the last name, until a text comes
};

}  // namespace detail

template <class Sink>
ArchiveEnd walk_texts(kit::Reader& in, Sink& sink) {
    return detail::TextWalk<Sink>(sink).run(in);
}

template <class Sink>
ArchiveEnd walk_texts_by_lines(kit::Reader& in, Sink& sink) {
    return detail::TextWalk<Sink>(sink).run_by_lines(in);
}

}  // namespace textarchive
