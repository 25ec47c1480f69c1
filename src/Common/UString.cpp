/*
 * Implements a string of 16-bit units and its conversions from and to byte encodings, UTF-32 and
 * wide strings. A handle creates its buffer object when text is first stored, so an empty string
 * may have none and then reads through a shared zero unit. All 8-bit input passes through one
 * assign function, which clears the target, checks the arguments and picks a helper by encoding;
 * the helpers reserve room, write units straight into it and set the length last. The conversions
 * that fill a caller's buffer take a null buffer as a request for the size needed.
 */
#include "Common/UString.h"

#include "Common/Exception.h"
#include "Common/UStringImpl.h"
#include "Common/UStringPath.h"
#include "Common/UnicodeUtils.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace mvn {

// Tables ---------------------------------------------------------------------------------------

#define MVN_ID8(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7
#define MVN_ID16(b) MVN_ID8(b), MVN_ID8(b + 8)
#define MVN_ID32(b) MVN_ID16(b), MVN_ID16(b + 16)

// The unit for each PDFDocEncoding byte. Undefined positions such as 0x7F, 0x9F and 0xAD hold
// 0xFFFD. Byte 0 alone gives unit 0, which AppendTable takes as the end of the text.
const Unicode PDFDocEncodingTable[256] = {
    // 0x00
    0x0000, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x0009, 0x000A, 0xFFFD,
    0xFFFD, 0x000D, 0xFFFD, 0xFFFD,
    // 0x10
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x02D8, 0x02C7, 0x02C6, 0x02D9,
    0x02DD, 0x02DB, 0x02DA, 0x02DC,
    // 0x20 - 0x7E as they are, 0x7F undefined
    MVN_ID32(0x20), MVN_ID32(0x40), MVN_ID16(0x60), MVN_ID8(0x70), 0x0078, 0x0079, 0x007A, 0x007B,
    0x007C, 0x007D, 0x007E, 0xFFFD,
    // 0x80
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030,
    0x201E, 0x201C, 0x201D, 0x2018,
    // 0x90
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142,
    0x0153, 0x0161, 0x017E, 0xFFFD,
    // 0xA0
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB,
    0x00AC, 0xFFFD, 0x00AE, 0x00AF,
    // 0xB0 - 0xFF as they are
    MVN_ID16(0xB0), MVN_ID32(0xC0), MVN_ID32(0xE0)};

// Control bytes below 0x20 map to themselves here, unlike in the table above: byte 0x01 gives unit
// 1, not 0xFFFD. The five undefined positions are 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
const Unicode Windows1252Table[256] = {
    // 0x00 - 0x7F as they are
    MVN_ID32(0x00), MVN_ID32(0x20), MVN_ID32(0x40), MVN_ID32(0x60),
    // 0x80
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0xFFFD, 0x017D, 0xFFFD,
    // 0x90
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0xFFFD, 0x017E, 0x0178,
    // 0xA0 - 0xFF as they are
    MVN_ID32(0xA0), MVN_ID32(0xC0), MVN_ID32(0xE0)};

#undef MVN_ID8
#undef MVN_ID16
#undef MVN_ID32

namespace {

// The inverse of PDFDocEncodingTable over its defined positions other than 0, as a sorted
// list of (unit, byte) pairs for the positions that do not map to themselves.
struct PDFDocSpecial {
    Unicode unit;
    unsigned char byte;
};

// Must stay sorted by unit, because UnicodeToPDFDocChar bisects it. The smallest unit, 0x0131, is
// also that function's early exit, so an entry below it would not be found unless that bound moves
// too.
constexpr PDFDocSpecial kPDFDocSpecials[] = {
    {0x0131, 0x9A}, {0x0141, 0x95}, {0x0142, 0x9B}, {0x0152, 0x96}, {0x0153, 0x9C}, {0x0160, 0x97},
    {0x0161, 0x9D}, {0x0178, 0x98}, {0x017D, 0x99}, {0x017E, 0x9E}, {0x0192, 0x86}, {0x02C6, 0x1A},
    {0x02C7, 0x19}, {0x02D8, 0x18}, {0x02D9, 0x1B}, {0x02DA, 0x1E}, {0x02DB, 0x1D}, {0x02DC, 0x1F},
    {0x02DD, 0x1C}, {0x2013, 0x85}, {0x2014, 0x84}, {0x2018, 0x8F}, {0x2019, 0x90}, {0x201A, 0x91},
    {0x201C, 0x8D}, {0x201D, 0x8E}, {0x201E, 0x8C}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2022, 0x80},
    {0x2026, 0x83}, {0x2030, 0x8B}, {0x2039, 0x88}, {0x203A, 0x89}, {0x2044, 0x87}, {0x20AC, 0xA0},
    {0x2122, 0x92}, {0x2212, 0x8A}, {0xFB01, 0x93}, {0xFB02, 0x94},
};

// Leaves out 0xA0, since that byte stands for 0x20AC, and the undefined 0x7F and 0xAD. Unit 0 is
// left out as well and so counts as having no byte.
constexpr bool PDFDocSelfMapped(Unicode u) noexcept
{
    return u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
           (u >= 0xA1 && u <= 0xFF && u != 0xAD);
}

