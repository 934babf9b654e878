// The dump line formatting and folding agree on every field, and folding
// rejects every line cut short without reading past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scriptdata/dump_line.hpp"
#include "scriptdata/reader.hpp"
#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "bytes/hex.hpp"
#include "stream/stream.hpp"
#include "tests/support/harness.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"

namespace scriptdata {
// Reads a record as read_record does one that runs past the buffer, wherever
// it lies.
struct FileReaderPeer {
    static void read_record_across(FileReader& reader, std::uint32_t index, RecordView& record, kit::GrowingBytes& spill) {
        reader.read_record_across(index, record, spill);
    }
};
}  // namespace scriptdata

namespace {

namespace fx = kit_fixtures::script;
using scriptdata::Content;
using scriptdata::RecordView;

// Opens `path` and passes over the header and the sort index; returns the
// symbol count.
std::uint32_t open_records(scriptdata::FileReader& in, const std::string& path) {
    EXPECT_TRUE(in.open(path));
    in.read_version();
    const std::uint32_t n = in.read_count();
    in.skip_sort_index(n);
    return n;
}

// True when the views of `r` are into `spill`: the record was read the
// careful way.
bool in_spill(const RecordView& r, const kit::GrowingBytes& spill) {
    return !spill.empty() && r.block >= reinterpret_cast<const unsigned char*>(spill.data()) &&
           r.block < reinterpret_cast<const unsigned char*>(spill.data() + spill.size());
}

// The fault that the one decoder records for `line` (one whole line with its
// LF, or one cut off after a zero byte), folded beside it and in place, its
// column counted in bytes and in characters: the same fault each way, the
// characters counted in the line before its byte column; nothing for a line
// that folds.
std::optional<kit::Fault> fault_of(std::string_view line, std::uint32_t index) {
    namespace dump = scriptdata::dump;
    std::optional<kit::Fault> faults[4];
    for (int way = 0; way < 4; ++way) {
        // Exact-size copies, so a look past the line would leave the buffer.
        const std::unique_ptr<char[]> copy(new char[line.size()]);
        std::copy_n(line.data(), line.size(), copy.get());
        const std::unique_ptr<char[]> record(new char[line.size()]);
        kit::Cursor cursor("a.dat.txt", std::uint64_t{index} + 1);
        const bool in_place = way % 2 != 0;
        const dump::Folded folded = dump::fold_line(std::string_view(copy.get(), line.size()), index,
                                                    in_place ? copy.get() : record.get(), &cursor,
                                                    way < 2 ? dump::Columns::bytes : dump::Columns::characters);
        EXPECT_EQ(folded.line_size == 0, !cursor.ok()) << line;
        if (!cursor) faults[way] = cursor.fault();
    }
    for (int way = 1; way < 4; ++way) {
        EXPECT_EQ(faults[way].has_value(), faults[0].has_value()) << line;
        if (!faults[0] || !faults[way]) continue;
        std::uint64_t column = faults[0]->column;
        if (way >= 2) column = kit::charset::count_characters(line.substr(0, column - 1)) + 1;
        EXPECT_EQ(faults[way]->column, column) << way << " " << line;
        EXPECT_EQ(faults[way]->what, faults[0]->what) << way << " " << line;
        EXPECT_EQ(faults[way]->line, std::uint64_t{index} + 1);
    }
    return faults[0];
}

// Folds `line` (LF included), copied into a buffer of its exact size so that
// a look past its end would leave the buffer; the record, or nothing.
std::optional<std::string> fold_alone(std::string_view line, std::uint32_t index) {
    const std::unique_ptr<char[]> copy(new char[line.size()]);
    std::copy_n(line.data(), line.size(), copy.get());
    const std::unique_ptr<char[]> record(new char[line.size()]);
    scriptdata::dump::FoldedTexts texts;
    const scriptdata::dump::Folded folded =
        scriptdata::dump::fold_line(std::string_view(copy.get(), line.size()), index, record.get(), texts);
    if (folded.line_size == 0) return std::nullopt;
    EXPECT_EQ(folded.line_size, line.size());
    // Folded in place, over the line itself, the record is the same.
    const scriptdata::dump::Folded in_place =
        scriptdata::dump::fold_line(std::string_view(copy.get(), line.size()), index, copy.get());
    EXPECT_EQ(in_place.line_size, line.size());
    EXPECT_TRUE(std::string_view(copy.get(), in_place.record_size) ==
                std::string_view(record.get(), folded.record_size));
    // The record's texts lie where the folding says, as the record's own walk finds them.
    const std::string_view bytes(record.get(), folded.record_size);
    RecordView r;
    EXPECT_EQ(scriptdata::scan_record(bytes, r), bytes.size());
    EXPECT_EQ(texts.name_size, r.name.size());
    EXPECT_EQ(texts.strings_size, r.strings.size());
    if (!r.strings.empty()) {
        EXPECT_EQ(texts.strings_at(), static_cast<std::size_t>(r.strings.data() - bytes.data()));
    }
    return std::string(record.get(), folded.record_size);
}

TEST(DumpLine, FormatMatchesTheFixtureAndFoldsBack) {
    const fx::File file = fx::every_kind();
    kit_test::TempDir dir;
    dir.write("a.dat", file.bytes());
    scriptdata::FileReader in;
    const std::uint32_t n = open_records(in, (dir / "a.dat").string());
    ASSERT_EQ(n, file.records.size());
    kit::GrowingBytes spill;
    std::string line;
    for (std::uint32_t i = 0; i < n; ++i) {
        RecordView r;
        in.read_record(i, r, spill);
        const fx::Record& want = file.records[i];
        scriptdata::dump::format_line(i, r, line);
        EXPECT_EQ(line, want.dump_line(i)) << "record " << i;
        EXPECT_EQ(line.size(), scriptdata::dump::line_size(r)) << "record " << i;
        // And the record that the line folds into is the stored one.
        EXPECT_TRUE(fold_alone(line, i) == want.bytes()) << "record " << i;
        EXPECT_FALSE(fault_of(line, i).has_value()) << "record " << i;
    }
}

// A line written a piece at a time is the line formatted whole, and the
// fold-back check finds the same with and without the line before it:
// texts longer than a piece, and names holding "@" where the characters
// after it run from the name into the fields that follow.
TEST(DumpLine, WrittenInPiecesAsFormattedWhole) {
    fx::File file = fx::every_kind();
    const fx::File extra = fx::random_file(5, 2000);
    file.records.insert(file.records.end(), extra.records.begin(), extra.records.end());
    const std::string hex56(56, 'A');
    for (const std::string& name :
         {std::string("mail@host@"), "@" + hex56 + "@", "x@" + hex56, "x@" + hex56.substr(20), "x@" + hex56.substr(0, 55) + "g",
          "x@" + std::string(80, '0') + "@", std::string(70000, 'n') + "@"}) {
        file.records.push_back(fx::bare(name, 0));
    }
    file.records.push_back(fx::string_list("long", {std::string(150000, 's'), "", std::string(70000, 't')}));
    file.records.push_back(fx::word_list("many", 1, std::vector<std::uint32_t>(4095, 0x12AB34CDu)));
    kit_test::TempDir dir;
    std::string whole;
    std::vector<const char*> faults;
    {
        kit::Writer out;
        ASSERT_TRUE(out.open((dir / "pieces").string(), kit::Translation::binary));
        for (std::uint32_t i = 0; i < file.records.size(); ++i) {
            const std::string bytes = file.records[i].bytes();
            RecordView r;
            ASSERT_EQ(scriptdata::scan_record(bytes, r), bytes.size()) << "record " << i;
            std::string line;
            scriptdata::dump::format_line(i, r, line);
            whole += line;
            scriptdata::dump::write_line(i, r, out);
            const char* const fault = scriptdata::dump::fold_back_fault(r, line.data());
            EXPECT_EQ(scriptdata::dump::fold_back_fault(r, nullptr), fault) << "record " << i;
            faults.push_back(fault);
        }
        out.close();
    }
    EXPECT_TRUE(dir.read("pieces") == whole) << "the lines written in pieces differ";
    EXPECT_TRUE(whole == file.dump()) << "the lines differ from the fixture's";
    // The table holds names that the check flags and names that it passes.
    EXPECT_NE(std::count(faults.begin(), faults.end(), nullptr), 0);
    EXPECT_NE(std::count(faults.begin(), faults.end(), nullptr), static_cast<std::ptrdiff_t>(faults.size()));
}

// Passing over the records ends where each ends, and at the code tail.
TEST(FileReader, PassingOverRecordsEndsWhereTheyEnd) {
    for (const fx::File& file : {fx::every_kind(), fx::random_file(5, 1500000)}) {
        kit_test::TempDir dir;
        dir.write("a.dat", file.bytes());
        scriptdata::FileReader in;
        const std::uint32_t n = open_records(in, (dir / "a.dat").string());
        ASSERT_EQ(n, file.records.size());
        std::uint64_t at = file.record_offset(0);
        for (std::uint32_t i = 0; i < n; ++i) {
            in.pass_record(i);
            at += file.records[i].bytes().size();
            ASSERT_EQ(in.stream().offset(), at) << i;
        }
    }
}

// A file of a few MB, whose records straddle the ends of the reader's buffer
// and one of which is longer than the buffer: records read in place and
// records read the careful way (both occur) give the same lines as reading
// every record the careful way, and as the fixture says.
TEST(FileReader, InPlaceAndCarefulReadingAgree) {
    fx::File file = fx::random_file(11, 3000000);
    file.records.insert(file.records.begin() + 1000, fx::string_list("long", {std::string(300000, 'x'), "y"}));
    file.records.insert(file.records.begin() + 1001, fx::bare(std::string(kit::Reader::kBufferSize + 10, 'n'), 9));
    kit_test::TempDir dir;
    dir.write("a.dat", file.bytes());
    scriptdata::FileReader mixed;
    scriptdata::FileReader careful;
    const std::uint32_t n = open_records(mixed, (dir / "a.dat").string());
    ASSERT_EQ(open_records(careful, (dir / "a.dat").string()), n);
    ASSERT_EQ(n, file.records.size());
    kit::GrowingBytes spill_mixed;
    kit::GrowingBytes spill_careful;
    std::string line_mixed;
    std::string line_careful;
    std::size_t taken_carefully = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        RecordView a;
        RecordView b;
        mixed.read_record(i, a, spill_mixed);
        scriptdata::FileReaderPeer::read_record_across(careful, i, b, spill_careful);
        ASSERT_TRUE(in_spill(b, spill_careful)) << i;
        taken_carefully += in_spill(a, spill_mixed) ? 1 : 0;
        scriptdata::dump::format_line(i, a, line_mixed);
        scriptdata::dump::format_line(i, b, line_careful);
        ASSERT_TRUE(line_mixed == line_careful) << "record " << i;
        ASSERT_TRUE(line_mixed == file.records[i].dump_line(i)) << "record " << i;
        ASSERT_EQ(mixed.stream().offset(), careful.stream().offset()) << i;
    }
    EXPECT_EQ(mixed.stream().offset(), file.record_offset(n));
    // Each buffer end inside a record sends that record the careful way.
    EXPECT_GE(taken_carefully, file.bytes().size() / kit::Reader::kBufferSize / 2);
    EXPECT_LT(taken_carefully, n / 100);
}

