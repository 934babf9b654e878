/*
 * Reads a script data file's header in order (the version byte, then the symbol count checked
 * against the bytes left for its sort index, then the sort index passed over) and gives records
 * the careful reading for when the walk in place stops short. fail_in_place decides whether such a
 * stop is a fault, which is where the record is not named or the buffer reaches the file's end;
 * then it throws. Otherwise the record is decoded again through RecordThrough, which records any
 * fault in cursor_ for fail_record to throw. Both ways word their faults with record_message, and
 * copy_bytes and copy_rest carry the sort index and code tail across.
 */
#include "scriptdata/reader.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "bytes/hex.hpp"
#include "fault/failure.hpp"

namespace scriptdata {

bool FileReader::open(const std::string& name, kit::ReadAhead ahead) {
    return in_.open(name, kit::Translation::binary, ahead);
}

void FileReader::read_version() {
    const int c = in_.get();
    // A negative get() means no byte was there, so the message puts the end of the file at byte
    // offset 0.
    if (c < 0) {
        kit::fail(kit::kStatusFailed, name() + ": the header is cut off: the version byte and symbol count take " +
                                    std::to_string(kHeaderSize) + " bytes, the file ends at byte offset 0\n");
    }
    if (c != kVersionByte) kit::fail(kit::kStatusVersion, "Unknown version of dat file\n");
}

std::uint32_t FileReader::read_count() {
    unsigned char word[kWordSize];
    if (in_.read(word, kWordSize) != kWordSize) {
        kit::fail(kit::kStatusFailed, name() + ": the header is cut off: the version byte and symbol count take " +
                                    std::to_string(kHeaderSize) + " bytes, the file ends at byte offset " +
                                    std::to_string(in_.offset()) + "\n");
    }
    const std::uint32_t count = kit::word_le(word);
    // Counted in 64 bits, since a count of 0x40000000 already needs 4294967296 bytes, past what 32
    // bits hold.
    const std::uint64_t need = std::uint64_t{count} * kWordSize;
    // Checked here, before any record is read, so that a short file is blamed on its sort index
    // rather than on a later record.
    if (!in_.has_at_least(need)) {
        kit::fail(kit::kStatusFailed, name() + ": symbol count " + std::to_string(count) + " needs a sort index of " +
                                    std::to_string(need) + " bytes from byte offset " +
                                    std::to_string(in_.offset()) + ", but the file ends at byte offset " +
                                    std::to_string(in_.offset() + in_.remaining()) + "\n");
    }
    return count;
}

// Not checked again: read_count has already made sure that these bytes are there.
void FileReader::skip_sort_index(std::uint32_t count) { in_.skip(std::uint64_t{count} * kWordSize); }

namespace {

const char* part_name(RecordPart part) {
    switch (part) {
        case RecordPart::name_present_word:
            return "name-present word";
        case RecordPart::name_line:
            return "name line";
        case RecordPart::property_block:
            return "property block";
        case RecordPart::content:
            return "content";
        case RecordPart::parent_word:
            return "parent word";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// The decoder's source through the stream: each field read with its check,
// the record's bytes appended to *keep when given (cleared first), else
// passed over. Used for a record that runs past the buffer, so it need not
// be fast; a string line may be as long as the file, so nothing is kept
// unless asked for.
class RecordThrough {
public:
    // start_ is the record's first byte, so size() is the number of the record's bytes read so
    // far; keep_ is cleared so that the spill holds this record alone.
    RecordThrough(kit::Reader& in, kit::GrowingBytes* keep, std::uint32_t index, RecordCursor& cursor)
        : in_(in), keep_(keep), index_(index), start_(in.offset()), cursor_(cursor) {
        if (keep_ != nullptr) keep_->clear();
    }

    using Mark = std::size_t;  // bytes of the record taken so far
    Mark mark() const { return size(); }
    std::size_t size() const { return static_cast<std::size_t>(in_.offset() - start_); }
    bool word(std::uint32_t& value, RecordPart part) {
        unsigned char w[kWordSize];
        if (in_.read(w, kWordSize) != kWordSize) return cut(part);
        if (keep_ != nullptr) keep_->append(reinterpret_cast<const char*>(w), kWordSize);
        value = kit::word_le(w);
        return true;
    }
    // cut() runs only when the line could not be read whole; it records the fault and returns
    // false.
    bool line(RecordPart part) { return (keep_ != nullptr ? in_.append_line(*keep_) : in_.skip_line()) || cut(part); }
    const unsigned char* block() {
        if (in_.read(block_bytes_, kPropertyBlockSize) != kPropertyBlockSize) {
            cut(RecordPart::property_block);
            return nullptr;
        }
        if (keep_ != nullptr) keep_->append(reinterpret_cast<const char*>(block_bytes_), kPropertyBlockSize);
        return block_bytes_;
    }
    // An element count is checked against the bytes left before anything
    // is looped over: each word takes kWordSize bytes, each line at least its LF.
    bool room(std::size_t words, std::size_t lines) {
        // For example, 3 words need 12 bytes, while 5 string lines need at least 5 bytes, one LF
        // each; a list larger than the file is turned down before it is looped over.
        const std::uint64_t need = std::uint64_t{words} * kWordSize + lines;
        if (in_.has_at_least(need)) return true;
        RecordFault f = fault(RecordFault::Kind::no_room, RecordPart::content);
        f.end = in_.offset() + in_.remaining();
        f.content_at = in_.offset();
        f.words = words;
        f.lines = lines;
        f.need = need;
        return cursor_.fail(f);
    }
    bool bytes(std::size_t count, RecordPart part) {
        if (count == 0) return true;
        // A zero count returns at once, so the empty words of a string or marker record never
        // reach the stream.
        return (keep_ != nullptr ? in_.append(*keep_, count) : in_.skip(count)) == count || cut(part);
    }
    bool lines(std::size_t count, RecordPart part) {
        for (std::size_t j = 0; j < count; ++j) {
            if (!line(part)) return false;
        }
        return true;
    }
    std::size_t not_named() {
        cursor_.fail(fault(RecordFault::Kind::not_named, RecordPart::name_present_word));
        return 0;
    }
    // The views are set when the record is whole, as the spill string may
    // move while it grows.
    void field(std::string_view& view, Mark from, Mark to) { views_[view_count_++] = Pending{&view, from, to}; }
    void field(const unsigned char*& block, Mark at) {
        block_ = &block;
        block_at_ = at;
    }
    // When passing over, nothing is kept, so no view is set; otherwise every view is set here from
    // keep_'s final data, after the last append.
    void finish() {
        if (keep_ == nullptr) return;
        for (std::size_t i = 0; i < view_count_; ++i) {
            *views_[i].view = std::string_view(keep_->data() + views_[i].from, views_[i].to - views_[i].from);
        }
        *block_ = reinterpret_cast<const unsigned char*>(keep_->data() + block_at_);
    }

private:
    // Fills in the fields that every fault of this record shares; the caller adds the ones of its
    // kind.
    RecordFault fault(RecordFault::Kind kind, RecordPart part) const {
        RecordFault f;
        f.kind = kind;
        f.part = part;
        f.index = index_;
        f.start = start_;
        return f;
    }
    // The file ended inside `part`: what was there of it is read.
    bool cut(RecordPart part) {
        RecordFault f = fault(RecordFault::Kind::cut, part);
        f.end = in_.offset();
        return cursor_.fail(f);
    }

    kit::Reader& in_;
    kit::GrowingBytes* keep_;
    std::uint32_t index_;
    std::uint64_t start_;
    RecordCursor& cursor_;
    unsigned char block_bytes_[kPropertyBlockSize];
    struct Pending {
        std::string_view* view;
        Mark from;
        Mark to;
    };
    Pending views_[3] = {};  // the name, the words, the strings
    std::size_t view_count_ = 0;
    const unsigned char** block_ = nullptr;
    Mark block_at_ = 0;
};

}  // namespace

std::string record_message(std::string_view file, const RecordFault& f) {
    // A record that is not named is worded with its number alone, without the file name or the
    // byte offsets.
    if (f.kind == RecordFault::Kind::not_named) return "Error parse file:item=" + kit::hex8(f.index) + "\n";
    std::string s(file);
    s += ": record " + kit::hex8(f.index) + " (from byte offset " + std::to_string(f.start) + ") is cut off in its " +
         part_name(f.part);
    if (f.kind == RecordFault::Kind::no_room) {
        // At most one of lines and words is not 0, so whichever is set is named, with a singular
        // or plural wording; for example, words 3 gives "3 words need at least 12 bytes".
        const std::size_t count = f.lines != 0 ? f.lines : f.words;
        const char* const kind = f.lines != 0 ? (count == 1 ? "string line" : "string lines")
                                              : (count == 1 ? "word" : "words");
        s += ": " + std::to_string(count) + " " + kind + (count == 1 ? " needs" : " need") + " at least " +
             std::to_string(f.need) + " bytes from byte offset " + std::to_string(f.content_at) +
             ", but the file ends at byte offset " + std::to_string(f.end) + "\n";
        return s;
    }
    s += ": the file ends at byte offset " + std::to_string(f.end) + "\n";
    return s;
}

std::size_t scan_record(std::string_view bytes, RecordView& record, RecordStop& stop) {
    RecordInPlace in(bytes, stop);
    return decode_record(in, record);
}

// Bytes that run out before the file ends leave the record to the careful
// reading; where the file ends with them, the record is cut off there, or
// its element count needs more than is left.
void FileReader::fail_in_place(std::uint32_t index, const RecordView& record) {
    const std::uint64_t left = in_.remaining();
    // Where the file goes on past the buffer, a cut or no_room stop may only mean that the buffer
    // ended, so the record is left to the careful reading; a record that is not named is a fault
    // wherever it stops.
    if (stop_.kind != RecordFault::Kind::not_named && left > in_.buffered().size()) return;
    RecordFault f;
    f.kind = stop_.kind;
    f.part = stop_.part;
    f.index = index;
    // Nothing was consumed by the walk in place, so the stream's offset is still where the record
    // starts.
    f.start = in_.offset();
    f.end = f.start + left;
    if (f.kind == RecordFault::Kind::no_room) {
        // The walk stopped at the content, the record's descriptor read.
        const ContentSize content = content_size(record.content, record.descriptor.element_count);
        // stop_.at counts the record's bytes before the content, so this is the content's offset
        // in the file.
        f.content_at = f.start + stop_.at;
        f.words = content.words;
        f.lines = content.lines;
        // The same need as RecordThrough::room works out, so that both ways word the fault alike.
        f.need = std::uint64_t{content.words} * kWordSize + content.lines;
    }
    cursor_.fail(f);
    fail_record();
}

// take() clears the cursor before the message is made and thrown.
void FileReader::fail_record() { kit::fail(kit::kStatusFailed, record_message(name(), cursor_.take())); }

void FileReader::read_record_stopped(std::uint32_t index, RecordView& r, kit::GrowingBytes& spill) {
    // Returns only where the stop was not a fault; the record is then read again from its start
    // through the stream.
    fail_in_place(index, r);
    read_record_across(index, r, spill);
}

void FileReader::pass_record_stopped(std::uint32_t index, const RecordView& r) {
    fail_in_place(index, r);
    pass_record_across(index);
}

void FileReader::read_record_across(std::uint32_t index, RecordView& r, kit::GrowingBytes& spill) {
    RecordThrough in(in_, &spill, index, cursor_);
    // Read only by the assert: the spill was cleared first and holds each byte taken, so it must
    // hold exactly the record's size.
    [[maybe_unused]] const std::size_t size = decode_record(in, r);
    if (!cursor_.ok()) fail_record();
    assert(size == spill.size());
}

void FileReader::pass_record_across(std::uint32_t index) {
    // With no spill, the bytes are skipped and finish() sets no view, so the local record only
    // takes the walk's checks.
    RecordThrough in(in_, nullptr, index, cursor_);
    RecordView r;
    decode_record(in, r);
    if (!cursor_.ok()) fail_record();
}

std::uint64_t copy_bytes(kit::Reader& in, kit::Writer& out, std::uint64_t count) {
    // 64 KiB are copied at a time, so even a large count needs no buffer of its own size.
    std::array<char, 1 << 16> piece;
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), count - done));
        const std::size_t got = in.read(piece.data(), want);
        out.write(piece.data(), got);
        done += got;
        // A short read means the input has ended, and done then tells the caller how many bytes
        // were there.
        if (got < want) break;
    }
    return done;
}

void copy_rest(kit::Reader& in, kit::Writer& out) {
    std::array<char, 1 << 16> piece;
    for (;;) {
        const std::size_t got = in.read(piece.data(), piece.size());
        out.write(piece.data(), got);
        // A read shorter than the piece means the input has ended, and its last bytes have just
        // been written.
        if (got < piece.size()) return;
    }
}

}  // namespace scriptdata
