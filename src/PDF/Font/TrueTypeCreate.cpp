// New font resources made from TrueType programs: a simple TrueType font and a composite font
// whose CIDs are Unicode values, both without the program (the FontDescriptor has no
// FontFile2), and a composite font that embeds a subset of a program's glyphs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Common/AreClose.h"
#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateEncode.h"
#include "Filters/StdFile.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/TrueTypeFont.h"
#include "PDF/Font/Type0Font.h"
#include "Platform/FileSystem.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TType/Subset.h"

#include FT_TRUETYPE_TABLES_H

namespace mvn::PDF::Fnt {

namespace {

// The fixed ToUnicode map of composite fonts whose CIDs are Unicode values.
constexpr const char* kIdentityToUnicode =
    "/CIDInit /ProcSet findresource\nbegin\n12 dict\nbegin\nbegincmap\n"
    "/CIDSystemInfo 3 dict dup\nbegin\n/Registry (Adobe) def\n/Ordering (Identity) def\n"
    "/Supplement 0 def\nend def\n/CMapName /Adobe-Identity-UCS def\n/CMapVersion 1.000 def\n"
    "/CMapType 2 def\n/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\n"
    "endcodespacerange\n1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\nendcmap\n"
    "CMapName currentdict /CMap defineresource pop\nend\nend\n";

// Bytes of the CIDToGIDMap: two per value of the BMP.
constexpr std::size_t kCIDToGIDMapBytes = 2 * 65536;

int PerMille(FT_Pos value, FT_UShort units_per_em)
{
    return static_cast<int>(double(value) * 1000 / (units_per_em ? units_per_em : 1000));
}

// The font's name: its PostScript name, else its family without spaces, else "TimesNewRoman".
std::string FontName(FT_Face face)
{
    if (const char* ps = FT_Get_Postscript_Name(face); ps && *ps) return ps;
    std::string family = face->family_name ? face->family_name : "";
    family.erase(std::remove(family.begin(), family.end(), ' '), family.end());
    return family.empty() ? "TimesNewRoman" : family;
}

// A stream of bytes compressed with Flate.
SDF::Obj* FlateStream(SDF::SDFDoc& doc, const std::uint8_t* bytes, std::size_t size)
{
    return doc.CreateIndirectStream(bytes, size, new Filters::FlateEncode(nullptr));
}

// The FontDescriptor of the face and the metrics shared by both kinds of font; leaves the face
// set to 1000 points at 72 dpi, so that 1/64 pixel units are thousandths of an em. Under the
// FreeType lock.
SDF::Obj* MakeDescriptor(SDF::SDFDoc& doc, FT_Face face, const std::string& name)
{
    SDF::Obj* fd = doc.CreateIndirectDict();
    fd->PutName("Type", "FontDescriptor");
    fd->PutName("FontName", name.c_str());
    const FT_UShort upem = face->units_per_EM;
    const int ascent = PerMille(face->ascender, upem);
    fd->PutNumber("Ascent", ascent);
    fd->PutNumber("Descent", PerMille(face->descender, upem));
    SDF::Obj* bbox = fd->PutArray("FontBBox");
    bbox->PushBackNumber(PerMille(face->bbox.xMin, upem));
    bbox->PushBackNumber(PerMille(face->bbox.yMin, upem));
    bbox->PushBackNumber(PerMille(face->bbox.xMax, upem));
    bbox->PushBackNumber(PerMille(face->bbox.yMax, upem));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    fd->PutNumber("ItalicAngle", post ? double(post->italicAngle) / 65536 : 0);
    int flags = 4;
    if (FT_IS_FIXED_WIDTH(face)) flags += 1;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) flags += 64;
    fd->PutNumber("Flags", flags);

