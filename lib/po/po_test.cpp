/*
 * Tests for the PO reader and writer: whole texts through po::parse and a Parser fed line by line,
 * the fault messages with file, line and column, the string, comment and template writers, and the
 * UTF-8 check. The helper written() rebuilds a file from parsed entries with the writer's own
 * functions, so round trips compare whole texts, not fields one by one. failure_of() turns a parse
 * into its message. Files are written in binary to a temporary directory. The last test runs
 * msgcat and msgfmt through the shell where they are installed, and skips where they are not.
 */
#include "po/po.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fault/failure.hpp"
#include "tests/support/harness.hpp"

namespace {

// The text of `entries` as the gettext tools write them, made of the
// writer's parts.
std::string written(const std::vector<po::Entry>& entries) {
    // The directory lives to the end of the function; the writer sits in its own block and is
    // closed before the file is read back.
    kit_test::TempDir dir;
    const std::string path = (dir / "out.po").string();
    {
        kit::Writer out;
        // Binary, so each '\n' goes out as the single byte the expected texts hold.
        EXPECT_TRUE(out.open(path, kit::Translation::binary));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Comments in gettext's order: translator's, extracted,
            // references, flags, previous strings.
            const po::Entry& e = entries[i];
            // An empty line before every entry but the first, as between the entries of
            // kEveryPart.
            if (i != 0) out.put('\n');
            // Writes the entry's comments of one kind in the order they were read. Calling it kind
            // by kind groups the kinds in gettext's order, whatever order the file had them in.
            const auto comments_of = [&](char kind) {
                for (const po::Comment& c : e.comments) {
                    if (c.kind == kind) po::write_comment(out, kind, c.text);
                }
            };
            for (const char kind : std::string_view(" .:")) comments_of(kind);
            if (!e.flags.empty()) {
                std::string flags;
                // The flags are joined back into one "#," line: the first after a space, the rest
                // after ", ". {"fuzzy", "no-c-format"} gives " fuzzy, no-c-format", which the
                // reader splits into two words again.
                for (const std::string& f : e.flags) flags += (flags.empty() ? " " : ", ") + f;
                po::write_comment(out, ',', flags);
            }
            // Previous strings ('|') come last, then any comment of kind '~'.
            for (const char kind : std::string_view("|~")) comments_of(kind);
            // An obsolete entry gets "#~ " before each line of each of its strings, continuation
            // lines included.
            const std::string_view prefix = e.obsolete ? "#~ " : "";
            if (e.context) po::write_string(out, "msgctxt", *e.context, prefix);
            po::write_string(out, "msgid", e.id, prefix);
            po::write_string(out, "msgstr", e.str, prefix);
        }
        out.close();
    }
    // A file that cannot be read gives "", so a comparison fails instead of the test crashing.
    return kit_test::read_file(path).value_or("");
}

// The message of the failure that parsing `text` gives, or "" when it parses.
std::string failure_of(std::string_view text) {
    // Only a kit::Failure is caught. One with another status still returns its message, but marks
    // the test failed.
    try {
        po::parse(text, "x.po");
    } catch (const kit::Failure& f) {
        EXPECT_EQ(f.status, kit::kStatusBadPo);
        return f.message;
    }
    return "";
}

// One live entry with every comment kind (the bare "#" is a translator's comment with empty text),
// flags, a context, a msgid over three lines with every named escape, and a msgstr with octal and
// hex escapes. Then one obsolete entry whose msgid goes on over two "#~" lines.
const std::string kEveryPart =
    "# translator's note\n"
    "#\n"
    "#. extracted\n"
    "#: a.dat:12 b.csl:3\n"
    "#, fuzzy, no-c-format\n"
    "#| msgid \"old\"\n"
    "msgctxt \"Ctx#2\"\n"
    "msgid \"\"\n"
    "\"first\\n\"\n"
    "\"second \\\"q\\\" \\\\ \\t\\r\\a\\b\\f\\v\"\n"
    "msgstr \"x\\001y\\x7f\\101\"\n"
    "\n"
    "#~ msgctxt \"gone\"\n"
    "#~ msgid \"old \"\n"
    "#~ \"text\"\n"
    "#~ msgstr \"alt\"\n";

