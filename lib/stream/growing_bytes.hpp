// Bytes gathered from a stream that may run far past its buffer: a long line
// or record. The block grows with realloc, which moves a large block's pages
// rather than copying its bytes, so growing never holds them twice (a
// std::string copies into a new block of twice the size, and for a moment
// holds both).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace kit {

class GrowingBytes {
public:
    GrowingBytes() = default;
    ~GrowingBytes() { std::free(data_); }
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char back() const { return data_[size_ - 1]; }
    std::string_view view() const { return std::string_view(data_, size_); }
    operator std::string_view() const { return view(); }
    // Whether `bytes` lies in what this holds.
    bool holds(const char* bytes) const { return data_ != nullptr && bytes >= data_ && bytes < data_ + size_; }

    // Keeps the block for the next gathering.
    void clear() { size_ = 0; }
    // Drops the bytes from `size` on (at most size()).
    void shrink(std::size_t size) { size_ = size; }
    // Makes the size `count` more and returns where the new bytes go.
    char* extend(std::size_t count) {
        if (count > capacity_ - size_) grow(count);
        char* const at = data_ + size_;
        size_ += count;
        return at;
    }
    void append(const char* bytes, std::size_t count) {
        if (count != 0) std::memcpy(extend(count), bytes, count);
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void push_back(char c) { *extend(1) = c; }
    void assign(std::string_view bytes) {
        clear();
        append(bytes);
    }

private:
    void grow(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
        std::size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
        if (capacity < size_ + count) capacity = size_ + count;
        void* const block = std::realloc(data_, capacity);
        if (block == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(block);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kit
