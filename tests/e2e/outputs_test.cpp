// What every program promises about the files it is given: an output takes
// its new bytes only when the run succeeds (failures, write errors,
// interrupts and racing runs leave the older output byte for byte), an output
// that is an input is refused, and inputs may be pipes. Each case runs the
// real programs in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.hpp"
#include "tools/fixtures/archive_fixture.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kit_test::TempDir;
using namespace std::chrono_literals;

struct Input {
    std::string name;
    std::string open_failure;  // the message start when it cannot be opened
    int open_status;
};

struct Program {
    std::string name;
    std::vector<std::string> args;
    std::vector<Input> inputs;
    std::string output;
    std::string create_failure;  // the message start when the output cannot be made
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"symspill", {"a.dat"}, {{"a.dat", "Error open dat file a.dat", 255}}, "a.dat.txt",
         "Error create dump file:a.dat.txt"},
        {"symfold",
         {"a.dat"},
         {{"a.dat", "Error open dat file a.dat", 255},
          {"a.dat.txt", "Error open text update of dat file:a.dat.txt", 2}},
         "a.dat.new",
         "Error create new dat file:a.dat.new"},
        {"arcspill", {}, {{"ou.bin", "Don't find ou.bin", 255}}, "ou_unpack.csl", "Cannot create ou_unpack.csl"},
        {"linespill", {}, {{"ou.csl", "Error open input file ou.csl", 255}}, "ou.txt",
         "Error create output file ou.txt"},
        {"linefold",
         {},
         {{"ou.csl", "Error open input file ou.csl", 255}, {"ou.txt", "Error open input file ou.txt", 255}},
         "ou.cls.new",
         "Error create output file ou.cls.new"},
    };
    return all;
}

// Valid inputs of about `size` bytes for program `p` in `dir`; the second
// input of a fold is what the spill beside it writes.
void make_inputs(const Program& p, const TempDir& dir, std::uint64_t size) {
    const auto path = [&](const char* name) { return (dir / name).string(); };
    if (p.name == "symspill" || p.name == "symfold") {
        ASSERT_TRUE(kit_fixtures::script::write_random_file(path("a.dat"), 5, size));
        if (p.name == "symfold") {
            ASSERT_EQ(kit_test::run("symspill", {"a.dat"}, dir.path()).status, 0);
        }
    } else if (p.name == "arcspill") {
        kit_fixtures::generate_archive(path("ou.bin"), size, 5);
    } else {
        kit_fixtures::generate_text_archive(path("ou.csl"), size, 5);
        if (p.name == "linefold") {
            ASSERT_EQ(kit_test::run("linespill", {}, dir.path()).status, 0);
        }
    }
}

// The output of a whole run over the inputs in `dir`, which it leaves as they were.
std::string reference_output(const Program& p, const TempDir& dir) {
    const auto r = kit_test::run(p.name, p.args, dir.path());
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.out;
    std::string out = dir.read(p.output).value_or("");
    fs::remove(dir / p.output);
    return out;
}

// The names in `dir` that are temporary files of `output`.
std::vector<std::string> temporaries(const TempDir& dir, const std::string& output) {
    std::vector<std::string> found;
    for (const std::string& name : dir.files()) {
        if (name.starts_with("." + output + ".tmp-")) found.push_back(name);
    }
    return found;
}

std::vector<std::string> input_names(const Program& p) {
    std::vector<std::string> names;
    for (const Input& in : p.inputs) names.push_back(in.name);
    return names;
}

// The inputs and the output, and nothing else, in `dir`.
void expect_only_inputs_and_output(const Program& p, const TempDir& dir) {
    std::vector<std::string> want = input_names(p);
    want.push_back(p.output);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.files(), want) << p.name;
}

const std::string kOlder = "an older output, kept byte for byte\n";

#define SKIP_FOREIGN() \
    if (kit_test::foreign_programs()) GTEST_SKIP() << "signals, FIFOs, links and limits of this system only"