TEST(PoRead, EveryPartOfAnEntry) {
    const auto entries = po::parse(kEveryPart);
    ASSERT_EQ(entries.size(), 2u);
    const po::Entry& e = entries[0];
    // Five comments: two translator's lines, the extracted one, the reference and the previous
    // string. The "#," line goes to flags, not here.
    ASSERT_EQ(e.comments.size(), 5u);
    EXPECT_EQ(e.comments[0].kind, ' ');
    EXPECT_EQ(e.comments[0].text, " translator's note");
    EXPECT_EQ(e.comments[1].text, "");
    EXPECT_EQ(e.comments[2].kind, '.');
    EXPECT_EQ(e.comments[3].kind, ':');
    EXPECT_EQ(e.comments[3].text, " a.dat:12 b.csl:3");
    EXPECT_EQ(e.comments[4].kind, '|');
    EXPECT_EQ(e.flags, (std::vector<std::string>{"fuzzy", "no-c-format"}));
    EXPECT_TRUE(e.fuzzy());
    EXPECT_FALSE(e.obsolete);
    EXPECT_EQ(e.context, "Ctx#2");
    EXPECT_EQ(e.id, "first\nsecond \"q\" \\ \t\r\a\b\f\v");
    // \001 is byte 1, \x7f byte 127 and \101 octal 65, 'A'. The literal is split after \x7f, since
    // "\x7fA" would take A as one more hex digit.
    EXPECT_EQ(e.str, "x\001y\x7f" "A");
    EXPECT_EQ(e.line, 7u);
    EXPECT_EQ(e.str_line, 11u);
    const po::Entry& old = entries[1];
    EXPECT_TRUE(old.obsolete);
    EXPECT_EQ(old.context, "gone");
    // Obsolete strings join across lines as live ones do: "old " and "text".
    EXPECT_EQ(old.id, "old text");
    EXPECT_EQ(old.str, "alt");
}

TEST(PoRead, ByteOrderMarkAndCrLfReadTheSame) {
    // The copy starts with a UTF-8 byte order mark and puts '\r' before every '\n'. Comparing
    // through written() covers comments, flags, strings and the obsolete mark, but not the line
    // and column fields.
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : kEveryPart) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const auto a = po::parse(kEveryPart);
    const auto b = po::parse(crlf);
    EXPECT_EQ(written(a), written(b));
}

TEST(PoRead, HeaderFields) {
    // A header is the msgstr of the entry with an empty msgid, made of "Field: value\n" lines. The
    // charset comes from Content-Type; X-Text-Charset is just another field read by name, and a
    // field that is absent gives nullopt.
    const auto entries = po::parse(
        "msgid \"\"\n"
        "msgstr \"Project-Id-Version: a\\n\"\n"
        "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
        "\"X-Text-Charset: UTF-8\\n\"\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].is_header());
    EXPECT_EQ(po::header_charset(entries[0].str), "ISO-8859-1");
    EXPECT_EQ(po::header_field(entries[0].str, "X-Text-Charset"), "UTF-8");
    EXPECT_EQ(po::header_field(entries[0].str, "Language"), std::nullopt);
}

TEST(PoRead, MalformedFilesNameLineAndColumn) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The columns count bytes from 1. "msgid \"a\"" is 9 bytes, so a missing msgstr is reported at
    // 10, just past the quote. An unknown escape points at its letter (\q at 10), and a bad digit
    // after \x at that digit (g at 11). An escape whose value is too large, or zero, points at its
    // backslash (9).
    const std::vector<Case> cases = {
        {"msgid \"a\"\n", "x.po:1:10: expected msgstr at the end of the file\n"},
        {"msgctxt \"c\"\n", "x.po:1:12: expected msgid at the end of the file\n"},
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n",
         "x.po:2:1: expected msgstr, not msgid_plural: these texts have no plural forms\n"},
        {"msgid \"a\"\nmsgstr[0] \"b\"\n", "x.po:2:1: expected msgstr, not msgstr[n]: these texts have no plural forms\n"},
        {"msgstr \"b\"\n", "x.po:1:1: expected msgid before msgstr\n"},
        {"msgid \"a\"\nmsgid \"b\"\n", "x.po:2:1: expected msgstr\n"},
        {"msgctxt \"a\"\nmsgstr \"b\"\n", "x.po:2:1: expected msgid\n"},
        {"msgid \"a\"\n# note\nmsgstr \"b\"\n", "x.po:2:1: expected msgstr\n"},
        {"msgid a\nmsgstr \"\"\n", "x.po:1:7: expected a string in quotes\n"},
        {"msgid \"a\nmsgstr \"\"\n", "x.po:1:9: expected the closing quote of the string\n"},
        {"msgid \"a\" b\nmsgstr \"\"\n", "x.po:1:11: expected the end of the line after the string\n"},
        {"msgid \"a\\q\"\nmsgstr \"\"\n", "x.po:1:10: expected one of the escapes \\n \\t \\r \\\" \\\\ \\a \\b \\f \\v, octal or \\x\n"},
        {"msgid \"a\\xg\"\nmsgstr \"\"\n", "x.po:1:11: expected hexadecimal digits after \\x\n"},
        {"msgid \"a\\x100\"\nmsgstr \"\"\n", "x.po:1:9: expected a hexadecimal escape of at most \\xFF\n"},
        {"msgid \"a\\400\"\nmsgstr \"\"\n", "x.po:1:9: expected an octal escape of at most \\377\n"},
        {"msgid \"a\\0\"\nmsgstr \"\"\n", "x.po:1:9: expected a byte other than zero, which no text can hold\n"},
        {"msgid \"a\\", "x.po:1:10: expected an escape after the backslash\n"},
        {"\"a\"\n", "x.po:1:1: expected msgctxt, msgid or msgstr before a string\n"},
        {"msgid \"a\"\nmsgstr \"b\"\nmsgtxt \"c\"\n", "x.po:3:1: expected msgctxt, msgid, msgstr, a string or a comment\n"},
        {"#~ msgid \"a\"\nmsgstr \"b\"\n", "x.po:2:1: expected an obsolete line (#~) to go on with the obsolete entry\n"},
        {"msgid \"a\"\n#~ msgstr \"b\"\n", "x.po:2:4: expected msgstr of the entry, not an obsolete line (#~)\n"},
        {"msgid \"a\"\nmsgstr \"b\"\n#~ \"c\"\n", "x.po:3:1: expected a string of the entry, not an obsolete line (#~)\n"},
    };
    // A text that parses gives "" and so shows as a mismatch. The text is printed to name the
    // case.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.message) << c.text;
}

