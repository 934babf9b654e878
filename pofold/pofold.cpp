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

// Reads the whole PO once, before anything is written, and collects what is
// wrong with it, each as "PO:line: ...": a header charset other than UTF-8,
// a translation the file cannot hold, a second entry for the same text.
// Holds nothing but the entries that the filter takes for repeats.
std::vector<std::string> problems(const Options& options, po::Kind kind, const kit::charset::Charset*& set) {
    std::vector<std::pair<std::uint64_t, std::string>> found;  // line, what
    const auto problem = [&](std::uint64_t line, const std::string& what) { found.emplace_back(line, what); };
    const auto messages = [&] {
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> lines;
        for (const auto& [line, what] : found) lines.push_back(options.po_file + ":" + std::to_string(line) + ": " + what);
        return lines;
    };
    std::vector<std::string> suspects;  // keys the filter has seen before
    set = options.charset;
    std::optional<po::PoForm> form;  // once the header has said the set
    std::string bytes;
    {
        po::SeenFilter keys;
        po::EntryReader po(options.po_file);
        po::Entry e;
        std::string key;
        // Each key is shown to the filter one entry late, its block asked
        // for when it is read, so that the filter's memory is there by then.
        std::string last_key;
        bool have_last = false;
        while (po.next(e)) {
            if (e.obsolete) continue;
            if (e.is_header()) {
                const auto charset = po::header_charset(e.str);
                if (charset && !same_charset(*charset, "UTF-8") && !same_charset(*charset, "CHARSET")) {
                    problem(e.str_line, "the header says charset=" + *charset +
                                            ", and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)");
                }
                const auto named = po::header_field(e.str, "X-Text-Charset");
                if (options.charset == nullptr && named) {
                    set = kit::charset::find(*named);
                    if (set == nullptr) {
                        problem(e.str_line, "the header's X-Text-Charset names " + *named +
                                                ", a character set pofold does not know (" + kit::charset::known_names() + ")");
                    }
                }
                continue;
            }
            if (!form) form.emplace(set);
            key_of(key, e);
            keys.prefetch(key);
            if (have_last && keys.seen(last_key)) suspects.push_back(last_key);
            std::swap(key, last_key);
            have_last = true;
            if (e.str.empty() || (e.fuzzy() && !options.use_fuzzy)) continue;
            if (!form->to_file(e.str, bytes)) {
                problem(e.str_line, "the translation cannot be written in " + std::string(form->charset_name()) + ": " + form->why());
                continue;
            }
            // A text is one line of the file.
            const std::string& s = bytes;
            if (s.find('\n') != std::string::npos) {
                problem(e.str_line, "the translation holds a line end (\\n), which no text of " + options.file + " can hold");
            }
            if (kind == po::Kind::texts && s.find('\x1A') != std::string::npos) {
                problem(e.str_line, "the translation holds the byte 0x1A, which ends a text archive read as text");
            }
            if (kind == po::Kind::texts && s.back() == '\r') {
                problem(e.str_line, "the translation ends in \\r, which a text archive takes for part of its line end");
            }
        }
        if (have_last && keys.seen(last_key)) suspects.push_back(last_key);
    }
    if (suspects.empty()) return messages();
    // The keys the filter took for repeats, counted exactly.
    std::unordered_map<std::string, std::uint64_t> first_line;
    for (std::string& k : suspects) first_line.emplace(std::move(k), 0);
    po::EntryReader po(options.po_file);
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
            problem(e.line, "a second entry for the same msgctxt and msgid (the first is at line " + std::to_string(it->second) + ")");
        }
    }
    return messages();
}