    const FT_Error error = FT_Set_Char_Size(face, 1000 * 64, 1000 * 64, 72, 72);
    // clang-format off
    MVN_ASSERT(!error, "mvn::PDF::Fnt::CreateFontDescriptor", "There was an error reading the font");
    // clang-format on
    fd->PutNumber("CapHeight", FT_Load_Char(face, 'X', FT_LOAD_DEFAULT) == 0
                                   ? double(face->glyph->metrics.height / 64)
                                   : double(ascent));
    fd->PutNumber("StemV", FT_Load_Char(face, 'l', FT_LOAD_DEFAULT) == 0
                               ? double(face->glyph->metrics.width / 64)
                               : 0.0);
    return fd;
}

// The advance of a glyph in thousandths of an em (the face set to 1000 points), or -1.
long GlyphAdvance(FT_Face face, FT_UInt glyph)
{
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return -1;
    return face->glyph->advance.x / 64;
}

// Appends the W entries of one run of consecutive CIDs: [first [w...]] or, when every width
// equals the first, first last w.
void FlushRun(SDF::Obj* w, std::uint32_t first, const std::vector<long>& widths)
{
    if (widths.empty()) return;
    bool same = widths.size() > 1;
    for (long width : widths) same = same && Common::AreClose(double(width), double(widths[0]));
    w->PushBackNumber(first);
    if (same) {
        w->PushBackNumber(first + widths.size() - 1);
        w->PushBackNumber(widths[0]);
    } else {
        SDF::Obj* list = w->PushBackArray();
        for (long width : widths) list->PushBackNumber(width);
    }
}

// Opens a face over the program under the FreeType lock; throws "The font file could not be
// opened or read" when FreeType refuses it.
std::unique_ptr<FTFace> OpenProgram(const std::uint8_t* bytes, std::size_t size, const char* fn)
{
    int error = 0;
    std::unique_ptr<FTFace> face = FTFace::OpenMemory(bytes, size, 0, false, &error);
    if (!face && !error) error = -1;
    MVN_ASSERT(!error, fn, "The font file could not be opened or read");
    return face;
}

// A new composite font named `name` with the Identity-H encoding, and its CIDFontType2
// descendant `cid` (Adobe-Identity), without metrics.
SDF::Obj* IdentityFont(SDF::SDFDoc& doc, const std::string& name, SDF::Obj*& cid)
{
    SDF::Obj* type0 = doc.CreateIndirectDict();
    type0->PutName("Type", "Font");
    type0->PutName("Subtype", "Type0");
    type0->PutName("Encoding", "Identity-H");
    type0->PutName("BaseFont", name.c_str());
    cid = doc.CreateIndirectDict();
    type0->PutArray("DescendantFonts")->PushBack(cid);
    cid->PutName("Type", "Font");
    cid->PutName("Subtype", "CIDFontType2");
    cid->PutName("BaseFont", name.c_str());
    SDF::Obj* info = doc.CreateIndirectDict();
    info->PutString("Registry", "Adobe");
    info->PutString("Ordering", "Identity");
    info->PutNumber("Supplement", 0);
    cid->Put("CIDSystemInfo", info);
    return type0;
}

// The ToUnicode map of a font whose codes are two bytes: each code to the text it stands for
// (a ligature's characters, a joined form's letter), as UTF-16. Codes without text are left out.
std::string ToUnicodeMap(const std::map<std::uint32_t, std::u32string>& texts)
{
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::string> entries;
    for (const auto& [code, text] : texts) {
        if (text.empty()) continue;
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04X", unsigned(code));
        std::string entry = std::string("<") + unit + "> <";
        for (const char32_t c : text) {
            if (c > 0xFFFF) {
                const std::uint32_t v = std::uint32_t(c) - 0x10000;
                std::snprintf(unit, sizeof unit, "%04X", unsigned(0xD800 + (v >> 10)));
                entry += unit;
                std::snprintf(unit, sizeof unit, "%04X", unsigned(0xDC00 + (v & 0x3FF)));
            } else {
                std::snprintf(unit, sizeof unit, "%04X", unsigned(c));
            }
            entry += unit;
        }
        entries.push_back(entry + ">\n");
    }
    // At most 100 entries a block.
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
        map += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) map += entries[k];
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Six capital letters and '+' standing for a subset of a font: the same glyphs of the same
// font give the same tag.
std::string SubsetTag(const std::string& name, const std::map<std::uint32_t, std::uint32_t>& cids)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint64_t v) {
        hash ^= v;
        hash *= 1099511628211ull;
    };
    for (const char c : name) mix(std::uint8_t(c));
    for (const auto& [glyph, cid] : cids) mix(glyph);
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26) tag.push_back(char('A' + hash % 26));
    return tag + "+";
}

}  // namespace