// The parser records a fault in its cursor, drops the entry it lies in and
// picks up at the next entry; a CR alone ends the reading there.
TEST(PoRead, FaultsInTheCursorAndReadingGoesOn) {
    std::vector<std::string> ids;
    po::Parser parser("x.po", [&ids](po::Entry& e) { ids.push_back(e.id); });
    std::vector<std::string> faults;
    const auto feed = [&](std::string_view line) {
        // A false from line() leaves the fault in the cursor. take() removes it, so a later fault
        // can be recorded in its turn, and it is turned into the "NAME:LINE:COLUMN: expected ..."
        // form.
        if (!parser.line(line)) faults.push_back(kit::located("x.po", parser.cursor().take()));
    };
    for (const char* line : {"msgid \"a\"\n", "msgstr \"b\"\n", "\n", "msgid \"c\\q\"\n", "msgstr \"d\"\n", "\n",
                             "msgid \"e\"\n", "msgstr \"f\"\n", "msgid \"g\" \rx\n", "msgstr \"h\"\n"}) {
        // After stop() no more lines may come, so stopped() is checked before each feed.
        if (!parser.stopped()) feed(line);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "x.po:4:10: expected one of the escapes \\n \\t \\r \\\" \\\\ \\a \\b \\f \\v, octal or \\x\n",
                          "x.po:9:11: expected LF or CR LF line ends, and a CR alone ends a line here (save the file with LF line ends)\n"}));
}

TEST(PoRead, LenientWhereGettextIs) {
    // Blank lines, leading blanks, several strings on a line, a keyword
    // with no blank before its string, a last line without line end.
    const auto entries = po::parse("\n  msgid \"a\" \"b\"\n\n\tmsgstr\"c\"\n\"d\"");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "ab");
    EXPECT_EQ(entries[0].str, "cd");
}

TEST(PoWrite, AsGettextWritesIt) {
    struct Case {
        std::string value;
        std::string line;
    };
    // A line end only at the very end keeps the string on one line. One earlier opens with "" and
    // breaks after each line end: "a\nb" gives the lines "a\n" and "b". Control bytes without a
    // named escape, DEL and UTF-8 go out raw.
    const std::vector<Case> cases = {
        {"", "msgid \"\"\n"},
        {"plain", "msgid \"plain\"\n"},
        {"ends\n", "msgid \"ends\\n\"\n"},
        {"a\nb", "msgid \"\"\n\"a\\n\"\n\"b\"\n"},
        {"\n\n", "msgid \"\"\n\"\\n\"\n\"\\n\"\n"},
        {"\a\b\f\r\t\v\\\"", "msgid \"\\a\\b\\f\\r\\t\\v\\\\\\\"\"\n"},
        {"\x01\x1A\x7F\xC3\xA4", "msgid \"\x01\x1A\x7F\xC3\xA4\"\n"},
    };
    kit_test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = (dir / "s.po").string();
        {
            kit::Writer out;
            ASSERT_TRUE(out.open(path, kit::Translation::binary));
            po::write_string(out, "msgid", c.value);
            out.close();
        }
        EXPECT_EQ(kit_test::read_file(path), c.line) << c.value;
    }
}

