// Reads a script data file front to back: the version byte, the symbol count,
// the sort index, then one symbol record at a time. Every read checks that the
// file still holds what it needs, so a file that ends early is reported with
// the part that was cut and the byte offsets involved, and a count is checked
// against the bytes left before anything is allocated or looped over.
//
// A record is taken in place, as views into the stream's buffer, whenever it
// lies there whole and is sound; only a record that runs past the buffer (or
// is damaged) goes the careful way, byte by byte through the stream with every
// check and message. Both ways end in the same views, so what is made of a
// record does not depend on where the buffer happened to end.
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
// Each source records the fault it meets in a RecordCursor: not named, cut
// off in a part, or an element count that needs more bytes than the file has
// left (checked before anything is looped over). A Source has:
//   pos()                 the bytes of the record taken so far
//   word(value, part)     a little-endian word
//   line(part)            a line through its LF
//   block()               the property block (good until the next read), or null
//   room(words, lines)    whether the file holds `words` words or `lines` lines
//   bytes(count, part), lines(count, part)
//   not_named()           records that fault; returns 0
//   keeps(), view(at, size)   whether the bytes are kept, and a view of them
template <class Source>
[[gnu::always_inline]] inline std::size_t decode_record(Source& in, RecordView& r) {
    std::uint32_t present = 0;
    if (!in.word(present, RecordPart::name_present_word)) return 0;
    if (present != kNamePresent) return in.not_named();
    const std::size_t name_at = in.pos();
    if (!in.line(RecordPart::name_line)) return 0;
    const std::size_t block_at = in.pos();
    const unsigned char* const block = in.block();
    if (block == nullptr) return 0;
    const Descriptor descriptor = decode_descriptor(block);
    const Content content = content_of(descriptor);
    // The words, then the string lines: at most one of the two is there.
    // Counted without a switch, so that records of mixed kinds take as few
    // branches as they can.
    const std::size_t n = descriptor.element_count;
    const std::size_t words = content == Content::words ? n : content == Content::one_word ? 1 : 0;
    const std::size_t lines = content == Content::strings ? n : 0;
    if (!in.room(words, lines)) return 0;
    const std::size_t words_at = in.pos();
    if (!in.bytes(words * kWordSize, RecordPart::content)) return 0;
    const std::size_t strings_at = in.pos();
    if (!in.lines(lines, RecordPart::content)) return 0;
    const std::size_t parent_at = in.pos();
    std::uint32_t parent = 0;
    if (!in.word(parent, RecordPart::parent_word)) return 0;
    r.descriptor = descriptor;
    r.content = content;
    r.parent = parent;
    if (in.keeps()) {
        r.name = in.view(name_at, block_at - 1 - name_at);
        r.block = reinterpret_cast<const unsigned char*>(in.view(block_at, kPropertyBlockSize).data());
        r.words = in.view(words_at, strings_at - words_at);
        r.strings = in.view(strings_at, parent_at - strings_at);
    }
    return in.pos();
}

// The source of a record that lies in memory: [begin, end), which starts at
// byte offset `at` of the file and ends with the file where `ends_file` says
// so. Faults go to `cursor` for record `index`.
class RecordInPlace {
public:
    RecordInPlace(std::string_view bytes, std::uint64_t at, bool ends_file, std::uint32_t index, RecordCursor& cursor)
        : begin_(bytes.data()), end_(bytes.data() + bytes.size()), p_(begin_), at_(at), ends_file_(ends_file),
          index_(index), cursor_(cursor) {}

