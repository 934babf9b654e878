/*
 * Gives every program its runtime frame. Each message goes through Console::print, which sends
 * control bytes as \xNN escapes built by shown() before the console's put() writes them. guarded()
 * runs a body and turns a thrown Failure or std::bad_alloc into a printed message and a returned
 * status. run_program uses it for one program, run_each for each item in turn. program_main takes
 * the arguments as UTF-8 strings, runs the program on a StdoutConsole and flushes standard output
 * before it returns the status.
 */
#include "runtime/program.hpp"

#include <cstdio>
#include <new>

#include "bytes/hex.hpp"
#include "fault/failure.hpp"
#include "stream/file.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#ifndef KIT_VERSION
#define KIT_VERSION "0.0.0"
#endif

namespace kit {

const char* const kVersion = KIT_VERSION;

namespace {

// LF is the only byte below 0x20 let through; bytes from 0x80 up pass unchanged, so UTF-8 and code
// page text are never escaped.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

}  // namespace

std::string shown(std::string_view text) {
    constexpr const auto& kHex = kit::kLowerHexDigits;
    std::string out;
    // Eight spare bytes leave room for two escapes without regrowing the string, since each escape
    // turns one byte into four.
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_control(c)) {
            out.push_back(ch);
            continue;
        }
        out += "\\x";
        // Each nibble picks a digit: ESC (0x1B) gives 1 and 11, so it is written as "\x1b".
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

void Console::print(std::string_view text) {
    // Text without control bytes goes to put() as it is, so the common case makes no escaped copy.
    for (const char c : text) {
        if (is_control(static_cast<unsigned char>(c))) {
            put(shown(text));
            return;
        }
    }
    put(text);
}

void StdoutConsole::put(std::string_view text) {
#ifdef _WIN32
    // A console shows the text through the wide-character API, so that any
    // file name in it shows as it is; redirected output stays UTF-8.
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        std::string lines;
        for (const char c : text) {
            // The console gets CR LF for each line end; redirected output below keeps the bytes
            // unchanged.
            if (c == '\n') lines.push_back('\r');
            lines.push_back(c);
        }
        const std::wstring wide = widen(lines);
        // Text still in stdio's buffer is flushed first, so it comes out before this direct
        // console write.
        std::fflush(stdout);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
}

namespace {

// The one place where a failure becomes its message and its status.
template <class Body>
int guarded(const Body& body, Console& console, bool last = true, int status_before = kStatusDone) {
    begin_run(last, status_before);
    try {
        return body();
    } catch (const Failure& failure) {
        console.print(failure.message);
        return failure.status;
    } catch (const std::bad_alloc&) {
        console.print("Error alloc memory\n");
        return kStatusNoMemory;
    }
}

}  // namespace

int run_program(Program program, const std::vector<std::string>& args, Console& console) {
    return guarded([&] { return program(args, console); }, console);
}

int run_each(const std::vector<std::string>& items, Console& console,
             const std::function<int(const std::string&)>& one) {
    int first = kStatusDone;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        // Only the last item is passed as last, and each run is given the first status recorded so
        // far.
        const int status = guarded([&] { return one(item); }, console, i + 1 == items.size(), first);
        // The result keeps the first status that differs from kStatusDone: runs giving done, 3 and
        // 5 return 3.
        if (first == kStatusDone) first = status;
    }
    return first;
}

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The loop starts at 1 to skip the program name, as the argv loop does.
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The length counts the terminating null, so the string holds n - 1 bytes; a failed
        // conversion (n of 0) gives an empty argument.
        std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
        args.push_back(std::move(s));
    }
    if (wide != nullptr) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

}  // namespace

int program_main(Program program, int argc, char** argv) {
    quiet_write_signals();
    StdoutConsole console;
    const int status = run_program(program, arguments(argc, argv), console);
    std::fflush(stdout);
    return status;
}

}  // namespace kit