// How reading the records of `path` ends, read one way: 0 in place where
// they lie whole in the buffer (read_record), 1 every record the careful way,
// 2 passed over. Gives the dump lines of the records read (none when passed
// over) and where the reading ended, or the failure's message and status.
struct ReadAll {
    std::string lines;
    std::string end;
};
ReadAll read_all(const std::string& path, int way) {
    scriptdata::FileReader in;
    kit::GrowingBytes spill;
    ReadAll all;
    try {
        const std::uint32_t n = open_records(in, path);
        for (std::uint32_t i = 0; i < n; ++i) {
            RecordView r;
            if (way == 2) {
                in.pass_record(i);
                continue;
            }
            if (way == 0) {
                in.read_record(i, r, spill);
            } else {
                scriptdata::FileReaderPeer::read_record_across(in, i, r, spill);
            }
            std::string line;
            scriptdata::dump::format_line(i, r, line);
            all.lines += line;
        }
        all.end = "read to byte offset " + std::to_string(in.stream().offset());
    } catch (const kit::Failure& f) {
        all.end = f.message + "status " + std::to_string(f.status);
    }
    return all;
}

// The one decoder meets a fault where it is, in place or the careful way:
// a small file cut at every byte of its records or with a record not named
// (read in place, where the buffer holds the end of the file), and a file
// larger than the buffer cut or broken past the first buffer's end (met in
// place, then read the careful way) give the same failure read in place, read
// the careful way and passed over, and the same records where none is met.
TEST(FileReader, InPlaceAndCarefulReadingMeetTheSameFault) {
    fx::File small;
    small.records = {fx::word_list("a", 1, {1, 2}),  fx::string_list("b", {"x", "yz"}), fx::one_word("c", 4, 5),
                     fx::bare("d", 0),               fx::no_content("e", 1, 3),         fx::string_list("f", {"last"}),
                     fx::word_list("g", 2, {7})};
    small.tail = "TAIL";
    const std::string whole = small.bytes();
    std::vector<std::string> inputs;
    for (std::uint64_t len = small.record_offset(0); len <= whole.size(); ++len) inputs.push_back(whole.substr(0, len));
    for (std::size_t i = 0; i < small.records.size(); ++i) {
        fx::File named = small;
        named.records[i].name_present = i % 2 == 0 ? 0 : 0x100;
        inputs.push_back(named.bytes());
    }
    fx::File large = fx::random_file(3, 2 * kit::Reader::kBufferSize);
    large.records.push_back(fx::string_list("long", {std::string(kit::Reader::kBufferSize, 'x')}));
    const std::string large_bytes = large.bytes();
    for (const std::uint64_t at : {kit::Reader::kBufferSize + 7, 2 * kit::Reader::kBufferSize - 3,
                                   large.record_offset(large.records.size() - 1) + 40}) {
        inputs.push_back(large_bytes.substr(0, at));
    }
    fx::File not_named = large;
    not_named.records[not_named.records.size() / 2].name_present = 2;
    inputs.push_back(not_named.bytes());
    kit_test::TempDir dir;
    const std::string path = (dir / "a.dat").string();
    std::size_t failures = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        dir.write("a.dat", inputs[k]);
        const ReadAll in_place = read_all(path, 0);
        const ReadAll careful = read_all(path, 1);
        ASSERT_EQ(in_place.end, careful.end) << "input " << k;
        ASSERT_TRUE(in_place.lines == careful.lines) << "input " << k;
        EXPECT_EQ(read_all(path, 2).end, in_place.end) << "input " << k;
        failures += in_place.end.find("status ") != std::string::npos ? 1 : 0;
    }
    // Only the cuts in the code tail read every record.
    EXPECT_EQ(failures, inputs.size() - small.tail.size() - 1);
}

