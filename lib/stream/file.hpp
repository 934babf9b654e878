// The system's side of the kit's files: opening a file by its UTF-8 name
// (through the wide-character API on Windows, so that any name works), the
// size and identity of a file, the system's words for a failure, and the
// output file that takes its name only when the run succeeds. Everything the
// streams ask of the platform about a file itself goes through here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kit {

#ifdef _WIN32
// A UTF-8 string as the wide-character string the Windows API takes, and back.
std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& w);
#endif

// Opens a file by its UTF-8 name ("rb" or "wb"); on Windows through the
// wide-character file API so that non-ASCII names work. Returns null when the
// file cannot be opened (errno tells why); prints nothing.
std::FILE* open_file(const std::string& name, const char* mode);

// The size of the open file `f`, its position left as it was; nothing for a
// file that is no regular file (a pipe, a FIFO, a device), whose size the
// system does not know.
std::optional<std::uint64_t> file_size_of(std::FILE* f);

// The system's words for the error number `error` (an errno value), as the
// kit puts them after its own message: "No such file or directory".
std::string system_reason(int error);

// What tells one file from every other, whatever its names: device and inode
// (on Windows the volume serial number and the file index).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(std::FILE* f);

// The inputs of the run, as the readers hold them open: every output is
// compared with them before anything is created. An InputNote names one
// input while it lives. A regular file's size, modification time and
// identity are taken when it is noted and again when it is forgotten (the
// file still open): one that differs was changed while it was read, and
// stays on record until the next output is put in place, which it stops.
class InputNote {
public:
    InputNote() = default;
    ~InputNote() { forget(); }
    InputNote(const InputNote&) = delete;
    InputNote& operator=(const InputNote&) = delete;

    void note(std::FILE* f, const std::string& name);
    void forget();

private:
    int slot_ = -1;
};

// The name of an input of the run that changed while it was read: one found
// changed when it was closed, or one still open that differs now from how it
// was when it was opened. Nothing when every input is as it was read.
std::optional<std::string> changed_input();

// Starts a program's run (each file of a program given several): what the
// last run left on record (inputs found changed, an output put in place) is
// forgotten. An interrupt that lands once this run's output is in place ends
// the process as done only when `last` (no file of the program's is left to
// do), with `status_before`, the status the files before it left.
void begin_run(bool last = true, int status_before = 0);

// The name of an open input that `name` (links followed) is the same file
// as; nothing when it is none or does not exist.
std::optional<std::string> same_as_input(const std::string& name);

// True when `name` is a pipe or FIFO that an open input reads already: its
// bytes cannot be read a second time, and an opening would wait for a writer
// that never comes.
bool pipe_in_use(const std::string& name);

// An output file as the writer writes it. Normally a new temporary file
// beside the output (".NAME.tmp-<process id>" in the folder that the output,
// its links followed, lies in; ".textkit.tmp-<process id>" where that name
// would be longer than the system takes), which commit() renames over the
// output: until then the output is exactly as it was, and abandon(), a
// failure or an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break or a
// closed console on Windows) removes the temporary file. The folder is opened
// once and the temporary file made, renamed and removed in it, so that a
// folder renamed during the run keeps no temporary file. An interrupt during
// the removal does not cut it short, and one that lands once the output is in
// place ends the run as done (status 0). An existing output's permission bits
// carry over; a read-only one is refused. Written in place instead: an output
// that is no regular file (a FIFO, a pipe as /dev/stdout, /dev/null), and one
// whose folder takes no new file while the output itself can be written.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file to write; false, with the reason in the system's words,
    // when it cannot be made. Refused (false, the reason naming the input)
    // when `name` is the same file as an open input.
    bool open(const std::string& name, std::string& reason);
    std::FILE* stream() const { return file_; }

    // Closes the file and gives the output its new bytes; false, with the
    // reason, when that fails (the output then stays as it was).
    bool commit(std::string& reason);
    // Closes the file; a temporary file is removed. Nothing of the run then
    // carries the output's name, unless it was written in place.
    void abandon() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::string temp_;    // the temporary file; empty for an output written in place
    std::string target_;  // the name it takes on commit
    int slot_ = -1;       // its place among the files an interrupt removes
    int folder_ = -1;     // the folder both lie in, open (POSIX); the names are relative to it
};

// Prepares the process for the kit's programs: a write to a pipe whose
// reader has gone, or past the file size limit, fails as a write error
// instead of ending the program without a word; the calling thread is the
// one that handles interrupts (one caught on another thread is passed on to
// it).
void quiet_write_signals();

}  // namespace kit
