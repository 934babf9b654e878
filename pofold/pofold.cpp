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
#include "stream/command_line.hpp"
#include "stream/failure.hpp"
#include "stream/stream.hpp"

namespace pofold {
namespace {

const kit::CommandSyntax kCommand = {
    "pofold", "<file> <po file>",
    "Writes <file>.new (or <out file>): <file> with every text that has a translated\n"
    "entry in <po file> replaced by its translation. Untranslated and fuzzy entries\n"
    "keep the text; obsolete entries are ignored. Entries that match no text of\n"
    "<file> are counted in a warning. The texts' character set is the one the PO's\n"
    "X-Text-Charset field names (as pospill wrote it), unless --charset says it.\n",
    {{"--check", "", "read and check everything, write nothing, and list every problem"},
     {"--use-fuzzy", "", "take the translations of fuzzy entries too"},
     {"--strict", "", "entries that match no text are an error, and nothing is written"},
     {"--kind", "symbols|texts", "the kind of file, where its content does not tell"},
     kit::charset::kOption,
     {"-o", "<out file>", "the file to write, in place of <file>.new"}}};

// The most identities of a record's strings asked for in the filter at once.
constexpr std::uint32_t kAskedAhead = 16;

// Unmatched entries named in the warning; any after them are counted.
constexpr std::size_t kNamedUnmatched = 5;

struct Options {
    bool check = false;
    bool use_fuzzy = false;
    bool strict = false;
    std::optional<po::Kind> kind;
    const kit::charset::Charset* charset = nullptr;  // --charset
    std::string file;
    std::string po_file;
    std::string out_file;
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

// What is wrong with a PO, found as its entries are read for the fold, each
// as "PO:line: ...": a header charset other than UTF-8, a translation the
// file cannot hold, a second entry for the same text. Nothing is written
// where there is any (the output is dropped), and all are told. Holds
// nothing but the entries that the filter takes for repeats.
class PoChecks {
public:
    PoChecks(const Options& options, po::Kind kind) : options_(options), kind_(kind) {}

    // A header entry; the first one, before any other entry, may name the
    // texts' set in `set`.
    void header(const po::Entry& e, const kit::charset::Charset*& set, bool first) {
        const auto charset = po::header_charset(e.str);
        if (charset && !same_charset(*charset, "UTF-8") && !same_charset(*charset, "CHARSET")) {
            problem(e.str_line, "the header says charset=" + *charset +
                                    ", and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)");
        }
        const auto named = po::header_field(e.str, "X-Text-Charset");
        if (options_.charset != nullptr || !named) return;
        if (!first) {
            problem(e.str_line, "the header, which names the texts' character set, must be the PO's first entry");
            return;
        }
        set = kit::charset::find(*named);
        if (set == nullptr) {
            problem(e.str_line, "the header's X-Text-Charset names " + *named +
                                    ", a character set pofold does not know (" + kit::charset::known_names() + ")");
        }
    }

    // The texts are in `set`: from here on, entries come.
    void start(const kit::charset::Charset* set) { form_.emplace(set); }

    // An entry other than the header, as read (obsolete ones are not shown).
    void entry(const po::Entry& e) {
        // Each key is shown to the filter one entry late, its block asked
        // for when it is read, so that the filter's memory is there by then.
        key_of(key_, e);
        keys_->prefetch(key_);
        if (have_last_ && keys_->seen(last_key_)) suspects_.push_back(last_key_);
        std::swap(key_, last_key_);
        have_last_ = true;
        if (e.str.empty() || (e.fuzzy() && !options_.use_fuzzy)) return;
        if (!form_->to_file(e.str, bytes_)) {
            problem(e.str_line,
                    "the translation cannot be written in " + std::string(form_->charset_name()) + ": " + form_->why());
            return;
        }
        // A text is one line of the file.
        const std::string& t = bytes_;
        if (t.find('\n') != std::string::npos) {
            problem(e.str_line, "the translation holds a line end (\\n), which no text of " + options_.file + " can hold");
        }
        if (kind_ == po::Kind::texts && t.back() == '\r') {
            problem(e.str_line, "the translation ends in \\r, which a text archive takes for part of its line end");
        }
    }

