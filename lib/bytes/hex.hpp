// Hexadecimal and decimal fields, as every format of the kit writes and reads
// them: words as 8 upper-case digits, bytes as 2, signed decimal without
// padding, the strict reading of runs of digits that must keep their full
// width, and the lenient field reading with a width in places.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/simd.hpp"
#include "bytes/word.hpp"

namespace kit {

// The hexadecimal digits by value, upper case as the formats write them,
// lower case as messages show a control byte.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

namespace hex_detail {

// The two output characters of every byte value, so a byte takes one lookup.
constexpr std::array<std::array<char, 2>, 256> make_pairs() {
    std::array<std::array<char, 2>, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = {kHexDigits[i >> 4], kHexDigits[i & 15]};
    return t;
}
inline constexpr auto kPairs = make_pairs();

}  // namespace hex_detail

// Writes `value` as 2 upper-case hexadecimal digits at out[0..1].
inline void put_hex2(char* out, std::uint8_t value) {
    std::memcpy(out, hex_detail::kPairs[value].data(), 2);
}
// Writes `value` as signed decimal ("-" for negatives, no padding) at `out`,
// which must hold 11 bytes; returns the number of characters written.
std::size_t put_dec(char* out, std::int32_t value);

std::string hex8(std::uint32_t value);
std::string dec(std::int32_t value);

// Value of every byte as a hexadecimal digit in either case, -1 for any other
// byte; a compile-time table, so other tables can be built from it.
inline constexpr std::array<signed char, 256> kHexDigitValues = [] {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>('0' + i)] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t[static_cast<std::size_t>('A' + i)] = static_cast<signed char>(10 + i);
        t[static_cast<std::size_t>('a' + i)] = static_cast<signed char>(10 + i);
    }
    return t;
}();

// Value of a hexadecimal digit in either case, or -1 for any other byte.
inline int hex_digit_value(unsigned char c) { return kHexDigitValues[c]; }

struct HexField {
    std::uint32_t value;
    std::size_t end;  // index just past the last character taken
};

// Reads a hexadecimal field of `width` places from the start of `text`:
// leading white space (taking no places), an optional sign (one place), an
// optional "0x"/"0X" prefix (two places), then digits while places remain.
// The end of `text` acts as the terminating zero byte: nothing past it is
// looked at. Returns nothing when no digit was read. A minus sign negates the
// value in 32 bits.
std::optional<HexField> read_hex_field(std::string_view text, unsigned width);

#if KIT_SSE2
// The upper-case hexadecimal digits of the nibbles (0..15) in the bytes of `v`.
[[gnu::always_inline]] inline __m128i hex_digit_bytes(__m128i v) {
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letter);
}
#endif

// Writes `value` as 8 upper-case hexadecimal digits at out[0..7], without a
// table. With SSE2 each of its four bytes becomes a 16-bit lane of its two
// nibbles, the lanes are put highest byte first, turned into digits and
// stored together; else the eight nibbles are spread into the eight bytes of
// one 64-bit word and turned into digits there.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline void put_hex8(char* out, std::uint32_t value) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i low_nibbles = _mm_set1_epi8(0x0F);
        const __m128i x = _mm_cvtsi32_si128(static_cast<int>(value));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), low_nibbles);
        const __m128i pairs = _mm_unpacklo_epi8(high, _mm_and_si128(x, low_nibbles));  // lane k: byte k's nibbles
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), hex_digit_bytes(_mm_shufflelo_epi16(pairs, 0x1B)));
    } else
#endif
    {
        std::uint64_t x = value;
        x = (x | x << 16) & 0x0000FFFF0000FFFFu;
        x = (x | x << 8) & 0x00FF00FF00FF00FFu;
        x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;  // byte i: nibble i, counting from the lowest
        const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;  // nibble >= 10
        x += 0x3030303030303030u + letters * ('A' - '0' - 10);
        // The highest nibble's digit comes first in memory.
        if constexpr (std::endian::native == std::endian::little) x = byte_swap64(x);
        std::memcpy(out, &x, sizeof x);
    }
}

#if KIT_SSE2
// Writes the 16 bytes of `x` as 32 upper-case hexadecimal digits at `out`,
// first byte first.
[[gnu::always_inline]] inline void put_hex16(char* out, __m128i x) {
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), low_nibbles);
    const __m128i low = _mm_and_si128(x, low_nibbles);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), hex_digit_bytes(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hex_digit_bytes(_mm_unpackhi_epi8(high, low)));
}
#endif

