// The translations of a PO for a fold into data files, and what is checked
// as the PO is read: the PO's faults, a header that names another charset,
// a translation the file cannot hold, a second entry for a text. pofold
// reads a PO through these, in step with the walk over the file's texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "charset/charset.hpp"
#include "fault/cursor.hpp"
#include "po/po.hpp"
#include "po/texts.hpp"

namespace po {

// What a fold takes from its command line.
struct FoldOptions {
    bool use_fuzzy = false;
    const kit::charset::Charset* charset = nullptr;  // --charset
    std::string file;                // the (first) data file
    std::vector<std::string> files;  // all of them, where several are given
    std::string po_file;
};

// The first capacity of each part of the set of keys taken (1 MB in all):
// a PO of few entries takes little, and the set grows with the entries.
inline constexpr std::uint32_t kTakenFirst = 512;

// The entries of a PO, counted as msgfmt --statistics counts them: the
// header aside, an entry with an empty msgstr is untranslated, else a fuzzy
// one is fuzzy (also where --use-fuzzy takes it), else it is translated.
// Obsolete entries are counted apart.
struct Statistics {
    std::uint64_t translated = 0;
    std::uint64_t fuzzy = 0;
    std::uint64_t untranslated = 0;
    std::uint64_t obsolete = 0;

    void entry(const Entry& e) {
        if (e.str.empty()) {
            ++untranslated;
        } else if (e.fuzzy()) {
            ++fuzzy;
        } else {
            ++translated;
        }
    }
};

// What a text is looked up by: its identity and its source text, joined by
// a zero byte, which neither holds. An entry without msgctxt was made by
// another program: no text has such an identity, so it matches nothing.
inline void key_of(std::string& key, std::string_view context, std::string_view id) {
    key.assign(context);
    key.push_back('\0');
    key.append(id);
}
inline void key_of(std::string& key, const Entry& e) {
    if (e.context) {
        key_of(key, *e.context, e.id);
    } else {
        key.assign("\x01");  // no identity starts with a zero byte
        key.push_back('\0');
        key.push_back('\0');
        key.append(e.id);
    }
}

// The faults listed; any after them are counted.
inline constexpr std::size_t kListedFaults = 1000;

// What is wrong with a PO, found as its entries are read for the fold, each
// as "PO:LINE:COLUMN: ...": a line that breaks the format, a header charset
// other than UTF-8, a translation the file cannot hold, a second entry for
// the same text. Nothing is written where there is any (the output is
// dropped), and all are told, the same in a fold and in --check.
class PoChecks {
public:
    PoChecks(const FoldOptions& options, Kind kind) : options_(options), kind_(kind), file_(&options.file) {}

    // Several files: the entries checked next go to `file`, of `kind`.
    void aim(Kind kind, const std::string& file) {
        kind_ = kind;
        file_ = &file;
    }

    // A fault of the PO.
    void fault(kit::Fault fault) {
        ++faults_;
        if (found_.size() < kListedFaults) found_.push_back(std::move(fault));
    }
    void problem(std::uint64_t line, std::size_t column, std::string what) { fault({line, column, std::move(what)}); }

    // A header entry; the first one, before any other entry, may name the
    // texts' set in `set`. False when it names a charset other than UTF-8.
    bool header(const Entry& e, const kit::charset::Charset*& set, bool first);

    // The texts are in `set`: from here on, entries come.
    void start(const kit::charset::Charset* set) {
        form_.emplace(set);
        utf8_ = set == nullptr || set->is_utf8();
    }

    // An entry other than the header, as read (obsolete ones are not shown).
    void entry(const Entry& e) {
        if (e.str.empty() || (e.fuzzy() && !options_.use_fuzzy)) return;
        if (e.str_beyond_ascii && !watched_) {
            watched_ = true;
            watch_.edited(e.str_line, e.str);
        }
        const std::string* bytes = &e.str;  // UTF-8 texts take it as it is
        if (!utf8_) {
            if (!form_->to_file(e.str, bytes_)) {
                problem(e.str_line, e.str_column,
                        "the translation cannot be written in " + std::string(form_->charset_name()) + ": " + form_->why());
                return;
            }
            bytes = &bytes_;
        }
        // A text is one line of the file.
        const std::string& t = *bytes;
        if (t.find('\n') != std::string::npos) {
            problem(e.str_line, e.str_column, "the translation holds a line end (\\n), which no text of " + *file_ + " can hold");
        }
        if (kind_ == Kind::texts && t.back() == '\r') {
            problem(e.str_line, e.str_column, "the translation ends in \\r, which a text archive takes for part of its line end");
        }
    }

