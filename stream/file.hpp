// The system's side of the kit's files: opening a file by its UTF-8 name
// (through the wide-character API on Windows, so that any name works) and
// the size of an open file. Everything the streams ask of the platform about
// a file itself goes through here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kit {

#ifdef _WIN32
// A UTF-8 string as the wide-character string the Windows API takes.
std::wstring widen(const std::string& s);
#endif

// Opens a file by its UTF-8 name ("rb" or "wb"); on Windows through the
// wide-character file API so that non-ASCII names work. Returns null when the
// file cannot be opened; prints nothing.
std::FILE* open_file(const std::string& name, const char* mode);

// The size of the open file `f`, its position left as it was; 0 where the
// system tells none.
std::uint64_t file_size_of(std::FILE* f);

}  // namespace kit
