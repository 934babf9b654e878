// Converted texts straight into an output stream's buffer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "charset/charset.hpp"
#include "stream/stream.hpp"

namespace kit::charset {

// Writes the UTF-8 form of `bytes` to `out`: in place in its buffer, or by
// way of `scratch` for a text longer than the buffer can take. On a stop,
// nothing of the text counts as written.
inline Stop put_utf8(kit::Writer& out, const Charset& charset, std::string_view bytes, std::string& scratch) {
    Stop stop;
    const std::size_t room = Charset::utf8_room(bytes.size());
    if (room <= kit::Writer::kBufferSize) {
        const std::span<char> spare = out.spare(room);
        const char* const end = charset.write_utf8(bytes, spare.data(), stop);
        if (!stop) out.claim(static_cast<std::size_t>(end - spare.data()));
        return stop;
    }
    scratch.clear();
    stop = charset.to_utf8(bytes, scratch);
    if (!stop) out.write(scratch);
    return stop;
}

}  // namespace kit::charset
