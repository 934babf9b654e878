#include <algorithm>
#include <atomic>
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

struct Writer::Behind {
    // The buffers from `memory` on, the first of them the one being filled.
    explicit Behind(char* memory) : relay(memory, kBufferSize, true) {}
    Relay relay;
    std::thread thread;
    Relay::Slot* current = nullptr;  // the buffer being filled
    std::atomic<bool> failed{false};  // a write out failed (set by the thread)
    int error = 0;                     // its errno, set before `failed`
};

namespace {

// The errno of a write that took fewer bytes than it was given.
int write_error() { return errno != 0 ? errno : EIO; }

}  // namespace

Writer::Writer() = default;

// Not closed: the run failed. What is pending is dropped, and the output
// stays as it was (unless it is written in place).
Writer::~Writer() {
    if (file_ != nullptr) {
        failed_ = true;
        if (behind_) behind_->failed.store(true);
        finish();
        out_.abandon();
    }
}

bool Writer::open(const std::string& name, Translation translation, WriteBehind behind) {
    if (!out_.open(name, reason_)) return false;
    file_ = out_.stream();
    name_ = name;
    translation_ = translation;
    write_behind_ = behind;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    memory_ = buffer_block(block_size(1), false);
    buf_ = memory_.get();
    set_stage(1);
    return true;
}

// A block of `buffers` buffers, then for a text stream room for a buffer's
// bytes with their line ends translated: twice the buffer holds any.
std::size_t Writer::block_size(std::size_t buffers) const {
    return buffers * kBufferSize + (translation_ != Translation::binary ? 2 * kBufferSize : 0);
}
void Writer::set_stage(std::size_t buffers) {
    stage_ = translation_ != Translation::binary ? memory_.get() + buffers * kBufferSize : nullptr;
}

// The first time the buffer is full: the output is longer than one buffer,
// so its buffers (as many as it will use) move to a block of large pages,
// the pending bytes with them.
void Writer::grow() {
    const std::size_t buffers = write_behind_ == WriteBehind::on_thread ? Relay::kCount : 1;
    BufferBlock block = buffer_block(block_size(buffers), true);
    std::memcpy(block.get(), buf_, len_);
    memory_ = std::move(block);
    buf_ = memory_.get();
    set_stage(buffers);
    grown_ = true;
}

[[noreturn]] void Writer::write_failed() { fail(kStatusFailed, "Error writing " + name_ + ": " + reason_ + "\n"); }

// Writes `count` bytes to the file, a text stream's LF as CR LF; false when
// the file takes fewer.
bool Writer::write_out(const char* bytes, std::size_t count) {
    if (translation_ == Translation::binary) return std::fwrite(bytes, 1, count, file_) == count;
    const std::size_t n = text_out(bytes, count, stage_);
    return std::fwrite(stage_, 1, n, file_) == n;
}

// The write-behind thread: writes out full buffers until the stream closes.
// After a failed write out the rest is dropped; the program's thread reports
// the failure.
void Writer::write_behind() {
    Behind& b = *behind_;
    while (Relay::Slot* slot = b.relay.take_full()) {
        if (!b.failed.load() && !write_out(slot->bytes, slot->size)) {
            b.error = write_error();
            b.failed.store(true);
        }
        b.relay.give_empty(slot);
    }
}

// A write that does not fit what is left of the buffer: it fills the buffer,
// and goes on in the next ones.
void Writer::write_across(const char* bytes, std::size_t count) {
    while (count != 0) {
        if (len_ == kBufferSize) flush();
        const std::size_t n = std::min(count, kBufferSize - len_);
        std::memcpy(buf_ + len_, bytes, n);
        len_ += n;
        bytes += n;
        count -= n;
    }
}

void Writer::flush() {
    if (file_ == nullptr || len_ == 0) return;
    if (failed_) write_failed();
    if (!grown_) grow();
    if (!behind_ && write_behind_ == WriteBehind::on_thread) {
        // The output fills more than one buffer: write behind on a thread of
        // its own from now on, if one can be started.
        auto behind = std::make_unique<Behind>(memory_.get());
        behind->current = behind->relay.first();
        behind_ = std::move(behind);
        try {
            behind_->thread = std::thread(&Writer::write_behind, this);
        } catch (const std::system_error&) {
            behind_.reset();  // the buffer being filled stays the first
        }
    }
    if (!behind_) {
        const bool ok = write_out(buf_, len_);
        len_ = 0;
        if (!ok) {
            reason_ = system_reason(write_error());
            failed_ = true;
            write_failed();
        }
        return;
    }
    Behind& b = *behind_;
    b.current->size = len_;
    b.relay.give_full(b.current);
    b.current = b.relay.take_empty();
    buf_ = b.current->bytes;
    len_ = 0;
    if (b.failed.load()) {
        reason_ = system_reason(b.error);
        failed_ = true;
        write_failed();
    }
}

// Writes out everything pending and ends the write-behind thread; false when
// a write out failed.
bool Writer::finish() {
    if (behind_) {
        Behind& b = *behind_;
        if (len_ != 0 && !failed_) {
            b.current->size = len_;
            b.relay.give_full(b.current);
        }
        b.relay.stop();
        b.thread.join();
        if (b.failed.load() && !failed_) {
            reason_ = system_reason(b.error);
            failed_ = true;
        }
        behind_.reset();
        buf_ = nullptr;
    } else if (len_ != 0 && !failed_) {
        if (!write_out(buf_, len_)) {
            reason_ = system_reason(write_error());
            failed_ = true;
        }
    }
    len_ = 0;
    return !failed_;
}

void Writer::close() {
    if (file_ == nullptr) return;
    const bool ok = finish();
    file_ = nullptr;
    if (!ok) {
        out_.abandon();
        write_failed();
    }
    // An input changed while it was read: what was made of it may mix two
    // versions, so the output stays as it was.
    if (const std::optional<std::string> changed = changed_input()) {
        out_.abandon();
        fail(kStatusFailed, *changed + " changed while it was read\n");
    }
    if (!out_.commit(reason_)) write_failed();
}

}  // namespace kit
