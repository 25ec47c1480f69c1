#pragma once
// Bytes in the tests: hexadecimal text, everything a filter delivers, the data of a stream
// object and the bytes of a string object.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace mvn::test {

// The bytes written as pairs of hexadecimal digits ("00ff10"); a last unpaired digit is
// ignored.
inline std::vector<std::uint8_t> FromHex(std::string_view text)
{
    auto value = [](char c) {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;  // digits and either case of a-f
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
        out.push_back(static_cast<std::uint8_t>(value(text[k]) << 4 | value(text[k + 1])));
    }
    return out;
}

// The bytes as lower-case hexadecimal digits, two per byte.
inline std::string ToHex(const std::uint8_t* bytes, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out += kDigits[bytes[k] >> 4];
        out += kDigits[bytes[k] & 15];
    }
    return out;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// Everything `filter` delivers, as text; the filter (with its chain) is taken over and deleted.
inline std::string ReadAll(Filters::Filter* filter)
{
    std::unique_ptr<Filters::Filter> owned(filter);
    Filters::FilterReader reader(*owned);
    std::vector<std::uint8_t> out;
    reader.ReadAll(out);
    return std::string(out.begin(), out.end());
}

// The decoded data of a stream object (an SDF::Obj: the type is left open so that this header
// needs nothing of the object layer), as text.
template <typename Stream>
std::string StreamText(Stream* stream)
{
    return ReadAll(stream->GetDecodedStream());
}

// 1-bit rows of `width` pixels with the padding bits past the width cleared (what they hold
// is not part of the image).
inline std::string MaskRowPadding(std::string rows, int width)
{
    const std::size_t row_bytes = (std::size_t(width) + 7) / 8;
    if (width % 8 && row_bytes) {
        for (std::size_t i = row_bytes - 1; i < rows.size(); i += row_bytes) {
            rows[i] = char(std::uint8_t(rows[i]) & std::uint8_t(0xFF << (8 - width % 8)));
        }
    }
    return rows;
}

// The bytes of a string object (an SDF::Obj), as text.
template <typename String>
std::string StringText(String* str)
{
    return std::string(reinterpret_cast<const char*>(str->GetBuffer()), str->Size());
}

// The text as a PDF text string in UTF-16 with its byte order mark, in hexadecimal
// ("<FEFF05D005D1>"); a character past U+FFFF as its surrogate pair.
inline std::string Utf16Hex(const std::u32string& text)
{
    std::string out = "<FEFF";
    auto unit = [&out](unsigned u) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", u);
        out += digits;
    };
    for (const char32_t c : text) {
        if (c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(unsigned(c));
        }
    }
    return out + ">";
}

}  // namespace mvn::test
