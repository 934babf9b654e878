#include "textarchive/kind.hpp"

#include "bytes/word.hpp"
#include "scriptdata/layout.hpp"
#include "textarchive/markers.hpp"

namespace textarchive {

std::optional<DataKind> content_kind(std::string_view first, std::uint64_t size) {
    const std::string_view sample = first.substr(0, kKindSample);
    const bool markers = kNameFinder.find(sample) != MarkerFinder::npos || kTextFinder.find(sample) != MarkerFinder::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    if (first.size() >= scriptdata::kHeaderSize && bytes[0] == scriptdata::kVersionByte) {
        // No symbols (what follows is the file's tail), or the sort index
        // and the first record's name-present word fit: where that word
        // lies beyond the bytes read, in a file of that size (or, of a size
        // not known, without the marker lines).
        const std::uint32_t count = kit::word_le(bytes + 1);
        if (count == 0) return DataKind::symbols;
        const std::uint64_t record = scriptdata::kHeaderSize + std::uint64_t{count} * scriptdata::kWordSize;
        if (record + scriptdata::kWordSize <= size) {
            if (record + scriptdata::kWordSize <= first.size()) {
                if (kit::word_le(bytes + record) == scriptdata::kNamePresent) return DataKind::symbols;
            } else if (size != kUnknownSize || !markers) {
                return DataKind::symbols;
            }
        }
    }
    if (markers) return DataKind::texts;
    return std::nullopt;
}

}  // namespace textarchive
