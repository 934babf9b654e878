// pospill and pofold on the data file's side: a data file read once (a pipe
// or FIFO gives what the file gives), a kind given that the content
// contradicts, files with no texts or cut short, bytes that pass as they
// are, hostile input in fixed memory, and identities that stay put from one
// version of a file to the next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "po/po.hpp"
#include "tests/support/harness.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kit_test::TempDir;
using namespace std::chrono_literals;
namespace script = kit_fixtures::script;

// A PO that translates every text of a template by itself (msgstr a copy
// of msgid, as msgen makes it): the template's lines are single lines.
std::string copied_translation(const std::string& pot) {
    std::string po;
    std::string msgid;
    std::size_t at = 0;
    while (at < pot.size()) {
        std::size_t lf = pot.find('\n', at);
        if (lf == std::string::npos) lf = pot.size();
        std::string line = pot.substr(at, lf - at);
        at = lf + 1;
        if (line.starts_with("msgid ")) msgid = line.substr(6);
        if (line == "msgstr \"\"" && msgid != "\"\"") line = "msgstr " + msgid;
        po += line + "\n";
    }
    return po;
}

// Writes `bytes` to `fd` and closes it.
void feed(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Runs `program` with the data file `name` in `dir` coming through a FIFO.
kit_test::RunResult through_fifo(const TempDir& dir, const std::string& name, const std::string& bytes,
                                 const char* program, const std::vector<std::string>& args) {
    fs::remove(dir / name);
    EXPECT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    std::thread feeder([&] {
        const int fd = kit_test::open_fifo_to_write(dir / name);
        if (fd >= 0) feed(fd, bytes);
    });
    auto r = kit_test::run(program, args, dir.path());
    feeder.join();
    fs::remove(dir / name);
    return r;
}

// Runs `program` with `bytes` on its standard input, a pipe.
kit_test::RunResult through_pipe(const TempDir& dir, const std::string& bytes, const char* program,
                                 const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::thread feeder([&] { feed(fds[1], bytes); });
    auto r = kit_test::run(program, args, dir.path());
    feeder.join();
    dup2(saved, STDIN_FILENO);
    ::close(saved);
    return r;
}

// Both kinds of data file through a FIFO (pospill, pofold) and a pipe
// (pofold), each over 1 MB and told by its content: every byte arrives.
TEST(PoDataFile, ReadOnceThroughFifoAndPipe) {
    if (kit_test::foreign_programs()) GTEST_SKIP() << "FIFOs and pipes of this system only";
    struct Input {
        std::string name;
        std::string bytes;
    };
    const std::vector<Input> inputs = {
        {"a.dat", script::random_file(4, 1200000).bytes()},
        {"ou.csl", kit_fixtures::generated_text_archive_bytes(1200000, 4)},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        TempDir dir;
        dir.write(in.name, in.bytes);
        ASSERT_EQ(kit_test::run("pospill", {in.name}, dir.path()).status, 0);
        const std::string pot = *dir.read(in.name + ".pot");
        dir.write("x.po", copied_translation(pot));
        ASSERT_EQ(kit_test::run("pofold", {in.name, "x.po", "-o", "file.out"}, dir.path()).status, 0);
        ASSERT_TRUE(dir.read("file.out") == in.bytes);

        auto r = through_fifo(dir, in.name, in.bytes, "pospill", {in.name});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(dir.read(in.name + ".pot") == pot);
        r = through_fifo(dir, in.name, in.bytes, "pofold", {in.name, "x.po", "-o", "fifo.out"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(dir.read("fifo.out") == in.bytes);
        r = through_pipe(dir, in.bytes, "pofold", {"/dev/stdin", "x.po", "-o", "pipe.out"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(dir.read("pipe.out") == in.bytes);
    }
}

// A kind given that the content contradicts is refused in one line, and
// nothing is written; a script data file without symbols is one with no
// texts; an archive cut within an item spills with a warning naming its
// lines.
TEST(PoDataFile, KindsAndFilesWithoutTexts) {
    TempDir dir;
    script::File with_texts;
    with_texts.records = {script::string_list("Menu", {"Open", "Close"})};
    dir.write("a.dat", with_texts.bytes());
    dir.write("a.dat.pot", "an older template");
    auto r = kit_test::run("pospill", {"--kind", "texts", "a.dat"}, dir.path());
    EXPECT_EQ(r.out, "a.dat is a script data file, not a text archive (--kind texts)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("a.dat.pot"), "an older template");
    dir.write("x.po", "");
    r = kit_test::run("pofold", {"--kind", "texts", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, "a.dat is a script data file, not a text archive (--kind texts)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("a.dat.new"));

    script::File empty;
    empty.tail = "code tail bytes";
    dir.write("none.dat", empty.bytes());
    r = kit_test::run("pospill", {"none.dat"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "none.dat.pot: 0 texts\n");
    EXPECT_EQ(po::parse(dir.read("none.dat.pot").value_or("")).size(), 1u);  // the header alone
    r = kit_test::run("pofold", {"none.dat", "none.dat.pot"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("none.dat.new"), empty.bytes());

    const std::string whole = kit_fixtures::text_archive_bytes({{"B1", "one", "", 0}, {"B2", "two", "", 0}});
    const std::size_t cut = whole.find("text=string:two");
    dir.write("ou.csl", whole.substr(0, cut));
    r = kit_test::run("pospill", {"ou.csl"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const auto lines_before = [&](std::size_t at) { return std::count(whole.begin(), whole.begin() + at, '\n'); };
    const std::size_t name_line = lines_before(whole.find("blockName=string:B2")) + 1;
    EXPECT_EQ(r.out, "warning: ou.csl ends within an item: the block name of line " + std::to_string(name_line) +
                         " has no text line after it, and line " + std::to_string(lines_before(cut) + 1) +
                         " is the last (was the file cut short?)\nou.csl.pot: 1 texts\n");
}

// A 0x1A inside a text passes both ways, so that a copy of every text
// folds back byte for byte; as the archive's last byte it is the end mark,
// no part of the last text. Texts that are not UTF-8 are left out with one
// hint of --charset, with their count.
TEST(PoDataFile, BytesAsTheyAre) {
    TempDir dir;
    const std::string csl = kit_fixtures::text_archive_bytes({{"B1", "a\x1A" "b", "", 0},
                                                              {"B2", "gr\xFC\xDF", "", 0},
                                                              {"B3", "caf\xE9", "", 0}}) +
                            "\ttext=string:last\x1A";
    dir.write("ou.csl", csl);
    auto r = kit_test::run("pospill", {"ou.csl"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string hint = "warning: 2 texts of ou.csl left out for bytes that are not UTF-8: if the texts are in a "
                             "code page, give it with --charset (as --charset cp1252)\n";
    EXPECT_NE(r.out.find(hint), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--charset"), r.out.find(hint) + hint.find("--charset")) << "one hint only";
    const std::string pot = *dir.read("ou.csl.pot");
    std::vector<std::string> ids;
    for (const po::Entry& e : po::parse(pot)) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"", "a\x1A" "b", "last"}));
    dir.write("x.po", copied_translation(pot));
    r = kit_test::run("pofold", {"ou.csl", "x.po"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.read("ou.csl.new") == csl);
}

// Hostile data files: endless zero bytes are refused at once, and a line of
// 40 MB without a marker passes in fixed memory.
TEST(PoDataFile, HostileInputInFixedMemory) {
    if (kit_test::foreign_programs()) GTEST_SKIP() << "/dev/zero and the peak memory of this system only";
    TempDir dir;
    auto r = kit_test::run("pospill", {"--kind", "texts", "/dev/zero"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("holds zero bytes: no text"), std::string::npos) << r.out;
    std::string csl = "\tblockName=string:B\n" + std::string(40 << 20, 'x') + "\n\ttext=string:T\n";
    dir.write("ou.csl", csl);
    const std::size_t size = csl.size();
    std::string().swap(csl);  // not in the programs' peak memory, which counts their start as a copy of this one
    dir.write("x.po", "msgctxt \"B\"\nmsgid \"T\"\nmsgstr \"U\"\n");
    for (const auto& args : {std::vector<std::string>{"ou.csl"}, std::vector<std::string>{"ou.csl", "x.po"}}) {
        r = kit_test::run(args.size() == 1 ? "pospill" : "pofold", args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        if (!kit_test::kSanitized) {
            EXPECT_LT(r.peak_memory, std::uint64_t{16} << 20) << args.size();
        }
    }
    EXPECT_EQ(fs::file_size(dir / "ou.csl.new"), size);
}

// A million texts under unique names keep their names, and a new version of
// the file (records dropped and added, some texts changed) keeps the msgctxt
// of every text that stayed: identities depend on a text's own name and its
// place among the texts of that name, nothing else.
TEST(PoDataFile, IdentitiesStayFromVersionToVersion) {
    TempDir dir;
    const auto version = [](int v) {
        script::File f;
        for (int r = 0; r < 260; ++r) {
            if (v == 2 && r % 50 == 7) continue;  // dropped in version 2
            std::vector<std::string> strings;
            for (int k = 0; k < 4000; ++k) strings.push_back(std::to_string(k % 10) + (v == 2 && k % 97 == 0 ? "b" : "a"));
            // A few names repeat: each of their records keeps its place among them.
            const std::string name = r % 20 == 0 ? "Same" : "R" + std::to_string(r);
            f.records.push_back(script::string_list(name, strings));
            if (v == 2 && r % 60 == 30) f.records.push_back(script::string_list("New" + std::to_string(r), {"n"}));
        }
        return f.bytes();
    };
    // Each version's msgctxts in order: by their base and msgid for the
    // unique names, in a list for the repeated one.
    struct Given {
        std::map<std::string, std::string> unique;  // base and msgid: msgctxt
        std::vector<std::string> same;
    };
    const auto contexts = [&](int v) {
        dir.write("a.dat", version(v));
        EXPECT_EQ(kit_test::run("pospill", {"a.dat"}, dir.path()).status, 0);
        Given given;
        const std::string pot = *dir.read("a.dat.pot");
        std::string context;
        for (std::size_t at = 0; at < pot.size();) {
            const std::size_t lf = pot.find('\n', at);
            const std::string line = pot.substr(at, lf - at);
            at = lf + 1;
            if (line.starts_with("msgctxt ")) context = line.substr(8);
            if (!line.starts_with("msgid ") || context.empty()) continue;
            if (context.starts_with("\"Same#")) {
                given.same.push_back(context);
            } else {
                given.unique[context.substr(0, context.find('@')) + " " + line] = context;
            }
        }
        return given;
    };
    const Given v1 = contexts(1);
    ASSERT_GT(v1.unique.size(), 900000u);
    for (const auto& [key, context] : v1.unique) ASSERT_EQ(context.find('@'), std::string::npos) << key;
    ASSERT_EQ(v1.same.size(), 13u * 4000);
    EXPECT_EQ(v1.same[4000 * 12 + 6], "\"Same#7@13\"");
    const Given v2 = contexts(2);
    std::size_t kept = 0;
    for (const auto& [key, context] : v2.unique) {
        const auto it = v1.unique.find(key);
        if (it == v1.unique.end()) continue;
        ++kept;
        EXPECT_EQ(context, it->second) << key;
    }
    EXPECT_GT(kept, 800000u);
    EXPECT_EQ(v2.same, v1.same);
}

}  // namespace