// A template's entry: its notes one "#." line each, and the entry read back
// as written.
TEST(PoWrite, TemplateEntries) {
    kit_test::TempDir dir;
    const std::string path = (dir / "t.pot").string();
    {
        kit::Writer out;
        ASSERT_TRUE(out.open(path, kit::Translation::binary));
        // The fields in order are notes, references, context, id. Empty notes give no "#." line;
        // two lines of notes give two. Each entry opens with an empty line, so the file starts
        // with "\n".
        po::write_entry(out, {"", "a.dat:1", "Hi", "Hello"});
        po::write_entry(out, {"string 1 of 2\nstring 2 of 2", "a.dat:2 b.dat:7", "Menu#1", "two\nlines"});
        out.close();
    }
    const std::string text = kit_test::read_file(path).value_or("");
    EXPECT_EQ(text,
              "\n#: a.dat:1\nmsgctxt \"Hi\"\nmsgid \"Hello\"\nmsgstr \"\"\n"
              "\n#. string 1 of 2\n#. string 2 of 2\n#: a.dat:2 b.dat:7\nmsgctxt \"Menu#1\"\n"
              "msgid \"\"\n\"two\\n\"\n\"lines\"\nmsgstr \"\"\n");
    const auto back = po::parse(text);
    ASSERT_EQ(back.size(), 2u);
    // Two extracted comments and one reference.
    EXPECT_EQ(back[1].comments.size(), 3u);
    EXPECT_EQ(back[1].context, "Menu#1");
    EXPECT_EQ(back[1].id, "two\nlines");
}

// The escapes and the bytes next to them in value, at every place of texts
// around the 16-byte steps of the writer's search: each escaped exactly
// where it stands, and each read back as it was.
TEST(PoWrite, EscapesAtEveryPlace) {
    // The eight bytes the writer escapes, two control bytes it does not, four ASCII punctuation
    // bytes, and two bytes that are no UTF-8 alone (a continuation byte and a lead byte). The
    // length is given because the string is built from a literal with 16 bytes counted out.
    const std::string bytes = std::string("\a\b\t\v\f\r\"\\\x06\x0E!#[]\x87\xC3", 16);
    std::vector<po::Entry> entries;
    std::string want;
    // Sizes up to 39 put each byte at every offset around 16 and 32. A quote two bytes after it,
    // where there is room, puts a second escape close to the first.
    for (std::size_t size = 1; size < 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const char c : bytes) {
                po::Entry e;
                e.id.assign(size, 'x');
                e.id[at] = c;
                if (at + 2 < size) e.id[at + 2] = '"';
                std::string quoted;
                // The expected text is built apart from the writer. Each byte found in the escape
                // list becomes a backslash and the letter at the same index of "abtvfr\"\\";
                // others stay raw. No value holds '\n', so every msgid is one line.
                for (const char b : e.id) {
                    const std::string escapes = "\a\b\t\v\f\r\"\\";
                    const std::size_t k = escapes.find(b);
                    if (k == std::string::npos) {
                        quoted += b;
                    } else {
                        quoted += '\\';
                        quoted += "abtvfr\"\\"[k];
                    }
                }
                want += (entries.empty() ? "" : "\n") + std::string("msgid \"") + quoted + "\"\nmsgstr \"\"\n";
                entries.push_back(std::move(e));
            }
        }
    }
    const std::string text = written(entries);
    ASSERT_EQ(text, want);
    // Read back with the bytes that are no UTF-8 taken as they are.
    std::vector<po::Entry> back;
    po::Parser parser("x.po", [&back](po::Entry& e) { back.push_back(std::move(e)); });
    // The lone continuation and lead bytes would be faults under the UTF-8 check.
    parser.check_utf8(false);
    // Each line is fed with its '\n'. The written text always ends in one, so find() never comes
    // back empty here.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at) + 1;
        parser.line(std::string_view(text).substr(at, end - at));
        at = end;
    }
    // finish() hands over the last entry, which no later line closed.
    parser.finish();
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i].id, entries[i].id) << i;
}

TEST(PoWrite, ReadsBackWhatItWrote) {
    const auto entries = po::parse(kEveryPart);
    // Parsing the written text gives as many entries, and writing those again gives the same text:
    // one write already reaches a fixed point.
    EXPECT_EQ(po::parse(written(entries)).size(), entries.size());
    EXPECT_EQ(written(po::parse(written(entries))), written(entries));
}

