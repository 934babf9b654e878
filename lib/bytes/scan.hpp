// Byte searches and copies, made for many short fields and long runs alike:
// in line, with few branches, on whole words (and on SSE2 registers where
// the machine has them, as every x86-64 does). Each does exactly what its
// plain statement says; only the speed differs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytes/simd.hpp"
#include "bytes/word.hpp"

namespace kit {

// A UTF-8 byte order mark, which some editors put at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";


// The first byte in [p, end) that is A or B, or null. Names and strings are
// mostly short: with SSE2 their first `Window` bytes (16, 32 or 64) are
// looked at together, with one branch; the rest 16 at a time (or by memchr,
// for one byte).
template <char A, char B = A, std::ptrdiff_t Window = 64, class Isa = simd::Native>
[[gnu::always_inline]] inline const char* find_first(const char* p, const char* end) {
    static_assert(Window == 16 || Window == 32 || Window == 64);
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i a = _mm_set1_epi8(A);
        const __m128i b = _mm_set1_epi8(B);
        const auto matches = [&a, &b](const char* q) { return match_mask16(q, a, b); };
        if (end - p >= Window) {
            std::uint64_t found = matches(p);
            if constexpr (Window >= 32) found |= matches(p + 16) << 16;
            if constexpr (Window == 64) found |= matches(p + 32) << 32 | matches(p + 48) << 48;
            if (found != 0) return p + std::countr_zero(found);
            p += Window;
        }
        if constexpr (A != B) {
            for (; end - p >= 16; p += 16) {
                if (const std::uint64_t found = matches(p)) return p + std::countr_zero(found);
            }
        }
    }
#endif
    if constexpr (A == B) {
        return static_cast<const char*>(std::memchr(p, A, static_cast<std::size_t>(end - p)));
    } else {
        for (; p != end; ++p) {
            if (*p == A || *p == B) return p;
        }
        return nullptr;
    }
}

// The end of the run of ASCII bytes other than A and B that starts at p: the
// first byte in [p, end) that is 0x80 or more, A or B, or `end` when there is
// none. For checking texts that are mostly ASCII: with SSE2 16 bytes at a
// time, a last 16 overlapping the ones before. Where A and B are no ASCII
// bytes (the run of ASCII alone), the top bits are all that is looked at,
// and a text too short for SSE2 (or every text, in the plain twin) goes 8
// bytes at a time in a word.
template <char A, char B, class Isa = simd::Native>
[[gnu::always_inline]] inline const char* ascii_run_end(const char* p, const char* end) {
    constexpr bool kAsciiAlone = static_cast<unsigned char>(A) >= 0x80 && static_cast<unsigned char>(B) >= 0x80;
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i a = _mm_set1_epi8(A);
        const __m128i b = _mm_set1_epi8(B);
        const auto stops = [&a, &b](const char* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            if constexpr (kAsciiAlone) return static_cast<unsigned>(_mm_movemask_epi8(v));
            const __m128i eq = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, eq)));  // the top bit of each byte
        };
        if (end - p >= 16) {
            for (; end - p > 16; p += 16) {
                if (const unsigned found = stops(p)) return p + std::countr_zero(found);
            }
            // The bytes before the last 16 were all taken.
            const unsigned found = stops(end - 16);
            return found != 0 ? end - 16 + std::countr_zero(found) : end;
        }
    }
#endif
    if constexpr (kAsciiAlone) {
        for (; end - p >= 8; p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if constexpr (std::endian::native == std::endian::big) w = byte_swap64(w);
            if (const std::uint64_t high = w & 0x8080808080808080u) return p + std::countr_zero(high) / 8;
        }
    }
    for (; p != end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80 || *p == A || *p == B) return p;
    }
    return end;
}

// The number of ASCII bytes that [p, p + n) starts with.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline std::size_t ascii_length(const char* p, std::size_t n) {
    return static_cast<std::size_t>(ascii_run_end<'\x80', '\x80', Isa>(p, p + n) - p);
}

