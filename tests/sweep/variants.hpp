// What the corpus-wide tests share: a temporary folder to run programs in,
// files written and read back whole, and the inputs made from a valid one by
// cutting it at every byte and changing single bytes at seeded positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace kit_sweep {

namespace fs = std::filesystem;

// Works in a fresh temporary folder for the life of the object: in memory
// where the system offers a memory file system (tens of thousands of small
// files are written), else in the usual temporary folder.
class InTempDir {
public:
    InTempDir() : old_(fs::current_path()) {
        std::error_code ec;
        std::random_device rd;
        for (const fs::path& base : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
            for (int attempt = 0; attempt < 10 && dir_.empty() && fs::is_directory(base, ec); ++attempt) {
                const fs::path p = base / ("kit-sweep-" + std::to_string(rd()) + std::to_string(rd()));
                if (fs::create_directory(p, ec)) dir_ = p;
            }
        }
        if (dir_.empty()) throw std::runtime_error("cannot create a temporary folder");
        fs::current_path(dir_);
    }
    ~InTempDir() {
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

private:
    fs::path dir_;
    fs::path old_;
};

inline void put_file(const char* name, std::string_view bytes) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline std::optional<std::string> get_file(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return std::nullopt;
    std::string s;
    char buf[1 << 14];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// One input to try: its bytes and how it was made from the valid input.
struct Variant {
    std::string bytes;
    std::string what;
    std::optional<std::size_t> prefix;  // the length, for a cut
};

// Every prefix of `valid`, then `changes` single-byte changes at seeded
// positions, half of them to a value that the formats give a meaning to.
// `f` returns false to stop.
inline void for_each_variant(const std::string& valid, std::uint64_t seed, int changes,
                             const std::function<bool(const Variant&)>& f) {
    for (std::size_t len = 0; len < valid.size(); ++len) {
        if (!f({valid.substr(0, len), "the first " + std::to_string(len) + " bytes", len})) return;
    }
    if (valid.empty()) return;
    static constexpr unsigned char kTelling[] = {0x00, 0xFF, '\n', '\r', 0x1A, '@', '^', '0', 'f', 'x', ' ', 0x01,
                                                 0x02, 0x03, 0x14, 0x15, 0x80, 0x7F};
    std::mt19937_64 rng(seed);
    std::string changed = valid;
    for (int k = 0; k < changes; ++k) {
        const std::size_t pos = rng() % valid.size();
        unsigned char v = (rng() & 1) != 0 ? kTelling[rng() % sizeof kTelling] : static_cast<unsigned char>(rng());
        if (v == static_cast<unsigned char>(valid[pos])) v = static_cast<unsigned char>(v ^ 0x5A);
        changed[pos] = static_cast<char>(v);
        char what[64];
        std::snprintf(what, sizeof what, "byte %zu changed to 0x%02X", pos, v);
        const bool go_on = f({changed, what, std::nullopt});
        changed[pos] = valid[pos];
        if (!go_on) return;
    }
}

}  // namespace kit_sweep
