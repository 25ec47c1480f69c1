/*
 * Finds, opens and embeds installed TrueType faces for characters a document font cannot show.
 * ShowsEverywhere answers whether the font's own glyph will do. Where it will not, Add picks a
 * face from the ranking and records its glyph, Shape lays out runs, AddGlyph notes further glyphs,
 * and MakeFonts turns what was gathered into subset fonts that Find and FindGlyph then look up.
 * MakeFonts closes the gathering stage, so every glyph has to be added before it. Opened faces sit
 * in a process-wide cache with its own mutex, apart from the FreeType lock.
 */
#include "PDF/Font/FallbackFonts.h"

#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontSubst.h"
#include "PDF/Font/SystemFontFace.h"
#include "PDF/Font/Type0Font.h"
#include "Platform/FileMapping.h"
#include "Platform/HarfBuzzLibrary.h"
#include "Platform/TextShaper.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace mvn::PDF::Fnt {

namespace {

// The collections whose characters other readers draw from faces of their own.
bool IsKnownCollection(const std::string& collection)
{
    return collection == "Adobe-GB1" || collection == "Adobe-CNS1" ||
           collection == "Adobe-Japan1" || collection == "Adobe-Korea1";
}

bool IsUnicodeCMap(int kind)
{
    using Common::FontUtil;
    return kind == FontUtil::e_cmap_unicode_full || kind == FontUtil::e_cmap_unicode_bmp ||
           kind == FontUtil::e_cmap_unicode_any;
}

bool ShowsInComposite(FontImpl& font, char32_t character, std::uint32_t& code)
{
    if (character > 0xFFFF || (character >= 0xD800 && character <= 0xDFFF)) return false;
    code = character;
    std::uint16_t units[8];
    int count = 0;
    const bool mapped = font.MapToUnicode(code, units, 8, count);
    // An embedded font may lack a mapping for the code, but one that exists has to give exactly
    // this character; a code mapped to two units, such as a ligature, is refused.
    if (mapped && (count != 1 || units[0] != character)) return false;
    if (!font.IsEmbedded()) {
        auto* type0 = dynamic_cast<Type0Font*>(&font);
        // Without a program the reader supplies the glyphs, so the font needs a Unicode mapping, a
        // known collection and a CID other than 0.
        return mapped && type0 && IsKnownCollection(type0->GetCollection()) &&
               font.MapToCID(code) != 0;
    }
    const Font descendant = font.GetDescendant();
    std::uint32_t glyph = 0;
    if (descendant.IsNull() || !descendant.GetImpl()->GetGlyphIndex(font.MapToCID(code), glyph) ||
        glyph == 0)
        return false;
    try {
        // The advance serves as a test load: it is -1 when the descendant has no usable program
        // and throws when FreeType cannot load the glyph.
        return descendant.GetImpl()->GetGIDHorzAdvance(glyph) >= 0;
    } catch (const Common::Exception&) {
        return false;
    }
}

bool ShowsInSimple(FontImpl& font, char32_t character, std::uint32_t& code)
{
    if (character > 0xFFFF) return false;
    const auto unit = std::uint16_t(character);
    if (!font.MapFromUnicode(unit, code) && !(unit == 0xA0 && font.MapFromUnicode(0x20, code)))
        return false;
    if (font.GetType() == Font::e_Type3) return font.GetType3GlyphStream(code) != nullptr;
    if (!font.IsEmbedded()) return true;
    std::uint32_t glyph = 0;
    return font.GetGlyphIndex(code, glyph) && glyph != 0;
}

}  // namespace

// code may have been written even when the answer is false, so read it after true alone.
bool ShowsEverywhere(FontImpl& font, char32_t character, std::uint32_t& code)
{
    try {
        return font.IsSimple() ? ShowsInSimple(font, character, code)
                               : ShowsInComposite(font, character, code);
    } catch (const Common::Exception&) {
        // A font that cannot answer shows nothing.
        return false;
    }
}

