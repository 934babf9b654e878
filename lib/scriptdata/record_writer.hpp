// Writes a symbol record read by FileReader back to a stream, with its
// string lines as given: for a program that changes a record's strings and
// keeps everything else of it.
#pragma once

#include <string_view>

#include "scriptdata/layout.hpp"
#include "scriptdata/reader.hpp"
#include "stream/stream.hpp"

namespace scriptdata {

// The record's stored bytes, its string lines replaced by `strings` (each
// ended by its LF; the element count in the property block must still say
// how many there are). For a record without strings, pass record.strings.
inline void write_record(kit::Writer& out, const RecordView& record, std::string_view strings) {
    out.put_word_le(kNamePresent);
    out.write(record.name);
    out.put('\n');
    out.write(record.block, kPropertyBlockSize);
    out.write(record.words);
    out.write(strings);
    out.put_word_le(record.parent);
}

}  // namespace scriptdata
