// The walk over a text archive's names and texts, fast and plain, and the
// kind of a data file told from its first bytes.
#include "textarchive/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault/failure.hpp"
#include "tests/support/harness.hpp"
#include "textarchive/kind.hpp"
#include "textarchive/kind_cases.hpp"
#include "tools/fixtures/textarchive_fixture.hpp"

namespace {

// What a walk over an archive tells: names and texts in their order, and
// the bytes it hands on with the texts between them.
struct Walked {
    std::vector<std::string> events;  // "name N", "text T at line L"
    std::string all;                  // the copied bytes and the texts, in order
    textarchive::ArchiveEnd end;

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
    w.end = plain ? textarchive::walk_texts_by_lines(in, w) : textarchive::walk_texts(in, w);
    return w;
}

// The name and the text of a line: after the first marker of each, to the
// line end (a CR before the LF belongs to it, a CR elsewhere to the text).
TEST(ArchiveWalk, ArchiveLines) {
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
        // A 0x1A is a byte of its text, but the archive's very last byte is an end mark.
        {"\ttext=string:a\x1A" "b\n\x1A", {"text a\x1A" "b at line 1"}},
        {"\ttext=string:end\x1A", {"text end at line 1"}},
        {"\ttext=string:end\x1A\x1A", {"text end\x1A at line 1"}},
        {"blockName=string:N\x1A", {"name N"}},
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
TEST(ArchiveWalk, ArchiveWalkAgreesWithLineByLine) {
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

// Lines longer than the walk holds pass in pieces: only their names and
// texts are kept, a marker across two pieces is found, and a line of zero
// bytes is refused.
TEST(ArchiveWalk, ArchiveLongLines) {
    kit_test::TempDir dir;
    const std::size_t window = textarchive::kWindow;
    std::string csl = std::string(window + 100, 'x') + "\n";                        // no marker
    csl += std::string(window + textarchive::kPiece - 5, 'y') + "blockName=string:" +  // across two pieces
           std::string(2000, 'N') + "\r\n";
    csl += "\ttext=string:" + std::string(window + 3 * textarchive::kPiece, 'T') + "\r\n";
    csl += "blockName=string:B " + std::string(window, 'b') + " text=string:t\n";
    csl += "blockName=string:open\n" + std::string(window, 'z') + "\x1A";
    for (const bool plain : {false, true}) {
        const Walked w = walked(dir, csl, plain);
        ASSERT_EQ(w.events.size(), 5u);
        EXPECT_EQ(w.events[0], "name " + std::string(2000, 'N'));
        EXPECT_EQ(w.events[1], "text " + std::string(window + 3 * textarchive::kPiece, 'T') + " at line 3");
        EXPECT_EQ(w.events[2], "name B " + std::string(window, 'b') + " text=string:t");
        EXPECT_EQ(w.events[3], "text t at line 4");
        EXPECT_EQ(w.events[4], "name open");
        EXPECT_TRUE(w.all == csl) << plain;
        EXPECT_EQ(w.end.lines, 6u);
        EXPECT_EQ(w.end.open_name, 5u);  // no text came after the name of line 5
    }
    dir.write("zero", std::string(window + 10, '\0'));
    kit::Reader in;
    ASSERT_TRUE(in.open((dir / "zero").string(), kit::Translation::binary));
    Walked w;
    EXPECT_THROW(textarchive::walk_texts(in, w), kit::Failure);
}

// The kind told from a file's first bytes.
TEST(DataKind, FromFirstBytes) {
    const std::vector<textarchive::test::KindCase> cases = textarchive::test::kind_cases();
    for (const auto& c : cases) {
        // Of a file whose size is known, and of one whose size is not.
        for (const std::uint64_t size : {std::uint64_t{c.bytes.size()}, textarchive::kUnknownSize}) {
            const auto told = textarchive::content_kind(c.bytes, size);
            EXPECT_EQ(told ? (*told == textarchive::DataKind::symbols ? 0 : 1) : -1, c.kind) << c.bytes << " " << size;
        }
    }
}

}  // namespace
