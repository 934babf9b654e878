#include "charset/charset.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "charset/tables.hpp"
#include "fault/failure.hpp"
#include "bytes/latin1.hpp"
#include "bytes/scan.hpp"
#include "bytes/simd.hpp"

namespace kit::charset {

namespace {

// ---- UTF-8 ----------------------------------------------------------------

// ASCII is copied in blocks of this many bytes (kit::copy_ascii_block).
constexpr std::size_t kAsciiBlock = kit::kAsciiBlock<>;

// The character of the well-formed UTF-8 sequence at p (n > 0 bytes left) and
// its length, or length 0 when it is none: a stray continuation byte, a cut-off
// sequence, an overlong form, a surrogate, beyond U+10FFFF.
struct Decoded {
    char32_t c;
    std::size_t length;
};

Decoded decode_utf8(const unsigned char* p, std::size_t n) {
    const unsigned b = p[0];
    if (b < 0x80) return {b, 1};
    std::size_t length;
    char32_t c;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 0};
    }
    if (n < length || p[1] < lo || p[1] > hi) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (p[i] & 0x3F);
    }
    return {c, length};
}

// Writes c as UTF-8 at out; returns the length.
std::size_t put_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

Stop stop_at(Stop::Kind kind, std::size_t offset, std::size_t length, char32_t c = 0) {
    return Stop{kind, offset, length, c};
}

// The stop for bad UTF-8 at `offset`: the bytes up to where the sequence went wrong.
Stop bad_utf8(const unsigned char* p, std::size_t offset, std::size_t n) {
    std::size_t length = 1;
    if (p[0] >= 0xC2 && p[0] <= 0xF4)
        while (length < n && length < 4 && (p[length] & 0xC0) == 0x80) ++length;
    return stop_at(Stop::Kind::bad_utf8, offset, std::min(length, n));
}

class Utf8 final : public Charset {
public:
    Utf8() : Charset("utf-8", true) {}

    char* write_utf8(std::string_view bytes, char* out, Stop& stop) const override { return copy_valid(bytes, out, stop); }
    char* write_bytes(std::string_view text, char* out, Stop& stop) const override { return copy_valid(text, out, stop); }

private:
    static char* copy_valid(std::string_view in, char* out, Stop& stop) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        const std::size_t n = in.size();
        std::size_t i = 0;
        stop = {};
        while (i < n) {
            i += ascii_length(in.data() + i, n - i);
            if (i == n) break;
            const auto d = decode_utf8(p + i, n - i);
            if (d.length == 0) {
                stop = bad_utf8(p + i, i, n - i);
                break;
            }
            i += d.length;
        }
        std::memcpy(out, in.data(), i);
        return out + i;
    }
};