std::unique_ptr<FontImpl> CreateTrueTypeHelper(SDF::SDFDoc& doc, FTFace& ft_face)
{
    SDF::Obj* dict = nullptr;
    {
        FreeTypeLock lock(GetFreeTypeLock());
        FT_Face face = ft_face.Get();
        const std::string name = FontName(face);
        dict = doc.CreateIndirectDict();
        dict->PutName("Type", "Font");
        dict->PutName("Subtype", "TrueType");
        dict->PutName("BaseFont", name.c_str());

        // The charmap the widths are read through, and the encoding it stands for.
        int win = -1, mac = -1, symbol = -1;
        for (int i = 0; i < face->num_charmaps; ++i) {
            const FT_CharMap cm = face->charmaps[i];
            // Not the charmap FreeType makes from glyph names for fonts without a Unicode one.
            if (FT_Get_CMap_Format(cm) < 0) continue;
            if (cm->platform_id == 3 && cm->encoding_id == 1) win = i;
            if (cm->platform_id == 1 && cm->encoding_id == 0) mac = i;
            if (cm->platform_id == 3 && cm->encoding_id == 0) symbol = i;
        }
        const int chosen = win >= 0 ? win : mac >= 0 ? mac : symbol >= 0 ? symbol : 0;
        if (win >= 0) {
            dict->PutName("Encoding", "WinAnsiEncoding");
        } else if (mac >= 0) {
            dict->PutName("Encoding", "MacRomanEncoding");
        }
        const FT_Error error =
            face->num_charmaps > 0 ? FT_Set_Charmap(face, face->charmaps[chosen]) : -1;
        // clang-format off
        MVN_ASSERT(!error && face->num_charmaps>0, "mvn::PDF::Fnt::CreateTrueTypeHelper",
                   "Failed to select the charmap.");
        // clang-format on

        SDF::Obj* fd = MakeDescriptor(doc, face, name);
        dict->Put("FontDescriptor", fd);
        dict->PutNumber("FirstChar", 0);
        dict->PutNumber("LastChar", 255);
        SDF::Obj* widths = dict->PutArray("Widths");
        double sum = 0;
        int loaded = 0;
        long max_width = 0;
        for (FT_ULong code = 0; code < 256; ++code) {
            long width = 0;
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) {
                width = face->glyph->advance.x / 64;
                sum += double(width);
                ++loaded;
                max_width = std::max(max_width, width);
            }
            widths->PushBackNumber(width);
        }
        // A font none of whose codes loads has an average width of 0.
        fd->PutNumber("AvgWidth", loaded ? std::trunc(sum / loaded) : 0);
        fd->PutNumber("MaxWidth", max_width);
    }
    return std::unique_ptr<FontImpl>(FontImpl::CreateFont(dict));
}

