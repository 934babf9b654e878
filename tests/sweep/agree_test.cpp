// The check and the fold agree, over the sweep's corpus: for every cut and
// changed symbol dump, line list and PO file, with and without --charset,
// `--check` reports a fault exactly when the fold fails, and its first line
// is the fold's message: the same file, line, column and words. A check that
// fails ends with the count of its faults and the fold's status; one that
// passes ends with status 0, as the fold does. Only the programs' command
// lines, messages and statuses are looked at, so that any decoder behind them
// is held to the same property.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "linefold/linefold.hpp"
#include "linespill/linespill.hpp"
#include "pofold/pofold.hpp"
#include "pospill/pospill.hpp"
#include "runtime/program.hpp"
#include "symfold/symfold.hpp"
#include "symspill/symspill.hpp"
#include "tools/fixtures/sample_inputs.hpp"
#include "tools/fixtures/scriptdata_fixture.hpp"
#include "variants.hpp"

namespace {

#if defined(__GLIBC__)
// The programs' stream buffers come and go with every run: kept on the heap
// instead of being mapped and unmapped each time.
const bool g_heap_kept = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();
#endif

namespace samples = kit_fixtures::samples;
using kit_sweep::get_file;
using kit_sweep::put_file;
using kit_sweep::Variant;

// Single-byte changes per input, after its cuts.
constexpr int kChanges = 150;
// Characters put in at seeded places, per input.
constexpr int kInsertions = 100;

// Characters that the sets tell apart: in cp1252 and not in cp932 (e-acute),
// in cp932 and not in cp1252 (a kanji), in neither (U+0E01), a lead byte
// alone, a code page byte, and what the formats give a meaning to.
const std::string_view kInserted[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xE0\xB8\x81", "\xE6\x97", "\xE9", "\x82",
                                      "\"",       "\\",           "\\x",          "@",        "^",    "\r",
                                      "\n",       "\t",           "#",            "\x1A",     "\xEF\xBB\xBF",
                                      std::string_view("\0", 1)};

// The cuts and single-byte changes of the sweep, then seeded insertions.
void for_each_input(const std::string& valid, std::uint64_t seed, const std::function<bool(const Variant&)>& f) {
    bool go_on = true;
    kit_sweep::for_each_variant(valid, seed, kChanges, [&](const Variant& v) { return go_on = f(v); });
    std::mt19937_64 rng(seed ^ 0x9E3779B97F4A7C15u);
    for (int k = 0; go_on && k < kInsertions; ++k) {
        const std::size_t pos = rng() % (valid.size() + 1);
        const std::string_view what = kInserted[rng() % std::size(kInserted)];
        std::string changed = valid;
        changed.insert(pos, what);
        std::string shown;
        for (const char c : what) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s%02X", shown.empty() ? "" : " ", static_cast<unsigned char>(c));
            shown += hex;
        }
        go_on = f({changed, shown + " put in at byte " + std::to_string(pos), std::nullopt});
    }
}

// A template with every entry translated by its own text, as msgen makes it.
std::string translated(std::string_view pot) {
    std::string out;
    std::string id;  // the msgid's string, its continued lines included
    bool in_id = false;
    for (std::size_t at = 0; at < pot.size();) {
        const std::size_t lf = std::min(pot.find('\n', at), pot.size() - 1);
        const std::string_view line = pot.substr(at, lf + 1 - at);
        at = lf + 1;
        if (line.starts_with("msgid ")) {
            id = line.substr(6);
            in_id = true;
        } else if (in_id && line.starts_with('"')) {
            id += line;
        } else {
            in_id = false;
            if (line == "msgstr \"\"\n" && id != "\"\"\n") {
                out += "msgstr " + id;
                continue;
            }
        }
        out += line;
    }
    return out;
}

// A small script data file whose texts and names every set here carries:
// cp932's double-byte characters are cp1252 bytes as well.
samples::Sample code_page_script() {
    namespace sc = kit_fixtures::script;
    sc::File f;
    f.records = {sc::string_list("gr\x93\xfa", {"K\x93\xfaig", "a@b"}), sc::word_list("w", 1, {1, 0xFFFFFFFF}),
                 sc::one_word("five", 5, 7), sc::string_list("one", {"x^y"}), sc::string_list("", {""})};
    f.tail = "tail";
    return {"code page", f.bytes(), f.dump(), 0};
}

// A data file, and whether the edited file is saved with CR LF line ends.
struct Source {
    samples::Sample sample;
    bool crlf = false;
};

// One edited format: the program that writes it from a data file, the one
// that folds it back, and the data files it is made from.
struct Format {
    const char* name;
    kit::Program spill;
    kit::Program fold;
    const char* data_file;      // the data file's name
    const char* spilled_file;   // what the spill writes
    const char* edited_file;    // what the fold reads
    std::vector<std::string> fold_args;
    bool po = false;  // the spilled file is a template, translated before the fold
    std::vector<Source> data;
};

