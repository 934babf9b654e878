#include "stream/file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kit {

#ifdef _WIN32
std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
#endif

std::FILE* open_file(const std::string& name, const char* mode) {
#ifdef _WIN32
    return _wfopen(widen(name).c_str(), widen(mode).c_str());
#else
    return std::fopen(name.c_str(), mode);
#endif
}

std::optional<std::uint64_t> file_size_of(std::FILE* f) {
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
#else
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
#endif
    return st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
}

std::string system_reason(int error) { return std::strerror(error); }

namespace {

#ifdef _WIN32
// The system's words for a Windows error code, without the closing period and line end.
std::string windows_reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L'.' || w.back() == L' ')) {
        w.pop_back();
    }
    return w.empty() ? "Windows error " + std::to_string(error) : narrow(w);
}

std::optional<FileId> handle_id(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

std::optional<FileId> name_id(const std::string& name) {
    const HANDLE h = CreateFileW(widen(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileId> id = handle_id(h);
    CloseHandle(h);
    return id;
}
#else
std::optional<FileId> name_id(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
#endif

// ---------------------------------------------------------------- The inputs of the run

// What the system tells of an open regular file that changes when the file
// is written: who it is, its size, when it was last written and (POSIX)
// when its entry last changed, which no program can set back.
struct Look {
    FileId id;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t written_ns = 0;
    std::int64_t changed = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const Look&) const = default;
};

// Nothing for a file that is no regular file (a pipe, a device).
std::optional<Look> look_at(std::FILE* f) {
    Look look;
#ifdef _WIN32
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    look.id = FileId{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
    look.size = (std::uint64_t{info.nFileSizeHigh} << 32) | std::uint64_t{info.nFileSizeLow};
    look.written = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                             std::uint64_t{info.ftLastWriteTime.dwLowDateTime});
#else
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    look.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    look.size = static_cast<std::uint64_t>(st.st_size);
    look.written = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    look.written_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    look.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    look.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
#endif
    return look;
}

// An input of the run: open (held by a reader), or closed and found changed
// while it was read. A record that is neither is free.
struct InputRecord {
    bool open = false;
    bool changed = false;
    FileId id;
    std::string name;
    std::FILE* file = nullptr;  // while open
    std::optional<Look> at_open;  // a regular file as it was opened
};
std::mutex g_inputs_mutex;
std::vector<InputRecord> g_inputs;

// True when the open input of `r` is no longer as it was opened, or its name
// now leads to another file.
bool differs(const InputRecord& r) {
    if (!r.at_open) return false;
    const std::optional<Look> now = look_at(r.file);
    if (!now || !(*now == *r.at_open)) return true;
    const std::optional<FileId> named = name_id(r.name);
    return named && !(*named == r.at_open->id);
}

// ---------------------------------------------------------------- Files an interrupt removes

// The temporary files of the outputs being written, for the interrupt
// handler: fixed memory that it reads without a lock or an allocation. A
// slot's state is 0 when free, 1 while it is being filled in, 2 when its
// file is to be removed on an interrupt. On POSIX its name is relative to
// the open folder `folder` (AT_FDCWD for none).
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
constexpr std::size_t kPathRoom = 4096;
struct PendingTemp {
    std::atomic<int> state{0};
    int folder = -1;
    PathChar path[kPathRoom];
};
PendingTemp g_pending[8];

// Set when an output was put in place and no output is being written since:
// an interrupt then ends the run as done.
std::atomic<bool> g_done{false};
// Whether the run under way is the program's last, and the status that the
// runs before it ended with: what an interrupt after the last output ends with.
std::atomic<bool> g_last{true};
std::atomic<int> g_status_before{0};

// True when an interrupt now ends the process as done.
bool ends_as_done() { return g_done.load() && g_last.load(); }

// Removes the temporary files; true when there was any.
bool remove_pending() {
    bool any = false;
    for (PendingTemp& p : g_pending) {
        if (p.state.load() != 2) continue;
        any = true;
#ifdef _WIN32
        DeleteFileW(p.path);
#else
        ::unlinkat(p.folder, p.path, 0);
#endif
    }
    return any;
}

#ifdef _WIN32
// Held while the interrupt handler removes the temporary files and while an
// output is renamed into place: each console event runs the handler on a
// thread of its own, and one that ended the process while another removes
// the files would leave some behind.
std::mutex g_cleanup_mutex;

// Ctrl+C, Ctrl+Break, a closed console, a logoff or shutdown: the temporary
// files go (opened to be deleted while open, they vanish as the process
// ends), then the system's own handling ends the process; once the output is
// in place, the run ends as done.
BOOL WINAPI on_console_event(DWORD) {
    const std::lock_guard<std::mutex> lock(g_cleanup_mutex);
    if (!remove_pending() && ends_as_done()) ExitProcess(static_cast<UINT>(g_status_before.load()));
    return FALSE;
}

void watch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}
#else
// The thread that handles interrupts, once quiet_write_signals named it.
pthread_t g_main_thread;
std::atomic<bool> g_main_known{false};
std::atomic<bool> g_cleaning{false};

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
    return set;
}

// Removes the temporary files, then ends the process by the same signal. The
// handler runs with every interrupt blocked, on the program's main thread
// (one caught elsewhere is passed on to it), so that a second interrupt
// waits until the first one's removal is done. Once the output is in place
// and nothing is pending, the run ends as done.
extern "C" void on_interrupt(int signal_number) {
    if (g_main_known.load() && pthread_equal(pthread_self(), g_main_thread) == 0) {
        pthread_kill(g_main_thread, signal_number);
        return;
    }
    if (g_cleaning.exchange(true)) return;  // a handler on another thread is at it
    const int saved = errno;
    if (!remove_pending() && ends_as_done()) _exit(g_status_before.load());
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    // Held while the handler runs, delivered (and ending the process) as it returns.
    pthread_kill(pthread_self(), signal_number);
    errno = saved;
}

// Handles the interrupts whose action is the default; one that is ignored
// (a run under nohup) stays ignored, one that the caller handles stays its.
void watch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old{};
            if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction sa{};
            sa.sa_handler = on_interrupt;
            sa.sa_mask = interrupt_signals();
            sa.sa_flags = SA_RESTART;
            sigaction(signal_number, &sa, nullptr);
        }
    });
}

