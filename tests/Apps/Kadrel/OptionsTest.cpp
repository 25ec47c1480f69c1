// The converter's command line: its options, their defaults and the help listing.
#include "Options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using vistrel::CommandLine;
using vistrel::VistrelOptions;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Parse(CommandLine& command_line, std::vector<const char*> args)
{
    args.insert(args.begin(), "vistrel");
    command_line.Parse(static_cast<int>(args.size()), args.data());
}

// The listing is the options library's own output for the 35 options (the golden file was
// written from it): order, short names, "arg" and defaults, and the help texts as given.
TEST(CommandLineTest, ListingMatchesTheLibrarysOutput)
{
    VistrelOptions opt;
    const CommandLine command_line(opt);
    EXPECT_EQ(command_line.Listing(),
              ReadFile(std::string(MVN_TEST_DATA_DIR) + "/vistrel/help-listing.txt"));
}

TEST(CommandLineTest, DefaultsAndBoundFields)
{
    VistrelOptions opt;
    CommandLine command_line(opt);
    Parse(command_line, {"in.pdf"});
    EXPECT_EQ(opt.m_format, "png");
    EXPECT_EQ(opt.m_dpi, 92);
    EXPECT_EQ(opt.m_pages, "-");
    EXPECT_EQ(opt.m_box, "crop");
    EXPECT_EQ(opt.m_rotate, "0");
    EXPECT_EQ(opt.m_gamma, 0);
    EXPECT_EQ(opt.m_quality, 80);
    EXPECT_EQ(opt.m_op, "pdfx");
    EXPECT_EQ(opt.m_verbosity, 1);
    EXPECT_EQ(opt.m_digits, -1);
    EXPECT_EQ(opt.m_hres, -1);
    EXPECT_EQ(opt.m_vres, -1);
    // Switches are absent unless given; the extension counts as given through its default.
    EXPECT_FALSE(command_line.Has("gray"));
    EXPECT_TRUE(command_line.Has("extension"));
    EXPECT_EQ(command_line.Values()["file..."].as<std::vector<std::string>>(),
              std::vector<std::string>{"in.pdf"});
}

TEST(CommandLineTest, StylesOfTheOptionsLibrary)
{
    VistrelOptions opt;
    CommandLine command_line(opt);
    // Long names with a separate value or "=", short names with an attached value, combined
    // short switches and unambiguous abbreviations; every positional argument is an input.
    Parse(command_line, {"a.pdf", "--dpi=150", "-fjpg", "-gk", "--sub", "-q", "55", "b", "--verb",
                         "2", "--digits", "3", "--hres", "300", "c d.pdf"});
    EXPECT_EQ(opt.m_dpi, 150);
    EXPECT_EQ(opt.m_format, "jpg");
    EXPECT_EQ(opt.m_quality, 55);
    EXPECT_EQ(opt.m_verbosity, 2);
    EXPECT_EQ(opt.m_digits, 3);
    EXPECT_EQ(opt.m_hres, 300);
    EXPECT_TRUE(command_line.Has("gray"));
    EXPECT_TRUE(command_line.Has("cmyk"));
    EXPECT_TRUE(command_line.Has("subfolders"));
    EXPECT_EQ(command_line.Values()["file..."].as<std::vector<std::string>>(),
              (std::vector<std::string>{"a.pdf", "b", "c d.pdf"}));
}

TEST(CommandLineTest, ErrorsOfTheOptionsLibrary)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"}, {"--ver"}, {"--dpi", "abc"}, {"--quality", "80.5"}, {"--format"},
    };
    for (const auto& args : bad) {
        VistrelOptions opt;
        CommandLine command_line(opt);
        EXPECT_THROW(Parse(command_line, args), std::exception) << args[0];
    }
}

}  // namespace