// Blocks of ASCII bytes copied whole: kAsciiBlock<Isa> bytes at a time, 16
// with SSE2, else a word of 8.
template <class Isa = simd::Native>
inline constexpr std::size_t kAsciiBlock = Isa::kSse2 ? 16 : 8;

// Copies the kAsciiBlock<Isa> bytes at p to out and returns the length of
// the run of ASCII bytes they start with (kAsciiBlock<Isa> when all are).
template <class Isa = simd::Native>
[[gnu::always_inline]] inline std::size_t copy_ascii_block(const char* p, char* out) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(v)) | 0x10000U));
    } else
#endif
    {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, &w, 8);
        if constexpr (std::endian::native == std::endian::big) w = byte_swap64(w);
        const std::uint64_t high = w & 0x8080808080808080ULL;
        return high ? static_cast<std::size_t>(std::countr_zero(high)) / 8 : 8;
    }
}

// Copies the kAsciiBlock<Isa> bytes at p to out when they are all ASCII;
// says whether.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline bool copy_if_ascii_block(const char* p, char* out) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(v) != 0) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        return true;
    } else
#endif
    {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & 0x8080808080808080ULL) != 0) return false;
        std::memcpy(out, &w, 8);
        return true;
    }
}

// Copies the n bytes at p (8 <= n <= 16) to out when they are all ASCII, as
// two words that overlap when n < 16; says whether.
[[gnu::always_inline]] inline bool copy_if_ascii_words(const char* p, std::size_t n, char* out) {
    std::uint64_t first, last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
    if (((first | last) & 0x8080808080808080ULL) != 0) return false;
    std::memcpy(out, &first, 8);
    std::memcpy(out + n - 8, &last, 8);
    return true;
}

// The number of bytes of [p, p + n) before the first zero byte, n when there
// is none: where the text of a short string ends. Needs n <= Window (32 or
// 64) and Window bytes readable from p, though only the first n are looked
// at. Most such strings are a few dozen bytes, for which a call to memchr
// costs more than the search: with SSE2 the Window bytes are looked at
// together, without a branch.
template <std::size_t Window, class Isa = simd::Native>
[[gnu::always_inline]] inline std::size_t length_before_zero(const char* p, std::size_t n) {
    static_assert(Window == 32 || Window == 64);
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i zero = _mm_setzero_si128();
        std::uint64_t found = 0;
        for (std::size_t i = 0; i < Window; i += 16) found |= match_mask16(p + i, zero, zero) << i;
        // A bit at n stands for the end of the string, so the first set bit is
        // the answer; a string of 64 bytes without a zero byte leaves no bit
        // set, which counts 64.
        if (Window < 64 || n < 64) found |= std::uint64_t{1} << n;
        return static_cast<std::size_t>(std::countr_zero(found));
    } else
#endif
    {
        const void* zero = std::memchr(p, '\0', n);
        return zero == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(zero) - p);
    }
}

// Whether `text` is ASCII alone: no byte of 0x80 or more.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline bool all_ascii(std::string_view text) {
    const char* const end = text.data() + text.size();
    return ascii_run_end<'\x80', '\x80', Isa>(text.data(), end) == end;
}

// The first byte in [p, end) whose value lies from Low to High (as unsigned
// bytes), or that is A or B; null when there is none. With SSE2 16 bytes at
// a time, a last 16 overlapping the ones before.
template <char Low, char High, char A, char B, class Isa = simd::Native>
[[gnu::always_inline]] inline const char* find_in_range_or(const char* p, const char* end) {
    static_assert(static_cast<unsigned char>(Low) <= static_cast<unsigned char>(High));
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i low = _mm_set1_epi8(Low);
        const __m128i span = _mm_set1_epi8(static_cast<char>(High - Low));
        const __m128i a = _mm_set1_epi8(A);
        const __m128i b = _mm_set1_epi8(B);
        const auto matches = [&](const char* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            // v - Low, as unsigned bytes, is at most High - Low exactly in the range.
            const __m128i t = _mm_sub_epi8(v, low);
            const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(t, span), t);
            const __m128i eq = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_range, eq)));
        };
        if (end - p >= 16) {
            for (; end - p > 16; p += 16) {
                if (const unsigned found = matches(p)) return p + std::countr_zero(found);
            }
            const unsigned found = matches(end - 16);
            return found != 0 ? end - 16 + std::countr_zero(found) : nullptr;
        }
    }