std::vector<Format> formats() {
    const auto scripts = samples::script_files();
    const auto archives = samples::text_archives();
    const auto named = [](const std::vector<samples::Sample>& from, std::string_view name) {
        return *std::find_if(from.begin(), from.end(), [&](const samples::Sample& s) { return s.name == name; });
    };
    const samples::Sample code_page = code_page_script();
    return {
        {"symbol dump", symspill::run, symfold::run, "f.dat", "f.dat.txt", "f.dat.txt", {"f.dat"}, false,
         {{named(scripts, "kinds")}, {code_page, true}}},
        {"line list", linespill::run, linefold::run, "ou.csl", "ou.txt", "ou.txt", {}, false,
         {{named(archives, "odd")}, {named(archives, "crlf")}}},
        {"PO", pospill::run, pofold::run, "f.dat", "f.dat.pot", "f.po", {"f.dat", "f.po"}, true,
         {{named(scripts, "kinds")}, {named(archives, "odd"), true}}},
    };
}

const char* const kCharsets[] = {"", "cp1252", "cp932"};

struct Outcome {
    int status;
    std::string out;
};

Outcome run(kit::Program program, const std::vector<std::string>& args) {
    kit::StringConsole console;
    const int status = kit::run_program(program, args, console);
    return {status, console.text()};
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string_view last_line(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::size_t lf = text.rfind('\n');
    return lf == std::string_view::npos ? text : text.substr(lf + 1);
}

// Empty where the check agrees with the fold, else what each said.
std::string disagreement(const Outcome& fold, const Outcome& check, const std::string& edited_file) {
    std::string_view message = fold.out;
    if (message.starts_with("working...\n")) message.remove_prefix(11);
    const auto said = [](const Outcome& o, std::string_view line) {
        return (o.status == 0 ? "status 0" : std::string(line)) + " (" + std::to_string(o.status) + ")";
    };
    const std::string both = "fold: " + said(fold, first_line(message)) + " | check: " + said(check, first_line(check.out));
    if (fold.status == 0) return check.status == 0 ? "" : both;
    if (check.status != fold.status || first_line(check.out) != first_line(message)) return both;
    const std::string_view count = last_line(check.out);
    const bool counted = count.ends_with(" fault in " + edited_file) || count.ends_with(" faults in " + edited_file);
    return counted ? "" : both + " without a count line";
}

// A case where the check and the fold are known to disagree on today's
// decoders: the format, the data sample, the --charset name and the input.
using Known = std::tuple<std::string, std::string, std::string, std::string>;
const std::set<Known> kKnownDisagreements = {
};

TEST(CheckAgreesWithFold, OverCutAndChangedInputs) {
    kit_sweep::InTempDir here;
    std::vector<std::string> found;
    std::size_t known = 0;
    std::size_t runs = 0;
    std::uint64_t seed = 11;
    for (const Format& format : formats()) {
        std::map<std::string, int> bases;  // inputs made, for each --charset name
        for (const Source& source : format.data) {
            const samples::Sample& sample = source.sample;
            const bool crlf = source.crlf;
            const std::string name = sample.name + (crlf ? ", CR LF" : "");
            for (const std::string charset : kCharsets) {
                ++seed;
                const std::string where = std::string(format.name) + ", " + name + ", --charset " +
                                          (charset.empty() ? "none" : charset);
                SCOPED_TRACE(where);
                std::vector<std::string> option;
                if (!charset.empty()) option = {"--charset", charset};
                put_file(format.data_file, sample.file);
                std::vector<std::string> args = option;
                args.push_back(format.data_file);
                const Outcome spilled = run(format.spill, args);
                // A sample whose texts the set cannot carry gives no input.
                if (spilled.status != 0) continue;
                ++bases[charset];
                std::string valid = *get_file(format.spilled_file);
                if (format.po) valid = translated(valid);
                if (crlf) valid = samples::with_crlf(valid);

                std::vector<std::string> fold_args = option;
                fold_args.insert(fold_args.end(), format.fold_args.begin(), format.fold_args.end());
                std::vector<std::string> check_args = fold_args;
                check_args.insert(check_args.begin(), "--check");
                put_file(format.edited_file, valid);
                const Outcome whole = run(format.fold, fold_args);
                ASSERT_EQ(whole.status, 0) << whole.out;

                for_each_input(valid, seed, [&](const Variant& v) {
                    put_file(format.edited_file, v.bytes);
                    const std::string d = disagreement(run(format.fold, fold_args), run(format.fold, check_args),
                                                       format.edited_file);
                    ++runs;
                    if (d.empty()) return true;
                    if (kKnownDisagreements.contains({format.name, name, charset, v.what})) {
                        ++known;
                    } else {
                        found.push_back("{\"" + std::string(format.name) + "\", \"" + name + "\", \"" + charset +
                                        "\", \"" + v.what + "\"},  // " + d);
                    }
                    return true;
                });
            }
        }
        for (const std::string charset : kCharsets) EXPECT_GT(bases[charset], 0) << format.name << " --charset " << charset;
    }
    std::printf("[ agree    ] %zu inputs, each folded and checked\n", runs);
    for (const std::string& f : found) std::printf("%s\n", f.c_str());
    EXPECT_TRUE(found.empty()) << found.size() << " inputs where the check and the fold disagree, listed above";
    if (found.empty() && known != 0) {
        GTEST_SKIP() << known << " inputs where the check and the fold disagree are tolerated (kKnownDisagreements)";
    }
}

}  // namespace
