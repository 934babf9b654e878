#include "po/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// What a walk over an archive tells: names and texts in their order, and
// the bytes it hands on with the texts between them.
struct Walked {
    std::vector<std::string> events;  // "name N", "text T at line L"
    std::string all;                  // the copied bytes and the texts, in order

    void name(std::string_view name) { events.push_back("name " + std::string(name)); }
    void text(std::string_view text, std::uint64_t number) {
        events.push_back("text " + std::string(text) + " at line " + std::to_string(number));
        all += text;
    }
    void copy(std::string_view bytes) { all += bytes; }
};

Walked walked(const kit_test::TempDir& dir, const std::string& csl, bool plain) {
    dir.write("ou.csl", csl);
    Walked w;
    kit::Reader in;
    EXPECT_TRUE(in.open((dir / "ou.csl").string(), kit::Translation::binary));
    if (plain) {
        po::walk_archive_by_lines(in, w);
    } else {
        po::walk_archive(in, w);
    }
    return w;
}

// The name and the text of a line: after the first marker of each, to the
// line end (a CR before the LF belongs to it, a CR elsewhere to the text).
TEST(Texts, ArchiveLines) {
    kit_test::TempDir dir;
    struct Case {
        std::string csl;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"\t\tblockName=string:B1\n", {"name B1"}},
        {"\t\tblockName=string:B1\r\n", {"name B1"}},
        {"\t\t\t\ttext=string:Hello\r\n", {"text Hello at line 1"}},
        {"x\n\ttext=string:a\rb\n", {"text a\rb at line 2"}},
        {"\ttext=string:\n", {"text  at line 1"}},
        {"\ttext=string:\r\n", {"text  at line 1"}},
        {"\ttext=string:no line end", {"text no line end at line 1"}},
        {"\ttext=string:a CR and no line end\r", {"text a CR and no line end\r at line 1"}},
        {"blockName=string:N\r", {"name N\r"}},
        {"\tsubtext=string:x text=string:y\n", {"text x text=string:y at line 1"}},
        {"\tText=string:x\n", {}},
        {"blockName=string:N text=string:T\n", {"name N text=string:T", "text T at line 1"}},
        {"text=string:T blockName=string:N\n", {"name N", "text T blockName=string:N at line 1"}},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            const Walked w = walked(dir, c.csl, plain);
            EXPECT_EQ(w.events, c.events) << c.csl << " " << plain;
            EXPECT_EQ(w.all, c.csl) << plain;
        }
    }
}

// The walk over whole buffers and its plain twin tell the same, on an
// archive whose marker lines straddle the reader's buffers, with a line
// longer than a buffer and a last line without a line end.
TEST(Texts, ArchiveWalkAgreesWithLineByLine) {
    kit_test::TempDir dir;
    const std::string csl = kit_fixtures::text_archive_across_buffers(kit::Reader::kBufferSize) + "\ttext=string:" +
                            std::string(kit::Reader::kBufferSize + 100, 'L') + "\r\nblockName=string:Z\r\n" +
                            "last\ttext=string:no LF";
    const Walked fast = walked(dir, csl, false);
    const Walked plain = walked(dir, csl, true);
    EXPECT_EQ(fast.all, csl);
    EXPECT_EQ(plain.all, csl);
    ASSERT_GT(plain.events.size(), 100u);
    EXPECT_EQ(fast.events, plain.events);
    EXPECT_EQ(plain.events.back(), "text no LF at line " + std::to_string(std::count(csl.begin(), csl.end(), '\n') + 1));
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
