#include "linelist/list_line.hpp"

#include "bytes/hex.hpp"
#include "bytes/scan.hpp"

namespace linelist {

std::string_view ListLine::text_of_other_line() {
    const std::string_view content = content_;
    const std::uint64_t line = list_.line_number();
    const bool headless = match_.heads() == 0;
    if (!headless && first_moved_ == 0) first_moved_ = line;
    if (content.empty() && !headless) {
        fault(line, "empty line, where the line of block " + kit::hex8(match_.first_number()) + " belongs");
        return content;
    }
    // Where heads ran past the line's first kWindow bytes, those were heads
    // as linespill wrote them, the first number among them.
    if (!window_kept_) {
        current_ = match_.first_number();
    } else {
        read_number(content, current_);
    }
    if (previous_ >= current_) wrong_order();
    previous_ = current_;
    if (list_.longer() || !window_kept_) {
        // Its last "@" could lie anywhere in it.
        fault(line, "a line of more than " + std::to_string(kWindow) +
                        " bytes must start with the number and name linespill wrote" +
                        (headless ? ", and it wrote none in front of this text" : ""));
        list_.skip_rest();
        return {};
    }
    const auto text = block_text(content);
    if (!text) {
        fault(line, "no \"@\" before the text");
        return content;
    }
    return *text;
}

void ListLine::wrong_order() {
    fault(list_.line_number(), "Wrong sort order " + kit::hex8(previous_) + " " + kit::hex8(current_));
}

void ListLine::extra(std::uint64_t line) {
    fault(line, "more lines than ou.csl has texts (" + std::to_string(texts_) + "); this is the first extra one");
}

void ListLine::finish() {
    const std::uint64_t lines = list_.line_number();
    if (list_ended_) {
        // Every text had its line: the list may leave out the heads of
        // names after the archive's last text.
        if (!short_ || utf16_said_) return;
        std::string what = lines == 0 ? "the list is empty"
                                      : "the list ends after " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
        what += ", but ou.csl has " + std::to_string(texts_) + (texts_ == 1 ? " text" : " texts");
        if (lines != 0) what += ": a line was deleted, or two were joined";
        if (first_moved_ != 0) {
            what += "; line " + std::to_string(first_moved_) + " is the first whose number and name are not those of ou.csl";
        }
        fault(lines + 1, what);
        return;
    }
    // Names after the last text: their list line holds those heads alone.
    if (taken_ && have_line_ && !(match_.exact() && match_.after_heads().empty() && !list_.longer())) {
        extra(list_.line_number());
        return;
    }
    while (list_.next()) {
        if (!list_.content().empty()) {
            extra(list_.line_number());
            return;
        }
    }
}

bool ListLine::more_bytes(void* self, std::string_view& piece) {
    ListLine& d = *static_cast<ListLine*>(self);
    d.window_kept_ = false;
    if (!d.list_.more()) return false;
    piece = d.list_.content();
    return true;
}

bool ListLine::more_converted(void* self, std::string_view& piece) {
    ListLine& d = *static_cast<ListLine*>(self);
    d.window_kept_ = false;
    if (!d.list_.more()) {
        d.flush_carried();
        return false;
    }
    piece = d.list_.content();
    d.converted_.clear();
    if (d.convert_piece(piece, d.converted_, d.list_.longer())) piece = d.converted_;
    return true;
}

void ListLine::convert_line() {
    characters_before_ = 0;
    carried_.clear();
    failed_ = false;
    // ASCII is the same bytes in every set: only other texts are converted.
    if (!list_.longer() && kit::all_ascii(content_)) return;
    converted_.clear();
    if (convert_piece(content_, converted_, list_.longer())) content_ = converted_;
}

namespace {

// The bytes at the end of `text` that begin a UTF-8 character whose other
// bytes are not in it: 0 to 3.
std::size_t cut_character(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

bool ListLine::convert_piece(std::string_view bytes, std::string& out, bool more_may_follow) {
    if (failed_) return false;
    std::string_view whole = carried_.join(bytes);
    if (more_may_follow) {
        const std::size_t cut = cut_character(whole);
        carried_.keep(whole.substr(whole.size() - cut));
        whole.remove_suffix(cut);
    }
    if (const kit::charset::Stop stop = charset_->from_utf8(whole, out)) {
        failed_ = true;
        fault(list_.line_number(), charset_->describe(stop, whole),
              characters_before_ + kit::charset::count_characters(whole.substr(0, stop.offset)) + 1);
        return false;
    }
    if (more_may_follow) characters_before_ += kit::charset::count_characters(whole);
    return true;
}

void ListLine::flush_carried() {
    if (carried_.empty() || failed_) return;
    piece_converted_.clear();
    convert_piece({}, piece_converted_, false);
}

}  // namespace linelist
