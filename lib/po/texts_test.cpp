#include "po/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault/failure.hpp"
#include "tests/support/harness.hpp"
#include "textarchive/kind_cases.hpp"

namespace {

TEST(Contexts, RepeatsGetARunningSuffixThatNoOtherTextHas) {
    po::Contexts contexts;
    std::vector<std::string> given;
    for (const char* base : {"Foo", "Bar", "Foo", "Foo@3", "Foo", "", ""}) given.push_back(contexts.take(base));
    EXPECT_EQ(given, (std::vector<std::string>{"Foo", "Bar", "Foo@2", "Foo@3", "Foo@4", "", "@2"}));
}

TEST(Texts, SymbolIdentityAndDisplay) {
    std::string out;
    const po::PoForm utf8(nullptr);
    po::symbol_base(utf8, "Greeting", 1, 1, out);
    EXPECT_EQ(out, "Greeting");
    po::symbol_base(utf8, "Men\xFC", 2, 3, out);
    EXPECT_EQ(out, "Men\\xFC#2");
    const po::PoForm latin(kit::charset::find("cp1252"));
    po::symbol_base(latin, "Men\xFC", 2, 3, out);
    EXPECT_EQ(out, "Men\xC3\xBC#2");
    po::displayable("caf\xC3\xA9", out);
    EXPECT_EQ(out, "caf\xC3\xA9");
    po::displayable(std::string("gr\xFC\xDF\0x\x04", 7), out);
    EXPECT_EQ(out, "gr\\xFC\\xDF\\x00x\\x04");
    EXPECT_EQ(po::base_name("dir/sub\\a.dat"), "a.dat");
}

// The kind told from a data file's first bytes as DataFile opens it, and a
// kind given that the content contradicts (the test of the bytes alone is
// textarchive's).
TEST(Texts, DataFileKind) {
    kit_test::TempDir dir;
    const std::string one_record = textarchive::test::kOneRecord;
    const std::vector<textarchive::test::KindCase> cases = textarchive::test::kind_cases();
    for (const auto& c : cases) {
        dir.write("f", c.bytes);
        int kind = -1;
        try {
            po::DataFile data;
            data.open((dir / "f").string(), std::nullopt);
            kind = data.kind() == po::Kind::symbols ? 0 : 1;
        } catch (const kit::Failure& f) {
            EXPECT_NE(f.message.find("give --kind"), std::string::npos) << f.message;
        }
        EXPECT_EQ(kind, c.kind) << c.bytes;
    }
    dir.write("a.dat", one_record + "name\n");
    po::DataFile data;
    try {
        data.open((dir / "a.dat").string(), po::Kind::texts);
        ADD_FAILURE() << "a script data file taken as a text archive";
    } catch (const kit::Failure& f) {
        EXPECT_EQ(f.message, (dir / "a.dat").string() + " is a script data file, not a text archive (--kind texts)\n");
        EXPECT_EQ(f.status, kit::kStatusBadPo);
    }
}

// Identities are exact: a name never repeated never gets a suffix, however
// many texts there are, and the k-th repeat of a name gets the same suffix
// whatever the other texts are.
TEST(Contexts, ExactOverManyTexts) {
    po::Contexts contexts;
    for (int i = 0; i < 1000000; ++i) {
        const std::string name = "S" + std::to_string(i);
        ASSERT_EQ(contexts.take(name), name);
    }
    po::Contexts few;
    for (int round = 1; round <= 300; ++round) {
        for (int k = 1; k <= 50; ++k) {
            const std::string base = "N#" + std::to_string(k);
            ASSERT_EQ(few.take(base), round == 1 ? base : base + "@" + std::to_string(round));
        }
    }
}

}  // namespace