// Reads UTF-8 `text` character by character into a set's bytes at `out`:
// ASCII runs as they are, every other character through `put`, which writes
// its bytes and returns true, or returns false for a character the set
// cannot hold. `block`, where a set has one, may take 16 bytes at p[i] at
// once: it writes their bytes, moves `out` on and returns true, or leaves
// all as it was and returns false. Its last() may take the last bytes
// likewise, as the 16 bytes that end the text, of which the first `done`
// were written already, before `out`.
struct NoBlock {
    bool operator()(const unsigned char*, char*&) const { return false; }
    bool last(const unsigned char*, std::size_t, char*&) const { return false; }
};
template <typename Put, typename Block = NoBlock>
char* encode_utf8(std::string_view text, char* out, Stop& stop, Put put, Block block = {}) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // The character beyond ASCII at p[i], through `put`; false, with `stop`
    // set, where it stops. Those of two bytes, the most common, without a call.
    const auto other = [&] {
        const auto d = i + 1 < n && p[i] >= 0xC2 && p[i] <= 0xDF && (p[i + 1] & 0xC0) == 0x80
                           ? Decoded{static_cast<char32_t>((p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F)), 2}
                           : decode_utf8(p + i, n - i);
        if (d.length == 0) {
            stop = bad_utf8(p + i, i, n - i);
            return false;
        }
        if (!put(d.c, out)) {
            stop = stop_at(Stop::Kind::unheld_character, i, d.length, d.c);
            return false;
        }
        i += d.length;
        return true;
    };
    while (i + kAsciiBlock <= n) {
        if (block(p + i, out)) {
            i += kAsciiBlock;
            continue;
        }
        const std::size_t run = copy_ascii_block(text.data() + i, out);
        i += run;
        out += run;
        if (run == kAsciiBlock) continue;
        // The characters beyond ASCII up to the next ASCII byte, one by one.
        do {
            if (!other()) return out;
        } while (i < n && p[i] >= 0x80);
    }
    // The last bytes, fewer than a block. When they are ASCII, they are
    // copied as the block that ends with the text, whose bytes before them
    // are then ASCII too and stand as themselves before `out`, or as two
    // words; else character by character.
    const std::size_t rest = n - i;
    if (rest != 0 && n >= kAsciiBlock && block.last(p + n - kAsciiBlock, kAsciiBlock - rest, out)) {
        stop = {};
        return out;
    }
    if (rest != 0 && (n >= kAsciiBlock ? copy_if_ascii_block(text.data() + n - kAsciiBlock, out - (kAsciiBlock - rest))
                                       : rest >= 8 && copy_if_ascii_words(text.data() + i, rest, out))) {
        stop = {};
        return out + rest;
    }
    while (i < n) {
        if (p[i] < 0x80) {
            *out++ = text[i++];
        } else if (!other()) {
            return out;
        }
    }
    stop = {};
    return out;
}

// Where each character of the first plane goes, in pages of 256 characters
// of which only those in use are kept; 0 for a character not held.
template <typename Value>
class PlaneMap {
public:
    PlaneMap() : pages_(1) {}  // page 0: nothing held

    void set(char32_t c, Value v) {
        auto& index = index_[c >> 8];
        if (index == 0) {
            index = static_cast<std::uint16_t>(pages_.size());
            pages_.emplace_back();
        }
        pages_[index][c & 0xFF] = v;
    }
    Value get(char32_t c) const { return c > 0xFFFF ? Value{0} : pages_[index_[c >> 8]][c & 0xFF]; }

private:
    std::array<std::uint16_t, 256> index_{};
    std::vector<std::array<Value, 256>> pages_;
};

// The number written in `digits` upper-case hex digits at p (as the tables write them).
unsigned hex_at(std::string_view s, std::size_t p, std::size_t digits) {
    unsigned v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char h = s[p + i];
        v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : h - 'A' + 10);
    }
    return v;
}

// ---- single-byte sets -----------------------------------------------------

class SingleByte final : public Charset {
public:
    explicit SingleByte(const tables::SingleByte& t) : Charset(t.name, false) {
        for (unsigned b = 0; b < 0x80; ++b) set(b, b);
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (const char32_t c = t.high[b - 0x80]) set(b, c);
        for (std::size_t i = 0; i + 10 <= t.composed.size(); i += 10)
            composed_.push_back({static_cast<char16_t>(hex_at(t.composed, i, 4)), hex_at(t.composed, i + 4, 6)});
        // A byte the set leaves undefined stands for the character of its number.
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (length_[b] == 0 && to_byte_.get(b) == 0 && !find_composed(b)) set(b, b);
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (length_[b] == 0) utf8_[b][3] = static_cast<char>(0x80);  // kUndefinedEntry
        for (char32_t c = 0x80; c < 0x800; ++c) two_[c - 0x80] = to_byte_.get(c);
        // The first byte of the run up to 0xFF whose bytes all stand for the
        // characters of the same number (an undefined byte is none of them).
        const auto same_number = [this](unsigned b) {
            return length_[b] == 2 && static_cast<unsigned char>(utf8_[b][0]) == (0xC0 | b >> 6) &&
                   static_cast<unsigned char>(utf8_[b][1]) == (0x80 | (b & 0x3F));
        };
        while (latin1_from_ > 0x80 && same_number(latin1_from_ - 1)) --latin1_from_;
#if KIT_AVX2
        if (latin1_from_ <= 0xFF && kit::has_avx2()) {
            write_ = &write_latin1;
            read_ = &read_latin1;
        }
#endif
    }

