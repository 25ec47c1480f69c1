#include "misc.h"

#include <algorithm>
#include <boost/tokenizer.hpp>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Common/Exception.h"

namespace vistrel {

namespace {

std::vector<std::string> SplitAtCommas(const std::string& text)
{
    const boost::char_separator<char> separator(",");
    const boost::tokenizer<boost::char_separator<char>> tokens(text, separator);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

// atoi's reading (leading white space, a sign, the digits up to the first other character, 0
// without digits), saturated at the ends of int instead of undefined beyond them.
int ReadNumber(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Adds first, first + step, ... up to last (inclusive).
void AddRange(std::set<int>& pages, long long first, long long last, int step)
{
    for (long long n = first; n <= last; n += step) pages.insert(pages.end(), static_cast<int>(n));
}

// The length of the well-formed UTF-8 sequence that `text` (not empty) starts with: 1 to 4, or 0
// when it starts with none (a stray continuation byte, an overlong form, a surrogate, a code
// point above U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range of the second byte; the others are 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

[[noreturn]] void ThrowSyntax(const std::string& token, const char* condition, int line)
{
    const std::string message = "Incorrect Syntax for Pagelist " + token;
    throw mvn::Common::Exception(message.c_str(), condition, line, __FILE__, "ParsePages");
}

}  // namespace

void ParsePages(const std::string& text, std::set<int>& pages, int page_count)
{
    pages.clear();
    for (const std::string& token : SplitAtCommas(text)) {
        const std::size_t dash = token.find('-');
        if (dash == std::string::npos) {
            if (token == "e" || token == "E" || token == "even") {
                AddRange(pages, 2, page_count, 2);
            } else if (token == "o" || token == "O" || token == "odd") {
                AddRange(pages, 1, page_count, 2);
            } else {
                const int page_num = ReadNumber(token);
                // clang-format off
                if (!(page_num>0)) ThrowSyntax(token, "(page_num>0)", __LINE__);
                // clang-format on
                pages.insert(page_num);
            }
            continue;
        }
        if (token == "-") {
            AddRange(pages, 1, page_count, 1);
            continue;
        }
        const std::string left = token.substr(0, dash);
        const std::string right = token.substr(dash + 1);
        int r1 = left.empty() ? 1 : ReadNumber(left);
        int r2 = page_count;
        if (!right.empty()) {
            r2 = ReadNumber(right);
            if (r2 > page_count) {
                if (r1 > page_count) continue;  // wholly above the document
                r2 = page_count;
            }
        }
        // clang-format off
        if (!(r1>0 && r2>0)) ThrowSyntax(token, "(r1>0 && r2>0)", __LINE__);
        // clang-format on
        if (r1 > r2) std::swap(r1, r2);
        // A range stops at the last page: "8-" on five pages is page 5, and a huge left end
        // costs nothing.
        r2 = std::min(r2, page_count);
        if (right.find_first_of("eE") != std::string::npos) {
            AddRange(pages, r1 % 2 == 0 ? r1 : r1 + 1LL, r2, 2);
        } else if (right.find_first_of("oO") != std::string::npos) {
            AddRange(pages, r1 % 2 == 1 ? r1 : r1 + 1LL, r2, 2);
        } else {
            AddRange(pages, r1, r2, 1);
        }
    }
}

bool ParseClipRect(const std::string& text, mvn::PDF::Rect& rect)
{
    const std::vector<std::string> tokens = SplitAtCommas(text);
    if (tokens.size() < 4) return false;
    rect = mvn::PDF::Rect(std::atof(tokens[0].c_str()), std::atof(tokens[1].c_str()),
                          std::atof(tokens[2].c_str()), std::atof(tokens[3].c_str()));
    rect.Normalize();
    return true;
}

void ToLowerWide(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string ValidUtf8(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = Utf8SequenceLength(text);
        if (n == 0) {
            valid += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            valid.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return valid;
}

}  // namespace vistrel
