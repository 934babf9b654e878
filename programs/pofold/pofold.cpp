#include "pofold/pofold.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "charset/charset.hpp"
#include "po/po.hpp"
#include "po/texts.hpp"
#include "scriptdata/reader.hpp"
#include "scriptdata/record_writer.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/failure.hpp"
#include "stream/stream.hpp"

namespace pofold {
namespace {

const kit::CommandSyntax kCommand = {
    "pofold", "<file> [<file>...] <po file>",
    "Writes <file>.new (or <out file>): <file> with every text that has a translated\n"
    "entry in <po file> replaced by its translation. Untranslated and fuzzy entries\n"
    "keep the text; obsolete entries are ignored. Entries that match no text of\n"
    "<file> are counted in a warning. With several files (one PO made by msgcat\n"
    "from their templates), each entry goes to the files its references (#:) name,\n"
    "and an entry that names none of them is counted in a warning; each <file>.new\n"
    "is written only when all are. The texts' character set is the one the PO's\n"
    "X-Text-Charset field names (as pospill wrote it), unless --charset says it.\n"
    "Ends with the PO's statistics, its entries counted as msgfmt --statistics\n"
    "counts them, then those that match no text and the obsolete ones.\n",
    {{"--check", "", "read and check everything, write nothing, and list every problem"},
     {"--statistics", "", "read and check everything, write nothing, and print only the statistics"},
     {"--use-fuzzy", "", "take the translations of fuzzy entries too"},
     {"--strict", "", "entries that match no text are an error, and nothing is written"},
     {"--kind", "symbols|texts", "the kind of file, where its content does not tell"},
     kit::kCharsetOption,
     {"-o", "<out file>", "the file to write, in place of <file>.new (one file only)"}}};

// The most identities of a record's strings asked for in the set at once.
constexpr std::uint32_t kAskedAhead = 16;

// The first capacity of each part of the set of keys taken (1 MB in all):
// a PO of few entries takes little, and the set grows with the entries.
constexpr std::uint32_t kTakenFirst = 512;

// Unmatched entries named in the warning; any after them are counted.
constexpr std::size_t kNamedUnmatched = 5;

struct Options {
    bool check = false;
    bool statistics = false;  // --statistics
    bool use_fuzzy = false;
    bool strict = false;
    std::optional<po::Kind> kind;
    const kit::charset::Charset* charset = nullptr;  // --charset
    std::string file;
    std::vector<std::string> files;  // file and those after it, where several are given
    std::string po_file;
    std::string out_file;
};

// The entries of a PO, counted as msgfmt --statistics counts them: the
// header aside, an entry with an empty msgstr is untranslated, else a fuzzy
// one is fuzzy (also where --use-fuzzy takes it), else it is translated.
// Obsolete entries are counted apart.
struct Statistics {
    std::uint64_t translated = 0;
    std::uint64_t fuzzy = 0;
    std::uint64_t untranslated = 0;
    std::uint64_t obsolete = 0;