TEST(DumpLine, EveryLineCutShortIsRejected) {
    const fx::File file = fx::every_kind();
    for (std::uint32_t i = 0; i < file.records.size(); ++i) {
        if (file.records[i].name.size() > 100) continue;  // long texts add nothing here
        std::string line = file.records[i].dump_line(i);
        line.pop_back();
        for (std::size_t len = 0; len < line.size(); ++len) {
            const std::string cut = line.substr(0, len) + "\n";
            EXPECT_EQ(fold_alone(cut, i), std::nullopt) << "record " << i << " cut to " << len << " characters";
            const std::optional<kit::Fault> fault = fault_of(cut, i);
            ASSERT_TRUE(fault.has_value()) << "record " << i << " cut to " << len << " characters";
            EXPECT_GE(fault->column, 1u);
            EXPECT_LE(fault->column, len + 1) << "record " << i << " cut to " << len << ": " << fault->what;
        }
    }
}

// The rules of a dump line, stated plainly and apart from the kit's code:
// the record that `line` (without its LF), line `index` + 1 of a dump, gives,
// or nothing when it breaks one of them.
std::optional<std::string> model_fold(std::string_view line, std::uint32_t index) {
    const auto hex = [line](std::size_t pos, std::size_t width, std::uint32_t& value) {
        if (pos > line.size() || line.size() - pos < width) return false;
        value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const int d = kit::hex_digit_value(static_cast<unsigned char>(line[pos + i]));
            if (d < 0) return false;
            value = value << 4 | static_cast<std::uint32_t>(d);
        }
        return true;
    };
    const auto word = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    std::uint32_t v = 0;
    if (!hex(0, 8, v) || v != index || line.substr(8, 10) != "@00000001@") return std::nullopt;
    // The name ends at the first "@" that 56 digits and an "@" follow.
    const auto property_at = [&](std::size_t at) {
        for (std::size_t i = 0; i < 28; ++i) {
            if (!hex(at + 1 + 2 * i, 2, v)) return false;
        }
        return line.substr(at + 57, 1) == "@";
    };
    std::size_t name_end = line.find('@', 18);
    while (name_end != std::string_view::npos && !property_at(name_end)) name_end = line.find('@', name_end + 1);
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string record = word(1) + std::string(line.substr(18, name_end - 18)) + "\n";
    std::size_t pos = name_end + 1;
    unsigned char block[28];
    for (int i = 0; i < 28; ++i, pos += 2) {
        hex(pos, 2, v);
        block[i] = static_cast<unsigned char>(v);
        record += static_cast<char>(v);
    }
    ++pos;
    const unsigned count = (block[4] | block[5] << 8) & 0xFFF;
    const unsigned type = block[5] >> 4;
    const bool flag = (block[6] & 4) != 0;
    const bool marker = flag || ((type >= 1 && type <= 3) && count == 0);
    if (marker) {
        if (pos + 9 > line.size() || line[pos + 8] != '@') return std::nullopt;
        pos += 9;
    } else if (type >= 1 && type <= 7 && type != 3) {
        for (unsigned j = 0; j < (type <= 2 ? count : 1); ++j, pos += 8) {
            if (!hex(pos, 8, v)) return std::nullopt;
            record += word(v);
        }
        if (line.substr(pos, 1) != "@") return std::nullopt;
        ++pos;
    } else if (type == 3) {
        for (unsigned j = 0; j < count; ++j) {
            const std::size_t end = count == 1 ? line.rfind('^') : line.find('^', pos);
            if (end == std::string_view::npos || end < pos) return std::nullopt;
            record += std::string(line.substr(pos, end - pos)) + "\n";
            pos = end + 1;
        }
        if (line.substr(pos, 1) != "@") return std::nullopt;
        ++pos;
    }
    if (!hex(pos, 8, v) || pos + 8 != line.size()) return std::nullopt;
    return record + word(v);
}

