#include "stream/text_mode.hpp"

#include <cstring>

#include "bytes/line_ends.hpp"

namespace kit {
namespace {

constexpr char kEndOfText = 0x1A;

// The CR LF translation of text_in, on the raw bytes before any end mark. A
// CR as the last byte, before the true end, waits for the next fill.
std::size_t translate(char* b, std::size_t raw_len, bool source_done, bool& carry_cr) {
    if (!source_done && raw_len != 0 && b[raw_len - 1] == '\r') {
        carry_cr = true;
        --raw_len;
    }
    return drop_cr_before_lf_widest(b, raw_len);
}

}  // namespace

std::size_t text_in(char* b, std::size_t raw_len, EndMark mark, bool& source_done, bool& carry_cr,
                    bool& carry_mark) {
    bool hold_mark = false;
    if (mark == EndMark::first) {
        if (const void* stop = std::memchr(b, kEndOfText, raw_len)) {
            raw_len = static_cast<std::size_t>(static_cast<const char*>(stop) - b);
            source_done = true;
        }
    } else if (raw_len != 0 && b[raw_len - 1] == kEndOfText) {
        // At the true end it is the end mark. Before a fill's end it stays
        // for the translation below (a CR before it is no CR LF), and is
        // taken off what that delivers.
        if (source_done) {
            --raw_len;
        } else {
            hold_mark = true;
        }
    }
    const std::size_t delivered = translate(b, raw_len, source_done, carry_cr);
    if (!hold_mark) return delivered;
    carry_mark = true;
    return delivered - 1;  // the 0x1A, delivered last as the last raw byte
}

std::size_t text_out(const char* bytes, std::size_t count, char* out) {
    char* d = out;
    const char* const end = bytes + count;
    while (bytes != end) {
        const void* lf = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes));
        const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
        std::memcpy(d, bytes, static_cast<std::size_t>(stop - bytes));
        d += stop - bytes;
        bytes = stop;
        if (lf != nullptr) {
            *d++ = '\r';
            *d++ = '\n';
            ++bytes;
        }
    }
    return static_cast<std::size_t>(d - out);
}

}  // namespace kit