// Lets GetBuffer return a zero-terminated empty string, not null, for a handle without an object.
const Unicode kEmptyUnits[1] = {0};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower-case mappings of the upper-case letters of the basic plane beyond ASCII, as runs of
// code points (every unit, or every second unit, from first to last) that share one offset
// (added modulo 2^16). The same mapping as the C library's towlower in a UTF-8 locale, held
// here so that it does not depend on the locales installed or on the process's locale.
struct CaseRange {
    char16_t first;
    char16_t last;
    // A large value steps down through the wrap: 0x0130 + 0xFF39 = 0x10069, which is cut to
    // 0x0069.
    char16_t delta;
    // With 2, the units in between are not mapped: in the run from 0x0100, 0x0100 becomes 0x0101
    // while 0x0101 stays.
    unsigned char stride;
};

// Must stay sorted by first and free of overlaps, as LowerCase tests a single run: the last one
// that starts at or before the unit.
constexpr CaseRange kLowerCaseRanges[] = {
    {0x00C0, 0x00D6, 0x0020, 1}, {0x00D8, 0x00DE, 0x0020, 1}, {0x0100, 0x012E, 0x0001, 2},
    {0x0130, 0x0130, 0xFF39, 1}, {0x0132, 0x0136, 0x0001, 2}, {0x0139, 0x0147, 0x0001, 2},
    {0x014A, 0x0176, 0x0001, 2}, {0x0178, 0x0178, 0xFF87, 1}, {0x0179, 0x017D, 0x0001, 2},
    {0x0181, 0x0181, 0x00D2, 1}, {0x0182, 0x0184, 0x0001, 2}, {0x0186, 0x0186, 0x00CE, 1},
    {0x0187, 0x0187, 0x0001, 1}, {0x0189, 0x018A, 0x00CD, 1}, {0x018B, 0x018B, 0x0001, 1},
    {0x018E, 0x018E, 0x004F, 1}, {0x018F, 0x018F, 0x00CA, 1}, {0x0190, 0x0190, 0x00CB, 1},
    {0x0191, 0x0191, 0x0001, 1}, {0x0193, 0x0193, 0x00CD, 1}, {0x0194, 0x0194, 0x00CF, 1},
    {0x0196, 0x0196, 0x00D3, 1}, {0x0197, 0x0197, 0x00D1, 1}, {0x0198, 0x0198, 0x0001, 1},
    {0x019C, 0x019C, 0x00D3, 1}, {0x019D, 0x019D, 0x00D5, 1}, {0x019F, 0x019F, 0x00D6, 1},
    {0x01A0, 0x01A4, 0x0001, 2}, {0x01A6, 0x01A6, 0x00DA, 1}, {0x01A7, 0x01A7, 0x0001, 1},
    {0x01A9, 0x01A9, 0x00DA, 1}, {0x01AC, 0x01AC, 0x0001, 1}, {0x01AE, 0x01AE, 0x00DA, 1},
    {0x01AF, 0x01AF, 0x0001, 1}, {0x01B1, 0x01B2, 0x00D9, 1}, {0x01B3, 0x01B5, 0x0001, 2},
    {0x01B7, 0x01B7, 0x00DB, 1}, {0x01B8, 0x01B8, 0x0001, 1}, {0x01BC, 0x01BC, 0x0001, 1},
    {0x01C4, 0x01C4, 0x0002, 1}, {0x01C5, 0x01C5, 0x0001, 1}, {0x01C7, 0x01C7, 0x0002, 1},
    {0x01C8, 0x01C8, 0x0001, 1}, {0x01CA, 0x01CA, 0x0002, 1}, {0x01CB, 0x01DB, 0x0001, 2},
    {0x01DE, 0x01EE, 0x0001, 2}, {0x01F1, 0x01F1, 0x0002, 1}, {0x01F2, 0x01F4, 0x0001, 2},
    {0x01F6, 0x01F6, 0xFF9F, 1}, {0x01F7, 0x01F7, 0xFFC8, 1}, {0x01F8, 0x021E, 0x0001, 2},
    {0x0220, 0x0220, 0xFF7E, 1}, {0x0222, 0x0232, 0x0001, 2}, {0x023A, 0x023A, 0x2A2B, 1},
    {0x023B, 0x023B, 0x0001, 1}, {0x023D, 0x023D, 0xFF5D, 1}, {0x023E, 0x023E, 0x2A28, 1},
    {0x0241, 0x0241, 0x0001, 1}, {0x0243, 0x0243, 0xFF3D, 1}, {0x0244, 0x0244, 0x0045, 1},
    {0x0245, 0x0245, 0x0047, 1}, {0x0246, 0x024E, 0x0001, 2}, {0x0370, 0x0372, 0x0001, 2},
    {0x0376, 0x0376, 0x0001, 1}, {0x037F, 0x037F, 0x0074, 1}, {0x0386, 0x0386, 0x0026, 1},
    {0x0388, 0x038A, 0x0025, 1}, {0x038C, 0x038C, 0x0040, 1}, {0x038E, 0x038F, 0x003F, 1},
    {0x0391, 0x03A1, 0x0020, 1}, {0x03A3, 0x03AB, 0x0020, 1}, {0x03CF, 0x03CF, 0x0008, 1},
    {0x03D8, 0x03EE, 0x0001, 2}, {0x03F4, 0x03F4, 0xFFC4, 1}, {0x03F7, 0x03F7, 0x0001, 1},
    {0x03F9, 0x03F9, 0xFFF9, 1}, {0x03FA, 0x03FA, 0x0001, 1}, {0x03FD, 0x03FF, 0xFF7E, 1},
    {0x0400, 0x040F, 0x0050, 1}, {0x0410, 0x042F, 0x0020, 1}, {0x0460, 0x0480, 0x0001, 2},
    {0x048A, 0x04BE, 0x0001, 2}, {0x04C0, 0x04C0, 0x000F, 1}, {0x04C1, 0x04CD, 0x0001, 2},
    {0x04D0, 0x052E, 0x0001, 2}, {0x0531, 0x0556, 0x0030, 1}, {0x10A0, 0x10C5, 0x1C60, 1},
    {0x10C7, 0x10C7, 0x1C60, 1}, {0x10CD, 0x10CD, 0x1C60, 1}, {0x13A0, 0x13EF, 0x97D0, 1},
    {0x13F0, 0x13F5, 0x0008, 1}, {0x1C90, 0x1CBA, 0xF440, 1}, {0x1CBD, 0x1CBF, 0xF440, 1},
    {0x1E00, 0x1E94, 0x0001, 2}, {0x1E9E, 0x1E9E, 0xE241, 1}, {0x1EA0, 0x1EFE, 0x0001, 2},
    {0x1F08, 0x1F0F, 0xFFF8, 1}, {0x1F18, 0x1F1D, 0xFFF8, 1}, {0x1F28, 0x1F2F, 0xFFF8, 1},
    {0x1F38, 0x1F3F, 0xFFF8, 1}, {0x1F48, 0x1F4D, 0xFFF8, 1}, {0x1F59, 0x1F5F, 0xFFF8, 2},
    {0x1F68, 0x1F6F, 0xFFF8, 1}, {0x1F88, 0x1F8F, 0xFFF8, 1}, {0x1F98, 0x1F9F, 0xFFF8, 1},
    {0x1FA8, 0x1FAF, 0xFFF8, 1}, {0x1FB8, 0x1FB9, 0xFFF8, 1}, {0x1FBA, 0x1FBB, 0xFFB6, 1},
    {0x1FBC, 0x1FBC, 0xFFF7, 1}, {0x1FC8, 0x1FCB, 0xFFAA, 1}, {0x1FCC, 0x1FCC, 0xFFF7, 1},
    {0x1FD8, 0x1FD9, 0xFFF8, 1}, {0x1FDA, 0x1FDB, 0xFF9C, 1}, {0x1FE8, 0x1FE9, 0xFFF8, 1},
    {0x1FEA, 0x1FEB, 0xFF90, 1}, {0x1FEC, 0x1FEC, 0xFFF9, 1}, {0x1FF8, 0x1FF9, 0xFF80, 1},
    {0x1FFA, 0x1FFB, 0xFF82, 1}, {0x1FFC, 0x1FFC, 0xFFF7, 1}, {0x2126, 0x2126, 0xE2A3, 1},
    {0x212A, 0x212A, 0xDF41, 1}, {0x212B, 0x212B, 0xDFBA, 1}, {0x2132, 0x2132, 0x001C, 1},
    {0x2160, 0x216F, 0x0010, 1}, {0x2183, 0x2183, 0x0001, 1}, {0x24B6, 0x24CF, 0x001A, 1},
    {0x2C00, 0x2C2F, 0x0030, 1}, {0x2C60, 0x2C60, 0x0001, 1}, {0x2C62, 0x2C62, 0xD609, 1},
    {0x2C63, 0x2C63, 0xF11A, 1}, {0x2C64, 0x2C64, 0xD619, 1}, {0x2C67, 0x2C6B, 0x0001, 2},
    {0x2C6D, 0x2C6D, 0xD5E4, 1}, {0x2C6E, 0x2C6E, 0xD603, 1}, {0x2C6F, 0x2C6F, 0xD5E1, 1},
    {0x2C70, 0x2C70, 0xD5E2, 1}, {0x2C72, 0x2C72, 0x0001, 1}, {0x2C75, 0x2C75, 0x0001, 1},
    {0x2C7E, 0x2C7F, 0xD5C1, 1}, {0x2C80, 0x2CE2, 0x0001, 2}, {0x2CEB, 0x2CED, 0x0001, 2},
    {0x2CF2, 0x2CF2, 0x0001, 1}, {0xA640, 0xA66C, 0x0001, 2}, {0xA680, 0xA69A, 0x0001, 2},
    {0xA722, 0xA72E, 0x0001, 2}, {0xA732, 0xA76E, 0x0001, 2}, {0xA779, 0xA77B, 0x0001, 2},
    {0xA77D, 0xA77D, 0x75FC, 1}, {0xA77E, 0xA786, 0x0001, 2}, {0xA78B, 0xA78B, 0x0001, 1},
    {0xA78D, 0xA78D, 0x5AD8, 1}, {0xA790, 0xA792, 0x0001, 2}, {0xA796, 0xA7A8, 0x0001, 2},
    {0xA7AA, 0xA7AA, 0x5ABC, 1}, {0xA7AB, 0xA7AB, 0x5AB1, 1}, {0xA7AC, 0xA7AC, 0x5AB5, 1},
    {0xA7AD, 0xA7AD, 0x5ABF, 1}, {0xA7AE, 0xA7AE, 0x5ABC, 1}, {0xA7B0, 0xA7B0, 0x5AEE, 1},
    {0xA7B1, 0xA7B1, 0x5AD6, 1}, {0xA7B2, 0xA7B2, 0x5AEB, 1}, {0xA7B3, 0xA7B3, 0x03A0, 1},
    {0xA7B4, 0xA7C2, 0x0001, 2}, {0xA7C4, 0xA7C4, 0xFFD0, 1}, {0xA7C5, 0xA7C5, 0x5ABD, 1},
    {0xA7C6, 0xA7C6, 0x75C8, 1}, {0xA7C7, 0xA7C9, 0x0001, 2}, {0xA7D0, 0xA7D0, 0x0001, 1},
    {0xA7D6, 0xA7D8, 0x0001, 2}, {0xA7F5, 0xA7F5, 0x0001, 1}, {0xFF21, 0xFF3A, 0x0020, 1},
};