// Folds the first line of `text` where it lies among the lines after it,
// and alone, and expects the same as the plain statement of the rules: both
// reject it, with a problem found, or both give the model's record.
void expect_same_fold(std::string_view text, std::uint32_t index, const std::string& what) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    const std::optional<std::string> want = model_fold(line, index);
    // Exact-size copies, so a look past the end or a write past the room
    // given would leave the buffer.
    const std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::copy_n(text.data(), text.size(), copy.get());
    const std::unique_ptr<char[]> record(new char[text.size() + 1]);
    const scriptdata::dump::Folded folded =
        scriptdata::dump::fold_line(std::string_view(copy.get(), text.size()), index, record.get());
    if (lf == std::string_view::npos) {
        ASSERT_EQ(folded.line_size, 0u) << what << ": a line without its LF is left to be gathered";
        return;
    }
    ASSERT_EQ(folded.line_size != 0, want.has_value()) << what;
    const std::string gathered = std::string(line) + "\n";
    EXPECT_EQ(fold_alone(gathered, index), want) << what;
    const std::optional<kit::Fault> fault = fault_of(gathered, index);
    EXPECT_EQ(fault.has_value(), !want.has_value()) << what;
    if (folded.line_size == 0) {
        // Where the fold stopped in the gathered line, it stops where the
        // line lies among the lines after it: the same fault.
        const std::unique_ptr<char[]> again(new char[text.size() + 1]);
        std::copy_n(text.data(), text.size(), again.get());
        kit::Cursor cursor("a.dat.txt", std::uint64_t{index} + 1);
        scriptdata::dump::fold_line(std::string_view(again.get(), text.size()), index, record.get(), &cursor);
        EXPECT_FALSE(cursor.ok()) << what;
        if (fault && !cursor) {
            EXPECT_EQ(cursor.fault().column, fault->column) << what;
            EXPECT_EQ(cursor.fault().what, fault->what) << what;
        }
        EXPECT_EQ(folded.record_size, 0u) << what;
        return;
    }
    ASSERT_EQ(folded.line_size, line.size() + 1) << what;
    EXPECT_TRUE(std::string_view(record.get(), folded.record_size) == *want) << what;
}

