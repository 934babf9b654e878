// Lines and strings longer than the programs hold at once (1 MB) pass through
// in pieces: linespill and linefold give what they give for short lines,
// with markers at and across the pieces' bounds, and arcspill, linespill and
// linefold keep their memory bounded whatever the length.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"
#include "tools/fixtures/archive_fixture.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"

namespace {

using kit_test::TempDir;

constexpr std::size_t kWindow = std::size_t{1} << 20;  // what is gathered of a line at once
constexpr std::size_t kPiece = std::size_t{1} << 16;   // the pieces of the rest
const std::string kName = "blockName=string:";
const std::string kText = "text=string:";
const std::string kDone = "working...\nend working\n";

// What linespill writes for an archive of LF lines, by the list's rule, and
// of each text line the list's heads and the bytes before its text.
struct Model {
    std::string list;
    std::vector<std::string> heads;         // the bytes of each list line before its text
    std::vector<std::string> through_mark;  // each text line through its first text marker
};

Model model(const std::string& archive) {
    Model m;
    std::string heads;
    std::uint32_t reads = 0;
    for (std::size_t at = 0; at < archive.size();) {
        const std::size_t lf = archive.find('\n', at);
        const std::string line = archive.substr(at, lf - at);
        at = lf + 1;
        const std::size_t n = line.find(kName);
        const std::size_t t = line.find(kText);
        if (n != std::string::npos) {
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(reads + n / 8999));
            heads += std::string(digits) + "@" + line.substr(n + kName.size()) + "@";
        }
        if (t != std::string::npos) {
            m.list += heads + line.substr(t + kText.size()) + "\r\n";
            m.heads.push_back(heads);
            m.through_mark.push_back(line.substr(0, t + kText.size()));
            heads.clear();
        }
        reads += static_cast<std::uint32_t>((line.size() + 1 + 8998) / 8999);
    }
    m.list += heads;
    return m;
}

// The archive with the k-th text replaced by texts[k].
std::string merged(const std::string& archive, const std::vector<std::string>& texts) {
    std::string out;
    std::size_t k = 0;
    for (std::size_t at = 0; at < archive.size();) {
        const std::size_t lf = archive.find('\n', at);
        const std::string line = archive.substr(at, lf - at);
        at = lf + 1;
        const std::size_t t = line.find(kText);
        out += (t == std::string::npos ? line : line.substr(0, t + kText.size()) + texts[k++]) + "\n";
    }
    return out;
}

std::string filler(std::size_t n, char c) { return std::string(n, c); }

TEST(LongLines, SpillAndFoldAsShortOnes) {
    const std::string at_bound = filler(kWindow - 5, 'w');  // a marker starting there runs across the window's end
    const std::vector<std::pair<const char*, std::vector<std::string>>> archives = {
        {"a long text", {"head", "\t\t" + kName + "B1", "\t\t\t\t" + kText + filler(3 * kWindow, 't') + "@x"}},
        {"a long name holding the text marker",
         {"head", "\t\t" + kName + filler(2 * kWindow, 'n') + "@" + kText + "T@", "tail"}},
        {"the text marker first, the name marker after it in a long line",
         {"head", "\t\t" + kText + filler(kWindow + 7, 'a') + kName + "N@", "\t\t" + kName + "B2",
          "\t\t\t\t" + kText + "short"}},
        {"markers across the window's end and a piece's end",
         {at_bound + kName + "B1", at_bound + filler(kPiece, 'p') + kText + "T1", "\t\t" + kName + "B2",
          "\t\t\t\t" + kText + "T2"}},
        {"a long line without markers raises the block numbers after it",
         {filler(kWindow + 20000, 'z'), "\t\t" + kName + "B1", "\t\t\t\t" + kText + "T"}},
    };
    for (const auto& [what, lines] : archives) {
        SCOPED_TRACE(what);
        std::string archive;
        for (const std::string& line : lines) archive += line + "\n";
        const Model m = model(archive);
        TempDir dir;
        dir.write("ou.csl", archive);
        EXPECT_EQ(kit_test::run("linespill", {}, dir.path()).out, kDone);
        EXPECT_TRUE(dir.read("ou.txt") == m.list) << "the list differs";

        EXPECT_EQ(kit_test::run("linefold", {}, dir.path()).out, kDone);
        EXPECT_TRUE(dir.read("ou.cls.new") == archive) << "the untouched list does not give the archive back";

        // New texts after the heads, long and short, with "@".
        std::vector<std::string> texts;
        std::string list;
        for (std::size_t k = 0; k < m.heads.size(); ++k) {
            texts.push_back(k % 2 == 0 ? "n@" + filler(kWindow + kPiece, 'e') : "new@" + std::to_string(k));
            list += m.heads[k] + texts[k] + "\r\n";
        }
        dir.write("ou.txt", list);
        EXPECT_EQ(kit_test::run("linefold", {}, dir.path()).out, kDone);
        EXPECT_TRUE(dir.read("ou.cls.new") == merged(archive, texts)) << "the edited texts are not merged";
    }
}

