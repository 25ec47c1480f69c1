/*
 * Checks the exception type and the assertion macro that throws it. Exceptions built by hand pin
 * down the base name, the report layout and the printed form, while small functions that fail an
 * assertion show what the macro records at the point of failure. The full report text is compared
 * once, so a change of spacing or field order has to be matched here.
 */
#include "Common/Exception.h"

#include <gtest/gtest.h>

#include <sstream>

using mvn::Common::Exception;

namespace {

struct BaseNameCase {
    const char* path;
    const char* expected;
};

class ExceptionBaseName : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(ExceptionBaseName, KeepsTextAfterLastSeparator)
{
    Exception e("m", "c", 1, GetParam().path, "f");
    EXPECT_EQ(e.GetFileName(), GetParam().expected);
}

// Both slash kinds count as separators whatever the platform, and the later one wins: "a/b\\c.cpp"
// is cut at the backslash, "a\\b/c.cpp" at the slash. A path that ends in a separator leaves an
// empty name.
INSTANTIATE_TEST_SUITE_P(Paths, ExceptionBaseName,
                         ::testing::Values(BaseNameCase{"Filter.cpp", "Filter.cpp"},
                                           BaseNameCase{"src/Filters/Filter.cpp", "Filter.cpp"},
                                           BaseNameCase{"C:\\src\\Filter.cpp", "Filter.cpp"},
                                           BaseNameCase{"a/b\\c.cpp", "c.cpp"},
                                           BaseNameCase{"a\\b/c.cpp", "c.cpp"},
                                           BaseNameCase{"a/b/", ""}, BaseNameCase{"", ""}));

TEST(Exception, ReportTextIsExact)
{
    Exception e("Seek is not supported by this filter", "false", 42, "/x/Filter.cpp",
                "mvn::Filters::Filter::Seek");
    EXPECT_EQ(e.ToString(),
              "Exception: \n\t Message: Seek is not supported by this filter"
              "\n\t Conditional expression: false"
              "\n\t Filename   : Filter.cpp"
              "\n\t Function   : mvn::Filters::Filter::Seek"
              "\n\t Linenumber : 42\n");
    EXPECT_STREQ(e.GetMessage(), "Seek is not supported by this filter");
}

TEST(Exception, NegativeLineKeepsSignAndPrintAddsNothing)
{
    Exception e("m", "x > 0", -7, "f.cpp", "mvn::F");
    const std::string text = e.ToString();
    EXPECT_NE(text.find("Linenumber : -7\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The character before the final newline is the 7 of -7, so this fails if padding follows the
    // number.
    EXPECT_NE(text[text.size() - 2], ' ');
    std::ostringstream os;
    e.Print(os);
    EXPECT_EQ(os.str(), text);
}

// The condition's source text becomes part of the exception, so rewording `value > 0` here breaks
// the comparison in the macro test.
void Raise(int value) { MVN_ASSERT(value > 0, "mvn::Test::Raise", "Value must be positive"); }

void RaiseAlways() { MVN_ASSERT(false, "mvn::Test::RaiseAlways", "Always"); }

TEST(Exception, MacroCarriesConditionFileFunctionAndLine)
{
    EXPECT_NO_THROW(Raise(1));
    try {
        Raise(0);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below cannot swallow it.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetCondition(), "value > 0");
        EXPECT_EQ(e.GetFileName(), "ExceptionTest.cpp");
        EXPECT_EQ(e.GetFunction(), "mvn::Test::Raise");
        EXPECT_STREQ(e.GetMessage(), "Value must be positive");
        // Only the sign is checked, so that lines can be added above Raise without breaking the
        // test.
        EXPECT_GT(e.GetLineNumber(), 0);
    }
    try {
        RaiseAlways();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // Caught through the standard base class, the object must still be the full exception,
        // which a throw by value of a sliced base would not give.
        const auto* ours = dynamic_cast<const Exception*>(&e);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->GetCondition(), "false");
        Exception copy(*ours);
        EXPECT_EQ(copy.ToString(), ours->ToString());
    }
}

}  // namespace