// Folding takes exactly the lines that the rules allow, with the record they
// give, and the walk behind the messages finds a problem in exactly the
// others: every line of every kind, followed by more lines or not, cut short
// anywhere, and with any byte at any place changed to a set of values that
// matter to the format (separators, string ends, LF, CR, digits, letters,
// others).
TEST(DumpLine, FoldingAgreesWithTheRules) {
    fx::File file = fx::every_kind();
    const fx::File extra = fx::random_file(8, 3000);
    file.records.insert(file.records.end(), extra.records.begin(), extra.records.end());
    file.records.push_back(fx::string_list("a", {"ends^with^carets^"}));
    file.records.push_back(fx::string_list("b", {"x", "y", ""}));
    file.records.push_back(fx::bare("mail@host@", 0));
    file.records.push_back(fx::string_list("@" + std::string(56, 'A') + "@", {"s@t"}));
    const std::string after = "00000000@00000001@next@" + std::string(56, '0') + "@00000000\n";
    const std::string values = std::string("@^\n\r0129aAfFgG \x00\x80\xFF", 18);
    for (std::uint32_t i = 0; i < file.records.size(); ++i) {
        std::string line = file.records[i].dump_line(i);
        line.pop_back();  // the LF
        expect_same_fold(line + "\n" + after, i, "line " + std::to_string(i));
        expect_same_fold(line + "\n", i, "line " + std::to_string(i) + " alone");
        expect_same_fold(line + "trailing\n", i, "line " + std::to_string(i) + " with more after the parent");
        expect_same_fold(line + "\n", i + 1, "line " + std::to_string(i) + " where the next belongs");
        if (line.size() > 200) continue;  // long texts add nothing below
        for (std::size_t len = 0; len <= line.size(); ++len) {
            expect_same_fold(line.substr(0, len), i, "line " + std::to_string(i) + " cut to " + std::to_string(len));
            expect_same_fold(line.substr(0, len) + "\n" + after, i,
                             "line " + std::to_string(i) + " ended after " + std::to_string(len));
        }
        for (std::size_t at = 0; at < line.size(); ++at) {
            for (const char c : values) {
                std::string changed = line;
                changed[at] = c;
                expect_same_fold(changed + "\n" + after, i, "line " + std::to_string(i) + " with " +
                                                              std::to_string(static_cast<unsigned char>(c)) + " at " +
                                                              std::to_string(at));
            }
        }
    }
}

}  // namespace

namespace {

// The benchmarks' files are written piece by piece; they must be the files
// that the property test describes.
TEST(RandomFile, WrittenPieceByPieceAsDescribed) {
    kit_test::TempDir dir;
    for (const std::uint64_t size : {0u, 5u, 64u, 5000u, 300000u}) {
        const std::string path = (dir / "r.dat").string();
        ASSERT_TRUE(fx::write_random_file(path, size + 3, size));
        const std::string want = fx::random_file(size + 3, size).bytes();
        EXPECT_TRUE(kit_test::read_file(path) == want) << size;
        EXPECT_EQ(want.size(), std::max<std::uint64_t>(size, 5)) << size;
    }
}

}  // namespace
