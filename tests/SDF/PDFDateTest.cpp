// PDF dates: the text written for each kind of relation to universal time, the current time,
// and the binding to the string object that receives the text.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "SDF/PDFDate.h"
#include "SDF/Str.h"
#include "Support/Bytes.h"

using namespace mvn::SDF;
using namespace mvn::test;

namespace {

struct DateCase {
    const char* name;
    int year, month, day, hour, minute, second;
    char ut;
    int ut_hour, ut_minutes;
    const char* text;
};

class PDFDateText : public ::testing::TestWithParam<DateCase> {};

TEST_P(PDFDateText, Formats)
{
    const DateCase& c = GetParam();
    PDFDate date;
    date.m_year = static_cast<std::uint16_t>(c.year);
    date.m_month = static_cast<std::uint8_t>(c.month);
    date.m_day = static_cast<std::uint8_t>(c.day);
    date.m_hour = static_cast<std::uint8_t>(c.hour);
    date.m_minute = static_cast<std::uint8_t>(c.minute);
    date.m_second = static_cast<std::uint8_t>(c.second);
    date.m_ut = c.ut;
    date.m_ut_hour = static_cast<std::uint8_t>(c.ut_hour);
    date.m_ut_minutes = static_cast<std::uint8_t>(c.ut_minutes);
    EXPECT_EQ(date.ToString(), c.text);
}

const DateCase kDates[] = {
    {"NoRelation", 2024, 1, 31, 12, 0, 0, 0, 0, 0, "D:20240131120000Z"},
    {"Plus", 2024, 1, 31, 12, 0, 0, '+', 5, 30, "D:20240131120000+05'30'"},
    {"Minus", 1999, 12, 31, 23, 59, 59, '-', 8, 0, "D:19991231235959-08'00'"},
    {"Zulu", 2026, 12, 11, 10, 30, 0, 'Z', 0, 0, "D:20261211103000Z00'00'"},
    // Other relation characters count as none.
    {"OtherCharacter", 2024, 2, 3, 4, 5, 6, 'x', 1, 2, "D:20240203040506Z"},
    // Fields wider than their room are printed in full.
    {"WideFields", 12345, 1, 1, 100, 200, 250, 0, 0, 0, "D:123450101100200250Z"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PDFDateText, ::testing::ValuesIn(kDates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PDFDateTest, FreshDateIsYearZero) { EXPECT_EQ(PDFDate().ToString(), "D:00000101000000Z"); }

TEST(PDFDateTest, CurrentTimeIsUniversalTime)
{
    const std::time_t before = std::time(nullptr);
    PDFDate date;
    date.SetCurrentTime();
    const std::time_t after = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&before, &utc);
    EXPECT_EQ(date.m_ut, 'Z');
    EXPECT_EQ(date.m_ut_hour, 0);
    EXPECT_EQ(date.m_ut_minutes, 0);
    EXPECT_EQ(date.m_year, utc.tm_year + 1900);
    EXPECT_GE(date.m_month, 1);
    EXPECT_LE(date.m_month, 12);
    // Seconds since the epoch of the fields lie between the two readings of the clock.
    std::tm fields{};
    fields.tm_year = date.m_year - 1900;
    fields.tm_mon = date.m_month - 1;
    fields.tm_mday = date.m_day;
    fields.tm_hour = date.m_hour;
    fields.tm_min = date.m_minute;
    fields.tm_sec = date.m_second;
    const std::time_t t = timegm(&fields);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    const std::string text = date.ToString();
    EXPECT_EQ(text.size(), 23u);
    EXPECT_EQ(text.substr(16), "Z00'00'");
}

TEST(PDFDateTest, UpdateWritesIntoTheBoundString)
{
    PDFDate date;
    EXPECT_FALSE(date.Update()) << "nothing bound yet";
    Str first("old");
    Str second("other");
    ASSERT_TRUE(date.Update(&first));
    EXPECT_EQ(StringText(&first), "D:00000101000000Z");
    date.m_year = 2001;
    // Without an argument the string bound before receives the text.
    ASSERT_TRUE(date.Update());
    EXPECT_EQ(StringText(&first), "D:20010101000000Z");
    EXPECT_EQ(StringText(&second), "other");
}

}  // namespace
