// The character set tables, as the table generator writes them
// (tools/charset/charset_tables.cpp, from the build machine's iconv) into
// tables.cpp. The program reads nothing at run time: charset.cpp builds its
// lookup tables from these on a set's first use.
//
// Every set here holds bytes 0x00-0x7F as the ASCII characters of the same
// number. A table lists only byte sequences that come back as the very same
// bytes: a sequence that iconv reads as a character which it writes back as
// other bytes is left out, as undefined.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kit::charset::tables {

struct SingleByte {
    std::string_view name;        // the kit's name of the set, e.g. "cp1251"
    std::string_view iconv_name;  // the set's name for iconv, for the tests
    // The character of each byte 0x80-0xFF; 0 where the set defines none.
    std::array<char16_t, 128> high;
    // Characters the set holds only as a base letter and one or two combining
    // marks: "CCCCbbmmmm" per character (4 hex digits of the character, then
    // its bytes, 00 after the last when there are two).
    std::string_view composed;
};

struct DoubleByte {
    std::string_view name;
    std::string_view iconv_name;
    // The character of each byte 0x80-0xFF that stands alone; 0 for a lead
    // byte or an undefined one.
    std::array<char16_t, 128> high;
    // The two-byte characters, row by row: "Lllff" starts the row of lead
    // byte ll at trail byte ff; then, for trail after trail, 4 hex digits of
    // its character (0000: undefined), "-nn" for nn undefined trails, or
    // "+nn" for the next nn trails that each hold the character after the
    // one before.
    std::string_view rows;
    // The codes that the set holds twice (read as a character that is
    // written back as other bytes, the other code of that character): runs
    // of 6 hex digits, the lead byte, the first trail byte and the count.
    std::string_view twice;
};

extern const SingleByte single_byte[];
extern const std::size_t single_byte_count;
extern const DoubleByte double_byte[];
extern const std::size_t double_byte_count;

}  // namespace kit::charset::tables