namespace {

// An installed face that can be embedded, opened over its program: the file mapped for
// reading, or the face cut out of a collection. Shared by the fallback fonts of every document;
// its FreeType face is used under the FreeType lock.
struct OpenedFace {
    // mapping and extracted hold the bytes that ft reads through program. They are declared before
    // ft, so they are destroyed after it.
    Platform::FileMapping mapping;
    std::vector<std::uint8_t> extracted;
    const std::uint8_t* program = nullptr;
    std::size_t size = 0;
    std::unique_ptr<FTFace> ft;                    // null when the face cannot be embedded
    std::unique_ptr<Platform::TextShaper> shaper;  // set with ft
    // The shaping library the face was opened with (none where it cannot be loaded).
    const Platform::HarfBuzzLibrary* library = nullptr;
};

// The faces opened last, the latest first; a few are kept, so that appearances made one after
// another open and map each face once.
struct FaceCache {
    static constexpr std::size_t kKept = 8;
    std::mutex mutex;
    std::list<std::pair<std::pair<std::string, int>, std::shared_ptr<const OpenedFace>>> faces;
};

// Never destroyed: the toolkit's shut-down, which may run after static objects are gone,
// empties it.
FaceCache& GetFaceCache()
{
    static FaceCache* cache = new FaceCache;
    return *cache;
}

// A TrueType face that may be subset and embedded, with a Unicode charmap.
std::shared_ptr<const OpenedFace> OpenFace(const std::string& file, int index)
{
    // The result is not null even on failure; a null ft marks a face that cannot be used.
    // CachedFace keeps such results too, so a bad file is not opened again while its entry lasts.
    auto face = std::make_shared<OpenedFace>();
    face->library = Platform::HarfBuzz();
    if (!face->mapping.MapForReading(file)) return face;
    face->program = face->mapping.Data();
    face->size = face->mapping.Length();
    try {
        // A font collection holds several faces, so the wanted one is copied out and the mapping
        // can go. Either way program is then a single face, which is why OpenMemory gets index 0.
        if (face->size >= 4 && std::memcmp(face->program, "ttcf", 4) == 0) {
            Common::FontUtil::ExtractTtfFromTtc(face->program, face->size, face->extracted,
                                                std::uint32_t(index));
            face->program = face->extracted.data();
            face->size = face->extracted.size();
            face->mapping.Unmap();
        }
    } catch (const Common::Exception&) {
        return face;
    }
    std::unique_ptr<FTFace> ft = FTFace::OpenMemory(face->program, face->size, 0, false);
    if (!ft) return face;
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face f = ft->Get();
    FT_ULong glyf = 0;
    int kind = Common::FontUtil::e_cmap_none;
    // With no charmaps, kind stays e_cmap_none and IsUnicodeCMap fails below before charmaps[0]
    // would be read.
    const int charmap = f->num_charmaps > 0 ? Common::FontUtil::ChooseCMapSubtable(f, kind) : 0;
    const FT_UShort restricted = FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING | FT_FSTYPE_NO_SUBSETTING |
                                 FT_FSTYPE_BITMAP_EMBEDDING_ONLY;
    // A null buffer with length 0 asks FreeType for the size of the glyf table, so fonts with CFF
    // outlines drop out here. The licence flags are tested next: one restricted bit is enough to
    // refuse the face.
    if (FT_IS_SFNT(f) && FT_IS_SCALABLE(f) &&
        FT_Load_Sfnt_Table(f, TTAG_glyf, 0, nullptr, &glyf) == 0 && glyf > 0 &&
        (FT_Get_FSType_Flags(f) & restricted) == 0 && IsUnicodeCMap(kind) &&
        FT_Set_Charmap(f, f->charmaps[charmap]) == 0) {
        face->ft = std::move(ft);
        face->shaper =
            std::make_unique<Platform::TextShaper>(face->program, face->size, face->library);
    }
    return face;
}

std::shared_ptr<const OpenedFace> CachedFace(const std::string& file, int index)
{
    FaceCache& cache = GetFaceCache();
    const auto key = std::make_pair(file, index);
    const Platform::HarfBuzzLibrary* library = Platform::HarfBuzz();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (auto it = cache.faces.begin(); it != cache.faces.end(); ++it) {
            if (it->first != key) continue;
            // A face opened with another shaping library (one put in the installed one's place,
            // or none) is opened again.
            if (it->second->library != library) {
                // Erasing invalidates the iterator, so the loop must end here. Texts that still
                // hold the old face keep it through their shared pointer.
                cache.faces.erase(it);
                break;
            }
            cache.faces.splice(cache.faces.begin(), cache.faces, it);
            return it->second;
        }
    }
    // Opened outside the cache's lock; a face opened twice at once is kept once.
    std::shared_ptr<const OpenedFace> face = OpenFace(file, index);
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.faces.emplace_front(key, face);
    // The back is the entry unused for longest; a ninth face pushes it out, though it stays open
    // for those who hold it.
    if (cache.faces.size() > FaceCache::kKept) cache.faces.pop_back();
    return face;
}

}  // namespace

void FallbackFonts::ReleaseFaces()
{
    FaceCache& cache = GetFaceCache();
    // The faces are swapped out under the mutex and destroyed when this local goes, after the
    // mutex is free. Closing a face waits for the FreeType lock, and that should not happen with
    // the cache locked.
    std::list<std::pair<std::pair<std::string, int>, std::shared_ptr<const OpenedFace>>> faces;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        faces.swap(cache.faces);
    }
}

// A face the characters of one text fall back to: its opened program, the glyphs the
// characters need, each with the text it stands for, and the font made of them.
struct FallbackFonts::Face {
    std::string file;
    int index = 0;
    std::shared_ptr<const OpenedFace> opened;
    std::map<std::uint32_t, std::u32string> glyphs;
    Font font;
    std::map<std::uint32_t, std::uint32_t> cids;

    std::uint32_t GlyphOf(char32_t character) const
    {
        FreeTypeLock lock(GetFreeTypeLock());
        return FT_Get_Char_Index(opened->ft->Get(), FT_ULong(character));
    }
};

FallbackFonts::FallbackFonts(SDF::SDFDoc& doc, FontImpl& font) : m_doc(doc)
{
    FontSubst::LogFont description;
    int charset = 0;
    if (FontSubst::MakeLogFont(font, description, charset))
        mp_ranking = Platform::RankSystemFaces(SystemFontFace::RequestFor(description));
}

