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
#include "po/symbols.hpp"
#include "po/texts.hpp"
#include "po/translations.hpp"
#include "scriptdata/reader.hpp"
#include "scriptdata/record_writer.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "runtime/faults.hpp"
#include "fault/failure.hpp"
#include "stream/open.hpp"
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

// Unmatched entries named in the warning; any after them are counted.
constexpr std::size_t kNamedUnmatched = 5;

struct Options : po::FoldOptions {
    bool check = false;
    bool statistics = false;  // --statistics
    bool strict = false;
    std::optional<po::Kind> kind;
    std::string out_file;
};

// What a fold did.
struct Counts {
    std::uint64_t texts = 0;
    std::uint64_t replaced = 0;
    std::vector<std::uint64_t> unmatched;  // lines of the PO's entries that matched no text
    std::vector<kit::Fault> problems;      // what is wrong with the PO (po::PoChecks)
    std::uint64_t faults = 0;              // how many things are, listed or not
    std::vector<std::string> warnings;     // of a fold that writes code page texts as UTF-8
    po::Statistics statistics;                 // of the PO's entries
};

// Makes the output once the inputs are open, so that it can be refused when
// it is one of them.
void open_output(kit::Writer& out, const std::string& name) {
    kit::open_or_fail(out, name, kit::kStatusFailed, "Error create output file ", kit::Translation::binary);
}

// Walks the file's texts in the order pospill does, replacing those with a
// translation, and reads the PO through; writes the result to `out` (opened
// as `out_name`, not closed) unless it is null.
Counts fold_symbols(po::Translations& translations, po::PoChecks& checks, po::PoForm& form, scriptdata::FileReader& in,
                    kit::Writer* out, const std::string& out_name) {
    Counts counts;
    // Copies the file, each string with a translation replaced by it.
    struct Symbols {
        po::PoForm& form;
        po::Translations& translations;
        po::PoChecks& checks;
        kit::Writer* out;
        const std::string& out_name;
        Counts& counts;
        po::Contexts contexts;
        std::string strings;  // a record's string lines with translations in
        std::string bytes;    // a translation in the file's set
        bool changed = false;

        void sort_index(scriptdata::FileReader& in, std::uint32_t count) {
            if (out == nullptr) {
                in.skip_sort_index(count);
                return;
            }
            open_output(*out, out_name);
            out->expect(in.stream().stored_size());
            out->put(static_cast<char>(scriptdata::kVersionByte));
            out->put_word_le(count);
            scriptdata::copy_bytes(in.stream(), *out, std::uint64_t{count} * scriptdata::kWordSize);
        }
        void other(const scriptdata::RecordView& record) {
            if (out != nullptr) scriptdata::write_record(*out, record, record.strings);
        }
        void symbol(const scriptdata::RecordView& record, std::uint64_t, const std::string& name) {
            const std::uint32_t n = record.descriptor.element_count;
            if (n > 1) {
                // The identities of the record's strings are asked for in the
                // set together, so that they do not wait for memory in turn.
                for (std::uint32_t k = 1; k <= n && k <= kAskedAhead; ++k) {
                    po::string_identity(name, k, n, bytes);
                    contexts.expect(bytes);
                }
            }
            changed = false;
            strings.clear();
        }
        void string(std::string_view string, std::uint32_t, std::uint32_t, const std::string& base) {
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
        void end(const scriptdata::RecordView& record) {
            if (out != nullptr) scriptdata::write_record(*out, record, changed ? std::string_view(strings) : record.strings);
        }
    } symbols{form, translations, checks, out, out_name, counts, {}, {}, {}};
    po::walk_symbols(in, form, symbols);
    if (out != nullptr) scriptdata::copy_rest(in.stream(), *out);
    counts.unmatched = translations.unmatched();
    return counts;
}

Counts fold_texts(po::Translations& translations, po::PoChecks& checks, po::PoForm& form, kit::Reader& in, kit::Writer* out,
                  const std::string& out_name) {
    if (out != nullptr) {
        open_output(*out, out_name);
        out->expect(in.stored_size());
    }
    Counts counts;
    // Copies the archive, each text with a translation replaced by it.
    struct Texts {
        po::PoForm& form;
        po::Translations& translations;
        po::PoChecks& checks;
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
    po::PoChecks checks(options, options.kind ? *options.kind : data.kind());
    po::Translations translations(options, checks);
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
    std::vector<po::Routes::File> files;
    for (std::size_t i = 0; i < n; ++i) {
        files.push_back({po::base_name(options.files[i]), options.kind ? *options.kind : data[i].kind(), &options.files[i]});
    }
    po::Routes routes(std::move(files));
    po::PoChecks checks(options, options.kind ? *options.kind : data[0].kind());
    po::Translations translations(options, checks);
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
std::string statistics_line(const Options& options, const po::Statistics& s, std::uint64_t unmatched) {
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
        // Every fault is listed, in a fold as in --check: one PO fixed
        // at once, not one fault at a time.
        kit::Faults faults(console, true);
        for (const kit::Fault& f : all.problems) faults.report(options.po_file, f);
        if (all.faults > all.problems.size()) {
            console.print(options.po_file + ": " + std::to_string(all.faults - all.problems.size()) + " more faults\n");
        }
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
