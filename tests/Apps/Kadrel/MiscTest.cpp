// The converter's page lists, clip rectangles, extension lower-casing and the UTF-8 text of
// file names.
#include "misc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"

using vistrel::ParseClipRect;
using vistrel::ParsePages;
using vistrel::ToLowerWide;
using vistrel::ValidUtf8;

namespace {

// One row for ParsePages. pages is what the set must hold afterwards, also when the call throws,
// listed ascending and without duplicates because it is compared with the contents of a std::set.
struct PagesCase {
    const char* text;
    int page_count;
    std::vector<int> pages;
    const char* error_condition;  // null: no error
};

class ParsePagesTest : public ::testing::TestWithParam<PagesCase> {};

TEST_P(ParsePagesTest, GivesTheSetAndTheError)
{
    const PagesCase& c = GetParam();
    // 77 is above every page count in the table, so if the old content survived the call it would
    // show up in the comparison at the end.
    std::set<int> pages = {77};  // emptied first
    if (c.error_condition) {
        try {
            ParsePages(c.text, pages, c.page_count);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const mvn::Common::Exception& e) {
            // The condition text tells which check refused the list: "(page_num>0)" for a single
            // number, "(r1>0 && r2>0)" for a range.
            EXPECT_EQ(e.GetCondition(), c.error_condition);
            EXPECT_EQ(e.GetFunction(), "ParsePages");
            EXPECT_EQ(std::string(e.GetMessage()).rfind("Incorrect Syntax for Pagelist ", 0), 0u)
                << e.GetMessage();
        }
    } else {
        // Nothing is caught here, so an unexpected exception fails the row.
        ParsePages(c.text, pages, c.page_count);
    }
    // Runs after a throw too, which pins the partial result: "2,abc,4" stops at "abc" with 2
    // already in the set and 4 never added.
    EXPECT_EQ(std::vector<int>(pages.begin(), pages.end()), c.pages) << c.text;
}

// Bounds may come in either order, and an open end stands for the page count. With 5 pages "10-3"
// gives 3 to 5, while "8-" acts as 8-5, that is 5 to 8 cut down to page 5. A trailing e or o
// filters the range by page number, not by position: "2-9odd" gives 3, 5, 7, 9.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParsePagesTest,
    ::testing::Values(
        PagesCase{"-", 5, {1, 2, 3, 4, 5}, nullptr}, PagesCase{"", 5, {}, nullptr},
        PagesCase{"3-1", 5, {1, 2, 3}, nullptr}, PagesCase{"-3", 5, {1, 2, 3}, nullptr},
        PagesCase{"2-", 5, {2, 3, 4, 5}, nullptr}, PagesCase{"2-10", 5, {2, 3, 4, 5}, nullptr},
        PagesCase{"7-10", 5, {}, nullptr}, PagesCase{"10-7", 5, {}, nullptr},
        PagesCase{"10-3", 5, {3, 4, 5}, nullptr},
        // A range adds nothing above the page count.
        PagesCase{"8-", 5, {5}, nullptr}, PagesCase{"2000000000-", 5, {5}, nullptr},
        PagesCase{"99999999999-", 3, {3}, nullptr},
        PagesCase{"1-10e", 10, {2, 4, 6, 8, 10}, nullptr},
        PagesCase{"1-10E", 10, {2, 4, 6, 8, 10}, nullptr},
        PagesCase{"1-10even", 10, {2, 4, 6, 8, 10}, nullptr},
        PagesCase{"2-9odd", 10, {3, 5, 7, 9}, nullptr}, PagesCase{"3-8O", 10, {3, 5, 7}, nullptr},
        PagesCase{"1-10e", 6, {2, 4, 6}, nullptr}, PagesCase{"e", 5, {2, 4}, nullptr},
        PagesCase{"even", 5, {2, 4}, nullptr}, PagesCase{"E", 5, {2, 4}, nullptr},
        PagesCase{"o", 5, {1, 3, 5}, nullptr}, PagesCase{"odd", 5, {1, 3, 5}, nullptr},
        PagesCase{"O", 5, {1, 3, 5}, nullptr}, PagesCase{"3x", 5, {3}, nullptr},
        PagesCase{"1,,3", 5, {1, 3}, nullptr},
        // A single number beyond the document stays, to be reported.
        PagesCase{"12", 5, {12}, nullptr}, PagesCase{"4,2,4,1-2", 5, {1, 2, 4}, nullptr},
        PagesCase{" 7", 9, {7}, nullptr},
        // A space keeps a piece from being a keyword.
        PagesCase{" e", 5, {}, "(page_num>0)"}, PagesCase{"1-e", 5, {}, "(r1>0 && r2>0)"},
        PagesCase{"0-3", 5, {}, "(r1>0 && r2>0)"}, PagesCase{"-0", 5, {}, "(r1>0 && r2>0)"},
        PagesCase{"abc", 5, {}, "(page_num>0)"}, PagesCase{"0", 5, {}, "(page_num>0)"},
        PagesCase{"-4", 5, {1, 2, 3, 4}, nullptr},
        // The pieces before the bad one stay.
        PagesCase{"2,abc,4", 5, {2}, "(page_num>0)"}, PagesCase{"-", 0, {}, nullptr}));

