/*
 * Converts text between UTF-8, UTF-16 and UTF-32, with 16- and 32-bit values in host or
 * byte-reversed order. Templates over the byte order hold the logic; the named functions are thin
 * instances of them, and InitConversionTable puts their addresses in a table. Single-code-point
 * routines check validity and report 0 units when input or room runs out, and the buffer loops
 * stop there and report how far they got. A caller resumes from the reported read count, as
 * ToUTF16Native and FromUTF16Native do with fixed-size stack buffers. A white-space test for
 * single units closes the code.
 */
#include "Common/UnicodeUtils.h"

#include "Common/Exception.h"

#include <bit>

namespace mvn {
namespace Uni {

namespace {

using UInt8 = std::uint8_t;

// Covers both halves of the range: high surrogates D800 to DBFF and low ones DC00 to DFFF. The
// parameter is 32 bits wide so that UTF-16 units and whole code points can both be tested.
constexpr bool IsSurrogate(UTF32 u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

// Unit access in native or byte-reversed order.
template <bool Swapped>
struct Order16 {
    // Swapped is a template argument, so the choice is fixed per instance and the conversion loops
    // need no run-time byte-order flag.
    static UTF16 Load(const UTF16* p) noexcept { return Swapped ? LoadSwapped16(p) : *p; }
    static void Store(UTF16* p, UTF16 v) noexcept
    {
        if (Swapped)
            StoreSwapped16(p, v);
        else
            *p = v;
    }
};
template <bool Swapped>
struct Order32 {
    static UTF32 Load(const UTF32* p) noexcept { return Swapped ? LoadSwapped32(p) : *p; }
    static void Store(UTF32* p, UTF32 v) noexcept
    {
        if (Swapped)
            StoreSwapped32(p, v);
        else
            *p = v;
    }
};

// Writes one code point as one or two units and reports the number in written; 0 means that it did
// not fit and nothing was stored.
template <bool Swapped>
void ToUTF16(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written)
{
    // Tested before the value is looked at, so with no room even an invalid code point gives
    // written = 0 and no assertion.
    if (room == 0) {
        written = 0;
        return;
    }
    if (cp > 0xFFFF) {
        if (Swapped)
            CodePoint_to_UTF16Swp_Surrogate(cp, out, room, written);
        else
            CodePoint_to_UTF16Nat_Surrogate(cp, out, room, written);
        return;
    }
    // Values D800 to DFFF are reserved for the halves of a pair, so as a lone code point they
    // could not be told from half a pair when read back.
    if (IsSurrogate(cp)) {
        if (Swapped)
            MVN_ASSERT(false, "mvn::Uni::CodePoint_to_UTF16Swp",
                       "Bad UTF32 - surrogate code point");
        else
            MVN_ASSERT(false, "mvn::Uni::CodePoint_to_UTF16Nat",
                       "Bad UTF32 - surrogate code point");
    }
    Order16<Swapped>::Store(out, static_cast<UTF16>(cp));
    written = 1;
}

// Splits a code point into a surrogate pair. The caller must pass a value of at least 0x10000,
// since a smaller one would wrap in the subtraction below; the lower bound is not tested here.
template <bool Swapped>
void SurrogateToUTF16(UTF32 cpIn, UTF16* out, std::size_t room, std::size_t& written)
{
    if (Swapped)
        MVN_ASSERT(cpIn <= 0x10FFFF, "mvn::Uni::CodePoint_to_UTF16Swp_Surrogate",
                   "Bad UTF32 - out of range");
    else
        MVN_ASSERT(cpIn <= 0x10FFFF, "mvn::Uni::CodePoint_to_UTF16Nat_Surrogate",
                   "UTF32 codepoint is out of range");
    // A pair is written whole or not at all, so the output never ends in half a pair.
    if (room < 2) {
        written = 0;
        return;
    }
    // Leaves a 20-bit value, ten bits for each unit. For U+1F600, v is 0xF600; v >> 10 is 0x3D,
    // giving D83D, and the low ten bits are 0x200, giving DE00.
    const UTF32 v = cpIn - 0x10000;
    Order16<Swapped>::Store(out, static_cast<UTF16>(0xD800 | (v >> 10)));
    // The low ten bits can come from cpIn instead of v because subtracting 0x10000 does not change
    // them.
    Order16<Swapped>::Store(out + 1, static_cast<UTF16>(0xDC00 | (cpIn & 0x3FF)));
    written = 2;
}

// Joins a surrogate pair into a code point. The first unit is loaded before count is looked at, so
// count must be at least 1, and the caller must already know that this unit is a surrogate: the
// check below rejects low surrogates but not ordinary units.
template <bool Swapped>
void SurrogateFromUTF16(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read)
{
    const char* const fn = Swapped ? "mvn::Uni::CodePoint_from_UTF16Swp_Surrogate"
                                   : "mvn::Uni::CodePoint_from_UTF16Nat_Surrogate";
    const UTF32 hiUnit = Order16<Swapped>::Load(units);
    MVN_ASSERT(hiUnit <= 0xDBFF, fn, "Bad UTF16 - leading low surrogate");
    // A high surrogate at the end of the input is reported as incomplete, not as an error, because
    // its other half may come with the next piece. cp is left unset.
    if (count < 2) {
        read = 0;
        return;
    }
    const UTF32 loUnit = Order16<Swapped>::Load(units + 1);
    MVN_ASSERT(!((loUnit < 0xDC00) || (0xDFFF < loUnit)), fn, "Bad UTF16 - missing low surrogate");
    // Reverses the split: D83D DE00 gives 0x3D * 1024 + 0x200 = 0xF600, and adding 0x10000 gives
    // U+1F600.
    cp = ((hiUnit & 0x3FF) * 1024 + (loUnit & 0x3FF)) + 0x10000;
    read = 2;
}

// Reads one code point from one or two units. With read = 0, from empty input or half a pair at
// the end, cp is not written and must not be used.
template <bool Swapped>
void FromUTF16(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read)
{
    if (count == 0) {
        read = 0;
        return;
    }
    const UTF16 u = Order16<Swapped>::Load(units);
    if (IsSurrogate(u)) {
        SurrogateFromUTF16<Swapped>(units, count, cp, read);
        return;
    }
    cp = u;
    read = 1;
}

// UTF-8 to UTF-16 or UTF-32.
template <typename Dst, bool Swapped>
void FromUTF8(const UTF8* src, std::size_t n, Dst* dst, std::size_t room, std::size_t& read,
              std::size_t& written)
{
    // i counts source bytes used and o units written. Both move only after a whole code point has
    // been stored, so they always mark a boundary from which a caller can resume.
    std::size_t i = 0, o = 0;
    while (i < n && o < room) {
        const UTF8 b = src[i];
        // One-byte sequences must be handled here, since CodePoint_from_UTF8_Multi takes its
        // length from the lead byte's high bits and would read an ASCII byte wrongly.
        if (b < 0x80) {
            if constexpr (sizeof(Dst) == 2)
                Order16<Swapped>::Store(dst + o, b);
            else
                Order32<Swapped>::Store(dst + o, b);
            ++o;
            ++i;
            continue;
        }
        UTF32 cp = 0;
        std::size_t r = 0;
        CodePoint_from_UTF8_Multi(src + i, n - i, cp, r);
        // The sequence is cut off by the end of the input; its bytes stay unread.
        if (r == 0) break;
        if constexpr (sizeof(Dst) == 2) {
            std::size_t w = 0;
            // The decoder has already refused surrogates and values above 0x10FFFF, so w == 0 here
            // can only mean that a pair does not fit in the one unit left. The sequence is then
            // decoded again on the next call.
            ToUTF16<Swapped>(cp, dst + o, room - o, w);
            if (w == 0) break;
            o += w;
        } else {
            Order32<Swapped>::Store(dst + o, cp);
            ++o;
        }
        i += r;
    }
    read = i;
    written = o;
}

// Works through runs of one kind of unit at a time: ASCII, other single units, then pairs. A unit
// that ends one run is picked up by a later loop or by the next round of the outer loop.
template <bool Swapped>
void UTF16ToUTF8(const UTF16* src, std::size_t n, UTF8* dst, std::size_t room, std::size_t& read,
                 std::size_t& written)
{
    std::size_t i = 0, o = 0;
    while (i < n && o < room) {
        // Plain ASCII.
        while (i < n && o < room) {
            const UTF16 u = Order16<Swapped>::Load(src + i);
            if (u >= 0x80) break;
            dst[o++] = static_cast<UTF8>(u);
            ++i;
        }
        // Other units of the basic plane.
        while (i < n && o < room) {
            const UTF16 u = Order16<Swapped>::Load(src + i);
            if (u < 0x80 || IsSurrogate(u)) break;
            std::size_t w = 0;
            CodePoint_to_UTF8_Multi(u, dst + o, room - o, w);
            // Must leave both loops: a plain break would return to the outer loop, which would
            // retry the same unit forever while a byte or two of room remained.
            if (w == 0) goto done;
            o += w;
            ++i;
        }
        // Surrogate pairs.
        while (i < n && o < room) {
            const UTF16 u = Order16<Swapped>::Load(src + i);
            if (!IsSurrogate(u)) break;
            UTF32 cp = 0;
            std::size_t r = 0;
            SurrogateFromUTF16<Swapped>(src + i, n - i, cp, r);
            // Half a pair at the end of the input. As above, leaving just the inner loop would
            // never make progress.
            if (r == 0) goto done;
            std::size_t w = 0;
            CodePoint_to_UTF8_Multi(cp, dst + o, room - o, w);
            if (w == 0) goto done;
            o += w;
            i += r;
        }
    }
done:
    read = i;
    written = o;
}

template <bool Swapped>
void UTF32ToUTF8(const UTF32* src, std::size_t n, UTF8* dst, std::size_t room, std::size_t& read,
                 std::size_t& written)
{
    std::size_t i = 0, o = 0;
    while (i < n && o < room) {
        const UTF32 cp = Order32<Swapped>::Load(src + i);
        // Handled apart because CodePoint_to_UTF8_Multi writes at least two bytes.
        if (cp <= 0x7F) {
            dst[o++] = static_cast<UTF8>(cp);
        } else {
            std::size_t w = 0;
            CodePoint_to_UTF8_Multi(cp, dst + o, room - o, w);
            if (w == 0) break;
            o += w;
        }
        ++i;
    }
    read = i;
    written = o;
}

// The two byte orders are independent, so the four instances cover each combination of source and
// target order.
template <bool SrcSwapped, bool DstSwapped>
void UTF16ToUTF32(const UTF16* src, std::size_t n, UTF32* dst, std::size_t room, std::size_t& read,
                  std::size_t& written)
{
    std::size_t i = 0, o = 0;
    // Each code point fills exactly one target value, so this test of room is enough, and an
    // unfinished pair is the one other reason to stop early.
    while (i < n && o < room) {
        const UTF16 u = Order16<SrcSwapped>::Load(src + i);
        if (!IsSurrogate(u)) {
            Order32<DstSwapped>::Store(dst + o, u);
            ++i;
            ++o;
            continue;
        }
        UTF32 cp = 0;
        std::size_t r = 0;
        SurrogateFromUTF16<SrcSwapped>(src + i, n - i, cp, r);
        if (r == 0) break;
        Order32<DstSwapped>::Store(dst + o, cp);
        i += r;
        ++o;
    }
    read = i;
    written = o;
}

// Values up to 0xFFFF do not pass through ToUTF16, which would refuse surrogates; larger ones
// become pairs and are range-checked.
template <bool SrcSwapped, bool DstSwapped>
void UTF32ToUTF16(const UTF32* src, std::size_t n, UTF16* dst, std::size_t room, std::size_t& read,
                  std::size_t& written)
{
    std::size_t i = 0, o = 0;
    while (i < n && o < room) {
        const UTF32 cp = Order32<SrcSwapped>::Load(src + i);
        if (cp <= 0xFFFF) {
            // Copied as it stands, surrogate values included.
            Order16<DstSwapped>::Store(dst + o, static_cast<UTF16>(cp));
            ++o;
        } else {
            std::size_t w = 0;
            SurrogateToUTF16<DstSwapped>(cp, dst + o, room - o, w);
            // One unit of room is left but a pair needs two; the code point stays unread for the
            // next call.
            if (w == 0) break;
            o += w;
        }
        ++i;
    }
    read = i;
    written = o;
}

}  // namespace

// Per code point ------------------------------------------------------------------------------

void CodePoint_to_UTF16Nat(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written)
{
    ToUTF16<false>(cp, out, room, written);
}
void CodePoint_to_UTF16Swp(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written)
{
    ToUTF16<true>(cp, out, room, written);
}
void CodePoint_to_UTF16Nat_Surrogate(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written)
{
    SurrogateToUTF16<false>(cp, out, room, written);
}
void CodePoint_to_UTF16Swp_Surrogate(UTF32 cp, UTF16* out, std::size_t room, std::size_t& written)
{
    SurrogateToUTF16<true>(cp, out, room, written);
}
void CodePoint_from_UTF16Nat(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read)
{
    FromUTF16<false>(units, count, cp, read);
}
void CodePoint_from_UTF16Swp(const UTF16* units, std::size_t count, UTF32& cp, std::size_t& read)
{
    FromUTF16<true>(units, count, cp, read);
}
void CodePoint_from_UTF16Nat_Surrogate(const UTF16* units, std::size_t count, UTF32& cp,
                                       std::size_t& read)
{
    SurrogateFromUTF16<false>(units, count, cp, read);
}
void CodePoint_from_UTF16Swp_Surrogate(const UTF16* units, std::size_t count, UTF32& cp,
                                       std::size_t& read)
{
    SurrogateFromUTF16<true>(units, count, cp, read);
}

// Decodes a sequence of two to four bytes. bytes[0] is read before count is tested, so count must
// be at least 1, and the lead byte must be 0x80 or above.
void CodePoint_from_UTF8_Multi(const UTF8* bytes, std::size_t count, UTF32& cpOut,
                               std::size_t& read)
{
    const UInt8 lead = bytes[0];
    // Further bytes: the run of 1 bits after the top bit.
    const int further = std::countl_one(static_cast<UInt8>(lead << 1));
    // Lead E2 is 11100010; shifted left it starts with two 1 bits, so three bytes are needed. A
    // stray continuation byte gives 1 and a lead of F8 or above gives 5 or more, and both fail the
    // check.
    const int bytesNeeded = further + 1;
    MVN_ASSERT(!((bytesNeeded < 2) || (bytesNeeded > 4)), "mvn::Uni::CodePoint_from_UTF8_Multi",
               "Invalid UTF8 sequence length");
    // Comes before the continuation bytes are read, which keeps the loop inside the input. A short
    // sequence is therefore reported as incomplete even if the bytes present are malformed.
    if (count < static_cast<std::size_t>(bytesNeeded)) {
        read = 0;
        return;
    }
    // Keeps the lead's payload: five, four or three bits for two, three or four bytes. E2 82 AC
    // starts with 2, becomes 0x82 after the second byte and 0x20AC after the third.
    UTF32 cp = lead & ((1u << (6 - further)) - 1);
    for (int k = 1; k < bytesNeeded; ++k) {
        const UInt8 inUnit = bytes[k];
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(!( (inUnit & UInt8(0xC0)) != UInt8(0x80) ), "mvn::Uni::CodePoint_from_UTF8_Multi",
                   "Invalid UTF8 data");
        // clang-format on
        cp = (cp << 6) | (inUnit & 0x3F);
    }
    // Overlong forms are accepted.
    MVN_ASSERT(!((0xD800 <= cp) && (cp <= 0xDFFF)), "mvn::Uni::CodePoint_from_UTF8_Multi",
               "Bad UTF8 code point");
    MVN_ASSERT(cp <= 0x10FFFF, "mvn::Uni::CodePoint_from_UTF8_Multi",
               "UTF8 codepoint is out of range");
    cpOut = cp;
    read = static_cast<std::size_t>(bytesNeeded);
}

// Encodes a code point of 0x80 or above. Smaller values would get a two-byte form here, so callers
// write ASCII themselves. Validity is checked before room, so a bad value fails even with a full
// buffer.
void CodePoint_to_UTF8_Multi(UTF32 cpIn, UTF8* out, std::size_t room, std::size_t& written)
{
    MVN_ASSERT(cpIn <= 0x10FFFF, "mvn::Uni::CodePoint_to_UTF8_Multi",
               "UTF32 codepoint is out of range");
    MVN_ASSERT(!((0xD800 <= cpIn) && (cpIn <= 0xDFFF)), "mvn::Uni::CodePoint_to_UTF8_Multi",
               "Bad UTF32 codepoint");
    const std::size_t len = cpIn < 0x800 ? 2 : cpIn < 0x10000 ? 3 : 4;
    if (room < len) {
        written = 0;
        return;
    }
    switch (len) {
    case 2:
        out[0] = static_cast<UTF8>(0xC0 | (cpIn >> 6));
        out[1] = static_cast<UTF8>(0x80 | (cpIn & 0x3F));
        break;
    case 3:
        // U+20AC gives E2 82 AC: the top four bits go in the lead and six in each byte that
        // follows.
        out[0] = static_cast<UTF8>(0xE0 | (cpIn >> 12));
        out[1] = static_cast<UTF8>(0x80 | ((cpIn >> 6) & 0x3F));
        out[2] = static_cast<UTF8>(0x80 | (cpIn & 0x3F));
        break;
    default:
        out[0] = static_cast<UTF8>(0xF0 | (cpIn >> 18));
        out[1] = static_cast<UTF8>(0x80 | ((cpIn >> 12) & 0x3F));
        out[2] = static_cast<UTF8>(0x80 | ((cpIn >> 6) & 0x3F));
        out[3] = static_cast<UTF8>(0x80 | (cpIn & 0x3F));
        break;
    }
    written = len;
}

// Per buffer ----------------------------------------------------------------------------------

#define MVN_UNI_DEFINE(name, SrcT, DstT, impl)                                       \
    void name(const SrcT* src, std::size_t srcCount, DstT* dst, std::size_t dstRoom, \
              std::size_t& read, std::size_t& written)                               \
    {                                                                                \
        impl(src, srcCount, dst, dstRoom, read, written);                            \
    }
// Template names with a comma in their argument list are wrapped in parentheses, as the
// preprocessor would otherwise split them into two macro arguments.
MVN_UNI_DEFINE(UTF8_to_UTF16Swp, UTF8, UTF16, (FromUTF8<UTF16, true>))
MVN_UNI_DEFINE(UTF8_to_UTF16Nat, UTF8, UTF16, (FromUTF8<UTF16, false>))
MVN_UNI_DEFINE(UTF8_to_UTF32Swp, UTF8, UTF32, (FromUTF8<UTF32, true>))
MVN_UNI_DEFINE(UTF8_to_UTF32Nat, UTF8, UTF32, (FromUTF8<UTF32, false>))
MVN_UNI_DEFINE(UTF16Swp_to_UTF8, UTF16, UTF8, UTF16ToUTF8<true>)
MVN_UNI_DEFINE(UTF16Nat_to_UTF8, UTF16, UTF8, UTF16ToUTF8<false>)
MVN_UNI_DEFINE(UTF32Swp_to_UTF8, UTF32, UTF8, UTF32ToUTF8<true>)
MVN_UNI_DEFINE(UTF32Nat_to_UTF8, UTF32, UTF8, UTF32ToUTF8<false>)
MVN_UNI_DEFINE(UTF16Swp_to_UTF32Swp, UTF16, UTF32, (UTF16ToUTF32<true, true>))
MVN_UNI_DEFINE(UTF16Swp_to_UTF32Nat, UTF16, UTF32, (UTF16ToUTF32<true, false>))
MVN_UNI_DEFINE(UTF16Nat_to_UTF32Swp, UTF16, UTF32, (UTF16ToUTF32<false, true>))
MVN_UNI_DEFINE(UTF16Nat_to_UTF32Nat, UTF16, UTF32, (UTF16ToUTF32<false, false>))
MVN_UNI_DEFINE(UTF32Swp_to_UTF16Swp, UTF32, UTF16, (UTF32ToUTF16<true, true>))
MVN_UNI_DEFINE(UTF32Swp_to_UTF16Nat, UTF32, UTF16, (UTF32ToUTF16<true, false>))
MVN_UNI_DEFINE(UTF32Nat_to_UTF16Swp, UTF32, UTF16, (UTF32ToUTF16<false, true>))
MVN_UNI_DEFINE(UTF32Nat_to_UTF16Nat, UTF32, UTF16, (UTF32ToUTF16<false, false>))
#undef MVN_UNI_DEFINE

// The table -----------------------------------------------------------------------------------

ConversionTableSlots ConversionTable = {};

// Must run before the table's entries are used. Running it again stores the same values.
void InitConversionTable()
{
    // The entries are matched to the slots by position, so their order must follow the declaration
    // of ConversionTableSlots. Many neighbours, such as the Swp and Nat forms, share a signature,
    // so the compiler would not notice two of them exchanged. The host-order UTF-8 functions
    // appear twice, and the last value is 1 on a little-endian host.
    ConversionTable = ConversionTableSlots{CodePoint_to_UTF16Swp,
                                           CodePoint_to_UTF16Nat,
                                           CodePoint_from_UTF16Swp,
                                           CodePoint_from_UTF16Nat,
                                           UTF8_to_UTF16Swp,
                                           UTF8_to_UTF16Nat,
                                           UTF8_to_UTF32Swp,
                                           UTF8_to_UTF32Nat,
                                           UTF16Swp_to_UTF8,
                                           UTF16Nat_to_UTF8,
                                           UTF32Swp_to_UTF8,
                                           UTF32Nat_to_UTF8,
                                           UTF8_to_UTF16Nat,
                                           UTF8_to_UTF32Nat,
                                           UTF16Nat_to_UTF8,
                                           UTF32Nat_to_UTF8,
                                           UTF16Swp_to_UTF32Swp,
                                           UTF16Swp_to_UTF32Nat,
                                           UTF16Nat_to_UTF32Swp,
                                           UTF16Nat_to_UTF32Nat,
                                           UTF32Swp_to_UTF16Swp,
                                           UTF32Swp_to_UTF16Nat,
                                           UTF32Nat_to_UTF16Swp,
                                           UTF32Nat_to_UTF16Nat,
                                           std::endian::native == std::endian::little ? 1u : 0u};
}

// String level --------------------------------------------------------------------------------

void ToUTF16Native(std::size_t byteCount, const char* bytes, std::string& out)
{
    // The result is the raw bytes of host-order UTF-16 held in a std::string. bytes must not point
    // into out, which is emptied before the input is read.
    out.clear();
    // An upper bound: no UTF-8 byte yields more than one unit. ASCII turns one byte into two, and
    // a four-byte sequence becomes a pair of four bytes.
    out.reserve(2 * byteCount);
    constexpr std::size_t kStep = 8192;
    UTF16 units[kStep];
    const UTF8* src = reinterpret_cast<const UTF8*>(bytes);
    std::size_t pos = 0;
    while (pos < byteCount) {
        std::size_t readCount = 0, writeCount = 0;
        // The buffer has room for any single code point, so nothing written means that the rest of
        // the input is an unfinished sequence. Text before such a tail has by then been appended
        // to out.
        UTF8_to_UTF16Nat(src + pos, byteCount - pos, units, kStep, readCount, writeCount);
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(writeCount>0, "mvn::Uni::ToUTF16Native", "Incomplete Unicode at end of string");
        // clang-format on
        out.append(reinterpret_cast<const char*>(units), writeCount * sizeof(UTF16));
        // May be less than a full buffer's worth when a pair did not fit at the end; the next
        // round starts with that sequence.
        pos += readCount;
    }
}

void FromUTF16Native(std::size_t unitCount, const UTF16* units, std::string& out)
{
    out.clear();
    // Just a starting size, since a unit can need three bytes: ten units of U+20AC take 30 bytes
    // against 20 reserved, and the string grows as needed.
    out.reserve(2 * unitCount);
    constexpr std::size_t kStep = 16384;
    UTF8 bytes[kStep];
    std::size_t pos = 0;
    while (pos < unitCount) {
        std::size_t readCount = 0, writeCount = 0;
        // Here a count of zero can come only from a high surrogate as the last unit; an unpaired
        // surrogate elsewhere fails inside the conversion.
        UTF16Nat_to_UTF8(units + pos, unitCount - pos, bytes, kStep, readCount, writeCount);
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(writeCount>0, "mvn::Uni::FromUTF16Native", "Incomplete Unicode at end of string");
        // clang-format on
        out.append(reinterpret_cast<const char*>(bytes), writeCount);
        pos += readCount;
    }
}

}  // namespace Uni

namespace Common {

// Wider than white space in the strict sense: control characters from 1 up, zero-width characters
// and direction marks such as U+200E count too. Zero does not, and neither do U+0085, U+1680 or
// U+3000.
bool IsUnicodeWhiteSpace(Unicode unit) noexcept
{
    return (unit >= 0x0001 && unit <= 0x0020) || unit == 0x00A0 ||
           (unit >= 0x2000 && unit <= 0x200F) || (unit >= 0x2028 && unit <= 0x202F) ||
           (unit >= 0x206A && unit <= 0x206F);
}

}  // namespace Common
}  // namespace mvn
