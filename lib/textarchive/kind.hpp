// Telling a text archive from a script data file by its first bytes, so that
// a file is read once, in one pass, whichever it is: a pipe or FIFO loses
// none of its bytes to the test.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace textarchive {

// The two kinds of data file whose texts the kit reads.
enum class DataKind { symbols, texts };

// The size of a file that the system does not tell, as of a pipe.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

// How much of a file's first bytes its kind is told from.
inline constexpr std::size_t kKindSample = 1 << 16;

// The kind of data file whose first bytes are `first` (of `size` bytes in
// all, or kUnknownSize), told from the script data file's version byte and a
// symbol count and first record that fit the file (or a count of 0), or else
// the marker lines of a text archive; nothing when neither fits.
std::optional<DataKind> content_kind(std::string_view first, std::uint64_t size);

}  // namespace textarchive