// The translations of a PO, taken in step with the texts of the file: a PO
// made from the file (and kept in its order by the gettext tools and most
// editors) is read one entry ahead of the text that wants it, and only the
// entries passed over on the way are held until their text comes.
class Translations {
public:
    explicit Translations(const Options& options) : options_(options), po_(options.po_file) {}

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
        while (po_.next(entry_)) {
            if (entry_.obsolete || entry_.is_header()) continue;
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
    // held, and those after the last one taken.
    std::vector<std::uint64_t> unmatched() {
        std::vector<std::uint64_t> lines;
        for (const auto& [key, held] : held_) lines.push_back(held.line);
        while (po_.next(entry_)) {
            if (!entry_.obsolete && !entry_.is_header()) lines.push_back(entry_.line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    struct Held {
        std::string text;  // empty: the entry keeps the source text
        std::uint64_t line = 0;
    };

    const Options& options_;
    po::EntryReader po_;
    po::Entry entry_;
    std::unordered_map<std::string, Held> held_;
    std::string key_;
    std::string found_;
};

// What a fold did.
struct Counts {
    std::uint64_t texts = 0;
    std::uint64_t replaced = 0;
    std::vector<std::uint64_t> unmatched;  // lines of the PO's entries that matched no text
};

// Makes the output once the inputs are open, so that it can be refused when
// it is one of them.
void open_output(kit::Writer& out, const std::string& name) {
    if (!out.open(name, kit::Translation::binary)) kit::fail(kit::kStatusFailed, "Error create output file " + name + ": " + out.reason() + "\n");
}

// Walks the file's texts in the order pospill does, replacing those with a
// translation; writes the result to `out_name` unless it is empty.
Counts fold_symbols(const Options& options, po::PoForm& form, const std::string& out_name) {
    scriptdata::FileReader in;
    if (!in.open(options.file)) kit::fail(kit::kStatusFailed, "Error open dat file " + options.file + ": " + in.stream().reason() + "\n");
    Translations translations(options);
    kit::Writer writer;
    kit::Writer* const out = out_name.empty() ? nullptr : &writer;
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
                form.to_file(*translation, bytes);  // checked with the PO
                strings += bytes;
            } else {
                strings += string;
            }
            strings += '\n';
        }
        if (out != nullptr) scriptdata::write_record(*out, record, changed ? std::string_view(strings) : record.strings);
    }
    if (out != nullptr) {
        scriptdata::copy_rest(in.stream(), *out);
        out->close();
    }
    counts.unmatched = translations.unmatched();
    return counts;
}

Counts fold_texts(const Options& options, po::PoForm& form, const std::string& out_name) {
    kit::Reader in;
    if (!in.open(options.file, kit::Translation::binary)) {
        kit::fail(kit::kStatusFailed, "Error open input file " + options.file + ": " + in.reason() + "\n");
    }
    Translations translations(options);
    kit::Writer writer;
    kit::Writer* const out = out_name.empty() ? nullptr : &writer;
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
            form.to_file(*translation, bytes);  // checked with the PO
            out->write(bytes);
        }
        void copy(std::string_view bytes) {
            if (out != nullptr) out->write(bytes);
        }
    } texts{form, translations, out, counts, {}, {}, {}};
    po::walk_archive(in, texts);
    if (out != nullptr) out->close();
    counts.unmatched = translations.unmatched();
    return counts;
}

Counts fold(const Options& options, po::Kind kind, const kit::charset::Charset* set, const std::string& out_name) {
    po::PoForm form(set);
    return kind == po::Kind::symbols ? fold_symbols(options, form, out_name) : fold_texts(options, form, out_name);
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
    const po::Kind kind = options.kind ? *options.kind : po::recognise(options.file);

    // The whole PO is read and checked before anything is written.
    const kit::charset::Charset* set = nullptr;  // of the texts: --charset, or as the PO says
    const std::vector<std::string> wrong = problems(options, kind, set);
    if (!wrong.empty()) {
        for (const std::string& p : wrong) console.print(p + "\n");
        return kit::kStatusBadPo;
    }

    // A check, or the matching that --strict asks for before anything is
    // written, walks the file without writing.
    if (options.check || options.strict) {
        const Counts counts = fold(options, kind, set, "");
        if (options.check) {
            for (const std::uint64_t line : counts.unmatched) {
                console.print(options.po_file + ":" + std::to_string(line) + ": matches no text of " + options.file + "\n");
            }
            console.print(options.file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                          " texts would be translated\n");
            return options.strict && !counts.unmatched.empty() ? kit::kStatusBadPo : 0;
        }
        if (!counts.unmatched.empty()) {
            kit::fail(kit::kStatusBadPo, std::to_string(counts.unmatched.size()) + " entries of " + options.po_file +
                                             " match no text of " + options.file + ": " +
                                             named_lines(options, counts.unmatched) + "; nothing written (--strict)\n");
        }
    }

    const Counts counts = fold(options, kind, set, options.out_file);
    if (!counts.unmatched.empty()) {
        console.print("warning: " + std::to_string(counts.unmatched.size()) + " entries of " + options.po_file +
                      " match no text of " + options.file + ": " + named_lines(options, counts.unmatched) + "\n");
    }
    console.print(options.out_file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                  " texts translated\n");
    return 0;
}

}  // namespace pofold