    // A block of ASCII bytes is copied whole. A block that holds any other
    // byte, and the last bytes (fewer than a block), go byte by byte through
    // the table, each without a branch: in texts that mix ASCII and other
    // bytes at random, no branch could foresee where a run of either ends.
    // Whether a byte was undefined is asked once for each block and for the
    // last bytes, from the table entries gathered; the bytes are then gone
    // through again to find it. Where the processor runs the AVX2 paths and
    // the set holds a range of its last bytes as the characters of the same
    // number, a block of ASCII and bytes of that range is expanded at once.
    char* write_utf8(std::string_view bytes, char* out, Stop& stop) const override {
        return write_(*this, bytes, out, stop);
    }

    // Two-byte characters, the most common beyond ASCII, through the direct
    // table; the rest through the map of the set's characters. Where the
    // processor runs the AVX2 paths and the set holds a range of its last
    // bytes as the characters of the same number, a block of ASCII and such
    // characters is taken at once.
    char* write_bytes(std::string_view text, char* out, Stop& stop) const override {
        return read_(*this, text, out, stop);
    }

private:
    // The ways to write a block that holds bytes beyond ASCII: through the
    // table alone, or (compiled for AVX2) at once where its bytes beyond
    // ASCII are all from latin1_from_ on.
    struct TableBlocks {
        static constexpr bool latin1 = false;
    };
    struct Latin1Blocks {
        static constexpr bool latin1 = true;
    };

    // write_utf8 the one way or the other, as chosen once for the set: the
    // run-time switch to the AVX2 paths asked for each text would cost more
    // than a short text's conversion.
    using Write = char* (*)(const SingleByte&, std::string_view, char*, Stop&);
    static char* write_by_table(const SingleByte& set, std::string_view bytes, char* out, Stop& stop) {
        return set.blocks<TableBlocks>(bytes, out, stop);
    }
    static char* read_by_table(const SingleByte& set, std::string_view text, char* out, Stop& stop) {
        return set.encode(text, out, stop, NoBlock{});
    }
#if KIT_AVX2
    [[KIT_TARGET_AVX2, gnu::flatten]] static char* write_latin1(const SingleByte& set, std::string_view bytes, char* out,
                                                               Stop& stop) {
        return set.blocks<Latin1Blocks>(bytes, out, stop);
    }
    [[KIT_TARGET_AVX2, gnu::flatten]] static char* read_latin1(const SingleByte& set, std::string_view text, char* out,
                                                              Stop& stop) {
        return set.encode(text, out, stop, Latin1Bytes{set});
    }
#endif

    template <typename Block>
    [[gnu::always_inline]] char* encode(std::string_view text, char* out, Stop& stop, Block block) const {
        return encode_utf8(
            text, out, stop,
            [this](char32_t c, char*& o) {
                const auto b = c - 0x80 < two_.size() ? two_[c - 0x80] : to_byte_.get(c);
                if (b != 0) {
                    *o++ = static_cast<char>(b);
                    return true;
                }
                if (auto bytes = find_composed(c)) {
                    for (; bytes != 0; bytes = (bytes << 8) & 0xFFFFFF) *o++ = static_cast<char>(bytes >> 16);
                    return true;
                }
                return false;
            },
            block);
    }