// A write that fails midway (the file size limit): the message with the
// system's reason, and the older output as it was.
TEST(SafeOutputs, WriteFailureKeepsTheOlderOutput) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 3 << 20);
        dir.write(p.output, kOlder);
        kit_test::Started run = kit_test::start(p.name, p.args, dir.path(), {std::uint64_t{256} << 10});
        const auto r = run.wait();
        EXPECT_TRUE(r.out.ends_with("Error writing " + p.output + ": " + kit_test::reason(EFBIG) + "\n")) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(dir.read(p.output), kOlder);
        expect_only_inputs_and_output(p, dir);
    }
}

// Interrupted after it started: SIGINT, SIGTERM and SIGHUP end the run with
// the older output intact and no temporary file; after SIGKILL the older
// output is intact too, and at most a temporary file is left.
TEST(SafeOutputs, InterruptedRunsLeaveTheOlderOutput) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 64 << 20);
        // A slow machine may finish a run before its signal lands: the run
        // then ends as done, with the whole output.
        const std::string whole = reference_output(p, dir);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(signal_number);
            dir.write(p.output, kOlder);
            kit_test::Started run = kit_test::start(p.name, p.args, dir.path());
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (temporaries(dir, p.output).empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200us);
            }
            run.signal(signal_number);
            const auto r = run.wait();
            if (r.status == 0) {
                EXPECT_TRUE(dir.read(p.output) == whole) << "a run ended as done with another output";
                EXPECT_TRUE(temporaries(dir, p.output).empty());
                continue;
            }
            ASSERT_EQ(r.status, 1000 + signal_number) << r.out;
            EXPECT_EQ(dir.read(p.output), kOlder);
            const std::vector<std::string> left = temporaries(dir, p.output);
            if (signal_number == SIGKILL) {
                EXPECT_LE(left.size(), 1u);
                for (const std::string& name : left) fs::remove(dir / name);
            } else {
                EXPECT_TRUE(left.empty());
            }
            expect_only_inputs_and_output(p, dir);
        }
    }
}

// Two runs at once on the same output: each succeeds, and the output is
// always one whole output.
TEST(SafeOutputs, RacingRunsLeaveOneWholeOutput) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 4 << 20);
        const std::string whole = reference_output(p, dir);
        for (int round = 0; round < 3; ++round) {
            dir.write(p.output, kOlder);
            kit_test::Started first = kit_test::start(p.name, p.args, dir.path());
            kit_test::Started second = kit_test::start(p.name, p.args, dir.path());
            EXPECT_EQ(first.wait().status, 0);
            EXPECT_EQ(second.wait().status, 0);
            EXPECT_TRUE(dir.read(p.output) == whole) << "round " << round;
            expect_only_inputs_and_output(p, dir);
        }
    }
}

// An output that is one of the inputs under another name, by a symbolic or a
// hard link: refused before anything is made, every input intact.
TEST(SafeOutputs, OutputLinkedToAnInputIsRefused) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        TempDir dir;
        make_inputs(p, dir, 64 << 10);
        std::vector<std::string> before;
        for (const Input& in : p.inputs) before.push_back(*dir.read(in.name));
        for (const Input& in : p.inputs) {
            for (const bool hard : {false, true}) {
                SCOPED_TRACE(p.name + " " + in.name + (hard ? " hard link" : " symbolic link"));
                fs::remove(dir / p.output);
                if (hard) {
                    fs::create_hard_link(dir / in.name, dir / p.output);
                } else {
                    fs::create_symlink(in.name, dir / p.output);
                }
                const auto r = kit_test::run(p.name, p.args, dir.path());
                EXPECT_EQ(r.out, p.create_failure + ": it is the same file as the input " + in.name + "\n");
                EXPECT_EQ(r.status, 255);
                for (std::size_t i = 0; i < p.inputs.size(); ++i) {
                    EXPECT_TRUE(dir.read(p.inputs[i].name) == before[i]) << p.inputs[i].name;
                }
                EXPECT_EQ(fs::is_symlink(dir / p.output), !hard);
                expect_only_inputs_and_output(p, dir);
            }
        }
    }
}

