// A head compared whole gives what the same head compared piece by piece
// gives, for lines that hold it, lack a byte of it, or differ in any one
// place of it. A list's lines read back whole, however long, and what is
// left of a CR LF cut in half at the list's end is no part of its last line.
#include "linelist/list_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"

namespace {

struct Head {
    std::uint32_t number;
    std::string name;
};

TEST(HeadMatch, WholeAndPiecewiseAgree) {
    const std::vector<std::vector<Head>> heads = {
        {}, {{0x31, "B1"}}, {{0x31, ""}}, {{0x5, "a@b"}, {0x9, "B2"}}, {{0xABCDEF01, std::string(40, 'n')}}};
    for (const auto& hs : heads) {
        std::string exact;
        for (const Head& h : hs) {
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(h.number));
            exact += std::string(digits) + "@" + h.name + "@";
        }
        // The line as written, cut anywhere, and with each byte changed.
        std::vector<std::string> lines = {exact + "text@", exact};
        for (std::size_t i = 0; i < exact.size(); ++i) {
            lines.push_back(exact.substr(0, i));
            std::string changed = exact + "t";
            changed[i] = changed[i] == 'x' ? 'y' : 'x';
            lines.push_back(changed);
        }
        for (const std::string& line : lines) {
            linelist::HeadMatch whole;
            whole.start(line, nullptr);
            for (const Head& h : hs) whole.head(h.number, h.name);
            for (std::size_t piece = 1; piece <= 3; ++piece) {
                linelist::HeadMatch pieces;
                pieces.start(line, nullptr);
                for (const Head& h : hs) {
                    pieces.head_begin(h.number);
                    for (std::size_t at = 0; at < h.name.size(); at += piece) {
                        pieces.head_bytes(std::string_view(h.name).substr(at, piece));
                    }
                    pieces.head_end();
                }
                ASSERT_EQ(pieces.exact(), whole.exact()) << line;
                ASSERT_EQ(whole.exact(), line.starts_with(exact)) << line;
                if (whole.exact()) {
                    ASSERT_EQ(pieces.after_heads(), whole.after_heads()) << line;
                }
                ASSERT_EQ(pieces.heads(), hs.size());
            }
        }
    }
}

// The list's lines, each whole: by rest_of_line after the held bytes, or by
// more() piece by piece (as a head running past the window takes them).
std::vector<std::string> read_list(const std::string& path, bool by_more) {
    linelist::ListReader list;
    EXPECT_TRUE(list.open(path));
    std::vector<std::string> lines;
    while (list.next()) {
        std::string line(list.content());
        if (by_more) {
            while (list.more()) line += list.content();
        } else {
            list.rest_of_line([&line](std::string_view bytes) { line += bytes; });
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(ListReader, LinesWholeAndACutLineEndAtTheEnd) {
    using linelist::kPiece;
    using linelist::kWindow;
    const std::string x(kWindow - 1, 'x');
    const std::string y(kPiece - 1, 'y');
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r", {"a", "b"}},  // saved with its last LF cut off
        {"a\r\nb\rc", {"a", "b\rc"}},
        {"a\r\n\r", {"a", ""}},
        {"a\r\r\n", {"a\r"}},
        // A CR at the end of the window or of a piece of a longer line stays
        // where the line goes on, and goes where the list ends there.
        {x + "\r" + "z\r\n", {x + "\rz"}},
        {x + "\r", {x}},
        {x + "z" + y + "\r" + "z\r\n", {x + "z" + y + "\rz"}},
        {x + "z" + y + "\r", {x + "z" + y}},
        {x + "z" + y + "\r\r", {x + "z" + y + "\r"}},
    };
    kit_test::TempDir dir;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        dir.write("ou.txt", cases[i].file);
        for (const bool by_more : {false, true}) {
            EXPECT_EQ(read_list((dir.path() / "ou.txt").string(), by_more), cases[i].lines) << by_more;
        }
    }
}

}  // namespace
