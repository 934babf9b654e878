// Writes lib/charset/tables.cpp from the iconv of the machine it runs on (glibc's
// iconv(3)), so that the kit carries its character set tables as sources and
// needs no iconv where it runs (the Windows build has none):
//
//   build/default/tools/charset_tables > lib/charset/tables.cpp
//
// A byte sequence enters a table only when iconv reads it as one character
// and writes that character back as the very same bytes. The sets' ASCII half
// must be ASCII; the generator stops with a message otherwise.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/charset/iconv_set.hpp"

namespace {

using kit_tools::IconvSet;

struct SetEntry {
    const char* name;
    const char* iconv_name;
};

const SetEntry kSingleByte[] = {
    {"cp1250", "CP1250"},         {"cp1251", "CP1251"},         {"cp1252", "CP1252"},
    {"cp1253", "CP1253"},         {"cp1254", "CP1254"},         {"cp1255", "CP1255"},
    {"cp1256", "CP1256"},         {"cp1257", "CP1257"},         {"cp1258", "CP1258"},
    {"cp874", "CP874"},           {"iso-8859-1", "ISO-8859-1"}, {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-9", "ISO-8859-9"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-8859-11", "ISO-8859-11"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"}, {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"}, {"koi8-r", "KOI8-R"},       {"koi8-u", "KOI8-U"},
    {"cp866", "CP866"},
};

const SetEntry kDoubleByte[] = {
    {"cp932", "CP932"},
    {"cp936", "CP936"},
    {"cp949", "CP949"},
    {"cp950", "CP950"},
};

void check_ascii(IconvSet& set, const char* name) {
    for (int b = 0; b < 0x80; ++b) {
        auto c = set.character(std::string(1, static_cast<char>(b)));
        if (!c || *c != static_cast<char32_t>(b)) {
            std::fprintf(stderr, "charset_tables: %s does not hold byte 0x%02X as ASCII\n", name, b);
            std::exit(1);
        }
    }
}

char16_t bmp(char32_t c, const char* name) {
    if (c > 0xFFFF) {
        std::fprintf(stderr, "charset_tables: %s holds U+%04X beyond the first plane\n", name, static_cast<unsigned>(c));
        std::exit(1);
    }
    return static_cast<char16_t>(c);
}

void print_high(const std::array<char16_t, 128>& high) {
    std::printf("     {");
    for (int i = 0; i < 128; ++i) {
        if (i != 0) std::printf(i % 12 == 0 ? ",\n      " : ", ");
        std::printf("0x%04X", high[i]);
    }
    std::printf("},\n");
}

// Prints `text` as adjacent string literals of lines no wider than about 100 columns.
void print_literal(const std::string& text) {
    if (text.empty()) {
        std::printf("     \"\"");
        return;
    }
    for (std::size_t i = 0; i < text.size(); i += 96)
        std::printf("%s     \"%s\"", i == 0 ? "" : "\n", text.substr(i, 96).c_str());
}

void single_byte(const SetEntry& entry) {
    IconvSet set(entry.iconv_name);
    check_ascii(set, entry.name);
    std::array<char16_t, 128> high{};
    std::vector<bool> held(0x10000);
    for (int b = 0x80; b < 0x100; ++b) {
        auto c = set.character(std::string(1, static_cast<char>(b)));
        if (c) {
            high[b - 0x80] = bmp(*c, entry.name);
            held[*c] = true;
        }
    }
    // Characters that iconv writes as a base letter and one or two combining
    // marks and reads back from them (a Vietnamese letter with its tone mark in
    // cp1258, a Hebrew letter with its points in cp1255): the kit reads the
    // bytes as the separate characters, and takes either form on the way back.
    std::string composed;
    char hex[16];
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (held[c] || (c >= 0xD800 && c <= 0xDFFF)) continue;
        auto bytes = set.encode(c);
        if (!bytes || bytes->size() < 2 || bytes->size() > 3 || set.character(*bytes) != c) continue;
        bool each = true;
        for (char b : *bytes) each = each && set.character(std::string(1, b));
        if (!each) continue;
        bytes->resize(3, '\0');
        std::snprintf(hex, sizeof hex, "%04X%02X%02X%02X", static_cast<unsigned>(c),
                      static_cast<unsigned char>((*bytes)[0]), static_cast<unsigned char>((*bytes)[1]),
                      static_cast<unsigned char>((*bytes)[2]));
        composed += hex;
    }
    std::printf("    {\"%s\", \"%s\",\n", entry.name, entry.iconv_name);
    print_high(high);
    print_literal(composed);
    std::printf("},\n");
}

void double_byte(const SetEntry& entry) {
    IconvSet set(entry.iconv_name);
    check_ascii(set, entry.name);
    std::array<char16_t, 128> high{};
    std::string rows;
    std::string twice;  // runs of codes held twice: lead, first trail, count
    char hex[16];
    for (int lead = 0x80; lead < 0x100; ++lead) {
        if (auto c = set.character(std::string(1, static_cast<char>(lead)))) {
            high[lead - 0x80] = bmp(*c, entry.name);
            continue;
        }
        std::array<char32_t, 256> row{};
        int first = -1, last = -1;
        int run_start = -1;
        for (int trail = 0; trail <= 0x100; ++trail) {
            std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const bool again = trail < 0x100 && set.held_twice(pair);
            if (!again && run_start >= 0) {
                std::snprintf(hex, sizeof hex, "%02X%02X%02X", lead, run_start, trail - run_start);
                twice += hex;
                run_start = -1;
            } else if (again && run_start < 0) {
                run_start = trail;
            }
            if (trail == 0x100) break;
            if (auto c = set.character(pair)) {
                row[trail] = bmp(*c, entry.name);
                if (first < 0) first = trail;
                last = trail;
            }
        }
        if (first < 0) continue;
        std::snprintf(hex, sizeof hex, "L%02X%02X", lead, first);
        rows += hex;
        for (int t = first; t <= last;) {
            int gap = 0;
            while (t + gap <= last && gap < 0xFF && row[t + gap] == 0) ++gap;
            if (gap >= 2) {
                std::snprintf(hex, sizeof hex, "-%02X", gap);
                rows += hex;
                t += gap;
                continue;
            }
            int run = 0;
            while (t + run + 1 <= last && run < 0xFF && row[t] != 0 && row[t + run + 1] == row[t] + run + 1) ++run;
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(row[t]));
            rows += hex;
            if (run >= 2) {
                std::snprintf(hex, sizeof hex, "+%02X", run);
                rows += hex;
                t += run + 1;
            } else {
                ++t;
            }
        }
    }
    std::printf("    {\"%s\", \"%s\",\n", entry.name, entry.iconv_name);
    print_high(high);
    print_literal(rows);
    std::printf(",\n");
    print_literal(twice);
    std::printf("},\n");
}

}  // namespace

int main() {
    try {
        std::printf(
            "// The kit's character set tables, written by tools/charset/charset_tables.cpp\n"
            "// from the build machine's iconv: regenerate instead of editing by hand.\n"
            "#include \"charset/tables.hpp\"\n\n"
            "namespace kit::charset::tables {\n\n"
            "const SingleByte single_byte[] = {\n");
        for (const auto& entry : kSingleByte) single_byte(entry);
        std::printf("};\nconst std::size_t single_byte_count = std::size(single_byte);\n\n");
        std::printf("const DoubleByte double_byte[] = {\n");
        for (const auto& entry : kDoubleByte) double_byte(entry);
        std::printf("};\nconst std::size_t double_byte_count = std::size(double_byte);\n\n"
                    "}  // namespace kit::charset::tables\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "charset_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
