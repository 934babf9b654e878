// The programs' command lines: several script data files in one run, the
// folder (or the input in a folder) of the text library programs, -h and -V,
// and arguments a program does not take, which touch no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"
#include "tools/fixtures/archive_fixture.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"

namespace {

namespace fx = kit_fixtures::script;
using kit_test::TempDir;

const std::string kDone = "working...\nend working\n";
const std::string kArchive = "head\nblockName=string:N\ntext=string:T\n";
const std::string kList = "00000001@N@T\r\n";  // as linespill writes it for kArchive

// The tree every case starts from: script data files with dumps (a, b) and
// without (c, d), and the text library's files here and in "other".
std::map<std::string, std::string> start_tree() {
    const fx::File f = fx::every_kind();
    kit_fixtures::Archive archive;
    archive.items.push_back(kit_fixtures::normal_item("B", "hello"));
    const std::string bin = kit_fixtures::archive_bytes(archive);
    std::map<std::string, std::string> tree = {
        {"a.dat", f.bytes()}, {"a.dat.txt", f.dump()}, {"b.dat", f.bytes()}, {"b.dat.txt", f.dump()},
        {"c.dat", f.bytes()}, {"d.dat", f.bytes()},
    };
    for (const std::string folder : {"", "other/"}) {
        tree[folder + "ou.bin"] = bin;
        tree[folder + "ou.csl"] = kArchive;
        tree[folder + "ou.txt"] = kList;
    }
    return tree;
}

// Every file under the folder, by its path relative to it.
std::vector<std::string> all_files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir.path()).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out;                 // the whole output, or its start when `out_starts` is set
    std::vector<std::string> made;   // the files the run adds to the start tree
    bool out_starts = false;
};