// Interrupts held back on the calling thread while it lives.
class HoldInterrupts {
public:
    HoldInterrupts() {
        const sigset_t set = interrupt_signals();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldInterrupts() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HoldInterrupts(const HoldInterrupts&) = delete;
    HoldInterrupts& operator=(const HoldInterrupts&) = delete;

private:
    sigset_t old_;
};
#endif

// Puts `path` (in the open folder `folder` on POSIX) among the files an
// interrupt removes; -1 when there is no room (the file then stays after an
// interrupt, as after SIGKILL).
int hold_pending(int folder, const std::string& path) {
    watch_interrupts();
    g_done.store(false);
#ifdef _WIN32
    const std::wstring p = widen(path);
#else
    const std::string& p = path;
#endif
    if (p.size() >= kPathRoom) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_pending)); ++i) {
        int expected = 0;
        if (!g_pending[i].state.compare_exchange_strong(expected, 1)) continue;
        g_pending[i].folder = folder;
        std::memcpy(g_pending[i].path, p.c_str(), (p.size() + 1) * sizeof(PathChar));
        g_pending[i].state.store(2);
        return i;
    }
    return -1;
}

void release_pending(int slot) {
    if (slot >= 0) g_pending[slot].state.store(0);
}

std::string dir_part(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that `name` stands for: links followed to the name they lead to,
// which need not exist yet. Windows names are taken as they are.
std::string follow_links(std::string path) {
#ifndef _WIN32
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(4096, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : dir_part(path) + link;
    }
#endif
    return path;
}

// The longest file name (without its folder) that the systems' file systems
// take: 255 bytes on POSIX, 255 UTF-16 units on Windows.
constexpr std::size_t kNameRoom = 255;

// The temporary file's name for an output named `base` in its folder: the
// output's name with a dot in front and the process id after it, or the
// kit's own short name where that would be too long.
std::string temp_name(const std::string& base, bool short_form) {
#ifdef _WIN32
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::size_t units = widen(base).size();
#else
    const std::string pid = std::to_string(getpid());
    const std::size_t units = base.size();
#endif
    if (short_form || units + 6 + pid.size() > kNameRoom) return ".textkit.tmp-" + pid;
    return "." + base + ".tmp-" + pid;
}

}  // namespace

