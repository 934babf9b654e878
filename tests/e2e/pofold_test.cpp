// pospill and pofold with the gettext tools as the translator's hands and as
// the reference: every template passes msgfmt --check and comes back from
// msgcat unchanged, an identity translation (msgen) folds back to the same
// bytes, a scripted one (msgfilter) changes exactly the translated texts,
// msgmerge carries a translation to the next version of a file, and PO
// files re-wrapped or saved with CR LF fold the same. The Windows programs
// under wine consume the PO files that the Linux tools make. Tests that
// need the tools skip when they are not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "po/po.hpp"
#include "tests/support/harness.hpp"
#include "tools/fixtures/archive_fixture.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

using kit_test::TempDir;
namespace script = kit_fixtures::script;

bool have_gettext() {
    static const bool have = std::system("msgen --version >/dev/null 2>&1") == 0 &&
                             std::system("msgmerge --version >/dev/null 2>&1") == 0 &&
                             std::system("msgfilter --version >/dev/null 2>&1") == 0;
    return have;
}

#define NEED_GETTEXT() \
    if (!have_gettext()) GTEST_SKIP() << "the gettext tools are not installed"

// Runs a gettext tool (a shell command) in `dir`; its status.
int tool(const TempDir& dir, const std::string& command) {
    return std::system(("cd '" + dir.path().string() + "' && " + command + " 2>/dev/null").c_str());
}

// Runs a program of the kit and expects a complete run.
kit_test::RunResult expect_ok(const TempDir& dir, const char* program, const std::vector<std::string>& args) {
    auto r = kit_test::run(program, args, dir.path());
    EXPECT_EQ(r.status, 0) << program << ": " << r.out;
    return r;
}

// The inputs of every kind that the round trips take: script data files and
// text archives, generated and hand-made, nasty bytes included.
struct Input {
    std::string name;
    std::string bytes;
};

std::string nasty_archive() {
    std::vector<kit_fixtures::TextItem> items = {
        {"B1", "Hello \"quoted\" and back\\slash", "n", 0},
        {"B2", "tab\there, a lone\rCR, and @ signs @@", "", 1},
        {"B1", "same block name again", "", 0},
        {"B3", "", "", 0},
        {"B4", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "", 0},
        {"B5", "Latin-1 gr\xFC\xDF stays as it is", "", 0},
        {"B\xE4", "a block name that is not UTF-8", "", 0},
        {"B6", "control \x01\x07\x08\x0B\x0C\x1B\x7F bytes", "", 0},
        {"B7", std::string(5000, 'w') + " long", "", 0},
    };
    std::string csl = kit_fixtures::text_archive_bytes(items);
    // The same archive with CR LF line ends.
    std::string crlf;
    for (const char c : csl) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return csl + crlf;
}

std::vector<Input> inputs() {
    std::vector<Input> in;
    in.push_back({"every.dat", script::every_kind().bytes()});
    in.push_back({"random.dat", script::random_file(3, 200000).bytes()});
    in.push_back({"generated.csl", kit_fixtures::generated_text_archive_bytes(200000, 5)});
    in.push_back({"nasty.csl", nasty_archive()});
    return in;
}

// The texts that a template offers: each entry's msgctxt and msgid.
std::vector<std::pair<std::string, std::string>> offered(const std::string& pot) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const po::Entry& e : po::parse(pot)) {
        if (!e.is_header()) texts.emplace_back(e.context.value_or(""), e.id);
    }
    return texts;
}

TEST(PoCycle, TemplatesPassTheToolsAndTranslationsFoldBackExactly) {
    NEED_GETTEXT();
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        TempDir dir;
        dir.write(input.name, input.bytes);
        expect_ok(dir, "pospill", {input.name});
        const std::string pot = dir.read(input.name + ".pot").value_or("");
        ASSERT_NE(pot.find("msgctxt"), std::string::npos);
        EXPECT_EQ(tool(dir, "msgfmt --check -o /dev/null " + input.name + ".pot"), 0);
        ASSERT_EQ(tool(dir, "msgcat --no-wrap " + input.name + ".pot -o same.pot"), 0);
        EXPECT_EQ(dir.read("same.pot"), pot);

        // The identity translation gives the file back byte for byte.
        ASSERT_EQ(tool(dir, "msgen " + input.name + ".pot -o x.po"), 0);
        expect_ok(dir, "pofold", {input.name, "x.po"});
        EXPECT_EQ(dir.read(input.name + ".new"), input.bytes);

        // A scripted one changes exactly the e of the texts offered, and
        // spilled again the result offers the same texts with every e made
        // E; what was left out is left out again, and untouched.
        ASSERT_EQ(tool(dir, "msgfilter --keep-header -i x.po -o y.po sed -e 's/e/E/g'"), 0);
        expect_ok(dir, "pofold", {input.name, "y.po", "-o", "out"});
        const std::string out = dir.read("out").value_or("");
        ASSERT_EQ(out.size(), input.bytes.size());
        std::size_t changed_bytes = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == input.bytes[i]) continue;
            ++changed_bytes;
            ASSERT_EQ(input.bytes[i], 'e') << "at " << i;
            ASSERT_EQ(out[i], 'E') << "at " << i;
        }
        const auto before = offered(pot);
        std::size_t offered_e = 0;
        for (const auto& text : before) offered_e += static_cast<std::size_t>(std::count(text.second.begin(), text.second.end(), 'e'));
        EXPECT_EQ(changed_bytes, offered_e);
        dir.write(input.name, out);
        expect_ok(dir, "pospill", {input.name});
        const auto after = offered(dir.read(input.name + ".pot").value_or(""));
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            std::string changed = before[i].second;
            std::replace(changed.begin(), changed.end(), 'e', 'E');
            EXPECT_EQ(after[i].first, before[i].first);
            EXPECT_EQ(after[i].second, changed);
        }
    }
}