// An input that is a folder, or missing: its open-failure message with the
// reason, and the older output as it was.
TEST(SafeOutputs, InputThatCannotBeReadTouchesNothing) {
    for (const Program& p : programs()) {
        for (const Input& in : p.inputs) {
            for (const bool folder : {true, false}) {
                SCOPED_TRACE(p.name + " " + in.name + (folder ? " a folder" : " missing"));
                TempDir dir;
                make_inputs(p, dir, 4 << 10);
                dir.write(p.output, kOlder);
                fs::remove(dir / in.name);
                if (folder) fs::create_directory(dir / in.name);
                const auto r = kit_test::run(p.name, p.args, dir.path());
                EXPECT_EQ(r.out, in.open_failure + ": " +
                                     kit_test::reason(folder ? kit_test::folder_error() : ENOENT) + "\n");
                EXPECT_EQ(r.status, in.open_status);
                EXPECT_EQ(dir.read(p.output), kOlder);
                EXPECT_EQ(dir.files().size(), p.inputs.size() + 1 - (folder ? 0 : 1));
            }
        }
    }
}

// The output replaced by a run keeps the permission bits it had, and a
// symbolic link as the output keeps leading to the file that is replaced.
TEST(SafeOutputs, ReplacedOutputKeepsItsBitsAndItsLink) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 64 << 10);
        const std::string whole = reference_output(p, dir);

        dir.write(p.output, kOlder);
        fs::permissions(dir / p.output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(kit_test::run(p.name, p.args, dir.path()).status, 0);
        EXPECT_TRUE(dir.read(p.output) == whole);
        EXPECT_EQ(fs::status(dir / p.output).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

        fs::remove(dir / p.output);
        fs::create_directory(dir / "kept");
        kit_test::write_file(dir / "kept" / "target", kOlder);
        fs::create_symlink("kept/target", dir / p.output);
        EXPECT_EQ(kit_test::run(p.name, p.args, dir.path()).status, 0);
        EXPECT_TRUE(fs::is_symlink(dir / p.output));
        EXPECT_TRUE(kit_test::read_file(dir / "kept" / "target") == whole);
        EXPECT_EQ(fs::read_symlink(dir / p.output), "kept/target");
        EXPECT_EQ(fs::directory_iterator(dir / "kept")->path().filename(), "target");
        fs::remove_all(dir / "kept");
    }
}

// Each input read through a FIFO gives the output that the file gives.
TEST(SafeOutputs, InputsThroughAFifo) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        TempDir dir;
        make_inputs(p, dir, 1 << 20);
        const std::string whole = reference_output(p, dir);
        for (const Input& in : p.inputs) {
            SCOPED_TRACE(p.name + " " + in.name);
            const std::string bytes = *dir.read(in.name);
            fs::remove(dir / in.name);
            ASSERT_EQ(mkfifo((dir / in.name).c_str(), 0600), 0);
            std::thread feeder([&] {
                const int fd = kit_test::open_fifo_to_write(dir / in.name);
                if (fd < 0) return;
                for (std::size_t at = 0; at < bytes.size();) {
                    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
                ::close(fd);
            });
            const auto r = kit_test::run(p.name, p.args, dir.path());
            feeder.join();
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(dir.read(p.output) == whole);
            fs::remove(dir / p.output);
            fs::remove(dir / in.name);
            dir.write(in.name, bytes);
        }
    }
}

