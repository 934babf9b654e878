/*
 * Holds the lenient fallback that read_number takes when its fast eight-digit read fails.
 */
#include "linelist/linelist.hpp"

#include "bytes/hex.hpp"

namespace linelist {

bool read_hex_number(std::string_view list_line, std::uint32_t& number) {
    const auto field = kit::read_hex_field(list_line, kNumberDigits);
    // Returns before any write, so `number` keeps its old value when no digit is read.
    if (!field) return false;
    number = field->value;
    return true;
}

}  // namespace linelist
