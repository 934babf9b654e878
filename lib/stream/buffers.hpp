// The memory of a stream's buffers: one block, laid out and freed as
// buffer_block chooses (large pages for a stream that holds more than one
// buffer, where the system takes the hint).
#pragma once

#include <cstddef>
#include <memory>

namespace kit {

struct FreeBufferBlock {
    void operator()(char* p) const noexcept;
};
using BufferBlock = std::unique_ptr<char[], FreeBufferBlock>;
BufferBlock buffer_block(std::size_t size, bool large_pages);

}  // namespace kit
