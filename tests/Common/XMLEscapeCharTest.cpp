/*
 * Checks XMLEscapeChar one code point at a time against the exact text it must leave in the
 * caller's buffer. Each row of the table runs as its own test, which also checks that the bytes
 * past the longest text stay untouched.
 */
#include "Common/XMLEscapeChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using mvn::Common::XMLEscapeChar;

namespace {

struct EscapeCase {
    std::uint32_t code_point;
    const char* text;
};

class XMLEscapeTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XMLEscapeTable, WritesTheText)
{
    // Guard bytes after the 11 the buffer must hold.
    char buffer[16];
    std::memset(buffer, 0x5A, sizeof buffer);
    XMLEscapeChar(GetParam().code_point, buffer);
    EXPECT_STREQ(buffer, GetParam().text);
    // The longest text, such as "&#x10FFFF;", takes 10 characters and the terminator, so bytes 11
    // to 15 must still hold the guard.
    for (std::size_t i = 11; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x5A) << i;
}

// Rows sit on both sides of each change in width: 0xFE gives two digits but 0xFF four, 0xFFFE four
// but 0xFFFF six.
INSTANTIATE_TEST_SUITE_P(
    Characters, XMLEscapeTable,
    ::testing::Values(EscapeCase{'"', "&quot;"}, EscapeCase{'&', "&amp;"}, EscapeCase{'<', "&lt;"},
                      EscapeCase{'>', "&gt;"}, EscapeCase{'\'', "'"}, EscapeCase{'A', "A"},
                      EscapeCase{' ', " "}, EscapeCase{'~', "~"}, EscapeCase{0x7F, "&#x7F;"},
                      EscapeCase{0x09, "&#x09;"}, EscapeCase{0x00, "&#x00;"},
                      EscapeCase{0xE9, "&#xE9;"}, EscapeCase{0xFE, "&#xFE;"},
                      EscapeCase{0xFF, "&#x00FF;"}, EscapeCase{0x263A, "&#x263A;"},
                      EscapeCase{0xFFFE, "&#xFFFE;"}, EscapeCase{0xFFFF, "&#x00FFFF;"},
                      EscapeCase{0x1F600, "&#x01F600;"}, EscapeCase{0x10FFFF, "&#x10FFFF;"},
                      EscapeCase{0x110000, "&#xFFFD;"}, EscapeCase{0xFFFFFFFF, "&#xFFFD;"}));

}  // namespace
