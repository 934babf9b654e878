#include "stream/buffers.hpp"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kit {

// A stream's buffers are one block. A stream that holds more than one
// buffer (an input file larger than that, an output that has filled one)
// has them in a block of large pages where the system takes a hint for them
// (Linux): laid on 2 MB bounds, rounded up to whole 2 MB, and the hint given.
// Fresh memory costs a page fault per page when first touched, and on some
// machines a 4 KB fault costs more than reading 4 KB of a cached file, so a
// stream's 1 MB of buffers in small pages cost milliseconds before its first
// byte moved. A short stream keeps small pages, of which it touches only
// what it uses: a large page is cleared whole when first touched.
#if defined(__linux__)
namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}

BufferBlock buffer_block(std::size_t size, bool large_pages) {
    const std::size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* p = large_pages ? std::aligned_alloc(kLargePage, rounded) : std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    if (large_pages) madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: its failure changes nothing
    return BufferBlock(static_cast<char*>(p));
}

void FreeBufferBlock::operator()(char* p) const noexcept { std::free(p); }
#else
BufferBlock buffer_block(std::size_t size, bool) { return BufferBlock(new char[size]); }

void FreeBufferBlock::operator()(char* p) const noexcept { delete[] p; }
#endif

}  // namespace kit