#endif
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= static_cast<unsigned char>(Low) && c <= static_cast<unsigned char>(High)) || *p == A || *p == B) return p;
    }
    return nullptr;
}

// Whether [p, end) holds a byte that is A or B, where the 16 bytes before
// `end` may be read even when [p, end) is shorter (the bytes before p are
// not counted): for the texts of a record, which other fields precede. With
// SSE2 16 bytes at a time, the last 16 overlapping the ones before, without
// a step byte by byte.
template <char A, char B, class Isa = simd::Native>
[[gnu::always_inline]] inline bool holds_either(const char* p, const char* end) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i a = _mm_set1_epi8(A);
        const __m128i b = _mm_set1_epi8(B);
        const auto n = static_cast<std::size_t>(end - p);
        if (n < 16) return (match_mask16(end - 16, a, b) >> (16 - n)) != 0;
        for (; end - p > 16; p += 16) {
            if (match_mask16(p, a, b) != 0) return true;
        }
        return match_mask16(end - 16, a, b) != 0;
    } else
#endif
    {
        for (; p != end; ++p) {
            if (*p == A || *p == B) return true;
        }
        return false;
    }
}

// Whether [p, end) holds a byte of 0x80 or more, where the 16 bytes before
// `end` may be read (as holds_either). With SSE2 every 16 bytes are gathered
// and looked at once, the last 16 overlapping the ones before: no step out
// of the loop, and none byte by byte, for texts of every length.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline bool holds_high(const char* p, const char* end) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const auto n = static_cast<std::size_t>(end - p);
        const auto last = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))));
        __m128i gathered = _mm_setzero_si128();
        for (; end - p > 16; p += 16) gathered = _mm_or_si128(gathered, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return ((last >> (16 - std::min<std::size_t>(n, 16))) | static_cast<unsigned>(_mm_movemask_epi8(gathered))) != 0;
    } else
#endif
    {
        for (; p != end; ++p) {
            if (static_cast<unsigned char>(*p) >= 0x80) return true;
        }
        return false;
    }
}

// Whether [p, end) holds a byte of 0x80 or more, where the 32 bytes from p
// may be read even when [p, end) is shorter: a short text (a name, which
// the rest of its record follows) is looked at in one step.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline bool holds_high_ahead(const char* p, const char* end) {
    const auto n = static_cast<std::size_t>(end - p);
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        if (n <= 32) [[likely]] {
            const auto first = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
            const auto second = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
            return ((std::uint64_t{first} | std::uint64_t{second} << 16) & ((std::uint64_t{1} << n) - 1)) != 0;
        }
    }
#endif
    for (const char* q = p; q != p + n; ++q) {
        if (static_cast<unsigned char>(*q) >= 0x80) return true;
    }
    return false;
}

// The first LF in [p, end), or null.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline const char* find_lf(const char* p, const char* end) {
    return find_first<'\n', '\n', 64, Isa>(p, end);
}

// Whether any of the 8 bytes at p is C: a byte of x ^ C...C is 0 exactly
// there, and subtracting 1 from every byte then borrows through its high bit.
template <char C>
[[gnu::always_inline]] inline bool holds8(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    x ^= kOnes * static_cast<unsigned char>(C);
    return ((x - kOnes) & ~x & kOnes * 0x80) != 0;
}