// Writes the `N` bytes at `in` (N a multiple of 4, at least 16) as 2 * N
// upper-case hexadecimal digits at `out`, first byte first.
template <std::size_t N, class Isa = simd::Native>
[[gnu::always_inline]] inline void put_hex_bytes(char* out, const unsigned char* in) {
    static_assert(N % 4 == 0 && N >= 16);
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        // A last piece that would run past the end overlaps the one before.
        const auto piece = [](char* o, const unsigned char* i) {
            put_hex16(o, _mm_loadu_si128(reinterpret_cast<const __m128i*>(i)));
        };
        for (std::size_t i = 0; i + 16 <= N; i += 16) piece(out + 2 * i, in + i);
        if constexpr (N % 16 != 0) piece(out + 2 * (N - 16), in + N - 16);
    } else
#endif
    {
        for (std::size_t i = 0; i < N; i += 4) put_hex8<Isa>(out + 2 * i, word_be(in + i));
    }
}

#if KIT_SSE2
// The bytes of each 4 of `x` reversed: the halves swapped, then the bytes of each half.
[[gnu::always_inline]] inline __m128i reversed_words(__m128i x) {
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Writes the 4 little-endian words at `in` as 32 hexadecimal digits at `out`.
[[gnu::always_inline]] inline void put_hex4_words_le(char* out, const unsigned char* in) {
    put_hex16(out, reversed_words(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
}

// Writes the 2 little-endian words at `in` as 16 hexadecimal digits at `out`.
[[gnu::always_inline]] inline void put_hex2_words_le(char* out, const unsigned char* in) {
    const __m128i x = reversed_words(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), low_nibbles);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), hex_digit_bytes(_mm_unpacklo_epi8(high, _mm_and_si128(x, low_nibbles))));
}
#endif

// Writes the `count` little-endian words stored at `in` as 8 upper-case
// hexadecimal digits each (the highest first) at `out`. With SSE2, four words
// at a time and a last four that overlap the ones before, or two and two
// overlapping: a run of any length takes one loop and no steps word by word,
// whose number the processor could not foresee.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline void put_hex_words_le(char* out, const unsigned char* in, std::size_t count) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        if (count >= 4) {
            std::size_t j = 0;
            for (; j + 4 <= count; j += 4) put_hex4_words_le(out + 8 * j, in + 4 * j);
            if (j != count) put_hex4_words_le(out + 8 * (count - 4), in + 4 * (count - 4));
            return;
        }
        if (count >= 2) {
            put_hex2_words_le(out, in);
            put_hex2_words_le(out + 8 * (count - 2), in + 4 * (count - 2));
            return;
        }
    }
#endif
    for (std::size_t j = 0; j < count; ++j) put_hex8<Isa>(out + 8 * j, word_le(in + 4 * j));
}

// Reads the 8 characters at p as hexadecimal digits (either case), the
// highest first, into `value`; false, leaving `value` alone, when any of
// them is no digit. The eight are checked and converted together in one
// 64-bit word.
[[gnu::always_inline]] inline bool get_hex8(const char* p, std::uint32_t& value) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = byte_swap64(x);  // byte i: character i
    // For bytes below 0x80 (checked), adding 0x80 - k sets a byte's high bit
    // exactly when the byte is at least k, and carries into no other byte.
    const auto at_least = [](unsigned char k, std::uint64_t v) { return (v + (0x80 - k) * kOnes) & kHigh; };
    const std::uint64_t lower = x | 0x20 * kOnes;  // 'A'..'F' as 'a'..'f'
    const std::uint64_t digit = at_least('0', x) & ~at_least('9' + 1, x);
    const std::uint64_t letter = at_least('a', lower) & ~at_least('f' + 1, lower);
    if (((digit | letter) & ~x & kHigh) != kHigh) return false;
    // Digit values: the low four bits, plus 9 for a letter.
    std::uint64_t n = (x & 0x0F * kOnes) + (letter >> 7) * 9;
    // Pairs of nibbles into bytes, bytes into halves, halves into the word.
    n = ((n & 0x00FF00FF00FF00FFu) << 4 | (n >> 8 & 0x00FF00FF00FF00FFu));  // 16-bit lane k: byte k
    n = ((n & 0x000000FF000000FFu) << 8 | (n >> 16 & 0x000000FF000000FFu));  // 32-bit lane k: bytes 2k, 2k+1
    value = static_cast<std::uint32_t>((n & 0xFFFFu) << 16 | (n >> 32 & 0xFFFFu));
    return true;
}

#if KIT_SSE2
// The hexadecimal digits (either case) of the 16 characters in `x` taken two
// to a byte: 16-bit lane k holds the byte of characters 2k and 2k+1. The
// bytes of `bad` that stand for a character that is no digit are set to
// something other than 0. With d = x - '0' and l = (x | 0x20) - 'a' (both
// wrapping), exactly the digits have d <= 9 and exactly the letters l <= 5;
// a digit's value is then the smaller of d and l + 10.
[[gnu::always_inline]] inline __m128i hex_pairs(__m128i x, __m128i& bad) {
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    bad = _mm_or_si128(bad, _mm_min_epu8(_mm_subs_epu8(d, _mm_set1_epi8(9)), _mm_subs_epu8(l, _mm_set1_epi8(5))));
    const __m128i n = _mm_min_epu8(d, _mm_add_epi8(l, _mm_set1_epi8(10)));
    // The high digit is in the low byte of each 16-bit lane, the low digit in
    // its high byte: the high digit moved to the top of the lane joins the
    // low one there, and the byte they make moves down.
    return _mm_srli_epi16(_mm_or_si128(_mm_slli_epi16(n, 12), n), 8);
}