std::unique_ptr<FontImpl> CreateCIDTrueTypeFontHelper(const char* font_path,
                                                      const std::uint8_t* buf, std::size_t buf_sz,
                                                      SDF::SDFDoc& doc, FTFace& ft_face)
{
    // clang-format off
    MVN_ASSERT(font_path != NULL || (buf != NULL && buf_sz != 0),
               "mvn::PDF::Fnt::CreateCIDTrueTypeFontHelper",
               "Need to provide font path or buffer of data");
    // clang-format on
    std::vector<std::uint8_t> map(kCIDToGIDMapBytes);
    SDF::Obj* type0 = nullptr;
    {
        FreeTypeLock lock(GetFreeTypeLock());
        FT_Face face = ft_face.Get();
        int kind = Common::FontUtil::e_cmap_none;
        const int index = Common::FontUtil::ChooseCMapSubtable(face, kind);
        if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[index]);
        const std::string name = FontName(face);

        SDF::Obj* cid = nullptr;
        type0 = IdentityFont(doc, name, cid);
        SDF::Obj* fd = MakeDescriptor(doc, face, name);
        cid->Put("FontDescriptor", fd);

        const long glyph0 = GlyphAdvance(face, 0);
        const long dw = glyph0 >= 0 ? glyph0 : 1000;
        cid->PutNumber("DW", dw);

        // Every BMP value: its glyph in the map, its width in W when it is not DW. Several
        // values often share a glyph, so advances are loaded once per glyph.
        std::vector<long> advance(std::size_t(std::max<FT_Long>(face->num_glyphs, 0)), -2);
        SDF::Obj* w = cid->PutArray("W");
        std::vector<long> run;
        std::uint32_t run_first = 0;
        long max_width = 0;
        for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
            FT_UInt g = FT_Get_Char_Index(face, c);
            if (g == 0 && kind == Common::FontUtil::e_cmap_symbol) {
                for (std::uint32_t base : Common::FontUtil::kSymbolCodeBases) {
                    g = FT_Get_Char_Index(face, base + c);
                    if (g != 0) break;
                }
            }
            map[2 * c] = std::uint8_t(g >> 8);
            map[2 * c + 1] = std::uint8_t(g);
            long width = dw;
            if (g != 0 && g < advance.size()) {
                if (advance[g] == -2) advance[g] = GlyphAdvance(face, g);
                if (advance[g] >= 0) width = advance[g];
            }
            max_width = std::max(max_width, width);
            if (width == dw) {
                FlushRun(w, run_first, run);
                run.clear();
            } else {
                if (run.empty()) run_first = c;
                run.push_back(width);
            }
        }
        FlushRun(w, run_first, run);
        fd->PutNumber("MaxWidth", max_width);
        cid->Put("CIDToGIDMap", FlateStream(doc, map.data(), map.size()));
    }
    type0->Put("ToUnicode",
               FlateStream(doc, reinterpret_cast<const std::uint8_t*>(kIdentityToUnicode),
                           std::strlen(kIdentityToUnicode)));
    return std::unique_ptr<FontImpl>(FontImpl::CreateFont(type0));
}

