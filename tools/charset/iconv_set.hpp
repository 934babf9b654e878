// A character set seen through the system's iconv(3): the table generator
// writes the kit's tables from it, and the unit test checks them against it.
#pragma once

#include <iconv.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace kit_tools {

// One direction of one set through iconv, reset before every conversion.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv knows no conversion from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The whole of `in` converted, or nothing when iconv refuses any of it.
    std::optional<std::string> convert(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 64> buf{};
        char* src = const_cast<char*>(in.data());
        std::size_t src_left = in.size();
        char* dst = buf.data();
        std::size_t dst_left = buf.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
        // A set that composes characters holds the last one back until told the input ended.
        if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
        if (src_left != 0) return std::nullopt;
        return std::string(buf.data(), dst);
    }

private:
    iconv_t cd_;
};

inline std::string utf32(char32_t c) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
    return s;
}

// A set's view through iconv: the character of a byte sequence when it is one
// character that comes back as the same bytes.
class IconvSet {
public:
    explicit IconvSet(const char* iconv_name) : decode_("UTF-32LE", iconv_name), encode_(iconv_name, "UTF-32LE") {}

    std::optional<char32_t> character(const std::string& bytes) {
        auto u = decode_.convert(bytes);
        if (!u || u->size() != 4) return std::nullopt;
        char32_t c = 0;
        for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>((*u)[i]);
        auto back = encode_.convert(*u);
        if (!back || *back != bytes) return std::nullopt;
        return c;
    }

    std::optional<std::string> encode(char32_t c) { return encode_.convert(utf32(c)); }

    // Whether iconv reads `bytes` as one character that it writes back as
    // other bytes: a code the set holds twice.
    bool held_twice(const std::string& bytes) {
        auto u = decode_.convert(bytes);
        if (!u || u->size() != 4) return false;
        auto back = encode_.convert(*u);
        return back && *back != bytes;
    }

private:
    Converter decode_;
    Converter encode_;
};

}  // namespace kit_tools
