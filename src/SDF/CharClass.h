#pragma once
// The object layer's byte classes: one word of flags per byte value, used by the lexer, by
// name writing and by the stream-length scan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace mvn {
namespace SDF {

enum CharClassBits : std::uint32_t {
    e_white_space = 1,   // 0x00 0x09 0x0A 0x0C 0x0D 0x20 (the vertical tab is not)
    e_token_end = 2,     // white space, a delimiter or '%'
    e_regular_name = 4,  // written as itself inside a name
    e_delimiter = 8      // ( ) / < > [ ] { }
};

namespace detail {
constexpr std::array<std::uint32_t, 256> MakeCharClassTable()
{
    std::array<std::uint32_t, 256> t{};
    for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[c] |= e_white_space | e_token_end;
    t['%'] |= e_token_end;
    for (int c : {'(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[c] |= e_delimiter | e_token_end;
    for (int c = 0x21; c <= 0x7E; ++c)
        if (!(t[c] & e_token_end) && c != '#') t[c] |= e_regular_name;
    return t;
}
}  // namespace detail

inline constexpr std::array<std::uint32_t, 256> g_char_class = detail::MakeCharClassTable();

// c is a byte value 0..255 or -1 (end of data, which belongs to no class).
inline bool IsWhiteSpace(int c) { return c >= 0 && (g_char_class[c] & e_white_space); }
inline bool IsTokenEnd(int c) { return c >= 0 && (g_char_class[c] & e_token_end); }
inline bool IsDelimiter(int c) { return c >= 0 && (g_char_class[c] & e_delimiter); }

// The first "%<letters>-<digits>.<digits>" in buf[0, n) that is followed by one more byte (for
// the letters "PDF", "%PDF-<digits>" with or without "." suffices): its
// [start, end), or nothing when there is none, or when that first one is longer than
// `max_length` bytes (the scan does not go on past it). A '%' that does not begin the pattern
// is passed over, and so is the byte after it when that is no letter.
std::optional<std::pair<std::size_t, std::size_t>> FindHeader(const std::uint8_t* buf,
                                                              std::size_t n,
                                                              std::size_t max_length);

}  // namespace SDF
}  // namespace mvn
