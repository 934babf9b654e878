// The hand-over of buffers between the program's thread and a stream's own
// read-ahead or write-behind thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace kit {

// Buffers handed between the program's thread and a stream's own thread. The
// filling side takes an empty buffer, fills it and gives it over full; the
// other side takes it full and gives it back empty. Either side holds at most
// one buffer, and gives it back before it takes the next.
//
// A side that finds nothing to take waits until a batch of buffers is there
// (or the relay stops), so that the two sides wake each other once a batch
// rather than once a buffer. With twice the batch in buffers, both cannot
// wait at once: the buffers that neither holds are all in one of the queues.
// After stop(), take_empty() gives nothing and take_full() gives what is
// still full, then nothing.
class Relay {
public:
    struct Slot {
        char* bytes = nullptr;
        std::size_t size = 0;
        bool failed = false;
    };

    static constexpr std::size_t kBatch = 2;
    static constexpr std::size_t kCount = 2 * kBatch;

    // kCount buffers of `size` bytes, one after the other from `memory`; the
    // first starts in the caller's hands when `first_taken`, rather than
    // among the empty ones.
    Relay(char* memory, std::size_t size, bool first_taken) : slots_(kCount) {
        for (std::size_t i = 0; i < kCount; ++i) {
            slots_[i].bytes = memory + i * size;
            if (i != 0 || !first_taken) empty_.push_back(&slots_[i]);
        }
    }
    Slot* first() { return &slots_[0]; }

    Slot* take_empty() { return take(empty_, wanted_empty_, true); }
    Slot* take_full() { return take(full_, wanted_full_, false); }
    void give_empty(Slot* slot) { give(empty_, wanted_empty_, slot); }
    void give_full(Slot* slot) { give(full_, wanted_full_, slot); }

    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    Slot* take(std::deque<Slot*>& from, std::size_t& wanted, bool nothing_once_stopped) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (from.empty() && !stopped_) {
            wanted = kBatch;
            changed_.wait(lock, [&] { return stopped_ || from.size() >= kBatch; });
            wanted = 0;
        }
        if (from.empty() || (stopped_ && nothing_once_stopped)) return nullptr;
        Slot* slot = from.front();
        from.pop_front();
        return slot;
    }
    // Wakes the other side only when it waits and its batch is complete.
    void give(std::deque<Slot*>& to, const std::size_t& wanted, Slot* slot) {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            to.push_back(slot);
            wake = wanted != 0 && to.size() >= wanted;
        }
        if (wake) changed_.notify_all();
    }

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot*> empty_;
    std::deque<Slot*> full_;
    std::size_t wanted_empty_ = 0;  // the batch a side waits for, 0 while none waits
    std::size_t wanted_full_ = 0;
    bool stopped_ = false;
};

}  // namespace kit
