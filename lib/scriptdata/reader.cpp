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
    const std::uint64_t need = std::uint64_t{count} * kWordSize;
    if (!in_.has_at_least(need)) {
        kit::fail(kit::kStatusFailed, name() + ": symbol count " + std::to_string(count) + " needs a sort index of " +
                                    std::to_string(need) + " bytes from byte offset " +
                                    std::to_string(in_.offset()) + ", but the file ends at byte offset " +
                                    std::to_string(in_.offset() + in_.remaining()) + "\n");
    }
    return count;
}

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
    return "";
}

// The decoder's source through the stream: each field read with its check,
// the record's bytes appended to *keep when given (cleared first), else
// passed over. Used for a record that runs past the buffer, so it need not
// be fast; a string line may be as long as the file, so nothing is kept
// unless asked for.
class RecordThrough {
public:
    RecordThrough(kit::Reader& in, kit::GrowingBytes* keep, std::uint32_t index, RecordCursor& cursor)
        : in_(in), keep_(keep), index_(index), start_(in.offset()), cursor_(cursor) {
        if (keep_ != nullptr) keep_->clear();
    }

    std::size_t pos() const { return static_cast<std::size_t>(in_.offset() - start_); }
    bool word(std::uint32_t& value, RecordPart part) {
        unsigned char w[kWordSize];
        if (in_.read(w, kWordSize) != kWordSize) return cut(part);
        if (keep_ != nullptr) keep_->append(reinterpret_cast<const char*>(w), kWordSize);
        value = kit::word_le(w);
        return true;
    }
    bool line(RecordPart part) { return (keep_ != nullptr ? in_.append_line(*keep_) : in_.skip_line()) || cut(part); }
    const unsigned char* block() {
        if (in_.read(block_, kPropertyBlockSize) != kPropertyBlockSize) {
            cut(RecordPart::property_block);
            return nullptr;
        }
        if (keep_ != nullptr) keep_->append(reinterpret_cast<const char*>(block_), kPropertyBlockSize);
        return block_;
    }
    // An element count is checked against the bytes left before anything
    // is looped over: each word takes kWordSize bytes, each line at least its LF.
    bool room(std::size_t words, std::size_t lines) {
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
    bool keeps() const { return keep_ != nullptr; }
    std::string_view view(std::size_t at, std::size_t size) const { return std::string_view(keep_->data() + at, size); }

private:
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
    unsigned char block_[kPropertyBlockSize];
};

}  // namespace

std::string record_message(std::string_view file, const RecordFault& f) {
    if (f.kind == RecordFault::Kind::not_named) return "Error parse file:item=" + kit::hex8(f.index) + "\n";
    std::string s(file);
    s += ": record " + kit::hex8(f.index) + " (from byte offset " + std::to_string(f.start) + ") is cut off in its " +
         part_name(f.part);
    if (f.kind == RecordFault::Kind::no_room) {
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

// In place, bytes that run out before the file ends leave the record to the
// careful reading; where the file ends with them, the record is cut off.
bool RecordInPlace::run_out(RecordPart part) const {
    if (!ends_file_) return false;
    RecordFault f;
    f.kind = RecordFault::Kind::cut;
    f.part = part;
    f.index = index_;
    f.start = at_;
    f.end = at_ + static_cast<std::uint64_t>(end_ - begin_);
    return cursor_.fail(f);
}

bool RecordInPlace::no_room(std::size_t words, std::size_t lines) const {
    if (!ends_file_) return false;
    RecordFault f;
    f.kind = RecordFault::Kind::no_room;
    f.part = RecordPart::content;
    f.index = index_;
    f.start = at_;
    f.end = at_ + static_cast<std::uint64_t>(end_ - begin_);
    f.content_at = at_ + pos();
    f.words = words;
    f.lines = lines;
    f.need = std::uint64_t{words} * kWordSize + lines;
    return cursor_.fail(f);
}

std::size_t RecordInPlace::not_named() const {
    RecordFault f;
    f.kind = RecordFault::Kind::not_named;
    f.index = index_;
    f.start = at_;
    cursor_.fail(f);
    return 0;
}

void FileReader::fail_record() { kit::fail(kit::kStatusFailed, record_message(name(), cursor_.take())); }

void FileReader::read_record_across(std::uint32_t index, RecordView& r, kit::GrowingBytes& spill) {
    if (!cursor_.ok()) fail_record();
    RecordThrough in(in_, &spill, index, cursor_);
    [[maybe_unused]] const std::size_t size = decode_record(in, r);
    if (!cursor_.ok()) fail_record();
    assert(size == spill.size());
}

void FileReader::pass_record_across(std::uint32_t index) {
    if (!cursor_.ok()) fail_record();
    RecordThrough in(in_, nullptr, index, cursor_);
    RecordView r;
    decode_record(in, r);
    if (!cursor_.ok()) fail_record();
}

std::uint64_t copy_bytes(kit::Reader& in, kit::Writer& out, std::uint64_t count) {
    std::array<char, 1 << 16> piece;
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), count - done));
        const std::size_t got = in.read(piece.data(), want);
        out.write(piece.data(), got);
        done += got;
        if (got < want) break;
    }
    return done;
}

void copy_rest(kit::Reader& in, kit::Writer& out) {
    std::array<char, 1 << 16> piece;
    for (;;) {
        const std::size_t got = in.read(piece.data(), piece.size());
        out.write(piece.data(), got);
        if (got < piece.size()) return;
    }
}

}  // namespace scriptdata