std::optional<FileId> file_id(std::FILE* f) {
#ifdef _WIN32
    return handle_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
#else
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

void InputNote::note(std::FILE* f, const std::string& name) {
    forget();
    const std::optional<FileId> id = file_id(f);
    if (!id) return;
    InputRecord record{true, false, *id, name, f, look_at(f)};
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    std::size_t i = 0;
    while (i < g_inputs.size() && (g_inputs[i].open || g_inputs[i].changed)) ++i;
    if (i == g_inputs.size()) g_inputs.emplace_back();
    g_inputs[i] = std::move(record);
    slot_ = static_cast<int>(i);
}

void InputNote::forget() {
    if (slot_ < 0) return;
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    InputRecord& r = g_inputs[static_cast<std::size_t>(slot_)];
    if (differs(r)) {
        r.open = false;
        r.changed = true;
        r.file = nullptr;
    } else {
        r = InputRecord{};
    }
    slot_ = -1;
}

std::optional<std::string> changed_input() {
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    for (const InputRecord& r : g_inputs) {
        if (r.open ? differs(r) : r.changed) return r.name;
    }
    return std::nullopt;
}

void begin_run(bool last, int status_before) {
    g_done.store(false);
    g_last.store(last);
    g_status_before.store(status_before);
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    for (InputRecord& r : g_inputs) {
        if (!r.open) r = InputRecord{};
    }
}

std::optional<std::string> same_as_input(const std::string& name) {
    const std::optional<FileId> id = name_id(name);
    if (!id) return std::nullopt;
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    for (const InputRecord& input : g_inputs) {
        if (input.open && input.id == *id) return input.name;
    }
    return std::nullopt;
}

bool pipe_in_use(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && same_as_input(name).has_value();
#endif
}

bool OutputFile::open(const std::string& name, std::string& reason) {
    abandon();
    if (const std::optional<std::string> input = same_as_input(name)) {
        reason = "it is the same file as the input " + *input;
        return false;
    }
    const auto in_place = [&](int error_if_none) {
        file_ = open_file(name, "wb");
        if (file_ == nullptr) reason = system_reason(error_if_none != 0 ? error_if_none : errno);
        return file_ != nullptr;
    };
    // A read-only output is refused, as the system refuses to write it.
    const auto read_only = [&] {
        reason = system_reason(EACCES);
        return false;
    };
    target_ = follow_links(name);
    const std::string folder = dir_part(target_);
    const std::string base = target_.substr(folder.size());
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(widen(target_).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return in_place(0);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return read_only();
    temp_ = folder + temp_name(base, false);
    slot_ = hold_pending(-1, temp_);
    const std::wstring wide_temp = widen(temp_);
    // Shared for deletion, so that an interrupt can remove it while it is open.
    const auto create = [&] {
        return CreateFileW(wide_temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = create();
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        DeleteFileW(wide_temp.c_str());  // left by a killed run of the same process id
        h = create();
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        release_pending(slot_);
        slot_ = -1;
        temp_.clear();
        if (error == ERROR_ACCESS_DENIED && exists) return in_place(0);
        reason = windows_reason(error);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
    } else {
        file_ = _fdopen(fd, "wb");
        if (file_ == nullptr) _close(fd);
    }
#else
    // No regular file, by the name as given (a pipe as /dev/stdout, whose
    // link leads to no name) or its links followed (a FIFO, /dev/null).
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return in_place(0);
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return in_place(0);
    if (exists && ((st.st_mode & 0222) == 0 || (access(target_.c_str(), W_OK) != 0 && errno == EACCES))) {
        return read_only();
    }
    // The folder, opened once: the temporary file is made, renamed and
    // removed in it, wherever it is moved to meanwhile.
#ifdef O_PATH
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    const int at = folder_ >= 0 ? folder_ : AT_FDCWD;
    const std::string in_folder = folder_ >= 0 ? std::string() : folder;
    if (folder_ >= 0) target_ = base;
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    int fd = -1;
    int error = 0;
    for (const bool short_form : {false, true}) {
        temp_ = in_folder + temp_name(base, short_form);
        slot_ = hold_pending(at, temp_);
        fd = ::openat(at, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            ::unlinkat(at, temp_.c_str(), 0);  // left by a killed run of the same process id
            fd = ::openat(at, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        }
        error = errno;
        if (fd >= 0) break;
        release_pending(slot_);
        slot_ = -1;
        temp_.clear();
        // A file system that takes shorter names than most: the short name.
        if (error != ENAMETOOLONG) break;
    }
    if (fd < 0) {
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
        // A folder that takes no new file: the output itself, when it can be written.
        if ((error == EACCES || error == EPERM) && exists && access(name.c_str(), W_OK) == 0) return in_place(0);
        reason = system_reason(error);
        return false;
    }
    // The bits as they were, which the creation's umask may have narrowed.
    if (exists) fchmod(fd, st.st_mode & 07777);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) ::close(fd);
#endif
    if (file_ == nullptr) {
        const int failed = errno;
        abandon();
        reason = system_reason(failed);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& reason) {
    if (file_ == nullptr) return true;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        reason = system_reason(errno);
        abandon();
        return false;
    }
    if (temp_.empty()) return true;
    {
        // An interrupt waits until the output is in place (then ending the
        // run as done) or the rename failed.
#ifdef _WIN32
        const std::lock_guard<std::mutex> lock(g_cleanup_mutex);
        const bool moved = MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!moved) reason = windows_reason(GetLastError());
#else
        const HoldInterrupts hold;
        const int at = folder_ >= 0 ? folder_ : AT_FDCWD;
        const bool moved = ::renameat(at, temp_.c_str(), at, target_.c_str()) == 0;
        if (!moved) reason = system_reason(errno);
#endif
        if (moved) {
            release_pending(slot_);
            slot_ = -1;
            temp_.clear();
            g_done.store(true);
        }
    }
    if (!temp_.empty()) {
        abandon();
        return false;
    }
    abandon();  // the folder closed
    return true;
}

void OutputFile::abandon() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
#ifdef _WIN32
        DeleteFileW(widen(temp_).c_str());
#else
        ::unlinkat(folder_ >= 0 ? folder_ : AT_FDCWD, temp_.c_str(), 0);
#endif
        temp_.clear();
    }
    release_pending(slot_);
    slot_ = -1;
#ifndef _WIN32
    if (folder_ >= 0) ::close(folder_);
#endif
    folder_ = -1;
}

void quiet_write_signals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    g_main_thread = pthread_self();
    g_main_known.store(true);
#endif
}

}  // namespace kit
