// The list line's decoder, fed the names and texts of an archive as its walk
// meets them: the texts it gives, and each fault at its line and column in
// the words the fold stops with and the check prints (a check walks on, so
// one line may show two faults).
#include "linelist/list_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/charset.hpp"
#include "tests/support/harness.hpp"

namespace {

// An archive's name (its block line number and name), or a text.
struct Item {
    std::uint32_t number;
    std::string name;
    bool text = false;
};
const Item kText = {0, "", true};

struct Decoded {
    std::vector<std::string> texts;
    std::vector<std::string> faults;  // "LINE:COLUMN: what"
};

Decoded decode(const std::vector<Item>& archive, const std::string& list, const char* charset) {
    kit_test::TempDir dir;
    dir.write("ou.txt", list);
    linelist::ListReader reader;
    EXPECT_TRUE(reader.open((dir / "ou.txt").string()));
    Decoded d;
    // As a check takes them: each fault off the cursor, and on.
    const linelist::ListLine::Report report = [](void* faults, kit::Cursor& cursor) {
        const kit::Fault f = cursor.take();
        static_cast<std::vector<std::string>*>(faults)->push_back(std::to_string(f.line) + ":" +
                                                                   std::to_string(f.column) + ": " + f.what);
    };
    linelist::ListLine line(reader, charset == nullptr ? nullptr : kit::charset::find(charset), report, &d.faults);
    for (const Item& item : archive) {
        if (!item.text) {
            line.name(item.number, item.name);
            continue;
        }
        std::string_view text;
        if (!line.text(text)) continue;
        std::string whole(text);
        if (line.longer()) line.rest([&whole](std::string_view bytes) { whole += bytes; });
        d.texts.push_back(whole);
    }
    line.finish();
    return d;
}

TEST(ListLine, TextsAndFaultsWithTheirColumns) {
    const std::string window(linelist::kWindow, 'a');
    struct Case {
        const char* what;
        std::vector<Item> archive;
        std::string list;
        const char* charset;
        Decoded want;
    };
    const std::vector<Case> cases = {
        {"a good line: the text is all after the heads", {{1, "B1"}, kText}, "00000001@B1@a@b\r\n", nullptr,
         {{"a@b"}, {}}},
        {"a good line in a set", {{1, "B1"}, kText}, "00000001@B1@caf\xC3\xA9\r\n", "cp1252", {{"caf\xE9"}, {}}},
        {"an edited number: the text after the last \"@\", the number must rise",
         {{1, "B1"}, kText, {3, "B2"}, kText}, "00000009@B1@A\r\n00000003@B2@B\r\n", nullptr,
         {{"A", "B"}, {"2:1: Wrong sort order 00000009 00000003"}}},
        {"an edited name where a line is missing", {{1, "B1"}, kText, {3, "B2"}, kText}, "00000003@B2@B\r\n",
         nullptr,
         {{"B"},
          {"2:1: the list ends after 1 line, but ou.csl has 2 texts: a line was deleted, or two were joined; "
           "line 1 is the first whose number and name are not those of ou.csl"}}},
        {"a head left out: no number, and no \"@\"", {{1, "B1"}, kText}, "Hello\r\n", nullptr,
         {{"Hello"}, {"1:1: Wrong sort order 00000000 00000000", "1:1: no \"@\" before the text"}}},
        {"a text with no name before it, and a number but no \"@\"", {kText}, "5 Hello\r\n", nullptr,
         {{"5 Hello"}, {"1:1: no \"@\" before the text"}}},
        {"a character not in the set: its column counts characters", {{1, "B1"}, kText},
         "00000001@B1@\xC3\xA9\xC4\x80\r\n", "cp1252", {{"\xC3\xA9\xC4\x80"}, {"1:14: U+0100 '\xC4\x80' is not in cp1252"}}},
        {"bytes that are no UTF-8", {{1, "B1"}, kText}, "00000001@B1@a\xFF" "b\r\n", "cp1252",
         {{"a\xFF" "b"}, {"1:14: byte 0xFF is not valid UTF-8"}}},
        {"past the first window of a longer line", {{1, "B1"}, kText},
         "00000001@B1@" + window + "\xC3\xA9\xFF\r\n", "cp1252",
         {{window + "\xE9"},
          {"1:" + std::to_string(linelist::kWindow + 12 + 2) + ": byte 0xFF is not valid UTF-8"}}},
        {"a line more than the archive has texts", {{1, "B1"}, kText}, "00000001@B1@A\r\nB\r\n", nullptr,
         {{"A"}, {"2:1: more lines than ou.csl has texts (1); this is the first extra one"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.archive, c.list, c.charset);
        EXPECT_EQ(d.faults, c.want.faults);
        // Texts of a window's size are told by their sizes.
        EXPECT_TRUE(d.texts == c.want.texts) << d.texts.size() << " texts, the first of "
                                             << (d.texts.empty() ? 0 : d.texts[0].size()) << " bytes";
    }
}

}  // namespace
