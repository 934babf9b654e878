#include "po/texts.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"
#include "po/po.hpp"
#include "fault/failure.hpp"
#include "stream/stream.hpp"

namespace po {
std::uint64_t fingerprint(std::string_view bytes) {
    // Eight bytes at a time, each word folded in by a multiplication, then
    // the bits mixed so that each depends on every byte.
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ bytes.size();
    const auto fold = [&h](std::uint64_t w) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    };
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + at, 8);
        fold(w);
    }
    if (at != bytes.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + at, bytes.size() - at);
        fold(w);
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
}

void DataFile::open(const std::string& name, std::optional<Kind> given, kit::ReadAhead ahead) {
    if (!reader_.open(name, ahead)) {
        const char* what = given == Kind::symbols ? "Error open dat file " : "Error open input file ";
        kit::fail(kit::kStatusFailed, what + name + ": " + stream().reason() + "\n");
    }
    // The opening read the first bytes: the kind is told from them, and
    // the file is read on from there.
    const kit::Reader& in = stream();
    std::uint64_t size = in.remaining();
    // A pipe that ended within the first read is all there.
    if (size == kUnknownSize && in.buffered().size() < kit::Reader::kBufferSize) size = in.buffered().size();
    const std::optional<Kind> told = content_kind(in.buffered(), size);
    if (!given) {
        if (!told) {
            kit::fail(kit::kStatusBadPo, "Cannot tell what " + name +
                                             " is: neither a script data file nor a text archive (give --kind symbols "
                                             "or --kind texts)\n");
        }
        kind_ = *told;
        return;
    }
    // A script data file holds no text archive's lines, and a text archive
    // read as a script data file fails at its first byte: only the first
    // is told here, for the walk over texts would find none.
    if (*given == Kind::texts && told == Kind::symbols) {
        kit::fail(kit::kStatusBadPo, name + " is a script data file, not a text archive (--kind texts)\n");
    }
    kind_ = *given;
}

bool parse_kind(std::string_view word, Kind& kind) {
    if (word == "symbols") {
        kind = Kind::symbols;
        return true;
    }
    if (word == "texts") {
        kind = Kind::texts;
        return true;
    }
    return false;
}