    // After the last entry: the repeats that the filter suspects are told
    // exactly (the PO read once more only where there are any), and every
    // problem in the order of the PO's lines.
    std::vector<std::string> finish() {
        if (have_last_ && keys_->seen(last_key_)) suspects_.push_back(last_key_);
        have_last_ = false;
        keys_.reset();  // its memory, before the repeats take theirs
        if (!suspects_.empty()) repeats();
        std::stable_sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> lines;
        for (const auto& [line, what] : found_) lines.push_back(options_.po_file + ":" + std::to_string(line) + ": " + what);
        return lines;
    }

private:
    void problem(std::uint64_t line, std::string what) { found_.emplace_back(line, std::move(what)); }

    void repeats() {
        std::unordered_map<std::string, std::uint64_t> first_line;
        for (std::string& k : suspects_) first_line.emplace(std::move(k), 0);
        suspects_.clear();
        po::EntryReader po(options_.po_file);
        po::Entry e;
        std::string key;
        while (po.next(e)) {
            if (e.obsolete || e.is_header()) continue;
            key_of(key, e);
            const auto it = first_line.find(key);
            if (it == first_line.end()) continue;
            if (it->second == 0) {
                it->second = e.line;
            } else {
                problem(e.line, "a second entry for the same msgctxt and msgid (the first is at line " +
                                    std::to_string(it->second) + ")");
            }
        }
    }

    const Options& options_;
    const po::Kind kind_;
    std::optional<po::PoForm> form_;
    // Half the size of the identities' filter that the fold holds beside
    // it, so that the two stay within the memory of one run: a mistaken
    // repeat costs only a look at the PO's entries once more.
    std::optional<po::SeenFilter> keys_{std::in_place, 2};
    std::string key_;
    std::string last_key_;
    bool have_last_ = false;
    std::vector<std::string> suspects_;  // keys the filter has seen before
    std::string bytes_;                   // a translation in the file's set
    std::vector<std::pair<std::uint64_t, std::string>> found_;  // line, what
};

// The translations of a PO, taken in step with the texts of the file: a PO
// made from the file (and kept in its order by the gettext tools and most
// editors) is read one entry ahead of the text that wants it, and only the
// entries passed over on the way are held until their text comes. Every
// entry read is shown to the checks.
class Translations {
public:
    Translations(const Options& options, PoChecks& checks) : options_(options), checks_(checks), po_(options.po_file) {}

    // Reads the PO's first entry: the header, if it has one, may name the
    // texts' set, which this gives (--charset before it).
    const kit::charset::Charset* begin() {
        const kit::charset::Charset* set = options_.charset;
        if (po_.next(entry_)) {
            if (!entry_.obsolete && entry_.is_header()) {
                checks_.header(entry_, set, true);
            } else {
                pending_ = true;
            }
        }
        checks_.start(set);
        return set;
    }

    // The translation of a text of the file, or null when it keeps its source.
    const std::string* find(std::string_view context, std::string_view text) {
        if (!held_.empty()) {
            key_of(key_, context, text);
            if (const auto it = held_.find(key_); it != held_.end()) {
                found_ = std::move(it->second.text);
                held_.erase(it);
                return found_.empty() ? nullptr : &found_;
            }
        }
        while (next()) {
            const bool translated = !entry_.str.empty() && (!entry_.fuzzy() || options_.use_fuzzy);
            if (entry_.context && *entry_.context == context && entry_.id == text) {
                if (!translated) return nullptr;
                found_ = std::move(entry_.str);
                return &found_;
            }
            std::string key;
            key_of(key, entry_);
            Held& held = held_.try_emplace(std::move(key)).first->second;
            held.line = entry_.line;
            if (translated) held.text = std::move(entry_.str);
        }
        return nullptr;
    }