// The last byte in [begin, end) that is C, or null. What is looked for is
// mostly near the end: with SSE2 the 16 bytes before it are looked at
// together, and so on backwards.
template <char C, class Isa = simd::Native>
[[gnu::always_inline]] inline const char* find_last(const char* begin, const char* end) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i c = _mm_set1_epi8(C);
        for (; end - begin >= 16; end -= 16) {
            const auto found = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), c)));
            if (found != 0) return end - 16 + (std::bit_width(found) - 1);
        }
    }
#endif
    while (end != begin) {
        if (*--end == C) return end;
    }
    return nullptr;
}

// `x` with every byte that is `From` turned into `To`, the bytes compared by
// arithmetic that carries from no byte into the next.
template <char From, char To, typename Word>
[[gnu::always_inline]] inline Word replaced_in_word(Word x) {
    constexpr Word kOnes = static_cast<Word>(~Word{0} / 0xFF);
    constexpr Word kLow7 = kOnes * 0x7F;
    const Word t = x ^ kOnes * static_cast<unsigned char>(From);  // the bytes that are From as 0
    const Word hit = static_cast<Word>(~(((t & kLow7) + kLow7) | t) & kOnes * 0x80);  // their high bits
    return x ^ static_cast<Word>((hit >> 7) * static_cast<unsigned char>(From ^ To));
}

// Copies src[0, n) to dst[0, n) with every `From` byte turned into `To`.
// Runs of 16 bytes and more go 16 at a time with SSE2; shorter ones (and,
// without SSE2, all) 8 or 4 at a time in a word, without a loop over bytes.
template <char From, char To, class Isa = simd::Native>
[[gnu::always_inline]] inline void copy_replacing(char* dst, const char* src, std::size_t n) {
    std::size_t i = 0;
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const auto piece = [dst, src](std::size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
            const __m128i hit = _mm_cmpeq_epi8(x, _mm_set1_epi8(From));
            const __m128i y = _mm_xor_si128(x, _mm_and_si128(hit, _mm_set1_epi8(static_cast<char>(From ^ To))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), y);
        };
        if (n >= 16) {
            // A last piece that would run past the end overlaps the one before.
            for (; i + 16 <= n; i += 16) piece(i);
            if (i != n) piece(n - 16);
            return;
        }
    }
#endif
    // A last word that would run past the end overlaps the one before.
    const auto word = [dst, src]<typename Word>(Word, std::size_t at) {
        Word x;
        std::memcpy(&x, src + at, sizeof x);
        x = replaced_in_word<From, To>(x);
        std::memcpy(dst + at, &x, sizeof x);
    };
    if (n >= 8) {
        for (; i + 8 <= n; i += 8) word(std::uint64_t{}, i);
        if (i != n) word(std::uint64_t{}, n - 8);
    } else if (n >= 4) {
        word(std::uint32_t{}, 0);
        word(std::uint32_t{}, n - 4);
    } else {
        for (; i < n; ++i) dst[i] = src[i] == From ? To : src[i];
    }
}

// Copies src[0, n) to dst[0, n), which do not overlap, without a call for
// short runs (a field, a line, a record): copy_replacing with a byte turned
// into itself, which compilers drop.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline void copy(char* dst, const char* src, std::size_t n) {
    copy_replacing<'\0', '\0', Isa>(dst, src, n);
}

