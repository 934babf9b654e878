/*
 * Backs the declarations in harness.hpp: temporary directories, files read and written as raw
 * bytes, and the kit's programs run as child processes. A program's command line is built from
 * KIT_PROGRAM_DIR, KIT_PROGRAM_SUFFIX and KIT_RUNNER. spawn forks it with its standard output on a
 * pipe and returns a Started that owns the child's pid and the pipe's read end. Started::wait
 * drains the pipe, reaps the child and reports its output, status and peak memory. run adds
 * retries under a runner and optional CR LF folding on top of one run.
 */
#include "tests/support/harness.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef KIT_DEFAULT_PROGRAM_DIR
#error "KIT_DEFAULT_PROGRAM_DIR must name the build tree"
#endif

namespace kit_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    // Each attempt names a directory from two random numbers; create_directory returns false when
    // that name already exists, so a clash just tries again, and 100 clashes make the constructor
    // throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("kit-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const { write_file(path_ / std::string(name), bytes); }

std::optional<std::string> TempDir::read(std::string_view name) const { return read_file(path_ / std::string(name)); }

bool TempDir::exists(std::string_view name) const { return fs::exists(path_ / std::string(name)); }

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // directory_iterator yields entries in no set order, so sorting makes the list comparable
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a file that could not be opened also throws: writing to an
    // unopened stream sets its failbit.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A set but empty variable counts as unset, so KIT_RUNNER="" means no runner.
    return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::vector<std::string> split_words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

bool foreign_programs() { return !env_or("KIT_RUNNER", "").empty(); }

std::string reason(int error) { return std::strerror(error); }

int folder_error() { return foreign_programs() ? EACCES : EISDIR; }

namespace {

std::vector<std::string> command(std::string_view name, const std::vector<std::string>& args) {
    const std::string root = env_or("KIT_PROGRAM_DIR", KIT_DEFAULT_PROGRAM_DIR);
    std::string program = root + "/" + std::string(name) + "/" + std::string(name);
    program += env_or("KIT_PROGRAM_SUFFIX", "");
    // The runner may be several words, each its own argument ahead of the program; root "/b", name
    // "symfold" and suffix ".exe" give "/b/symfold/symfold.exe".
    std::vector<std::string> argv_s = split_words(env_or("KIT_RUNNER", ""));
    argv_s.push_back(program);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    return argv_s;
}

Started spawn(std::vector<std::string> argv_s, const fs::path& cwd, const RunOptions& options) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // In the child, standard output goes to the pipe and both original ends are closed; status 126
    // marks a failed chdir or setrlimit, and 127 a failed exec.
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (options.file_size_limit) {
            const rlimit limit{*options.file_size_limit, *options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its copy of the write end; otherwise the reads in wait would never see end
    // of file.
    close(fds[1]);
    return Started(pid, fds[0]);
}

// One run of the program through the runner, if any: its output and status.
RunResult run_once(std::vector<std::string> argv_s, const fs::path& cwd) { return spawn(argv_s, cwd, {}).wait(); }

}  // namespace

Started::~Started() {
    // A child never waited for is killed and reaped here, so the pipe is closed and no zombie is
    // left.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
}

void Started::signal(int signal_number) const { kill(pid_, signal_number); }

RunResult Started::wait() {
    RunResult result{"", -1};
    char buf[65536];
    for (;;) {
        // The pipe is drained before wait4, so a child blocked on a full pipe can still finish.
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;  // a signal is no end of the output
        if (n <= 0) break;
        result.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out_fd_);
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(pid_, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    // A pid of -1 marks the child as reaped, so the destructor, like a moved-from Started, does
    // nothing.
    pid_ = -1;
    result.peak_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KB on Linux
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else {
        // SIGKILL (9) gives status 1009, outside the 0 to 255 of a normal exit.
        result.status = 1000 + WTERMSIG(wstatus);  // killed by a signal: never a valid status
    }
    return result;
}

Started start(std::string_view name, const std::vector<std::string>& args, const fs::path& cwd,
              const RunOptions& options) {
    return spawn(command(name, args), cwd, options);
}

RunResult run(std::string_view name, const std::vector<std::string>& args, const fs::path& cwd) {
    const std::vector<std::string> argv_s = command(name, args);
    RunResult result = run_once(argv_s, cwd);
    // Under a runner (wine) a program now and then fails to start at all:
    // status 1 without a byte of output, which no program of the kit gives
    // (each prints its message before it returns 1). Such a run did nothing
    // and is tried again, twice at most.
    for (int again = 0; again < 2 && foreign_programs() && result.status == 1 && result.out.empty(); ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        result = run_once(argv_s, cwd);
    }
    // A Windows console may end lines in CR LF; compare the text that users read.
    if (env_or("KIT_CONSOLE_CRLF", "") == "1") {
        std::string t;
        for (std::size_t i = 0; i < result.out.size(); ++i) {
            // Only a CR directly before an LF is dropped; "a\r\nb\r" becomes "a\nb\r".
            if (result.out[i] == '\r' && i + 1 < result.out.size() && result.out[i + 1] == '\n') continue;
            t.push_back(result.out[i]);
        }
        result.out = t;
    }
    return result;
}

int open_fifo_to_write(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // A nonblocking open for writing fails with ENXIO while no reader has the FIFO open, so
        // the loop polls every millisecond until a reader appears or the deadline passes. Blocking
        // mode is then restored for the writes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kit_test