    template <class Blocks>
    [[gnu::always_inline]] char* blocks(std::string_view bytes, char* out, Stop& stop) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        for (; i + kAsciiBlock <= n; i += kAsciiBlock) {
#if KIT_AVX2
            // Every block that is ASCII or of the range, ASCII alone too:
            // a branch between the two would go wrong in a third of them.
            if constexpr (Blocks::latin1) {
                if (char* const end = kit::latin1_to_utf8<simd::Avx2>(p + i, latin1_from_, out)) {
                    out = end;
                    continue;
                }
            }
#endif
            if (!Blocks::latin1 && copy_ascii_block(bytes.data() + i, out) == kAsciiBlock) {
                out += kAsciiBlock;
                continue;
            }
            char* const from = out;
            std::uint32_t entries = 0;
#pragma GCC unroll 16
            for (std::size_t j = 0; j < kAsciiBlock; ++j) entries |= put(p[i + j], out);
            if (entries & kUndefinedEntry) [[unlikely]] return undefined(p, i, from, stop);
        }
        // The last bytes, when they are ASCII, are copied too: as the block
        // that ends with the text, when it has one, whose bytes before them
        // are then ASCII too and were written as themselves; else as the two
        // words at its start and end, when it has 8 bytes.
        const std::size_t rest = n - i;
        if (n >= kAsciiBlock ? copy_if_ascii_block(bytes.data() + n - kAsciiBlock, out - (kAsciiBlock - rest))
                             : n >= 8 && copy_if_ascii_words(bytes.data(), n, out)) {
            stop = {};
            return out + rest;
        }
#if KIT_AVX2
        if constexpr (Blocks::latin1) {
            // Likewise the block that ends with the text, when its bytes are
            // all ASCII or of the range: its bytes before the last ones were
            // written as the block writes them, and are written again.
            if (n >= kAsciiBlock) {
                if (char* const end = kit::latin1_to_utf8<simd::Avx2>(p + n - kAsciiBlock, latin1_from_, out,
                                                                       kAsciiBlock - rest)) {
                    stop = {};
                    return end;
                }
            }
        }
#endif
        char* const from = out;
        const std::size_t last = i;
        std::uint32_t entries = 0;
        for (; i < n; ++i) entries |= put(p[i], out);
        if (entries & kUndefinedEntry) [[unlikely]] return undefined(p, last, from, stop);
        stop = {};
        return out;
    }

#if KIT_AVX2
    static_assert(kit::kLatin1Block == kAsciiBlock, "the AVX2 paths take a block of ASCII at once");

    // The blocks of UTF-8 that read_latin1 takes at once: ASCII and
    // two-byte characters from U+00xx on, xx being latin1_from_, wholly
    // inside the block; each such character is the byte of its number.
    struct Latin1Bytes {
        const SingleByte& set;

        [[KIT_TARGET_AVX2]] bool operator()(const unsigned char* p, char*& out) const {
            char* const end = kit::utf8_to_latin1<simd::Avx2>(p, set.latin1_from_, out);
            if (end == nullptr) return false;
            out = end;
            return true;
        }
        // The first `done` bytes, whole characters, were written before
        // `out` as the block writes them: written again.
        [[KIT_TARGET_AVX2]] bool last(const unsigned char* p, std::size_t done, char*& out) const {
            char* const end = kit::utf8_to_latin1<simd::Avx2>(p, set.latin1_from_, out, done);
            if (end == nullptr) return false;
            out = end;
            return true;
        }
    };
