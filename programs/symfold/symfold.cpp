#include "symfold/symfold.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "fault/failure.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "runtime/faults.hpp"
#include "scriptdata/dump_reader.hpp"
#include "scriptdata/reader.hpp"
#include "scriptdata/tail_walk.hpp"
#include "stream/open.hpp"
#include "stream/stream.hpp"

namespace symfold {
namespace {

const kit::CommandSyntax kCommand = {
    "symfold", "<dat file> [<dat file>...]",
    "Rebuilds each <dat file> from its edited symbol dump <dat file>.txt into\n"
    "<dat file>.new. Each file is a run of its own; the status is that of the first\n"
    "that failed.\n",
    {{"--check", "", "read both files, write nothing, and list every bad line of <dat file>.txt"},
     kit::kCharsetOption}};

// The warning of a fold without a character set whose dump holds texts in
// UTF-8 where its other texts, or the script data file's own, are code page
// bytes (an editor saved it in another encoding), or nothing. `watch` has
// seen the dump's texts. The script data file is read through once more
// only where the dump holds UTF-8: a file that holds UTF-8 texts itself
// gives no warning, as its texts in the dump may be unchanged.
std::string encoding_warning(kit::charset::EncodingWatch& watch, const std::string& dat_name,
                             const std::string& dump_name) {
    if (!watch.saw_utf8()) return {};
    scriptdata::FileReader in;
    if (!in.open(dat_name)) return {};
    in.read_version();
    const std::uint32_t count = in.read_count();
    in.skip_sort_index(count);
    scriptdata::RecordView record;
    kit::GrowingBytes spill;
    for (std::uint32_t k = 0; k < count; ++k) {
        in.read_record(k, record, spill);
        if (record.content != scriptdata::Content::strings) continue;
        if (kit::charset::text_kind(record.strings) == kit::charset::TextKind::utf8) return {};
        watch.original(record.strings);
    }
    return watch.warning(dump_name);
}

// A fault of the dump: the fold ends with it, a check prints it and the
// reader walks on.
void report(void* faults, kit::Cursor& cursor) { static_cast<kit::Faults*>(faults)->report(cursor); }

// A check: the fold with its output thrown away. Every line is folded (and,
// with a character set, converted) by the fold's own code; every line that
// the fold would stop at is told as the fold tells it, as file:line:column:
// what is wrong, and their count. The script data file is read through too.
int check_dump(scriptdata::FileReader& in, std::uint32_t count, scriptdata::DumpReader& dump, kit::Faults& faults,
               kit::Console& console) {
    in.skip_sort_index(count);
    dump.check();
    for (std::uint32_t i = 0; i < count; ++i) in.pass_record(i);
    const std::uint64_t n = faults.count();
    console.print(n == 0 ? "no faults in " + dump.name() + "\n"
                         : std::to_string(n) + (n == 1 ? " fault in " : " faults in ") + dump.name() + "\n");
    return n == 0 ? kit::kStatusDone : kit::kStatusFailed;
}

int fold(const std::string& dat_name, const kit::charset::Charset* charset, bool check, kit::Console& console) {
    const std::string new_name = dat_name + ".new";
    const std::string dump_name = dat_name + ".txt";

    // Both inputs are opened and the header is checked before the new file
    // is created, so a run that cannot start leaves an existing one alone.
    scriptdata::FileReader in;
    // The messages start with the original's words, which scripts match.
    if (!in.open(dat_name)) {
        kit::fail(kit::kStatusFailed, "Error open dat file " + dat_name + ": " + in.stream().reason() + "\n");
    }
    in.read_version();
    // A fold stops at the first fault of the dump: the same walk as a check's.
    kit::Faults faults(console, check);
    scriptdata::DumpReader dump(charset, &report, &faults);
    kit::open_or_fail(dump, dump_name, kit::kStatusNoDump, "Error open text update of dat file:");
    const std::uint32_t count = in.read_count();
    dump.expect(dat_name, count);
    if (check) return check_dump(in, count, dump, faults, console);

    kit::Writer out;
    // Written out by this thread: the dump's reading and the tail walk keep
    // the second core busy, and the bytes go out from this core's cache.
    kit::open_or_fail(out, new_name, kit::kStatusFailed, "Error create new dat file:", kit::Translation::binary,
                      kit::WriteBehind::none);
    out.expect(in.stream().stored_size());
    out.put(static_cast<char>(scriptdata::kVersionByte));
    out.put_word_le(count);
    scriptdata::copy_bytes(in.stream(), out, std::uint64_t{count} * scriptdata::kWordSize);  // the sort index
    console.print("working...\n");
    scriptdata::TailWalk tail_walk(in, count);

    // Rebuild pass: line k of the dump gives record k of the new file. A
    // line is checked whole before anything of its record is written.
    // Without a character set, the texts are watched for another encoding.
    kit::charset::EncodingWatch watch;
    dump.fold(out, watch);

    tail_walk.finish();
    scriptdata::copy_rest(in.stream(), out);
    out.close();
    console.print(encoding_warning(watch, dat_name, dump_name));
    console.print("end working\n");
    return kit::kStatusDone;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const kit::charset::Charset* const charset = kit::charset_option(*command, kit::kStatusUsage);
    const bool check = command->has("--check");
    return kit::run_each(kit::files(*command, kCommand), console,
                         [&](const std::string& dat_name) { return fold(dat_name, charset, check, console); });
}

}  // namespace symfold