// Maps one unit to one unit, so a string keeps its length. upper_bound finds the first run that
// starts after u, and the run before it is the candidate. For 0x0102 that is 0x0100..0x012E: the
// distance 2 is a multiple of the stride, so the result is 0x0103. For 0x0103 the remainder is 1
// and the unit is returned as it is. Surrogates lie in no run and pass through.
Unicode LowerCase(Unicode u) noexcept
{
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<Unicode>(u + 32) : u;
    const auto* it = std::upper_bound(std::begin(kLowerCaseRanges), std::end(kLowerCaseRanges), u,
                                      [](Unicode v, const CaseRange& r) { return v < r.first; });
    // Units 0x80 to 0xBF come before the first run, so there is no candidate to step back to.
    if (it == std::begin(kLowerCaseRanges)) return u;
    --it;
    if (u <= it->last && (u - it->first) % it->stride == 0)
        return static_cast<Unicode>(u + it->delta);
    return u;
}

}  // namespace

// Returns the byte as 0..255, or -1 when the encoding has none for the unit; ConvertToPDFText
// depends on the negative result to choose its output form. Units 0 and 0xFFFD give -1, although
// the forward table contains both.
int UnicodeToPDFDocChar(Unicode unit) noexcept
{
    if (PDFDocSelfMapped(unit)) return unit;
    if (unit < 0x0131) return -1;
    const auto* end = std::end(kPDFDocSpecials);
    const auto* it = std::lower_bound(std::begin(kPDFDocSpecials), end, unit,
                                      [](const PDFDocSpecial& s, Unicode u) { return s.unit < u; });
    return (it != end && it->unit == unit) ? it->byte : -1;
}