// A list line longer than what linefold holds, whose number or name was
// edited: its text would follow its last "@", wherever that is.
TEST(LongLines, LongListLineWithEditedHeads) {
    TempDir dir;
    dir.write("ou.csl", "head\n\t\t" + kName + "B1\n\t\t\t\t" + kText + "old\n");
    dir.write("ou.txt", "00000001@B9@" + filler(kWindow, 'x') + "\r\n");
    const auto r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out, "working...\nou.txt:1:1: a line of more than 1048576 bytes must start with the number and name "
                     "linespill wrote\n");
    EXPECT_EQ(r.status, 255);
}

// With a character set, a long line converts as a short one does: its
// characters are cut by the pieces' bounds wherever they fall, in both
// directions, and a fault far in it is named at its own column.
TEST(LongLines, ConvertedAsShortOnes) {
    const struct {
        const char* charset;
        std::string character;  // in the set's bytes
        std::string utf8;
    } sets[] = {{"cp1252", "\xE9", "\xC3\xA9"}, {"cp932", "\x93\xfa", "\xE6\x97\xA5"}, {"utf-8", "\xE2\x82\xAC", "\xE2\x82\xAC"}};
    for (const auto& set : sets) {
        SCOPED_TRACE(set.charset);
        // Texts of characters, offset by one byte from one to the next, so
        // that the pieces' bounds cut characters at each of their bytes.
        std::string archive = "head\n";
        std::string texts[3];
        for (int k = 0; k < 3; ++k) {
            std::string text = std::string(static_cast<std::size_t>(k), 'a');
            while (text.size() < kWindow + 3 * kPiece) text += set.character;
            texts[k] = text;
            archive += "\t\t" + kName + "B" + std::to_string(k) + "\n\t\t\t\t" + kText + text + "\n";
        }
        TempDir dir;
        dir.write("ou.csl", archive);
        const std::vector<std::string> option = {"--charset", set.charset};
        ASSERT_EQ(kit_test::run("linespill", option, dir.path()).out, kDone);
        const std::string list = *dir.read("ou.txt");
        ASSERT_GT(list.size(), 3 * kWindow);
        EXPECT_EQ(kit_test::run("linefold", option, dir.path()).out, kDone);
        EXPECT_TRUE(dir.read("ou.cls.new") == archive) << "the untouched list does not give the archive back";
        std::vector<std::string> check = option;
        check.push_back("--check");
        EXPECT_EQ(kit_test::run("linefold", check, dir.path()).out, "no faults in ou.txt\n");

        // A character no set here holds, far into the second line.
        const std::size_t second = list.find("\r\n") + 2;
        const std::size_t at = list.find(set.utf8, second + kWindow + kPiece);
        std::string edited = list;
        edited.replace(at, set.utf8.size(), "\xE0\xB8\x81");  // U+0E01
        const std::string line = edited.substr(second, at - second);
        std::size_t characters = 0;
        for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        dir.write("ou.txt", edited);
        const std::string fault = "ou.txt:2:" + std::to_string(characters + 1) + ": U+0E01 '\xE0\xB8\x81' is not in " +
                                  set.charset + "\n";
        if (std::string(set.charset) == "utf-8") continue;
        auto r = kit_test::run("linefold", option, dir.path());
        EXPECT_EQ(r.out, "working...\n" + fault);
        EXPECT_EQ(r.status, 255);
        r = kit_test::run("linefold", check, dir.path());
        EXPECT_EQ(r.out, fault + "1 fault in ou.txt\n");
    }
}

// Writes `head`, `count` bytes `c` and `tail` to `path`, a piece at a time.
void write_long(const std::filesystem::path& path, const std::string& head, std::size_t count, char c,
                const std::string& tail) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string piece(kWindow, c);
    std::fwrite(head.data(), 1, head.size(), f);
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min(left, piece.size());
        std::fwrite(piece.data(), 1, n, f);
        left -= n;
    }
    std::fwrite(tail.data(), 1, tail.size(), f);
    ASSERT_EQ(std::fclose(f), 0);
}

