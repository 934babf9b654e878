#include "linelist/list_reader.hpp"

namespace linelist {

bool ListReader::open(const std::string& name) { return in_.open(name, kit::Translation::text); }

bool ListReader::first(std::string_view& line) {
    // UTF-16 puts a zero byte beside every character of the Latin alphabet.
    utf16_ = line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF") ||
             line.substr(0, 2).find('\0') != std::string_view::npos;
    // An editor may have put a byte order mark in front of the first line;
    // it would hide the first block line number.
    if (line.starts_with(kit::kByteOrderMark)) line.remove_prefix(kit::kByteOrderMark.size());
    return !line.empty();  // the mark alone is no line
}

}  // namespace linelist
