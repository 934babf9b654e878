// Blocks of 16 bytes converted at once between a single-byte set's bytes and
// UTF-8, where the set holds a range of its last bytes as the characters of
// the same number (byte 0xE9 as U+00E9): `from` names the first byte of that
// range, 0x80 to 0xFF. A block converts at once when it is ASCII and such
// bytes (or characters) only; any other block is left to the set's tables.
// With AVX2 (Isa simd::Avx2, in code compiled for it) a block is a register;
// every other way goes byte by byte, the plain statement of what they do.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bytes/simd.hpp"

namespace kit {

inline constexpr std::size_t kLatin1Block = 16;

namespace latin1_detail {

inline char* bytes_to_utf8_plain(const unsigned char* p, unsigned from, char* out, std::size_t done) {
    for (std::size_t j = 0; j < kLatin1Block; ++j)
        if (p[j] >= 0x80 && p[j] < from) return nullptr;
    for (std::size_t j = 0; j < done; ++j) out -= p[j] < 0x80 ? 1 : 2;
    for (std::size_t j = 0; j < kLatin1Block; ++j) {
        const unsigned b = p[j];
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
        } else {
            *out++ = static_cast<char>(0xC0 | b >> 6);
            *out++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

inline char* utf8_to_bytes_plain(const unsigned char* p, unsigned from, char* out, std::size_t done) {
    std::array<unsigned char, kLatin1Block> bytes;
    std::size_t n = 0, before = 0;
    for (std::size_t j = 0; j < kLatin1Block; ++j) {
        if (j < done) ++before;
        if (p[j] < 0x80) {
            bytes[n++] = p[j];
            continue;
        }
        if ((p[j] & 0xFE) != 0xC2 || j + 1 == kLatin1Block || (p[j + 1] & 0xC0) != 0x80) return nullptr;
        const unsigned c = (p[j] & 0x03u) << 6 | (p[j + 1] & 0x3Fu);
        if (c < from) return nullptr;
        bytes[n++] = static_cast<unsigned char>(c);
        ++j;
    }
    out -= before;
    for (std::size_t j = 0; j < n; ++j) *out++ = static_cast<char>(bytes[j]);
    return out;
}

#if KIT_AVX2
// For each set of high bytes among 8 (bit j: byte j), the shuffle that
// takes from their 16 interleaved lead and last bytes the UTF-8 of the 8.
using Shuffles = std::array<std::array<std::uint8_t, 16>, 256>;
inline const Shuffles& shuffles() {
    alignas(16) static constexpr Shuffles kShuffles = [] {
        Shuffles t{};
        for (unsigned m = 0; m < 256; ++m) {
            std::size_t k = 0;
            for (unsigned j = 0; j < 8; ++j) {
                if (m >> j & 1) t[m][k++] = static_cast<std::uint8_t>(2 * j);
                t[m][k++] = static_cast<std::uint8_t>(2 * j + 1);
            }
            for (; k < 16; ++k) t[m][k] = 0x80;
        }
        return t;
    }();
    return kShuffles;
}

// For each set of bytes to keep among 8 (bit j: byte j), the shuffle that
// packs them at the start of 8.
using Packs = std::array<std::array<std::uint8_t, 8>, 256>;
inline const Packs& packs() {
    alignas(8) static constexpr Packs kPacks = [] {
        Packs t{};
        for (unsigned m = 0; m < 256; ++m) {
            std::size_t k = 0;
            for (unsigned j = 0; j < 8; ++j)
                if (m >> j & 1) t[m][k++] = static_cast<std::uint8_t>(j);
            for (; k < 8; ++k) t[m][k] = 0x80;
        }
        return t;
    }();
    return kPacks;
}

// Each half of 8 bytes is interleaved as lead and last byte of each, then
// shuffled together leaving out the lead of the ASCII ones; it writes 16
// bytes, of which the first 8 to 16 count.
[[KIT_TARGET_AVX2]] inline char* bytes_to_utf8_avx2(const unsigned char* p, unsigned from, char* out,
                                                     std::size_t done) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below = _mm_set1_epi8(static_cast<char>(from));  // as signed bytes: -128 to -1
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(below, v)) != 0) return nullptr;
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i lead = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi8(0x03)),
                                      _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i last = _mm_andnot_si128(_mm_and_si128(high, _mm_set1_epi8(0x40)), v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    out -= done + static_cast<std::size_t>(std::popcount(mask & ((1u << done) - 1)));
    const unsigned low_half = mask & 0xFF, high_half = mask >> 8;
    const auto& t = shuffles();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi8(lead, last),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(t[low_half].data()))));
    out += 8 + std::popcount(low_half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpackhi_epi8(lead, last),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(t[high_half].data()))));
    return out + 8 + std::popcount(high_half);
}

