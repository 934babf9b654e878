#include "pospill/pospill.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "charset/charset.hpp"
#include "po/po.hpp"
#include "po/symbols.hpp"
#include "po/texts.hpp"
#include "scriptdata/reader.hpp"
#include "runtime/charset_option.hpp"
#include "runtime/command_line.hpp"
#include "fault/failure.hpp"
#include "stream/open.hpp"
#include "stream/stream.hpp"

namespace pospill {
namespace {

const kit::CommandSyntax kCommand = {
    "pospill", "<file> [<file>...]",
    "Writes <file>.pot, a gettext PO template of the texts of <file>: the strings\n"
    "of a script data file, or the block texts of a text archive (the kind is told\n"
    "from the file's content; --kind says it). Translate it with any PO tool, then\n"
    "put the translations back with pofold. Each file is a run of its own; the\n"
    "status is that of the first that failed. Each ends with the count of texts\n"
    "offered, and of those left out by what keeps them out. With -o, all files\n"
    "go to one template (its header once, then each file's entries; a text that\n"
    "several files offer alike is one entry with the references of all, as\n"
    "msgcat makes it), written only when every file is read.\n",
    {{"--kind", "symbols|texts", "the kind of file, where its content does not tell"},
     kit::kCharsetOption,
     {"-o", "<out file>", "one template of the texts of all files, in place of <file>.pot each"}}};

// Left-out texts named one by one; any after them are counted.
constexpr std::uint64_t kNamedLeftOut = 10;

// The creation date of the template: now, or SOURCE_DATE_EPOCH where it is
// set (for files that are to come out the same on every run).
std::string creation_date() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    char date[32] = "1970-01-01 00:00+0000";
    if (const std::tm* t = std::gmtime(&now)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", t);
    return date;
}

// Writes a template's header, `names` naming the files of its texts (in the
// form a msgctxt holds them), whose set is `charset`.
void write_header(kit::Writer& out, const std::string& names, std::string_view charset) {
    po::write_comment(out, ' ', " Texts of " + names + ", to be translated; pofold puts them back.");
    po::write_comment(out, ',', " fuzzy");
    po::write_string(out, "msgid", "");
    po::write_string(out, "msgstr",
                     "Project-Id-Version: " + names +
                         "\n"
                         "POT-Creation-Date: " +
                         creation_date() +
                         "\n"
                         "PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"
                         "Last-Translator: FULL NAME <EMAIL@ADDRESS>\n"
                         "Language-Team: LANGUAGE <LL@li.org>\n"
                         "Language: \n"
                         "MIME-Version: 1.0\n"
                         "Content-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n"
                         "X-Text-Charset: " +
                         std::string(charset) + "\n");
}

// One template of the texts of several files (-o): an entry for each text,
// where a text that several files offer alike (the same msgctxt and msgid)
// is one entry with the references of all, as msgcat makes it. The entries
// are held until every file is read: a PO holds no second entry for a text.
class Combined {
public:
    explicit Combined(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void add(const std::string& context, std::string_view text, const std::string& reference, std::string_view note) {
        std::string key = context;
        key.push_back('\0');
        key.append(text);
        const auto [it, fresh] = index_.try_emplace(std::move(key), entries_.size());
        if (fresh) {
            entries_.push_back({std::string(note), reference, context, std::string(text)});
            return;
        }
        Entry& e = entries_[it->second];
        e.references += ' ';
        e.references += reference;
        if (!note.empty() && ("\n" + e.notes + "\n").find("\n" + std::string(note) + "\n") == std::string::npos) {
            if (!e.notes.empty()) e.notes += '\n';
            e.notes += note;
        }
    }

    // Writes the template, its header naming `names`, and keeps it.
    void write(const std::string& names, std::string_view charset) {
        kit::open_or_fail(out_, name_, kit::kStatusFailed, "Error create output file ", kit::Translation::binary);
        write_header(out_, names, charset);
        for (const Entry& e : entries_) {
            po::write_entry(out_, {e.notes, e.references, e.context, e.text});
        }
        out_.close();
        entries_written_ = entries_.size();
    }
    std::size_t entries() const { return entries_written_; }

private:
    struct Entry {
        std::string notes;  // extracted comments, one a line
        std::string references;
        std::string context;
        std::string text;
    };
    std::string name_;
    kit::Writer out_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // of msgctxt and msgid, joined by a zero byte
    std::size_t entries_written_ = 0;
};

// Writes one .pot: its header, then an entry for each text that walk() finds.
class Template {
public:
    Template(const std::string& file, po::PoForm& form, kit::Console& console)
        : file_(file), ref_(po::base_name(file)), form_(form), console_(console) {}

    // The entries go to `combined` (with -o) in place of a .pot of their own.
    Template(const std::string& file, po::PoForm& form, kit::Console& console, Combined* combined)
        : Template(file, form, console) {
        combined_ = combined;
    }

