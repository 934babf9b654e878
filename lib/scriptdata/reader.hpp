// Reads a script data file front to back: the version byte, the symbol count,
// the sort index, then one symbol record at a time. Every read checks that the
// file still holds what it needs, so a file that ends early is reported with
// the part that was cut and the byte offsets involved, and a count is checked
// against the bytes left before anything is allocated or looped over.
//
// A record has one decoder, decode_record, which walks its fields once over
// either of two sources: in place, as views into the stream's buffer, whenever
// the record lies there whole; the careful way, field by field through the
// stream, for a record that runs past the buffer. A fault met in place where
// the buffer ends with the file is worded there; both ways word a fault alike
// and end in the same views, so what is made of a record does not depend on
// where the buffer happened to end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "bytes/scan.hpp"
#include "scriptdata/layout.hpp"
#include "stream/stream.hpp"

namespace scriptdata {

// One symbol record as views of its stored bytes (its name-present word is
// always kNamePresent: a record with another one is rejected). The views are
// into the reader's buffer or into the caller's spill string, good until the
// next read from the file or use of the spill.
struct RecordView {
    std::string_view name;  // without its LF; may hold any byte but LF
    const unsigned char* block = nullptr;  // the kPropertyBlockSize bytes of the property block
    Descriptor descriptor;
    Content content = Content::absent;
    // Content::words: n words; Content::one_word: one; kWordSize bytes each,
    // little-endian, as stored. Empty for other contents.
    std::string_view words;
    // Content::strings: the n string lines as stored, each ended by its LF
    // (a string holds no LF). Empty for other contents.
    std::string_view strings;
    std::uint32_t parent = 0;

    std::size_t word_count() const { return words.size() / kWordSize; }
    std::uint32_t word(std::size_t i) const {
        return kit::word_le(reinterpret_cast<const unsigned char*>(words.data()) + i * kWordSize);
    }
};

// The part of a record that a fault was met in, as the messages name it.
enum class RecordPart : unsigned char { name_present_word, name_line, property_block, content, parent_word };

// A fault in a symbol record, as the decoder met it: what was wrong, where,
// and what was expected there. The message is made of it in one place,
// record_message().
struct RecordFault {
    enum class Kind : unsigned char {
        none,
        not_named,  // the name-present word is not kNamePresent
        cut,        // the file ends inside `part`
        no_room,    // the content's element count needs more bytes than the file has left
    };
    Kind kind = Kind::none;
    RecordPart part = RecordPart::name_present_word;
    std::uint32_t index = 0;  // the record's number
    std::uint64_t start = 0;  // the byte offset of the record
    std::uint64_t end = 0;    // the byte offset where the file ends
    // no_room: the byte offset of the content, and what it holds: `words`
    // words or `lines` string lines (one of the two is 0), which take at
    // least `need` bytes.
    std::uint64_t content_at = 0;
    std::size_t words = 0;
    std::size_t lines = 0;
    std::uint64_t need = 0;
};

// The message of `fault` in the file named `file`, with its LF: "Error parse
// file:item=%08X" for a record not named, else the file, the record, the
// part cut and the byte offsets involved.
std::string record_message(std::string_view file, const RecordFault& fault);

// The first fault that the decoder met in a record; the caller reads it and
// decides (the reader turns it into its Failure).
class RecordCursor {
public:
    bool ok() const { return fault_.kind == RecordFault::Kind::none; }
    explicit operator bool() const { return ok(); }
    // Records `fault` unless one is recorded already. Returns false, so that
    // a source can end with `return cursor.fail(...)`.
    bool fail(const RecordFault& fault) {
        if (ok()) fault_ = fault;
        return false;
    }
    const RecordFault& fault() const { return fault_; }
    // Hands the fault over and clears it.
    RecordFault take() { return std::exchange(fault_, RecordFault{}); }

private:
    RecordFault fault_;
};

// The one decoder of a symbol record: walks its fields once, front to back,
// and returns the record's size in bytes with `record` filled, or 0 where a
// field is missing or wrong. The field rules are here alone; where the bytes
// come from is the Source's business, and so is what a missing field means:
//
// - RecordInPlace walks bytes that lie in memory, the reader's buffer or a
//   record given whole; the views are into them. Bytes that run out there are
//   a fault only where they end with the file; else the record is read the
//   careful way (FileReader), through the stream.
// - The reader's stream source takes each field through the stream, appending
//   the record's bytes to a spill string or passing over them.
//
// The faults are a record not named, one cut off in a part, and an element
// count that needs more bytes than the file has left (checked before anything
// is looped over). The stream source records the fault it meets in a
// RecordCursor; the in-place source notes where it stopped (RecordStop), for
// the reader to record. A Source has:
//   mark()                a Mark of where the walk stands
//   size()                the bytes of the record taken so far
//   word(value, part)     a little-endian word
//   line(part)            a line through its LF
//   block()               the property block (good until the next read), or null
//   room(words, lines)    whether the file holds `words` words or `lines` lines
//   bytes(count, part), lines(count, part)
//   not_named()           notes that fault; returns 0
//   field(view, from, to), field(block, at)   sets a view of the record's
//                         bytes (at once, or by finish(); never where the
//                         bytes are passed over)
//   finish()              the record is whole
template <class Source>
[[gnu::always_inline]] inline std::size_t decode_record(Source& in, RecordView& r) {
    std::uint32_t present = 0;
    if (!in.word(present, RecordPart::name_present_word)) return 0;
    if (present != kNamePresent) return in.not_named();
    const auto name_at = in.mark();
    if (!in.line(RecordPart::name_line)) return 0;
    const auto block_at = in.mark();
    in.field(r.name, name_at, block_at - 1);  // without its LF
    const unsigned char* const block = in.block();
    if (block == nullptr) return 0;
    in.field(r.block, block_at);
    const Descriptor descriptor = decode_descriptor(block);
    const Content content = content_of(descriptor);
    r.descriptor = descriptor;  // here already, for the wording of a fault in the content
    r.content = content;
    const ContentSize size = content_size(content, descriptor.element_count);
    const std::size_t words = size.words;
    const std::size_t lines = size.lines;
    if (!in.room(words, lines)) return 0;
    const auto words_at = in.mark();
    if (!in.bytes(words * kWordSize, RecordPart::content)) return 0;
    const auto strings_at = in.mark();
    in.field(r.words, words_at, strings_at);
    if (!in.lines(lines, RecordPart::content)) return 0;
    in.field(r.strings, strings_at, in.mark());
    std::uint32_t parent = 0;
    if (!in.word(parent, RecordPart::parent_word)) return 0;
    r.parent = parent;
    in.finish();
    return in.size();
}

// Why the walk in place stopped short of a record's end: the record is not
// named, or the bytes ran out in `part` (cut off, or too few for the
// content's element count: `no_room`), which is a fault only where the file
// ends with them.
struct RecordStop {
    RecordFault::Kind kind;
    RecordPart part;
    std::size_t at;  // the bytes of the record taken before it
};

// The source of a record that lies in memory, in `bytes`: its views are
// into them. Where a field is missing or wrong, it notes why in `stop`
// (written only then), and the reader, which knows where the bytes lie in
// the file and whether the file ends with them, records the fault of it or
// reads a record that runs past the bytes the careful way.
class RecordInPlace {
public:
    RecordInPlace(std::string_view bytes, RecordStop& stop)
        : begin_(bytes.data()), end_(bytes.data() + bytes.size()), p_(begin_), stop_(stop) {}