// Peak memory with a 100 MB line or string, and with /dev/zero for a text
// input, measured from the program's own resource usage. (A child's peak
// counts the memory of the test before the program started, so the test
// holds nothing large when it starts one.)
TEST(LongLines, MemoryStaysBounded) {
    if (kit_test::foreign_programs()) GTEST_SKIP() << "the memory measured would be the runner's";
    if (kit_test::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    constexpr std::uint64_t kMost = 16 * 1024 * 1024;
    constexpr std::size_t kHuge = 100'000'000;
    malloc_trim(0);  // what earlier tests freed, given back

    TempDir dir;
    write_long(dir / "ou.csl", "head\n\t\t" + kName + "B1\n\t\t\t\t" + kText, kHuge, 'h', "\ntail\n");
    auto r = kit_test::run("linespill", {}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_LE(r.peak_memory, kMost) << "linespill";
    r = kit_test::run("linefold", {}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_LE(r.peak_memory, kMost) << "linefold";
    EXPECT_EQ(std::filesystem::file_size(dir / "ou.cls.new"), std::filesystem::file_size(dir / "ou.csl"));

    // The text and the last bare string, which the closing line repeats.
    {
        kit_fixtures::Archive archive;
        archive.items.push_back(kit_fixtures::normal_item("B1", ""));
        archive.items.back().text = {2, std::string(kHuge, 'h')};  // a 4-byte length
        archive.items.back().close = {2, std::string(kHuge, 'c')};
        dir.write("ou.bin", kit_fixtures::archive_bytes(archive));
    }
    malloc_trim(0);
    r = kit_test::run("arcspill", {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LE(r.peak_memory, kMost) << "arcspill";
    {
        const std::string last(kHuge, 'c');
        EXPECT_TRUE(dir.read("ou_unpack.csl").value_or("").ends_with("\t" + last + "\n" + last + "\n"))
            << "the last bare string and the closing line are not whole";
    }
    malloc_trim(0);
    // An endless line of zero bytes is no text: an error, not a hang.
    const std::string no_text = ": the line at byte offset 0 runs on for more than 1048576 bytes and holds zero bytes: "
                                "no text\n";
    TempDir zero;
    std::filesystem::create_symlink("/dev/zero", zero / "ou.csl");
    r = kit_test::run("linespill", {}, zero.path());
    EXPECT_EQ(r.out, "working...\nou.csl" + no_text);
    EXPECT_LE(r.peak_memory, kMost);
    zero.write("ou.txt", "00000001@B1@A\r\n");
    r = kit_test::run("linefold", {}, zero.path());
    EXPECT_EQ(r.out, "working...\nou.csl" + no_text);
    EXPECT_LE(r.peak_memory, kMost);

    TempDir zero_list;
    zero_list.write("ou.csl", "head\n\t\t" + kName + "B1\n\t\t\t\t" + kText + "old\n");
    std::filesystem::create_symlink("/dev/zero", zero_list / "ou.txt");
    r = kit_test::run("linefold", {}, zero_list.path());
    EXPECT_EQ(r.out, "working...\nou.txt:1:1: the list is UTF-16 text; save it in the encoding linespill wrote it in\n");
    EXPECT_LE(r.peak_memory, kMost);
}

// symspill and symfold hold a 100 MB name or string once, and little else:
// the record it is in, and its dump line, are never held whole beside it.
TEST(LongLines, SymbolDumpHoldsALongTextOnce) {
    if (kit_test::foreign_programs()) GTEST_SKIP() << "the memory measured would be the runner's";
    if (kit_test::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    namespace fx = kit_fixtures::script;
    constexpr std::uint64_t kMost = 16 * 1024 * 1024;
    constexpr std::size_t kHuge = 100'000'000;
    for (const bool long_name : {false, true}) {
        SCOPED_TRACE(long_name ? "a long name" : "a long string");
        TempDir dir;
        {
            // Made here and gone before the programs run.
            fx::File file;
            file.records = {fx::word_list("before", 1, {1, 2}),
                            long_name ? fx::bare(std::string(kHuge, 'n'), 0)
                                      : fx::string_list("s", {std::string(kHuge, 's')}),
                            fx::one_word("after", 4, 7)};
            file.tail = "tail";
            dir.write("a.dat", file.bytes());
        }
        malloc_trim(0);
        auto r = kit_test::run("symspill", {"a.dat"}, dir.path());
        EXPECT_EQ(r.out, kDone);
        EXPECT_LE(r.peak_memory, kMost + kHuge) << "symspill";
        r = kit_test::run("symfold", {"a.dat"}, dir.path());
        EXPECT_EQ(r.out, kDone);
        EXPECT_LE(r.peak_memory, kMost + kHuge) << "symfold";
        EXPECT_TRUE(dir.read("a.dat.new") == dir.read("a.dat")) << "the dump does not fold back";
    }
    // With a character set, the string is held as its bytes and as its UTF-8
    // (two bytes for each of these letters), and no more: the room for the
    // UTF-8 that any set could need (three bytes a byte) is not all taken,
    // and the dump line is folded where it was read.
    TempDir dir;
    {
        fx::File file;
        file.records = {fx::string_list("s", {std::string(kHuge, '\xE9')}), fx::one_word("after", 4, 7)};
        dir.write("a.dat", file.bytes());
    }
    malloc_trim(0);
    auto r = kit_test::run("symspill", {"--charset", "cp1252", "a.dat"}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_LE(r.peak_memory, kMost + 3 * kHuge) << "symspill --charset";
    r = kit_test::run("symfold", {"--charset", "cp1252", "a.dat"}, dir.path());
    EXPECT_EQ(r.out, kDone);
    EXPECT_LE(r.peak_memory, kMost + 3 * kHuge) << "symfold --charset";
    EXPECT_TRUE(dir.read("a.dat.new") == dir.read("a.dat")) << "the dump does not fold back";
}

}  // namespace
