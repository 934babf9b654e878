#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "fault/failure.hpp"
#include "stream/file.hpp"
#include "stream/relay.hpp"
#include "stream/stream.hpp"
#include "stream/text_mode.hpp"

namespace kit {

struct Reader::Ahead {
    explicit Ahead(char* memory) : relay(memory, kAheadSize, false) {}
    Relay relay;
    std::thread thread;
    Relay::Slot* current = nullptr;  // the buffer being delivered
    bool done = false;               // the last buffer was taken
};

Reader::Reader() = default;

Reader::~Reader() { shut(); }

void Reader::shut() {
    if (ahead_) {
        ahead_->relay.stop();
        ahead_->thread.join();
        ahead_.reset();
    }
    note_.forget();
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool Reader::open(const std::string& name, Translation translation, ReadAhead ahead) {
    if (pipe_in_use(name)) {
        reason_ = "a pipe, whose bytes were read once already";
        return false;
    }
    file_ = open_file(name, "rb");
    if (file_ == nullptr) {
        reason_ = system_reason(errno);
        return false;
    }
    name_ = name;
    translation_ = translation;
    // The stream layer does its own buffering; the C stream only moves blocks.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    // Noted before the first read: a change from here on is seen at its close.
    note_.note(file_, name_);
    const std::optional<std::uint64_t> size = file_size_of(file_);
    sized_ = size.has_value();
    stored_size_ = size.value_or(0);
    // A file whose size the system does not know (a pipe, a FIFO) is taken
    // as long as its bytes go on: the reads find where it ends.
    if (translation == Translation::binary) file_size_ = size.value_or(~std::uint64_t{0});
    buf_ = nullptr;
    if (ahead == ReadAhead::on_thread && stored_size_ > kBufferSize) {
        // More than one buffer: read ahead on a thread of its own, if one can be started.
        memory_ = buffer_block(Relay::kCount * kAheadSize, true);
        capacity_ = kAheadSize;
        ahead_ = std::make_unique<Ahead>(memory_.get());
        try {
            ahead_->thread = std::thread(&Reader::read_ahead, this);
        } catch (const std::system_error&) {
            ahead_.reset();
        }
    } else {
        memory_ = buffer_block(kBufferSize, stored_size_ > kBufferSize);
    }
    if (!ahead_) buf_ = memory_.get();
    // The first bytes are read now, before the program makes any output: an
    // input that opens but cannot be read (a folder) fails its opening.
    if (refill() == Filled::failed) {
        reason_ = read_error_;
        shut();
        return false;
    }
    return true;
}

// Fills `buf` (capacity_ bytes) with the next delivered bytes and returns
// their count: 0 when nothing more can be delivered, or with `failed` set when
// the file could not be read.
std::size_t Reader::produce(char* buf, bool& failed) {
    std::size_t delivered = 0;
    while (delivered == 0) {
        if (source_done_) {
            carry_mark_ = false;
            if (!carry_cr_) return 0;
            carry_cr_ = false;
            buf[0] = '\r';
            return 1;
        }
        std::size_t start = 0;
        if (carry_cr_) {
            buf[0] = '\r';
            start = 1;
            carry_cr_ = false;
        } else if (carry_mark_) {
            buf[0] = '\x1A';  // bytes follow it, or the next fill finds it the last
            start = 1;
            carry_mark_ = false;
        }
        const std::size_t got = std::fread(buf + start, 1, capacity_ - start, file_);
        raw_read_ += got;
        if (got < capacity_ - start) {
            if (std::ferror(file_)) {
                read_error_ = system_reason(errno);
                failed = true;
                return 0;
            }
            source_done_ = true;
            // A file cut short while it was read (by another program) would
            // otherwise pass for a whole shorter one.
            if (sized_ && raw_read_ < stored_size_) {
                read_error_ = "the file ends after " + std::to_string(raw_read_) + " bytes, but held " +
                              std::to_string(stored_size_) + " when it was opened";
                failed = true;
                return 0;
            }
        }
        const std::size_t raw = start + got;
        // Binary mode delivers everything as stored, 0x1A and CR included.
        if (translation_ == Translation::binary) {
            delivered = raw;
        } else {
            const EndMark mark = translation_ == Translation::text ? EndMark::first : EndMark::last;
            delivered = text_in(buf, raw, mark, source_done_, carry_cr_, carry_mark_);
        }
    }
    return delivered;
}

// The read-ahead thread: fills buffers until the input ends or fails, handing
// over the last one (empty, or marked failed) as well.
void Reader::read_ahead() {
    Relay& relay = ahead_->relay;
    for (;;) {
        Relay::Slot* slot = relay.take_empty();
        if (slot == nullptr) return;  // the stream is being closed
        slot->failed = false;
        slot->size = produce(slot->bytes, slot->failed);
        const bool last = slot->failed || slot->size == 0;
        relay.give_full(slot);
        if (last) {
            relay.stop();  // no batch is waited for after the last buffer
            return;
        }
    }
}

Reader::Filled Reader::refill() {
    delivered_base_ += end_;
    pos_ = 0;
    end_ = 0;
    if (file_ == nullptr) return Filled::end;
    if (ahead_) return refill_ahead();
    bool failed = false;
    end_ = produce(buf_, failed);
    if (failed) return Filled::failed;
    return end_ != 0 ? Filled::bytes : Filled::end;
}

Reader::Filled Reader::refill_ahead() {
    Ahead& a = *ahead_;
    if (a.current != nullptr) {
        a.relay.give_empty(a.current);
        a.current = nullptr;
        buf_ = nullptr;
    }
    if (a.done) return Filled::end;
    Relay::Slot* slot = a.relay.take_full();
    if (slot == nullptr || slot->failed || slot->size == 0) {
        a.done = true;
        const bool failed = slot != nullptr && slot->failed;
        if (slot != nullptr) a.relay.give_empty(slot);
        return failed ? Filled::failed : Filled::end;
    }
    a.current = slot;
    buf_ = slot->bytes;
    end_ = slot->size;
    return Filled::bytes;
}

bool Reader::fill() {
    const Filled filled = refill();
    if (filled == Filled::failed) {
        fail(kStatusFailed,
             "Error reading " + name_ + " at byte offset " + std::to_string(offset()) + ": " + read_error_ + "\n");
    }
    return filled == Filled::bytes;
}

// Appends through the next LF, across fills, at most `most` bytes: true when
// an LF ended them; false when the input ended first (the end-of-file
// indicator set) or `most` bytes came without one.
template <class Out>
bool Reader::append_through_lf(Out& out, std::size_t most) {
    for (;;) {
        if (pos_ == end_ && !fill()) {
            eof_ = true;
            return false;
        }
        const char* start = buf_ + pos_;
        const std::size_t avail = std::min(end_ - pos_, most);
        if (const void* lf = std::memchr(start, '\n', avail)) {
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
            out.append(start, n);
            pos_ += n;
            return true;
        }
        out.append(start, avail);
        pos_ += avail;
        most -= avail;
        if (most == 0) return false;
    }
}

bool Reader::read_line(std::string& line) {
    if (pos_ == end_ && !fill()) {
        eof_ = true;
        return false;
    }
    line.clear();
    append_through_lf(line);  // a last line without LF is a line too
    return true;
}

// The buffer is empty or holds no LF: after a fill the line may lie in the
// buffer whole; else it goes on past the buffer and is gathered in `spill`.
template <class Gathered>
bool Reader::read_line_across(std::string_view& line, Gathered& spill) {
    if (pos_ == end_ && !fill()) {
        eof_ = true;
        return false;
    }
    const char* start = buf_ + pos_;
    if (const void* lf = std::memchr(start, '\n', end_ - pos_)) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
        pos_ += n;
        line = std::string_view(start, n);
        return true;
    }
    spill.clear();
    append_through_lf(spill);
    line = std::string_view(spill);
    return true;
}
template bool Reader::read_line_across(std::string_view&, std::string&);
template bool Reader::read_line_across(std::string_view&, GrowingBytes&);

bool Reader::append_line(GrowingBytes& out) { return append_through_lf(out); }

bool Reader::skip_line() {
    // The bytes are passed over, not kept.
    struct Discard {
        void append(const char*, std::size_t) {}
    } discard;
    return append_through_lf(discard);
}

bool Reader::read_line_piece(std::string& line, std::size_t max) {
    if (pos_ == end_ && !fill()) {
        eof_ = true;
        return false;
    }
    line.clear();
    append_through_lf(line, max);
    return true;
}

// Hands the next `count` bytes to `take` as they lie in the buffer, fill by
// fill; returns how many there were (fewer only at the end of the input,
// which sets the end-of-file indicator).
template <class Take>
std::uint64_t Reader::pass(std::uint64_t count, Take&& take) {
    std::uint64_t done = 0;
    while (done < count) {
        if (pos_ == end_ && !fill()) {
            eof_ = true;
            break;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - pos_, count - done));
        take(buf_ + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

std::size_t Reader::read_across(void* out, std::size_t count) {
    char* dst = static_cast<char*>(out);
    return static_cast<std::size_t>(pass(count, [&dst](const char* bytes, std::size_t n) {
        std::memcpy(dst, bytes, n);
        dst += n;
    }));
}

std::size_t Reader::read_le_across(std::size_t width, std::uint32_t& value) {
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const int c = get();
        if (c < 0) return i;
        value |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return width;
}

std::string_view Reader::read_view(std::size_t max) {
    if (max == 0) return {};
    if (pos_ == end_ && !fill()) {
        eof_ = true;
        return {};
    }
    const std::size_t n = std::min(end_ - pos_, max);
    const char* start = buf_ + pos_;
    pos_ += n;
    return std::string_view(start, n);
}

std::uint64_t Reader::skip(std::uint64_t count) {
    return pass(count, [](const char*, std::size_t) {});
}

template <class Out>
std::size_t Reader::append_to(Out& out, std::size_t count) {
    return static_cast<std::size_t>(pass(count, [&out](const char* bytes, std::size_t n) { out.append(bytes, n); }));
}

std::size_t Reader::append(std::string& out, std::size_t count) { return append_to(out, count); }
std::size_t Reader::append(GrowingBytes& out, std::size_t count) { return append_to(out, count); }

int Reader::get_across() {
    if (pos_ == end_ && !fill()) {
        eof_ = true;
        return -1;
    }
    return static_cast<unsigned char>(buf_[pos_++]);
}

}  // namespace kit