    void open(std::uint64_t expected_size) {
        if (combined_ != nullptr) return;
        const std::string name = file_ + ".pot";
        std::string ref;
        form_.name(ref_, ref);
        kit::open_or_fail(out_, name, kit::kStatusFailed, "Error create output file ", kit::Translation::binary);
        out_.expect(expected_size);
        write_header(out_, ref, form_.charset_name());
    }


    // One text of the file, with its own identity (see po::Contexts) and
    // where it lies (`where`, a number, follows the file's name and a colon
    // in the reference comment and in warnings); `note` is an extracted
    // comment, or empty. An empty text takes its identity, and has no entry.
    //
    // The texts are written a few behind: the part of the identity set
    // that a text's identity needs is asked for when the text comes, and is
    // in the processor's cache by the time it is written, instead of one
    // wait for memory per text. A long text is written at once, after the
    // ones held, so that what is held stays small.
    void text(std::string_view text, std::string_view base, std::string_view where, std::string_view note) {
        if (text.size() > kHeldText) {
            flush();
            write(text, contexts_.take(base), where, note);
            return;
        }
        Held& h = held_[(first_ + count_) % kAhead];
        h.fingerprint = contexts_.expect(base);
        h.text.assign(text);
        h.base.assign(base);
        h.where.assign(where);
        h.note.assign(note);
        if (++count_ == kAhead) write_first();
    }

    void close() {
        flush();
        std::string summary;
        if (combined_ != nullptr) {
            summary = file_ + " in " + combined_->name() + ": " + std::to_string(written_) + " texts";
        } else {
            out_.close();
            summary = file_ + ".pot: " + std::to_string(written_) + " texts";
        }
        if (left_out_ > kNamedLeftOut) {
            console_.print("warning: " + std::to_string(left_out_ - kNamedLeftOut) + " more texts of " + ref_ + " left out\n");
        }
        const std::uint64_t not_utf8 = refused(po::Refusal::not_utf8);
        const bool utf8 = form_.charset_name() == "UTF-8";
        if (utf8 && not_utf8 != 0) {
            console_.print("warning: " + std::to_string(not_utf8) + (not_utf8 == 1 ? " text" : " texts") + " of " + ref_ +
                           " left out for bytes that are not UTF-8: if the texts are in a code page, give it with "
                           "--charset (as --charset cp1252)\n");
        }
        if (left_out_ != 0) {
            // The texts left out, by what keeps them out.
            summary += ", " + std::to_string(left_out_) + " left out (";
            const std::string not_of_set = utf8 ? "not UTF-8" : "not of " + std::string(form_.charset_name());
            const std::pair<po::Refusal, std::string> reasons[] = {{po::Refusal::zero_byte, "with a zero byte"},
                                                                   {po::Refusal::not_utf8, not_of_set},
                                                                   {po::Refusal::byte_04, "with the byte 0x04"}};
            const char* separator = "";
            for (const auto& [reason, words] : reasons) {
                if (refused(reason) == 0) continue;
                summary += separator + std::to_string(refused(reason)) + " " + words;
                separator = ", ";
            }
            summary += ")";
        }
        console_.print(summary + "\n");
    }

private:
    // Texts held before they are written, and the longest that is held.
    static constexpr std::size_t kAhead = 8;
    static constexpr std::size_t kHeldText = std::size_t{1} << 16;

    struct Held {
        std::string text;
        std::string base;
        std::string where;
        std::string note;
        std::uint64_t fingerprint = 0;  // of base
    };

    void write_first() {
        const Held& h = held_[first_];
        write(h.text, contexts_.take(h.base, h.fingerprint), h.where, h.note);
        first_ = (first_ + 1) % kAhead;
        --count_;
    }
    void flush() {
        while (count_ != 0) write_first();
    }
    std::uint64_t refused(po::Refusal reason) const { return refused_[static_cast<std::size_t>(reason)]; }

    void write(std::string_view text, const std::string& context, std::string_view where, std::string_view note) {
        if (text.empty()) return;
        const std::optional<std::string_view> po_text = form_.of_text(text);
        if (!po_text) {
            ++refused_[static_cast<std::size_t>(form_.refusal())];
            if (left_out_++ < kNamedLeftOut) {
                console_.print("warning: " + ref_ + ":" + std::string(where) + " (" + context + ") left out: " + form_.why() + "\n");
            }
            return;
        }
        if (combined_ != nullptr) {
            combined_->add(context, *po_text, ref_ + ":" + std::string(where), note);
            ++written_;
            return;
        }
        reference_.resize(ref_.size() + 1);  // keeps "FILE:"
        reference_.append(where);
        po::write_entry(out_, {note, reference_, context, *po_text});
        ++written_;
    }

