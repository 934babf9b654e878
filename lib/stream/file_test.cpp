// The file layer's promises that a program run cannot show on its own: an
// input changed while it was read stops the output, outputs with long names,
// read-only outputs and renamed folders, an interrupt once the output is in
// place, and the messages' control bytes.
#include "stream/file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fault/failure.hpp"
#include "runtime/program.hpp"
#include "stream/stream.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using kit::ReadAhead;
using kit::Reader;
using kit::Translation;
using kit::Writer;

// Writes `bytes` to output `name` and closes it; the failure's message, or
// empty when it succeeded.
std::string write_output(const std::string& name, const std::string& bytes) {
    Writer w;
    if (!w.open(name, Translation::binary)) return "open: " + w.reason();
    w.write(bytes);
    try {
        w.close();
    } catch (const kit::Failure& f) {
        return f.message;
    }
    return "";
}

// An input rewritten in place (as cp does), grown, or replaced under its
// name while it is read: the output made meanwhile is refused and the older
// one kept, whether the input was closed before the output or is still open.
TEST(ChangedInput, StopsTheOutput) {
    struct Case {
        const char* what;
        std::function<void(const kit_test::TempDir&)> change;
        bool changed;
    };
    const std::string bytes(100000, 'a');
    const std::vector<Case> cases = {
        {"untouched", [](const kit_test::TempDir&) {}, false},
        {"read by another program", [](const kit_test::TempDir& d) { (void)d.read("in"); }, false},
        {"rewritten in place",
         [&](const kit_test::TempDir& d) {
             d.write("in", std::string(bytes.size(), 'b'));
             fs::last_write_time(d / "in", fs::last_write_time(d / "in") - std::chrono::hours(1));
         },
         true},
        {"grown", [&](const kit_test::TempDir& d) { d.write("in", bytes + "more"); }, true},
#ifndef _WIN32
        {"replaced under its name",
         [&](const kit_test::TempDir& d) {
             d.write("in.new", bytes);
             fs::rename(d / "in.new", d / "in");
         },
         true},
#endif
    };
    for (const Case& c : cases) {
        for (const bool closed_first : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (closed_first ? ", closed first" : ", still open"));
            kit::begin_run();
            kit_test::TempDir dir;
            const std::string in = (dir / "in").string();
            dir.write("in", bytes);
            dir.write("out", "older");
            auto reader = std::make_unique<Reader>();
            ASSERT_TRUE(reader->open(in, Translation::binary, ReadAhead::none));
            EXPECT_EQ(reader->skip(1000), 1000u);
            c.change(dir);
            if (closed_first) {
                try {
                    while (reader->skip(1 << 16) != 0) {
                    }
                } catch (const kit::Failure&) {
                }
                reader.reset();
            }
            EXPECT_EQ(write_output((dir / "out").string(), "new"), c.changed ? in + " changed while it was read\n" : "");
            EXPECT_EQ(dir.read("out"), c.changed ? "older" : "new");
            EXPECT_EQ(dir.files(), (std::vector<std::string>{"in", "out"}));
        }
    }
    // What a run found changed is forgotten when the next run begins.
    kit_test::TempDir dir;
    dir.write("in", bytes);
    {
        Reader r;
        ASSERT_TRUE(r.open((dir / "in").string(), Translation::binary, ReadAhead::none));
        dir.write("in", bytes + "more");
    }
    kit::begin_run();
    EXPECT_EQ(write_output((dir / "out").string(), "new"), "");
}

// Outputs the temporary file's usual name would not fit, read-only outputs,
// and a folder renamed while its output is written.
TEST(Outputs, LongNamesReadOnlyFilesAndRenamedFolders) {
    kit_test::TempDir dir;
    // The longest name the system takes: written, through a short temporary name.
    const std::string longest(255, 'n');
    EXPECT_EQ(write_output((dir / longest).string(), "new"), "");
    EXPECT_EQ(dir.read(longest), "new");
    EXPECT_EQ(dir.files(), std::vector<std::string>{longest});
    fs::remove(dir / longest);

    dir.write("ro", "older");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(write_output((dir / "ro").string(), "new"), "open: " + kit_test::reason(EACCES));
    EXPECT_EQ(dir.read("ro"), "older");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"ro"});
    fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(dir / "ro");

#ifndef _WIN32  // Windows renames no folder that holds an open file
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "put in place" : "abandoned");
        fs::create_directory(dir / "sub");
        {
            Writer w;
            ASSERT_TRUE(w.open((dir / "sub" / "out").string(), Translation::binary));
            w.write("new");
            fs::rename(dir / "sub", dir / "moved");
            if (commit) w.close();
        }
        std::vector<std::string> want;
        if (commit) want.push_back("out");
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir / "moved")) found.push_back(entry.path().filename().string());
        EXPECT_EQ(found, want);
        if (commit) {
            EXPECT_EQ(kit_test::read_file(dir / "moved" / "out"), "new");
        }
        fs::remove_all(dir / "moved");
    }
#endif
}

#ifndef _WIN32
// An interrupt that lands once the output is in place ends the run as done,
// with the status the files before it left, when no file of the program's is
// left to do; one before the output is in place, or with files still to do,
// ends it by the signal (the older output kept, no temporary file).
TEST(Interrupts, OnceTheOutputIsInPlaceTheRunIsDone) {
    struct Case {
        const char* what;
        bool committed;
        bool last;
        int status_before;
        int exit_status;  // -1: ended by the signal
    };
    const Case cases[] = {
        {"before the rename", false, true, 0, -1},
        {"after the rename", true, true, 0, 0},
        {"after the rename, files still to do", true, false, 0, -1},
        {"after the rename, an earlier file failed", true, true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit_test::TempDir dir;
        dir.write("out", "older");
        const std::string out = (dir / "out").string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kit::begin_run(c.last, c.status_before);
            kit::OutputFile file;
            std::string reason;
            if (!file.open(out, reason)) _exit(20);
            std::fputs("new", file.stream());
            if (c.committed && !file.commit(reason)) _exit(21);
            std::raise(SIGINT);
            _exit(22);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.exit_status >= 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        }
        EXPECT_EQ(dir.read("out"), c.committed ? "new" : "older");
        EXPECT_EQ(dir.files(), std::vector<std::string>{"out"});
    }
}
#endif

// Control bytes in a message (a name or a text quoted in it) show escaped;
// the line end, UTF-8 and code page bytes as they are. So in a failure's
// message, which the same place prints.
TEST(Messages, ControlBytesShowEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain words\n", "plain words\n"},
        {"name \x1b[2J\x1b]0;title\x07 end\n", "name \\x1b[2J\\x1b]0;title\\x07 end\n"},
        {"nul \0 tab \t cr \r del \x7f\n"s, "nul \\x00 tab \\x09 cr \\x0d del \\x7f\n"},
        {"\xc3\xa9t\xc3\xa9 \xe9\x80\x9b\n", "\xc3\xa9t\xc3\xa9 \xe9\x80\x9b\n"},
    };
    for (const auto& [text, want] : cases) {
        kit::StringConsole console;
        console.print(text);
        EXPECT_EQ(console.text(), want);
        static std::string message;
        message = text;
        kit::StringConsole failed;
        const int status = kit::run_program(
            [](const std::vector<std::string>&, kit::Console&) -> int { kit::fail(kit::kStatusFailed, message); },
            {}, failed);
        EXPECT_EQ(status, kit::kStatusFailed);
        EXPECT_EQ(failed.text(), want);
    }
}

}  // namespace
