#include "stream/file.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kit {

#ifdef _WIN32
std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}
#endif

std::FILE* open_file(const std::string& name, const char* mode) {
#ifdef _WIN32
    return _wfopen(widen(name).c_str(), widen(mode).c_str());
#else
    return std::fopen(name.c_str(), mode);
#endif
}

std::uint64_t file_size_of(std::FILE* f) {
#ifdef _WIN32
    const __int64 here = _ftelli64(f);
    if (here < 0 || _fseeki64(f, 0, SEEK_END) != 0) return 0;
    const __int64 size = _ftelli64(f);
    _fseeki64(f, here, SEEK_SET);
#else
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(f);
    fseeko(f, here, SEEK_SET);
#endif
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace kit
