#include "pofold/pofold.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "po/po.hpp"
#include "po/texts.hpp"
#include "scriptdata/reader.hpp"
#include "scriptdata/record_writer.hpp"
#include "stream/failure.hpp"
#include "stream/stream.hpp"

namespace pofold {
namespace {

constexpr char kUsage[] =
    "Usage:  pofold [--check] [--use-fuzzy] [--strict] [--kind symbols|texts] <file> <po file> [-o <out file>]\n";
constexpr char kHelp[] =
    "Usage:  pofold [--check] [--use-fuzzy] [--strict] [--kind symbols|texts] <file> <po file> [-o <out file>]\n"
    "Writes <file>.new (or <out file>): <file> with every text that has a translated\n"
    "entry in <po file> replaced by its translation. Untranslated and fuzzy entries\n"
    "keep the text (--use-fuzzy takes fuzzy ones); obsolete entries are ignored.\n"
    "Entries that match no text of <file> are counted in a warning; --strict makes\n"
    "them an error. --check validates everything and writes nothing.\n";

// Unmatched entries named in the warning; any after them are counted.
constexpr std::size_t kNamedUnmatched = 5;

struct Options {
    bool check = false;
    bool use_fuzzy = false;
    bool strict = false;
    std::optional<po::Kind> kind;
    std::string file;
    std::string po_file;
    std::string out_file;
};

// What a text is looked up by: its identity and its source text, joined by
// a zero byte, which neither holds.
std::string key_of(std::string_view context, std::string_view id) {
    std::string key;
    key.reserve(context.size() + 1 + id.size());
    key.append(context);
    key.push_back('\0');
    key.append(id);
    return key;
}

struct Translation {
    std::string text;        // empty: the entry keeps the source text
    std::uint64_t line = 0;  // the line of the entry's msgid (or msgctxt)
    bool used = false;
};

// The entries of the PO, and what is wrong with them, each as "PO:line: ...".
class Translations {
public:
    Translations(const Options& options, po::Kind kind) : options_(options), kind_(kind) {}

    void read() {
        po::read_file(options_.po_file, [this](po::Entry& e) { take(e); });
    }

    // The translation of a text of the file, or null when it keeps its source.
    const std::string* find(std::string_view context, std::string_view text) {
        key_.clear();
        key_.append(context);
        key_.push_back('\0');
        key_.append(text);
        const auto it = map_.find(key_);
        if (it == map_.end()) return nullptr;
        it->second.used = true;
        return it->second.text.empty() ? nullptr : &it->second.text;
    }

    const std::vector<std::string>& problems() const { return problems_; }