TEST(ParseClipRectTest, ReadsFourNumbersNormalised)
{
    struct Case {
        const char* text;
        // When false, the four numbers below are placeholders that are not compared.
        bool ok;
        double x1, y1, x2, y2;
    };
    // Empty pieces are skipped and those after the fourth are ignored. " 1.5e1,2x,,3,-4" reads as
    // 15, 2, 3, -4; sorting each axis then gives x from 3 to 15 and y from -4 to 2.
    const Case cases[] = {
        {"216,522,330,600", true, 216, 522, 330, 600},
        {"330,600,216,522", true, 216, 522, 330, 600},
        {"1,2,3,4,5", true, 1, 2, 3, 4},
        {"a,b,c,d", true, 0, 0, 0, 0},
        {" 1.5e1,2x,,3,-4", true, 3, -4, 15, 2},
        {"1,2,3", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mvn::PDF::Rect r;
        EXPECT_EQ(ParseClipRect(c.text, r), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(r.x1, c.x1) << c.text;
        EXPECT_DOUBLE_EQ(r.y1, c.y1) << c.text;
        EXPECT_DOUBLE_EQ(r.x2, c.x2) << c.text;
        EXPECT_DOUBLE_EQ(r.y2, c.y2) << c.text;
    }
}

TEST(ToLowerWideTest, ChangesOnlyAsciiCapitals)
{
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range check that is off by one
    // would change them. The two bytes of the capital E with acute must stay as they are.
    std::string text = ".PDF.Pdf.\xC3\x89t\xC3\xA9@[Z]";
    ToLowerWide(text);
    EXPECT_EQ(text, ".pdf.pdf.\xC3\x89t\xC3\xA9@[z]");
}

// Each byte outside a well-formed sequence becomes one U+FFFD; well-formed text stays as it is.
TEST(ValidUtf8Test, ReplacesEachByteThatIsNotUtf8)
{
    // U+FFFD takes three bytes in UTF-8, so the result can be longer than the input.
    const std::string r = "\xEF\xBF\xBD";
    // Several rows sit right at a limit: F4 8F BF BF is U+10FFFF and stays, while F4 90 80 80 is
    // one above it and gives four replacements, one for each byte. The last row passes its length
    // because a plain literal would end at the NUL.
    const struct {
        std::string text;
        std::string valid;
    } cases[] = {
        {"", ""},
        {"plain.pdf", "plain.pdf"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84 \xF4\x8F\xBF\xBF",
         "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84 \xF4\x8F\xBF\xBF"},
        {"caf\xE9.pdf", "caf" + r + ".pdf"},          // a Latin-1 byte
        {"\x80x\xBF", r + "x" + r},                   // continuation bytes alone
        {"\xC0\x80\xC1\xBF", r + r + r + r},          // overlong forms
        {"\xE0\x9F\xBF", r + r + r},                  // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},                  // a surrogate
        {"\xF4\x90\x80\x80\xF5", r + r + r + r + r},  // above U+10FFFF
        {"a\xE2\x82", "a" + r + r},                   // cut short at the end
        {"\xE2\x82(\xC3\xA9", r + r + "(\xC3\xA9"},   // cut short before valid text
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
