// Looking at a block of 64 bytes of a text archive at once: where its LFs are
// and where the bytes are that may anchor a marker. One pass over the text
// finds both, so that lines are counted from the masks and only the few
// lines that may hold a marker are looked at more closely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bytes/simd.hpp"

namespace textarchive {

inline constexpr std::size_t kBlock = 64;

// Bit i of each mask stands for byte i of the block.
struct BlockMasks {
    std::uint64_t lf;       // the byte is LF
    std::uint64_t anchors;  // the byte is A or B
};

#if KIT_AVX2
namespace blocks_detail {
// Bit i set where byte i of a compare's result is set.
[[KIT_TARGET_AVX2]] inline std::uint64_t bits(__m256i eq) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(eq)); }

// With AVX2 a block is two registers of 32 bytes.
template <char A, char B>
[[KIT_TARGET_AVX2]] inline BlockMasks wide_masks(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i a = _mm256_set1_epi8(A);
    const __m256i b = _mm256_set1_epi8(B);
    return BlockMasks{
        bits(_mm256_cmpeq_epi8(low, lf)) | bits(_mm256_cmpeq_epi8(high, lf)) << 32,
        bits(_mm256_or_si256(_mm256_cmpeq_epi8(low, a), _mm256_cmpeq_epi8(low, b))) |
            bits(_mm256_or_si256(_mm256_cmpeq_epi8(high, a), _mm256_cmpeq_epi8(high, b))) << 32,
    };
}

// The processor's own instruction.
[[KIT_TARGET_AVX2]] inline int wide_count(std::uint64_t x) { return __builtin_popcountll(x); }
}  // namespace blocks_detail
#endif

// The masks of the kBlock bytes at `p`: with AVX2 (Isa kit::simd::Avx2, in
// code compiled for it) two registers, with SSE2 four, else byte by byte.
template <char A, char B, class Isa = kit::simd::Native>
[[gnu::always_inline]] inline BlockMasks block_masks(const char* p) {
#if KIT_AVX2
    if constexpr (std::is_same_v<Isa, kit::simd::Avx2>) return blocks_detail::wide_masks<A, B>(p);
#endif
    BlockMasks m{0, 0};
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i a = _mm_set1_epi8(A);
        const __m128i b = _mm_set1_epi8(B);
        for (std::size_t i = 0; i < kBlock; i += 16) {
            m.lf |= kit::match_mask16(p + i, lf, lf) << i;
            m.anchors |= kit::match_mask16(p + i, a, b) << i;
        }
        return m;
    }
#endif
    for (std::size_t i = 0; i < kBlock; ++i) {
        m.lf |= std::uint64_t{p[i] == '\n'} << i;
        m.anchors |= std::uint64_t{p[i] == A || p[i] == B} << i;
    }
    return m;
}

// The number of set bits of `x`: with AVX2 (which brings POPCNT) by the
// processor's own instruction; else in a few instructions, where the
// machine has no instruction of its own for it (which a call to the
// library would take).
template <class Isa = kit::simd::Native>
[[gnu::always_inline]] inline int count_bits(std::uint64_t x) {
#if KIT_AVX2
    if constexpr (std::is_same_v<Isa, kit::simd::Avx2>) return blocks_detail::wide_count(x);
#endif
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The ways of looking at blocks, one for each way of the byte helpers, for
// a scan written once over any: masks<A, B>(p) gives the masks of the block
// at p, count(x) the set bits. Blocks<kit::simd::Avx2> only for code
// compiled for AVX2 (KIT_TARGET_AVX2) and run where kit::has_avx2(); such
// code inlines it by being flattened, since a function of the plain target
// must not.
template <class Isa>
struct Blocks {
    template <char A, char B>
    [[gnu::always_inline]] static BlockMasks masks(const char* p) { return block_masks<A, B, Isa>(p); }
    [[gnu::always_inline]] static int count(std::uint64_t x) { return count_bits<Isa>(x); }
};
// The fastest way the build targets, and the widest a processor may run.
using NarrowBlocks = Blocks<kit::simd::Native>;
using WideBlocks = Blocks<kit::simd::Wide>;

}  // namespace textarchive
