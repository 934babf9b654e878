#include "linelist/list_reader.hpp"

namespace linelist {

bool ListReader::open(const std::string& name) { return in_.open(name, kit::Translation::text_last_mark); }

bool ListReader::first(std::string_view& line) {
    // UTF-16 puts a zero byte beside every character of the Latin alphabet.
    utf16_ = line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF") ||
             line.substr(0, 2).find('\0') != std::string_view::npos;
    // An editor may have put a byte order mark in front of the first line;
    // it would hide the first block line number.
    if (line.starts_with(kit::kByteOrderMark)) line.remove_prefix(kit::kByteOrderMark.size());
    return !line.empty();  // the mark alone is no line
}

bool ListReader::gather(std::string_view& line) {
    const textarchive::Gathered g = textarchive::read_line_or_window(in_, spill_);
    if (g == textarchive::Gathered::none) return false;
    line = spill_;
    rest_ = g == textarchive::Gathered::window;
    hold_cr(line, line.back() == '\n');
    return true;
}

bool ListReader::read_piece(std::string& into, std::string_view& bytes) {
    if (!rest_ || !in_.read_line_piece(into, kPiece)) return cr_held_ = rest_ = false;
    if (cr_held_) into.insert(0, 1, '\r');  // the line went on after it
    has_lf_ = into.back() == '\n';
    rest_ = !has_lf_;
    bytes = has_lf_ ? std::string_view(into).substr(0, into.size() - 1) : std::string_view(into);
    hold_cr(bytes, has_lf_);
    return true;
}

void ListReader::hold_cr(std::string_view& bytes, bool lf) {
    cr_held_ = !lf && !bytes.empty() && bytes.back() == '\r';
    if (cr_held_) bytes.remove_suffix(1);
}

}  // namespace linelist