FallbackFonts::~FallbackFonts() = default;

FallbackFonts::Face* FallbackFonts::Open(const Platform::SystemFace& system)
{
    // Faces that cannot be embedded stay in m_faces too, so indices already handed out hold and a
    // rejected file is answered at once.
    for (const auto& face : m_faces)
        if (face->file == system.file && face->index == system.index)
            return face->opened->ft ? face.get() : nullptr;
    auto face = std::make_unique<Face>();
    face->file = system.file;
    face->index = system.index;
    face->opened = CachedFace(system.file, system.index);
    m_faces.push_back(std::move(face));
    return m_faces.back()->opened->ft ? m_faces.back().get() : nullptr;
}

bool FallbackFonts::Add(char32_t character)
{
    // Failures are kept as face -1, so a character without a face is not searched for again.
    if (const auto it = m_chars.find(character); it != m_chars.end()) return it->second.first >= 0;
    std::pair<int, std::uint32_t> found{-1, 0};
    if (mp_ranking && !m_made) {
        mp_ranking->FindCovering(character, [&](const Platform::SystemFace& system) {
            Face* face = Open(system);
            const std::uint32_t glyph = face ? face->GlyphOf(character) : 0;
            if (glyph == 0) return false;
            // Open returns a pointer, while the rest of the class names faces by index, so the
            // index is looked up here. Faces are appended and not removed, which keeps it valid.
            for (std::size_t i = 0; i < m_faces.size(); ++i)
                if (m_faces[i].get() == face) found = {int(i), glyph};
            return true;
        });
    }
    m_chars.emplace(character, found);
    if (found.first < 0) return false;
    AddGlyph(found.first, found.second, std::u32string(1, character));
    return true;
}

int FallbackFonts::FaceOf(char32_t character) const
{
    const auto it = m_chars.find(character);
    return it == m_chars.end() ? -1 : it->second.first;
}

std::vector<FallbackFonts::ShapedGlyph> FallbackFonts::Shape(int face, std::u32string_view text,
                                                             bool rtl) const
{
    std::vector<ShapedGlyph> glyphs;
    if (face < 0 || std::size_t(face) >= m_faces.size()) return glyphs;
    const Platform::TextShaper* shaper = m_faces[std::size_t(face)]->opened->shaper.get();
    if (shaper && !shaper->HasLibrary() && Platform::TextShaper::NeedsShaping(text))
        Platform::ThrowHarfBuzzMissing("mvn::PDF::Fnt::FallbackFonts::Shape");
    if (!shaper || !shaper->IsValid()) return glyphs;
    // Font units become thousandths of an em: in a 2048-unit face an advance of 1024 becomes 500.
    const double scale = 1000.0 / shaper->UnitsPerEm();
    const std::vector<Platform::TextShaper::Glyph> shaped = shaper->Shape(text, rtl);
    glyphs.reserve(shaped.size());
    for (const Platform::TextShaper::Glyph& g : shaped)
        glyphs.push_back(
            {g.glyph, g.cluster, g.advance * scale, g.x_offset * scale, g.y_offset * scale});
    return glyphs;
}

void FallbackFonts::AddGlyph(int face, std::uint32_t glyph, const std::u32string& text)
{
    if (m_made || face < 0 || std::size_t(face) >= m_faces.size()) return;
    // The subscript registers the glyph even when text is empty, so it still gets into the subset;
    // a later call with text can then fill the blank.
    std::u32string& kept = m_faces[std::size_t(face)]->glyphs[glyph];
    if (kept.empty()) kept = text;
}

void FallbackFonts::MakeFonts()
{
    if (m_made) return;
    // Set before the work, so a face whose subset fails is left without a font and not tried
    // again.
    m_made = true;
    for (const auto& face : m_faces) {
        if (face->glyphs.empty()) continue;
        const OpenedFace& opened = *face->opened;
        try {
            face->font = Font::Adopt(Type0Font::CreateSubsetFont(
                m_doc, opened.program, opened.size, *opened.ft, face->glyphs, face->cids));
        } catch (const Common::Exception&) {
            // A program the subsetter cannot read shows none of its characters.
            face->font = Font();
            face->cids.clear();
        }
    }
}

bool FallbackFonts::Find(char32_t character, Font& font, std::uint32_t& code) const
{
    const auto it = m_chars.find(character);
    // A character with no face carries -1, which FindGlyph turns down.
    return it != m_chars.end() && FindGlyph(it->second.first, it->second.second, font, code);
}

bool FallbackFonts::FindGlyph(int face, std::uint32_t glyph, Font& font, std::uint32_t& code) const
{
    if (!m_made || face < 0 || std::size_t(face) >= m_faces.size()) return false;
    const Face& f = *m_faces[std::size_t(face)];
    const auto cid = f.cids.find(glyph);
    if (f.font.IsNull() || cid == f.cids.end()) return false;
    font = f.font;
    code = cid->second;
    return true;
}

}  // namespace mvn::PDF::Fnt
