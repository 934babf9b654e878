// linefold end to end: the text archive "ou.csl" and the line list "ou.txt"
// in, "ou.cls.new" out, compared byte for byte together with the console and
// the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stream/stream.hpp"
#include "tests/support/harness.hpp"
#include "tools/fixtures/sample_inputs.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

using kit_test::TempDir;
using namespace std::string_literals;

// The console of a complete fold. A fold that stops at a fault prints the same first line and then
// the fault line in place of "end working".
const std::string kDone = "working...\nend working\n";

// Two items: block names at lines 1 and 3, texts at lines 2 and 4.
const std::string kArchive =
    "head\n"
    "\t\tblockName=string:B1\n"
    "\t\t\t\ttext=string:Hello\n"
    "\t\tblockName=string:B2\n"
    "\t\t\t\ttext=string:World\n"
    "tail\n";
const std::string kList = "00000001@B1@Hello\r\n00000003@B2@World\r\n";

// kArchive with the two texts given.
std::string archive_with(const std::string& first, const std::string& second) {
    // The texts go in raw, so each caller supplies the line end after a text. For example,
    // archive_with("A\n", "B\n") is kArchive with Hello and World replaced, and a text without
    // "\n" joins the next archive line.
    return "head\n\t\tblockName=string:B1\n\t\t\t\ttext=string:" + first + "\t\tblockName=string:B2\n\t\t\t\ttext=string:" +
           second + "tail\n";
}

// One fold run. When status is 0 the new "ou.cls.new" must equal merged; otherwise it must still
// hold the "earlier" bytes written before the run.
struct Case {
    const char* what;
    std::string archive;
    std::string list;
    std::string out;
    int status;
    std::string merged = {};  // for a run that succeeds
};

// A merge that stops at a fault of the list, and a check of the same files:
// the check finds that fault first, on the same line, in the same words.
void expect_check_agrees(const TempDir& dir, const std::string& merge_out, const std::vector<std::string>& options) {
    // Only output that starts with this line and has a fault line after it is compared. An error
    // printed before the fold starts, such as a missing input, has no fault line for the check to
    // repeat.
    const std::string working = "working...\n";
    // For example, kDone alone has more after "working...\n", but ErrorOpen-style messages without
    // "working..." return here.
    if (!merge_out.starts_with(working) || merge_out.size() == working.size()) return;
    std::vector<std::string> args = options;
    args.push_back("--check");
    const auto r = kit_test::run("linefold", args, dir.path());
    // The merge's fault line keeps its "\n", so the check's first line is cut after its own first
    // "\n" to match.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), merge_out.substr(working.size())) << "linefold --check";
    // A check that finds a fault exits with the same status 255 as a fold that stops.
    EXPECT_EQ(r.status, 255) << "linefold --check";
}

// Each case over an older "ou.cls.new": a run that fails leaves it as it was.
// A fold that fails is checked as well: the check names the same fault.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ou.csl", c.archive);
        dir.write("ou.txt", c.list);
        // Stands for the output of an earlier run; a fold that fails must leave these bytes as
        // they are.
        dir.write("ou.cls.new", "earlier");
        const auto r = kit_test::run("linefold", {}, dir.path());
        // Only failed folds are cross-checked. The check runs before the output is read below, so
        // a check that wrote "ou.cls.new" would also fail that read.
        if (r.status != 0) expect_check_agrees(dir, r.out, {});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        // A failed run is expected to leave the placeholder, whatever merged holds.
        const std::string want = c.status == 0 ? c.merged : "earlier";
        if (want.size() < 100000) {
            EXPECT_EQ(dir.read("ou.cls.new"), want);
        } else {  // no diff: it would take minutes for MBs
            EXPECT_TRUE(dir.read("ou.cls.new") == want) << "the merged archive differs";
        }
        // Whether the run succeeds or fails, it leaves no other file, such as a temporary one,
        // next to the three.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"ou.cls.new", "ou.csl", "ou.txt"}));
    }
}

