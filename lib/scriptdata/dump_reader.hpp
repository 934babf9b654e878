// Reading a symbol dump back, one line per symbol record, each line folded by
// the dump line's one decoder (dump::fold_line) into its record.
//
// Line k of the dump holds record k of the script data file, and the dump
// holds as many lines as the file holds records; lines after the last
// record's may only be empty (an editor may add one). The first line may
// start with a byte order mark. With a character set, each line is read as
// UTF-8 and its record's name and strings are written in the set's bytes, a
// fault's column then counted in characters.
//
// Every fault the reader meets (a line that does not fold, a character the
// set cannot hold, a dump that ends early, a line left over) is recorded in
// its cursor (dump line, column, what was expected there) and handed to the
// caller's report hook at once: a fold ends there (the hook throws), a check
// takes the fault off the cursor and the reader walks on, so both word each
// fault alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "scriptdata/dump_line.hpp"
#include "stream/stream.hpp"

namespace scriptdata {

namespace dump {
class Converter;
}

class DumpReader {
public:
    // Called with the cursor each time a fault was recorded on it. It may
    // throw (a fold) or take the fault off the cursor (a check walks on).
    using Report = void (*)(void* context, kit::Cursor& cursor);

    // Reads a dump whose lines are in `charset`'s set (UTF-8, converted),
    // or taken as they are where it is null.
    DumpReader(const kit::charset::Charset* charset, Report report, void* context);
    ~DumpReader();
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // Opens the dump in text mode, read ahead on a thread of its own (the
    // dump is the longest input, and its translation the costliest
    // reading); false when it cannot be opened, reason() then telling why.
    bool open(const std::string& name);
    const std::string& name() const { return in_.name(); }
    const std::string& reason() const { return in_.reason(); }

    // The dump is to hold the `count` records of script data file
    // `dat_name`, which the messages of a dump too short or too long name.
    void expect(const std::string& dat_name, std::uint32_t count) {
        dat_name_ = dat_name;
        count_ = count;
    }

    // Folds every line of the dump into its record, written to `out`, and
    // checks the lines left over after the last record's. In a run without
    // a character set, `watch` is shown the strings of each record.
    void fold(kit::Writer& out, kit::charset::EncodingWatch& watch);

    // A check: every line is folded (and, with a character set, converted)
    // by the fold's own code into buffers of the reader's own, and every
    // fault the fold would stop at is reported as the fold words it; then
    // the lines left over. A zero byte in a line's fields before the name
    // (a file that is no dump) ends the reading.
    void check();

private:
    // Reads the next line whole into `line`; false at the end of the dump.
    bool gather(bool first, std::string_view& line);
    void check_rest(std::uint64_t number, bool first);
    // Hands the fault recorded in the cursor to the report hook.
    void report();
    // Records a fault of line `line` at its first column and reports it.
    void fault(std::uint64_t line, std::string what);

    kit::Reader in_;
    std::unique_ptr<dump::Converter> converter_;  // with a character set
    Report report_;
    void* context_;
    kit::Cursor cursor_;
    std::string dat_name_;
    std::uint32_t count_ = 0;
    kit::GrowingBytes spill_;  // holds a line that runs past the reader's buffer
};

}  // namespace scriptdata