// Script data files of two versions: texts moved, changed, removed and added.
script::File version(const std::vector<std::pair<std::string, std::vector<std::string>>>& symbols) {
    script::File f;
    f.records.push_back(script::one_word("count", 4, 7));
    for (const auto& [name, strings] : symbols) f.records.push_back(script::string_list(name, strings));
    f.tail = "tail";
    return f;
}

// A script data file of string symbols alone.
std::string strings_file(const std::vector<std::pair<std::string, std::vector<std::string>>>& symbols) {
    script::File f;
    for (const auto& [name, strings] : symbols) f.records.push_back(script::string_list(name, strings));
    return f.bytes();
}

TEST(PoCycle, MsgmergeCarriesTranslationsToTheNextVersion) {
    NEED_GETTEXT();
    TempDir dir;
    const script::File v1 = version({{"Hello", {"Hello"}}, {"Menu", {"Open", "Save"}}, {"Bye", {"See you later"}}, {"Old", {"Gone"}}});
    const script::File v2 =
        version({{"Menu", {"Open", "Save"}}, {"New", {"Fresh"}}, {"Bye", {"See you later!"}}, {"Hello", {"Hello"}}});
    dir.write("v1.dat", v1.bytes());
    dir.write("v2.dat", v2.bytes());
    expect_ok(dir, "pospill", {"v1.dat", "v2.dat"});
    ASSERT_EQ(tool(dir, "msgen v1.dat.pot -o en.po"), 0);
    ASSERT_EQ(tool(dir, "msgfilter --keep-header -i en.po -o de.po sed -e 's/$/ (de)/'"), 0);
    ASSERT_EQ(tool(dir, "msgmerge --quiet de.po v2.dat.pot -o merged.po"), 0);

    const auto with = [](std::vector<std::pair<std::string, std::vector<std::string>>> symbols) {
        return version(symbols).bytes();
    };
    expect_ok(dir, "pofold", {"v2.dat", "merged.po"});
    EXPECT_EQ(dir.read("v2.dat.new"), with({{"Menu", {"Open (de)", "Save (de)"}},
                                           {"New", {"Fresh"}},
                                           {"Bye", {"See you later!"}},
                                           {"Hello", {"Hello (de)"}}}));
    expect_ok(dir, "pofold", {"--use-fuzzy", "v2.dat", "merged.po"});
    EXPECT_EQ(dir.read("v2.dat.new"), with({{"Menu", {"Open (de)", "Save (de)"}},
                                           {"New", {"Fresh"}},
                                           {"Bye", {"See you later (de)"}},
                                           {"Hello", {"Hello (de)"}}}));
    // The v1 translation on v2 without msgmerge: the removed and the changed
    // text's entries match nothing, which a warning names.
    const auto r = expect_ok(dir, "pofold", {"v2.dat", "de.po"});
    EXPECT_NE(r.out.find("warning: 2 entries of de.po match no text of v2.dat: de.po:"), std::string::npos) << r.out;
}

// Each reference is one FILE:NUMBER token, as the gettext tools read one:
// msgcat sorts the entries of both kinds of file by them (the numbers as
// numbers) and keeps their files whole.
TEST(PoCycle, ReferencesAreOneLocationEachToTheTools) {
    NEED_GETTEXT();
    TempDir dir;
    std::vector<std::pair<std::string, std::vector<std::string>>> symbols;
    for (int i = 1; i <= 12; ++i) symbols.push_back({"S" + std::to_string(i), {"text " + std::to_string(i)}});
    dir.write("a.dat", strings_file(symbols));
    dir.write("ou.csl", kit_fixtures::text_archive_bytes({{"B1", "One", "", 0}, {"B2", "Two", "", 0}}));
    expect_ok(dir, "pospill", {"a.dat", "ou.csl"});
    // Sorted by file (given in the other order), a.dat's entries come first,
    // in the order of their numbers (10 after 9), each reference unchanged.
    ASSERT_EQ(tool(dir, "msgcat --sort-by-file ou.csl.pot a.dat.pot -o sorted.po"), 0);
    std::vector<std::string> pot;
    for (const char* file : {"a.dat.pot", "ou.csl.pot"}) {
        for (const po::Entry& e : po::parse(dir.read(file).value_or(""))) {
            if (!e.is_header()) pot.push_back(e.comments.back().text + " " + *e.context);
        }
    }
    std::vector<std::string> sorted;
    for (const po::Entry& e : po::parse(dir.read("sorted.po").value_or(""))) {
        if (e.is_header()) continue;
        ASSERT_EQ(e.comments.size(), 1u);
        sorted.push_back(e.comments[0].text + " " + *e.context);
    }
    ASSERT_EQ(pot.size(), 14u);
    EXPECT_EQ(sorted, pot);
    EXPECT_EQ(sorted[9], " a.dat:10 S10");
    // With the files alone, one location each.
    ASSERT_EQ(tool(dir, "msgcat --add-location=file a.dat.pot ou.csl.pot -o files.po"), 0);
    const auto files = po::parse(dir.read("files.po").value_or(""));
    ASSERT_EQ(files.size(), 15u);
    for (std::size_t i = 1; i < files.size(); ++i) {
        ASSERT_EQ(files[i].comments.size(), 1u);
        EXPECT_EQ(files[i].comments[0].text, i <= 12 ? " a.dat" : " ou.csl");
    }
}

TEST(PoCycle, RewrappedReorderedAndCrLfSavedFilesFoldTheSame) {
    NEED_GETTEXT();
    TempDir dir;
    const Input input = inputs()[3];
    dir.write(input.name, input.bytes);
    expect_ok(dir, "pospill", {input.name});
    ASSERT_EQ(tool(dir, "msgen " + input.name + ".pot -o en.po"), 0);
    ASSERT_EQ(tool(dir, "msgfilter --keep-header -i en.po -o x.po sed -e 's/o/0/g'"), 0);
    ASSERT_EQ(tool(dir, "msgcat --width=20 x.po -o narrow.po"), 0);
    // Entries in another order than the texts: held until their text comes.
    ASSERT_EQ(tool(dir, "msgcat --sort-output x.po -o sorted.po"), 0);
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : dir.read("x.po").value_or("")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    dir.write("crlf.po", crlf);
    expect_ok(dir, "pofold", {input.name, "x.po", "-o", "x.out"});
    const auto folded = dir.read("x.out");
    ASSERT_TRUE(folded);
    EXPECT_NE(*folded, input.bytes);
    for (const char* po : {"narrow.po", "crlf.po", "sorted.po"}) {
        expect_ok(dir, "pofold", {input.name, po, "-o", "other.out"});
        EXPECT_EQ(dir.read("other.out"), folded) << po;
    }
}