TEST(Linefold, Merges) {
    std::string crlf;
    // Each LF gets a CR before it. The case below expects kArchive back, so the fold writes LF
    // line ends for a CR LF archive.
    for (char c : kArchive) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // Longer than the 9000-byte archive line in the same case, so the list line, not only the
    // archive line, must be taken whole.
    const std::string long_text = std::string(20000, 'L');
    // Traced: in "00000001@B1@a@b" the number and name match what linespill wrote, so the text is
    // "a@b". In "00000001@B1 renamed@a@b" the name differs, so only "b", after the last "@", is
    // kept.
    check({
        {"an untouched list gives the archive back", kArchive, kList, kDone, 0, kArchive},
        {"CR LF line ends become LF", crlf, kList, kDone, 0, kArchive},
        {"edited texts, one emptied", kArchive, "00000001@B1@Bonjour\r\n00000003@B2@\r\n", kDone, 0,
         archive_with("Bonjour\n", "\n")},
        {"after the number and name linespill wrote, the text is all the rest, \"@\" included", kArchive,
         "00000001@B1@a@b\r\n00000003@B2@@c@\r\n", kDone, 0, archive_with("a@b\n", "@c@\n")},
        {"after an edited number or name, the text is what follows the last \"@\"", kArchive,
         "00000001@B1 renamed@a@b\r\n2@B2@@c\r\n", kDone, 0, archive_with("b\n", "c\n")},
        {"the last \"@\" just inside and just past 16 bytes from the line end", kArchive,
         "00000001@b1@a@" + std::string(14, 'b') + "\r\n00000003@b2@@" + std::string(15, 'c') + "\r\n", kDone, 0,
         archive_with(std::string(14, 'b') + "\n", std::string(15, 'c') + "\n")},
        {"short, lower-case, signed and prefixed numbers", kArchive, "  1@x@A\r\n+0xa@y@B\r\n", kDone, 0,
         archive_with("A\n", "B\n")},
        {"a byte order mark before the first number is skipped", kArchive,
         "\xEF\xBB\xBF" "00000001@B1@A\r\n00000003@B2@B\r\n", kDone, 0, archive_with("A\n", "B\n")},
        {"empty lines after the last are ignored", kArchive, kList + "\r\n\n", kDone, 0, kArchive},
        {"a lone CR and a NUL in a text are kept", kArchive, "1@B1@a\rb\r\n3@B2@c\0d\r\n"s, kDone, 0,
         archive_with("a\rb\n", "c\0d\n"s)},
        {"a last list line without line end: the archive line keeps its LF", kArchive,
         "00000001@B1@A\r\n00000003@B2@B", kDone, 0, archive_with("A\n", "B\n")},
        {"a last archive text line without LF gets none", "\t\t\t\ttext=string:T", "1@x@A\r\n", kDone, 0,
         "\t\t\t\ttext=string:A"},
        {"a last archive line without LF is copied as it is", "a\nb", "", kDone, 0, "a\nb"},
        {"0x1A is a byte of a text both ways, and the end of a file only as its last byte",
         archive_with("a\x1A" "b\n", "c\n") + "\x1A", "00000001@B1@a\x1A" "b\r\n00000003@B2@\x1A" "d\x1A\r\n\x1A", kDone, 0,
         archive_with("a\x1A" "b\n", "\x1A" "d\x1A\n")},
        {"a text with no name before it: the text follows the line's last \"@\"",
         "head\n\t\t\t\ttext=string:Hello\n", "0000000C@B1@Bonjour\r\n", kDone, 0,
         "head\n\t\t\t\ttext=string:Bonjour\n"},
        {"a second text after one name, and names after the last text with their heads",
         kArchive + "\t\t\t\ttext=string:again\n\t\tblockName=string:C\n",
         kList + "00000006@@x@y\r\n00000007@C@", kDone, 0, kArchive + "\t\t\t\ttext=string:y\n\t\tblockName=string:C\n"},
        {"names after the last text without their heads", kArchive + "\t\tblockName=string:C\n", kList, kDone, 0,
         kArchive + "\t\tblockName=string:C\n"},
        {"an empty archive needs an empty list", "", "", kDone, 0, ""},
        {"the marker inside a longer key, and after a name marker on the same line",
         "head\n\tsubtext=string:S\n\tblockName=string:Ntext=string:T\n\ttext=string:\n",
         "1@@A\r\n00000002@Ntext=string:T@B\r\n3@@C\r\n", kDone,
         0, "head\n\tsubtext=string:A\n\tblockName=string:Ntext=string:B\n\ttext=string:C\n"},
        {"long archive lines and long list lines are taken whole",
         std::string(9000, 'x') + "\ttext=string:old\n", "1@@" + long_text + "\r\n", kDone, 0,
         std::string(9000, 'x') + "\ttext=string:" + long_text + "\n"},
        {"archive lines longer than the read buffer, with a text marker and without",
         std::string(300000, 'y') + "\n" + std::string(300000, 'x') + "\ttext=string:old\n", "1@@new\r\n", kDone, 0,
         std::string(300000, 'y') + "\n" + std::string(300000, 'x') + "\ttext=string:new\n"},
    });
}