#endif

    // Writes the UTF-8 of byte b at out (4 bytes, of which its length count;
    // utf8_room keeps a byte for the 4th) and returns its table entry, which
    // holds kUndefinedEntry for a byte the set does not define (length 0).
    [[gnu::always_inline]] std::uint32_t put(unsigned b, char*& out) const {
        std::uint32_t entry;
        std::memcpy(&entry, utf8_[b].data(), 4);
        std::memcpy(out, &entry, 4);
        out += length_[b];
        return entry;
    }

    // The stop at the first undefined byte from p[at] on, whose UTF-8 is
    // written again from `out`, where that of p[at] went.
    [[gnu::noinline, gnu::cold]] char* undefined(const unsigned char* p, std::size_t at, char* out, Stop& stop) const {
        for (; length_[p[at]] != 0; ++at) put(p[at], out);
        stop = stop_at(Stop::Kind::undefined_bytes, at, 1);
        return out;
    }

    // The 4th byte of an entry, which no UTF-8 of a character of the first
    // plane reaches: 0 for a defined byte, 0x80 for an undefined one.
    static constexpr std::uint32_t kUndefinedEntry = std::endian::native == std::endian::little ? 0x80000000u : 0x80u;

    struct Composed {
        char16_t c;
        std::uint32_t bytes;  // base letter, marks: 0xBBMMMM, or 0xBBMM00
    };

    void set(unsigned b, char32_t c) {
        std::array<char, 4> u{};
        length_[b] = static_cast<std::uint8_t>(put_utf8(c, u.data()));
        utf8_[b] = u;
        if (b >= 0x80) to_byte_.set(c, static_cast<std::uint8_t>(b));
    }

    std::uint32_t find_composed(char32_t c) const {
        for (const auto& k : composed_)
            if (k.c == c) return k.bytes;
        return 0;
    }

    std::array<std::array<char, 4>, 256> utf8_{};
    std::array<std::uint8_t, 256> length_{};  // 0: undefined
    unsigned latin1_from_ = 0x100;            // bytes from here on: U+0080-U+00FF
    Write write_ = &write_by_table;
    Write read_ = &read_by_table;  // UTF-8 to the set's bytes
    PlaneMap<std::uint8_t> to_byte_;          // bytes 0x80-0xFF
    // The byte of each character of two UTF-8 bytes, U+0080-U+07FF (at its
    // number - 0x80), as in to_byte_, in one lookup: 0 where the set holds
    // none, or holds it only as a base letter and marks.
    std::array<std::uint8_t, 30 * 64> two_{};
    std::vector<Composed> composed_;
};

// ---- double-byte sets -----------------------------------------------------

class DoubleByte final : public Charset {
public:
    explicit DoubleByte(const tables::DoubleByte& t) : Charset(t.name, false) {
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (const char16_t c = t.high[b - 0x80]) {
                single_[b - 0x80] = c;
                to_bytes_.set(c, static_cast<std::uint16_t>(b));
            }
        rows_.emplace_back();  // row 0: no lead byte
        const std::string_view s = t.rows;
        std::size_t i = 0, lead = 0, trail = 0;
        char16_t last = 0;
        auto put = [&](char16_t c) {
            if (c != 0) {
                rows_.back()[trail] = c;
                to_bytes_.set(c, static_cast<std::uint16_t>(lead << 8 | trail));
            }
            last = c;
            ++trail;
        };
        while (i < s.size()) {
            if (s[i] == 'L') {
                lead = hex_at(s, i + 1, 2), trail = hex_at(s, i + 3, 2), i += 5;
                row_of_[lead] = static_cast<std::uint8_t>(rows_.size());
                rows_.emplace_back();
            } else if (s[i] == '-') {
                trail += hex_at(s, i + 1, 2), i += 3, last = 0;
            } else if (s[i] == '+') {
                for (unsigned k = hex_at(s, i + 1, 2); k > 0; --k) put(static_cast<char16_t>(last + 1));
                i += 3;
            } else {
                put(static_cast<char16_t>(hex_at(s, i, 4))), i += 4;
            }
        }
        for (std::size_t k = 0; k + 6 <= t.twice.size(); k += 6) {
            const unsigned code = hex_at(t.twice, k, 2) << 8 | hex_at(t.twice, k + 2, 2);
            for (unsigned n = hex_at(t.twice, k + 4, 2); n > 0; --n) twice_.set(code + n - 1);
        }
    }