// A text to be read a second time (the closing line's string, too long to
// be held) from an archive that comes through a FIFO: a clear failure, not a
// wait for a writer that never comes.
TEST(SafeOutputs, FifoInputThatWouldBeReadTwice) {
    SKIP_FOREIGN();
    TempDir dir;
    kit_fixtures::Archive a;
    a.items = {kit_fixtures::normal_item("B", "text")};
    a.items[0].close = {3, std::string(100000, 'c')};
    const std::string bytes = kit_fixtures::archive_bytes(a);
    ASSERT_EQ(mkfifo((dir / "ou.bin").c_str(), 0600), 0);
    dir.write("ou_unpack.csl", kOlder);
    std::thread feeder([&] {
        const int fd = kit_test::open_fifo_to_write(dir / "ou.bin");
        if (fd < 0) return;
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const auto r = kit_test::run("arcspill", {}, dir.path());
    feeder.join();
    EXPECT_TRUE(r.out.starts_with("Error reading ou.bin a second time")) << r.out;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(dir.read("ou_unpack.csl"), kOlder);
}

// An output that is a FIFO is written in place; when its reader goes away
// early, the run ends with a write error (not killed by SIGPIPE).
TEST(SafeOutputs, OutputToAPipeThatClosesEarly) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 4 << 20);
        ASSERT_EQ(mkfifo((dir / p.output).c_str(), 0600), 0);
        const int fd = ::open((dir / p.output).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        kit_test::Started run = kit_test::start(p.name, p.args, dir.path());
        // A few bytes read, then the reader is gone.
        char some[16];
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (::read(fd, some, sizeof some) <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ::close(fd);
        const auto r = run.wait();
        EXPECT_TRUE(r.out.ends_with("Error writing " + p.output + ": " + kit_test::reason(EPIPE) + "\n")) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(temporaries(dir, p.output).empty());
    }
}

// Outputs that are no regular file are written in place: a link to
// /dev/null stays a link, and the run succeeds.
TEST(SafeOutputs, OutputToTheNullDevice) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 64 << 10);
        fs::create_symlink("/dev/null", dir / p.output);
        const auto r = kit_test::run(p.name, p.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(dir / p.output));
        expect_only_inputs_and_output(p, dir);
    }
}

// A folder that takes no new file, with an output that can be written: the
// output is written in place.
TEST(SafeOutputs, FolderWithoutWritePermission) {
    SKIP_FOREIGN();
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 64 << 10);
        const std::string whole = reference_output(p, dir);
        dir.write(p.output, kOlder);
        fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
        const auto r = kit_test::run(p.name, p.args, dir.path());
        fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(dir.read(p.output) == whole);
    }
}

// A second interrupt close behind the first (a second Ctrl+C, a timeout's
// signal after a kill) waits until the first one's cleanup is done: the run
// ends by a signal, with the older output and no temporary file, every time.
TEST(SafeOutputs, SecondInterruptDuringTheCleanup) {
    SKIP_FOREIGN();
    const Program& p = programs()[3];  // linespill: reads ahead and writes behind on threads
    TempDir dir;
    make_inputs(p, dir, 32 << 20);
    // What a run that ends undisturbed writes: a slow machine may finish the
    // run before the first signal lands, which then ends it as done.
    const std::string whole = reference_output(p, dir);
    const int pairs[][2] = {{SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGHUP}};
    for (int round = 0; round < 30; ++round) {
        const int* pair = pairs[round % 3];
        SCOPED_TRACE("round " + std::to_string(round));
        dir.write(p.output, kOlder);
        kit_test::Started run = kit_test::start(p.name, p.args, dir.path());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (temporaries(dir, p.output).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200us);
        }
        run.signal(pair[0]);
        // From at once to a few tenths of a millisecond later, while the first one's cleanup runs.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 10 * 40));
        run.signal(pair[1]);
        const auto r = run.wait();
        if (r.status == 0) {
            EXPECT_TRUE(dir.read(p.output) == whole) << "a run ended as done with another output";
        } else {
            EXPECT_TRUE(r.status == 1000 + pair[0] || r.status == 1000 + pair[1]) << r.status << ": " << r.out;
            EXPECT_TRUE(dir.read(p.output) == kOlder) << "the older output was not kept";
        }
        EXPECT_TRUE(temporaries(dir, p.output).empty());
        expect_only_inputs_and_output(p, dir);
    }
}

