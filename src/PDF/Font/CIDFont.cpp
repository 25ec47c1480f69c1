/*
 * Reads the metrics of CID fonts and maps CIDs to glyph indices. The constructor fills interval
 * maps from W and W2 and a glyph table from CIDToGIDMap; GetWidth and GetVerticalAdvance then
 * answer from the maps and fall back to the default metrics. Where groups overlap, the first
 * definition of a CID wins. CIDType0Font and CIDType2Font differ in when GetGlyphIndex uses the
 * glyph table. Queries that do not apply to a descendant font throw.
 */
#include "PDF/Font/CIDFont.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "PDF/Font/FTFace.h"
// After FTFace.h, which includes FreeType's configuration.
#include FT_CID_H
#include "PDF/StreamData.h"
#include "SDF/DictRead.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

namespace {

// The element of an array at index i as a number, or false when there is none or it is not a
// number.
bool NumberAt(SDF::Obj* array, std::size_t i, std::int64_t& value)
{
    if (i >= array->Size()) return false;
    SDF::Obj* item = array->GetAt(i);
    if (!item->IsNumber()) return false;
    value = Common::TruncToInt32(item->GetNumber());
    return true;
}

bool IsUnicodeWhiteSpace(std::uint16_t u)
{
    // Wider than plain spaces: it takes in the control characters from U+0001, zero-width and
    // direction marks, and the line and paragraph separators. U+0000 does not count.
    return (u >= 0x0001 && u <= 0x0020) || u == 0x00A0 || (u >= 0x2000 && u <= 0x200F) ||
           (u >= 0x2028 && u <= 0x202F) || (u >= 0x206A && u <= 0x206F);
}

}  // namespace

// Keeps the intervals disjoint, so that Find has one candidate. With [10,20] and [30,40] present,
// inserting 5 to 35 stores [5,9], jumps to 21, stores [21,29], then meets [30,40], which covers
// the rest, and returns.
template <typename T>
void CIDFont::IntervalMap<T>::Insert(std::int64_t first, std::int64_t last, const T& value)
{
    // Clamped in 64 bits before the narrowing below; a range wholly outside the limits, or one
    // whose last is before its first, adds nothing.
    const std::int64_t lo = std::max<std::int64_t>(first, 0);
    const std::int64_t hi = std::min<std::int64_t>(last, Limits::kMaxCID);
    if (lo > hi) return;
    // Fill only the CIDs of [lo, hi] that no earlier definition covers.
    std::uint32_t cur = static_cast<std::uint32_t>(lo);
    const std::uint32_t end = static_cast<std::uint32_t>(hi);
    while (cur <= end) {
        auto next = m_map.upper_bound(cur);
        if (next != m_map.begin()) {
            const auto prev = std::prev(next);
            if (prev->second.last >= cur) {
                if (prev->second.last >= end) return;
                cur = prev->second.last + 1;
                continue;
            }
        }
        const std::uint32_t stop = next == m_map.end() ? end : std::min(end, next->first - 1);
        m_map.emplace_hint(next, cur, Entry{stop, value});
        if (stop >= end) return;
        cur = stop + 1;
    }
}

template <typename T>
const T* CIDFont::IntervalMap<T>::Find(std::uint32_t cid) const
{
    // The one interval that can hold cid is the last one starting at or before it; cid may still
    // lie in the gap after its end.
    auto next = m_map.upper_bound(cid);
    if (next == m_map.begin()) return nullptr;
    const auto prev = std::prev(next);
    return prev->second.last >= cid ? &prev->second.value : nullptr;
}

CIDFont::CIDFont(SDF::Obj* font_dict) : FontImpl(font_dict)
{
    MVN_ASSERT(mp_font_descriptor, "mvn::PDF::Fnt::CIDFont::CIDFont",
               "The font is missing a FontDescriptor");
    m_dw = SDF::GetIntOr(font_dict, "DW", 1000);
    ReadWidths();
    // DW2 is taken whole or not at all: both numbers go to locals first, so one bad element leaves
    // both members as they were.
    if (SDF::Obj* dw2 = font_dict->FindObj("DW2"); dw2 && dw2->IsArray() && dw2->Size() == 2) {
        std::int64_t vy = 0;
        std::int64_t w1y = 0;
        if (NumberAt(dw2, 0, vy) && NumberAt(dw2, 1, w1y)) {
            m_dw2_vy = static_cast<std::int32_t>(vy);
            m_dw2_w1y = static_cast<std::int32_t>(w1y);
        }
    }
    ReadVerticalMetrics();
    ReadCIDToGIDMap();
}

// W: groups "first last w" and "c [w w ...]". A group that is not well formed ends the walk;
// what was read before it stays.
void CIDFont::ReadWidths()
{
    SDF::Obj* w = mp_font_dict->FindObj("W");
    if (w == nullptr || !w->IsArray()) return;
    const std::size_t n = w->Size();
    std::size_t i = 0;
    // For [1 3 500 10 [600 700]], CIDs 1 to 3 get width 500, CID 10 gets 600 and CID 11 gets 700,
    // while i goes 0, 3, 5.
    while (i < n) {
        std::int64_t first = 0;
        if (!NumberAt(w, i, first) || i + 1 >= n) return;
        SDF::Obj* next = w->GetAt(i + 1);
        if (next->IsNumber()) {
            std::int64_t last = 0;
            std::int64_t width = 0;
            if (!NumberAt(w, i + 1, last) || !NumberAt(w, i + 2, width)) return;
            m_widths.Insert(first, last, static_cast<std::int32_t>(width));
            i += 3;
        } else if (next->IsArray()) {
            const std::size_t m = next->Size();
            for (std::size_t k = 0; k < m; ++k) {
                std::int64_t width = 0;
                if (!NumberAt(next, k, width)) return;
                m_widths.Insert(first + static_cast<std::int64_t>(k),
                                first + static_cast<std::int64_t>(k),
                                static_cast<std::int32_t>(width));
            }
            i += 2;
        } else {
            return;
        }
    }
}

// W2: groups "first last w1y vx vy" and "c [w1y vx vy ...]", read as W is.
void CIDFont::ReadVerticalMetrics()
{
    SDF::Obj* w2 = mp_font_dict->FindObj("W2");
    if (w2 == nullptr || !w2->IsArray()) return;
    const std::size_t n = w2->Size();
    std::size_t i = 0;
    while (i < n) {
        std::int64_t first = 0;
        if (!NumberAt(w2, i, first) || i + 1 >= n) return;
        SDF::Obj* next = w2->GetAt(i + 1);
        if (next->IsNumber()) {
            std::int64_t v[4];
            for (int k = 0; k < 4; ++k)
                if (!NumberAt(w2, i + 1 + k, v[k])) return;
            m_vertical.Insert(
                first, v[0],
                VerticalMetrics{static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
                                static_cast<std::int32_t>(v[3])});
            i += 5;
        } else if (next->IsArray()) {
            const std::size_t m = next->Size();
            std::int64_t cid = first;
            // Takes whole triples; one or two numbers left at the end are ignored. For 120 [-1000
            // 250 772], CID 120 gets w1y -1000, vx 250 and vy 772.
            for (std::size_t k = 0; k + 3 <= m; k += 3, ++cid) {
                std::int64_t v[3];
                for (int j = 0; j < 3; ++j)
                    if (!NumberAt(next, k + static_cast<std::size_t>(j), v[j])) return;
                m_vertical.Insert(cid, cid,
                                  VerticalMetrics{static_cast<std::int32_t>(v[0]),
                                                  static_cast<std::int32_t>(v[1]),
                                                  static_cast<std::int32_t>(v[2])});
            }
            i += 2;
        } else {
            return;
        }
    }
}

// CIDToGIDMap, when a stream: big-endian 16-bit glyph indices (a trailing odd byte is dropped).
void CIDFont::ReadCIDToGIDMap()
{
    SDF::Obj* map = mp_font_dict->FindObj("CIDToGIDMap");
    // A map that is not a stream, such as the name Identity, leaves the table empty, and
    // GetGlyphIndex then returns the CID as the glyph index.
    if (map == nullptr || !map->IsStream()) return;
    std::vector<std::uint8_t> bytes;
    try {
        ReadStreamData(map, bytes, 2 * Limits::kMaxCIDToGIDEntries);
    } catch (const Common::Exception&) {
        // An unreadable map keeps what was decoded before the error.
    }
    // CID n sits in bytes 2n and 2n + 1, high byte first: 0x01 0x2C gives glyph 300.
    m_cid_to_gid.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < m_cid_to_gid.size(); ++i)
        m_cid_to_gid[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
}

// A CID past the end of the table gives glyph 0 and false, so the caller can tell it from a CID
// that is mapped to 0.
bool CIDFont::MapThroughCIDToGIDMap(std::uint32_t cid, std::uint32_t& glyph_index) const
{
    glyph_index = cid < m_cid_to_gid.size() ? m_cid_to_gid[cid] : 0;
    return cid < m_cid_to_gid.size();
}

bool CIDFont::IsHorizontalMode()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::CIDFont::IsHorizontalMode",
               "IsHorizontalMode() can't be applied to CIDFont font.");
    return true;
}

double CIDFont::GetWidth(std::uint32_t cid)
{
    const std::int32_t* w = m_widths.Find(cid);
    return w != nullptr ? *w : m_dw;
}

// Covers the widths listed in W, not m_dw; the result is 0 when W lists none or no positive one.
double CIDFont::GetMaxWidth()
{
    std::int32_t max = 0;
    m_widths.ForEach([&](std::int32_t w) { max = std::max(max, w); });
    return max;
}

double CIDFont::GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy)
{
    if (const VerticalMetrics* m = m_vertical.Find(cid)) {
        vx = m->vx;
        vy = m->vy;
        return m->w1y;
    }
    // Without a W2 entry the origin lies at half the horizontal width, cut to a whole number: 501
    // gives 250.
    vx = std::trunc(GetWidth(cid) * 0.5);
    vy = m_dw2_vy;
    return m_dw2_w1y;
}

bool CIDFont::MapToUnicode(std::uint32_t, std::uint16_t*, int, int&)
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::CIDFont::MapToUnicode",
               "MapToUnicode() can't be applied to CIDFont font.");
    return false;
}

const char* const* CIDFont::GetEncoding()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::CIDFont::GetEncoding",
               "GetEncoding() can't be applied to CIDFont font.");
    return nullptr;
}

void CIDFont::CollectGlyphs(std::set<std::uint32_t>& glyphs, const Font& unicode_font,
                            bool skip_blank)
{
    if (!EnsureFace()) return;
    FT_Long count = 0;
    {
        // Locked for this one read and released at the end of the block, so that the MapToUnicode
        // calls below run without the lock.
        FreeTypeLock lock(GetFreeTypeLock());
        count = mp_face->Get()->num_glyphs;
    }
    // The Unicode answers are found before the FreeType lock is taken (they may load CMaps).
    std::vector<bool> blank(static_cast<std::size_t>(std::max<FT_Long>(count, 0)), false);
    for (FT_Long i = 1; i < count; ++i) {
        std::uint16_t units[8];
        int n = 0;
        if (unicode_font.MapToUnicode(static_cast<std::uint32_t>(i), units, 8, n) && n >= 1)
            blank[static_cast<std::size_t>(i)] = IsUnicodeWhiteSpace(units[0]);
    }
    // Held for the whole loop, because each FT_Load_Glyph overwrites the glyph slot of the face,
    // which is read right after.
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    // Glyph 0, by convention the missing-glyph shape, is treated like a blank and added without
    // being loaded.
    if (!skip_blank && count > 0) glyphs.insert(0);
    for (FT_Long i = 1; i < count; ++i) {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(i),
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        // Blanks usually have no contours, so their Unicode value decides; another glyph needs a
        // real outline to be added, and one that fails to load is left out either way.
        if (blank[static_cast<std::size_t>(i)]) {
            if (!skip_blank) glyphs.insert(static_cast<std::uint32_t>(i));
        } else if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                   face->glyph->outline.n_contours > 0 && face->glyph->outline.n_points > 0) {
            glyphs.insert(static_cast<std::uint32_t>(i));
        }
    }
}

bool CIDType0Font::IsCFF()
{
    if (mp_font_descriptor == nullptr) return false;
    SDF::Obj* ff3 = mp_font_descriptor->FindObj("FontFile3");
    if (ff3 == nullptr || !ff3->IsStream()) return false;
    SDF::Obj* subtype = ff3->FindObj("Subtype");
    return subtype != nullptr && subtype->IsName() &&
           (std::string(subtype->GetName()) == "Type1C" ||
            std::string(subtype->GetName()) == "CIDFontType0C");
}

bool CIDType0Font::GetGlyphIndex(std::uint32_t cid, std::uint32_t& glyph_index)
{
    glyph_index = 0;
    if (!EnsureFace()) return false;
    if (!m_cid_to_gid.empty()) {
        // 0 means not asked yet, 1 not CID-keyed, 2 CID-keyed, so FreeType is not asked again once
        // the answer is stored. A failed query counts as not CID-keyed, and the map then applies.
        if (m_cid_keyed == 0) {
            FreeTypeLock lock(GetFreeTypeLock());
            FT_Bool keyed = 0;
            const bool known =
                FT_Get_CID_Is_Internally_CID_Keyed(mp_face->Get(), &keyed) == FT_Err_Ok;
            m_cid_keyed = known && keyed ? 2 : 1;
        }
        if (m_cid_keyed == 1) return MapThroughCIDToGIDMap(cid, glyph_index);
    }
    glyph_index = cid;
    return true;
}

bool CIDType2Font::NeedsHintedGlyphs(const char* name)
{
    if (Common::FontUtil::IsHintedFontName(name)) return true;
    SDF::Obj* info = mp_font_dict->FindObj("CIDSystemInfo");
    SDF::Obj* ordering = info != nullptr && info->IsDict() ? info->FindObj("Ordering") : nullptr;
    if (ordering == nullptr || !ordering->IsString()) return false;
    return std::string(reinterpret_cast<const char*>(ordering->GetBuffer()), ordering->Size()) ==
           "WinCharSetFFFF";
}

bool CIDType2Font::GetGlyphIndex(std::uint32_t cid, std::uint32_t& glyph_index)
{
    glyph_index = 0;
    if (!EnsureFace()) return false;
    // The map's indices refer to the embedded program, so a substitute face gets the CID itself.
    if (m_embedded && !m_cid_to_gid.empty()) return MapThroughCIDToGIDMap(cid, glyph_index);
    glyph_index = cid;
    return true;
}

void CIDType2Font::CollectGlyphs(std::set<std::uint32_t>& glyphs, const Font& unicode_font,
                                 bool skip_blank)
{
    // The base class gathers the drawable glyphs; those to which no CID is mapped are then
    // removed. With {1, 2, 3} gathered and a map holding 0 and 3, {3} remains.
    CIDFont::CollectGlyphs(glyphs, unicode_font, skip_blank);
    // An empty table means there is no map to filter by; without this return the loop would erase
    // every glyph.
    if (m_cid_to_gid.empty()) return;
    const std::set<std::uint32_t> mapped(m_cid_to_gid.begin(), m_cid_to_gid.end());
    for (auto it = glyphs.begin(); it != glyphs.end();)
        it = mapped.count(*it) ? std::next(it) : glyphs.erase(it);
}

}  // namespace mvn::PDF::Fnt
