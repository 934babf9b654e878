// The one switch between the SSE2 paths of the kit's byte scanning and their
// plain twins: SSE2 where the compiler targets it (every x86-64 does). Every
// SSE2 path sits beside a plain one that gives the same result, chosen by
// type, so that one build holds both. And the one run-time switch to the
// AVX2 paths, where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#define KIT_SSE2 1
#include <emmintrin.h>
#else
#define KIT_SSE2 0
#endif

// AVX2 paths beside some SSE2 ones, for the hottest scans, taken at run time
// where the processor has AVX2 (with POPCNT and BMI1, which come with it):
// compiled for that processor by a target attribute (g++ and clang), the rest
// of the program staying plain x86-64. Not for Windows, where g++ does not
// align the stack for the 32-byte registers it may keep there.
#if KIT_SSE2 && defined(__GNUC__) && !defined(_WIN32)
#define KIT_AVX2 1
#include <immintrin.h>
// Inside [[ ]]: compiles a function for processors with AVX2.
#define KIT_TARGET_AVX2 gnu::target("avx2,popcnt,bmi")
#else
#define KIT_AVX2 0
#endif

namespace kit {

// The ways a byte helper may go, each a type, so that one build holds every
// twin of a helper and a test runs them against each other: the plain
// statement, SSE2 (and AVX2, beside some SSE2 helpers). A helper takes the
// way as its last template parameter, the fastest the build targets
// (simd::Native) unless told otherwise.
namespace simd {
struct Plain {
    static constexpr bool kSse2 = false;
};
#if KIT_SSE2
struct Sse2 {
    static constexpr bool kSse2 = true;
};
using Native = Sse2;
#else
using Native = Plain;
#endif
#if KIT_AVX2
struct Avx2 {
    static constexpr bool kSse2 = true;
};
// The widest way a processor may run, taken by kit::widest where it does.
using Wide = Avx2;
#else
using Wide = Native;
#endif
}  // namespace simd

#if KIT_AVX2
// Whether this processor (and its system) runs the AVX2 paths.
bool has_avx2();

namespace simd_detail {
template <class Wide, class Body>
[[KIT_TARGET_AVX2, gnu::flatten]] auto run_wide(Body& body) {
    return body.template operator()<Wide>();
}
}  // namespace simd_detail
#endif

// Runs body.template operator()<Narrow>(), or <Wide> compiled for AVX2 (with
// everything it calls inlined) where the processor runs the AVX2 paths. A
// build without them passes Narrow for Wide too.
template <class Narrow, class Wide, class Body>
[[gnu::always_inline]] inline auto widest(Body&& body) {
#if KIT_AVX2
    if constexpr (!std::is_same_v<Narrow, Wide>) {
        if (has_avx2()) return simd_detail::run_wide<Wide>(body);
    }
#endif
    return body.template operator()<Narrow>();
}

#if KIT_SSE2
// Bit i set where byte i of the 16 at `p` equals the byte of `a` or of `b`
// (each a register of one byte repeated); bits 16 and up clear.
[[gnu::always_inline]] inline std::uint64_t match_mask16(const char* p, __m128i a, __m128i b) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i eq = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(eq))};
}
#endif

}  // namespace kit
