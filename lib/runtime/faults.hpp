// Where the faults of an input go. In a fold the first fault ends the run:
// its message is the Failure (status -1). In a check (`--check`) each fault
// is printed as it is met and counted, and the walk goes on; the program
// ends with the count. Both print the same line for the same fault.
#pragma once

#include <cstdint>
#include <string_view>

#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "runtime/program.hpp"

namespace kit {

class Faults {
public:
    Faults(Console& console, bool check) : console_(console), check_(check) {}

    bool check() const { return check_; }
    std::uint64_t count() const { return count_; }

    // A fault of `file`: throws it in a fold, prints it in a check.
    void report(std::string_view file, const Fault& fault) {
        ++count_;
        if (!check_) fail(kStatusFailed, located(file, fault));
        console_.print(located(file, fault));
    }
    // The fault the cursor holds, taken off it, so that its walk goes on.
    void report(Cursor& cursor) {
        const std::string_view file = cursor.file();
        report(file, cursor.take());
    }

private:
    Console& console_;
    bool check_;
    std::uint64_t count_ = 0;
};

}  // namespace kit