// Texts in a code page: offered as UTF-8, with the set named in the
// header, and folded back into the code page's bytes by what the header
// says; a translation the set cannot hold is named by its line.
TEST(PoCycle, TextsInACodePage) {
    NEED_GETTEXT();
    TempDir dir;
    const std::string csl = kit_fixtures::text_archive_bytes(
        {{"B1", "gr\xFC\xDF dich", "", 0}, {"B\xE4", "caf\xE9 f\xFCr 5 \x80", "", 0}, {"B3", std::string("nul\0", 4), "", 0}});
    dir.write("ou.csl", csl);
    const auto r = expect_ok(dir, "pospill", {"--charset", "cp1252", "ou.csl"});
    EXPECT_EQ(r.out.substr(r.out.find("ou.csl.pot")), "ou.csl.pot: 2 texts, 1 left out (1 with a zero byte)\n");
    const auto pot = po::parse(dir.read("ou.csl.pot").value_or(""));
    ASSERT_EQ(pot.size(), 3u);
    EXPECT_EQ(po::header_field(pot[0].str, "X-Text-Charset"), "cp1252");
    EXPECT_EQ(pot[1].id, "gr\xC3\xBC\xC3\x9F dich");
    EXPECT_EQ(pot[2].context, "B\xC3\xA4");
    EXPECT_EQ(pot[2].id, "caf\xC3\xA9 f\xC3\xBCr 5 \xE2\x82\xAC");
    EXPECT_EQ(tool(dir, "msgfmt --check -o /dev/null ou.csl.pot"), 0);
    ASSERT_EQ(tool(dir, "msgen ou.csl.pot -o x.po"), 0);
    expect_ok(dir, "pofold", {"ou.csl", "x.po"});
    EXPECT_EQ(dir.read("ou.csl.new"), csl);

    const std::string header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"X-Text-Charset: cp1252\\n\"\n\n";
    dir.write("y.po", header + "msgctxt \"B1\"\nmsgid \"gr\xC3\xBC\xC3\x9F dich\"\nmsgstr \"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\"\n");
    expect_ok(dir, "pofold", {"ou.csl", "y.po"});
    EXPECT_EQ(dir.read("ou.csl.new"), kit_fixtures::text_archive_bytes({{"B1", "Gr\xFC\xDF\x80", "", 0},
                                                                       {"B\xE4", "caf\xE9 f\xFCr 5 \x80", "", 0},
                                                                       {"B3", std::string("nul\0", 4), "", 0}}));
    dir.write("z.po", header + "msgctxt \"B1\"\nmsgid \"gr\xC3\xBC\xC3\x9F dich\"\nmsgstr \"\xE4\xB8\xAD\"\n");
    const auto bad = kit_test::run("pofold", {"ou.csl", "z.po", "-o", "out"}, dir.path());
    EXPECT_EQ(bad.out, "z.po:8:1: the translation cannot be written in cp1252: U+4E2D '\xE4\xB8\xAD' is not in cp1252\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(dir.exists("out"));
}

// What each kind of file makes of PO files that are broken, or that ask
// for what the file cannot hold: one line naming the place, status 1, and
// nothing written (an older output stays as it was, and no temporary file
// is left). --check lists the same line, and the count. Where msgfmt is the
// reference, it refuses the same file.
TEST(PoFold, RejectedFilesWriteNothing) {
    struct Case {
        const char* file;  // "a.dat" or "ou.csl"
        std::string po;
        std::string out;
        bool msgfmt_refuses = false;
    };
    const std::string hi = "msgctxt \"Hi\"\nmsgid \"Hello\"\n";
    const std::vector<Case> cases = {
        {"a.dat", hi, "x.po:2:14: expected msgstr at the end of the file\n", true},
        {"a.dat", hi + "msgid_plural \"Hellos\"\nmsgstr[0] \"\"\n",
         "x.po:3:1: expected msgstr, not msgid_plural: these texts have no plural forms\n"},
        {"a.dat", hi + "msgstr \"Hallo\\q\"\n",
         "x.po:3:15: expected one of the escapes \\n \\t \\r \\\" \\\\ \\a \\b \\f \\v, octal or \\x\n", true},
        {"a.dat", hi + "msgstr \"Hal\\x00lo\"\n", "x.po:3:12: expected a byte other than zero, which no text can hold\n"},
        {"a.dat", hi + "msgstr \"Hal" + std::string(1, '\0') + "lo\"\n",
         "x.po:3:12: expected a byte other than zero, which no text can hold (is this a PO file?)\n"},
        {"a.dat", hi + "msgstr \"Hal\x04lo\"\n",
         "x.po:3:12: expected a byte other than 0x04, which gettext keeps for joining msgctxt and msgid\n"},
        {"a.dat", hi + "msgstr \"Hal\\004lo\"\n",
         "x.po:3:12: expected a byte other than 0x04, which gettext keeps for joining msgctxt and msgid\n"},
        {"a.dat", hi + "msgstr \"Hal\xFClo\"\n", "x.po:3:12: expected UTF-8, as the header says: byte 0xFC is not valid UTF-8\n", true},
        {"a.dat", hi + "msgstr \"a\\t\\374\xC3\xA4\"\n", "x.po:3:12: expected UTF-8, as the header says: byte 0xFC is not valid UTF-8\n"},
        {"a.dat", "msgctxt \"Hi\"\nmsgid \"Hel\xE2\x82lo\"\nmsgstr \"\"\n",
         "x.po:2:11: expected UTF-8, as the header says: byte 0xE2 is not valid UTF-8\n", true},
        {"a.dat", "msgctxt \"H\xC0\xAF\"\nmsgid \"Hello\"\nmsgstr \"\"\n",
         "x.po:1:11: expected UTF-8, as the header says: byte 0xC0 is not valid UTF-8\n", true},
        {"a.dat", "msgctxt \"Hi\"\rmsgid \"Hello\"\rmsgstr \"Hallo\"\r",
         "x.po:1:13: expected LF or CR LF line ends, and a CR alone ends a line here (save the file with LF line ends)\n"},
        {"a.dat", "# a note\rmsgctxt \"Hi\"\rmsgid \"Hello\"\rmsgstr \"Hallo\"\r",
         "x.po:1:9: expected LF or CR LF line ends, and a CR alone ends a line here (save the file with LF line ends)\n"},
        {"a.dat", hi + "msgstr \"Hal\\nlo\"\n", "x.po:3:1: the translation holds a line end (\\n), which no text of a.dat can hold\n"},
        {"ou.csl", "msgctxt \"B1\"\nmsgid \"Hello\"\nmsgstr \"Hallo\\r\"\n",
         "x.po:3:1: the translation ends in \\r, which a text archive takes for part of its line end\n"},
        // A second entry for a text: after the first was taken, and while
        // the first is held (it matches no text yet).
        {"a.dat", hi + "msgstr \"A\"\n\n" + hi + "msgstr \"B\"\n",
         "x.po:5:1: a second entry for the same msgctxt and msgid as an entry before it\n", true},
        {"a.dat", "msgctxt \"Zz\"\nmsgid \"Other\"\nmsgstr \"A\"\n\n  msgctxt \"Zz\"\nmsgid \"Other\"\nmsgstr \"B\"\n",
         "x.po:5:3: a second entry for the same msgctxt and msgid (the first is at line 1)\n", true},
        {"a.dat", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         "x.po:2:1: the header says charset=ISO-8859-1, and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)\n"},
    };
    const bool gettext = have_gettext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.po);
        TempDir dir;
        dir.write("a.dat", strings_file({{"Hi", {"Hello"}}}));
        dir.write("ou.csl", kit_fixtures::text_archive_bytes({{"B1", "Hello", "", 0}}));
        dir.write("x.po", c.po);
        dir.write(std::string(c.file) + ".new", "an older output");
        auto r = kit_test::run("pofold", {c.file, "x.po"}, dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read(std::string(c.file) + ".new"), "an older output");
        EXPECT_EQ(dir.files().size(), 4u);
        r = kit_test::run("pofold", {"--check", c.file, "x.po"}, dir.path());
        EXPECT_EQ(r.out, c.out + "1 fault in x.po\n");
        EXPECT_EQ(r.status, 1);
        if (gettext && c.msgfmt_refuses) {
            dir.write("ref.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + c.po);
            EXPECT_NE(tool(dir, "msgfmt --check -o /dev/null ref.po"), 0);
        }
    }
}

