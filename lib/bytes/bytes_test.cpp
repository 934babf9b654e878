// The byte helpers: every fast path against its plain statement, at every
// length and place that a register's width or a word's bytes could get
// wrong, without a look past the bytes given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bytes/hex.hpp"
#include "bytes/latin1.hpp"
#include "bytes/line_ends.hpp"
#include "bytes/scan.hpp"

namespace {

// Every way a byte helper may go in this build, each against the plain
// statement of what it does (and so against each other).
template <class Way>
class EveryWay : public testing::Test {};
#if KIT_SSE2
using Ways = testing::Types<kit::simd::Plain, kit::simd::Sse2>;
#else
using Ways = testing::Types<kit::simd::Plain>;
#endif
struct WayName {
    template <class Way>
    static std::string GetName(int) {
        return std::is_same_v<Way, kit::simd::Plain> ? "Plain" : "Sse2";
    }
};
TYPED_TEST_SUITE(EveryWay, Ways, WayName);

TEST(HexField, ReadsLikeTheFormatsNeed) {
    struct Case {
        std::string text;
        unsigned width;
        bool found;
        std::uint32_t value;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {"0000001A", 8, true, 0x1A, 8},
        {"1a@", 8, true, 0x1A, 2},
        {" 7", 8, true, 7, 2},
        {"0x1A", 8, true, 0x1A, 4},
        {"DEADBEAF", 8, true, 0xDEADBEAF, 8},
        {"123456789", 8, true, 0x12345678, 8},
        {"@1", 8, false, 0, 0},
        {"0x12", 2, false, 0, 0},
        {"-1", 8, true, 0xFFFFFFFF, 2},
        {"+f", 2, true, 0xF, 2},
        {"ff7", 2, true, 0xFF, 2},
        {"0g", 8, true, 0, 1},
        {"", 8, false, 0, 0},
        {"\t\n", 8, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = kit::read_hex_field(c.text, c.width);
        ASSERT_EQ(r.has_value(), c.found) << c.text;
        if (r) {
            EXPECT_EQ(r->value, c.value) << c.text;
            EXPECT_EQ(r->end, c.end) << c.text;
        }
    }
    // The end of the view is the end of the text: nothing past it is read.
    EXPECT_EQ(kit::read_hex_field(std::string_view("12345678", 3), 8)->value, 0x123u);
}

TEST(HexField, Formatting) {
    EXPECT_EQ(kit::hex8(0xDEADBEEF), "DEADBEEF");
    EXPECT_EQ(kit::dec(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(kit::dec(0), "0");
}


TYPED_TEST(EveryWay, HexDigitsWritten) {
    std::mt19937 rng(1);
    std::vector<std::uint32_t> values = {0, 1, 0x9, 0xA, 0xF, 0x10, 0x9ABCDEF0, 0x12345678, 0xFFFFFFFF, 0x80000000};
    for (int i = 0; i < 1000; ++i) values.push_back(rng());
    for (const std::uint32_t v : values) {
        char out[8];
        kit::put_hex8<TypeParam>(out, v);
        EXPECT_EQ(std::string(out, 8), kit::hex8(v));
    }
    std::array<unsigned char, 28> block;
    for (int round = 0; round < 64; ++round) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(round * 28 + i * 9 + rng());
        char out[56];
        kit::put_hex_bytes<28, TypeParam>(out, block.data());
        std::string want;
        for (const unsigned char b : block) want += kit::hex8(b).substr(6);
        EXPECT_EQ(std::string(out, 56), want);
    }
}

// Runs of words, of every length up to a few registers' worth, both ways.
TYPED_TEST(EveryWay, HexWordRuns) {
    std::mt19937 rng(2);
    for (std::size_t count = 0; count <= 13; ++count) {
        std::vector<std::uint32_t> words(count);
        for (auto& w : words) w = rng();
        std::string stored(4 * count, '\0');
        std::string want;
        for (std::size_t j = 0; j < count; ++j) {
            for (int b = 0; b < 4; ++b) stored[4 * j + b] = static_cast<char>(words[j] >> (8 * b));
            want += kit::hex8(words[j]);
        }
        std::string out(8 * count, '?');
        kit::put_hex_words_le<TypeParam>(out.data(), reinterpret_cast<const unsigned char*>(stored.data()), count);
        EXPECT_EQ(out, want) << count;
        std::string back(4 * count, '?');
        ASSERT_TRUE(kit::get_hex_words_le<TypeParam>(want.data(), count, reinterpret_cast<unsigned char*>(back.data())))
            << count;
        EXPECT_EQ(back, stored) << count;
        for (std::size_t at = 0; at < want.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                if (kit::hex_digit_value(static_cast<unsigned char>(c)) >= 0) continue;
                std::string bad = want;
                bad[at] = static_cast<char>(c);
                EXPECT_FALSE(kit::get_hex_words_le<TypeParam>(bad.data(), count, reinterpret_cast<unsigned char*>(back.data())))
                    << count << " " << at << " " << c;
            }
        }
    }
}

// Every byte value at every place of a field: taken exactly when it is a
// hexadecimal digit, and then with its value.
TYPED_TEST(EveryWay, HexDigitsRead) {
    const std::string word = "0123abCD";
    for (std::size_t at = 0; at < word.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string text = word;
            text[at] = static_cast<char>(c);
            std::uint32_t value = 7;
            const bool ok = kit::get_hex8(text.data(), value);
            const int digit = kit::hex_digit_value(static_cast<unsigned char>(c));
            ASSERT_EQ(ok, digit >= 0) << at << " " << c;
            if (ok) {
                EXPECT_EQ(value, (0x0123ABCDu & ~(0xF0000000u >> (4 * at))) | std::uint32_t(digit) << (28 - 4 * at));
            } else {
                EXPECT_EQ(value, 7u);
            }
        }
    }
    std::string field;
    for (int i = 0; i < 28; ++i) field += kit::hex8(static_cast<std::uint32_t>(i * 37 + 5)).substr(6);
    for (std::size_t at = 0; at < field.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            std::string text = field;
            text[at] = static_cast<char>(c);
            std::array<unsigned char, 28> block{};
            const bool ok = kit::get_hex_bytes<28, TypeParam>(text.data(), block.data());
            ASSERT_EQ(ok, kit::hex_digit_value(static_cast<unsigned char>(c)) >= 0) << at << " " << c;
            if (!ok) continue;
            for (std::size_t b = 0; b < block.size(); ++b) {
                const int want = kit::hex_digit_value(static_cast<unsigned char>(text[2 * b])) * 16 +
                                 kit::hex_digit_value(static_cast<unsigned char>(text[2 * b + 1]));
                ASSERT_EQ(block[b], want) << at << " " << c << " " << b;
            }
        }
    }
}