// Every way the sort-order check fails, with the output the run leaves: every
// earlier line complete and the failing line cut after its text marker.
// Lines are walked where they lie in the read buffer, and a line that runs
// past it is read by itself. A large archive (markers across the buffer's
// ends, lines longer than the buffer) merged with a list of new texts, whole
// and with a list line without "@" far down, against a line-by-line merge.
TEST(Linefold, ArchiveOfManyBuffers) {
    // Sized from the reader's buffer, so markers fall across the buffer's ends and some lines are
    // longer than the buffer.
    const std::string archive = kit_fixtures::text_archive_across_buffers(kit::Reader::kBufferSize);
    // The list for that archive, one line per text, in archive order.
    const std::string list = kit_fixtures::samples::line_list_of(archive);
    constexpr std::string_view kMarker = "text=string:";
    // The archive with the k-th text replaced by T<k>.
    const auto merged = [&] {
        std::string out;
        std::size_t k = 0;
        for (std::size_t at = 0; at < archive.size();) {
            // The line is taken with its LF, so the copy keeps each archive line end as it is.
            const std::size_t end = archive.find('\n', at) + 1;
            const std::string_view line = std::string_view(archive).substr(at, end - at);
            at = end;
            const std::size_t m = line.find(kMarker);
            if (m == std::string_view::npos) {
                out += line;
                continue;
            }
            // For example, the first text line "\ttext=string:old\n" becomes "\ttext=string:T0\n".
            out += line.substr(0, m + kMarker.size());
            // k counts texts in archive order, the same order as list line k in edited below.
            out += "T" + std::to_string(k++) + "\n";
        }
        return out;
    };
    // The list with the same new texts, and no "@" in line `stop`.
    const auto edited = [&](std::size_t stop) {
        std::string out;
        std::size_t k = 0;
        for (std::size_t at = 0; at < list.size(); ++k) {
            const std::size_t end = list.find("\r\n", at);
            std::string line = list.substr(at, end - at);
            at = end + 2;
            line = line.substr(0, line.rfind('@') + 1) + "T" + std::to_string(k);
            // All "@" go from this line only, so the fold must stop here with "no @ before the
            // text" on line stop + 1.
            if (k == stop) std::erase(line, '@');
            out += line + "\r\n";
        }
        return out;
    };
    // npos never equals a line index, so no line loses its "@" and the whole list merges.
    const std::size_t none = std::string::npos;
    const std::size_t far = 8000;
    // Makes sure the list has a line at index far, well into the archive's later buffers.
    ASSERT_GT(std::count(list.begin(), list.end(), '\n'), 10000);
    check({
        {"all texts replaced", archive, edited(none), kDone, 0, merged()},
        {"a list line without \"@\"", archive, edited(far),
         "working...\nou.txt:" + std::to_string(far + 1) + ":1: no \"@\" before the text\n", 255},
    });
}

