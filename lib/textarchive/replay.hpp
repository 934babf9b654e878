// A second reading of a file, behind the first: the rest of a line that the
// first reading has passed, read again from its offset. A line too long to be
// held is read twice this way where two pieces of output need its bytes in
// another order than they come; the offsets asked for never go back, so the
// second reading passes over the file once at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textarchive/markers.hpp"
#include "fault/failure.hpp"
#include "stream/stream.hpp"

namespace textarchive {

class Replay {
public:
    explicit Replay(std::string name) : name_(std::move(name)) {}

    // Hands the bytes from delivered offset `from` up to the next LF (not
    // included) or the end of the file to `sink`, in pieces.
    template <class Sink>
    void rest_of_line(std::uint64_t from, Sink&& sink) {
        if (!in_.is_open() && !in_.open(name_, kit::Translation::text_last_mark)) {
            kit::fail(kit::kStatusFailed, "Error reading " + name_ + " a second time: it cannot be opened\n");
        }
        if (from < at_ || in_.skip(from - at_) != from - at_) changed(from);
        at_ = from;
        while (in_.read_line_piece(piece_, kPiece)) {
            at_ += piece_.size();
            const bool lf = piece_.back() == '\n';
            sink(lf ? std::string_view(piece_).substr(0, piece_.size() - 1) : std::string_view(piece_));
            if (lf) return;
        }
    }

private:
    [[noreturn]] void changed(std::uint64_t from) const {
        kit::fail(kit::kStatusFailed, "Error reading " + name_ + " a second time at byte offset " +
                                          std::to_string(from) + ": the file changed while it was read\n");
    }

    std::string name_;
    kit::Reader in_;
    std::uint64_t at_ = 0;  // delivered offset of in_
    std::string piece_;
};

}  // namespace textarchive