std::unique_ptr<FontImpl> Type0Font::CreateSubsetFont(
    SDF::SDFDoc& doc, const std::uint8_t* program, std::size_t size, FTFace& ft_face,
    const std::map<std::uint32_t, std::u32string>& glyphs,
    std::map<std::uint32_t, std::uint32_t>& cids)
{
    std::set<std::int32_t> wanted;
    for (const auto& entry : glyphs) wanted.insert(std::int32_t(entry.first));
    TType::Subset subset;
    std::uint32_t subset_size = 0;
    const std::uint8_t* subset_bytes =
        subset.CreateSubset(subset_size, new Filters::ExtBufInputFilter(program, size),
                            std::move(wanted), 0, false, true);
    cids.clear();
    std::map<std::uint32_t, std::u32string> texts;
    for (const auto& [glyph, text] : glyphs) {
        const std::int32_t cid = subset.GetNewIndex(std::int32_t(glyph));
        if (cid < 0) continue;
        cids[glyph] = std::uint32_t(cid);
        texts[std::uint32_t(cid)] = text;
    }

    SDF::Obj* type0 = nullptr;
    {
        FreeTypeLock lock(GetFreeTypeLock());
        FT_Face face = ft_face.Get();
        const std::string name = SubsetTag(FontName(face), cids) + FontName(face);
        SDF::Obj* cid = nullptr;
        type0 = IdentityFont(doc, name, cid);
        cid->PutName("CIDToGIDMap", "Identity");
        // The advances in thousandths of an em, from the program's own units.
        const double scale = 1000.0 / (face->units_per_EM ? face->units_per_EM : 1000);
        // Renumbering keeps the glyphs' order, so the CIDs come in order: one list a run of
        // consecutive CIDs.
        SDF::Obj* w = cid->PutArray("W");
        SDF::Obj* run = nullptr;
        std::uint32_t next = 0;
        long max_width = 0;
        for (const auto& [glyph, index] : cids) {
            long width = 0;
            if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
                width = std::lround(double(face->glyph->advance.x) * scale);
            max_width = std::max(max_width, width);
            if (!run || index != next) {
                w->PushBackNumber(index);
                run = w->PushBackArray();
            }
            run->PushBackNumber(double(width));
            next = index + 1;
        }
        SDF::Obj* fd = MakeDescriptor(doc, face, name);
        fd->PutNumber("MaxWidth", max_width);
        cid->Put("FontDescriptor", fd);
        SDF::Obj* file = FlateStream(doc, subset_bytes, subset_size);
        file->PutNumber("Length1", subset_size);
        fd->Put("FontFile2", file);
    }
    const std::string to_unicode = ToUnicodeMap(texts);
    type0->Put("ToUnicode",
               FlateStream(doc, reinterpret_cast<const std::uint8_t*>(to_unicode.data()),
                           to_unicode.size()));
    return std::unique_ptr<FontImpl>(FontImpl::CreateFont(type0));
}

std::unique_ptr<FontImpl> TrueTypeFont::Create(SDF::SDFDoc& doc, const std::uint8_t* bytes,
                                               std::size_t size)
{
    std::unique_ptr<FTFace> face = OpenProgram(bytes, size, "mvn::PDF::Fnt::TrueTypeFont::Create");
    return CreateTrueTypeHelper(doc, *face);
}

std::unique_ptr<FontImpl> Type0Font::CreateCIDTrueTypeFont(SDF::SDFDoc& doc,
                                                           const UString& font_path)
{
    std::vector<std::uint8_t> data;
    Platform::ReadRegularFile(font_path.ConvertToUtf8(), UINT64_MAX, data);
    const std::size_t font_sz = data.size();
    // clang-format off
    MVN_ASSERT(font_sz>0, "mvn::PDF::Fnt::Type0Font::CreateCIDTrueTypeFont",
               "The font file could not be opened or read");
    // clang-format on
    if (font_sz >= 4 && std::memcmp(data.data(), "ttcf", 4) == 0) {
        std::vector<std::uint8_t> first;
        Common::FontUtil::ExtractTtfFromTtc(data.data(), data.size(), first);
        data.swap(first);
    }
    std::unique_ptr<FTFace> face =
        OpenProgram(data.data(), data.size(), "mvn::PDF::Fnt::Type0Font::CreateCIDTrueTypeFont");
    const std::string path = font_path.ConvertToUtf8();
    return CreateCIDTrueTypeFontHelper(path.c_str(), nullptr, 0, doc, *face);
}

std::unique_ptr<FontImpl> Type0Font::CreateCIDTrueTypeFont(SDF::SDFDoc& doc,
                                                           const std::uint8_t* bytes,
                                                           std::size_t size)
{
    std::unique_ptr<FTFace> face =
        OpenProgram(bytes, size, "mvn::PDF::Fnt::Type0Font::CreateCIDTrueTypeFont");
    return CreateCIDTrueTypeFontHelper(nullptr, bytes, size, doc, *face);
}

}  // namespace mvn::PDF::Fnt
