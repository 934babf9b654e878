// The runtime's options read from command lines as the programs take them.
#include "runtime/charset_option.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault/failure.hpp"

TEST(CharsetOption, NamesASet) {
    // The syntax accepts one operand, --check and the charset option, so options may stand before
    // or after the file name.
    const kit::CommandSyntax syntax{"prog", "[<dat file>]", "", {{"--check", "", ""}, kit::kCharsetOption}};
    const struct {
        std::vector<std::string> args, operands;
        const char* set;  // nullptr: no option
    } cases[] = {
        {{"a.dat"}, {"a.dat"}, nullptr},
        {{"--charset", "cp1251", "a.dat"}, {"a.dat"}, "cp1251"},
        {{"a.dat", "--charset", "Shift_JIS"}, {"a.dat"}, "cp932"},
        {{"--check", "--charset=latin1"}, {}, "iso-8859-1"},
    };
    for (const auto& c : cases) {
        kit::StringConsole console;
        const auto line = kit::read_command_line(c.args, console, syntax);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->operands, c.operands);
        const kit::charset::Charset* cs = kit::charset_option(*line, 9);
        EXPECT_EQ(cs ? std::string(cs->name()) : "none", c.set ? c.set : "none");
    }
    // The bad lines are a missing value, an unknown name and an empty value after "=". Either call
    // may throw; the Failure must name --charset and end with a line end.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"a.dat", "--charset"},
                                                std::vector<std::string>{"--charset", "cp1"},
                                                std::vector<std::string>{"--charset="}}) {
        try {
            kit::StringConsole console;
            const auto line = kit::read_command_line(bad, console, syntax);
            kit::charset_option(*line, 9);
            ADD_FAILURE() << "no failure for " << bad.back();
        } catch (const kit::Failure& f) {
            EXPECT_NE(f.message.find("--charset"), std::string::npos) << f.message;
            EXPECT_EQ(f.message.back(), '\n');
        }
    }
}

