// Passing over the symbol records of a script data file on a thread of its
// own, only to find where its code tail begins, while the caller does other
// work (symfold reads the dump meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "scriptdata/reader.hpp"

namespace scriptdata {

// The walk needs nothing of the caller's work, so it runs beside it; what it
// finds wrong is told only when the caller is done (finish), as if it had run
// after it, so that the caller's own faults come first. Until then only the
// walk uses `in`.
class TailWalk {
public:
    // Starts passing over records 0 to count - 1 of `in`, which stands at the
    // first of them. Where no thread is to be had, finish() walks instead.
    TailWalk(FileReader& in, std::uint32_t count);
    // A caller that failed leaves here: the walk is stopped at its next
    // record and waited for; whatever it found is dropped.
    ~TailWalk();
    TailWalk(const TailWalk&) = delete;
    TailWalk& operator=(const TailWalk&) = delete;

    // Waits for the walk and throws what stopped it, if anything; `in` then
    // stands at the code tail.
    void finish();

private:
    void walk() noexcept;

    FileReader& in_;
    const std::uint32_t count_;
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the members it uses are there
};

}  // namespace scriptdata