    // A text of the file that no PO can carry: it stays as it is, and tells
    // whether the file's texts are in a code page.
    void left_out(std::string_view text) {
        if (utf8_) watch_.original(text);
        if (!other_texts_) other_texts_ = kit::charset::text_kind(text) == kit::charset::TextKind::other;
    }

    // The faults in the order of the PO's lines; faults() tells how many
    // there are beyond those (kListedFaults at most).
    std::vector<kit::Fault> finish();
    std::uint64_t faults() const { return faults_; }

    // The warnings of a fold without a character set into a file whose texts
    // are code page bytes.
    std::vector<std::string> warnings();

private:
    const FoldOptions& options_;
    Kind kind_;
    const std::string* file_;  // the file that the entries go to
    std::optional<PoForm> form_;
    bool utf8_ = true;   // the texts are UTF-8
    std::string bytes_;  // a translation in the file's set
    std::vector<kit::Fault> found_;
    std::uint64_t faults_ = 0;
    kit::charset::EncodingWatch watch_;
    bool watched_ = false;      // the first translation beyond ASCII is shown to the watch
    bool other_texts_ = false;  // a text of the file is neither ASCII nor UTF-8
    bool names_set_ = false;    // the first header has an X-Text-Charset field
    std::uint64_t header_line_ = 0;
};

// Several files with one PO: the files each entry goes to, told by the file
// part of its references (the part of a "#:" token before its last ':', as
// in "a.dat:19" or "a.dat:record 0x12"). msgcat makes one entry of a text
// that several templates offer alike, with the references of all, so an
// entry goes to every file it names; one that names none goes nowhere.
class Routes {
public:
    struct File {
        std::string name;  // as references name it: without its folder
        Kind kind;
        const std::string* path;  // as given, for messages
    };
    explicit Routes(std::vector<File> files) : files_(std::move(files)) {}

    std::size_t size() const { return files_.size(); }

    // Finds the files that `e` goes to (to()), and aims the checks at them:
    // a text archive's where any is one.
    void route(const Entry& e, PoChecks& checks);
    const std::vector<std::uint32_t>& to() const { return to_; }

private:
    inline static const std::string kNoFile = "any file given";
    std::vector<File> files_;
    std::vector<std::uint32_t> to_;  // of the last entry routed
};

// The translations of a PO, taken in step with the texts of the file: a PO
// made from the file (and kept in its order by the gettext tools and most
// editors) is read one entry ahead of the text that wants it, and only the
// entries passed over on the way are held until their text comes. Every
// entry read is shown to the checks.
//
// A second entry for the same text is found as the PO is read, once: the
// texts' identities are unique, so no two texts share a key. While the
// first is held, the second is found there. Where the first was taken, the
// 64-bit fingerprint of its key is kept (at most 16 bytes an entry taken),
// and an entry read later with a key taken already, which no text can take,
// is the second entry for a text; an entry of another version never is.
class Translations {
public:
    Translations(const FoldOptions& options, PoChecks& checks)
        : options_(options),
          checks_(checks),
          po_(options.po_file, options.files.size() > 1) {}

    // Several files: the entries go to the files that `routes` tells, each
    // file's held apart (hold_all(), then take() before each file's walk).
    void route(Routes& routes) { routes_ = &routes; }

    // Several files: reads the whole PO after begin(), each entry held for
    // every file it goes to; the lines of those that go to none are kept
    // (nowhere()). A second entry for a text of a file is found here, as
    // every entry of the file is held.
    void hold_all();
    // Several files: the entries held for file `i`, for its walk.
    void take(std::size_t i) { held_ = std::move(tables_[i]); }
    const std::vector<std::uint64_t>& nowhere() const { return nowhere_; }

    // Reads the PO's first entry: the header, if it has one, may name the
    // texts' set, which this gives (--charset before it).
    const kit::charset::Charset* begin() {
        const kit::charset::Charset* set = options_.charset;
        if (read()) {
            if (!entry_.obsolete && entry_.is_header()) {
                if (!checks_.header(entry_, set, true)) po_.check_utf8(false);
            } else {
                pending_ = true;
            }
        }
        checks_.start(set);
        return set;
    }

    // The entries read so far, counted.
    const Statistics& statistics() const { return statistics_; }

