// The reading of mvntool's arguments: options and positional arguments in any order, an
// option's value never taken for a positional argument nor the reverse, and nothing dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Command.h"

namespace {

using mvntool::Args;

std::string Joined(const Args& args)
{
    std::string text;
    for (const std::string& a : args) text += "[" + a + "]";
    return text;
}

TEST(MvntoolArgsTest, OptionsAndPositionalsInAnyOrder)
{
    const char* fill = "--fdf= --xfdf= --password=";
    const char* save = "--flags= --password= --touch";
    const char* view = "-o= --size= --scroll= --bare";
    const struct {
        const char* options;
        Args given;
        Args arranged;
    } cases[] = {
        {fill,
         {"in.pdf", "out.pdf", "--fdf", "f.fdf", "name=value"},
         {"in.pdf", "out.pdf", "name=value", "--fdf=f.fdf"}},
        {save, {"--flags", "32", "in.pdf", "out.pdf"}, {"in.pdf", "out.pdf", "--flags=32"}},
        {save,
         {"--touch", "in.pdf", "--flags=0x20", "out.pdf"},
         {"in.pdf", "out.pdf", "--touch", "--flags=0x20"}},
        // A value is the next argument whatever it looks like, and "--name=" gives an empty one.
        {save,
         {"in.pdf", "--password", "--touch", "out.pdf", "--password="},
         {"in.pdf", "out.pdf", "--password=--touch", "--password="}},
        {view,
         {"-o", "out.png", "file.pdf", "--scroll", "1,-2", "--scroll", "3,4", "--bare"},
         {"file.pdf", "--o=out.png", "--scroll=1,-2", "--scroll=3,4", "--bare"}},
        // Single-dash arguments other than declared ones, and "--" alone, are positional.
        {save, {"-1", "--", "x"}, {"-1", "--", "x"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mvntool::Arrange(c.options, c.given), c.arranged) << Joined(c.given);
    }
}

TEST(MvntoolArgsTest, TheSubcommandsReadTheArrangedForm)
{
    const Args args = mvntool::Arrange("--flags= --password= --touch -o= --scroll=",
                                       {"--flags", "32", "in.pdf", "-o", "x.png", "--touch",
                                        "out.pdf", "--scroll", "1,2", "--scroll", "3,4"});
    EXPECT_EQ(mvntool::Positionals(args, 2), (Args{"in.pdf", "out.pdf"}));
    EXPECT_EQ(mvntool::Option(args, "flags"), "32");
    EXPECT_EQ(mvntool::Option(args, "o"), "x.png");
    EXPECT_EQ(mvntool::Option(args, "password", "none"), "none");
    EXPECT_TRUE(mvntool::Flag(args, "touch"));
    EXPECT_FALSE(mvntool::Flag(args, "flags"));
    EXPECT_EQ(mvntool::Options(args, "scroll"), (Args{"1,2", "3,4"}));
    // A value that names another option is the value, not that option.
    const Args tricky = mvntool::Arrange("--password= --touch", {"--password", "--touch"});
    EXPECT_EQ(mvntool::Option(tricky, "password"), "--touch");
    EXPECT_FALSE(mvntool::Flag(tricky, "touch"));
}

TEST(MvntoolArgsTest, NothingIsDroppedSilently)
{
    const struct {
        const char* options;
        Args given;
        const char* error;
    } cases[] = {
        {"--password=", {"in.pdf", "--pasword", "x"}, "unknown option --pasword"},
        {"--password=", {"in.pdf", "--pasword=x"}, "unknown option --pasword"},
        {"--password=", {"in.pdf", "--password"}, "option --password needs a value"},
        {"--touch", {"in.pdf", "--touch=1"}, "option --touch takes no value"},
        {"-o=", {"in.pdf", "-o"}, "option -o needs a value"},
        {"", {"in.pdf", "--help-me"}, "unknown option --help-me"},
    };
    for (const auto& c : cases) {
        try {
            mvntool::Arrange(c.options, c.given);
            ADD_FAILURE() << Joined(c.given);
        } catch (const mvntool::UsageError& e) {
            EXPECT_EQ(e.text, c.error);
        }
    }
    // An argument more than a subcommand takes is refused with the count.
    const Args extra = mvntool::Arrange("--flags=", {"in.pdf", "--flags", "32", "out.pdf", "x"});
    try {
        mvntool::Positionals(extra, 2);
        ADD_FAILURE() << "three positional arguments taken for two";
    } catch (const mvntool::UsageError& e) {
        EXPECT_EQ(e.text, "expected 2 arguments, got 3");
    }
}

// The usage lines name every option a subcommand takes, with the word its help gives the value.
TEST(MvntoolArgsTest, UsageNamesEveryOption)
{
    const struct {
        const char* synopsis;
        const char* options;
        const char* help;
        const char* usage;
    } cases[] = {
        {"IN OUT", "--flags= --password= --touch",
         "  --flags N      save flags\n  --password P   the password\n  --touch        mark\n",
         "IN OUT [--flags N] [--password P] [--touch]"},
        {"URL OUT", "--progressive", "Downloads URL.\n  --progressive  open it\n",
         "URL OUT [--progressive]"},
        // Options the synopsis already shows, alone, in brackets or in a group, are not repeated;
        // a value the help does not name is VALUE, and a name inside another word is no match.
        {"FILE -o OUT.png [--size WxH] [--tiled|--host-tiles]",
         "-o= --size= --tiled --host-tiles --page= --zoom=",
         "  --zoomed Z  no\n  --page N    page\n  the --zoom is given as a factor\n",
         "FILE -o OUT.png [--size WxH] [--tiled|--host-tiles] [--page N] [--zoom VALUE]"},
        {"IN", "", "", "IN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mvntool::Usage(c.synopsis, c.options, c.help), c.usage) << c.synopsis;
    }
}

}  // namespace
