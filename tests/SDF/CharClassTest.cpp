// The header scanner shared by the parser (SkipHeader, 20 bytes at most) and the
// cross-reference reader (30 bytes at most).

#include "SDF/CharClass.h"

#include <gtest/gtest.h>

#include <string>

namespace mvn::SDF {
namespace {

struct HeaderCase {
    std::string input;
    std::size_t max_length;
    std::string found;  // empty: nothing found
};

TEST(CharClass, FindHeader)
{
    const HeaderCase cases[] = {
        {"%PDF-1.7\n", 20, "%PDF-1.7"},
        {"junk%PDF-1.4 1 0 obj", 20, "%PDF-1.4"},
        {"%!PS %1 %FDF-1.2x", 20, "%FDF-1.2"},
        {"%PDF1.4\n%PDF-2.0\n", 20, "%PDF-2.0"},
        {"%PDF-1.4", 20, ""},     // no byte follows the last digit
        {"%%PDF-1.4\n", 20, ""},  // the byte after a '%' that is no letter is passed over
        // A PDF header needs only its major version; other headers need both.
        {"%PDF-1.\n", 20, "%PDF-1."},
        {"%PDF-1\r\n", 20, "%PDF-1"},
        {"%PDF-1.x", 20, "%PDF-1."},
        {"%PDF-1.", 20, ""},  // no byte follows
        {"%FDF-1.\n", 20, ""},
        {"%PDF-.4\n", 20, ""},
        {"", 20, ""},
        // The bound, and the first match ending the scan when it is too long.
        {"%ABCDEFGHIJKLMNO-1.0\n", 20, "%ABCDEFGHIJKLMNO-1.0"},
        {"%ABCDEFGHIJKLMNOP-1.0\n", 20, ""},
        {"%ABCDEFGHIJKLMNOP-1.0\n", 30, "%ABCDEFGHIJKLMNOP-1.0"},
        {"%ABCDEFGHIJKLMNOPQRSTUVWXYZ-1.0 %PDF-1.4\n", 30, ""},
    };
    for (const HeaderCase& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
        const auto header = FindHeader(bytes, c.input.size(), c.max_length);
        if (c.found.empty()) {
            EXPECT_FALSE(header) << c.input;
            continue;
        }
        ASSERT_TRUE(header) << c.input;
        EXPECT_EQ(c.input.substr(header->first, header->second - header->first), c.found);
    }
}

}  // namespace
}  // namespace mvn::SDF
