// The kit's one error type. Library code never prints or exits: it throws a
// Failure, and the one place that runs a program (kit::run_program) prints the
// message on standard output and ends with the status. Statuses are the
// programs' exit codes; -1 reaches the shell as 255.
#pragma once

#include <string>
#include <utility>

namespace kit {

// The exit statuses of the kit's programs, all of them here. Several share a
// number: the numbers are those the programs have always ended with, which
// scripts test for.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusUsage = 1;        // a command line the program does not take
inline constexpr int kStatusCrashed = 1;      // arcspill: the subBlock0 check failed
inline constexpr int kStatusVersion = 2;      // a script data file of another version
inline constexpr int kStatusNoDump = 2;       // symfold: the symbol dump cannot be opened
inline constexpr int kStatusNoMemory = 3;     // memory ran out
inline constexpr int kStatusBadPo = 1;        // pospill, pofold: a wrong command line, a PO file
                                              // that is broken or asks for what the file cannot hold
inline constexpr int kStatusFailed = -1;      // every other failure (255 to a shell)

struct Failure {
    std::string message;  // printed as is, line end included when it has one
    int status;
};

[[noreturn]] inline void fail(int status, std::string message) {
    throw Failure{std::move(message), status};
}

}  // namespace kit
