// Dropping the CR of every CR LF pair in a buffer, in place: the text-mode
// reading of the streams. The fast twins go a register at a time, looking at
// each byte and the one after it together; a lone CR costs them nothing,
// where a search for CRs would stop at each. Each twin gives the same bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bytes/simd.hpp"

namespace kit {

namespace line_ends_detail {

#if KIT_SSE2
struct Sse2Steps {
    static constexpr std::size_t kWidth = 16;
    // Bit i set where p[i] is CR and p[i + 1] is LF, for the kWidth bytes at p.
    [[gnu::always_inline]] static unsigned cr_lf(const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, _mm_set1_epi8('\n')))));
    }
    // Copies the kWidth bytes at `from` to `to` (taken whole before any is stored).
    [[gnu::always_inline]] static void move(char* to, const char* from) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
};
#endif

#if KIT_AVX2
// As Sse2Steps, 32 bytes at a time; inlined where flattened into code for AVX2.
struct Avx2Steps {
    static constexpr std::size_t kWidth = 32;
    [[KIT_TARGET_AVX2]] static unsigned cr_lf(const char* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')))));
    }
    [[KIT_TARGET_AVX2]] static void move(char* to, const char* from) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    }
};
#endif

// On the bytes from b[r] on: moves them down to b[w], dropping every CR that
// an LF follows, and advances w and r past what it did, a register of
// V::kWidth bytes at a time as long as more than a register's width is left;
// the rest is for the loop after it.
template <class V>
[[gnu::always_inline]] inline void steps(char* b, std::size_t len, std::size_t& w, std::size_t& r) {
    // Until the first pair nothing moves: it is looked for four registers at
    // a time (a text with lone CRs but LF line ends has none at all).
    if (w == r) {
        constexpr std::size_t kStep = 4 * V::kWidth;
        while (len - r > kStep && (V::cr_lf(b + r) | V::cr_lf(b + r + V::kWidth) | V::cr_lf(b + r + 2 * V::kWidth) |
                                   V::cr_lf(b + r + 3 * V::kWidth)) == 0) {
            r += kStep;
        }
        w = r;
    }
    while (len - r > V::kWidth) {
        // Keeps b[r, r + k) and drops the CR at r + k, or keeps the whole
        // register (k is its width) where it holds no pair: the same steps
        // either way, so that where the pairs fall costs no guess. The whole
        // register may be stored at w only where that leaves the bytes from
        // r + k + 1 on, still to be looked at, untouched.
        const unsigned pairs = V::cr_lf(b + r);
        const auto k = static_cast<std::size_t>(std::countr_zero(std::uint64_t{pairs} | std::uint64_t{1} << V::kWidth));
        if (r - w >= V::kWidth - 1) {
            V::move(b + w, b + r);
        } else if (w != r) {
            std::memmove(b + w, b + r, k);
        }
        w += k;
        r += k + std::size_t{pairs != 0};
    }
}

}  // namespace line_ends_detail

// Drops every CR of b[0, len) that an LF follows, moving the bytes after it
// down, and returns the length left; a CR as the last byte stays. With SSE2
// (and AVX2, for Isa simd::Avx2, in code compiled for it) a register at a
// time, then (and in the plain twin, throughout) from CR to CR by memchr.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline std::size_t drop_cr_before_lf(char* b, std::size_t len) {
    // Most text holds no CR at all: one search, and the bytes stay as they
    // are. Bytes before the first CR stay where they are in any case.
    const void* first_cr = std::memchr(b, '\r', len);
    if (first_cr == nullptr) return len;
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(first_cr) - b);
    std::size_t r = w;
#if KIT_AVX2
    if constexpr (std::is_same_v<Isa, simd::Avx2>) line_ends_detail::steps<line_ends_detail::Avx2Steps>(b, len, w, r);
#endif
#if KIT_SSE2
    if constexpr (Isa::kSse2) line_ends_detail::steps<line_ends_detail::Sse2Steps>(b, len, w, r);
#endif
    while (r < len) {
        const void* cr = std::memchr(b + r, '\r', len - r);
        const std::size_t stop = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - b) : len;
        if (w != r) std::memmove(b + w, b + r, stop - r);
        w += stop - r;
        r = stop;
        if (r == len) break;
        // b[r] is a CR: dropped before an LF (copied next round), else kept.
        if (r + 1 == len || b[r + 1] != '\n') b[w++] = '\r';
        ++r;
    }
    return w;
}

// drop_cr_before_lf with the widest registers the processor has.
std::size_t drop_cr_before_lf_widest(char* b, std::size_t len);

}  // namespace kit