    std::size_t pos() const { return static_cast<std::size_t>(p_ - begin_); }
    bool word(std::uint32_t& value, RecordPart part) {
        if (left() < kWordSize) return run_out(part);
        value = kit::word_le(reinterpret_cast<const unsigned char*>(p_));
        p_ += kWordSize;
        return true;
    }
    bool line(RecordPart part) {
        // Names are mostly short: their first 32 bytes are looked at together.
        const char* const lf = kit::find_first<'\n', '\n', 32>(p_, end_);
        if (lf == nullptr) return run_out(part);
        p_ = lf + 1;
        return true;
    }
    const unsigned char* block() {
        if (left() < kPropertyBlockSize) {
            run_out(RecordPart::property_block);
            return nullptr;
        }
        const char* const b = p_;
        p_ += kPropertyBlockSize;
        return reinterpret_cast<const unsigned char*>(b);
    }
    bool room(std::size_t words, std::size_t lines) {
        return left() >= words * kWordSize + lines || no_room(words, lines);
    }
    bool bytes(std::size_t count, RecordPart part) {
        if (left() < count) return run_out(part);
        p_ += count;
        return true;
    }
    bool lines(std::size_t count, RecordPart part) {
        const char* const q = kit::past_lines(p_, end_, count);
        if (q == nullptr) return run_out(part);
        p_ = q;
        return true;
    }
    [[gnu::cold, gnu::noinline]] std::size_t not_named() const;
    static constexpr bool keeps() { return true; }
    std::string_view view(std::size_t at, std::size_t size) const { return std::string_view(begin_ + at, size); }

private:
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    [[gnu::cold, gnu::noinline]] bool run_out(RecordPart part) const;
    [[gnu::cold, gnu::noinline]] bool no_room(std::size_t words, std::size_t lines) const;

    const char* begin_;
    const char* end_;
    const char* p_;
    std::uint64_t at_;
    bool ends_file_;
    std::uint32_t index_;
    RecordCursor& cursor_;
};

// The record that starts at bytes[0], when it lies in `bytes` whole and is
// sound: fills `record` with views into `bytes` and returns the record's
// size in bytes. Returns 0 otherwise, without saying why: the careful
// reading of FileReader tells.
inline std::size_t scan_record(std::string_view bytes, RecordView& record) {
    RecordCursor cursor;
    RecordInPlace in(bytes, 0, false, 0, cursor);
    return decode_record(in, record);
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
        RecordInPlace in = in_place(index);
        if (const std::size_t size = decode_record(in, record)) {
            in_.consume(size);
            return;
        }
        read_record_across(index, record, spill);
    }

    // Passes over symbol record `index` with every check of read_record.
    void pass_record(std::uint32_t index) {
        RecordView record;
        RecordInPlace in = in_place(index);
        if (const std::size_t size = decode_record(in, record)) {
            in_.consume(size);
            return;
        }
        pass_record_across(index);
    }

    // The underlying stream, for copying the sort index and the code tail.
    kit::Reader& stream() { return in_; }

private:
    // The agreement test of the two ways of reading a record reaches
    // read_record_across through it.
    friend struct FileReaderPeer;

    // The decoder's source over what the buffer holds of the file as it was
    // at open: a record found whole there has passed every check.
    RecordInPlace in_place(std::uint32_t index) {
        const std::string_view b = in_.buffered();
        const std::uint64_t left = in_.remaining();
        return left > b.size() ? RecordInPlace(b, in_.offset(), false, index, cursor_)
                               : RecordInPlace(b.substr(0, static_cast<std::size_t>(left)), in_.offset(), true, index,
                                               cursor_);
    }
    // A record that did not lie whole in the buffer (or had a fault there,
    // which is thrown): taken through the stream, its bytes gathered in
    // `spill` or passed over.
    void read_record_across(std::uint32_t index, RecordView& record, kit::GrowingBytes& spill);
    void pass_record_across(std::uint32_t index);
    // Throws the fault recorded in cursor_ as the reader's Failure.
    [[noreturn]] void fail_record();

    kit::Reader in_;
    RecordCursor cursor_;
};

// Copies exactly `count` bytes from `in` to `out` in fixed-size pieces;
// returns how many were there.
std::uint64_t copy_bytes(kit::Reader& in, kit::Writer& out, std::uint64_t count);

// Copies everything left in `in` to `out` in fixed-size pieces.
void copy_rest(kit::Reader& in, kit::Writer& out);

}  // namespace scriptdata