    // The lines of the entries that matched no text, in file order: those
    // held, and those after the last one taken (which are read to the end).
    std::vector<std::uint64_t> unmatched() {
        std::vector<std::uint64_t> lines;
        for (const auto& [key, held] : held_) lines.push_back(held.line);
        while (next()) lines.push_back(entry_.line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    // The next entry other than the header and obsolete ones, checked.
    bool next() {
        for (;;) {
            if (pending_) {
                pending_ = false;
            } else if (!po_.next(entry_)) {
                return false;
            }
            if (entry_.obsolete) continue;
            if (entry_.is_header()) {
                const kit::charset::Charset* ignored = nullptr;
                checks_.header(entry_, ignored, false);
                continue;
            }
            checks_.entry(entry_);
            return true;
        }
    }

    struct Held {
        std::string text;  // empty: the entry keeps the source text
        std::uint64_t line = 0;
    };

    const Options& options_;
    PoChecks& checks_;
    po::EntryReader po_;
    po::Entry entry_;
    bool pending_ = false;  // entry_ is read and not yet taken
    std::unordered_map<std::string, Held> held_;
    std::string key_;
    std::string found_;
};

// What a fold did.
struct Counts {
    std::uint64_t texts = 0;
    std::uint64_t replaced = 0;
    std::vector<std::uint64_t> unmatched;  // lines of the PO's entries that matched no text
    std::vector<std::string> problems;     // what is wrong with the PO (PoChecks)
};

// Makes the output once the inputs are open, so that it can be refused when
// it is one of them.
void open_output(kit::Writer& out, const std::string& name) {
    if (!out.open(name, kit::Translation::binary)) kit::fail(kit::kStatusFailed, "Error create output file " + name + ": " + out.reason() + "\n");
}

// Walks the file's texts in the order pospill does, replacing those with a
// translation, and reads the PO through; writes the result to `out` (opened
// as `out_name`, not closed) unless it is null.
Counts fold_symbols(Translations& translations, po::PoForm& form, scriptdata::FileReader& in, kit::Writer* out,
                    const std::string& out_name) {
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
    kit::Spill spill;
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
            // filter together, so that they do not wait for memory in turn.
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

Counts fold_texts(Translations& translations, po::PoForm& form, kit::Reader& in, kit::Writer* out,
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
    } texts{form, translations, out, counts, {}, {}, {}};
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
    Counts counts = data.kind() == po::Kind::symbols ? fold_symbols(translations, form, data.symbols(), out, out_name)
                                                     : fold_texts(translations, form, data.stream(), out, out_name);
    // Once the fold's own memory is given back: the repeats may read the
    // PO once more.
    counts.problems = checks.finish();
    return counts;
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

// Reads the options; a wrong command line is a usage failure.
Options parse_options(const kit::CommandLine& command) {
    Options o;
    o.check = command.has("--check");
    o.use_fuzzy = command.has("--use-fuzzy");
    o.strict = command.has("--strict");
    if (const auto given = command.value("--kind")) {
        po::Kind k;
        if (!po::parse_kind(*given, k)) kit::usage_failure(kCommand, "--kind takes symbols or texts");
        o.kind = k;
    }
    const std::vector<std::string>& operands = command.operands;
    if (operands.size() < 2) kit::usage_failure(kCommand, "takes a file and a PO file");
    if (operands.size() > 2) kit::usage_failure(kCommand, "too many files: " + operands[2]);
    o.file = operands[0];
    o.po_file = operands[1];
    o.out_file = command.value("-o").value_or(o.file + ".new");
    o.charset = kit::charset::from_option(command, kit::kStatusUsage);
    return o;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    const Options parsed = parse_options(*command);
    const Options& options = parsed;

    // The PO is read and checked as the file is folded; the output is kept
    // (closed) only where nothing is wrong, and else dropped as it would be
    // in any failed run, so a PO with a problem leaves it as it was.
    kit::Writer writer;
    const Counts counts = fold(options, options.check ? nullptr : &writer, options.out_file);
    if (!counts.problems.empty()) {
        for (const std::string& p : counts.problems) console.print(p + "\n");
        return kit::kStatusBadPo;
    }
    if (options.check) {
        for (const std::uint64_t line : counts.unmatched) {
            console.print(options.po_file + ":" + std::to_string(line) + ": matches no text of " + options.file + "\n");
        }
        console.print(options.file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                      " texts would be translated\n");
        return options.strict && !counts.unmatched.empty() ? kit::kStatusBadPo : 0;
    }
    if (options.strict && !counts.unmatched.empty()) {
        kit::fail(kit::kStatusBadPo, std::to_string(counts.unmatched.size()) + " entries of " + options.po_file +
                                         " match no text of " + options.file + ": " +
                                         named_lines(options, counts.unmatched) + "; nothing written (--strict)\n");
    }
    writer.close();
    if (!counts.unmatched.empty()) {
        console.print("warning: " + std::to_string(counts.unmatched.size()) + " entries of " + options.po_file +
                      " match no text of " + options.file + ": " + named_lines(options, counts.unmatched) + "\n");
    }
    console.print(options.out_file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                  " texts translated\n");
    return 0;
}

}  // namespace pofold
