/*
 * Carries out the header checks, the warnings of a fold without a character set, the routing of an
 * entry to data files by its references, and the holding of every entry for each file.
 * PoChecks::header reads the header's charset and X-Text-Charset fields and notes the first
 * header's line for warnings(). Routes::route fills to() and aims the checks at one file before
 * the checks see the entry. hold_all swaps each file's table into held_, so that the single hold()
 * serves every file. finish orders the gathered faults by line and column.
 */
#include "po/translations.hpp"

#include <cctype>

namespace po {
namespace {

// Compares charset names byte by byte without regard to ASCII case, so names of different lengths
// never match. The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative
// values.
bool same_charset(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

bool PoChecks::header(const Entry& e, const kit::charset::Charset*& set, bool first) {
    bool utf8 = true;
    const auto charset = header_charset(e.str);
    // A charset spelled CHARSET, in any case, is passed over. Any other name that is unknown or
    // not UTF-8 is a problem, and the false return makes begin() turn off the reader's UTF-8
    // check.
    if (charset && !same_charset(*charset, "CHARSET")) {
        const kit::charset::Charset* named = kit::charset::find(*charset);
        if (named == nullptr || !named->is_utf8()) {
            problem(e.str_line, e.str_column,
                    "the header says charset=" + *charset +
                        ", and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)");
            utf8 = false;
        }
    }
    const auto named = header_field(e.str, "X-Text-Charset");
    if (first) {
        header_line_ = e.str_line;
        names_set_ = named.has_value();
    }
    // With --charset given, `set` keeps the value begin() put in it. For example, --charset cp1252
    // with X-Text-Charset cp1251 gives cp1252.
    if (options_.charset != nullptr || !named) return utf8;
    // A later header, which next() passes with first false, comes after start() has fixed the set.
    if (!first) {
        problem(e.str_line, e.str_column, "the header, which names the texts' character set, must be the PO's first entry");
        return utf8;
    }
    // An unknown name leaves `set` null, which start() takes for UTF-8 texts.
    set = kit::charset::find(*named);
    if (set == nullptr) {
        problem(e.str_line, e.str_column,
                "the header's X-Text-Charset names " + *named + ", a character set pofold does not know (" +
                    kit::charset::known_names() + ")");
    }
    return utf8;
}

std::vector<std::string> PoChecks::warnings() {
    std::vector<std::string> lines;
    // Warns only for a fold without --charset whose texts are taken as UTF-8 while left_out() met
    // a text that is neither ASCII nor UTF-8.
    if (options_.charset != nullptr || !utf8_ || !other_texts_) return lines;
    if (std::string w = watch_.warning(options_.po_file); !w.empty()) {
        w.pop_back();
        lines.push_back(std::move(w));
    }
    if (!names_set_) {
        lines.push_back(options_.po_file + ":" + std::to_string(header_line_ == 0 ? 1 : header_line_) +
                        ": warning: the header names no X-Text-Charset, and texts of " + options_.file +
                        " are not UTF-8: they stay as they are (pospill --charset NAME offers them, and writes "
                        "X-Text-Charset for pofold; pofold --charset NAME says it)");
    }
    return lines;
}

void Routes::route(const Entry& e, PoChecks& checks) {
    to_.clear();
    for (const Comment& c : e.comments) {
        // Only "#:" reference comments route an entry.
        if (c.kind != ':') continue;
        std::string_view rest = c.text;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const std::string_view token = rest.substr(0, rest.find_first_of(" \t"));
            rest.remove_prefix(token.size());
            // The file part runs up to the token's last ':'. With "#: a.dat:19 b.dat:4" the entry
            // goes to a.dat and b.dat; a token without ':' is skipped.
            const std::size_t colon = token.rfind(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view file = token.substr(0, colon);
            for (std::uint32_t i = 0; i < files_.size(); ++i) {
                // A file named by several references is added once, in the order it is first
                // named.
                if (files_[i].name == file && std::find(to_.begin(), to_.end(), i) == to_.end()) to_.push_back(i);
            }
        }
    }
    if (to_.empty()) {
        checks.aim(Kind::symbols, kNoFile);
        return;
    }
    // The last text archive among the routed files is preferred, since only that kind checks a
    // trailing \r; without one, the first routed file is used.
    const File* aimed = &files_[to_.front()];
    for (const std::uint32_t i : to_) {
        if (files_[i].kind == Kind::texts) aimed = &files_[i];
    }
    checks.aim(aimed->kind, *aimed->path);
}
// hold() moves entry_.str and entry_key_ away, so copies restore them for every file but the last.
// An entry routed to three files is copied twice and moved once.
void Translations::hold_all() {
    tables_.resize(routes_->size());
    while (next()) {
        // Same rule as find(): an empty msgstr, or a fuzzy one without --use-fuzzy, is held with
        // an empty text and keeps its source.
        const bool translated = !entry_.str.empty() && (!entry_.fuzzy() || options_.use_fuzzy);
        const std::vector<std::uint32_t>& to = routes_->to();
        if (to.empty()) nowhere_.push_back(entry_.line);
        for (std::size_t k = 0; k < to.size(); ++k) {
            // hold() takes the string and the key: each file but the last gets copies.
            const bool more = k + 1 < to.size();
            const std::string str = more ? entry_.str : std::string();
            const std::string key = more ? entry_key_ : std::string();
            std::swap(held_, tables_[to[k]]);
            hold(translated);
            std::swap(held_, tables_[to[k]]);
            if (more) {
                entry_.str = str;
                entry_key_ = key;
            }
        }
    }
}
std::vector<kit::Fault> PoChecks::finish() {
    // The stable sort keeps faults at the same line and column in the order they were met. Only
    // the first kListedFaults are in the list, and it is moved out, not copied.
    std::stable_sort(found_.begin(), found_.end(), [](const kit::Fault& a, const kit::Fault& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return std::move(found_);
}

}  // namespace po