// UStringImpl ----------------------------------------------------------------------------------

void UStringImpl::Grow(std::size_t needed)
{
    // Growing by at least half keeps repeated appends from copying the text each time: at a
    // capacity of 16, a need of 17 gives 24. The capacity leaves out the terminating zero, hence
    // the extra unit in the allocation.
    std::size_t cap = std::max(needed, m_cap + m_cap / 2);
    Unicode* data = new Unicode[cap + 1];
    // Takes the terminating zero along. The old buffer is released after this copy, and if the
    // allocation above throws, the string is still intact.
    std::memcpy(data, m_data, (m_len + 1) * sizeof(Unicode));
    // Text held in m_local has no heap block to free.
    if (m_data != m_local) delete[] m_data;
    m_data = data;
    m_cap = cap;
}

bool UStringImpl::Holds(const Unicode* units) const noexcept
{
    // std::less orders pointers into unrelated arrays consistently, which the built-in < does not
    // promise. The position of the terminating zero counts as inside.
    const std::less<const Unicode*> before;
    return !before(units, m_data) && !before(m_data + m_len, units);
}

void UStringImpl::Assign(const Unicode* units, std::size_t n)
{
    // The source may be a part of this string. It then fits the present buffer, so it is moved to
    // the front with memmove, which allows overlap: with ABCD held, two units from the second
    // position leave BC. Clearing first, as for outside text, would change the string before it
    // was read.
    if (n && Holds(units)) {
        std::memmove(m_data, units, n * sizeof(Unicode));
        SetLength(n);
        return;
    }
    Clear();
    Append(units, n);
}

void UStringImpl::Append(const Unicode* units, std::size_t n)
{
    if (n == 0) return;
    if (m_len + n > m_cap) {
        // Grow may free the buffer that units points into, so the position is kept as an offset
        // and applied to the new buffer. Appending a string to itself depends on this.
        if (Holds(units)) {
            const std::size_t offset = static_cast<std::size_t>(units - m_data);
            Grow(m_len + n);
            units = m_data + offset;
        } else {
            Grow(m_len + n);
        }
    }
    std::memmove(m_data + m_len, units, n * sizeof(Unicode));
    m_len += n;
    m_data[m_len] = 0;
}

// UString: construction ------------------------------------------------------------------------
// The constructors delegate to the default one, so the destructor frees the object when a
// conversion in a constructor body throws.

