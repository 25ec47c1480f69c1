#pragma once
// Strict conversions between UTF-8, UTF-16 and UTF-32. Each wide form comes in native (host)
// order, "Nat", and in byte-reversed order, "Swp". Malformed input throws
// mvn::Common::Exception; lack of room in a destination never throws, the conversion stops.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvn {

using Unicode = char16_t;

namespace Uni {

using UTF8 = std::uint8_t;
using UTF16 = char16_t;
using UTF32 = char32_t;

// Per code point. `written` / `read` report the units written or read; 0 means that the
// result does not fit or that the input is incomplete.
void CodePoint_to_UTF16Nat(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written);
void CodePoint_to_UTF16Swp(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written);
void CodePoint_to_UTF16Nat_Surrogate(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written);
void CodePoint_to_UTF16Swp_Surrogate(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written);
void CodePoint_from_UTF16Nat(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read);
void CodePoint_from_UTF16Swp(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read);
void CodePoint_from_UTF16Nat_Surrogate(const UTF16* units, std::size_t count, UTF32& cp,
                                       std::size_t& read);
void CodePoint_from_UTF16Swp_Surrogate(const UTF16* units, std::size_t count, UTF32& cp,
                                       std::size_t& read);
// bytes[0] has its top bit set.
void CodePoint_from_UTF8_Multi(const UTF8* bytes, std::size_t count, UTF32& cp, std::size_t& read);
// cp is 0x80 or more.
void CodePoint_to_UTF8_Multi(UTF32 cp, UTF8* out, std::size_t room, std::size_t& written);

// Per buffer: (source, source count, destination, destination room, units read, units
// written), counts in the units of each side.
#define MVN_UNI_BUFFER_CONVERTER(name, SrcT, DstT)                                   \
    void name(const SrcT* src, std::size_t srcCount, DstT* dst, std::size_t dstRoom, \
              std::size_t& read, std::size_t& written)
MVN_UNI_BUFFER_CONVERTER(UTF8_to_UTF16Swp, UTF8, UTF16);
MVN_UNI_BUFFER_CONVERTER(UTF8_to_UTF16Nat, UTF8, UTF16);
MVN_UNI_BUFFER_CONVERTER(UTF8_to_UTF32Swp, UTF8, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF8_to_UTF32Nat, UTF8, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF16Swp_to_UTF8, UTF16, UTF8);
MVN_UNI_BUFFER_CONVERTER(UTF16Nat_to_UTF8, UTF16, UTF8);
MVN_UNI_BUFFER_CONVERTER(UTF32Swp_to_UTF8, UTF32, UTF8);
MVN_UNI_BUFFER_CONVERTER(UTF32Nat_to_UTF8, UTF32, UTF8);
MVN_UNI_BUFFER_CONVERTER(UTF16Swp_to_UTF32Swp, UTF16, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF16Swp_to_UTF32Nat, UTF16, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF16Nat_to_UTF32Swp, UTF16, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF16Nat_to_UTF32Nat, UTF16, UTF32);
MVN_UNI_BUFFER_CONVERTER(UTF32Swp_to_UTF16Swp, UTF32, UTF16);
MVN_UNI_BUFFER_CONVERTER(UTF32Swp_to_UTF16Nat, UTF32, UTF16);
MVN_UNI_BUFFER_CONVERTER(UTF32Nat_to_UTF16Swp, UTF32, UTF16);
MVN_UNI_BUFFER_CONVERTER(UTF32Nat_to_UTF16Nat, UTF32, UTF16);
#undef MVN_UNI_BUFFER_CONVERTER

using CodePointToUTF16Fn = void (*)(UTF32, UTF16*, std::size_t, std::size_t&);
using CodePointFromUTF16Fn = void (*)(const UTF16*, std::size_t, UTF32&, std::size_t&);
using UTF8ToUTF16Fn = void (*)(const UTF8*, std::size_t, UTF16*, std::size_t, std::size_t&,
                               std::size_t&);
using UTF8ToUTF32Fn = void (*)(const UTF8*, std::size_t, UTF32*, std::size_t, std::size_t&,
                               std::size_t&);
using UTF16ToUTF8Fn = void (*)(const UTF16*, std::size_t, UTF8*, std::size_t, std::size_t&,
                               std::size_t&);
using UTF32ToUTF8Fn = void (*)(const UTF32*, std::size_t, UTF8*, std::size_t, std::size_t&,
                               std::size_t&);
using UTF16ToUTF32Fn = void (*)(const UTF16*, std::size_t, UTF32*, std::size_t, std::size_t&,
                                std::size_t&);
using UTF32ToUTF16Fn = void (*)(const UTF32*, std::size_t, UTF16*, std::size_t, std::size_t&,
                                std::size_t&);

// The 24 converter slots in their fixed order, then the host-order flag (1 on a
// little-endian host).
struct ConversionTableSlots {
    CodePointToUTF16Fn codePointToUTF16Swp;      // 0
    CodePointToUTF16Fn codePointToUTF16Nat;      // 1
    CodePointFromUTF16Fn codePointFromUTF16Swp;  // 2
    CodePointFromUTF16Fn codePointFromUTF16Nat;  // 3
    UTF8ToUTF16Fn utf8ToUTF16Swp;                // 4
    UTF8ToUTF16Fn utf8ToUTF16Nat;                // 5
    UTF8ToUTF32Fn utf8ToUTF32Swp;                // 6
    UTF8ToUTF32Fn utf8ToUTF32Nat;                // 7
    UTF16ToUTF8Fn utf16SwpToUTF8;                // 8
    UTF16ToUTF8Fn utf16NatToUTF8;                // 9
    UTF32ToUTF8Fn utf32SwpToUTF8;                // 10
    UTF32ToUTF8Fn utf32NatToUTF8;                // 11
    UTF8ToUTF16Fn utf8ToUTF16Host;               // 12
    UTF8ToUTF32Fn utf8ToUTF32Host;               // 13
    UTF16ToUTF8Fn utf16HostToUTF8;               // 14
    UTF32ToUTF8Fn utf32HostToUTF8;               // 15
    UTF16ToUTF32Fn utf16SwpToUTF32Swp;           // 16
    UTF16ToUTF32Fn utf16SwpToUTF32Nat;           // 17
    UTF16ToUTF32Fn utf16NatToUTF32Swp;           // 18
    UTF16ToUTF32Fn utf16NatToUTF32Nat;           // 19
    UTF32ToUTF16Fn utf32SwpToUTF16Swp;           // 20
    UTF32ToUTF16Fn utf32SwpToUTF16Nat;           // 21
    UTF32ToUTF16Fn utf32NatToUTF16Swp;           // 22
    UTF32ToUTF16Fn utf32NatToUTF16Nat;           // 23
    std::uint32_t hostIsLittleEndian;  // index of the swapped unit's half in a 32-bit unit
};

// Filled by InitConversionTable at start-up. The string-level converters below do not depend on
// it and may be used before.
extern ConversionTableSlots ConversionTable;
void InitConversionTable();

// UTF-8 bytes to native UTF-16: `out` is cleared and receives 2 bytes (host order) per unit.
void ToUTF16Native(std::size_t byteCount, const char* bytes, std::string& out);
// Native UTF-16 units to UTF-8 bytes in `out` (cleared first).
void FromUTF16Native(std::size_t unitCount, const UTF16* units, std::string& out);

// Byte-reversed store and load.
inline std::uint16_t Swap16(std::uint16_t v) noexcept
{
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
inline std::uint32_t Swap32(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
inline void StoreSwapped16(UTF16* dst, UTF16 v) noexcept { *dst = static_cast<UTF16>(Swap16(v)); }
inline void StoreSwapped32(UTF32* dst, UTF32 v) noexcept { *dst = static_cast<UTF32>(Swap32(v)); }
inline UTF16 LoadSwapped16(const UTF16* src) noexcept { return static_cast<UTF16>(Swap16(*src)); }
inline UTF32 LoadSwapped32(const UTF32* src) noexcept { return static_cast<UTF32>(Swap32(*src)); }

}  // namespace Uni

namespace Common {
// The toolkit's white-space class for text: U+0001-U+0020, U+00A0, U+2000-U+200F,
// U+2028-U+202F and U+206A-U+206F.
bool IsUnicodeWhiteSpace(Unicode unit) noexcept;
}  // namespace Common

}  // namespace mvn