    // The translation of a text of the file, or null when it keeps its source.
    const std::string* find(std::string_view context, std::string_view text) {
        if (!held_.empty()) {
            key_of(key_, context, text);
            if (const auto it = held_.find(key_); it != held_.end()) {
                taken(it->second.print);
                found_ = std::move(it->second.text);
                held_.erase(it);
                return found_.empty() ? nullptr : &found_;
            }
        }
        while (next()) {
            const bool translated = !entry_.str.empty() && (!entry_.fuzzy() || options_.use_fuzzy);
            if (entry_.context && *entry_.context == context && entry_.id == text) {
                taken(print_);
                if (!translated) return nullptr;
                found_ = std::move(entry_.str);
                return &found_;
            }
            hold(translated);
        }
        return nullptr;
    }

    // The lines of the entries that matched no text, in file order: those
    // held, and those after the last one taken (which are read to the end).
    std::vector<std::uint64_t> unmatched() {
        while (next()) hold(false);
        std::vector<std::uint64_t> lines;
        lines.reserve(held_.size());
        for (const auto& [key, held] : held_) lines.push_back(held.line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    // The PO's next entry in entry_; its faults are handed to the checks as
    // they are met, and reading goes on after them.
    bool read() {
        for (;;) {
            if (po_.next(entry_)) return true;
            if (po_.cursor()) return false;
            checks_.fault(po_.cursor().take());
        }
    }

    // Holds entry_ until its text comes, or tells that it is a second entry
    // for a text: one whose first was taken, or whose first is held.
    void hold(bool translated) {
        if (taken_.contains(print_)) {
            checks_.problem(entry_.line, entry_.column, "a second entry for the same msgctxt and msgid as an entry before it");
            return;
        }
        const auto [it, fresh] = held_.try_emplace(std::move(entry_key_));
        if (!fresh) {
            checks_.problem(entry_.line, entry_.column,
                            "a second entry for the same msgctxt and msgid (the first is at line " + std::to_string(it->second.line) + ")");
            return;
        }
        Held& held = it->second;
        held.line = entry_.line;
        held.column = entry_.column;
        held.print = print_;
        if (translated) held.text = std::move(entry_.str);
    }

    // An entry of key fingerprint `print` is taken by its text. The set is
    // told one entry late, its place asked for when the entry was read, so
    // that the set's memory is there by then.
    void taken(std::uint64_t print) {
        settle();
        last_taken_ = print;
        have_taken_ = true;
    }
    void settle() {
        if (have_taken_) taken_.add(last_taken_);
        have_taken_ = false;
    }

    // The next entry other than the header and obsolete ones, checked, its
    // key in entry_key_ and print_.
    bool next() {
        for (;;) {
            if (pending_) {
                pending_ = false;
            } else if (!read()) {
                settle();
                return false;
            }
            if (entry_.obsolete) {
                ++statistics_.obsolete;
                continue;
            }
            if (entry_.is_header()) {
                const kit::charset::Charset* ignored = nullptr;
                checks_.header(entry_, ignored, false);
                continue;
            }
            if (routes_ != nullptr) routes_->route(entry_, checks_);
            checks_.entry(entry_);
            statistics_.entry(entry_);
            key_of(entry_key_, entry_);
            print_ = fingerprint(entry_key_);
            taken_.prefetch(print_);
            settle();
            return true;
        }
    }

    struct Held {
        std::string text;  // empty: the entry keeps the source text
        std::uint64_t line = 0;
        std::size_t column = 0;
        std::uint64_t print = 0;  // the fingerprint of its key
    };

    const FoldOptions& options_;
    PoChecks& checks_;
    EntryReader po_;
    Entry entry_;
    bool pending_ = false;  // entry_ is read and not yet taken
    std::string entry_key_;  // entry_'s key
    std::uint64_t print_ = 0;  // its fingerprint
    std::unordered_map<std::string, Held> held_;
    // The fingerprints of the keys of the entries taken by a text.
    FingerprintSet taken_{kTakenFirst};
    std::uint64_t last_taken_ = 0;  // the last one, not yet added to taken_
    bool have_taken_ = false;
    std::string key_;
    std::string found_;
    Statistics statistics_;  // of the entries read
    Routes* routes_ = nullptr;  // several files
    std::vector<std::unordered_map<std::string, Held>> tables_;  // the entries held for each of them
    std::vector<std::uint64_t> nowhere_;  // lines of the entries that go to none
};

}  // namespace po