UString::UString(const Unicode* units, std::size_t len) : UString()
{
    // With an explicit length, zero units inside the text are kept; the zero-terminated
    // constructor stops at the first one. A length of 0 creates no object.
    if (len) Impl().Assign(units, len);
}

UString::UString(const Unicode* zstr) : UString() { Assign(zstr); }

UString::UString(Unicode unit) : UString() { Impl().PushBack(unit); }

UString::UString(const UString& other) : UString()
{
    const std::size_t n = other.GetLength();
    if (n) Impl().Assign(other.GetBuffer(), n);
}

UString::UString(UString&& other) noexcept : m_impl(nullptr), m_owns(true)
{
    if (other.m_owns) {
        m_impl = other.m_impl;
        // The source becomes a valid empty string that creates a new object on its next write.
        // Without this, both destructors would delete the same object.
        other.m_impl = nullptr;
    } else {
        // A non-owning handle keeps its object; its text is copied.
        const std::size_t n = other.GetLength();
        if (n) Impl().Assign(other.GetBuffer(), n);
    }
}

UString::UString(const std::wstring& str) : UString()
{
    if (str.empty()) return;
    UStringImpl& impl = Impl();
    impl.Reserve(str.size());
    // Taken after Reserve, because growing replaces the buffer and an earlier pointer would be
    // stale.
    Unicode* out = impl.Data();
    for (std::size_t i = 0; i < str.size(); ++i) {
        // One unit per wide character; a wide character beyond 16 bits cannot be one unit.
        const auto c = static_cast<std::uint32_t>(str[i]);
        // A wide character such as 0x1F600 becomes a single 0xFFFD, so the length matches that of
        // the source and the reserved room is exact.
        out[i] = c <= 0xFFFF ? static_cast<Unicode>(c) : Unicode(0xFFFD);
    }
    impl.SetLength(str.size());
}

UString::UString(const std::string& str, ByteEncoding enc) : UString()
{
    IMPL_MVN_UStringAssignAscii(*this, str.data(), static_cast<std::ptrdiff_t>(str.size()), enc);
}

UString::UString(const char* zstr, ByteEncoding enc) : UString()
{
    // The size -1 asks for strlen, which the assign function does for raw and UTF-8 bytes only;
    // with another encoding its size check rejects the call.
    IMPL_MVN_UStringAssignAscii(*this, zstr, -1, enc);
}

UString::UString(const char32_t* codePoints, std::ptrdiff_t count) : UString()
{
    if (!codePoints) return;
    std::size_t n;
    // A negative count means zero-terminated input. With a count given, exactly that many values
    // are read and zeros among them are kept.
    if (count < 0) {
        n = 0;
        while (codePoints[n]) ++n;
    } else {
        n = static_cast<std::size_t>(count);
    }
    if (n == 0) return;
    UStringImpl& impl = Impl();
    // A lower bound, since a code point above 0xFFFF adds two units.
    impl.Reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t v = codePoints[i];
        // Values from 0xD800 to 0xDFFF take this branch too and are stored as single units without
        // a check for a partner.
        if (v <= 0xFFFF) {
            impl.PushBack(static_cast<Unicode>(v));
        } else if (v <= 0x10FFFF) {
            // For 0x1F600, subtracting 0x10000 leaves 0xF600; its upper bits 0x3D give 0xD83D and
            // the low ten bits 0x200 give 0xDE00. The low half needs no subtraction, because the
            // low ten bits of 0x10000 are zero.
            impl.PushBack(static_cast<Unicode>(0xD800 + ((v - 0x10000) >> 10)));
            impl.PushBack(static_cast<Unicode>(0xDC00 + (v & 0x3FF)));
        } else {
            // Not a code point: no surrogate pair can stand for it.
            impl.PushBack(0xFFFD);
        }
    }
}

UString::~UString()
{
    // A non-owning handle leaves the object to its owner.
    if (m_owns) delete m_impl;
}

// Gives the object to write to and creates it on demand, so a call may allocate. Callers that have
// no text to store avoid it, which is how empty strings stay without an object.
UStringImpl& UString::Impl()
{
    if (!m_impl) {
        m_impl = new UStringImpl;
        // Whatever the flag was before, an object made here belongs to this handle, and the
        // destructor must free it.
        m_owns = true;
    }
    return *m_impl;
}

// Queries --------------------------------------------------------------------------------------

std::size_t UString::GetLength() const noexcept { return m_impl ? m_impl->Length() : 0; }

const Unicode* UString::GetBuffer() const noexcept { return m_impl ? m_impl->Data() : kEmptyUnits; }