// Every way a list fails to fold, each a real edit, with the message; the
// output stays as it was.
TEST(Linefold, ListFaults) {
    // The cases below end this message with "\n" alone, or with a clause that names the first line
    // whose number and name differ.
    const std::string ends_early = "working...\nou.txt:2:1: the list ends after 1 line, but ou.csl has 2 texts: "
                                   "a line was deleted, or two were joined";
    // Line numbers count from 1. The message shows the previous number and the current one as 8
    // digits.
    const auto order = [](int line, const char* previous, const char* current) {
        return "working...\nou.txt:" + std::to_string(line) + ":1: Wrong sort order " + previous + " " + current + "\n";
    };
    check({
        {"a first number of 0", kArchive, "00000000@B1@A\r\n00000003@B2@B\r\n", order(1, "00000000", "00000000"), 255},
        {"a first number of 0 as linespill wrote it", "blockName=string:B\ntext=string:T\n", "00000000@B@T\r\n",
         order(1, "00000000", "00000000"), 255},
        {"an edited number not above the next line's, which is as linespill wrote it", kArchive,
         "00000009@B1@A\r\n00000003@B2@B\r\n", order(2, "00000009", "00000003"), 255},
        {"a line doubled", kArchive, "00000001@B1@A\r\n00000001@B1@A\r\n00000003@B2@B\r\n",
         order(2, "00000001", "00000001"), 255},
        {"two lines swapped", kArchive, "00000003@B2@B\r\n00000001@B1@A\r\n", order(2, "00000003", "00000001"), 255},
        {"only the first 8 of 9 digits count", kArchive, "123456789@B1@A\r\n12345678@B2@B\r\n",
         order(2, "12345678", "12345678"), 255},
        {"a line without a number keeps the previous one", kArchive, "00000001@B1@A\r\nw@B2@B\r\n",
         order(2, "00000001", "00000001"), 255},
        {"a text with no name before it, untouched: no number", "head\n\t\t\t\ttext=string:Hello\n", "Hello\r\n",
         order(1, "00000000", "00000000"), 255},
        {"a text with no name before it: a number but no \"@\"", "head\n\t\t\t\ttext=string:Hello\n", "5 Hello\r\n",
         "working...\nou.txt:1:1: no \"@\" before the text\n", 255},
        {"a line for the names after the last text, but the text's own line missing",
         "head\n\t\t\t\ttext=string:T\n\t\tblockName=string:C\n", "",
         "working...\nou.txt:1:1: the list is empty, but ou.csl has 1 text\n", 255},
        {"a blank line", kArchive, "00000001@B1@A\r\n\r\n00000003@B2@B\r\n",
         "working...\nou.txt:2:1: empty line, where the line of block 00000003 belongs\n", 255},
        {"two lines joined", kArchive, "00000001@B1@A00000003@B2@B\r\n", ends_early + "\n", 255},
        {"a line deleted", kArchive, "00000003@B2@B\r\n",
         ends_early + "; line 1 is the first whose number and name are not those of ou.csl\n", 255},
        {"a 0x1A before the list's last byte is a byte of its line", kArchive,
         "00000001@B1@A\r\n\x1A" "00000003@B2@B\r\n", order(2, "00000001", "00000001"), 255},
        {"an emptied list", kArchive, "", "working...\nou.txt:1:1: the list is empty, but ou.csl has 2 texts\n", 255},
        {"a byte order mark alone", kArchive, "\xEF\xBB\xBF",
         "working...\nou.txt:1:1: the list is empty, but ou.csl has 2 texts\n", 255},
        {"a line added", kArchive, kList + "00000009@B9@more\r\n",
         "working...\nou.txt:3:1: more lines than ou.csl has texts (2); this is the first extra one\n", 255},
        {"the list saved as UTF-16", kArchive, "\xFF\xFE" "0\0" "0\0" "1\0@\0",
         "working...\nou.txt:1:1: the list is UTF-16 text; save it in the encoding linespill wrote it in\n", 255},
        {"a number but no \"@\"", kArchive, "00000001@B1@A\r\n00000003 B2 B\r\n",
         "working...\nou.txt:2:1: no \"@\" before the text\n", 255},
    });
}

// A check reads both files, writes nothing and reports every fault of the
// list, not only the first.
TEST(Linefold, CheckReportsEveryFaultAndWritesNothing) {
    std::string archive = "head\n";
    for (int k = 1; k <= 4; ++k) {
        archive += "\t\tblockName=string:B" + std::to_string(k) + "\n\t\t\t\ttext=string:old\n";
    }
    struct CheckCase {
        const char* what;
        std::string list;
        std::string out;
        int status;
    };
    // The good list's last line has no line end and is still no fault.
    for (const auto& c : std::vector<CheckCase>{
             {"a good list", "00000001@B1@A\r\n00000003@B2@B\r\n00000005@B3@C\r\n00000007@B4@D", "no faults in ou.txt\n",
              0},
             {"three faults",
              "00000001@B1@A\r\n00000003 B2 B\r\n00000003@B3@C\r\n\r\n",
              "ou.txt:2:1: no \"@\" before the text\n"
              "ou.txt:3:1: Wrong sort order 00000003 00000003\n"
              "ou.txt:4:1: empty line, where the line of block 00000007 belongs\n"
              "3 faults in ou.txt\n",
              255},
             {"a list that ends early", "00000001@B1@A\r\n00000003@B2@B\r\n",
              "ou.txt:3:1: the list ends after 2 lines, but ou.csl has 4 texts: a line was deleted, or two were "
              "joined\n1 fault in ou.txt\n",
              255},
         }) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ou.csl", archive);
        dir.write("ou.txt", c.list);
        dir.write("ou.cls.new", "earlier");
        const auto r = kit_test::run("linefold", {"--check"}, dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        // The check writes no output even when the list is good.
        EXPECT_EQ(dir.read("ou.cls.new"), "earlier");
    }
}