    using Mark = const char*;
    [[gnu::always_inline]] Mark mark() const { return p_; }
    [[gnu::always_inline]] std::size_t size() const { return static_cast<std::size_t>(p_ - begin_); }
    [[gnu::always_inline]] bool word(std::uint32_t& value, RecordPart part) {
        if (left() < kWordSize) return stop(RecordFault::Kind::cut, part);
        value = kit::word_le(reinterpret_cast<const unsigned char*>(p_));
        p_ += kWordSize;
        return true;
    }
    [[gnu::always_inline]] bool line(RecordPart part) {
        // Names are mostly short: their first 32 bytes are looked at together.
        const char* const lf = kit::find_first<'\n', '\n', 32>(p_, end_);
        if (lf == nullptr) return stop(RecordFault::Kind::cut, part);
        p_ = lf + 1;
        return true;
    }
    [[gnu::always_inline]] const unsigned char* block() {
        if (left() < kPropertyBlockSize) {
            stop(RecordFault::Kind::cut, RecordPart::property_block);
            return nullptr;
        }
        const char* const b = p_;
        p_ += kPropertyBlockSize;
        return reinterpret_cast<const unsigned char*>(b);
    }
    [[gnu::always_inline]] bool room(std::size_t words, std::size_t lines) {
        return left() >= words * kWordSize + lines || stop(RecordFault::Kind::no_room, RecordPart::content);
    }
    [[gnu::always_inline]] bool bytes(std::size_t count, RecordPart part) {
        if (left() < count) return stop(RecordFault::Kind::cut, part);
        p_ += count;
        return true;
    }
    [[gnu::always_inline]] bool lines(std::size_t count, RecordPart part) {
        const char* const q = kit::past_lines(p_, end_, count);
        if (q == nullptr) return stop(RecordFault::Kind::cut, part);
        p_ = q;
        return true;
    }
    std::size_t not_named() {
        stop(RecordFault::Kind::not_named, RecordPart::name_present_word);
        return 0;
    }
    static void field(std::string_view& view, Mark from, Mark to) {
        view = std::string_view(from, static_cast<std::size_t>(to - from));
    }
    static void field(const unsigned char*& block, Mark at) { block = reinterpret_cast<const unsigned char*>(at); }
    static void finish() {}

private:
    [[gnu::always_inline]] std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    [[gnu::always_inline]] bool stop(RecordFault::Kind kind, RecordPart part) {
        stop_ = RecordStop{kind, part, size()};
        return false;
    }

