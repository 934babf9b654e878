// End-to-end test support: a temporary working directory per test, files
// written and read back as raw bytes, and the built programs run in that
// directory with their standard output and exit status captured.
//
// The programs are found as <root>/<name>/<name>, where the root is
// KIT_PROGRAM_DIR (default: this build tree), with KIT_PROGRAM_SUFFIX appended (".exe" for a Windows build) and
// KIT_RUNNER in front when it is set (for example "wine"), so the same tests
// can run against another build of the kit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

struct RunResult {
    std::string out;  // standard output, byte for byte
    int status;       // exit status as the shell sees it (0 to 255)
    // The peak resident memory of the process run, in bytes, from its
    // rusage (under a runner, the runner's); 0 where the system tells none.
    std::uint64_t peak_memory = 0;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

    void write(std::string_view name, std::string_view bytes) const;
    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // Every file name in the directory, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

// Runs program `name` (for example "symspill") with `args` in `cwd`.
RunResult run(std::string_view name, const std::vector<std::string>& args, const std::filesystem::path& cwd);

// How a program is started besides its arguments.
struct RunOptions {
    // The largest file the program may write (RLIMIT_FSIZE), when set.
    std::optional<std::uint64_t> file_size_limit;
};

// A program started and not yet waited for.
class Started {
public:
    Started(int pid, int out_fd) : pid_(pid), out_fd_(out_fd) {}
    Started(Started&& other) noexcept : pid_(other.pid_), out_fd_(other.out_fd_) { other.pid_ = -1; }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started();

    int pid() const { return pid_; }
    void signal(int signal_number) const;
    // Reads its output to the end and waits for it.
    RunResult wait();

private:
    int pid_;
    int out_fd_;
};

// Starts program `name` with `args` in `cwd`, without a runner's retries.
Started start(std::string_view name, const std::vector<std::string>& args, const std::filesystem::path& cwd,
              const RunOptions& options = {});

// True when the programs under test run through KIT_RUNNER (a Windows build
// under wine): cases that rely on the host's own file system behaviour, such
// as a folder that opens like a file but cannot be read, are skipped there.
bool foreign_programs();

// Opens FIFO `path` for writing once a reader has it open (-1 after 20 s
// without one); the descriptor blocks on writes.
int open_fifo_to_write(const std::filesystem::path& path);

// Bytes of a file anywhere, or nothing.
std::optional<std::string> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The system's words for an errno value, as the programs print them after
// their messages ("No such file or directory").
std::string reason(int error);
// The errno of opening a folder to write it: EISDIR, or EACCES on Windows.
int folder_error();

// A build with AddressSanitizer or ThreadSanitizer gives every program shadow
// memory of its own, which a bound on the programs' memory cannot allow for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Short literal helpers for byte strings that hold NUL or CR.
inline std::string bytes(std::string_view s) { return std::string(s); }

}  // namespace kit_test