TYPED_TEST(EveryWay, FindsTheFirstOfABytePastEveryWindowEdge) {
    for (std::size_t size = 0; size < 260; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            // An exact-size copy, so a look past the end would leave the buffer.
            const std::unique_ptr<char[]> text(new char[size + 1]);
            std::fill_n(text.get(), size, 'x');
            if (at < size) text[at] = '\n';
            if (at + 1 < size) text[at + 1] = '\n';
            const char* const want = at < size ? text.get() + at : nullptr;
            EXPECT_EQ(kit::find_lf<TypeParam>(text.get(), text.get() + size), want) << size << " " << at;
            if (at < size) text[at] = '@';
            EXPECT_EQ((kit::find_first<'@', '@', 64, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            // Either of two: the first of them, whichever it is.
            if (at < size) text[at] = '^';
            EXPECT_EQ((kit::find_first<'^', '\n', 64, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            EXPECT_EQ((kit::find_first<'^', '\n', 16, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            EXPECT_EQ((kit::find_first<'^', '\n', 32, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            if (at < size) text[at] = '\n';
            if (at + 1 < size) text[at + 1] = '^';
            EXPECT_EQ((kit::find_first<'^', '\n', 64, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            EXPECT_EQ((kit::find_first<'^', '\n', 16, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
            EXPECT_EQ((kit::find_first<'^', '\n', 32, TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
        }
    }
}

// Copies of every length up to past a few pieces, exactly as long as asked:
// the bytes, with every "^" (and only those) turned into an LF where asked.
TYPED_TEST(EveryWay, CopiesExactly) {
    std::mt19937 rng(3);
    for (std::size_t n = 0; n < 70; ++n) {
        std::string src(n, '\0');
        for (char& c : src) c = "^a\n@\xFF"[rng() % 5];
        std::string want = src;
        std::replace(want.begin(), want.end(), '^', '\n');
        // Exact-size buffers, so a look or a write past either would leave it.
        const std::unique_ptr<char[]> in(new char[n + 1]);
        std::copy_n(src.data(), n, in.get());
        const std::unique_ptr<char[]> out(new char[n + 1]);
        kit::copy_replacing<'^', '\n', TypeParam>(out.get(), in.get(), n);
        EXPECT_EQ(std::string(out.get(), n), want) << n;
        kit::copy<TypeParam>(out.get(), in.get(), n);
        EXPECT_EQ(std::string(out.get(), n), src) << n;
    }
}

TEST(Bytes, ComparesExactly) {
    // Exact-size buffers, so a look past either end would leave them; every
    // length through the word compares and past them, a difference at every place.
    for (std::size_t n = 0; n < 40; ++n) {
        const std::unique_ptr<char[]> a(new char[n + 1]);
        const std::unique_ptr<char[]> b(new char[n + 1]);
        for (std::size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<char>('a' + i % 26);
        EXPECT_TRUE(kit::same_bytes(a.get(), b.get(), n)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (const char other : {'\0', '\x80', static_cast<char>(a[at] ^ 1)}) {
                b[at] = other;
                EXPECT_FALSE(kit::same_bytes(a.get(), b.get(), n)) << n << " " << at;
                EXPECT_FALSE(kit::same_bytes(b.get(), a.get(), n)) << n << " " << at;
                b[at] = a[at];
            }
        }
    }
}

// The short copies that go a word at a time: every byte value at every
// place, among bytes next to the one replaced, which a carry or a borrow from
// one byte into the next could make look like it.
TYPED_TEST(EveryWay, ReplacesExactlyTheGivenByteInShortCopies) {
    for (const std::size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u}) {
        for (const char other : {'\0', ']', '_', '\xDE', '\xFF'}) {
            for (std::size_t at = 0; at < n; ++at) {
                for (int c = 0; c < 256; ++c) {
                    std::string src(n, other);
                    src[at] = static_cast<char>(c);
                    std::string want = src;
                    std::replace(want.begin(), want.end(), '^', '\n');
                    const std::unique_ptr<char[]> out(new char[n]);
                    kit::copy_replacing<'^', '\n', TypeParam>(out.get(), src.data(), n);
                    ASSERT_EQ(std::string(out.get(), n), want) << n << " " << int(other) << " " << at << " " << c;
                }
            }
        }
    }
}

// Whether a text holds either of two bytes, or a byte beyond ASCII, for
// every length and place around the 16-byte steps and the last 16 that
// overlap them; the 16 bytes before the text (and, for the look ahead, the
// 32 from its start) may be read, and a byte there is not counted.
TYPED_TEST(EveryWay, TellsWhetherATextHoldsEitherOfTwoBytes) {
    for (std::size_t size = 0; size < 50; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            const std::unique_ptr<char[]> buffer(new char[16 + size + 32]);
            std::fill_n(buffer.get(), 16, '^');  // before the text: not counted
            char* const text = buffer.get() + 16;
            std::fill_n(text, size, 'x');
            if (at < size) text[at] = at % 2 == 0 ? '^' : '\x1A';
            EXPECT_EQ((kit::holds_either<'^', '\x1A', TypeParam>(text, text + size)), at < size) << size << " " << at;

            std::fill_n(buffer.get(), 16, '\x80');
            std::fill_n(text + size, 32, '\xFF');  // after the text: not counted
            std::fill_n(text, size, '\x7F');
            EXPECT_FALSE(kit::holds_high<TypeParam>(text, text + size)) << size;
            EXPECT_FALSE(kit::holds_high_ahead<TypeParam>(text, text + size)) << size;
            if (at < size) text[at] = at % 2 == 0 ? '\x80' : '\xC3';
            EXPECT_EQ(kit::holds_high<TypeParam>(text, text + size), at < size) << size << " " << at;
            EXPECT_EQ(kit::holds_high_ahead<TypeParam>(text, text + size), at < size) << size << " " << at;
        }
    }
}

// The end of a run of ASCII bytes and the first byte of a range or of two
// others, against their byte-by-byte statements: every byte value (those
// next to the range and to the top bit among them) at every place around the
// 16-byte steps and the last 16 that overlap them, in exact-size buffers, so
// that a look past the end would leave them; a second stop after the first
// must not be taken for it.
TYPED_TEST(EveryWay, FindsTheEndOfAsciiRunsAndBytesOfARange) {
    const auto ascii_end = [](const char* p, const char* end) {
        return std::find_if(p, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '\x04'; });
    };
    const auto high = [](const char* p, const char* end) {
        return std::find_if(p, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    const auto in_range = [](const char* p, const char* end) -> const char* {
        const char* const q = std::find_if(p, end, [](char c) { return (c >= '\a' && c <= '\r') || c == '"' || c == '\\'; });
        return q == end ? nullptr : q;
    };
    for (std::size_t size = 0; size < 50; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (int c = 0; c < 256; ++c) {
                const std::unique_ptr<char[]> text(new char[size + 1]);
                std::fill_n(text.get(), size, 'x');
                if (at < size) text[at] = static_cast<char>(c);
                if (at + 3 < size) text[at + 3] = at % 2 == 0 ? '\x80' : '"';
                const char* const begin = text.get();
                const char* const end = begin + size;
                ASSERT_EQ((kit::ascii_run_end<'\0', '\x04', TypeParam>(begin, end)), ascii_end(begin, end)) << size << " " << at << " " << c;
                ASSERT_EQ(kit::ascii_length<TypeParam>(begin, size), static_cast<std::size_t>(high(begin, end) - begin))
                    << size << " " << at << " " << c;
                ASSERT_EQ((kit::find_in_range_or<'\a', '\r', '"', '\\', TypeParam>(begin, end)), in_range(begin, end))
                    << size << " " << at << " " << c;
            }
        }
    }
}

// The last of a byte, wherever it lies before or across the 16-byte steps
// taken back from the end; the one before it is not taken.
TYPED_TEST(EveryWay, FindsTheLastOfABytePastEveryWindowEdge) {
    for (std::size_t size = 0; size < 80; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            const std::unique_ptr<char[]> text(new char[size + 1]);
            std::fill_n(text.get(), size, 'x');
            if (at < size) text[at] = '^';
            if (at > 0 && at < size) text[at - 1] = '^';
            const char* const want = at < size ? text.get() + at : nullptr;
            EXPECT_EQ((kit::find_last<'^', TypeParam>(text.get(), text.get() + size)), want) << size << " " << at;
        }
    }
}

// Every byte value at every place of 8, among others that a borrow from one
// byte into the next could make look like an LF.
TEST(Bytes, TellsWhetherEightBytesHoldAnLf) {
    for (const char other : {'\0', '\x0B', '\x09', '\x8A', '\xFF', 'x'}) {
        for (std::size_t at = 0; at < 8; ++at) {
            for (int c = 0; c < 256; ++c) {
                char text[8];
                std::fill_n(text, 8, other);
                text[at] = static_cast<char>(c);
                EXPECT_EQ(kit::holds8<'\n'>(text), c == '\n') << int(other) << " " << at << " " << c;
            }
        }
    }
}

// Texts of LF-ended lines of every length, short and past the 64 bytes
// looked at together, taken a given number of lines at a time; asking for
// more lines than there are gives null.
TYPED_TEST(EveryWay, FindsTheEndOfLines) {
    std::mt19937 rng(4);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = rng() % 300;
        const int lf_in = round % 3 == 0 ? 3 : round % 3 == 1 ? 20 : 200;  // one byte in so many is an LF
        const std::unique_ptr<char[]> text(new char[size + 1]);
        std::vector<std::size_t> ends;  // past each LF
        for (std::size_t i = 0; i < size; ++i) {
            text[i] = rng() % lf_in == 0 ? '\n' : 'a';
            if (text[i] == '\n') ends.push_back(i + 1);
        }
        for (std::size_t n = 0; n <= ends.size() + 1; ++n) {
            const char* const want = n == 0 ? text.get() : n <= ends.size() ? text.get() + ends[n - 1] : nullptr;
            EXPECT_EQ(kit::past_lines<TypeParam>(text.get(), text.get() + size, n), want) << round << " " << n;
        }
    }
}

// Pieces ended by "^" copied with each "^" turned into an LF, stopped by an
// LF before the last of them; the copy never writes past as many bytes as
// the text holds.
TYPED_TEST(EveryWay, CopiesPiecesToTheirEnds) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = rng() % 120;
        const char* const alphabet = round % 2 == 0 ? "aaaaaaa^^@" : "aaaaaaaaaaaaaaaaaaaaaaaaaaa^\n";
        std::string src(size, '\0');
        for (char& c : src) c = alphabet[rng() % std::strlen(alphabet)];
        const std::unique_ptr<char[]> in(new char[size + 1]);
        std::copy_n(src.data(), size, in.get());
        for (std::size_t n = 1; n <= 6; ++n) {
            // The model: the n-th "^", unless an LF or the end comes first.
            std::size_t want = std::string::npos;
            for (std::size_t i = 0, left = n; i < size && src[i] != '\n'; ++i) {
                if (src[i] == '^' && --left == 0) {
                    want = i + 1;
                    break;
                }
            }
            const std::unique_ptr<char[]> out(new char[size + 1]);
            const char* const got = kit::copy_pieces<'^', '\n', '\n', TypeParam>(out.get(), in.get(), in.get() + size, n);
            if (want == std::string::npos) {
                EXPECT_EQ(got, nullptr) << round << " " << n;
                continue;
            }
            ASSERT_EQ(got, in.get() + want) << round << " " << n;
            std::string copied = src.substr(0, want);
            std::replace(copied.begin(), copied.end(), '^', '\n');
            EXPECT_EQ(std::string(out.get(), want), copied) << round << " " << n;
        }
    }
}

// The bytes up to the first LF copied, wherever it lies among the 16-byte
// steps; none there gives null. The copy never writes past as many bytes as
// the text holds.
TYPED_TEST(EveryWay, CopiesUpToTheFirstLf) {
    for (std::size_t size = 0; size < 80; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string src(size, '\0');
            for (std::size_t i = 0; i < size; ++i) src[i] = static_cast<char>('a' + i % 26);
            if (at < size) src[at] = '\n';
            if (at + 1 < size) src[at + 1] = '\n';
            const std::unique_ptr<char[]> in(new char[size + 1]);
            std::copy_n(src.data(), size, in.get());
            const std::unique_ptr<char[]> out(new char[size + 1]);
            const char* const got = kit::copy_to_lf<TypeParam>(out.get(), in.get(), in.get() + size);
            if (at == size) {
                EXPECT_EQ(got, nullptr) << size;
                continue;
            }
            ASSERT_EQ(got, in.get() + at) << size << " " << at;
            EXPECT_EQ(std::string(out.get(), at), src.substr(0, at)) << size << " " << at;
        }
    }
}

// Blocks of ASCII copied whole: every byte value at every place of a block
// (and of the two words that copy 8 to 16 bytes), in exact-size buffers;
// the run up to the first byte beyond ASCII, or the whole block, is told.
TYPED_TEST(EveryWay, CopiesBlocksOfAscii) {
    constexpr std::size_t kBlock = kit::kAsciiBlock<TypeParam>;
    for (std::size_t at = 0; at < kBlock; ++at) {
        for (int c = 0; c < 256; ++c) {
            const std::unique_ptr<char[]> in(new char[kBlock]);
            for (std::size_t i = 0; i < kBlock; ++i) in[i] = static_cast<char>('a' + i);
            in[at] = static_cast<char>(c);
            if (at + 2 < kBlock) in[at + 2] = '\xC3';  // a second stop, not the first
            const std::string block(in.get(), kBlock);
            const std::size_t run = static_cast<std::size_t>(
                std::find_if(block.begin(), block.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }) -
                block.begin());
            const std::unique_ptr<char[]> out(new char[kBlock]);
            ASSERT_EQ(kit::copy_ascii_block<TypeParam>(in.get(), out.get()), run) << at << " " << c;
            EXPECT_EQ(std::string(out.get(), kBlock), block);
            std::fill_n(out.get(), kBlock, '?');
            ASSERT_EQ(kit::copy_if_ascii_block<TypeParam>(in.get(), out.get()), run == kBlock) << at << " " << c;
            if (run == kBlock) {
                EXPECT_EQ(std::string(out.get(), kBlock), block);
            }
        }
    }
    for (std::size_t n = 8; n <= 16; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (const char c : {'\x7F', '\x80', '\xFF'}) {
                const std::unique_ptr<char[]> in(new char[n]);
                std::fill_n(in.get(), n, 'x');
                in[at] = c;
                const std::unique_ptr<char[]> out(new char[n]);
                ASSERT_EQ(kit::copy_if_ascii_words(in.get(), n, out.get()), c == '\x7F') << n << " " << at;
                if (c == '\x7F') {
                    EXPECT_EQ(std::string(out.get(), n), std::string(in.get(), n));
                }
            }
        }
    }
}

// Where the text of a short string ends: a zero byte at every place of the
// window or none, a zero byte past the n bytes looked at not counted.
TYPED_TEST(EveryWay, FindsTheFirstZeroByteInAWindow) {
    const auto check = [](auto window) {
        constexpr std::size_t kWindow = decltype(window)::value;
        for (std::size_t n = 0; n <= kWindow; ++n) {
            for (std::size_t at = 0; at <= kWindow; ++at) {
                const std::unique_ptr<char[]> text(new char[kWindow]);
                std::fill_n(text.get(), kWindow, 'x');
                if (at < kWindow) text[at] = '\0';
                if (n < kWindow) text[n] = '\0';  // past the string: not counted
                const std::size_t want = std::min(at, n);
                ASSERT_EQ((kit::length_before_zero<kWindow, TypeParam>(text.get(), n)), want) << kWindow << " " << n << " " << at;
            }
        }
    };
    check(std::integral_constant<std::size_t, 32>{});
    check(std::integral_constant<std::size_t, 64>{});
}

// Dropping the CR of each CR LF pair: every way the build and the processor
// have (AVX2 compiled for it, where the processor runs it), against the
// byte-by-byte rule, on texts from sparse in CR and LF to made of nothing
// else, of every length around the registers and the four taken together,
// in exact-size buffers.
#if KIT_AVX2
[[KIT_TARGET_AVX2, gnu::flatten]] std::size_t drop_cr_wide(char* b, std::size_t len) {
    return kit::drop_cr_before_lf<kit::simd::Avx2>(b, len);
}
#endif

TEST(Bytes, DropsTheCrOfEveryCrLfPairEveryWay) {
    std::vector<std::pair<const char*, std::size_t (*)(char*, std::size_t)>> ways = {
        {"plain", [](char* b, std::size_t len) { return kit::drop_cr_before_lf<kit::simd::Plain>(b, len); }},
#if KIT_SSE2
        {"SSE2", [](char* b, std::size_t len) { return kit::drop_cr_before_lf<kit::simd::Sse2>(b, len); }},
#endif
        {"widest", kit::drop_cr_before_lf_widest},
    };
#if KIT_AVX2
    if (kit::has_avx2()) ways.push_back({"AVX2", drop_cr_wide});
#endif
    const auto model = [](const std::string& in) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
            out += in[i];
        }
        return out;
    };
    std::mt19937 rng(6);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = round < 300 ? static_cast<std::size_t>(round) : rng() % 600;
        const unsigned density = std::array<unsigned, 5>{2, 3, 5, 17, 200}[round % 5];
        std::string in(size, 'a');
        for (char& c : in) {
            const unsigned roll = rng() % density;
            c = roll == 0 ? '\r' : roll == 1 ? '\n' : static_cast<char>('a' + rng() % 3);
        }
        const std::string want = model(in);
        for (const auto& [name, drop] : ways) {
            const std::unique_ptr<char[]> b(new char[size + 1]);
            std::copy_n(in.data(), size, b.get());
            const std::size_t n = drop(b.get(), size);
            ASSERT_EQ(std::string(b.get(), n), want) << name << " " << round << " " << size;
        }
    }
}

#if KIT_AVX2
[[KIT_TARGET_AVX2, gnu::flatten]] char* latin1_to_utf8_wide(const unsigned char* p, unsigned from, char* out,
                                                            std::size_t done) {
    return kit::latin1_to_utf8<kit::simd::Avx2>(p, from, out, done);
}
[[KIT_TARGET_AVX2, gnu::flatten]] char* utf8_to_latin1_wide(const unsigned char* p, unsigned from, char* out,
                                                            std::size_t done) {
    return kit::utf8_to_latin1<kit::simd::Avx2>(p, from, out, done);
}
#endif

// The blocks converted at once between Latin-1 bytes and UTF-8: every way
// against the statement of what a block converts to, for blocks of bytes
// and characters around the range's first byte and around what UTF-8 allows
// (a lead without its last byte, at the block's end too; a last byte alone;
// longer sequences), each with every count of bytes written before, and
// nothing written where a block does not convert.
TEST(Bytes, ConvertsLatin1BlocksEveryWay) {
    using Convert = char* (*)(const unsigned char*, unsigned, char*, std::size_t);
    struct Way {
        const char* name;
        Convert to_utf8, to_bytes;
    };
    std::vector<Way> ways = {
        {"plain", [](const unsigned char* p, unsigned from, char* out, std::size_t done) {
             return kit::latin1_to_utf8<kit::simd::Plain>(p, from, out, done);
         }, [](const unsigned char* p, unsigned from, char* out, std::size_t done) {
             return kit::utf8_to_latin1<kit::simd::Plain>(p, from, out, done);
         }},
        {"native", [](const unsigned char* p, unsigned from, char* out, std::size_t done) {
             return kit::latin1_to_utf8(p, from, out, done);
         }, [](const unsigned char* p, unsigned from, char* out, std::size_t done) {
             return kit::utf8_to_latin1(p, from, out, done);
         }},
    };
#if KIT_AVX2
    if (kit::has_avx2()) ways.push_back({"AVX2", latin1_to_utf8_wide, utf8_to_latin1_wide});
#endif
    constexpr std::size_t kBlock = kit::kLatin1Block;
    // A block's conversion, and where each of its pieces (a byte, or a
    // character) starts in the block and in the conversion; none where the
    // block does not convert.
    struct Model {
        std::string out;
        std::vector<std::pair<std::size_t, std::size_t>> starts;
    };
    const auto to_utf8 = [](const std::string& b, unsigned from) -> std::optional<Model> {
        Model m;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const auto c = static_cast<unsigned char>(b[j]);
            if (c >= 0x80 && c < from) return std::nullopt;
            m.starts.push_back({j, m.out.size()});
            if (c < 0x80) {
                m.out += static_cast<char>(c);
            } else {
                m.out += static_cast<char>(0xC0 | c >> 6);
                m.out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return m;
    };
    const auto to_bytes = [](const std::string& b, unsigned from) -> std::optional<Model> {
        Model m;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const auto c = static_cast<unsigned char>(b[j]);
            m.starts.push_back({j, m.out.size()});
            if (c < 0x80) {
                m.out += static_cast<char>(c);
                continue;
            }
            if (c != 0xC2 && c != 0xC3) return std::nullopt;
            if (j + 1 == b.size()) return std::nullopt;
            const auto next = static_cast<unsigned char>(b[j + 1]);
            if (next < 0x80 || next > 0xBF) return std::nullopt;
            const unsigned ch = (c & 3u) << 6 | (next & 0x3Fu);
            if (ch < from) return std::nullopt;
            m.out += static_cast<char>(ch);
            ++j;
        }
        return m;
    };
    const auto check = [&](const char* what, auto model, Convert Way::*convert, const std::string& block,
                           unsigned from) {
        const std::optional<Model> want = model(block, from);
        // With nothing written before, and (where it converts) from each piece on.
        std::vector<std::pair<std::size_t, std::size_t>> starts = {{0, 0}};
        if (want) starts = want->starts;
        for (const auto& way : ways) {
            for (const auto& [done, written] : starts) {
                std::array<char, 96> buffer;
                buffer.fill('?');
                char* const out = buffer.data() + 40;
                const auto* p = reinterpret_cast<const unsigned char*>(block.data());
                char* const end = (way.*convert)(p, from, out, done);
                if (!want) {
                    ASSERT_EQ(end, nullptr) << what << " " << way.name << " " << from;
                    ASSERT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '?')) << way.name;
                    continue;
                }
                ASSERT_NE(end, nullptr) << what << " " << way.name << " " << from << " " << done;
                ASSERT_EQ(std::string(out - written, end), want->out) << what << " " << way.name << " " << done;
            }
        }
    };
    std::mt19937 rng(7);
    for (const unsigned from : {0x80u, 0x81u, 0xA0u, 0xBFu, 0xC0u, 0xC1u, 0xFFu}) {
        const std::array<unsigned char, 9> bytes = {'a', 0x00, 0x7F, 0x80, static_cast<unsigned char>(from - 1),
                                                    static_cast<unsigned char>(from),
                                                    static_cast<unsigned char>(std::min(from + 1, 0xFFu)), 0xFF, 0};
        for (int round = 0; round < 3000; ++round) {
            const unsigned density = round % 5 * 2;
            std::string b(kBlock, 'a');
            for (char& c : b) {
                if (rng() % 8 >= density) continue;
                const std::size_t k = rng() % bytes.size();
                c = static_cast<char>(k + 1 == bytes.size() ? rng() % 256 : bytes[k]);
            }
            check("to UTF-8", to_utf8, &Way::to_utf8, b, from);
        }
        // UTF-8 pieces: ASCII, characters around the range's first, and what
        // does not convert at once, cut where the block ends.
        const auto character = [](unsigned c) {
            return std::string{static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        };
        const std::vector<std::string> pieces = {
            "a", "\x7F", character(from - 1), character(from), character(std::min(from + 1, 0xFFu)),
            character(0xFF), character(0x80), "\xC3", "\xA9", "\xC4\x80", "\xC1\xBF", "\xE2\x82\xAC", "\xC3\xC3",
        };
        for (int round = 0; round < 3000; ++round) {
            const unsigned density = round % 5 * 2;
            std::string b;
            while (b.size() < kBlock) b += rng() % 8 < density ? pieces[rng() % pieces.size()] : std::string("a");
            b.resize(kBlock);
            check("to bytes", to_bytes, &Way::to_bytes, b, from);
        }
    }
}

}  // namespace