// The byte of each character is made at its first byte; `keep` marks those
// (and the ASCII bytes), and each half of 8 is packed by its shuffle (16
// bytes written, of which those count).
[[KIT_TARGET_AVX2]] inline char* utf8_to_bytes_avx2(const unsigned char* p, unsigned from, char* out,
                                                     std::size_t done) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_srli_si128(v, 1);  // the byte after each (0 after the last)
    // Leads 0xC2 and 0xC3; last bytes 0x80-0xBF, less than -64 as signed bytes.
    const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                        _mm_set1_epi8(static_cast<char>(0xC2)));
    const __m128i last = _mm_cmpgt_epi8(_mm_set1_epi8(-64), v);
    const auto lead_mask = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const auto last_mask = static_cast<unsigned>(_mm_movemask_epi8(last));
    // The character of each lead and the byte after it: (lead & 3) << 6 | (next & 0x3F).
    const __m128i character = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 6), _mm_set1_epi8(static_cast<char>(0xC0))),
                                           _mm_and_si128(next, _mm_set1_epi8(0x3F)));
    const __m128i bytes = _mm_blendv_epi8(v, character, lead);
    const __m128i range = _mm_set1_epi8(static_cast<char>(from));
    const auto in_range = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, range), bytes)));
    // Every byte beyond ASCII is a lead or a last byte, each last byte
    // follows a lead and each lead is followed by one (a lead at the end of
    // the block has its last byte beyond it: lead_mask << 1 then holds bit
    // 16), and every character is in the range.
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high != (lead_mask | last_mask) || lead_mask << 1 != last_mask || (lead_mask & ~in_range) != 0) return nullptr;
    const unsigned keep = ~last_mask & 0xFFFF;
    out -= std::popcount(keep & ((1u << done) - 1));
    const auto& t = packs();
    const __m128i low_bytes =
        _mm_shuffle_epi8(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t[keep & 0xFF].data())));
    const __m128i high_bytes = _mm_shuffle_epi8(_mm_srli_si128(bytes, 8),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t[keep >> 8].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low_bytes);
    out += std::popcount(keep & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), high_bytes);
    return out + std::popcount(keep >> 8);
}
#endif

}  // namespace latin1_detail

// When the kLatin1Block bytes at p are all ASCII or from `from` on, writes
// their UTF-8 (byte b of 0x80 or more as U+00b: 0xC2 or 0xC3, then 0x80 |
// b & 0x3F) and returns its end; else returns null and writes nothing. The
// first `done` bytes were written already, before `out`, as this writes
// them: they are written again from where they start. Up to 32 bytes from
// there may be written, past the end returned.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline char* latin1_to_utf8(const unsigned char* p, unsigned from, char* out,
                                                   std::size_t done = 0) {
#if KIT_AVX2
    if constexpr (std::is_same_v<Isa, simd::Avx2>) return latin1_detail::bytes_to_utf8_avx2(p, from, out, done);
    else
#endif
        return latin1_detail::bytes_to_utf8_plain(p, from, out, done);
}

// When the kLatin1Block UTF-8 bytes at p are ASCII and two-byte characters
// from U+00xx on (xx: `from`), each wholly inside them, writes the byte of
// each (that of its number; ASCII as it is) and returns their end; else
// returns null and writes nothing. The first `done` bytes, whole
// characters, were written already, before `out`, as this writes them: they
// are written again from where they start. Up to 16 bytes from there may be
// written, past the end returned.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline char* utf8_to_latin1(const unsigned char* p, unsigned from, char* out,
                                                   std::size_t done = 0) {
#if KIT_AVX2
    if constexpr (std::is_same_v<Isa, simd::Avx2>) return latin1_detail::utf8_to_bytes_avx2(p, from, out, done);
    else
#endif
        return latin1_detail::utf8_to_bytes_plain(p, from, out, done);
}

}  // namespace kit
