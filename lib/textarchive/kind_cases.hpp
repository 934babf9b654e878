// First bytes of data files and the kind each is: the table that the test of
// the bytes alone (textarchive) and the test of a data file opened by the PO
// programs (po) both go through.
#pragma once

#include <string>
#include <vector>

namespace textarchive::test {

struct KindCase {
    std::string bytes;
    int kind;  // 0 symbols, 1 texts, -1 neither
};

// A script data file of one record, without its name.
inline const std::string kOneRecord = std::string("2\x01\0\0\0\0\0\0\0\x01\0\0\0", 13);

inline std::vector<KindCase> kind_cases() {
    return {
        {std::string("2\0\0\0\0", 5), 0},
        {std::string("2\0\0\0\0code tail", 14), 0},  // no symbols, then the tail
        {kOneRecord + "name\n", 0},
        {"header\nEND\nobjects 1\n\t\tblockName=string:B\n", 1},
        {"2 lines\n\ttext=string:x\n", 1},
        {"plain text\n", -1},
        {"", -1},
    };
}

}  // namespace textarchive::test
