// The line list "ou.txt": one list line for every text block of a text
// archive, written by linespill and read back by linefold.
//
// A list line is the block line number as 8 upper-case hexadecimal digits,
// "@", the block name, "@", the block text and a CR LF line end. Nothing is escaped: a name or text
// may hold "@", so a reader takes the block text after the line's last "@".
// The number is read back leniently (white space, sign, "0x", fewer or
// lower-case digits), and only serves linefold's check that numbers rise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"
#include "stream/stream.hpp"
#include "textarchive/markers.hpp"

// The helpers that run on every line are defined here, so that they are
// inlined and their results stay in registers.
namespace linelist {

// List lines are taken as archive lines are: whole up to kWindow bytes, a
// longer one in pieces of kPiece bytes.
using textarchive::kPiece;
using textarchive::kWindow;

// The line format, for its writer and its readers alike: the block line
// number in kNumberDigits upper-case hexadecimal digits, kSeparator, the
// block name, kSeparator, the block text, kLineEnd.
inline constexpr std::size_t kNumberDigits = 8;
inline constexpr char kSeparator = '@';
inline constexpr std::string_view kLineEnd = "\r\n";

// First half of a list line, written when the name-marker line is read:
// number, "@", name, "@".
inline void write_head(kit::Writer& out, std::uint32_t number, std::string_view name) {
    out.put_hex8(number);
    out.put(kSeparator);
    out.write(name);
    out.put(kSeparator);
}

// Second half of a list line, written when the text-marker line is read: the
// text and the line end. The list is written in binary mode with its CR LF
// spelled out: names and texts come from within a line and hold no LF, so a
// text-mode stream would have nothing else to translate, and its search for
// LFs would be spent in vain.
inline void write_tail(kit::Writer& out, std::string_view text) {
    out.write(text);
    out.write(kLineEnd);
}

// The lenient field reading of read_number, for any start of a line.
bool read_hex_number(std::string_view list_line, std::uint32_t& number);

// The block line number at the start of a list line: a hexadecimal field of
// up to 8 places, put in `number`. False, and `number` untouched, when no
// digit can be read there. (A flag and a reference rather than an optional:
// the optional's value and flag went through memory on every line.)
inline bool read_number(std::string_view list_line, std::uint32_t& number) {
    // The 8 digits that linespill writes are read here at once; they leave no
    // room for white space, a sign or a "0x" in front.
    static_assert(kNumberDigits == 8, "the digits are read as one word of 8 bytes");
    if (list_line.size() >= kNumberDigits) {
        if (kit::get_hex8(list_line.data(), number)) return true;
    }
    return read_hex_number(list_line, number);
}

// The block text of a list line: every byte after its last "@", the line end
// included. Nothing when the line holds no "@".
inline std::optional<std::string_view> block_text(std::string_view list_line) {
    const char* const end = list_line.data() + list_line.size();
    const char* const last = kit::find_last<kSeparator>(list_line.data(), end);
    if (last == nullptr) return std::nullopt;
    return std::string_view(last + 1, static_cast<std::size_t>(end - last - 1));
}

}  // namespace linelist