// hex_pairs of the 16 characters at `in`.
[[gnu::always_inline]] inline __m128i load_hex_pairs(const char* in, __m128i& bad) {
    return hex_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bad);
}

// hex_pairs of the bytes of each 4 reversed, so that packing them gives
// little-endian words.
[[gnu::always_inline]] inline __m128i load_hex_pairs_le(const char* in, __m128i& bad) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(load_hex_pairs(in, bad), 0x1B), 0x1B);
}

[[gnu::always_inline]] inline bool none_bad(__m128i bad) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// Reads the 2 * N characters at `in` (N a multiple of 4, at least 16) as
// hexadecimal digits (either case), two to a byte, into out[0, N); false
// when any of them is no digit (`out` then holds anything).
template <std::size_t N, class Isa = simd::Native>
[[gnu::always_inline]] inline bool get_hex_bytes(const char* in, unsigned char* out) {
    static_assert(N % 4 == 0 && N >= 16);
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        // 32 characters give 16 bytes; a last piece that would run past the end
        // overlaps the one before.
        __m128i bad = _mm_setzero_si128();
        const auto piece = [&bad](const char* i, unsigned char* o) {
            const __m128i a = load_hex_pairs(i, bad);
            const __m128i b = load_hex_pairs(i + 16, bad);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
        };
        for (std::size_t i = 0; i + 16 <= N; i += 16) piece(in + 2 * i, out + i);
        if constexpr (N % 16 != 0) piece(in + 2 * (N - 16), out + N - 16);
        return none_bad(bad);
    } else
#endif
    {
        bool ok = true;
        for (std::size_t i = 0; i < N; i += 4) {
            std::uint32_t v = 0;
            ok &= get_hex8(in + 2 * i, v);
            out[i] = static_cast<unsigned char>(v >> 24);
            out[i + 1] = static_cast<unsigned char>(v >> 16);
            out[i + 2] = static_cast<unsigned char>(v >> 8);
            out[i + 3] = static_cast<unsigned char>(v);
        }
        return ok;
    }
}

#if KIT_SSE2
// Reads the 32 characters at `in` as 4 words into out[0, 16), little-endian;
// marks `bad` as hex_pairs does.
[[gnu::always_inline]] inline void get_hex4_words_le(const char* in, unsigned char* out, __m128i& bad) {
    const __m128i a = load_hex_pairs_le(in, bad);
    const __m128i b = load_hex_pairs_le(in + 16, bad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// Reads the 16 characters at `in` as 2 words into out[0, 8), little-endian.
[[gnu::always_inline]] inline void get_hex2_words_le(const char* in, unsigned char* out, __m128i& bad) {
    const __m128i a = load_hex_pairs_le(in, bad);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, a));
}
#endif

// Reads `count` words of 8 hexadecimal digits each (either case, the highest
// first) at `in` and stores them little-endian at out[0, 4 * count); false
// when any character is no digit (`out` then holds anything).
template <class Isa = simd::Native>
[[gnu::always_inline]] inline bool get_hex_words_le(const char* in, std::size_t count, unsigned char* out) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        // As put_hex_words_le: four words at a time and a last four overlapping
        // the ones before, or two and two overlapping, or one.
        __m128i bad = _mm_setzero_si128();
        if (count >= 4) {
            std::size_t j = 0;
            for (; j + 4 <= count; j += 4) get_hex4_words_le(in + 8 * j, out + 4 * j, bad);
            if (j != count) get_hex4_words_le(in + 8 * (count - 4), out + 4 * (count - 4), bad);
        } else if (count >= 2) {
            get_hex2_words_le(in, out, bad);
            get_hex2_words_le(in + 8 * (count - 2), out + 4 * (count - 2), bad);
        } else if (count == 1) {
            // 8 characters; the other half of the register as digits "0".
            const __m128i x = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                           _mm_set_epi64x(0x3030303030303030, 0));
            const __m128i a = _mm_shufflelo_epi16(hex_pairs(x, bad), 0x1B);
            const int word = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
            std::memcpy(out, &word, sizeof word);
        }
        return none_bad(bad);
    } else
#endif
    {
        bool ok = true;
        for (std::size_t j = 0; j < count; ++j) {
            std::uint32_t v = 0;
            ok &= get_hex8(in + 8 * j, v);
            store_word_le(out + 4 * j, v);
        }
        return ok;
    }
}

}  // namespace kit
