// The kit's own text-mode translation, the same on every platform. Reading:
// every CR LF pair arrives as one LF (also where the pair straddles two
// fills), a CR not followed by LF arrives as a CR, and a byte 0x1A, the old
// end mark of text files, ends the input: the first one wherever it stands
// (EndMark::first), or only as the file's very last byte (EndMark::last),
// any other being a byte of the text. Writing: every LF goes out as CR LF.
#pragma once

#include <cstddef>

namespace kit {

enum class EndMark { first, last };

// Turns the raw bytes b[0, raw_len) of one fill into delivered bytes in place
// and returns their count. `source_done` tells that no raw byte follows; with
// EndMark::first a 0x1A sets it (the bytes from it on are dropped). A CR as
// the last raw byte is held back (`carry_cr` set, the CR not delivered) until
// the next fill shows whether an LF follows; at the true end it is delivered
// as is. With EndMark::last, a 0x1A as the last raw byte is dropped at the
// true end, and held back otherwise (`carry_mark` set) until the next fill
// shows whether any byte follows it.
std::size_t text_in(char* b, std::size_t raw_len, EndMark mark, bool& source_done, bool& carry_cr,
                    bool& carry_mark);

// Copies `count` bytes to `out` with every LF as CR LF and returns how many
// it stored: at most twice `count`.
std::size_t text_out(const char* bytes, std::size_t count, char* out);

}  // namespace kit