// Orders by unit value, not by code point: the pair 0xD83D 0xDE00 sorts before the unit 0xFB01,
// although it stands for a higher code point. If one string is the start of the other, the shorter
// comes first.
int UString::Compare(const UString& other) const noexcept
{
    const std::size_t n1 = GetLength(), n2 = other.GetLength();
    const Unicode* a = GetBuffer();
    const Unicode* b = other.GetBuffer();
    const std::size_t n = std::min(n1, n2);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

bool operator==(const UString& a, const UString& b) noexcept
{
    // The equal length is tested first, so memcmp stays inside both buffers. Zero units within the
    // text are compared like others.
    const std::size_t n = a.GetLength();
    return n == b.GetLength() &&
           std::memcmp(a.GetBuffer(), b.GetBuffer(), n * sizeof(Unicode)) == 0;
}

// Edits ----------------------------------------------------------------------------------------

void UString::Clear() noexcept
{
    // The object itself stays, so a non-owning handle remains tied to the same object.
    if (m_impl) m_impl->Clear();
}

void UString::Reserve(std::size_t n)
{
    if (n) Impl().Reserve(n);
}

void UString::PushBack(Unicode unit) { Impl().PushBack(unit); }

void UString::Assign(const Unicode* zstr)
{
    // A null pointer and an empty string both end in Clear. The length is measured before anything
    // is written, so zstr may point into this string's own buffer.
    std::size_t n = 0;
    if (zstr)
        while (zstr[n]) ++n;
    if (n)
        Impl().Assign(zstr, n);
    else
        Clear();
}

UString& UString::operator=(const UString& other)
{
    if (this == &other) return *this;
    const std::size_t n = other.GetLength();
    if (n)
        Impl().Assign(other.GetBuffer(), n);
    else
        Clear();
    return *this;
}

UString& UString::operator=(UString&& other)
{
    // Without this test, the delete below would free the very object that is then taken over.
    if (this == &other) return *this;
    // Both handles must own their objects. Taking one from a non-owning source would make this
    // handle delete an object that belongs to another owner.
    if (m_owns && other.m_owns) {
        delete m_impl;
        m_impl = other.m_impl;
        other.m_impl = nullptr;
        return *this;
    }
    // A non-owning target is filled in place; a non-owning source keeps its object.
    return *this = static_cast<const UString&>(other);
}

UString& UString::operator+=(const UString& other)
{
    const std::size_t n = other.GetLength();
    // Works for a string added to itself: n is read beforehand, and Append handles a source inside
    // its own buffer.
    if (n) Impl().Append(other.GetBuffer(), n);
    return *this;
}

UString UString::operator+(const UString& other) const
{
    UString result;
    const std::size_t n1 = GetLength(), n2 = other.GetLength();
    // Two empty operands give a result without an object. Otherwise the full length is reserved
    // once, so neither append has to grow the buffer.
    if (n1 + n2 == 0) return result;
    UStringImpl& impl = result.Impl();
    impl.Reserve(n1 + n2);
    impl.Append(GetBuffer(), n1);
    impl.Append(other.GetBuffer(), n2);
    return result;
}

// A null lhs counts as empty text. The += yields a reference to the temporary, so the returned
// string is a copy of it.
UString operator+(const Unicode* lhs, const UString& rhs) { return UString(lhs) += rhs; }

UString UString::SubStr(std::size_t pos, std::size_t count) const
{
    const std::size_t n = GetLength();
    // A position equal to the length is allowed and gives an empty string. The count is cut to
    // what is left: length 5, position 3 and count 10 give two units. This check also keeps n -
    // pos from wrapping below zero.
    if (pos > n) throw std::out_of_range("mvn::UString::SubStr: position beyond the end");
    return UString(GetBuffer() + pos, std::min(count, n - pos));
}

void UString::ToLower()
{
    const std::size_t n = GetLength();
    // This also covers a null m_impl, which is dereferenced next.
    if (n == 0) return;
    Unicode* units = m_impl->Data();
    for (std::size_t i = 0; i < n; ++i) units[i] = LowerCase(units[i]);
}

void UString::SetEmpty() { IMPL_MVN_UStringAssignAscii(*this, "", -1, e_raw_bytes); }

void UString::AssignAscii(const char* buf, std::ptrdiff_t size, ByteEncoding enc)
{
    IMPL_MVN_UStringAssignAscii(*this, buf, size, enc);
}

// 8-bit input ----------------------------------------------------------------------------------

namespace {

// Writes from the start of the buffer, so impl must be empty; the assign function clears the
// string first. Each byte gives at most one unit, which makes size enough room. Undefined bytes
// become 0xFFFD and the loop goes on, while a zero entry ends the text early.
void AppendTable(UStringImpl& impl, const unsigned char* bytes, std::size_t size,
                 const Unicode* table)
{
    impl.Reserve(size);
    Unicode* out = impl.Data();
    std::size_t n = 0;
    for (; n < size; ++n) {
        const Unicode u = table[bytes[n]];
        if (u == 0) break;
        out[n] = u;
    }
    impl.SetLength(n);
}

// The byte value is the unit, which is Latin-1: 0xE9 gives 0x00E9. The bytes have to be unsigned,
// since a signed char would widen to 0xFFE9. A zero byte ends the text even when size goes
// further.
void AppendBytes(UStringImpl& impl, const unsigned char* bytes, std::size_t size)
{
    impl.Reserve(size);
    Unicode* out = impl.Data();
    std::size_t n = 0;
    for (; n < size && bytes[n]; ++n) out[n] = bytes[n];
    impl.SetLength(n);
}

// count pairs from bytes, big- or little-endian, up to the first zero unit.
void AppendPairs(UStringImpl& impl, const unsigned char* bytes, std::size_t count, bool bigEndian)
{
    impl.Reserve(count);
    Unicode* out = impl.Data();
    // The offset of the high byte within a pair; 1 - hi is that of the low byte. Big-endian 20 AC
    // and little-endian AC 20 both give 0x20AC.
    const int hi = bigEndian ? 0 : 1;
    std::size_t n = 0;
    for (; n < count; ++n) {
        const Unicode u = static_cast<Unicode>(bytes[2 * n + hi] << 8 | bytes[2 * n + 1 - hi]);
        if (u == 0) break;
        out[n] = u;
    }
    impl.SetLength(n);
}

void AppendUtf8(UStringImpl& impl, const unsigned char* bytes, std::size_t size)
{
    // Never more units than bytes, so one pass into the reserved room converts everything that
    // is complete; anything left is a sequence cut off at the end. On an error the string stays
    // empty (and zero-terminated).
    impl.Reserve(size);
    std::size_t readCount = 0, written = 0;
    try {
        Uni::UTF8_to_UTF16Nat(bytes, size, impl.Data(), size, readCount, written);
    } catch (...) {
        impl.SetLength(0);
        throw;
    }
    // Complete characters before the cut are dropped as well: the caller gets an exception and an
    // empty string, not a shortened text.
    if (readCount < size) {
        impl.SetLength(0);
        throw Common::Exception("Incomplete Unicode at end of string", "writeCount>0", __LINE__,
                                __FILE__, "mvn::Uni::ToUTF16Native");
    }
    impl.SetLength(written);
}

}  // namespace

void IMPL_MVN_UStringAssignAscii(UString& str, const char* buf, std::ptrdiff_t buf_sz,
                                 UString::ByteEncoding enc)
{
    // Cleared before the checks, so a rejected argument also leaves the string empty.
    str.Clear();
    // Comes before the size is looked at, so a null buffer is refused even with size 0.
    MVN_ASSERT(buf, "mvn::IMPL_MVN_UStringAssignAscii", "");
    const auto* bytes = reinterpret_cast<const unsigned char*>(buf);
    // These two encodings accept a negative size as a request for strlen. The others need an
    // explicit one; in UTF-16 a zero byte can be half of a unit, as in 00 41, so strlen could not
    // measure it.
    if (enc == UString::e_raw_bytes || enc == UString::e_utf8_bytes) {
        const std::size_t size = buf_sz < 0 ? std::strlen(buf) : static_cast<std::size_t>(buf_sz);
        if (size == 0) return;
        if (enc == UString::e_raw_bytes)
            AppendBytes(str.Impl(), bytes, size);
        else
            AppendUtf8(str.Impl(), bytes, size);
        return;
    }
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(buf_sz>-1, "mvn::IMPL_MVN_UStringAssignAscii", "Buffer size is negative");
    // clang-format on
    const auto size = static_cast<std::size_t>(buf_sz);
    if (size == 0) return;
    switch (enc) {
    case UString::e_pdfdocencoding:
        AppendTable(str.Impl(), bytes, size, PDFDocEncodingTable);
        break;
    case UString::e_windows_1252: AppendTable(str.Impl(), bytes, size, Windows1252Table); break;
    case UString::e_pdf_text_string:
        // The first two bytes choose the form: FE FF is big-endian, FF FE little-endian, and
        // anything else is PDFDocEncoding. The division drops an odd last byte: 7 bytes leave 5
        // after the mark, which gives two units. A mark on its own gives an empty string.
        if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
            AppendPairs(str.Impl(), bytes + 2, (size - 2) / 2, true);
        else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
            AppendPairs(str.Impl(), bytes + 2, (size - 2) / 2, false);
        else
            AppendTable(str.Impl(), bytes, size, PDFDocEncodingTable);
        break;
    case UString::e_utf16_big_endian: {
        // The mark is optional here. It is skipped because it would otherwise become a leading
        // unit 0xFEFF in the text.
        const std::size_t skip = (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) ? 2 : 0;
        AppendPairs(str.Impl(), bytes + skip, (size - skip) / 2, true);
        break;
    }
    case UString::e_latin1: AppendBytes(str.Impl(), bytes, size); break;
    default:
        // Unknown code: the string stays empty.
        break;
    }
}

// Conversions out ------------------------------------------------------------------------------

std::size_t UString::ConvertToPDFText(char* buf, std::size_t size) const
{
    const std::size_t n = GetLength();
    const Unicode* units = GetBuffer();
    bool unicode = false;
    // A single unit without a PDFDocEncoding byte switches the whole text to two-byte output, and
    // the scan stops there. A zero unit in the text has this effect too.
    for (std::size_t i = 0; i < n && !unicode; ++i) unicode = UnicodeToPDFDocChar(units[i]) < 0;
    if (unicode) {
        // Two bytes for each unit and two for the mark: three units need 8.
        if (!buf) return 2 * n + 2;
        if (size < 2) return 0;
        // Output ends on a whole unit: a size of 7 counts as 6, room for the mark and two units.
        size &= ~std::size_t(1);
        buf[0] = static_cast<char>(0xFE);
        buf[1] = static_cast<char>(0xFF);
        std::size_t o = 2;
        for (std::size_t i = 0; i < n && o + 2 <= size; ++i, o += 2) {
            buf[o] = static_cast<char>(units[i] >> 8);
            buf[o + 1] = static_cast<char>(units[i] & 0xFF);
        }
        return o;
    }
    if (!buf) return n;
    const std::size_t count = std::min(n, size);
    // The scan found a byte for every unit, so -1 cannot occur here. No terminating zero is added,
    // and a short buffer receives the beginning of the text.
    for (std::size_t i = 0; i < count; ++i)
        buf[i] = static_cast<char>(UnicodeToPDFDocChar(units[i]));
    return count;
}

std::size_t UString::ConvertToAscii(char* buf, std::size_t size) const
{
    const std::size_t n = GetLength();
    const Unicode* units = GetBuffer();
    if (!buf) {
        // Each unit already counts as one character, and an escape takes five more: three units
        // with one above 127 need 8.
        std::size_t total = n;
        for (std::size_t i = 0; i < n; ++i)
            if (units[i] > 127) total += 5;
        return total;
    }
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Unicode u = units[i];
        if (u <= 127) {
            if (o + 1 > size) break;
            buf[o++] = static_cast<char>(u);
        } else {
            // An escape is written whole or not at all: 0x20AC takes the six characters \U20AC.
            // The first one that does not fit ends the output, even if a later ASCII unit would
            // still have room. A surrogate pair becomes two escapes.
            if (o + 6 > size) break;
            buf[o++] = '\\';
            buf[o++] = 'U';
            buf[o++] = kHexDigits[(u >> 12) & 0xF];
            buf[o++] = kHexDigits[(u >> 8) & 0xF];
            buf[o++] = kHexDigits[(u >> 4) & 0xF];
            buf[o++] = kHexDigits[u & 0xF];
        }
    }
    return o;
}