// An input rewritten in place (as cp does) while the run reads it: the run
// fails naming it, and the older output stays. The second input comes
// through a FIFO, so that the change lands after the first was opened.
TEST(SafeOutputs, InputRewrittenWhileItIsRead) {
    SKIP_FOREIGN();
    for (const Program& p : programs()) {
        if (p.inputs.size() < 2) continue;
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 1 << 20);
        const std::string& first = p.inputs[0].name;
        const std::string& second = p.inputs[1].name;
        const std::string bytes = *dir.read(second);
        fs::remove(dir / second);
        ASSERT_EQ(mkfifo((dir / second).c_str(), 0600), 0);
        dir.write(p.output, kOlder);
        kit_test::Started run = kit_test::start(p.name, p.args, dir.path());
        const int fd = kit_test::open_fifo_to_write(dir / second);
        ASSERT_GE(fd, 0);
        // The same bytes again, as cp writes them: only the file's times tell.
        const std::string again = *dir.read(first);
        dir.write(first, again);
        fs::last_write_time(dir / first, fs::last_write_time(dir / first) - 1h);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
        const auto r = run.wait();
        EXPECT_TRUE(r.out.ends_with(first + " changed while it was read\n")) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(dir.read(p.output), kOlder);
        expect_only_inputs_and_output(p, dir);
    }
}

// An output that is no regular file by its given name alone: /dev/stdout
// into a pipe is written straight through.
TEST(SafeOutputs, OutputToStandardOutputThroughAPipe) {
    SKIP_FOREIGN();
    TempDir dir;
    ASSERT_TRUE(kit_fixtures::script::write_random_file((dir / "a.dat").string(), 5, 64 << 10));
    ASSERT_EQ(kit_test::run("pospill", {"a.dat"}, dir.path()).status, 0);
    const auto r = kit_test::run("pofold", {"-o", "/dev/stdout", "a.dat", "a.dat.pot"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(*dir.read("a.dat")), std::string::npos);
}

// An output name so long that the temporary file's usual name is over the
// system's limit: written through a shorter one.
TEST(SafeOutputs, OutputWithTheLongestName) {
    SKIP_FOREIGN();
    TempDir dir;
    const std::string name(250, 'd');
    ASSERT_TRUE(kit_fixtures::script::write_random_file((dir / name).string(), 5, 64 << 10));
    const auto r = kit_test::run("symspill", {name}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{name, name + ".txt"}));
}

}  // namespace

// The plain promise, which every build keeps, the Windows one included: a run
// that succeeds puts its whole output in place of an older one; a run that
// fails midway (an input cut short, a list whose lines were reordered) leaves
// the older output as it was; neither leaves a temporary file.
TEST(SafeOutputs, SuccessReplacesAndFailureKeepsTheOlderOutput) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        make_inputs(p, dir, 64 << 10);
        const std::string whole = reference_output(p, dir);
        ASSERT_FALSE(whole.empty());

        dir.write(p.output, kOlder);
        auto r = kit_test::run(p.name, p.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir.read(p.output), whole);
        expect_only_inputs_and_output(p, dir);

        // A run that fails after it started. linespill takes any cut of an
        // archive as a whole, shorter archive, so it has no such failure.
        if (p.name == "linespill") continue;
        if (p.name == "linefold") {
            // The first two list lines swapped: the second is out of order.
            std::string list = dir.read("ou.txt").value_or("");
            const auto first = list.find('\n') + 1;
            const auto second = list.find('\n', first) + 1;
            list = list.substr(first, second - first) + list.substr(0, first) + list.substr(second);
            dir.write("ou.txt", list);
        } else {
            const std::string& cut = p.inputs.back().name;
            fs::resize_file(dir / cut, fs::file_size(dir / cut) / 2);
        }
        dir.write(p.output, kOlder);
        r = kit_test::run(p.name, p.args, dir.path());
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(dir.read(p.output), kOlder);
        expect_only_inputs_and_output(p, dir);
    }
}