    char* write_utf8(std::string_view bytes, char* out, Stop& stop) const override {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            if (i + kAsciiBlock <= n) {
                const std::size_t run = copy_ascii_block(bytes.data() + i, out);
                i += run;
                out += run;
                if (run == kAsciiBlock) continue;
            } else if (p[i] < 0x80) {
                *out++ = bytes[i++];
                continue;
            }
            const unsigned b = p[i];
            if (const char16_t c = single_[b - 0x80]) {
                out += put_utf8(c, out);
                ++i;
                continue;
            }
            const unsigned row = row_of_[b];
            const char16_t c = row != 0 && i + 1 < n ? rows_[row][p[i + 1]] : 0;
            if (c == 0) {
                if (i + 1 < n && twice_.test(b << 8 | p[i + 1])) {
                    stop = stop_at(Stop::Kind::held_twice, i, 2);
                } else {
                    stop = stop_at(Stop::Kind::undefined_bytes, i, row != 0 && i + 1 < n ? 2 : 1);
                }
                return out;
            }
            out += put_utf8(c, out);
            i += 2;
        }
        stop = {};
        return out;
    }

    char* write_bytes(std::string_view text, char* out, Stop& stop) const override {
        return encode_utf8(text, out, stop, [this](char32_t c, char*& o) {
            const auto code = to_bytes_.get(c);
            if (code == 0) return false;
            if (code > 0xFF) *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
            return true;
        });
    }

private:
    std::array<char16_t, 128> single_{};             // bytes 0x80-0xFF standing alone
    std::array<std::uint8_t, 256> row_of_{};         // the row of a lead byte; 0: none
    std::vector<std::array<char16_t, 256>> rows_;    // by trail byte; 0: undefined
    PlaneMap<std::uint16_t> to_bytes_;               // lead << 8 | trail, or the single byte
    std::bitset<0x10000> twice_;                     // lead << 8 | trail of the codes held twice
};

// ---- names ----------------------------------------------------------------

// A name as compared: lower case, without '-', '_' and spaces.
std::string key(std::string_view name) {
    std::string k;
    for (const char ch : name) {
        if (ch == '-' || ch == '_' || ch == ' ') continue;
        k += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return k;
}

struct Alias {
    const char* alias;  // as a key
    const char* name;   // the kit's name
};

const Alias kAliases[] = {
    {"utf8", "utf-8"},          {"latin1", "iso-8859-1"},  {"latin2", "iso-8859-2"},
    {"latin3", "iso-8859-3"},   {"latin4", "iso-8859-4"},  {"latin5", "iso-8859-9"},
    {"latin6", "iso-8859-10"},  {"latin7", "iso-8859-13"}, {"latin8", "iso-8859-14"},
    {"latin9", "iso-8859-15"},  {"latin10", "iso-8859-16"}, {"ibm866", "cp866"},
    {"shiftjis", "cp932"},      {"sjis", "cp932"},         {"windows31j", "cp932"},
    {"mskanji", "cp932"},       {"gbk", "cp936"},          {"uhc", "cp949"},
    {"big5", "cp950"},
};

// The kit's name of the set that `k` (a key) names, or an empty view.
std::string_view resolve(const std::string& k) {
    for (const auto& a : kAliases)
        if (k == a.alias) return a.name;
    // cp1251, windows-1251, win1251, ms1251 (and the same for 874, 866 and the double-byte sets)
    for (const char* prefix : {"windows", "win", "ms", "cp"}) {
        const std::string_view p(prefix);
        if (k.size() > p.size() && k.compare(0, p.size(), p) == 0) {
            const std::string cp = "cp" + k.substr(p.size());
            for (std::size_t i = 0; i < tables::single_byte_count; ++i)
                if (tables::single_byte[i].name == cp) return tables::single_byte[i].name;
            for (std::size_t i = 0; i < tables::double_byte_count; ++i)
                if (tables::double_byte[i].name == cp) return tables::double_byte[i].name;
        }
    }
    // iso-8859-5 and its spellings: iso8859-5, iso_8859-5, ISO88595
    for (std::size_t i = 0; i < tables::single_byte_count; ++i)
        if (key(tables::single_byte[i].name) == k) return tables::single_byte[i].name;
    return {};
}

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Charset>> made;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

const Charset* find(std::string_view name) {
    const std::string_view kit_name = resolve(key(name));
    if (kit_name.empty()) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& c : r.made)
        if (c->name() == kit_name) return c.get();
    if (kit_name == "utf-8") {
        r.made.push_back(std::make_unique<Utf8>());
    } else {
        for (std::size_t i = 0; i < tables::single_byte_count; ++i)
            if (tables::single_byte[i].name == kit_name) r.made.push_back(std::make_unique<SingleByte>(tables::single_byte[i]));
        for (std::size_t i = 0; i < tables::double_byte_count; ++i)
            if (tables::double_byte[i].name == kit_name) r.made.push_back(std::make_unique<DoubleByte>(tables::double_byte[i]));
    }
    return r.made.back().get();
}