void displayable(std::string_view bytes, std::string& out) {
    constexpr const auto& kDigits = kit::kHexDigits;
    out.clear();
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (std::size_t at = 0; at < bytes.size();) {
        // A run of ASCII that stands as it is, then a character or a byte escaped.
        const auto run = static_cast<std::size_t>(kit::ascii_run_end<'\0', '\x04'>(begin + at, end) - begin);
        out.append(bytes.substr(at, run - at));
        at = run;
        if (at == bytes.size()) break;
        if (const std::size_t length = character_at(bytes, at)) {
            out.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        const auto c = static_cast<unsigned char>(bytes[at]);
        const char escape[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
        out.append(escape, 4);
        ++at;
    }
}

namespace {

// `count` zero elements of T, their pages taken as they are written.
template <class T>
T* zeroed(std::size_t count) {
    void* p = std::calloc(count, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// The home slot of fingerprint `f` in a part of `capacity` slots: 32 bits
// below its top byte (which chose the part) scaled to the capacity.
std::uint32_t home(std::uint64_t f, std::uint32_t capacity) {
    return static_cast<std::uint32_t>(((f >> 24) & 0xFFFFFFFFu) * capacity >> 32);
}

}  // namespace

FingerprintSet::FingerprintSet(std::uint32_t first) {
    first = std::max<std::uint32_t>(first, 4);
    for (Part& p : parts_) {
        p.keys.reset(zeroed<std::uint64_t>(first));
        p.capacity = first;
    }
}

FingerprintSet::~FingerprintSet() = default;

void FingerprintSet::prefetch(std::uint64_t f) const {
    const Part& p = parts_[f >> 56];
    __builtin_prefetch(p.keys.get() + home(f, p.capacity), 1);
}

bool FingerprintSet::contains(std::uint64_t f) const {
    if (f == 0) f = 1;
    const Part& p = parts_[f >> 56];
    for (std::uint32_t i = home(f, p.capacity);;) {
        const std::uint64_t k = p.keys[i];
        if (k == f) return true;
        if (k == 0) return false;
        if (++i == p.capacity) i = 0;
    }
}

std::uint32_t FingerprintSet::slot(std::uint64_t& f, bool& added) {
    if (f == 0) f = 1;  // 0 marks an empty slot
    Part& p = parts_[f >> 56];
    for (;;) {
        std::uint32_t i = home(f, p.capacity);
        for (;;) {
            const std::uint64_t k = p.keys[i];
            if (k == f) {
                added = false;
                return i;
            }
            if (k == 0) break;
            if (++i == p.capacity) i = 0;
        }
        // Four fifths full at most, so that a search ends within a few slots.
        if (std::uint64_t{p.used + 1} * 5 <= std::uint64_t{p.capacity} * 4) {
            p.keys[i] = f;
            if (p.numbers) p.numbers[i] = 0;
            ++p.used;
            ++size_;
            added = true;
            return i;
        }
        grow(p);
    }
}

void FingerprintSet::grow(Part& p) {
    const std::uint32_t capacity = p.capacity + p.capacity / 2;
    std::unique_ptr<std::uint64_t[], Free> keys(zeroed<std::uint64_t>(capacity));
    std::unique_ptr<std::uint32_t[], Free> numbers;
    if (p.numbers) numbers.reset(zeroed<std::uint32_t>(capacity));
    for (std::uint32_t j = 0; j < p.capacity; ++j) {
        const std::uint64_t k = p.keys[j];
        if (k == 0) continue;
        std::uint32_t i = home(k, capacity);
        while (keys[i] != 0) {
            if (++i == capacity) i = 0;
        }
        keys[i] = k;
        if (numbers) numbers[i] = p.numbers[j];
    }
    p.keys = std::move(keys);
    p.numbers = std::move(numbers);
    p.capacity = capacity;
}

std::uint32_t& FingerprintSet::number(std::uint64_t f, std::uint32_t first) {
    Part& p = parts_[(f == 0 ? 1 : f) >> 56];
    if (!p.numbers) p.numbers.reset(zeroed<std::uint32_t>(p.capacity));
    bool added = false;
    const std::uint32_t i = slot(f, added);
    if (added) p.numbers[i] = first;
    return p.numbers[i];
}

const std::string& Contexts::take(std::string_view base, std::uint64_t f) {
    context_.assign(base);
    if (given_.add(f)) return context_;
    // A repeated identity: the first running suffix from the last one given
    // on that no identity given has yet.
    std::uint32_t& next = next_suffix_.number(f, 2);
    for (;; ++next) {
        context_.assign(base);
        context_ += '@';
        append_number(context_, next);
        if (given_.add(fingerprint(context_))) break;
    }
    ++next;
    return context_;
}

namespace {

// What keeps `text`, which carriable() refuses, out of a PO file.
Refusal refusal_of(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return Refusal::zero_byte;
    if (text.find('\x04') != std::string_view::npos) return Refusal::byte_04;
    return Refusal::not_utf8;
}

const char* why_refused(Refusal refusal) {
    switch (refusal) {
        case Refusal::zero_byte:
            return "it holds a zero byte";
        case Refusal::byte_04:
            return "it holds the byte 0x04, which gettext keeps for itself";
        case Refusal::not_utf8:
            break;
    }
    return kNotUtf8.data();
}

}  // namespace

PoForm::PoForm(const kit::charset::Charset* set) : set_(set != nullptr && !set->is_utf8() ? set : nullptr) {}

std::string_view PoForm::charset_name() const { return set_ != nullptr ? set_->name() : "UTF-8"; }

std::optional<std::string_view> PoForm::of_text(std::string_view text) {
    std::string_view form = text;
    if (set_ != nullptr) {
        buffer_.clear();
        if (const kit::charset::Stop stop = set_->to_utf8(text, buffer_)) {
            why_ = set_->describe(stop, text);
            refusal_ = Refusal::not_utf8;
            return std::nullopt;
        }
        form = buffer_;
    }
    if (!carriable(form)) {
        refusal_ = refusal_of(form);
        why_ = why_refused(refusal_);
        return std::nullopt;
    }
    return form;
}

bool PoForm::to_file(std::string_view text, std::string& out) {
    if (set_ == nullptr) {
        out.assign(text);
        return true;
    }
    out.clear();
    if (const kit::charset::Stop stop = set_->from_utf8(text, out)) {
        why_ = set_->describe(stop, text);
        return false;
    }
    return true;
}

void PoForm::name(std::string_view bytes, std::string& out) const {
    if (set_ != nullptr) {
        out.clear();
        if (!set_->to_utf8(bytes, out) && carriable(out)) return;
    }
    displayable(bytes, out);
}

void symbol_base(const PoForm& form, std::string_view name, std::uint32_t k, std::uint32_t n, std::string& out) {
    std::string formed;
    form.name(name, formed);
    string_identity(formed, k, n, out);
}

void string_identity(std::string_view name, std::uint32_t k, std::uint32_t n, std::string& out) {
    out.assign(name);
    if (n > 1) {
        out += '#';
        append_number(out, k);
    }
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

const char* why_not_carriable(std::string_view text) {
    return carriable(text) ? nullptr : why_refused(refusal_of(text));
}

std::string base_name(const std::string& path) {
    // Either separator, on every system: a name given with backslashes is
    // cut the same wherever the PO is written.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace po