// Whether a[0, n) and b[0, n) hold the same bytes: up to 32 bytes compared
// as a few words in line (the last ones overlapping the first), without the
// call of memcmp that short names and fields would mostly pay for.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    const auto w8 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto w4 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n > 32) return std::memcmp(a, b, n) == 0;
    if (n >= 16) {
        return ((w8(a) ^ w8(b)) | (w8(a + 8) ^ w8(b + 8)) | (w8(a + n - 16) ^ w8(b + n - 16)) |
                (w8(a + n - 8) ^ w8(b + n - 8))) == 0;
    }
    if (n >= 8) return ((w8(a) ^ w8(b)) | (w8(a + n - 8) ^ w8(b + n - 8))) == 0;
    if (n >= 4) return ((w4(a) ^ w4(b)) | (w4(a + n - 4) ^ w4(b + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The end of n LF-ended lines from p, their last LF included, or null when
// [p, end) holds fewer. With SSE2 the LFs of 64 bytes are found together and
// taken one by one, so that short lines do not look at the same bytes again;
// a line that runs past them is searched by memchr.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline const char* past_lines(const char* p, const char* end, std::size_t n) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i lf = _mm_set1_epi8('\n');
        const auto matches = [&lf](const char* q) { return match_mask16(q, lf, lf); };
        while (n != 0 && end - p >= 64) {
            std::uint64_t found = matches(p) | matches(p + 16) << 16 | matches(p + 32) << 32 | matches(p + 48) << 48;
            if (found == 0) {
                const char* const q = static_cast<const char*>(std::memchr(p + 64, '\n', static_cast<std::size_t>(end - p - 64)));
                if (q == nullptr) return nullptr;
                p = q + 1;
                --n;
                continue;
            }
            for (;;) {
                if (--n == 0) return p + std::countr_zero(found) + 1;
                found &= found - 1;
                if (found == 0) break;
            }
            p += 64;
        }
    }
#endif
    for (; n != 0; --n) {
        const char* const q = find_lf<Isa>(p, end);
        if (q == nullptr) return nullptr;
        p = q + 1;
    }
    return p;
}

// Copies the n (at least 1) pieces from src, each ended by an `End` byte and
// holding no `Stop` byte, to dst with each `End` byte turned into `To`.
// Returns the end of the last piece in src (past its `End` byte), or null
// when a `Stop` byte or the end of [src, end) comes first. dst may receive
// more than the pieces, up to end - src bytes in all. With SSE2 both bytes
// of 16 are found together, the `End` bytes taken one by one, and the 16
// copied at once.
template <char End, char Stop, char To, class Isa = simd::Native>
[[gnu::always_inline]] inline const char* copy_pieces(char* dst, const char* src, const char* end, std::size_t n) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i e = _mm_set1_epi8(End);
        const __m128i s = _mm_set1_epi8(Stop);
        for (; end - src >= 16; src += 16, dst += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i at_end = _mm_cmpeq_epi8(x, e);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_xor_si128(x, _mm_and_si128(at_end, _mm_set1_epi8(static_cast<char>(End ^ To)))));
            auto ends = static_cast<unsigned>(_mm_movemask_epi8(at_end));
            const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, s)));
            for (; ends != 0; ends &= ends - 1) {
                if ((stops & ((ends & (0u - ends)) - 1)) != 0) return nullptr;  // a stop before this end
                if (--n == 0) return src + std::countr_zero(ends) + 1;
            }
            if (stops != 0) return nullptr;
        }
    }
#endif
    for (; src != end; ++src, ++dst) {
        if (*src == Stop) return nullptr;
        if (*src == End) {
            *dst = To;
            if (--n == 0) return src + 1;
        } else {
            *dst = *src;
        }
    }
    return nullptr;
}

// Copies the bytes from src up to the first LF in [src, end) to dst and
// returns that LF, or null when there is none. dst may receive more than
// those bytes, up to end - src in all. With SSE2 16 bytes are copied and
// looked at together.
template <class Isa = simd::Native>
[[gnu::always_inline]] inline const char* copy_to_lf(char* dst, const char* src, const char* end) {
#if KIT_SSE2
    if constexpr (Isa::kSse2) {
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - src >= 16; src += 16, dst += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
            if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)))) {
                return src + std::countr_zero(found);
            }
        }
    }
#endif
    for (; src != end; ++src, ++dst) {
        if (*src == '\n') return src;
        *dst = *src;
    }
    return nullptr;
}

}  // namespace kit
