/*
 * Passes over each record with pass_record on a worker thread, or inside finish() when no thread
 * can be started; an exception from the walk is kept in error_ and rethrown only by finish().
 */
#include "scriptdata/tail_walk.hpp"

#include <system_error>

namespace scriptdata {

TailWalk::TailWalk(FileReader& in, std::uint32_t count) : in_(in), count_(count) {
    try {
        thread_ = std::thread([this] { walk(); });
    } catch (const std::system_error&) {
        // No thread to be had: finish() walks on the caller's thread.
    }
}

TailWalk::~TailWalk() {
    // The walk checks this flag before each record, so the join below waits for at most the record
    // in progress.
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void TailWalk::finish() {
    if (thread_.joinable()) {
        thread_.join();
    } else {
        walk();
    }
    if (error_) std::rethrow_exception(error_);
}

void TailWalk::walk() noexcept {
    try {
        for (std::uint32_t k = 0; k < count_ && !stop_.load(std::memory_order_relaxed); ++k) in_.pass_record(k);
    } catch (...) {
        error_ = std::current_exception();
    }
}

}  // namespace scriptdata
