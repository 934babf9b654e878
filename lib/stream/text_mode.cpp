#include "stream/text_mode.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bytes/simd.hpp"

namespace kit {
namespace {

constexpr char kEndOfText = 0x1A;

// The first part of a text stream's translation, on the bytes from b[r] on:
// moves them down to b[w], dropping every CR that an LF follows, and
// advances w and r past what it did. It goes a register of V::kWidth bytes
// at a time, looking at each byte and the one after it together, as long as
// more than a register's width is left; the rest is for the loop after it.
// A lone CR costs nothing here, where a search for CRs would stop at each.
template <class V>
[[gnu::always_inline]] inline void drop_cr_before_lf(char* b, std::size_t len, std::size_t& w, std::size_t& r) {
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

#if KIT_SSE2
struct Sse2Bytes {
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
// As Sse2Bytes, 32 bytes at a time; inlined where flattened into code for AVX2.
struct Avx2Bytes {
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

using WideBytes = Avx2Bytes;
#elif KIT_SSE2
using WideBytes = Sse2Bytes;
#endif

// drop_cr_before_lf with the widest registers the processor has; the SSE2
// steps then take what is left for them.
void drop_cr_before_lf(char* b, std::size_t len, std::size_t& w, std::size_t& r) {
#if KIT_SSE2
    widest<Sse2Bytes, WideBytes>([&]<class V>() { drop_cr_before_lf<V>(b, len, w, r); });
    drop_cr_before_lf<Sse2Bytes>(b, len, w, r);
#else
    (void)b, (void)len, (void)w, (void)r;
#endif
}

// The CR LF translation of text_in, on the raw bytes before any end mark.
std::size_t translate(char* b, std::size_t raw_len, bool source_done, bool& carry_cr) {
    // Most text holds no CR at all: one search, and the bytes stay as they
    // are. Bytes before the first CR stay where they are in any case.
    const void* first_cr = std::memchr(b, '\r', raw_len);
    if (first_cr == nullptr) return raw_len;
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(first_cr) - b);
    std::size_t r = w;
    drop_cr_before_lf(b, raw_len, w, r);
    while (r < raw_len) {
        const void* cr = std::memchr(b + r, '\r', raw_len - r);
        const std::size_t stop = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - b) : raw_len;
        if (w != r) std::memmove(b + w, b + r, stop - r);
        w += stop - r;
        r = stop;
        if (r == raw_len) break;
        // b[r] is a CR.
        if (r + 1 < raw_len) {
            if (b[r + 1] != '\n') b[w++] = '\r';
            ++r;  // a CR before LF is dropped; the LF is copied next round
        } else if (source_done) {
            b[w++] = '\r';
            ++r;
        } else {
            carry_cr = true;
            ++r;
        }
    }
    return w;
}

}  // namespace

std::size_t text_in(char* b, std::size_t raw_len, EndMark mark, bool& source_done, bool& carry_cr,
                    bool& carry_mark) {
    bool hold_mark = false;
    if (mark == EndMark::first) {
        if (const void* stop = std::memchr(b, kEndOfText, raw_len)) {
            raw_len = static_cast<std::size_t>(static_cast<const char*>(stop) - b);
            source_done = true;
        }
    } else if (raw_len != 0 && b[raw_len - 1] == kEndOfText) {
        // At the true end it is the end mark. Before a fill's end it stays
        // for the translation below (a CR before it is no CR LF), and is
        // taken off what that delivers.
        if (source_done) {
            --raw_len;
        } else {
            hold_mark = true;
        }
    }
    const std::size_t delivered = translate(b, raw_len, source_done, carry_cr);
    if (!hold_mark) return delivered;
    carry_mark = true;
    return delivered - 1;  // the 0x1A, delivered last as the last raw byte
}

std::size_t text_out(const char* bytes, std::size_t count, char* out) {
    char* d = out;
    const char* const end = bytes + count;
    while (bytes != end) {
        const void* lf = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes));
        const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
        std::memcpy(d, bytes, static_cast<std::size_t>(stop - bytes));
        d += stop - bytes;
        bytes = stop;
        if (lf != nullptr) {
            *d++ = '\r';
            *d++ = '\n';
            ++bytes;
        }
    }
    return static_cast<std::size_t>(d - out);
}

}  // namespace kit