Stop Charset::to_utf8(std::string_view bytes, std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + utf8_room(bytes.size()));
    Stop stop;
    out.resize(static_cast<std::size_t>(write_utf8(bytes, out.data() + start, stop) - out.data()));
    return stop;
}

Stop Charset::from_utf8(std::string_view text, std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + bytes_room(text.size()));
    Stop stop;
    out.resize(static_cast<std::size_t>(write_bytes(text, out.data() + start, stop) - out.data()));
    return stop;
}

std::string known_names() {
    std::string names = "utf-8";
    for (std::size_t i = 0; i < tables::single_byte_count; ++i) names.append(", ").append(tables::single_byte[i].name);
    for (std::size_t i = 0; i < tables::double_byte_count; ++i) names.append(", ").append(tables::double_byte[i].name);
    return names;
}

const Charset& named(std::string_view name, int status, std::string_view lead) {
    if (const Charset* c = find(name)) return *c;
    fail(status, std::string(lead) + " \"" + std::string(name) + "\" is unknown; known: " + known_names() +
                     " (and common aliases such as windows-1251, latin1, sjis, gbk, uhc, big5)\n");
}

std::string Charset::describe(const Stop& stop, std::string_view input) const {
    auto bytes = [&] {
        std::string s;
        char hex[8];
        for (std::size_t i = 0; i < stop.length && stop.offset + i < input.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%s0x%02X", i ? " " : "", static_cast<unsigned char>(input[stop.offset + i]));
            s += hex;
        }
        return s;
    };
    switch (stop.kind) {
        case Stop::Kind::undefined_bytes:
            return (stop.length == 1 ? "byte " : "bytes ") + bytes() + (stop.length == 1 ? " is" : " are") +
                   " not a character of " + std::string(name());
        case Stop::Kind::held_twice:
            return "bytes " + bytes() + " are a code that " + std::string(name()) +
                   " holds twice, which would come back as the other code";
        case Stop::Kind::bad_utf8:
            return (stop.length == 1 ? "byte " : "bytes ") + bytes() + (stop.length == 1 ? " is" : " are") +
                   " not valid UTF-8";
        case Stop::Kind::unheld_character: {
            char u[16];
            std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(stop.character));
            return std::string(u) + " '" + std::string(input.substr(stop.offset, stop.length)) + "' is not in " +
                   std::string(name());
        }
        case Stop::Kind::none:
            break;
    }
    return {};
}

TextKind text_kind(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool beyond_ascii = false;
    while (i < n) {
        i += ascii_length(text.data() + i, n - i);
        if (i == n) break;
        const auto d = decode_utf8(p + i, n - i);
        if (d.length == 0) return TextKind::other;
        beyond_ascii = true;
        i += d.length;
    }
    return beyond_ascii ? TextKind::utf8 : TextKind::ascii;
}

std::string EncodingWatch::warning(std::string_view file) const {
    if (!settled()) return {};
    std::string where = first_other_ != 0 ? "line " + std::to_string(first_other_) + " is not" : "the data file's texts are not";
    return std::string(file) + ":" + std::to_string(first_utf8_) + ": warning: this text is UTF-8, but " + where +
           ": was the file saved in another encoding? Its bytes are folded as they are; --charset NAME reads it as UTF-8\n";
}

std::size_t count_characters(std::string_view text) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(p + i, text.size() - i);
        i += d.length == 0 ? 1 : d.length;
        ++n;
    }
    return n;
}

}  // namespace kit::charset
