#include "Common/FontUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"

namespace mvn {
namespace Common {

namespace {

std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

constexpr std::uint32_t Tag(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

// True when [offset, offset + length) lies inside [0, size).
bool Inside(std::uint64_t offset, std::uint64_t length, std::size_t size)
{
    return offset <= size && length <= size - offset;
}

constexpr std::size_t kSfntHeader = 12;
constexpr std::size_t kTableRecord = 16;
// Full names are compared over this many UTF-16 units, shorter names padded with zeros.
constexpr std::size_t kFullNameUnits = 64;

// The header of a collection: checks tag and version and returns the font count, bounded by
// the offsets that fit after the header.
std::uint32_t ReadTtcHeader(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t tag = size >= 4 ? U32(data) : 0;
    // The condition is reported as written with a four-character constant, which the code
    // itself avoids (its value is the compiler's choice).
    if (tag != Tag("ttcf")) {
        throw Exception("Font data does not have the TTCF tag.", "tag == 'ttcf'", __LINE__,
                        __FILE__, "mvn::Common::FontUtil::ExtractTtfFromTtc");
    }
    const std::uint32_t majorVersion = size >= 8 ? U16(data + 4) : 0;
    const std::uint32_t minorVersion = size >= 8 ? U16(data + 6) : 1;
    // clang-format off
    MVN_ASSERT((majorVersion == 1 || majorVersion == 2) && minorVersion == 0,
               "mvn::Common::FontUtil::ExtractTtfFromTtc",
               "TTC font data is in an unsupported version.");
    // clang-format on
    const std::uint32_t count = size >= 12 ? U32(data + 8) : 0;
    MVN_ASSERT(count <= (size - 12) / 4, "mvn::Common::FontUtil::ExtractTtfFromTtc",
               "TTC font offsets lie outside the data");
    MVN_ASSERT(count <= Limits::kMaxCollectionFonts, "mvn::Common::FontUtil::ExtractTtfFromTtc",
               "TTC font data holds too many fonts");
    return count;
}

// Whether the font whose offset table is at `font` has the Windows full name `wanted` (already
// stripped of a leading '@'). Name records outside the name table are passed over.
bool HasFullName(const std::uint8_t* data, std::size_t size, std::uint32_t font,
                 std::u16string_view wanted)
{
    if (wanted.size() > kFullNameUnits || !Inside(font, kSfntHeader, size)) return false;
    if (U32(data + font) != 0x00010000) return false;
    const std::uint64_t tables = U16(data + font + 4);
    for (std::uint64_t t = 0; t < tables; ++t) {
        const std::uint64_t rec = font + kSfntHeader + t * kTableRecord;
        if (!Inside(rec, kTableRecord, size)) return false;
        if (U32(data + rec) != Tag("name")) continue;
        const std::uint32_t name_off = U32(data + rec + 8);
        const std::uint32_t name_len = U32(data + rec + 12);
        if (!Inside(name_off, name_len, size) || name_len < 6) return false;
        const std::uint8_t* name = data + name_off;
        const std::uint32_t records = U16(name + 2);
        const std::uint32_t storage = U16(name + 4);
        for (std::uint32_t r = 0; r < records; ++r) {
            const std::uint64_t at = 6 + std::uint64_t(r) * 12;
            if (!Inside(at, 12, name_len)) break;
            const std::uint8_t* nr = name + at;
            if (U16(nr) != 3 || U16(nr + 2) != 1 || U16(nr + 6) != 4) continue;
            // The record's length counts bytes, whatever its language.
            const std::uint32_t bytes = U16(nr + 8);
            const std::uint64_t str = std::uint64_t(storage) + U16(nr + 10);
            if (bytes > 2 * kFullNameUnits || !Inside(str, bytes, name_len)) continue;
            char16_t units[kFullNameUnits] = {};
            for (std::uint32_t u = 0; u < bytes / 2; ++u) {
                units[u] = char16_t(U16(name + str + 2 * u));
            }
            char16_t want[kFullNameUnits] = {};
            std::copy(wanted.begin(), wanted.end(), want);
            if (std::memcmp(units, want, sizeof units) == 0) return true;
        }
        return false;
    }
    return false;
}

// The checksum a table record carries: the head table's is taken with its checkSumAdjustment
// as zero, as font readers verify it (the adjustment depends on the whole file).
std::uint32_t TableChecksum(std::uint32_t tag, const std::uint8_t* table, std::size_t length)
{
    std::uint32_t sum = FontUtil::CalcTableChecksum(table, length);
    if (tag == Tag("head") && length >= 12) sum -= U32(table + 8);
    return sum;
}

// Writes the font whose offset table is at `font` as a standalone file.
void WriteStandalone(const std::uint8_t* data, std::size_t size, std::uint32_t font,
                     std::vector<std::uint8_t>& out)
{
    const char* fn = "mvn::Common::FontUtil::ExtractTtfFromTtc";
    MVN_ASSERT(Inside(font, kSfntHeader, size), fn, "TTC font lies outside the data");
    const std::size_t tables = U16(data + font + 4);
    const std::size_t head = kSfntHeader + tables * kTableRecord;
    MVN_ASSERT(Inside(font, head, size), fn, "TTC font table records lie outside the data");
    // A font's own tables cannot together be larger than the collection that holds them; this
    // also bounds the output of records that all point at one large table.
    std::uint64_t total = head;
    std::uint64_t table_bytes = 0;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::uint8_t* rec = data + font + kSfntHeader + t * kTableRecord;
        const std::uint32_t off = U32(rec + 8);
        const std::uint32_t len = U32(rec + 12);
        MVN_ASSERT(Inside(off, len, size), fn, "TTC font table lies outside the data");
        table_bytes += len;
        MVN_ASSERT(table_bytes <= size, fn, "TTC font tables overlap");
        total += (std::uint64_t(len) + 3) & ~std::uint64_t(3);
    }
    out.assign(std::size_t(total), 0);
    std::memcpy(out.data(), data + font, head);
    std::size_t pos = head;
    for (std::size_t t = 0; t < tables; ++t) {
        std::uint8_t* rec = out.data() + kSfntHeader + t * kTableRecord;
        const std::uint32_t off = U32(rec + 8);
        const std::uint32_t len = U32(rec + 12);
        std::memcpy(out.data() + pos, data + off, len);
        PutU32(rec + 4, TableChecksum(U32(rec), out.data() + pos, len));
        PutU32(rec + 8, std::uint32_t(pos));
        pos += (std::size_t(len) + 3) & ~std::size_t(3);
    }
}

}  // namespace

std::uint32_t FontUtil::CalcTableChecksum(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) sum += U32(data + i);
    if (i < length) {
        std::uint8_t last[4] = {0, 0, 0, 0};
        std::memcpy(last, data + i, length - i);
        sum += U32(last);
    }
    return sum;
}

int FontUtil::ChooseCMapSubtable(FT_FaceRec_* face, int& kind)
{
    // (platform, encoding) in the order of preference, with the kind each gives; encoding -1
    // stands for any.
    struct Wanted {
        int platform, encoding, kind;
    };
    static constexpr Wanted kOrder[] = {
        {3, 1, e_cmap_unicode_bmp},  {3, 5, e_cmap_wansung},   {3, 4, e_cmap_big5},
        {3, 3, e_cmap_prc},          {3, 2, e_cmap_shift_jis}, {3, 0, e_cmap_symbol},
        {0, -1, e_cmap_unicode_any}, {1, 0, e_cmap_mac_roman},
    };
    int last[std::size(kOrder)];
    std::fill(std::begin(last), std::end(last), -1);
    const int n = face ? face->num_charmaps : 0;
    for (int i = 0; i < n; ++i) {
        const FT_CharMap cm = face->charmaps[i];
        // FreeType adds a Unicode charmap made from glyph names to fonts without one; it is not
        // the program's and is passed over.
        if (face->driver && FT_Get_CMap_Format(cm) < 0) continue;
        if (cm->platform_id == 3 && cm->encoding_id == 10) {
            kind = e_cmap_unicode_full;
            return i;
        }
        for (std::size_t w = 0; w < std::size(kOrder); ++w) {
            if (cm->platform_id == kOrder[w].platform &&
                (kOrder[w].encoding < 0 || cm->encoding_id == kOrder[w].encoding)) {
                last[w] = i;
            }
        }
    }
    for (std::size_t w = 0; w < std::size(kOrder); ++w) {
        if (last[w] >= 0) {
            kind = kOrder[w].kind;
            return last[w];
        }
    }
    kind = e_cmap_none;
    return 0;
}

bool FontUtil::IsHintedFontName(const char* name)
{
    if (!name) return false;
    // The question marks are part of the names as the fonts spell them.
    static constexpr const char* kNames[] = {
        "DFKaiSho-SB", "DFKaiShu", "DFKai-SB", "HuaTianKaiTi?", "HuaTianSongTi?",
        "MingLiU",     "PMingLiU", "MingLi43", "ATC",           "Mincho",
    };
    for (const char* n : kNames) {
        if (std::strstr(name, n)) return true;
    }
    return false;
}

std::uint32_t FontUtil::GetTtcFontCount(const std::uint8_t* data, std::size_t size)
{
    return ReadTtcHeader(data, size);
}

void FontUtil::ExtractTtfFromTtc(const std::uint8_t* data, std::size_t size,
                                 std::vector<std::uint8_t>& out, std::u16string_view wanted_name)
{
    if (!wanted_name.empty() && wanted_name.front() == u'@') wanted_name.remove_prefix(1);
    const std::uint32_t count = ReadTtcHeader(data, size);
    bool foundTargetFont = false;
    std::uint32_t font = 0;
    for (std::uint32_t i = 0; i < count && !foundTargetFont; ++i) {
        font = U32(data + 12 + 4 * std::size_t(i));
        foundTargetFont = wanted_name.empty() || HasFullName(data, size, font, wanted_name);
    }
    // clang-format off
    MVN_ASSERT(foundTargetFont, "mvn::Common::FontUtil::ExtractTtfFromTtc",
               "Error: Did not find desired font in TTC data");
    // clang-format on
    WriteStandalone(data, size, font, out);
}

void FontUtil::ExtractTtfFromTtc(const std::uint8_t* data, std::size_t size,
                                 std::vector<std::uint8_t>& out, std::uint32_t index)
{
    const std::uint32_t count = ReadTtcHeader(data, size);
    const bool foundTargetFont = index < count;
    // clang-format off
    MVN_ASSERT(foundTargetFont, "mvn::Common::FontUtil::ExtractTtfFromTtc",
               "Error: Did not find desired font in TTC data");
    // clang-format on
    WriteStandalone(data, size, U32(data + 12 + 4 * std::size_t(index)), out);
}

}  // namespace Common
}  // namespace mvn
