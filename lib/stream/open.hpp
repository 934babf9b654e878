// Opening a file or failing: the one way the programs open what they read
// and write. Each program words the failure its own way (the lead,
// "Error open dat file "), which scripts may match, so the lead is given;
// the name and the system's reason follow it.
#pragma once

#include <string>
#include <string_view>

#include "fault/failure.hpp"

namespace kit {

// Opens `stream` (a Reader, Writer or the like) on `name` with the further
// arguments `how` (its translation, read-ahead ...), or throws a Failure
// with `status` and "<lead><name>: <reason>\n".
template <class Stream, class... How>
void open_or_fail(Stream& stream, const std::string& name, int status, std::string_view lead, How... how) {
    if (!stream.open(name, how...)) fail(status, std::string(lead) + name + ": " + stream.reason() + "\n");
}

}  // namespace kit