    const char* begin_;
    const char* end_;
    const char* p_;
    RecordStop& stop_;
};

// The record that starts at bytes[0], when it lies in `bytes` whole and is
// sound: fills `record` with views into `bytes` and returns the record's
// size in bytes. Returns 0 otherwise, with why in `stop`.
std::size_t scan_record(std::string_view bytes, RecordView& record, RecordStop& stop);

// The record that starts at bytes[0], when it lies in `bytes` whole and is
// sound: fills `record` with views into `bytes` and returns the record's
// size in bytes. Returns 0 otherwise, without saying why: the careful
// reading of FileReader tells.
inline std::size_t scan_record(std::string_view bytes, RecordView& record) {
    RecordStop stop;
    return scan_record(bytes, record, stop);
}

class FileReader {
public:
    // Opens the file for binary reading, read ahead on a thread of its own
    // where `ahead` says so; false when it cannot be opened.
    bool open(const std::string& name, kit::ReadAhead ahead = kit::ReadAhead::none);
    const std::string& name() const { return in_.name(); }

    // Reads the version byte: "Unknown version of dat file\n" (status 2) when
    // it is not '2'.
    void read_version();

    // Reads the symbol count and checks that the file holds its sort index;
    // the stream then stands at the start of the sort index.
    std::uint32_t read_count();

    // Passes over the sort index of `count` words (checked by read_count).
    void skip_sort_index(std::uint32_t count);

    // Reads symbol record `index` into `record`: views into the stream's
    // buffer when the record lies there whole, else into `spill`, which then
    // holds the record's bytes. A name-present word other than 1 gives
    // "Error parse file:item=%08X\n" (status -1); a record cut off by the end
    // of the file names the part cut and the byte offsets.
    void read_record(std::uint32_t index, RecordView& record, kit::GrowingBytes& spill) {
        if (const std::size_t size = scan_record(whole_buffered(), record, stop_)) {
            in_.consume(size);
            return;
        }
        read_record_stopped(index, record, spill);
    }

    // Passes over symbol record `index` with every check of read_record.
    void pass_record(std::uint32_t index) {
        RecordView record;
        if (const std::size_t size = scan_record(whole_buffered(), record, stop_)) {
            in_.consume(size);
            return;
        }
        pass_record_stopped(index, record);
    }

    // The underlying stream, for copying the sort index and the code tail.
    kit::Reader& stream() { return in_; }

private:
    // The agreement test of the two ways of reading a record reaches
    // read_record_across through it.
    friend struct FileReaderPeer;

    // What the buffer holds of the file as it was at open: a record found
    // whole there has passed every check.
    std::string_view whole_buffered() const {
        const std::string_view b = in_.buffered();
        return in_.remaining() >= b.size() ? b : b.substr(0, static_cast<std::size_t>(in_.remaining()));
    }
    // After the walk in place stopped short of record `index`: throws the
    // fault it stopped at where it is one, else reads the record the careful
    // way.
    void read_record_stopped(std::uint32_t index, RecordView& record, kit::GrowingBytes& spill);
    void pass_record_stopped(std::uint32_t index, const RecordView& record);
    // Throws the fault that the walk in place stopped at, where it is one.
    void fail_in_place(std::uint32_t index, const RecordView& record);
    // The careful way: record `index` taken through the stream, its bytes
    // gathered in `spill` or passed over.
    void read_record_across(std::uint32_t index, RecordView& record, kit::GrowingBytes& spill);
    void pass_record_across(std::uint32_t index);
    // Throws the fault recorded in cursor_ as the reader's Failure.
    [[noreturn]] void fail_record();

    kit::Reader in_;
    RecordStop stop_{};  // written by the walk in place only where it stops short
    RecordCursor cursor_;
};

// Copies exactly `count` bytes from `in` to `out` in fixed-size pieces;
// returns how many were there.
std::uint64_t copy_bytes(kit::Reader& in, kit::Writer& out, std::uint64_t count);

// Copies everything left in `in` to `out` in fixed-size pieces.
void copy_rest(kit::Reader& in, kit::Writer& out);

}  // namespace scriptdata