TEST(PoText, Carriable) {
    struct Case {
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII text, long enough for whole words\t\r\x01\x7F", true},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {std::string("nul \0 inside", 12), false},
        {"gettext's own \x04 separator", false},
        {"Latin-1 gr\xFC\xDF", false},
        {"cut \xE2\x82", false},
        {"overlong \xC0\xAF", false},
        {"overlong \xE0\x80\xAF", false},
        {"surrogate \xED\xA0\x80", false},
        {"past U+10FFFF \xF4\x90\x80\x80", false},
        {"lone continuation \x80 byte", false},
    };
    for (const Case& c : cases) EXPECT_EQ(po::carriable(c.text), c.ok) << c.text;
}

// What keeps a text out, at every place of ASCII texts around the 16-byte
// steps of the search for it, and after other characters: the runs of ASCII
// between characters are looked at whole.
TEST(PoText, CarriableAtEveryPlace) {
    struct Insert {
        std::string bytes;
        bool ok;
    };
    const std::vector<Insert> inserts = {
        {std::string(1, '\0'), false}, {"\x04", false},           {"\x80", false},
        {"\xC3", false},                {"\xC3\xA9", true},         {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},    {"\xED\xA0\x80", false},    {"\x03\x05\x7F", true},
    };
    // The insert stands at the start of the text, after a two-byte character, and after that
    // character and ASCII. text is the prefix, `at` bytes 'a', the insert, then size - at bytes
    // 'b'.
    for (const std::string prefix : {"", "\xC3\xA9", "\xC3\xA9x"}) {
        for (std::size_t size = 0; size < 40; ++size) {
            for (std::size_t at = 0; at <= size; ++at) {
                for (const Insert& insert : inserts) {
                    const std::string text = prefix + std::string(at, 'a') + insert.bytes + std::string(size - at, 'b');
                    ASSERT_EQ(po::carriable(text), insert.ok) << size << " " << at << " " << insert.bytes;
                    // Cut short: a character that needs more bytes is no character.
                    if (insert.ok && static_cast<unsigned char>(insert.bytes[0]) >= 0x80) {
                        const std::string cut = prefix + std::string(at, 'a') + insert.bytes.substr(0, insert.bytes.size() - 1);
                        ASSERT_FALSE(po::carriable(cut)) << size << " " << at << " " << insert.bytes;
                    }
                }
            }
        }
    }
}

// The gettext tools, where they are installed, as the reference: they read
// what the writer writes without a complaint, write it back unchanged when
// told not to break long lines, and what they write when they do break them
// reads as the same entries.
TEST(PoWrite, GettextToolsAgree) {
    // system() gives 0 only when both commands ran and exited with 0.
    if (std::system("msgcat --version >/dev/null 2>&1") != 0 || std::system("msgfmt --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the gettext tools are not installed";
    }
    // The header names charset=UTF-8, so msgfmt takes the non-ASCII texts as UTF-8.
    std::vector<po::Entry> entries = po::parse(
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n");
    const std::vector<std::string> texts = {
        "plain",
        "two\nlines",
        "\n\nleading line ends",
        "trailing\n",
        "tab\tcr\rquote\"backslash\\bell\aend",
        "controls \x01\x02\x1A\x1B\x7F",
        "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80",
        std::string(300, 'w') + " and many words that make a line far longer than seventy-nine columns go on",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        po::Entry e;
        e.context = "ctx " + std::to_string(i);
        e.id = texts[i];
        // Even texts are translated by themselves, odd ones left with an empty msgstr. Each entry
        // has its own context, so no two share msgctxt and msgid.
        e.str = i % 2 == 0 ? texts[i] : "";
        e.comments.push_back({':', " a.dat:" + std::to_string(i + 1)});
        entries.push_back(e);
    }
    kit_test::TempDir dir;
    const std::string text = written(entries);
    dir.write("a.po", text);
    // A shell prefix that enters the temporary directory, its path in single quotes.
    const std::string at = "cd '" + dir.path().string() + "' && ";
    // msgfmt --check writes its output to /dev/null: only its exit status counts.
    EXPECT_EQ(std::system((at + "msgfmt --check -o /dev/null a.po 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((at + "msgcat --no-wrap a.po -o same.po 2>/dev/null").c_str()), 0);
    EXPECT_EQ(dir.read("same.po"), text);
    // At width 20 msgcat breaks long strings, so the text differs. Parsing it and writing it again
    // must still give the original text.
    ASSERT_EQ(std::system((at + "msgcat --width=20 a.po -o narrow.po 2>/dev/null").c_str()), 0);
    EXPECT_EQ(written(po::parse(dir.read("narrow.po").value_or(""))), text);
}

}  // namespace