// Where the texts of the file are code page bytes, a PO that says they are
// UTF-8 (or says nothing) is folded as it says, with a warning.
TEST(PoFold, CodePageTextsUnderAUtf8Header) {
    TempDir dir;
    dir.write("a.dat", strings_file({{"Hi", {"Hello"}}, {"Gr", {"gr\xFC\xDF"}}}));
    const std::string entry = "msgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"\xD0\x9F\xD1\x80\xD0\xB8\"\n";
    const std::string utf8 = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=utf8\\n\"\n";
    const std::string warning =
        "warning: this text is UTF-8, but the data file's texts are not: was the file saved in another encoding? Its bytes "
        "are folded as they are; --charset NAME reads it as UTF-8\n";
    const std::string unnamed =
        "warning: the header names no X-Text-Charset, and texts of a.dat are not UTF-8: they stay as they are (pospill "
        "--charset NAME offers them, and writes X-Text-Charset for pofold; pofold --charset NAME says it)\n";
    dir.write("x.po", utf8 + "\"X-Text-Charset: UTF-8\\n\"\n\n" + entry);
    auto r = kit_test::run("pofold", {"a.dat", "x.po"}, dir.path());
    const std::string statistics = "x.po: 1 translated message. 0 unmatched entries, 0 obsolete entries ignored.\n";
    EXPECT_EQ(r.out, "x.po:8: " + warning + "a.dat.new: 1 of 1 texts translated\n" + statistics);
    EXPECT_EQ(r.status, 0);
    dir.write("x.po", utf8 + "\n" + entry);
    r = kit_test::run("pofold", {"a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, "x.po:7: " + warning + "x.po:2: " + unnamed + "a.dat.new: 1 of 1 texts translated\n" + statistics);
    EXPECT_EQ(r.status, 0);
    // Said by --charset: no warning.
    r = kit_test::run("pofold", {"--charset", "cp1252", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.status, 1);  // the Cyrillic does not fit cp1252
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// The PO read once, through a FIFO, and hostile input refused at once.
TEST(PoFold, PoThroughAFifoAndHostileInput) {
    if (kit_test::foreign_programs()) GTEST_SKIP() << "no FIFO for the programs under test";
    TempDir dir;
    dir.write("a.dat", strings_file({{"Hi", {"Hello"}}}));
    ASSERT_EQ(mkfifo((dir / "x.po").c_str(), 0600), 0);
    const std::string po = "msgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"A\"\n\nmsgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"B\"\n";
    std::thread feeder([&] {
        for (int tries = 0; tries < 5000; ++tries) {
            const int fd = ::open((dir / "x.po").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            [[maybe_unused]] const auto n = ::write(fd, po.data(), po.size());
            ::close(fd);
            return;
        }
    });
    auto r = kit_test::run("pofold", {"a.dat", "x.po"}, dir.path());
    feeder.join();
    EXPECT_EQ(r.out, "x.po:5:1: a second entry for the same msgctxt and msgid as an entry before it\n");
    EXPECT_EQ(r.status, 1);
    r = kit_test::run("pofold", {"a.dat", "/dev/zero"}, dir.path());
    EXPECT_EQ(r.out, "/dev/zero:1:1: expected a byte other than zero, which no text can hold (is this a PO file?)\n");
    EXPECT_EQ(r.status, 1);
}

TEST(PoFold, CheckListsEveryProblemAndWritesNothing) {
    TempDir dir;
    dir.write("a.dat", strings_file({{"Hi", {"Hello"}}, {"Yo", {"Bye"}}}));
    dir.write("x.po",
              "msgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"Two\\nlines\"\n\n"
              "msgctxt \"Yo\"\nmsgid \"Bye\"\nmsgstr \"Tsch\xC3\xBCss\"\n\n"
              "msgctxt \"Yo\"\nmsgid \"Bye\"\nmsgstr \"Ciao\"\n");
    auto r = kit_test::run("pofold", {"--check", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out,
              "x.po:3:1: the translation holds a line end (\\n), which no text of a.dat can hold\n"
              "x.po:9:1: a second entry for the same msgctxt and msgid as an entry before it\n"
              "2 faults in x.po\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.dat", "x.po"}));

    // After a line that breaks the format, reading picks up at the next
    // entry: after a blank line, or at a keyword at the start of a line.
    dir.write("x.po",
              "msgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"Two\\nlines\"\n\n"
              "msgctxt \"Yo\"\nmsgid \"Bye\nmsgstr \"Ciao\"\n\"more\"\n\n"
              "msgctxt \"Zz\"\nmsgid \"Other\" x\nmsgstr \"\"\nmsgctxt \"Yo\"\nmsgid \"Bye\"\nmsgstr \"gr\xFC\xDF\"\n");
    for (const std::string option : {"--check", "--use-fuzzy"}) {
        r = kit_test::run("pofold", {option, "a.dat", "x.po"}, dir.path());
        EXPECT_EQ(r.out,
                  "x.po:3:1: the translation holds a line end (\\n), which no text of a.dat can hold\n"
                  "x.po:6:11: expected the closing quote of the string\n"
                  "x.po:11:15: expected the end of the line after the string\n"
                  "x.po:15:11: expected UTF-8, as the header says: byte 0xFC is not valid UTF-8\n" +
                      std::string(option == "--check" ? "4 faults in x.po\n" : ""));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.dat", "x.po"}));
    }

    // Entries of another file: listed by --check, a warning for a fold, an
    // error with --strict, which then writes nothing.
    dir.write("x.po",
              "msgctxt \"Yo\"\nmsgid \"Bye\"\nmsgstr \"Ciao\"\n\n"
              "msgctxt \"Zz\"\nmsgid \"Other\"\nmsgstr \"Andere\"\n\n"
              "#~ msgctxt \"Hi\"\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n");
    r = kit_test::run("pofold", {"--check", "a.dat", "x.po"}, dir.path());
    const std::string statistics = "x.po: 2 translated messages. 1 unmatched entry, 1 obsolete entry ignored.\n";
    EXPECT_EQ(r.out, "x.po:5: matches no text of a.dat\na.dat: 1 of 2 texts would be translated\n" + statistics);
    EXPECT_EQ(r.status, 0);
    r = kit_test::run("pofold", {"--strict", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, "1 entries of x.po match no text of a.dat: x.po:5; nothing written (--strict)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("a.dat.new"));
    r = kit_test::run("pofold", {"a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out,
              "warning: 1 entries of x.po match no text of a.dat: x.po:5\na.dat.new: 1 of 2 texts translated\n" + statistics);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("a.dat.new"), strings_file({{"Hi", {"Hello"}}, {"Yo", {"Ciao"}}}));

    // An output that is one of the inputs is refused, and both stay.
    const std::string po = dir.read("x.po").value_or("");
    for (const char* out : {"x.po", "a.dat"}) {
        r = kit_test::run("pofold", {"a.dat", "x.po", "-o", out}, dir.path());
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_EQ(r.out.substr(0, 25), "Error create output file ") << r.out;
    }
    EXPECT_EQ(dir.read("x.po"), po);
    EXPECT_EQ(dir.read("a.dat"), strings_file({{"Hi", {"Hello"}}, {"Yo", {"Bye"}}}));

    // The texts of a text archive that would be translated are counted as
    // a script data file's are.
    dir.write("ou.csl", kit_fixtures::text_archive_bytes({{"B1", "One", "", 0}, {"B2", "Two", "", 0}}));
    dir.write("y.po", "msgctxt \"B2\"\nmsgid \"Two\"\nmsgstr \"Zwei\"\n");
    r = kit_test::run("pofold", {"--check", "ou.csl", "y.po"}, dir.path());
    EXPECT_EQ(r.out,
              "ou.csl: 1 of 2 texts would be translated\n"
              "y.po: 1 translated message. 0 unmatched entries, 0 obsolete entries ignored.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(dir.exists("ou.csl.new"));
}

// The statistics count the PO's entries as msgfmt --statistics does (its
// words too), then those that match no text and the obsolete ones; a fold,
// --check and --statistics end with them, and --statistics writes nothing.
TEST(PoFold, StatisticsAsMsgfmtCountsThem) {
    NEED_GETTEXT();
    TempDir dir;
    dir.write("a.dat", strings_file({{"A", {"One"}}, {"B", {"Two"}}, {"C", {"Three"}}, {"D", {"Four"}}, {"E", {"Five"}}}));
    const std::string po =
        "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgctxt \"A\"\nmsgid \"One\"\nmsgstr \"Eins\"\n\n"
        "#, fuzzy\nmsgctxt \"B\"\nmsgid \"Two\"\nmsgstr \"Zwo\"\n\n"
        "#, fuzzy\nmsgctxt \"C\"\nmsgid \"Three\"\nmsgstr \"\"\n\n"  // fuzzy, but untranslated
        "msgctxt \"D\"\nmsgid \"Four\"\nmsgstr \"\"\n\n"
        "msgctxt \"E\"\nmsgid \"Five\"\nmsgstr \"F\xC3\xBCnf\"\n\n"
        "msgctxt \"Z\"\nmsgid \"Gone\"\nmsgstr \"Weg\"\n\n"  // of another version
        "#~ msgctxt \"F\"\n#~ msgid \"Six\"\n#~ msgstr \"Sechs\"\n\n"
        "#, fuzzy\n#~ msgctxt \"G\"\n#~ msgid \"Seven\"\n#~ msgstr \"Sieben\"\n";
    dir.write("x.po", po);
    // msgfmt -v prefixes the file's name, as pofold does.
    const auto msgfmt = [&](const std::string& options) {
        EXPECT_EQ(std::system(("cd '" + dir.path().string() + "' && msgfmt -v --statistics " + options +
                               " -o /dev/null x.po 2>msgfmt.out")
                                  .c_str()),
                  0);
        return dir.read("msgfmt.out").value_or("");
    };
    const std::string counted = "x.po: 3 translated messages, 1 fuzzy translation, 2 untranslated messages.";
    ASSERT_EQ(msgfmt(""), counted + "\n");
    ASSERT_EQ(msgfmt("--use-fuzzy"), counted + "\n");
    const std::string kit_counts = " 1 unmatched entry, 2 obsolete entries ignored.\n";

    auto r = kit_test::run("pofold", {"--statistics", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, counted + " Fuzzy ones skipped," + kit_counts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.dat", "msgfmt.out", "x.po"}));
    r = kit_test::run("pofold", {"--statistics", "--use-fuzzy", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, counted + " Fuzzy ones taken," + kit_counts);
    EXPECT_EQ(r.status, 0);
    // As --check would say: unmatched entries fail with --strict.
    r = kit_test::run("pofold", {"--statistics", "--strict", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, counted + " Fuzzy ones skipped," + kit_counts);
    EXPECT_EQ(r.status, 1);
    r = kit_test::run("pofold", {"--check", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, "x.po:28: matches no text of a.dat\na.dat: 2 of 5 texts would be translated\n" + counted +
                         " Fuzzy ones skipped," + kit_counts);
    r = expect_ok(dir, "pofold", {"--use-fuzzy", "a.dat", "x.po"});
    EXPECT_EQ(r.out,
              "warning: 1 entries of x.po match no text of a.dat: x.po:28\na.dat.new: 3 of 5 texts translated\n" + counted +
                  " Fuzzy ones taken," + kit_counts);
    EXPECT_EQ(dir.read("a.dat.new"),
              strings_file({{"A", {"Eins"}}, {"B", {"Zwo"}}, {"C", {"Three"}}, {"D", {"Four"}}, {"E", {"F\xC3\xBCnf"}}}));

    // A PO with a fault: told as a fold tells it, status 1, no statistics.
    dir.write("x.po", po + "\nmsgctxt \"Y\"\nmsgid \"Four\"\nmsgstr \"Vier\\nzwei Zeilen\"\n");
    r = kit_test::run("pofold", {"--statistics", "a.dat", "x.po"}, dir.path());
    EXPECT_EQ(r.out, "x.po:43:1: the translation holds a line end (\\n), which no text of a.dat can hold\n");
    EXPECT_EQ(r.status, 1);
}

// pospill's summary counts the texts left out by what keeps them out.
TEST(PoSpill, LeftOutTextsCountedByReason) {
    TempDir dir;
    dir.write("a.dat", strings_file({{"Ok", {"fine"}},
                                     {"Zero", {std::string("a\0b", 3)}},
                                     {"Latin", {"gr\xFC\xDF"}},
                                     {"Eot", {"a\x04z"}},
                                     {"Unset", {"\x81"}}}));
    auto r = expect_ok(dir, "pospill", {"a.dat"});
    EXPECT_EQ(r.out.substr(r.out.find("a.dat.pot:")),
              "a.dat.pot: 1 texts, 4 left out (1 with a zero byte, 2 not UTF-8, 1 with the byte 0x04)\n");
    // Bytes of no character of the set: a lead byte of cp932 without its
    // trail byte, and one that no character has after it.
    r = expect_ok(dir, "pospill", {"--charset", "cp932", "a.dat"});
    EXPECT_EQ(r.out.substr(r.out.find("a.dat.pot:")),
              "a.dat.pot: 1 texts, 4 left out (1 with a zero byte, 2 not of cp932, 1 with the byte 0x04)\n");
}

// A second entry for a text is told exactly: wherever its first one was
// taken (read ahead of its text, or held until the text came), and never
// for an entry of another version, however its key's bits fall among those
// of the entries before it.
TEST(PoFold, SecondEntriesAreToldExactly) {
    TempDir dir;
    dir.write("a.dat", strings_file({{"Hi", {"Hello"}}, {"Yo", {"Bye"}}}));
    const auto entry = [](const std::string& context, const std::string& id) {
        return "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"X\"\n\n";
    };
    // Keys of another version whose bits in a filter of 2 MB of keys would
    // cover all of those of the last one.
    std::string others;
    for (const char* k : {"K5831", "K447255", "K1571679", "K2158212", "K2689440", "K2950910", "Old"}) others += entry(k, "Hello");
    struct Case {
        std::string po;
        std::string out;
    };
    const std::vector<Case> cases = {
        {entry("Hi", "Hello") + others,
         "x.po:5: matches no text of a.dat\nx.po:9: matches no text of a.dat\nx.po:13: matches no text of a.dat\n"
         "x.po:17: matches no text of a.dat\nx.po:21: matches no text of a.dat\nx.po:25: matches no text of a.dat\n"
         "x.po:29: matches no text of a.dat\na.dat: 1 of 2 texts would be translated\n"
         "x.po: 8 translated messages. 7 unmatched entries, 0 obsolete entries ignored.\n"},
        // The first taken as it is read, the second far after it, a third
        // after that.
        {entry("Hi", "Hello") + entry("Yo", "Bye") + others + entry("Hi", "Hello") + entry("Hi", "Hello"),
         "x.po:37:1: a second entry for the same msgctxt and msgid as an entry before it\n"
         "x.po:41:1: a second entry for the same msgctxt and msgid as an entry before it\n2 faults in x.po\n"},
        // The first held until its text came.
        {entry("Yo", "Bye") + entry("Hi", "Hello") + entry("Yo", "Bye"),
         "x.po:9:1: a second entry for the same msgctxt and msgid as an entry before it\n1 fault in x.po\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.po);
        dir.write("x.po", c.po);
        const auto r = kit_test::run("pofold", {"--check", "a.dat", "x.po"}, dir.path());
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(PoSpill, IdentitiesReferencesAndLeftOutTexts) {
    TempDir dir;
    script::File f;
    f.records = {script::string_list("Menu", {"Open", "", "Save"}), script::string_list("Menu", {"Again"}),
                 script::string_list("Zero", {std::string("a\0b", 3)}), script::one_word("n", 4, 1),
                 script::string_list("Menu", {"Third"})};
    dir.write("a.dat", f.bytes());
    dir.write("ou.csl", kit_fixtures::text_archive_bytes({{"B1", "One", "", 0}, {"B1", "Two", "", 0}}));
    const auto r = expect_ok(dir, "pospill", {"a.dat", "ou.csl"});
    EXPECT_EQ(r.out,
              "warning: a.dat:3 (Zero) left out: it holds a zero byte\n"
              "a.dat.pot: 4 texts, 1 left out (1 with a zero byte)\n"
              "ou.csl.pot: 2 texts\n");
    const auto dat = po::parse(dir.read("a.dat.pot").value_or(""));
    ASSERT_EQ(dat.size(), 5u);
    EXPECT_EQ(po::header_charset(dat[0].str), "UTF-8");
    EXPECT_EQ(po::header_field(dat[0].str, "X-Text-Charset"), "UTF-8");
    EXPECT_EQ(dat[1].context, "Menu#1");
    EXPECT_EQ(dat[1].comments[0].text, " string 1 of 3");
    EXPECT_EQ(dat[2].context, "Menu#3");
    // Only an identity that an earlier text has gets a running suffix.
    EXPECT_EQ(dat[3].context, "Menu");
    EXPECT_EQ(dat[3].id, "Again");
    EXPECT_EQ(dat[4].context, "Menu@2");
    // The reference names the symbol by its number from 1, its line in the
    // dump.
    expect_ok(dir, "symspill", {"a.dat"});
    const std::string dump = dir.read("a.dat.txt").value_or("");
    for (const auto& [entry, number] : {std::pair{dat[1], 1}, std::pair{dat[2], 1}, std::pair{dat[3], 2}, std::pair{dat[4], 5}}) {
        EXPECT_EQ(entry.comments.back().text, " a.dat:" + std::to_string(number));
        std::size_t at = 0;
        for (int line = 1; line < number; ++line) at = dump.find('\n', at) + 1;
        EXPECT_NE(dump.substr(at, dump.find('\n', at) - at).find(entry.id), std::string::npos) << number;
    }
    const auto csl = po::parse(dir.read("ou.csl.pot").value_or(""));
    ASSERT_EQ(csl.size(), 3u);
    EXPECT_EQ(csl[1].context, "B1");
    EXPECT_EQ(csl[2].context, "B1@2");
    // The reference names the line of the text.
    const std::string archive = dir.read("ou.csl").value_or("");
    for (const auto& [entry, text] : {std::pair{csl[1], "One"}, std::pair{csl[2], "Two"}}) {
        ASSERT_EQ(entry.comments[0].text.substr(0, 8), " ou.csl:");
        const std::size_t number = std::stoul(entry.comments[0].text.substr(8));
        std::size_t at = 0;
        for (std::size_t line = 1; line < number; ++line) at = archive.find('\n', at) + 1;
        EXPECT_EQ(archive.substr(at, archive.find('\n', at) - at).find(std::string("text=string:") + text), 4u)
            << entry.comments[0].text;
    }

    // The kind is told from the content, whatever the name says; --kind
    // overrides it; a file of neither kind is refused with a hint.
    dir.write("texts.dat", dir.read("ou.csl").value_or(""));
    expect_ok(dir, "pospill", {"texts.dat"});
    EXPECT_EQ(dir.read("texts.dat.pot").value_or("").find("ou.csl"), std::string::npos);
    EXPECT_EQ(po::parse(dir.read("texts.dat.pot").value_or("")).size(), 3u);
    dir.write("plain.txt", "nothing to see\n");
    auto bad = kit_test::run("pospill", {"plain.txt"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("give --kind symbols or --kind texts"), std::string::npos);
    EXPECT_FALSE(dir.exists("plain.txt.pot"));
    expect_ok(dir, "pospill", {"--kind", "texts", "plain.txt"});
    EXPECT_EQ(po::parse(dir.read("plain.txt.pot").value_or("")).size(), 1u);
}

// Several data files with one PO, made by msgcat from their templates: each
// entry folds into the files its references name (a text that two files
// offer alike is one entry for both), each output is written only when all
// are, and pospill -o makes the same entries and references as msgcat.
TEST(PoSeveralFiles, OnePoFoldsEachFile) {
    NEED_GETTEXT();
    TempDir dir;
    // "Hi" is in both script data files, at different records.
    const auto a = [](const char* e) { return strings_file({{"Hi", {std::string("H") + e + "llo"}}, {"Menu", {std::string("Op") + e + "n", std::string("Sav") + e}}}); };
    const auto b = [](const char* e) { return strings_file({{"Other", {std::string("T") + e + "xt"}}, {"Hi", {std::string("H") + e + "llo"}}}); };
    const auto ou = [](const char* e) {
        return kit_fixtures::text_archive_bytes({{"B1", std::string("H") + e + "llo", "", 0}, {"B2", std::string("Byt") + e, "", 0}});
    };
    dir.write("a.dat", a("e"));
    dir.write("b.dat", b("e"));
    dir.write("ou.csl", ou("e"));
    expect_ok(dir, "pospill", {"a.dat", "b.dat", "ou.csl"});
    ASSERT_EQ(tool(dir, "msgcat a.dat.pot b.dat.pot ou.csl.pot -o all.pot"), 0);
    ASSERT_EQ(tool(dir, "msgen all.pot -o en.po && msgfilter --keep-header -i en.po -o all.po sed -e s/e/E/g"), 0);

    // The combined template: msgcat's entries, each with its references.
    expect_ok(dir, "pospill", {"a.dat", "b.dat", "ou.csl", "-o", "combined.pot"});
    const auto entries = [&](const std::string& name) {
        std::vector<std::vector<std::string>> found;
        for (const po::Entry& e : po::parse(dir.read(name).value_or(""))) {
            if (e.is_header()) continue;
            std::vector<std::string> entry = {e.context.value_or(""), e.id};
            for (const po::Comment& c : e.comments) {
                if (c.kind == ':') entry.push_back(c.text);
            }
            found.push_back(entry);
        }
        return found;
    };
    const auto combined = entries("combined.pot");
    EXPECT_EQ(combined, entries("all.pot"));
    EXPECT_EQ(combined.size(), 6u);
    EXPECT_EQ(tool(dir, "msgfmt --check -o /dev/null combined.pot"), 0);

    // Each file folds; an entry of a file that is not given, and one of a
    // text that a.dat no longer has, are counted and named.
    std::string po = dir.read("all.po").value_or("");
    const auto line = [&po](const std::string& entry) {
        const std::size_t at = po.find(entry);
        return std::to_string(std::count(po.begin(), po.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
    };
    po += "\n#: c.dat:record 0x0\nmsgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n";
    po += "\n#: a.dat:record 0x7\nmsgctxt \"Gone\"\nmsgid \"Gone\"\nmsgstr \"Weg\"\n";
    const std::string other = line("msgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"");
    const std::string gone = line("msgctxt \"Gone\"");
    dir.write("all.po", po);
    const auto r = expect_ok(dir, "pofold", {"a.dat", "b.dat", "ou.csl", "all.po"});
    EXPECT_EQ(r.out, "warning: 1 entries of all.po match no text of a.dat: all.po:" + gone +
                         "\n"
                         "warning: 1 entries of all.po name none of the files given: all.po:" + other +
                         "\n"
                         "a.dat.new: 3 of 3 texts translated\n"
                         "b.dat.new: 2 of 2 texts translated\n"
                         "ou.csl.new: 2 of 2 texts translated\n"
                         "all.po: 8 translated messages. 2 unmatched entries, 0 obsolete entries ignored.\n");
    EXPECT_EQ(dir.read("a.dat.new"), a("E"));
    EXPECT_EQ(dir.read("b.dat.new"), b("E"));
    EXPECT_EQ(dir.read("ou.csl.new"), ou("E"));

    // A fault in an entry of one file: no output is replaced.
    for (const char* file : {"a.dat.new", "b.dat.new", "ou.csl.new"}) dir.write(file, "an older output");
    const std::size_t at = po.find("msgstr \"TExt\"");
    ASSERT_NE(at, std::string::npos);
    dir.write("all.po", po.substr(0, at) + "msgstr \"TE\\nxt\"" + po.substr(at + 14));
    const auto bad = kit_test::run("pofold", {"a.dat", "b.dat", "ou.csl", "all.po"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("which no text of b.dat can hold"), std::string::npos) << bad.out;
    for (const char* file : {"a.dat.new", "b.dat.new", "ou.csl.new"}) EXPECT_EQ(dir.read(file), "an older output") << file;
    // So does a damaged file, the last to be folded.
    dir.write("all.po", po);
    dir.write("b.dat", b("e").substr(0, b("e").size() - 6));
    const auto cut = kit_test::run("pofold", {"a.dat", "ou.csl", "b.dat", "all.po"}, dir.path());
    EXPECT_EQ(cut.status, 255) << cut.out;
    for (const char* file : {"a.dat.new", "b.dat.new", "ou.csl.new"}) EXPECT_EQ(dir.read(file), "an older output") << file;
}

TEST(PoPrograms, CommandLines) {
    TempDir dir;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string start;  // how the output starts
    };
    const std::vector<Case> cases = {
        {"pospill", {}, 1, "Usage:  pospill"},
        {"pospill", {"--kind", "words", "a"}, 1, "pospill: --kind takes symbols or texts\nUsage:  pospill"},
        {"pospill", {"--help"}, 0, "Usage:  pospill"},
        {"pospill", {"missing.dat"}, 255, "Error open input file missing.dat: "},
        {"pofold", {}, 1, "pofold: takes a file and a PO file\nUsage:  pofold"},
        {"pofold", {"a", "b", "c", "-o", "x"}, 1, "pofold: -o takes one file: with several, each is written to <file>.new\n"},
        {"pofold", {"a", "x/a", "c"}, 1, "pofold: a and x/a have the same name, which the PO's references cannot tell apart\n"},
        {"pofold", {"a", "b", "c"}, 255, "Error open input file a: "},
        {"pofold", {"--frobnicate", "a", "b"}, 1, "pofold: unknown option --frobnicate\n"},
        {"pofold", {"a", "b", "-o"}, 1, "pofold: -o needs <out file>\n"},
        {"pofold", {"--version"}, 0, "pofold "},
        {"pofold", {"--kind", "texts", "missing.csl", "x.po"}, 255, "Error open PO file x.po: "},
    };
    for (const Case& c : cases) {
        const auto r = kit_test::run(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.program << " " << r.out;
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << c.program << " " << r.out;
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

}  // namespace