    const std::string& file_;
    std::string ref_;
    std::string reference_ = ref_ + ":";  // of the text being written: "FILE:" and where it lies
    po::PoForm& form_;
    kit::Console& console_;
    kit::Writer out_;
    std::uint64_t written_ = 0;
    std::uint64_t left_out_ = 0;
    std::array<std::uint64_t, 3> refused_{};  // of them, by po::Refusal
    po::Contexts contexts_;
    std::array<Held, kAhead> held_;
    std::size_t first_ = 0;  // the first held
    std::size_t count_ = 0;  // how many are held
    Combined* combined_ = nullptr;
};

void spill_symbols(const std::string& file, scriptdata::FileReader& in, po::PoForm& form, kit::Console& console,
                   Combined* combined) {
    Template pot(file, form, console, combined);
    struct Symbols {
        Template& pot;
        std::string where;  // the symbol's number
        std::string note;

        void sort_index(scriptdata::FileReader& in, std::uint32_t count) {
            in.skip_sort_index(count);
            pot.open(in.stream().stored_size());
        }
        void other(const scriptdata::RecordView&) {}
        void symbol(const scriptdata::RecordView&, std::uint64_t number, const std::string&) {
            // The symbol's number from 1, which is also its line in the dump:
            // one token, FILE:NUMBER, as the gettext tools read a reference.
            where.clear();
            po::append_number(where, number);
        }
        void string(std::string_view string, std::uint32_t k, std::uint32_t n, const std::string& base) {
            note.clear();
            if (n > 1) {
                note = "string ";
                po::append_number(note, k);
                note += " of ";
                po::append_number(note, n);
            }
            pot.text(string, base, where, note);
        }
        void end(const scriptdata::RecordView&) {}
    } symbols{pot, {}, {}};
    po::walk_symbols(in, form, symbols);
    pot.close();
}

void spill_texts(const std::string& file, kit::Reader& in, po::PoForm& form, kit::Console& console, Combined* combined) {
    Template pot(file, form, console, combined);
    pot.open(in.stored_size() / 2);
    struct Texts {
        po::PoForm& form;
        Template& pot;
        std::string block;  // the block name of the last name-marker line
        std::string where;  // the text's line number

        void name(std::string_view name) { form.name(name, block); }
        void text(std::string_view text, std::uint64_t number) {
            where.clear();
            po::append_number(where, number);
            pot.text(text, block, where, "");
        }
        void copy(std::string_view) {}
    } texts{form, pot, {}, {}};
    const po::ArchiveEnd end = po::walk_archive(in, texts);
    if (end.open_name != 0) {
        // A block name with no text after it: the archive was cut within its item.
        console.print("warning: " + file + " ends within an item: the block name of line " +
                      std::to_string(end.open_name) + " has no text line after it, and line " +
                      std::to_string(end.lines) + " is the last (was the file cut short?)\n");
    }
    pot.close();
}

}  // namespace

int run(const std::vector<std::string>& args, kit::Console& console) {
    const auto command = kit::read_command_line(args, console, kCommand);
    if (!command) return kit::kStatusDone;
    po::PoForm form(kit::charset_option(*command, kit::kStatusUsage));
    std::optional<po::Kind> kind;
    if (const auto given = command->value("--kind")) {
        po::Kind k;
        if (!po::parse_kind(*given, k)) kit::usage_failure(kCommand, "--kind takes symbols or texts");
        kind = k;
    }
    const std::vector<std::string>& files = kit::files(*command, kCommand);
    if (const auto out = command->value("-o")) {
        // One template of all files: they are opened first, so that none is
        // read when one cannot be, and the template is written only when
        // every file is read.
        std::vector<po::DataFile> data(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) data[i].open(files[i], kind, kit::ReadAhead::on_thread);
        Combined combined(*out);
        std::string names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (data[i].kind() == po::Kind::symbols) {
                spill_symbols(files[i], data[i].symbols(), form, console, &combined);
            } else {
                spill_texts(files[i], data[i].stream(), form, console, &combined);
            }
            std::string name;
            form.name(po::base_name(files[i]), name);
            names += (i == 0 ? "" : ", ") + name;
        }
        combined.write(names, form.charset_name());
        console.print(*out + ": " + std::to_string(combined.entries()) + " entries\n");
        return kit::kStatusDone;
    }
    return kit::run_each(files, console, [&](const std::string& file) {
        po::DataFile data;
        data.open(file, kind, kit::ReadAhead::on_thread);
        if (data.kind() == po::Kind::symbols) {
            spill_symbols(file, data.symbols(), form, console, nullptr);
        } else {
            spill_texts(file, data.stream(), form, console, nullptr);
        }
        return kit::kStatusDone;
    });
}

}  // namespace pospill
