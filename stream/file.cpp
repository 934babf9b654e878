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

// ---------------------------------------------------------------- The open inputs

struct OpenInput {
    bool used = false;
    FileId id;
    std::string name;
};
std::mutex g_inputs_mutex;
std::vector<OpenInput> g_inputs;

// ---------------------------------------------------------------- Files an interrupt removes

// The temporary files of the outputs being written, for the interrupt
// handler: fixed memory that it reads without a lock or an allocation. A
// slot's state is 0 when free, 1 while it is being filled in, 2 when its
// file is to be removed on an interrupt.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
constexpr std::size_t kPathRoom = 4096;
struct PendingTemp {
    std::atomic<int> state{0};
    PathChar path[kPathRoom];
};
PendingTemp g_pending[8];

void remove_pending() {
    for (PendingTemp& p : g_pending) {
        if (p.state.load() != 2) continue;
#ifdef _WIN32
        DeleteFileW(p.path);
#else
        ::unlink(p.path);
#endif
    }
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break, a closed console, a logoff or shutdown: the temporary
// files go (opened to be deleted while open, they vanish as the process
// ends), then the system's own handling ends the process.
BOOL WINAPI on_console_event(DWORD) {
    remove_pending();
    return FALSE;
}

void watch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}
#else
// Removes the temporary files, then ends the process by the same signal,
// whose default action the handler's installation restores on entry.
extern "C" void on_interrupt(int signal_number) {
    const int saved = errno;
    remove_pending();
    errno = saved;
    std::raise(signal_number);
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
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESETHAND;
            sigaction(signal_number, &sa, nullptr);
        }
    });
}
#endif

// Puts `path` among the files an interrupt removes; -1 when there is no room
// (the file then stays after an interrupt, as after SIGKILL).
int hold_pending(const std::string& path) {
    watch_interrupts();
#ifdef _WIN32
    const std::wstring p = widen(path);
#else
    const std::string& p = path;
#endif
    if (p.size() >= kPathRoom) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_pending)); ++i) {
        int expected = 0;
        if (!g_pending[i].state.compare_exchange_strong(expected, 1)) continue;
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
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    std::size_t i = 0;
    while (i < g_inputs.size() && g_inputs[i].used) ++i;
    if (i == g_inputs.size()) g_inputs.emplace_back();
    g_inputs[i] = OpenInput{true, *id, name};
    slot_ = static_cast<int>(i);
}

void InputNote::forget() {
    if (slot_ < 0) return;
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    g_inputs[static_cast<std::size_t>(slot_)] = OpenInput{};
    slot_ = -1;
}

std::optional<std::string> same_as_input(const std::string& name) {
    const std::optional<FileId> id = name_id(name);
    if (!id) return std::nullopt;
    const std::lock_guard<std::mutex> lock(g_inputs_mutex);
    for (const OpenInput& input : g_inputs) {
        if (input.used && input.id == *id) return input.name;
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
    target_ = follow_links(name);
    std::string base = target_.substr(dir_part(target_).size());
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(widen(target_).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return in_place(0);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return in_place(EACCES);
    temp_ = dir_part(target_) + "." + base + ".tmp-" + std::to_string(GetCurrentProcessId());
    slot_ = hold_pending(temp_);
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
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return in_place(0);
    temp_ = dir_part(target_) + "." + base + ".tmp-" + std::to_string(getpid());
    slot_ = hold_pending(temp_);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        ::unlink(temp_.c_str());  // left by a killed run of the same process id
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd < 0) {
        const int error = errno;
        release_pending(slot_);
        slot_ = -1;
        temp_.clear();
        // A folder that takes no new file: the output itself, when it can be written.
        if ((error == EACCES || error == EPERM) && exists && access(target_.c_str(), W_OK) == 0) return in_place(0);
        reason = system_reason(error);
        return false;
    }
    // The bits as they were, which the creation's umask may have narrowed.
    if (exists) fchmod(fd, st.st_mode & 07777);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) ::close(fd);
#endif
    if (file_ == nullptr) {
        const int error = errno;
        abandon();
        reason = system_reason(error);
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
#ifdef _WIN32
    if (!MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        reason = windows_reason(GetLastError());
        abandon();
        return false;
    }
#else
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        reason = system_reason(errno);
        abandon();
        return false;
    }
#endif
    release_pending(slot_);
    slot_ = -1;
    temp_.clear();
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
        ::unlink(temp_.c_str());
#endif
        temp_.clear();
    }
    release_pending(slot_);
    slot_ = -1;
}

void quiet_write_signals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace kit