    void entry(const po::Entry& e) {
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
void key_of(std::string& key, std::string_view context, std::string_view id) {
    key.assign(context);
    key.push_back('\0');
    key.append(id);
}
void key_of(std::string& key, const po::Entry& e) {
    if (e.context) {
        key_of(key, *e.context, e.id);
    } else {
        key.assign("\x01");  // no identity starts with a zero byte
        key.push_back('\0');
        key.push_back('\0');
        key.append(e.id);
    }
}

bool same_charset(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The faults listed; any after them are counted.
constexpr std::size_t kListedFaults = 1000;

// What is wrong with a PO, found as its entries are read for the fold, each
// as "PO:LINE:COLUMN: ...": a line that breaks the format, a header charset
// other than UTF-8, a translation the file cannot hold, a second entry for
// the same text. Nothing is written where there is any (the output is
// dropped), and all are told, the same in a fold and in --check.
class PoChecks {
public:
    PoChecks(const Options& options, po::Kind kind) : options_(options), kind_(kind), file_(&options.file) {}

    // Several files: the entries checked next go to `file`, of `kind`.
    void aim(po::Kind kind, const std::string& file) {
        kind_ = kind;
        file_ = &file;
    }

    // A fault at `line` and `column` of the PO.
    void problem(std::uint64_t line, std::size_t column, std::string what) {
        ++faults_;
        if (found_.size() < kListedFaults) found_.push_back({line, column, std::move(what)});
    }

    // A header entry; the first one, before any other entry, may name the
    // texts' set in `set`. False when it names a charset other than UTF-8.
    bool header(const po::Entry& e, const kit::charset::Charset*& set, bool first) {
        bool utf8 = true;
        const auto charset = po::header_charset(e.str);
        if (charset && !same_charset(*charset, "CHARSET")) {
            const kit::charset::Charset* named = kit::charset::find(*charset);
            if (named == nullptr || !named->is_utf8()) {
                problem(e.str_line, e.str_column,
                        "the header says charset=" + *charset +
                            ", and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)");
                utf8 = false;
            }
        }
        const auto named = po::header_field(e.str, "X-Text-Charset");
        if (first) {
            header_line_ = e.str_line;
            names_set_ = named.has_value();
        }
        if (options_.charset != nullptr || !named) return utf8;
        if (!first) {
            problem(e.str_line, e.str_column, "the header, which names the texts' character set, must be the PO's first entry");
            return utf8;
        }
        set = kit::charset::find(*named);
        if (set == nullptr) {
            problem(e.str_line, e.str_column,
                    "the header's X-Text-Charset names " + *named + ", a character set pofold does not know (" +
                        kit::charset::known_names() + ")");
        }
        return utf8;
    }

    // The texts are in `set`: from here on, entries come.
    void start(const kit::charset::Charset* set) {
        form_.emplace(set);
        utf8_ = set == nullptr || set->is_utf8();
    }

    // An entry other than the header, as read (obsolete ones are not shown).
    void entry(const po::Entry& e) {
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
        if (kind_ == po::Kind::texts && t.back() == '\r') {
            problem(e.str_line, e.str_column, "the translation ends in \\r, which a text archive takes for part of its line end");
        }
    }

    // A text of the file that no PO can carry: it stays as it is, and tells
    // whether the file's texts are in a code page.
    void left_out(std::string_view text) {
        if (utf8_) watch_.original(text);
        if (!other_texts_) other_texts_ = kit::charset::text_kind(text) == kit::charset::TextKind::other;
    }

    // The faults in the order of the PO's lines, each "PO:LINE:COLUMN: ..."
    // without its line end, and a last line for those not listed.
    std::vector<std::string> finish() {
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found& a, const Found& b) { return a.line != b.line ? a.line < b.line : a.column < b.column; });
        std::vector<std::string> lines;
        for (const Found& f : found_) {
            lines.push_back(options_.po_file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what);
        }
        if (faults_ > found_.size()) lines.push_back(options_.po_file + ": " + std::to_string(faults_ - found_.size()) + " more faults");
        return lines;
    }
    std::uint64_t faults() const { return faults_; }

    // The warnings of a fold without a character set into a file whose texts
    // are code page bytes.
    std::vector<std::string> warnings() {
        std::vector<std::string> lines;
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

private:
    struct Found {
        std::uint64_t line;
        std::size_t column;
        std::string what;
    };

    const Options& options_;
    po::Kind kind_;
    const std::string* file_;  // the file that the entries go to
    std::optional<po::PoForm> form_;
    bool utf8_ = true;   // the texts are UTF-8
    std::string bytes_;  // a translation in the file's set
    std::vector<Found> found_;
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
        po::Kind kind;
        const std::string* path;  // as given, for messages
    };
    explicit Routes(std::vector<File> files) : files_(std::move(files)) {}

    std::size_t size() const { return files_.size(); }

    // Finds the files that `e` goes to (to()), and aims the checks at them:
    // a text archive's where any is one.
    void route(const po::Entry& e, PoChecks& checks) {
        to_.clear();
        for (const po::Comment& c : e.comments) {
            if (c.kind != ':') continue;
            std::string_view rest = c.text;
            while (!rest.empty()) {
                const std::size_t start = rest.find_first_not_of(" \t");
                if (start == std::string_view::npos) break;
                rest.remove_prefix(start);
                const std::string_view token = rest.substr(0, rest.find_first_of(" \t"));
                rest.remove_prefix(token.size());
                const std::size_t colon = token.rfind(':');
                if (colon == std::string_view::npos) continue;
                const std::string_view file = token.substr(0, colon);
                for (std::uint32_t i = 0; i < files_.size(); ++i) {
                    if (files_[i].name == file && std::find(to_.begin(), to_.end(), i) == to_.end()) to_.push_back(i);
                }
            }
        }
        if (to_.empty()) {
            checks.aim(po::Kind::symbols, kNoFile);
            return;
        }
        const File* aimed = &files_[to_.front()];
        for (const std::uint32_t i : to_) {
            if (files_[i].kind == po::Kind::texts) aimed = &files_[i];
        }
        checks.aim(aimed->kind, *aimed->path);
    }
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
    Translations(const Options& options, PoChecks& checks)
        : options_(options),
          checks_(checks),
          po_(options.po_file,
              [&checks](std::uint64_t line, std::size_t column, std::string what) { checks.problem(line, column, std::move(what)); },
              options.files.size() > 1) {}

    // Several files: the entries go to the files that `routes` tells, each
    // file's held apart (hold_all(), then take() before each file's walk).
    void route(Routes& routes) { routes_ = &routes; }

    // Several files: reads the whole PO after begin(), each entry held for
    // every file it goes to; the lines of those that go to none are kept
    // (nowhere()). A second entry for a text of a file is found here, as
    // every entry of the file is held.
    void hold_all() {
        tables_.resize(routes_->size());
        while (next()) {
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
    // Several files: the entries held for file `i`, for its walk.
    void take(std::size_t i) { held_ = std::move(tables_[i]); }
    const std::vector<std::uint64_t>& nowhere() const { return nowhere_; }

    // Reads the PO's first entry: the header, if it has one, may name the
    // texts' set, which this gives (--charset before it).
    const kit::charset::Charset* begin() {
        const kit::charset::Charset* set = options_.charset;
        if (po_.next(entry_)) {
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
            } else if (!po_.next(entry_)) {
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
            print_ = po::fingerprint(entry_key_);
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

    const Options& options_;
    PoChecks& checks_;
    po::EntryReader po_;
    po::Entry entry_;
    bool pending_ = false;  // entry_ is read and not yet taken
    std::string entry_key_;  // entry_'s key
    std::uint64_t print_ = 0;  // its fingerprint
    std::unordered_map<std::string, Held> held_;
    // The fingerprints of the keys of the entries taken by a text.
    po::FingerprintSet taken_{kTakenFirst};
    std::uint64_t last_taken_ = 0;  // the last one, not yet added to taken_
    bool have_taken_ = false;
    std::string key_;
    std::string found_;
    Statistics statistics_;  // of the entries read
    Routes* routes_ = nullptr;  // several files
    std::vector<std::unordered_map<std::string, Held>> tables_;  // the entries held for each of them
    std::vector<std::uint64_t> nowhere_;  // lines of the entries that go to none
};

// What a fold did.
struct Counts {
    std::uint64_t texts = 0;
    std::uint64_t replaced = 0;
    std::vector<std::uint64_t> unmatched;  // lines of the PO's entries that matched no text
    std::vector<std::string> problems;     // what is wrong with the PO (PoChecks)
    std::uint64_t faults = 0;              // how many things are, listed or not
    std::vector<std::string> warnings;     // of a fold that writes code page texts as UTF-8
    Statistics statistics;                 // of the PO's entries
};

// Makes the output once the inputs are open, so that it can be refused when
// it is one of them.
void open_output(kit::Writer& out, const std::string& name) {
    if (!out.open(name, kit::Translation::binary)) kit::fail(kit::kStatusFailed, "Error create output file " + name + ": " + out.reason() + "\n");
}

// Walks the file's texts in the order pospill does, replacing those with a
// translation, and reads the PO through; writes the result to `out` (opened
// as `out_name`, not closed) unless it is null.
Counts fold_symbols(Translations& translations, PoChecks& checks, po::PoForm& form, scriptdata::FileReader& in,
                    kit::Writer* out, const std::string& out_name) {
    in.read_version();
    const std::uint32_t count = in.read_count();
    if (out != nullptr) {
        open_output(*out, out_name);
        out->expect(in.stream().stored_size());
        out->put(static_cast<char>(scriptdata::kVersionByte));
        out->put_word_le(count);
        scriptdata::copy_bytes(in.stream(), *out, std::uint64_t{count} * scriptdata::kWordSize);
    } else {
        in.skip_sort_index(count);
    }
    Counts counts;
    po::Contexts contexts;
    scriptdata::RecordView record;
    kit::GrowingBytes spill;
    std::string strings;  // a record's string lines with translations in
    std::string name;  // the symbol's name as a msgctxt holds it
    std::string base;
    std::string bytes;  // a translation in the file's set
    for (std::uint32_t i = 0; i < count; ++i) {
        in.read_record(i, record, spill);
        if (record.content != scriptdata::Content::strings) {
            if (out != nullptr) scriptdata::write_record(*out, record, record.strings);
            continue;
        }
        const std::uint32_t n = record.descriptor.element_count;
        form.name(record.name, name);
        if (n > 1) {
            // The identities of the record's strings are asked for in the
            // set together, so that they do not wait for memory in turn.
            for (std::uint32_t k = 1; k <= n && k <= kAskedAhead; ++k) {
                po::string_identity(name, k, n, base);
                contexts.expect(base);
            }
        }
        po::StringLines lines(record.strings);
        std::string_view string;
        bool changed = false;
        strings.clear();
        for (std::uint32_t k = 1; lines.next(string); ++k) {
            po::string_identity(name, k, n, base);
            const std::string& context = contexts.take(base);
            const std::string* translation = nullptr;
            if (const auto po_text = string.empty() ? std::nullopt : form.of_text(string)) {
                ++counts.texts;
                translation = translations.find(context, *po_text);
            } else if (!string.empty()) {
                checks.left_out(string);
            }
            if (translation != nullptr) {
                ++counts.replaced;
                changed = true;
                form.to_file(*translation, bytes);  // checked as read: no output is kept otherwise
                strings += bytes;
            } else {
                strings += string;
            }
            strings += '\n';
        }
        if (out != nullptr) scriptdata::write_record(*out, record, changed ? std::string_view(strings) : record.strings);
    }
    if (out != nullptr) scriptdata::copy_rest(in.stream(), *out);
    counts.unmatched = translations.unmatched();
    return counts;
}

Counts fold_texts(Translations& translations, PoChecks& checks, po::PoForm& form, kit::Reader& in, kit::Writer* out,
                  const std::string& out_name) {
    if (out != nullptr) {
        open_output(*out, out_name);
        out->expect(in.stored_size());
    }
    Counts counts;
    // Copies the archive, each text with a translation replaced by it.
    struct Texts {
        po::PoForm& form;
        Translations& translations;
        PoChecks& checks;
        kit::Writer* out;
        Counts& counts;
        po::Contexts contexts;
        std::string block;  // the block name of the last name-marker line
        std::string bytes;  // a translation in the file's set

        void name(std::string_view name) {
            form.name(name, block);
            contexts.expect(block);  // its text comes a few lines on
        }
        void text(std::string_view text, std::uint64_t) {
            const std::string& context = contexts.take(block);
            const std::string* translation = nullptr;
            if (const auto po_text = text.empty() ? std::nullopt : form.of_text(text)) {
                ++counts.texts;
                translation = translations.find(context, *po_text);
            } else if (!text.empty()) {
                checks.left_out(text);
            }
            if (translation == nullptr) {
                copy(text);
                return;
            }
            ++counts.replaced;
            if (out == nullptr) return;
            form.to_file(*translation, bytes);  // checked as read: no output is kept otherwise
            out->write(bytes);
        }
        void copy(std::string_view bytes) {
            if (out != nullptr) out->write(bytes);
        }
    } texts{form, translations, checks, out, counts, {}, {}, {}};
    po::walk_archive(in, texts);
    counts.unmatched = translations.unmatched();
    return counts;
}

Counts fold(const Options& options, kit::Writer* out, const std::string& out_name) {
    // The file is opened once: where its kind is to be told from its first
    // bytes, before the PO (as its kind decides the PO's checks), else after
    // the PO is opened and its header read.
    po::DataFile data;
    if (!options.kind) data.open(options.file, std::nullopt);
    PoChecks checks(options, options.kind ? *options.kind : data.kind());
    Translations translations(options, checks);
    po::PoForm form(translations.begin());
    if (options.kind) data.open(options.file, options.kind);
    Counts counts = data.kind() == po::Kind::symbols
                        ? fold_symbols(translations, checks, form, data.symbols(), out, out_name)
                        : fold_texts(translations, checks, form, data.stream(), out, out_name);
    counts.problems = checks.finish();
    counts.faults = checks.faults();
    counts.warnings = checks.warnings();
    counts.statistics = translations.statistics();
    return counts;
}

// What a fold of several files did: each file's counts (the first also
// holds the PO's: problems, faults, warnings, statistics), and the lines of
// the entries that go to none of the files.
struct Folds {
    std::vector<Counts> files;
    std::vector<std::uint64_t> nowhere;
};

// Several files with one PO: the files are opened (and their kinds told)
// first, the PO is read whole into the entries held for each file
// (Translations::hold_all), then each file is folded in turn, its output
// opened in `outs` (null: none) and left for the caller to keep.
Folds fold_several(const Options& options, std::vector<kit::Writer>* outs) {
    const std::size_t n = options.files.size();
    std::vector<po::DataFile> data(n);
    if (!options.kind) {
        for (std::size_t i = 0; i < n; ++i) data[i].open(options.files[i], std::nullopt);
    }
    std::vector<Routes::File> files;
    for (std::size_t i = 0; i < n; ++i) {
        files.push_back({po::base_name(options.files[i]), options.kind ? *options.kind : data[i].kind(), &options.files[i]});
    }
    Routes routes(std::move(files));
    PoChecks checks(options, options.kind ? *options.kind : data[0].kind());
    Translations translations(options, checks);
    translations.route(routes);
    po::PoForm form(translations.begin());
    if (options.kind) {
        for (std::size_t i = 0; i < n; ++i) data[i].open(options.files[i], options.kind);
    }
    translations.hold_all();
    Folds folds;
    for (std::size_t i = 0; i < n; ++i) {
        translations.take(i);
        kit::Writer* out = outs != nullptr ? &(*outs)[i] : nullptr;
        const std::string out_name = options.files[i] + ".new";
        checks.aim(data[i].kind(), options.files[i]);
        folds.files.push_back(data[i].kind() == po::Kind::symbols
                                  ? fold_symbols(translations, checks, form, data[i].symbols(), out, out_name)
                                  : fold_texts(translations, checks, form, data[i].stream(), out, out_name));
    }
    folds.nowhere = translations.nowhere();
    Counts& first = folds.files.front();
    first.problems = checks.finish();
    first.faults = checks.faults();
    first.warnings = checks.warnings();
    first.statistics = translations.statistics();
    return folds;
}

// "PO:12, PO:40 and 3 more", for the warning about unmatched entries.
std::string named_lines(const Options& options, const std::vector<std::uint64_t>& lines) {
    std::string names;
    for (std::size_t i = 0; i < lines.size() && i < kNamedUnmatched; ++i) {
        if (i != 0) names += ", ";
        names += options.po_file + ":" + std::to_string(lines[i]);
    }
    if (lines.size() > kNamedUnmatched) names += " and " + std::to_string(lines.size() - kNamedUnmatched) + " more";
    return names;
}

// "3 translated messages", or "1 ..." with `one` for a count of one.
std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The statistics line: the PO's entries in the words of msgfmt --statistics
// (which leaves out a count of no fuzzy or untranslated entries), then what
// became of the fuzzy ones, those that match no text and the obsolete ones.
std::string statistics_line(const Options& options, const Statistics& s, std::uint64_t unmatched) {
    std::string line = options.po_file + ": " + counted(s.translated, "translated message", "translated messages");
    if (s.fuzzy != 0) line += ", " + counted(s.fuzzy, "fuzzy translation", "fuzzy translations");
    if (s.untranslated != 0) line += ", " + counted(s.untranslated, "untranslated message", "untranslated messages");
    line += ". ";
    if (s.fuzzy != 0) line += options.use_fuzzy ? "Fuzzy ones taken, " : "Fuzzy ones skipped, ";
    return line + counted(unmatched, "unmatched entry", "unmatched entries") + ", " +
           counted(s.obsolete, "obsolete entry", "obsolete entries") + " ignored.\n";
}

// Reads the options; a wrong command line is a usage failure.
Options parse_options(const kit::CommandLine& command) {
    Options o;
    o.check = command.has("--check");
    o.statistics = command.has("--statistics");
    o.use_fuzzy = command.has("--use-fuzzy");
    o.strict = command.has("--strict");
    if (const auto given = command.value("--kind")) {
        po::Kind k;
        if (!po::parse_kind(*given, k)) kit::usage_failure(kCommand, "--kind takes symbols or texts");
        o.kind = k;
    }
    const std::vector<std::string>& operands = command.operands;
    if (operands.size() < 2) kit::usage_failure(kCommand, "takes a file and a PO file");
    o.file = operands[0];
    o.files.assign(operands.begin(), operands.end() - 1);
    o.po_file = operands.back();
    if (o.files.size() > 1) {
        if (command.has("-o")) kit::usage_failure(kCommand, "-o takes one file: with several, each is written to <file>.new");
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (po::base_name(o.files[i]) == po::base_name(o.files[j])) {
                    kit::usage_failure(kCommand, o.files[j] + " and " + o.files[i] + " have the same name, which the PO's references cannot tell apart");
                }
            }
        }
    }
    o.out_file = command.value("-o").value_or(o.file + ".new");
    o.charset = kit::charset_option(command, kit::kStatusUsage);
    return o;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const Options parsed = parse_options(*command);
    const Options& options = parsed;
    const bool writes = !options.check && !options.statistics;

    // The PO is read and checked as the files are folded; the outputs are
    // kept (closed) only where nothing is wrong, and else dropped as they
    // would be in any failed run, so a PO with a problem leaves them as they
    // were.
    std::vector<kit::Writer> writers(options.files.size());
    Folds folds;
    std::vector<std::string> out_names;
    if (options.files.size() == 1) {
        folds.files.push_back(fold(options, writes ? &writers[0] : nullptr, options.out_file));
        out_names.push_back(options.out_file);
    } else {
        folds = fold_several(options, writes ? &writers : nullptr);
        for (const std::string& file : options.files) out_names.push_back(file + ".new");
    }
    const Counts& all = folds.files.front();
    if (all.faults != 0) {
        for (const std::string& p : all.problems) console.print(p + "\n");
        if (options.check) {
            console.print(std::to_string(all.faults) + (all.faults == 1 ? " fault in " : " faults in ") + options.po_file + "\n");
        }
        return kit::kStatusBadPo;
    }
    for (const std::string& w : all.warnings) console.print(w + "\n");
    // The entries that matched no text: for each file, and those that name
    // none of the files given; an entry counted once.
    std::vector<std::uint64_t> unmatched = folds.nowhere;
    for (const Counts& counts : folds.files) unmatched.insert(unmatched.end(), counts.unmatched.begin(), counts.unmatched.end());
    std::sort(unmatched.begin(), unmatched.end());
    unmatched.erase(std::unique(unmatched.begin(), unmatched.end()), unmatched.end());
    const std::string names_none = " name none of the files given";
    if (options.check) {
        for (std::size_t i = 0; i < folds.files.size(); ++i) {
            for (const std::uint64_t line : folds.files[i].unmatched) {
                console.print(options.po_file + ":" + std::to_string(line) + ": matches no text of " + options.files[i] + "\n");
            }
        }
        for (const std::uint64_t line : folds.nowhere) console.print(options.po_file + ":" + std::to_string(line) + ": names none of the files given\n");
        for (std::size_t i = 0; i < folds.files.size(); ++i) {
            console.print(options.files[i] + ": " + std::to_string(folds.files[i].replaced) + " of " +
                          std::to_string(folds.files[i].texts) + " texts would be translated\n");
        }
    }
    if (!writes) {
        console.print(statistics_line(options, all.statistics, unmatched.size()));
        return options.strict && !unmatched.empty() ? kit::kStatusBadPo : 0;
    }
    if (options.strict && !unmatched.empty()) {
        std::string message;
        for (std::size_t i = 0; i < folds.files.size(); ++i) {
            const std::vector<std::uint64_t>& lines = folds.files[i].unmatched;
            if (lines.empty()) continue;
            message += std::to_string(lines.size()) + " entries of " + options.po_file + " match no text of " +
                       options.files[i] + ": " + named_lines(options, lines) + "; nothing written (--strict)\n";
        }
        if (!folds.nowhere.empty()) {
            message += std::to_string(folds.nowhere.size()) + " entries of " + options.po_file + names_none + ": " +
                       named_lines(options, folds.nowhere) + "; nothing written (--strict)\n";
        }
        kit::fail(kit::kStatusBadPo, message);
    }
    for (kit::Writer& writer : writers) writer.close();
    for (std::size_t i = 0; i < folds.files.size(); ++i) {
        const std::vector<std::uint64_t>& lines = folds.files[i].unmatched;
        if (lines.empty()) continue;
        console.print("warning: " + std::to_string(lines.size()) + " entries of " + options.po_file + " match no text of " +
                      options.files[i] + ": " + named_lines(options, lines) + "\n");
    }
    if (!folds.nowhere.empty()) {
        console.print("warning: " + std::to_string(folds.nowhere.size()) + " entries of " + options.po_file + names_none +
                      ": " + named_lines(options, folds.nowhere) + "\n");
    }
    for (std::size_t i = 0; i < folds.files.size(); ++i) {
        console.print(out_names[i] + ": " + std::to_string(folds.files[i].replaced) + " of " +
                      std::to_string(folds.files[i].texts) + " texts translated\n");
    }
    console.print(statistics_line(options, all.statistics, unmatched.size()));
    return 0;
}

}  // namespace pofold
