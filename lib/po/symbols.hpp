// The texts of a script data file as the PO files see them, walked front to
// back: every string of every symbol whose content is strings, with its own
// identity (see string_identity). pospill and pofold walk a file through
// this one walk, so that a PO written from a file matches it on the way back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "po/texts.hpp"
#include "scriptdata/reader.hpp"
#include "stream/growing_bytes.hpp"

namespace po {

// Walks the script data file `in` from its first byte, telling `sink`:
//
//   sink.sort_index(in, count)         the sort index of the file's `count`
//                                      symbols comes next in `in`: the sink
//                                      reads or copies it;
//   sink.other(record)                 a symbol whose content is no strings;
//   sink.symbol(record, number, name)  a symbol of strings, its number from
//                                      1 (its line in the dump) and its name
//                                      as a msgctxt holds it (PoForm::name);
//   sink.string(text, k, n, base)      its string k (from 1) of n, without
//                                      its LF, and the string's own identity;
//   sink.end(record)                   after the symbol's last string.
template <class Sink>
void walk_symbols(scriptdata::FileReader& in, const PoForm& form, Sink& sink) {
    in.read_version();
    const std::uint32_t count = in.read_count();
    sink.sort_index(in, count);
    scriptdata::RecordView record;
    kit::GrowingBytes spill;
    std::string name;  // the symbol's name as a msgctxt holds it
    std::string base;  // a string's own identity
    for (std::uint32_t i = 0; i < count; ++i) {
        in.read_record(i, record, spill);
        if (record.content != scriptdata::Content::strings) {
            sink.other(record);
            continue;
        }
        const std::uint32_t n = record.descriptor.element_count;
        form.name(record.name, name);
        sink.symbol(record, std::uint64_t{i} + 1, name);
        StringLines lines(record.strings);
        std::string_view string;
        for (std::uint32_t k = 1; lines.next(string); ++k) {
            string_identity(name, k, n, base);
            sink.string(string, k, n, base);
        }
        sink.end(record);
    }
}

}  // namespace po
