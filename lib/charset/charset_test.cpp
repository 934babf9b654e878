#include "charset/charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "charset/tables.hpp"
#include "fault/failure.hpp"

#if __has_include(<iconv.h>) && !defined(_WIN32)
#define KIT_TEST_ICONV 1
#include "tools/charset/iconv_set.hpp"
#else
#define KIT_TEST_ICONV 0
#endif

namespace {

using kit::charset::Charset;
using kit::charset::Stop;

std::vector<std::string> all_names() {
    std::vector<std::string> names{"utf-8"};
    for (std::size_t i = 0; i < kit::charset::tables::single_byte_count; ++i)
        names.emplace_back(kit::charset::tables::single_byte[i].name);
    for (std::size_t i = 0; i < kit::charset::tables::double_byte_count; ++i)
        names.emplace_back(kit::charset::tables::double_byte[i].name);
    return names;
}

std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string to_utf8(const Charset& cs, std::string_view bytes, Stop* stop = nullptr) {
    std::string out;
    const Stop s = cs.to_utf8(bytes, out);
    if (stop) *stop = s;
    return out;
}

std::string from_utf8(const Charset& cs, std::string_view text, Stop* stop = nullptr) {
    std::string out;
    const Stop s = cs.from_utf8(text, out);
    if (stop) *stop = s;
    return out;
}

// Every byte sequence a set defines (single bytes, then the pairs after each
// byte that does not stand alone) comes back as the same bytes, and no two
// sequences read as the same text.
TEST(Charset, EveryDefinedSequenceComesBackExactly) {
    for (const auto& name : all_names()) {
        if (name == "utf-8") continue;
        SCOPED_TRACE(name);
        const Charset& cs = kit::charset::named(name, 1);
        std::vector<std::string> sequences;
        for (int b = 0; b < 0x100; ++b) {
            const std::string one(1, static_cast<char>(b));
            Stop stop;
            to_utf8(cs, one, &stop);
            if (!stop) {
                sequences.push_back(one);
                continue;
            }
            for (int t = 0; t < 0x100; ++t) sequences.push_back(one + static_cast<char>(t));
        }
        std::vector<std::string> texts;
        for (const auto& bytes : sequences) {
            Stop stop;
            const std::string text = to_utf8(cs, bytes, &stop);
            if (stop) continue;
            texts.push_back(text);
            Stop back_stop;
            ASSERT_EQ(from_utf8(cs, text, &back_stop), bytes) << cs.describe(back_stop, text);
        }
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
    }
}

TEST(Charset, NamesAndAliases) {
    const std::pair<const char*, const char*> cases[] = {
        {"utf-8", "utf-8"},           {"UTF8", "utf-8"},           {"cp1251", "cp1251"},
        {"windows-1251", "cp1251"},   {"CP1251", "cp1251"},        {"win1250", "cp1250"},
        {"windows-874", "cp874"},     {"iso-8859-5", "iso-8859-5"}, {"ISO_8859-5", "iso-8859-5"},
        {"iso8859-15", "iso-8859-15"}, {"latin1", "iso-8859-1"},   {"Latin-9", "iso-8859-15"},
        {"koi8-r", "koi8-r"},         {"KOI8U", "koi8-u"},         {"ibm866", "cp866"},
        {"shift_jis", "cp932"},       {"sjis", "cp932"},           {"cp932", "cp932"},
        {"gbk", "cp936"},             {"cp936", "cp936"},          {"uhc", "cp949"},
        {"cp949", "cp949"},           {"big5", "cp950"},           {"windows-950", "cp950"},
    };
    for (const auto& [alias, name] : cases) {
        const Charset* cs = kit::charset::find(alias);
        ASSERT_NE(cs, nullptr) << alias;
        EXPECT_EQ(cs->name(), name) << alias;
        EXPECT_EQ(cs, kit::charset::find(name));  // one set, found again
    }
    for (const char* unknown : {"", "cp", "cp1", "cp12510", "iso-8859-12", "utf-16", "windows-", "ebcdic"})
        EXPECT_EQ(kit::charset::find(unknown), nullptr) << unknown;
    try {
        kit::charset::named("klingon", 7);
        FAIL() << "no failure";
    } catch (const kit::Failure& f) {
        EXPECT_EQ(f.status, 7);
        EXPECT_NE(f.message.find("\"klingon\""), std::string::npos) << f.message;
        EXPECT_NE(f.message.find("cp1251"), std::string::npos) << f.message;
    }
}

// Texts in each kind of set, both ways (the bytes as the code pages define them).
TEST(Charset, TextsBothWays) {
    const struct {
        const char* set;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!", "Привет, мир!"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"cp866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"cp1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9C" "l\xB9 ja\x9F\xF1", "Zażółć gęślą jaźń"},
        {"iso-8859-2", "\xBFo\xB3\xB1" "d\xBC", "żołądź"},
        {"cp1253", "\xE1\xE2\xE3 \xD9", "αβγ Ω"},
        {"cp1252", "K\xF6nig \x80 \x81", "König € \u0081"},  // 0x81: the kit's rule
        {"cp932", "\x93\xFA\x96\x7B\x8C\xEA \xB1", "日本語 ｱ"},
        {"cp936", "\xD6\xD0\xCE\xC4 \x80", "中文 €"},
        {"cp949", "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
        {"cp950", "\xA4\xA4\xA4\xE5", "中文"},
        {"utf-8", "\xE4\xB8\xAD \xF0\x9F\x98\x80", "中 😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Charset& cs = kit::charset::named(c.set, 1);
        Stop stop;
        EXPECT_EQ(to_utf8(cs, c.bytes, &stop), c.text);
        EXPECT_FALSE(stop);
        EXPECT_EQ(from_utf8(cs, c.text, &stop), c.bytes);
        EXPECT_FALSE(stop);
    }
}

// A letter the set holds only as a base letter and marks is taken in either
// form, and read back as the base letter and marks.
TEST(Charset, ComposedLettersFoldToTheirParts) {
    const Charset& cp1258 = kit::charset::named("cp1258", 1);
    EXPECT_EQ(from_utf8(cp1258, "Vi\u1EC7t"), "Vi\xEA\xF2t");        // ệ: ê and the dot below
    EXPECT_EQ(from_utf8(cp1258, "Vi\u00EA\u0323t"), "Vi\xEA\xF2t");
    EXPECT_EQ(to_utf8(cp1258, "Vi\xEA\xF2t"), "Vi\u00EA\u0323t");
    const Charset& cp1255 = kit::charset::named("cp1255", 1);
    EXPECT_EQ(from_utf8(cp1255, "\uFB2C"), "\xF9\xCC\xD1");           // shin with dagesh and shin dot
}

TEST(Charset, StopsSayWhereAndWhat) {
    enum Way { to, from };
    const struct {
        const char* set;
        Way way;
        std::string input;
        Stop::Kind kind;
        std::size_t offset, length;
        std::string before;  // what the output holds at the stop
        std::string words;
    } cases[] = {
        {"cp932", to, "ab\x82", Stop::Kind::undefined_bytes, 2, 1, "ab", "byte 0x82 is not a character of cp932"},
        {"cp932", to, "\x82\xA0x\x82\x20", Stop::Kind::undefined_bytes, 3, 2, "あx",
         "bytes 0x82 0x20 are not a character of cp932"},
        // Codes of characters that the set holds twice, written back as the other code (0xED 0x40 as 0xFA 0x5C).
        {"cp932", to, "a\xED\x40", Stop::Kind::held_twice, 1, 2, "a",
         "bytes 0xED 0x40 are a code that cp932 holds twice, which would come back as the other code"},
        {"cp932", to, "\xEE\xFC", Stop::Kind::held_twice, 0, 2, "",
         "bytes 0xEE 0xFC are a code that cp932 holds twice, which would come back as the other code"},
        {"cp932", to, "\x87\x90", Stop::Kind::held_twice, 0, 2, "",
         "bytes 0x87 0x90 are a code that cp932 holds twice, which would come back as the other code"},
        {"cp932", to, "\xFA\x4A", Stop::Kind::held_twice, 0, 2, "",
         "bytes 0xFA 0x4A are a code that cp932 holds twice, which would come back as the other code"},
        {"cp932", to, "\xED\x3F", Stop::Kind::undefined_bytes, 0, 1, "", "byte 0xED is not a character of cp932"},
        {"cp932", to, "\xED", Stop::Kind::undefined_bytes, 0, 1, "", "byte 0xED is not a character of cp932"},
        {"cp932", to, "\xA0", Stop::Kind::undefined_bytes, 0, 1, "", "byte 0xA0 is not a character of cp932"},
        // Undefined in iso-8859-8, whose 0xAA is U+00D7 already.
        {"iso-8859-8", to, "\xAA\xD7", Stop::Kind::undefined_bytes, 1, 1, "×", "byte 0xD7 is not a character of iso-8859-8"},
        {"cp949", to, "\xC7\xD1\xFF", Stop::Kind::undefined_bytes, 2, 1, "한", "byte 0xFF is not a character of cp949"},
        {"utf-8", to, "ok\xC3", Stop::Kind::bad_utf8, 2, 1, "ok", "byte 0xC3 is not valid UTF-8"},
        {"utf-8", to, "\xC0\x80", Stop::Kind::bad_utf8, 0, 1, "", "byte 0xC0 is not valid UTF-8"},
        {"utf-8", to, "a\xED\xA0\x80", Stop::Kind::bad_utf8, 1, 3, "a", "bytes 0xED 0xA0 0x80 are not valid UTF-8"},
        {"utf-8", to, "\xF4\x90\x80\x80", Stop::Kind::bad_utf8, 0, 4, "", "bytes 0xF4 0x90 0x80 0x80 are not valid UTF-8"},
        {"utf-8", from, "\x80", Stop::Kind::bad_utf8, 0, 1, "", "byte 0x80 is not valid UTF-8"},
        {"cp1251", from, "Мир 中", Stop::Kind::unheld_character, 7, 3, "\xCC\xE8\xF0 ", "U+4E2D '中' is not in cp1251"},
        {"cp1251", from, "Мир\xFF", Stop::Kind::bad_utf8, 6, 1, "\xCC\xE8\xF0", "byte 0xFF is not valid UTF-8"},
        {"cp1252", from, "\u0100", Stop::Kind::unheld_character, 0, 2, "", "U+0100 'Ā' is not in cp1252"},
        {"cp936", from, "中😀", Stop::Kind::unheld_character, 3, 4, "\xD6\xD0", "U+1F600 '😀' is not in cp936"},
        {"cp950", from, "\u3042", Stop::Kind::unheld_character, 0, 3, "", "U+3042 'あ' is not in cp950"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.words);
        const Charset& cs = kit::charset::named(c.set, 1);
        Stop stop;
        const std::string out = c.way == to ? to_utf8(cs, c.input, &stop) : from_utf8(cs, c.input, &stop);
        EXPECT_EQ(stop.kind, c.kind);
        EXPECT_EQ(stop.offset, c.offset);
        EXPECT_EQ(stop.length, c.length);
        EXPECT_EQ(out, c.before);
        EXPECT_EQ(cs.describe(stop, c.input), c.words);
    }
}

TEST(Charset, ConversionsAppendToWhatTheOutputHolds) {
    const Charset& cs = kit::charset::named("cp1251", 1);
    std::string out = "x@";
    EXPECT_FALSE(cs.to_utf8("\xC0", out));
    EXPECT_FALSE(cs.from_utf8("Б", out));
    EXPECT_EQ(out, "x@А\xC1");
}

// ASCII runs are copied 16 bytes at a time where the build has SSE2 (8
// without it), and the last bytes of a text at once when they are ASCII: a
// character before, inside and after such a block, at every place, in texts
// of every length around the block sizes, in a single-byte and a double-byte
// set.
TEST(Charset, AsciiRunsOfEveryLengthAroundOtherCharacters) {
    struct Case {
        const char* set;
        std::string_view bytes;  // of the character beyond ASCII
        std::string_view text;   // its UTF-8
    };
    const Case cases[] = {{"cp1251", "\xC6", "Ж"}, {"cp932", "\x82\xA0", "あ"}};
    const Charset& utf8 = kit::charset::named("utf-8", 1);
    for (const auto& c : cases) {
        const Charset& cs = kit::charset::named(c.set, 1);
        for (std::size_t n = 0; n <= 40; ++n) {
            for (std::size_t at = 0; at <= n; ++at) {
                std::string bytes, text;
                for (std::size_t i = 0; i < n; ++i) {
                    const bool other = i == at || i + 17 == at;
                    bytes += other ? c.bytes : std::string(1, static_cast<char>('a' + i % 26));
                    text += other ? c.text : std::string(1, static_cast<char>('a' + i % 26));
                }
                SCOPED_TRACE(testing::Message() << c.set << ", " << n << " characters, " << c.text << " at " << at);
                EXPECT_EQ(to_utf8(cs, bytes), text);
                EXPECT_EQ(from_utf8(cs, text), bytes);
                EXPECT_EQ(to_utf8(utf8, text), text);
                Stop stop;
                to_utf8(utf8, text + "\xFF", &stop);
                EXPECT_EQ(stop.offset, text.size());
            }
        }
    }
}

// The single-byte sets convert blocks that hold other characters without a
// branch per character: random texts of every set, at every length around
// the block sizes, against the same text converted a piece at a time (each
// piece a character or a byte, short enough for the plain way), up to the
// first piece that stops. The last piece of some texts stops: bad UTF-8, a
// character the set does not hold, an undefined byte.
TEST(Charset, SingleByteBlocksAgreeWithPieceByPiece) {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::size_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    // The converted pieces up to the first that stops, and that stop, its
    // offset counted in the whole input.
    const auto piece_by_piece = [](const std::vector<std::string>& pieces, auto convert, Stop& stop) {
        std::string out;
        std::size_t at = 0;
        for (const auto& piece : pieces) {
            out += convert(piece, stop);
            if (stop) {
                stop.offset += at;
                return out;
            }
            at += piece.size();
        }
        return out;
    };
    const std::vector<std::string> stopping_texts = {"\xC3", "\x80", "\xC0\x80", "\xED\xA0\x80", "\xFF",
                                                     "\xE2\x82", utf8_of(0x4E2D), utf8_of(0x0100), utf8_of(0x07FF)};
    const std::vector<std::string> longer_texts = {utf8_of(0x20AC), utf8_of(0x2019), utf8_of(0x1EC7),
                                                   utf8_of(0x00EA) + utf8_of(0x0323), utf8_of(0x0080)};
    for (std::size_t set = 0; set < kit::charset::tables::single_byte_count; ++set) {
        const Charset& cs = kit::charset::named(kit::charset::tables::single_byte[set].name, 1);
        SCOPED_TRACE(std::string(cs.name()));
        std::vector<std::string> all_defined, undefined;  // bytes 0x80-0xFF
        std::vector<std::string> upper;  // the defined ones from 0xA0 on, which a block may hold alone
        for (int b = 0x80; b < 0x100; ++b) {
            const std::string one(1, static_cast<char>(b));
            Stop stop;
            to_utf8(cs, one, &stop);
            (stop ? undefined : all_defined).push_back(one);
            if (!stop && b >= 0xA0) upper.push_back(one);
        }
        for (int round = 0; round < 600; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            // Every third round, only bytes from 0xA0 on beyond ASCII (but
            // for an undefined one and those after it), which are in many
            // sets the characters of the same number: blocks of them alone.
            const auto& defined = round % 3 == 2 && !upper.empty() ? upper : all_defined;
            std::vector<std::string> texts, bytes;
            for (std::size_t k = next(45); k > 0; --k) {
                if (next(3) != 0) {
                    texts.emplace_back(1, static_cast<char>(next(0x80)));
                    bytes.push_back(texts.back());
                } else if (next(8) == 0) {
                    texts.push_back(longer_texts[next(longer_texts.size())]);
                } else {
                    bytes.push_back(defined[next(defined.size())]);
                    texts.push_back(to_utf8(cs, bytes.back()));
                }
            }
            if (next(3) == 0) texts.push_back(stopping_texts[next(stopping_texts.size())]);
            if (next(3) == 0 && !undefined.empty()) {
                // Bytes of both kinds after it, so that it lies anywhere in a
                // block, or among the last bytes, with others beyond ASCII.
                bytes.push_back(undefined[next(undefined.size())]);
                for (std::size_t k = next(24); k > 0; --k)
                    bytes.push_back(next(2) != 0 ? all_defined[next(all_defined.size())] : std::string(1, static_cast<char>(next(0x80))));
            }
            for (const auto& [pieces, way] : {std::pair{texts, 0}, std::pair{bytes, 1}}) {
                const auto convert = [&cs, way = way](const std::string& in, Stop& stop) {
                    return way == 0 ? from_utf8(cs, in, &stop) : to_utf8(cs, in, &stop);
                };
                Stop expected_stop, stop;
                const std::string expected = piece_by_piece(pieces, convert, expected_stop);
                std::string whole;
                for (const auto& piece : pieces) whole += piece;
                EXPECT_EQ(convert(whole, stop), expected) << (way == 0 ? "from UTF-8" : "to UTF-8");
                EXPECT_EQ(stop.kind, expected_stop.kind);
                EXPECT_EQ(stop.offset, expected_stop.offset);
                EXPECT_EQ(stop.length, expected_stop.length);
            }
        }
    }
}

TEST(Charset, TextKinds) {
    using kit::charset::TextKind;
    const std::pair<std::string, TextKind> cases[] = {
        {"", TextKind::ascii},
        {"plain text, long enough for a block or two", TextKind::ascii},
        {"T\xC3\xBCr", TextKind::utf8},
        {"\xE4\xB8\xAD", TextKind::utf8},
        {"K\xF6nig", TextKind::other},                     // Latin-1
        {"\xCF\xF0\xE8\xE2\xE5\xF2", TextKind::other},  // cp1251
        {"T\xC3\xBCr and K\xF6nig", TextKind::other},       // both: not UTF-8 as a whole
        {"cut \xE4\xB8", TextKind::other},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(kit::charset::text_kind(text), kind) << text;
}

// The warning of a fold without a character set: UTF-8 texts beside code page
// texts, in the edited file or against the data file's.
TEST(Charset, EncodingWatchWarnsOfUtf8AmongCodePageTexts) {
    const struct {
        std::vector<std::string> originals;
        std::vector<std::string> edited;  // lines 1, 2, ...
        std::string warning;
    } cases[] = {
        {{}, {"plain", "K\xF6nig", "T\xC3\xBCr", "\xC3\xA9t\xC3\xA9"},
         "ou.txt:3: warning: this text is UTF-8, but line 2 is not: was the file saved in another encoding? "
         "Its bytes are folded as they are; --charset NAME reads it as UTF-8\n"},
        {{}, {"T\xC3\xBCr", "plain", "K\xF6nig"},
         "ou.txt:1: warning: this text is UTF-8, but line 3 is not: was the file saved in another encoding? "
         "Its bytes are folded as they are; --charset NAME reads it as UTF-8\n"},
        // Every text re-saved as UTF-8: the data file's texts tell.
        {{"K\xF6nig", "plain"}, {"plain", "K\xC3\xB6nig"},
         "ou.txt:2: warning: this text is UTF-8, but the data file's texts are not: was the file saved in another "
         "encoding? Its bytes are folded as they are; --charset NAME reads it as UTF-8\n"},
        {{"K\xC3\xB6nig"}, {"K\xC3\xB6nig", "T\xC3\xBCr"}, ""},  // UTF-8 throughout
        {{"K\xF6nig"}, {"K\xF6nig", "T\xFCr"}, ""},                 // code page bytes throughout
        {{"plain"}, {"plain", "text"}, ""},
    };
    for (const auto& c : cases) {
        kit::charset::EncodingWatch watch;
        for (const auto& text : c.originals) watch.original(text);
        for (std::size_t i = 0; i < c.edited.size(); ++i) watch.edited(i + 1, c.edited[i]);
        EXPECT_EQ(watch.warning("ou.txt"), c.warning);
    }
    // A UTF-8 text that the data file holds so, unchanged, tells nothing.
    kit::charset::EncodingWatch watch;
    watch.original("K\xF6nig");
    watch.edited(1, "K\xF6nig");
    watch.edited(2, "\xC3\xA9t\xC3\xA9", false);
    EXPECT_EQ(watch.warning("ou.txt"), "");
    watch.edited(3, "T\xC3\xBCr");
    EXPECT_NE(watch.warning("ou.txt").find("ou.txt:3: warning"), std::string::npos);
    // Unchanged code page texts: the first of them is the line named.
    kit::charset::EncodingWatch unchanged;
    unchanged.edited(1, "plain", false);
    unchanged.edited(2, "K\xF6nig", false);
    unchanged.edited(3, "T\xFCr", false);
    unchanged.edited(4, "T\xC3\xBCr");
    EXPECT_NE(unchanged.warning("ou.txt").find("ou.txt:4: warning: this text is UTF-8, but line 2 is not"),
              std::string::npos);
}

TEST(Charset, CountsCharacters) {
    EXPECT_EQ(kit::charset::count_characters(""), 0u);
    EXPECT_EQ(kit::charset::count_characters("abc"), 3u);
    EXPECT_EQ(kit::charset::count_characters("Привет 中😀"), 9u);
    EXPECT_EQ(kit::charset::count_characters("a\xFF\xC3" "b"), 4u);  // a byte that is no UTF-8 counts as one
}

#if KIT_TEST_ICONV
// The tables against the iconv of this machine, both ways: every byte, every
// pair after a byte that does not stand alone, and every character of the
// first plane. Where the kit and iconv differ, it is the kit's rule for a
// byte a single-byte set leaves undefined, or a sequence iconv reads as a
// character that it writes back as other bytes (the kit leaves it undefined).
TEST(Charset, TablesAgreeWithIconv) {
    struct Set {
        std::string_view name, iconv_name;
        bool single;
    };
    std::vector<Set> sets;
    for (std::size_t i = 0; i < kit::charset::tables::single_byte_count; ++i)
        sets.push_back({kit::charset::tables::single_byte[i].name, kit::charset::tables::single_byte[i].iconv_name, true});
    for (std::size_t i = 0; i < kit::charset::tables::double_byte_count; ++i)
        sets.push_back({kit::charset::tables::double_byte[i].name, kit::charset::tables::double_byte[i].iconv_name, false});

    for (const auto& set : sets) {
        SCOPED_TRACE(std::string(set.name));
        const Charset& cs = kit::charset::named(set.name, 1);
        kit_tools::IconvSet iconv_set(std::string(set.iconv_name).c_str());
        // The kit's own rule: byte b, undefined in the set, as U+00b.
        auto own_rule = [&](const std::string& bytes, char32_t c) {
            return set.single && bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) == c &&
                   !iconv_set.character(bytes);
        };

        auto check_bytes = [&](const std::string& bytes) {
            Stop stop;
            const std::string text = to_utf8(cs, bytes, &stop);
            const auto theirs = iconv_set.character(bytes);
            if (theirs) {
                ASSERT_FALSE(stop) << cs.describe(stop, bytes);
                ASSERT_EQ(text, utf8_of(*theirs));
            } else if (!stop) {
                ASSERT_TRUE(own_rule(bytes, static_cast<unsigned char>(bytes[0])));
                ASSERT_EQ(text, utf8_of(static_cast<unsigned char>(bytes[0])));
            }
        };
        for (int b = 0; b < 0x100; ++b) {
            const std::string one(1, static_cast<char>(b));
            check_bytes(one);
            if (set.single || iconv_set.character(one)) continue;
            for (int t = 0; t < 0x100; ++t) check_bytes(one + static_cast<char>(t));
        }

        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            Stop stop;
            const std::string ours = from_utf8(cs, utf8_of(c), &stop);
            const auto theirs = iconv_set.encode(c);
            if (!stop) {
                // The same bytes (a composed character's two included), or the kit's rule.
                if (!theirs || *theirs != ours) {
                    ASSERT_TRUE(own_rule(ours, c)) << std::hex << unsigned(c);
                }
            } else {
                ASSERT_EQ(stop.kind, Stop::Kind::unheld_character);
                // iconv holds it at most one way.
                if (theirs) {
                    ASSERT_NE(iconv_set.character(*theirs), std::optional<char32_t>(c)) << std::hex << unsigned(c);
                }
            }
        }
    }
}
#endif

}  // namespace
