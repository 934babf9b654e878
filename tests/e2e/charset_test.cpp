// --charset end to end: lists written in UTF-8 and read back into the texts'
// code page, checked against the system's iconv command; the stops of both
// directions; and the warning of a fold without the option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"

namespace {

using kit_test::TempDir;
namespace fx = kit_fixtures::script;

const std::string kDone = "working...\nend working\n";

// What `iconv -f from -t to` makes of `input`; nothing when it fails or is missing.
std::optional<std::string> iconv(const std::string& from, const std::string& to, const std::string& input) {
    TempDir dir;
    dir.write("in", input);
    const std::string command = "iconv -f " + from + " -t " + to + " <'" + (dir / "in").string() + "' >'" +
                                (dir / "out").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return dir.read("out");
}

bool have_iconv() { return iconv("utf-8", "utf-8", "x").has_value(); }

// A text archive of blocks named and holding texts as given (bytes).
std::string archive(const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::string a = "textlib\nver 1\n";
    for (const auto& [name, text] : blocks) a += "\tblockName=string:" + name + "\n\t\t\ttext=string:" + text + "\n";
    return a;
}

TEST(CharsetLines, SpillWritesUtf8ThatIconvTurnsBackIntoTheTexts) {
    if (!have_iconv()) GTEST_SKIP() << "no iconv command";
    // Cyrillic names and texts in cp1251, an "@" in a text, every byte 0xC0-0xFF.
    std::string all;
    for (int b = 0xC0; b <= 0xFF; ++b) all += static_cast<char>(b);
    const std::string ou = archive({{"\xcd\xe0\xe7\xe2\xe0\xed\xe8\xe5", "\xcf\xf0\xe8\xe2\xe5\xf2 @ \xec\xe8\xf0!"},
                                    {"B2", all},
                                    {"B3", "plain"}});
    TempDir dir;
    dir.write("ou.csl", ou);
    ASSERT_EQ(kit_test::run("linespill", {}, dir.path()).out, kDone);
    const auto bytes_list = dir.read("ou.txt");
    const auto r = kit_test::run("linespill", {"--charset", "cp1251"}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_EQ(r.status, 0);
    const auto utf8_list = dir.read("ou.txt");
    ASSERT_TRUE(bytes_list && utf8_list);
    EXPECT_EQ(iconv("utf-8", "cp1251", *utf8_list), bytes_list);
    EXPECT_EQ(iconv("cp1251", "utf-8", *bytes_list), utf8_list);
    EXPECT_NE(utf8_list->find("00000002@Название@Привет @ мир!\r\n"), std::string::npos) << *utf8_list;

    // Folded back untouched: the archive, byte for byte.
    EXPECT_EQ(kit_test::run("linefold", {"--charset", "windows-1251"}, dir.path()).out, kDone);
    EXPECT_EQ(dir.read("ou.cls.new"), ou);
}

// A translator's edit typed in UTF-8 comes back as the set's bytes for it,
// as iconv writes them, and shows again as typed in the next spill.
TEST(CharsetLines, Utf8EditsFoldBackToTheCodePagesBytes) {
    if (!have_iconv()) GTEST_SKIP() << "no iconv command";
    const struct {
        const char* option;
        const char* iconv_name;
        std::string edit;
    } cases[] = {
        {"cp1251", "cp1251", "Привет, мир! Съешь же ещё этих мягких французских булок."},
        {"koi8-r", "koi8-r", "Широкая электрификация южных губерний"},
        {"cp1250", "cp1250", "Zażółć gęślą jaźń, Příliš žluťoučký kůň"},
        {"iso-8859-2", "iso-8859-2", "Pchnąć w tę łódź jeża"},
        {"cp1253", "cp1253", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"},
        {"cp1254", "cp1254", "Pijamalı hasta yağız şoföre çabucak güvendi"},
        {"shift_jis", "cp932", "いろはにほへと ちりぬるを 日本語のテキスト ｶﾀｶﾅ"},
        {"gbk", "cp936", "中文文本，简体字：我能吞下玻璃而不伤身体。"},
        {"cp949", "cp949", "다람쥐 헌 쳇바퀴에 타고파"},
        {"big5", "cp950", "繁體中文：我能吞下玻璃而不傷身體。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto expected = iconv("utf-8", c.iconv_name, c.edit);
        ASSERT_TRUE(expected);
        TempDir dir;
        dir.write("ou.csl", archive({{"A", "first"}, {"B", "second"}}));
        ASSERT_EQ(kit_test::run("linespill", {"--charset", c.option}, dir.path()).out, kDone);
        dir.write("ou.txt", "00000002@A@first\r\n00000004@B@" + c.edit + "\r\n");
        const auto r = kit_test::run("linefold", {"--charset", c.option}, dir.path());
        EXPECT_EQ(r.out, kDone);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("ou.cls.new"), archive({{"A", "first"}, {"B", *expected}}));

        dir.write("ou.csl", *dir.read("ou.cls.new"));
        ASSERT_EQ(kit_test::run("linespill", {"--charset", c.option}, dir.path()).out, kDone);
        EXPECT_EQ(dir.read("ou.txt"), "00000002@A@first\r\n00000004@B@" + c.edit + "\r\n");
    }
}

TEST(CharsetLines, TextsTheSetCannotCarryStopWithOneLine) {
    const struct {
        const char* what;
        const char* program;
        const char* charset;
        std::string archive;
        std::string list;  // for linefold
        std::string out;
    } cases[] = {
        {"a character cp1251 cannot hold", "linefold", "cp1251", archive({{"A", "a"}, {"B", "b"}}),
         "00000002@A@a\r\n00000004@B@Мир ąę\r\n",
         "working...\nou.txt:2:16: U+0105 'ą' is not in cp1251\n"},
        {"bad UTF-8 in the list", "linefold", "cp1251", archive({{"A", "a"}}), "00000002@A@\xcc\xe8\xf0\r\n",
         "working...\nou.txt:1:12: byte 0xCC is not valid UTF-8\n"},
        {"bytes cp932 does not define", "linespill", "sjis", archive({{"A", "\x93\xfa\x96\x7b"}, {"B", "ok \x82\x20"}}), "",
         "working...\nou.csl: the text of line 2 of ou.txt (block 00000004), its byte 4: bytes 0x82 0x20 are not "
         "a character of cp932; are the texts in another character set? (--charset)\n"},
        {"Latin-1 texts read as UTF-8", "linespill", "utf-8", archive({{"K\xf6nig", "x"}}), "",
         "working...\nou.csl: the name of line 1 of ou.txt (block 00000002), its byte 2: byte 0xF6 is not valid "
         "UTF-8; are the texts in another character set? (--charset)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ou.csl", c.archive);
        if (!c.list.empty()) dir.write("ou.txt", c.list);
        const auto r = kit_test::run(c.program, {"--charset", c.charset}, dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
    }
}

TEST(CharsetLines, UnknownSetOrMissingNameTouchesNoFile) {
    for (const auto& args : {std::vector<std::string>{"--charset", "cp12345"}, std::vector<std::string>{"--charset"}}) {
        for (const char* program : {"linespill", "linefold"}) {
            TempDir dir;
            dir.write("ou.csl", archive({{"A", "a"}}));
            const auto r = kit_test::run(program, args, dir.path());
            EXPECT_EQ(r.status, 1) << program;
            EXPECT_NE(r.out.find("--charset"), std::string::npos) << r.out;
            EXPECT_EQ(dir.files(), std::vector<std::string>{"ou.csl"});
        }
    }
}

// Without --charset a list re-saved in another encoding still folds, as
// bytes, with a warning that names its first UTF-8 line.
TEST(CharsetLines, FoldWithoutTheOptionWarnsOfUtf8AmongCodePageTexts) {
    TempDir dir;
    dir.write("ou.csl", archive({{"A", "K\xf6nig"}, {"B", "plain"}, {"C", "Stra\xdf" "e"}}));
    dir.write("ou.txt", "00000002@A@K\xf6nig\r\n00000004@B@T\xc3\xbcr\r\n00000006@C@Stra\xdf" "e\r\n");
    auto r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out,
              "working...\nou.txt:2: warning: this text is UTF-8, but line 1 is not: was the file saved in another "
              "encoding? Its bytes are folded as they are; --charset NAME reads it as UTF-8\nend working\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("ou.cls.new"), archive({{"A", "K\xf6nig"}, {"B", "T\xc3\xbcr"}, {"C", "Stra\xdf" "e"}}));

    // The whole list re-saved as UTF-8: the archive's texts tell.
    dir.write("ou.txt", "00000002@A@K\xc3\xb6nig\r\n00000004@B@plain\r\n00000006@C@Stra\xc3\x9f" "e\r\n");
    r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out,
              "working...\nou.txt:1: warning: this text is UTF-8, but the data file's texts are not: was the file "
              "saved in another encoding? Its bytes are folded as they are; --charset NAME reads it as UTF-8\n"
              "end working\n");
    EXPECT_EQ(r.status, 0);

    // Code page texts alone, or UTF-8 texts alone: nothing to say.
    dir.write("ou.txt", "00000002@A@K\xf6nig\r\n00000004@B@T\xfcr\r\n00000006@C@x\r\n");
    EXPECT_EQ(kit_test::run("linefold", {}, dir.path()).out, kDone);
    dir.write("ou.csl", archive({{"A", "K\xc3\xb6nig"}, {"B", "plain"}}));
    dir.write("ou.txt", "00000002@A@K\xc3\xb6nig\r\n00000004@B@T\xc3\xbcr\r\n");
    EXPECT_EQ(kit_test::run("linefold", {}, dir.path()).out, kDone);
}

// A script data file of names and strings as given (bytes), and records
// without texts around them.
fx::File script(const std::vector<std::pair<std::string, std::vector<std::string>>>& records) {
    fx::File f;
    f.records.push_back(fx::word_list("words", 1, {1, 2}));
    for (const auto& [name, strings] : records) f.records.push_back(fx::string_list(name, strings));
    f.records.push_back(fx::one_word("\xC0\xC1", 4, 7));
    f.tail = "tail";
    return f;
}

// The same for a dump: its UTF-8 texts are told where the dump's other texts
// or the script data file's are code page bytes, and the file itself holds
// no UTF-8 texts (those could stand unchanged in the dump).
TEST(CharsetDump, FoldWithoutTheOptionWarnsOfUtf8AmongCodePageTexts) {
    const std::string warning = ": warning: this text is UTF-8, but ";
    const std::string why =
        ": was the file saved in another encoding? Its bytes are folded as they are; --charset NAME reads it as UTF-8\n";
    const struct {
        const char* what;
        fx::File before;  // the script data file
        fx::File after;   // what the edited dump holds
        std::string out;
    } cases[] = {
        {"one string edited in UTF-8", script({{"a", {"K\xf6nig"}}, {"b", {"T\xfcr"}}}),
         script({{"a", {"K\xf6nig"}}, {"b", {"T\xc3\xbcr"}}}),
         "working...\na.dat.txt:3" + warning + "line 2 is not" + why + "end working\n"},
        {"the whole dump re-saved as UTF-8", script({{"a", {"K\xf6nig", "x"}}, {"b", {"plain"}}}),
         script({{"a", {"K\xc3\xb6nig", "x"}}, {"b", {"plain"}}}),
         "working...\na.dat.txt:2" + warning + "the data file's texts are not" + why + "end working\n"},
        {"code page texts alone", script({{"a", {"K\xf6nig"}}}), script({{"a", {"T\xfcr"}}}), kDone},
        {"UTF-8 in the file itself", script({{"a", {"K\xc3\xb6nig"}}, {"b", {"T\xfcr"}}}),
         script({{"a", {"K\xc3\xb6nig"}}, {"b", {"T\xfcr"}}}), kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("a.dat", c.before.bytes());
        dir.write("a.dat.txt", c.after.dump());
        const auto r = kit_test::run("symfold", {"a.dat"}, dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("a.dat.new"), c.after.bytes());
    }
}

TEST(CharsetDump, SpillWritesUtf8ThatIconvTurnsBackAndFoldsBack) {
    if (!have_iconv()) GTEST_SKIP() << "no iconv command";
    const fx::File f = script({{"\xcd\xe0\xe7\xe2\xe0\xed\xe8\xe5", {"\xcf\xf0\xe8\xe2\xe5\xf2", "\xec\xe8\xf0 @ 1"}},
                               {"plain", {"ascii"}},
                               // A text of ASCII alone beside one that is not, either way round.
                               {"half", {"\xec\xe8\xf0"}},
                               {"\xe8\xec\xff", {"one", "two"}}});
    TempDir dir;
    dir.write("a.dat", f.bytes());
    const auto r = kit_test::run("symspill", {"--charset", "cp1251", "a.dat"}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_EQ(r.status, 0);
    const auto dump = dir.read("a.dat.txt");
    ASSERT_TRUE(dump);
    EXPECT_EQ(iconv("utf-8", "cp1251", *dump), f.dump());
    EXPECT_NE(dump->find("@Название@"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("@Привет^мир @ 1^@"), std::string::npos) << *dump;

    EXPECT_EQ(kit_test::run("symfold", {"a.dat", "--charset=cp1251"}, dir.path()).out, kDone);
    EXPECT_EQ(dir.read("a.dat.new"), f.bytes());
}

// Edits in UTF-8, names and strings, come back as the set's bytes. In cp932
// the second byte of a character may be "@" or "^" (0x40, 0x5E: "　" is 0x81
// 0x40), which the UTF-8 dump does not show as separators.
TEST(CharsetDump, Utf8EditsFoldBackToTheCodePagesBytes) {
    if (!have_iconv()) GTEST_SKIP() << "no iconv command";
    const struct {
        const char* option;
        const char* iconv_name;
        std::string name;
        std::vector<std::string> strings;
    } cases[] = {
        {"cp1251", "cp1251", "Имя", {"Привет", "мир"}},
        {"cp1250", "cp1250", "Zażółć", {"gęślą jaźń"}},
        {"cp1253", "cp1253", "Όνομα", {"Καλημέρα κόσμε"}},
        {"cp932", "cp932", "名前　ソ", {"日本語　テキスト", "表示"}},
        {"cp936", "cp936", "名字", {"中文文本"}},
        {"cp949", "cp949", "이름", {"한국어 텍스트"}},
        {"cp950", "cp950", "名稱", {"繁體中文"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> strings;
        for (const auto& text : c.strings) strings.push_back(*iconv("utf-8", c.iconv_name, text));
        const fx::File before = script({{"old", {"a", "b"}}});
        const fx::File after = script({{*iconv("utf-8", c.iconv_name, c.name), strings}});
        TempDir dir;
        dir.write("a.dat", before.bytes());
        ASSERT_EQ(kit_test::run("symspill", {"--charset", c.option, "a.dat"}, dir.path()).out, kDone);
        dir.write("a.dat.txt", *iconv(c.iconv_name, "utf-8", after.dump()));
        const auto r = kit_test::run("symfold", {"--charset", c.option, "a.dat"}, dir.path());
        EXPECT_EQ(r.out, kDone);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("a.dat.new"), after.bytes());

        dir.write("a.dat", after.bytes());
        ASSERT_EQ(kit_test::run("symspill", {"--charset", c.option, "a.dat"}, dir.path()).out, kDone);
        EXPECT_EQ(dir.read("a.dat.txt"), iconv(c.iconv_name, "utf-8", after.dump()));
    }
}

// The check of the dump in `dir` with --charset cp1252 tells, as its first
// line, the message of the fold whose output is `fold_out`, and fails.
void expect_check_agrees(const TempDir& dir, const std::string& fold_out) {
    const auto r = kit_test::run("symfold", {"--check", "--charset", "cp1252", "a.dat"}, dir.path());
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), fold_out.substr(fold_out.find('\n') + 1));
    EXPECT_EQ(r.status, 255);
}

TEST(CharsetDump, TextsTheSetCannotCarryStopWithOneLine) {
    // A name beyond ASCII, which is converted before the strings are: the
    // offset counts the name's bytes in the file, not in UTF-8.
    const fx::File f = script({{"n\xc3\xa4me", {"one", "K\xf6nig"}}});
    TempDir dir;
    dir.write("a.dat", f.bytes());
    // Record 1's second string, after its name-present word, name, LF,
    // property block and first string.
    const std::uint64_t offset = f.record_offset(1) + 4 + 5 + 1 + 28 + 4 + 1;
    auto r = kit_test::run("symspill", {"--charset", "utf-8", "a.dat"}, dir.path());
    EXPECT_EQ(r.out, "working...\na.dat: record 1, its strings, at byte offset " + std::to_string(offset) +
                         ": byte 0xF6 is not valid UTF-8; are the texts in another character set? (--charset)\n");
    EXPECT_EQ(r.status, 255);

    // The same text, and one after accented letters that make its dump line
    // longer than the writer's buffer (folded where it was read).
    for (const std::size_t before : {std::size_t{0}, std::size_t{300'000}}) {
        dir.write("a.dat", script({{"n\xc3\xa4me", {"one", std::string(before, '\xe9') + "K\xf6nig"}}}).bytes());
        ASSERT_EQ(kit_test::run("symspill", {"--charset", "cp1252", "a.dat"}, dir.path()).out, kDone);
        std::string dump = *dir.read("a.dat.txt");
        const std::size_t at = dump.find("K\xc3\xb6nig");
        ASSERT_NE(at, std::string::npos);
        dump.replace(at, 6, "K\xc3\xb6nig \xe4\xb8\xad");  // a CJK character in a cp1252 text
        dir.write("a.dat.txt", dump);
        std::size_t column = 1;  // of the CJK character: the characters before it, plus 1
        for (std::size_t i = dump.rfind('\n', at) + 1; i < at + 7; ++i) column += (dump[i] & 0xC0) != 0x80;
        r = kit_test::run("symfold", {"--charset", "cp1252", "a.dat"}, dir.path());
        EXPECT_EQ(r.out,
                  "working...\na.dat.txt:2:" + std::to_string(column) + ": U+4E2D '\xe4\xb8\xad' is not in cp1252\n");
        EXPECT_EQ(r.status, 255);
        expect_check_agrees(dir, r.out);

        const std::string name = "@n\xc3\x83\xc2\xa4me@";  // the name's bytes as cp1252 letters
        const std::size_t name_at = dump.find(name);
        ASSERT_NE(name_at, std::string::npos);
        dump.replace(name_at, name.size(), "@n\xe4\xb8\xadme@");
        dir.write("a.dat.txt", dump);
        r = kit_test::run("symfold", {"--charset", "cp1252", "a.dat"}, dir.path());
        EXPECT_EQ(r.out, "working...\na.dat.txt:2:20: U+4E2D '\xe4\xb8\xad' is not in cp1252\n");
        expect_check_agrees(dir, r.out);

        // A fault of the line's format after the name: its column counts
        // the characters of the UTF-8 dump, as the conversion's does.
        dump.replace(dump.find("^@", name_at), 2, "^#");
        dir.write("a.dat.txt", dump);
        r = kit_test::run("symfold", {"--charset", "cp1252", "a.dat"}, dir.path());
        std::size_t sep = 1;
        for (std::size_t i = dump.rfind('\n', name_at) + 1; i < dump.find("^#", name_at) + 1; ++i) sep += (dump[i] & 0xC0) != 0x80;
        EXPECT_EQ(r.out, "working...\na.dat.txt:2:" + std::to_string(sep) + ": expected the separator \"@\"\n");
        expect_check_agrees(dir, r.out);

        // The dump saved again in the code page: no UTF-8 where the set's
        // run reads it.
        dump.replace(dump.find("^#", name_at), 2, "^@");
        dump.replace(dump.find("@n\xe4\xb8\xadme@"), 7, "@n\xe4me@");
        dir.write("a.dat.txt", dump);
        r = kit_test::run("symfold", {"--charset", "cp1252", "a.dat"}, dir.path());
        EXPECT_EQ(r.out, "working...\na.dat.txt:2:20: byte 0xE4 is not valid UTF-8\n");
        expect_check_agrees(dir, r.out);
    }
}

}  // namespace
