#include "po/texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/failure.hpp"
#include "tests/support/harness.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

TEST(Contexts, RepeatsGetARunningSuffixThatNoOtherTextHas) {
    po::Contexts contexts;
    std::vector<std::string> given;
    for (const char* base : {"Foo", "Bar", "Foo", "Foo@3", "Foo", "", ""}) given.push_back(contexts.take(base));
    EXPECT_EQ(given, (std::vector<std::string>{"Foo", "Bar", "Foo@2", "Foo@3", "Foo@4", "", "@2"}));
}

TEST(Contexts, ManyDistinctOnesStayThemselves) {
    po::Contexts contexts;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(contexts.take("S" + std::to_string(i)), "S" + std::to_string(i));
    EXPECT_EQ(contexts.take("S42"), "S42@2");
}

TEST(Texts, SymbolIdentityAndDisplay) {
    std::string out;
    const po::PoForm utf8(nullptr);
    po::symbol_base(utf8, "Greeting", 1, 1, out);
    EXPECT_EQ(out, "Greeting");
    po::symbol_base(utf8, "Men\xFC", 2, 3, out);
    EXPECT_EQ(out, "Men\\xFC#2");
    const po::PoForm latin(kit::charset::find("cp1252"));
    po::symbol_base(latin, "Men\xFC", 2, 3, out);
    EXPECT_EQ(out, "Men\xC3\xBC#2");
    po::displayable("caf\xC3\xA9", out);
    EXPECT_EQ(out, "caf\xC3\xA9");
    po::displayable(std::string("gr\xFC\xDF\0x\x04", 7), out);
    EXPECT_EQ(out, "gr\\xFC\\xDF\\x00x\\x04");
    EXPECT_EQ(po::base_name("dir/sub\\a.dat"), "a.dat");
}

TEST(Texts, ArchiveLines) {
    struct Case {
        std::string line;
        bool has_name;
        std::string name;
        bool has_text;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\t\tblockName=string:B1\n", true, "B1", false, ""},
        {"\t\t\t\ttext=string:Hello\r\n", false, "", true, "Hello"},
        {"\ttext=string:a\rb\n", false, "", true, "a\rb"},
        {"\ttext=string:\n", false, "", true, ""},
        {"\ttext=string:no line end", false, "", true, "no line end"},
        {"\tsubtext=string:x text=string:y\n", false, "", true, "x text=string:y"},
        {"\tText=string:x\n", false, "", false, ""},
        {"blockName=string:N text=string:T\n", true, "N text=string:T", true, "T"},
    };
    for (const Case& c : cases) {
        const po::ArchiveLine a = po::parse_archive_line(c.line);
        EXPECT_EQ(a.has_name, c.has_name) << c.line;
        EXPECT_EQ(a.name, c.name) << c.line;
        EXPECT_EQ(a.has_text, c.has_text) << c.line;
        EXPECT_EQ(a.text, c.text) << c.line;
        if (a.has_text) {
            EXPECT_EQ(a.body.substr(a.text_at), a.text);
        }
    }
}

// The walk over whole buffers and its plain twin make the same calls, on
// an archive whose marker lines straddle the reader's buffers.
TEST(Texts, ArchiveWalkAgreesWithLineByLine) {
    kit_test::TempDir dir;
    const std::string csl = kit_fixtures::text_archive_across_buffers(kit::Reader::kBufferSize) + "last\ttext=string:no LF";
    dir.write("ou.csl", csl);
    struct Calls {
        std::vector<std::pair<std::string, std::uint64_t>> marked;
        std::string all;  // every byte handed over, in order
    };
    const auto walk = [&](bool plain) {
        Calls calls;
        kit::Reader in;
        EXPECT_TRUE(in.open((dir / "ou.csl").string(), kit::Translation::binary));
        const auto marked = [&](std::string_view line, std::uint64_t number) {
            calls.marked.emplace_back(std::string(line), number);
            calls.all += line;
        };
        const auto between = [&](std::string_view lines) { calls.all += lines; };
        if (plain) {
            po::walk_archive_by_lines(in, marked, between);
        } else {
            po::walk_archive(in, marked, between);
        }
        return calls;
    };
    const Calls fast = walk(false);
    const Calls plain = walk(true);
    EXPECT_EQ(fast.all, csl);
    EXPECT_EQ(plain.all, csl);
    ASSERT_GT(plain.marked.size(), 100u);
    EXPECT_EQ(fast.marked, plain.marked);
}

TEST(Texts, KindFromContent) {
    kit_test::TempDir dir;
    struct Case {
        std::string bytes;
        int kind;  // 0 symbols, 1 texts, -1 neither
    };
    const std::string one_record = std::string("2\x01\0\0\0\0\0\0\0\x01\0\0\0", 13);
    const std::vector<Case> cases = {
        {std::string("2\0\0\0\0", 5), 0},
        {one_record + "name\n", 0},
        {"header\nEND\nobjects 1\n\t\tblockName=string:B\n", 1},
        {"2 lines\n\ttext=string:x\n", 1},
        {"plain text\n", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        dir.write("f", c.bytes);
        int kind = -1;
        try {
            kind = po::recognise((dir / "f").string()) == po::Kind::symbols ? 0 : 1;
        } catch (const kit::Failure& f) {
            EXPECT_NE(f.message.find("give --kind"), std::string::npos) << f.message;
        }
        EXPECT_EQ(kind, c.kind) << c.bytes;
    }
}

}  // namespace