TEST(CommandLine, ProgramsTakeWhatTheySayAndTouchNothingOtherwise) {
    const std::string sym_usage = "Usage:  symspill [--charset NAME] <dat file> [<dat file>...]\n";
    const std::string fold_usage = "Usage:  symfold [--check] [--charset NAME] <dat file> [<dat file>...]\n";
    const std::string arc_usage = "Usage:  arcspill [<folder> | <folder>/ou.bin]\n";
    const std::string spill_usage = "Usage:  linespill [--charset NAME] [<folder> | <folder>/ou.csl]\n";
    const std::string fold_list_usage =
        "Usage:  linefold [--check] [--charset NAME] [<folder> | <folder>/ou.csl | <folder>/ou.txt]\n";
    const std::vector<Case> cases = {
        // Script data files: each in turn, each with its own messages; the
        // status of the first failure.
        {"symspill", {}, 1, sym_usage, {}},
        {"symspill", {"c.dat"}, 0, kDone, {"c.dat.txt"}},
        {"symspill", {"c.dat", "d.dat"}, 0, kDone + kDone, {"c.dat.txt", "d.dat.txt"}},
        {"symspill", {"none.dat", "c.dat"}, 255, "Error open dat file none.dat: ", {"c.dat.txt"}, true},
        {"symspill", {"c.dat", "none.dat", "d.dat"}, 255, kDone + "Error open dat file none.dat: ",
         {"c.dat.txt", "d.dat.txt"}, true},
        {"symspill", {"--bogus", "c.dat"}, 1, "symspill: unknown option --bogus\n" + sym_usage, {}},
        {"symfold", {}, 1, fold_usage, {}},
        {"symfold", {"a.dat", "b.dat"}, 0, kDone + kDone, {"a.dat.new", "b.dat.new"}},
        {"symfold", {"c.dat", "a.dat"}, 2, "Error open text update of dat file:c.dat.txt: ", {"a.dat.new"}, true},
        {"symfold", {"c.dat", "none.dat"}, 2, "Error open text update of dat file:c.dat.txt: ", {}, true},
        {"symfold", {"-x"}, 1, "symfold: unknown option -x\n" + fold_usage, {}},
        // The text library programs: a folder, or their input in a folder.
        {"arcspill", {}, 0, "", {"ou_unpack.csl"}},
        {"arcspill", {"ou.bin"}, 0, "", {"ou_unpack.csl"}},
        {"arcspill", {"other"}, 0, "", {"other/ou_unpack.csl"}},
        {"arcspill", {"other/"}, 0, "", {"other/ou_unpack.csl"}},
        {"arcspill", {"other/ou.bin"}, 0, "", {"other/ou_unpack.csl"}},
        {"arcspill", {"nowhere/ou.bin"}, 255, "Don't find nowhere/ou.bin: ", {}, true},
        {"arcspill", {"nowhere"}, 1, "arcspill: nowhere is neither a folder nor ou.bin\n" + arc_usage, {}},
        {"arcspill", {"other/ou.csl"}, 1, "arcspill: other/ou.csl is neither a folder nor ou.bin\n" + arc_usage, {}},
        {"arcspill", {"other", "."}, 1, "arcspill: one folder at most, not 2 arguments\n" + arc_usage, {}},
        {"arcspill", {"--check"}, 1, "arcspill: unknown option --check\n" + arc_usage, {}},
        {"linespill", {"other"}, 0, kDone, {}},
        {"linespill", {"other/ou.csl"}, 0, kDone, {}},
        {"linespill", {"other/ou.txt"}, 1, "linespill: other/ou.txt is neither a folder nor ou.csl\n" + spill_usage, {}},
        {"linespill", {"--charset"}, 1, "linespill: --charset needs NAME\n" + spill_usage, {}},
        {"linefold", {}, 0, kDone, {"ou.cls.new"}},
        {"linefold", {"other"}, 0, kDone, {"other/ou.cls.new"}},
        {"linefold", {"other/ou.csl"}, 0, kDone, {"other/ou.cls.new"}},
        {"linefold", {"other/ou.txt"}, 0, kDone, {"other/ou.cls.new"}},
        {"linefold", {"--check", "other"}, 0, "no faults in other/ou.txt\n", {}},
        {"linefold", {"other", "--check"}, 0, "no faults in other/ou.txt\n", {}},
        {"linefold", {"ou.cls.new"}, 1, "linefold: ou.cls.new is neither a folder nor ou.csl or ou.txt\n" + fold_list_usage, {}},
        {"linefold", {"--check=yes"}, 1, "linefold: --check takes no value\n" + fold_list_usage, {}},
    };
    for (const Case& c : cases) {
        std::string label = c.program;
        for (const std::string& a : c.args) label += " " + a;
        TempDir dir;
        std::filesystem::create_directory(dir / "other");
        const auto tree = start_tree();
        for (const auto& [name, bytes] : tree) kit_test::write_file(dir.path() / name, bytes);

        const auto r = kit_test::run(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << label << ": " << r.out;
        if (c.out_starts) {
            EXPECT_TRUE(r.out.starts_with(c.out)) << label << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << label;
        }
        std::vector<std::string> want;
        for (const auto& [name, bytes] : tree) want.push_back(name);
        want.insert(want.end(), c.made.begin(), c.made.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(all_files(dir), want) << label;
        for (const auto& [name, bytes] : tree) {
            // The files there before are as they were, the dumps and lists
            // rewritten with the same bytes.
            EXPECT_TRUE(dir.read(name) == bytes) << label << ": " << name;
        }
    }
}

// -h and -V are --help and --version, anywhere on the line: the help's usage
// line first, then the options, and nothing touched.
TEST(CommandLine, ShortHelpAndVersion) {
    for (const char* program : {"symspill", "symfold", "arcspill", "linespill", "linefold"}) {
        TempDir dir;
        dir.write("ou.bin", "not read");
        const auto help = kit_test::run(program, {"-h"}, dir.path());
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_TRUE(help.out.starts_with("Usage:  " + std::string(program))) << help.out;
        EXPECT_NE(help.out.find("\n  -h, --help "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\n  -V, --version "), std::string::npos) << help.out;
        EXPECT_EQ(kit_test::run(program, {"--help"}, dir.path()).out, help.out) << program;
        EXPECT_EQ(kit_test::run(program, {"x.dat", "-h"}, dir.path()).out, help.out) << program;

        const auto version = kit_test::run(program, {"-V"}, dir.path());
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out, std::string(program) + " " + KIT_VERSION + "\n");
        EXPECT_EQ(kit_test::run(program, {"--version"}, dir.path()).out, version.out) << program;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"ou.bin"}) << program;
    }
}

// After "--" a name that starts with "-" is a file's.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    TempDir dir;
    dir.write("-x.dat", fx::every_kind().bytes());
    const auto r = kit_test::run("symspill", {"--", "-x.dat"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("-x.dat.txt"), fx::every_kind().dump());
}

}  // namespace
