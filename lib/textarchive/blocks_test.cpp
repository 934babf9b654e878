// Every way of looking at a 64-byte block (plain, SSE2, and AVX2 where the
// processor has it) gives the masks and bit counts of a byte-by-byte look,
// for blocks of every mix of LFs, anchors and other bytes.
#include "textarchive/blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using textarchive::BlockMasks;
using textarchive::kBlock;

constexpr char kA = 'N';
constexpr char kB = 'x';

BlockMasks by_bytes(const char* p) {
    BlockMasks m{0, 0};
    for (std::size_t i = 0; i < kBlock; ++i) {
        if (p[i] == '\n') m.lf |= std::uint64_t{1} << i;
        if (p[i] == kA || p[i] == kB) m.anchors |= std::uint64_t{1} << i;
    }
    return m;
}

#if KIT_AVX2
[[KIT_TARGET_AVX2, gnu::flatten]] BlockMasks wide_masks(const char* p) {
    return textarchive::Blocks<kit::simd::Avx2>::masks<kA, kB>(p);
}
[[KIT_TARGET_AVX2, gnu::flatten]] int wide_count(std::uint64_t x) {
    return textarchive::Blocks<kit::simd::Avx2>::count(x);
}
#endif

struct Way {
    const char* name;
    BlockMasks (*masks)(const char*);
    int (*count)(std::uint64_t);
};

// Every way of this build, and AVX2 where this processor has it.
std::vector<Way> ways() {
    std::vector<Way> out = {
        {"plain", textarchive::Blocks<kit::simd::Plain>::masks<kA, kB>, textarchive::Blocks<kit::simd::Plain>::count},
#if KIT_SSE2
        {"SSE2", textarchive::Blocks<kit::simd::Sse2>::masks<kA, kB>, textarchive::Blocks<kit::simd::Sse2>::count},
#endif
    };
#if KIT_AVX2
    if (kit::has_avx2()) out.push_back({"AVX2", wide_masks, wide_count});
#endif
    return out;
}

// Blocks where each byte is an LF, an anchor, a byte next to them in value or
// one with the top bit set, at densities from none to all; then each byte of
// an empty block set alone.
std::vector<std::array<char, kBlock>> blocks() {
    std::vector<std::array<char, kBlock>> out;
    std::mt19937 rng(5);
    const char kinds[] = {'\n', kA, kB, '\n' + 1, kA - 1, kB + 1, '\x8A', '\xCE'};
    for (unsigned density = 0; density <= 8; ++density) {
        for (int n = 0; n < 200; ++n) {
            std::array<char, kBlock> b{};
            for (char& c : b) c = rng() % 8 < density ? kinds[rng() % 8] : 'a';
            out.push_back(b);
        }
    }
    for (const char c : {'\n', kA, kB}) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            std::array<char, kBlock> b;
            b.fill(' ');
            b[i] = c;
            out.push_back(b);
        }
    }
    return out;
}

TEST(BlockScan, EveryWayGivesTheMasksAndCountsOfAByteByByteLook) {
    const std::vector<Way> all = ways();
    for (const auto& b : blocks()) {
        const BlockMasks want = by_bytes(b.data());
        for (const Way& way : all) {
            const BlockMasks got = way.masks(b.data());
            ASSERT_EQ(got.lf, want.lf) << way.name;
            ASSERT_EQ(got.anchors, want.anchors) << way.name;
            for (const std::uint64_t x : {want.lf, want.anchors, ~want.lf}) {
                ASSERT_EQ(way.count(x), std::popcount(x)) << way.name;
            }
        }
    }
}

}  // namespace
