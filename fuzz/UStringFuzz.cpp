// Text input: the first byte picks the encoding code (and the room for a buffer conversion),
// the rest is the text. Checks that every conversion out either succeeds consistently or
// raises the toolkit's exception.
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Common/UnicodeUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using mvn::UString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int code = data[0] & 7;
    const std::size_t room = (data[0] >> 3) + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t len = size - 1;

    UString s;
    try {
        s.AssignAscii(text, static_cast<std::ptrdiff_t>(len),
                      static_cast<UString::ByteEncoding>(code));
    } catch (const mvn::Common::Exception&) {
        if (!s.IsEmpty()) std::abort();
        return 0;
    }
    if (s.GetBuffer()[s.GetLength()] != 0) std::abort();

    std::vector<char> buf(2 * s.GetLength() + 2);
    if (s.ConvertToPDFText(buf.data(), buf.size()) != s.ConvertToPDFText(nullptr, 0)) std::abort();
    if (s.ConvertToAscii().size() != s.ConvertToAscii(nullptr, 0)) std::abort();
    const std::u32string utf32 = s.ConvertToUtf32();

    std::string utf8;
    try {
        utf8 = s.ConvertToUtf8();
    } catch (const mvn::Common::Exception&) {
        return 0;  // unpaired surrogates
    }
    // Well-formed UTF-16: UTF-8 and UTF-32 both lead back to the same units.
    if (!(UString(utf8, UString::e_utf8_bytes) == s)) std::abort();
    if (!(UString(utf32.data(), static_cast<std::ptrdiff_t>(utf32.size())) == s)) std::abort();

    // Piecewise buffer conversion with a small room gives the same bytes as the whole.
    std::string pieces;
    std::vector<std::uint8_t> out(room);
    const mvn::Unicode* units = s.GetBuffer();
    std::size_t pos = 0;
    while (pos < s.GetLength()) {
        std::size_t read = 0, written = 0;
        mvn::Uni::UTF16Nat_to_UTF8(units + pos, s.GetLength() - pos, out.data(), out.size(), read,
                                   written);
        if (written == 0) {
            if (room >= 4) std::abort();
            return 0;
        }
        pieces.append(reinterpret_cast<const char*>(out.data()), written);
        pos += read;
    }
    if (pieces != utf8) std::abort();
    return 0;
}