std::string UString::ConvertToAscii() const
{
    // The first call measures and the second fills, so both must count an escape as the same six
    // characters.
    std::string result(ConvertToAscii(nullptr, 0), '\0');
    if (!result.empty()) ConvertToAscii(result.data(), result.size());
    return result;
}

std::size_t UString::ConvertToUtf8(char* buf, std::size_t size) const
{
    // The whole text is converted even when just the size is asked for. A smaller buffer receives
    // the first size bytes.
    std::string utf8;
    Uni::FromUTF16Native(GetLength(), GetBuffer(), utf8);
    if (!buf) return utf8.size();
    const std::size_t count = std::min(utf8.size(), size);
    if (count) std::memcpy(buf, utf8.data(), count);
    return count;
}

std::string UString::ConvertToUtf8() const
{
    std::string result;
    Uni::FromUTF16Native(GetLength(), GetBuffer(), result);
    return result;
}

std::size_t UString::ConvertToUtf32(char32_t* buf, std::size_t count) const
{
    const std::size_t n = GetLength();
    const Unicode* units = GetBuffer();
    std::size_t o = 0;
    // Here i moves by one or two units per step, while o counts one code point.
    for (std::size_t i = 0; i < n; ++o) {
        char32_t value;
        const Unicode u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Reverses the split done in the char32_t constructor: 0xD83D 0xDE00 gives 0xF400
                // + 0x200 + 0x10000 = 0x1F600.
                value = (char32_t(u - 0xD800) << 10) + char32_t(units[i + 1] - 0xDC00) + 0x10000;
                i += 2;
            } else {
                // A lone high surrogate: replaced on its own, the unit after it is kept.
                value = 129;
                i += 1;
            }
        } else {
            // A low surrogate with no high one before it also arrives here and is passed on
            // unchanged.
            value = u;
            i += 1;
        }
        // Counting goes on after the buffer is full, so the result is the length of the whole
        // text; a result above count means that the output was cut.
        if (buf && o < count) buf[o] = value;
    }
    return o;
}

