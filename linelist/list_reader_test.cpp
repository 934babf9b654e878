// A head compared whole gives what the same head compared piece by piece
// gives, for lines that hold it, lack a byte of it, or differ in any one
// place of it.
#include "linelist/list_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace
