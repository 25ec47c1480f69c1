#pragma once
// mvn::PDF::Fnt::CIDFont: the descendant of a Type0 font, with the CID metrics W, DW, W2 and DW2;
// CIDType0Font (a CFF program: CID-keyed, whose glyphs are the CIDs, or a plain one reached
// through CIDToGIDMap) and CIDType2Font (a TrueType program reached through CIDToGIDMap) map CIDs
// to glyphs of the embedded program.
//
// The W and W2 arrays are kept as intervals of CIDs 0..65535 (a range such as [0 2147483647 500]
// costs one entry); the first definition of a CID wins.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "PDF/Font/FontImpl.h"

namespace mvn::PDF::Fnt {

class CIDFont : public FontImpl {
public:
    // A vertical metrics entry of W2.
    struct VerticalMetrics {
        std::int32_t w1y;
        std::int32_t vx;
        std::int32_t vy;
    };

    // Throws "The font is missing a FontDescriptor".
    explicit CIDFont(SDF::Obj* font_dict);

    bool IsSimple() override { return false; }
    // Throws "IsHorizontalMode() can't be applied to CIDFont font.".
    bool IsHorizontalMode() override;
    // The CID's W entry, else DW.
    double GetWidth(std::uint32_t cid) override;
    double GetMaxWidth() override;
    // DW.
    double GetMissingWidth() override { return m_dw; }
    // The CID's W2 entry, else DW2 with vx = half the width.
    double GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy) override;
    // Throws "MapToUnicode() can't be applied to CIDFont font.".
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    // Throws "GetEncoding() can't be applied to CIDFont font.".
    const char* const* GetEncoding() override;

    // The glyph indices of the program worth keeping: glyph 0 (unless skip_blank), glyphs whose
    // code maps through `unicode_font` to white space (unless skip_blank), and every other glyph
    // with an outline. Empty without a program.
    virtual void CollectGlyphs(std::set<std::uint32_t>& glyphs, const Font& unicode_font,
                               bool skip_blank);

protected:
    template <typename T>
    class IntervalMap {
    public:
        // Sets [first, last] to value where nothing is set yet; CIDs beyond 0..65535 are
        // dropped.
        void Insert(std::int64_t first, std::int64_t last, const T& value);
        const T* Find(std::uint32_t cid) const;
        template <typename F>
        void ForEach(F f) const
        {
            for (const auto& [first, entry] : m_map) f(entry.value);
        }

    private:
        struct Entry {
            std::uint32_t last;
            T value;
        };
        std::map<std::uint32_t, Entry> m_map;  // by first CID
    };

    // The glyph index of a CID through CIDToGIDMap; false (glyph 0) for a CID beyond the map.
    bool MapThroughCIDToGIDMap(std::uint32_t cid, std::uint32_t& glyph_index) const;

    std::int32_t m_dw = 1000;
    std::int32_t m_dw2_w1y = -1000;
    std::int32_t m_dw2_vy = 880;
    IntervalMap<std::int32_t> m_widths;
    IntervalMap<VerticalMetrics> m_vertical;
    // CIDToGIDMap as big-endian 16-bit glyph indices; empty when it is a name (Identity) or
    // absent.
    std::vector<std::uint16_t> m_cid_to_gid;

private:
    void ReadWidths();
    void ReadVerticalMetrics();
    void ReadCIDToGIDMap();
};

class CIDType0Font : public CIDFont {
public:
    explicit CIDType0Font(SDF::Obj* font_dict) : CIDFont(font_dict) {}
    Font::Type GetType() override { return Font::e_CIDType0; }
    bool IsCFF() override;
    // The CID itself when the program is CID-keyed (FreeType reads its glyphs by CID) or there
    // is no CIDToGIDMap stream; otherwise through the map, whose glyph indices are the plain
    // program's.
    bool GetGlyphIndex(std::uint32_t cid, std::uint32_t& glyph_index) override;

private:
    // Whether the program is CID-keyed: 0 unknown yet, 1 no, 2 yes.
    int m_cid_keyed = 0;
};

class CIDType2Font : public CIDFont {
public:
    explicit CIDType2Font(SDF::Obj* font_dict) : CIDFont(font_dict) {}
    Font::Type GetType() override { return Font::e_CIDType2; }
    bool NeedsHintedGlyphs(const char* name) override;
    // Through CIDToGIDMap (the CID itself for Identity).
    bool GetGlyphIndex(std::uint32_t cid, std::uint32_t& glyph_index) override;
    // CIDFont's set, without glyphs that no CID maps to.
    void CollectGlyphs(std::set<std::uint32_t>& glyphs, const Font& unicode_font,
                       bool skip_blank) override;

    const std::vector<std::uint16_t>& GetCIDToGIDMap() const { return m_cid_to_gid; }
};

}  // namespace mvn::PDF::Fnt