std::u32string UString::ConvertToUtf32() const
{
    std::u32string result(ConvertToUtf32(nullptr, 0), U'\0');
    if (!result.empty()) ConvertToUtf32(result.data(), result.size());
    return result;
}

std::wstring UString::ConvertToNativeWString() const
{
    const std::size_t n = GetLength();
    const Unicode* units = GetBuffer();
    // Gives one wide character for each unit, so a surrogate pair stays two wide characters. Zero
    // units within the text are kept.
    return std::wstring(units, units + n);
}

std::ostream& operator<<(std::ostream& os, const UString& str)
{
    // The stream receives plain ASCII whatever the text holds: unit 0x00E9 is printed as \U00E9.
    return os << str.ConvertToAscii();
}

namespace Common {

// Unlike ConvertToNativeWString, this stops at the first zero unit, so the result has no zero
// inside it.
std::wstring UStringToWString(const UString& str)
{
    const Unicode* units = str.GetBuffer();
    std::size_t n = 0;
    const std::size_t len = str.GetLength();
    while (n < len && units[n]) ++n;
    return std::wstring(units, units + n);
}

UString UStringFromPath(const std::filesystem::path& path)
{
    // Paths are UTF-8 bytes here; the text before the first zero byte is taken.
    const std::string& native = path.native();
    // Passing c_str() without a length makes the assign function measure with strlen, which is
    // what ends the text at a zero byte. A path that breaks off inside a UTF-8 sequence throws.
    return UString(native.c_str(), UString::e_utf8_bytes);
}

}  // namespace Common

}  // namespace mvn