    // The lines of the entries that matched no text, in file order.
    std::vector<std::uint64_t> unmatched() const {
        std::vector<std::uint64_t> lines;
        for (const auto& [key, t] : map_) {
            if (!t.used) lines.push_back(t.line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    void problem(std::uint64_t line, const std::string& what) {
        problems_.push_back(options_.po_file + ":" + std::to_string(line) + ": " + what);
    }

    void take(po::Entry& e) {
        if (e.obsolete) return;
        if (e.is_header()) {
            const auto charset = po::header_charset(e.str);
            if (charset && !same_charset(*charset, "UTF-8") && !same_charset(*charset, "CHARSET")) {
                problem(e.str_line, "the header says charset=" + *charset +
                                        ", and the texts are UTF-8 (msgconv --to-code=UTF-8 converts the file)");
            }
            return;
        }
        // An entry without msgctxt was made by another program: no text has
        // such an identity, so it is counted as unmatched.
        std::string key = key_of(e.context ? *e.context : std::string("\x01"), e.id);
        const bool translated = !e.str.empty() && (!e.fuzzy() || options_.use_fuzzy);
        if (translated) check_holdable(e);
        const auto [it, fresh] = map_.try_emplace(std::move(key));
        if (!fresh) {
            problem(e.line, "a second entry for the same msgctxt and msgid (the first is at line " +
                                std::to_string(it->second.line) + ")");
            return;
        }
        it->second.line = e.line;
        if (translated) it->second.text = std::move(e.str);
    }

    // A translation the file cannot hold: a text is one line of the file.
    void check_holdable(const po::Entry& e) {
        const std::string& s = e.str;
        if (s.find('\n') != std::string::npos) {
            problem(e.str_line, "the translation holds a line end (\\n), which no text of " + options_.file + " can hold");
        }
        if (kind_ == po::Kind::texts && s.find('\x1A') != std::string::npos) {
            problem(e.str_line, "the translation holds the byte 0x1A, which ends a text archive read as text");
        }
        if (kind_ == po::Kind::texts && s.back() == '\r') {
            problem(e.str_line, "the translation ends in \\r, which a text archive takes for part of its line end");
        }
    }

    static bool same_charset(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
        }
        return true;
    }

    const Options& options_;
    po::Kind kind_;
    std::unordered_map<std::string, Translation> map_;
    std::vector<std::string> problems_;
    std::string key_;
};

// What a fold did.
struct Counts {
    std::uint64_t texts = 0;
    std::uint64_t replaced = 0;
};

// Walks the file's texts in the order pospill does, replacing those with a
// translation; writes the result to `out` unless it is null.
Counts fold_symbols(const Options& options, Translations& translations, kit::Writer* out) {
    scriptdata::FileReader in;
    if (!in.open(options.file)) kit::fail(kit::kStatusFailed, "Error open dat file:" + options.file + "\n");
    in.read_version();
    const std::uint32_t count = in.read_count();
    if (out != nullptr) {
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
    std::string spill;
    std::string strings;  // a record's string lines with translations in
    for (std::uint32_t i = 0; i < count; ++i) {
        in.read_record(i, record, spill);
        if (record.content != scriptdata::Content::strings) {
            if (out != nullptr) scriptdata::write_record(*out, record, record.strings);
            continue;
        }
        const std::uint32_t n = record.descriptor.element_count;
        po::StringLines lines(record.strings);
        std::string_view string;
        bool changed = false;
        strings.clear();
        for (std::uint32_t k = 1; lines.next(string); ++k) {
            const std::string& context = contexts.take(po::symbol_base(record.name, k, n));
            const std::string* translation = nullptr;
            if (!string.empty() && po::carriable(string)) {
                ++counts.texts;
                translation = translations.find(context, string);
            }
            if (translation != nullptr) {
                ++counts.replaced;
                changed = true;
                strings += *translation;
            } else {
                strings += string;
            }
            strings += '\n';
        }
        if (out != nullptr) scriptdata::write_record(*out, record, changed ? std::string_view(strings) : record.strings);
    }
    if (out != nullptr) scriptdata::copy_rest(in.stream(), *out);
    return counts;
}

Counts fold_texts(const Options& options, Translations& translations, kit::Writer* out) {
    kit::Reader in;
    if (!in.open(options.file, kit::Translation::binary)) kit::fail(kit::kStatusFailed, "Error open input file:" + options.file + "\n");
    if (out != nullptr) out->expect(in.stored_size());
    Counts counts;
    po::Contexts contexts;
    std::string block;
    std::string spill;
    std::string_view line;
    while (in.read_line(line, spill)) {
        const po::ArchiveLine a = po::parse_archive_line(line);
        if (a.has_name) block = po::displayable(a.name);
        const std::string* translation = nullptr;
        if (a.has_text) {
            const std::string& context = contexts.take(block);
            if (!a.text.empty() && po::carriable(a.text)) {
                ++counts.texts;
                translation = translations.find(context, a.text);
            }
        }
        if (out == nullptr) continue;
        if (translation == nullptr) {
            out->write(line);
            continue;
        }
        ++counts.replaced;
        out->write(a.body.substr(0, a.text_at));
        out->write(*translation);
        out->write(line.substr(a.body.size()));  // the line end as it was
    }
    return counts;
}

Counts fold(const Options& options, po::Kind kind, Translations& translations, kit::Writer* out) {
    return kind == po::Kind::symbols ? fold_symbols(options, translations, out) : fold_texts(options, translations, out);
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

// Reads the options; a message and the usage for a wrong command line.
std::optional<Options> parse_options(const std::vector<std::string>& args, kit::Console& console) {
    Options o;
    std::vector<std::string> operands;
    const auto wrong = [&console](const std::string& what) {
        console.print(what + "\n" + kUsage);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--check") {
            o.check = true;
        } else if (a == "--use-fuzzy") {
            o.use_fuzzy = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--kind") {
            po::Kind k;
            if (i + 1 == args.size() || !po::parse_kind(args[i + 1], k)) return wrong("--kind takes symbols or texts");
            o.kind = k;
            ++i;
        } else if (a == "-o") {
            if (i + 1 == args.size()) return wrong("-o takes the name of the file to write");
            o.out_file = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return wrong("Unknown option " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) return wrong(operands.size() < 2 ? "pofold takes a file and a PO file" : "Too many files: " + operands[2]);
    o.file = operands[0];
    o.po_file = operands[1];
    if (o.out_file.empty()) o.out_file = o.file + ".new";
    return o;
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    if (auto status = kit::standard_options(args, console, "pofold", kHelp)) return *status;
    const std::optional<Options> parsed = parse_options(args, console);
    if (!parsed) return kit::kStatusBadPo;
    const Options& options = *parsed;
    const po::Kind kind = options.kind ? *options.kind : po::recognise(options.file);

    // The whole PO is read and checked before anything is written.
    Translations translations(options, kind);
    translations.read();
    if (!translations.problems().empty()) {
        for (const std::string& p : translations.problems()) console.print(p + "\n");
        return kit::kStatusBadPo;
    }

    // A check, or the matching that --strict asks for before anything is
    // written, walks the file without writing.
    Counts counts;
    std::vector<std::uint64_t> unmatched;
    if (options.check || options.strict) {
        counts = fold(options, kind, translations, nullptr);
        unmatched = translations.unmatched();
        if (options.check) {
            for (const std::uint64_t line : unmatched) {
                console.print(options.po_file + ":" + std::to_string(line) + ": matches no text of " + options.file + "\n");
            }
            console.print(options.file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                          " texts would be translated\n");
            return options.strict && !unmatched.empty() ? kit::kStatusBadPo : 0;
        }
        if (!unmatched.empty()) {
            kit::fail(kit::kStatusBadPo, std::to_string(unmatched.size()) + " entries of " + options.po_file +
                                      " match no text of " + options.file + ": " + named_lines(options, unmatched) +
                                      "; nothing written (--strict)\n");
        }
    }

    kit::Writer out;
    if (!out.open(options.out_file, kit::Translation::binary)) kit::fail(kit::kStatusFailed, "Error create output file:" + options.out_file + "\n");
    counts = fold(options, kind, translations, &out);
    out.close();
    unmatched = translations.unmatched();
    if (!unmatched.empty()) {
        console.print("warning: " + std::to_string(unmatched.size()) + " entries of " + options.po_file +
                      " match no text of " + options.file + ": " + named_lines(options, unmatched) + "\n");
    }
    console.print(options.out_file + ": " + std::to_string(counts.replaced) + " of " + std::to_string(counts.texts) +
                  " texts translated\n");
    return 0;
}

}  // namespace pofold