TEST(Linefold, MissingInputsTouchNothing) {
    // Each input is removed in turn. The error names the missing file and comes without
    // "working...", before the fold starts.
    for (const char* missing : {"ou.csl", "ou.txt"}) {
        SCOPED_TRACE(missing);
        TempDir dir;
        dir.write("ou.csl", kArchive);
        dir.write("ou.txt", kList);
        dir.write("ou.cls.new", "earlier");
        std::filesystem::remove(dir / missing);
        const auto r = kit_test::run("linefold", {}, dir.path());
        EXPECT_EQ(r.out, "Error open input file " + std::string(missing) + ": " + kit_test::reason(ENOENT) + "\n");
        EXPECT_EQ(r.status, 255);
        // A missing input leaves the earlier output as it was, so inputs are opened before the
        // output is created.
        EXPECT_EQ(dir.read("ou.cls.new"), "earlier");
    }
    // With neither input present, "ou.csl" is the one reported, so it is opened before "ou.txt",
    // and no file is created.
    TempDir dir;
    const auto r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out, "Error open input file ou.csl: " + kit_test::reason(ENOENT) + "\n");
    EXPECT_TRUE(dir.files().empty());
}

TEST(Linefold, OutputThatCannotBeCreatedAndReadError) {
    TempDir dir;
    dir.write("ou.csl", kArchive);
    dir.write("ou.txt", kList);
    // A folder under the output's name makes creating the output fail after both inputs opened.
    std::filesystem::create_directory(dir / "ou.cls.new");
    auto r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out, "Error create output file ou.cls.new: " + kit_test::reason(kit_test::folder_error()) + "\n");
    EXPECT_EQ(r.status, 255);

    // A folder as an input: its opening fails, before the output is made.
    std::filesystem::remove(dir / "ou.cls.new");
    // A plain output file is put back so that the next run can show it stays untouched.
    dir.write("ou.cls.new", "earlier");
    std::filesystem::remove(dir / "ou.txt");
    std::filesystem::create_directory(dir / "ou.txt");
    r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out, "Error open input file ou.txt: " + kit_test::reason(kit_test::folder_error()) + "\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(dir.read("ou.cls.new"), "earlier");
}

}  // namespace

namespace {

// The check is the fold with the output thrown away: over every cut and
// mutation of a list, with and without a character set, it reports a fault
// exactly when the fold stops, and first the very fault the fold stops at.
TEST(LinefoldCheck, AgreesWithTheFoldOnEveryCutAndMutatedList) {
    // Holds bytes above 0x7F for the character set, "@" in a name and in a text, and a name (B3)
    // with no text before the next name.
    const std::string archive =
        "head\n\t\tblockName=string:B1\n\t\t\t\ttext=string:caf\xE9 au lait\n\t\tblockName=string:B@2\n"
        "\t\t\t\ttext=string:a@b\n\t\tblockName=string:B3\n\t\tblockName=string:B4\n\t\t\t\ttext=string:\xC0 la fin\ntail\n";
    // Every run here, spill, fold and check, gets the same options, so the list is read in the
    // encoding it was written in.
    for (const bool charset : {false, true}) {
        SCOPED_TRACE(charset ? "--charset cp1252" : "bytes as they are");
        const std::vector<std::string> options =
            charset ? std::vector<std::string>{"--charset", "cp1252"} : std::vector<std::string>{};
        TempDir dir;
        dir.write("ou.csl", archive);
        ASSERT_EQ(kit_test::run("linespill", options, dir.path()).status, 0);
        const std::string list = dir.read("ou.txt").value_or("");
        std::vector<std::string> lists;
        // Prefixes every 5 bytes, from the empty list up to, but not including, the whole list.
        for (std::size_t cut = 0; cut < list.size(); cut += 5) lists.push_back(list.substr(0, cut));
        // Each third byte is replaced in turn by "@", a line end or 0xFF, one change per list.
        for (std::size_t at = 0; at < list.size(); at += 3) {
            for (const char c : {'@', '\n', '\xFF'}) {
                std::string mutated = list;
                mutated[at] = c;
                lists.push_back(mutated);
            }
        }
        for (const std::string& l : lists) {
            SCOPED_TRACE(l);
            // The list being tried is written over "ou.txt" before both runs, and the archive
            // stays the same.
            dir.write("ou.txt", l);
            const auto fold = kit_test::run("linefold", options, dir.path());
            std::vector<std::string> args = options;
            args.push_back("--check");
            const auto check = kit_test::run("linefold", args, dir.path());
            // Both must succeed or both fail; the outputs are printed when they disagree.
            ASSERT_EQ(check.status == 0, fold.status == 0) << fold.out << check.out;
            // A successful pair has nothing more to compare.
            if (fold.status == 0) continue;
            const std::string working = "working...\n";
            // Unlike expect_check_agrees, which skips such output, every fold fault here must come
            // after "working...".
            ASSERT_TRUE(fold.out.starts_with(working)) << fold.out;
            // Only the first fault of the check is compared, since the check goes on to report
            // later faults that the fold never reaches.
            EXPECT_EQ(check.out.substr(0, check.out.find('\n') + 1), fold.out.substr(working.size()));
        }
    }
}

}  // namespace
