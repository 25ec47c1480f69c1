/*
 * Implements what the PDF font kinds share: reading the descriptor, loading the embedded program
 * into a FreeType face, and answering metrics and glyph outlines from it. Loading is lazy: queries
 * that need the program go through EnsureFace, which calls LoadEmbeddedFont. If that fails,
 * m_embedded is cleared, and the descriptor or a substitute serves where one can. The face reads
 * straight from m_program, so that buffer must not change while the face lives. CreateFont picks
 * the derived class, and several methods here are just defaults for those classes to replace.
 */
#include "PDF/Font/FontImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/CIDFont.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/CharCodeIterator.h"
#include "PDF/Font/FTFace.h"
// After FTFace.h, which includes FreeType's configuration.
#include FT_TRUETYPE_TABLES_H
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/SystemFont.h"
#include "PDF/Font/TrueTypeFont.h"
#include "PDF/Font/Type0Font.h"
#include "PDF/Font/Type1Font.h"
#include "PDF/Font/Type3Font.h"
#include "SDF/DocCore.h"
#include "SDF/Number.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// FreeType load flags: no-scale, no-hinting, no-bitmap (11); no-bitmap alone (8); and with
// ignore-global-advance-width (523).
constexpr FT_Int32 k_load_unscaled = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr FT_Int32 k_load_hinted = FT_LOAD_NO_BITMAP;
constexpr FT_Int32 k_load_advance = k_load_unscaled | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;

// Hinted glyphs are loaded at 300 times their size in font units, so that the 26.6 outline
// divided by 300 is in font units again.
constexpr double k_hinted_scale = 1.0 / 300;

// Create uses the StandardType1Font value as an index, so the order here must match that
// enumeration.
const char* const k_standard_names[14] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

double PerMille(double value, std::uint16_t units_per_em)
{
    // An em size of 0 is taken as 1000, which leaves the value as it is and avoids a division by
    // zero. With 2048 units per em, 1024 becomes 500.
    return value * 1000.0 / (units_per_em == 0 ? 1000 : units_per_em);
}

// The value of a stream dictionary's integer entry, 0 when absent or not a number.
std::size_t LengthEntry(SDF::Obj* stream, const char* key)
{
    SDF::Obj* v = stream->FindObj(key);
    if (v == nullptr || !v->IsNumber()) return 0;
    const std::int32_t n = Common::TruncToInt32(v->GetNumber());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

// --- Construction --------------------------------------------------------------------------

FontImpl::FontImpl(SDF::Obj* font_dict) : mp_font_dict(font_dict)
{
    FontImpl::LoadFontDescriptor();
}

FontImpl::~FontImpl()
{
    ReleaseSubstitute();
    // The face reads from m_program without a copy, so it is closed here, before the members start
    // to be destroyed.
    mp_face.reset();
}

void FontImpl::LoadFontDescriptor()
{
    // The defaults go in first, so a font without a descriptor, or with one that lacks an entry,
    // still has usable metrics: ascent 950, descent -350 and a missing width of 0.
    m_missing_width = 0;
    m_ascent = 950;
    m_descent = -350;
    mp_font_descriptor = nullptr;
    m_embedded = false;
    m_flags = 0;
    m_bbox = Rect();

    SDF::Obj* desc = mp_font_dict->FindObj("FontDescriptor");
    if (desc == nullptr || !desc->IsDict()) return;
    mp_font_descriptor = desc;
    m_embedded = desc->FindObj("FontFile") != nullptr || desc->FindObj("FontFile2") != nullptr ||
                 desc->FindObj("FontFile3") != nullptr;
    if (SDF::Obj* flags = desc->FindObj("Flags"); flags && flags->IsNumber())
        m_flags = static_cast<std::uint32_t>(Common::TruncToInt32(flags->GetNumber()));
    if (SDF::Obj* mw = desc->FindObj("MissingWidth"); mw && mw->IsNumber())
        m_missing_width = mw->GetNumber();
    // An ascent of 0 counts as absent and leaves 950 in place.
    if (SDF::Obj* a = desc->FindObj("Ascent"); a && a->IsNumber() && a->GetNumber() != 0)
        m_ascent = a->GetNumber();
    // The sign is forced to negative, whichever one the file uses: 212 and -212 both become -212.
    if (SDF::Obj* d = desc->FindObj("Descent"); d && d->IsNumber() && d->GetNumber() != 0)
        m_descent = -std::fabs(d->GetNumber());
    // A box that is not four numbers stays the zero box.
    if (SDF::Obj* box = desc->FindObj("FontBBox");
        box && box->IsArray() && box->Size() >= 4 && box->GetAt(0)->IsNumber() &&
        box->GetAt(1)->IsNumber() && box->GetAt(2)->IsNumber() && box->GetAt(3)->IsNumber()) {
        m_bbox.Attach(box);
        m_bbox.Normalize();
    }
}

// --- Names, flags, simple answers ----------------------------------------------------------

SDF::Obj* FontImpl::GetSDFObj() { return mp_font_dict; }

bool FontImpl::IsSimple() { return false; }

SDF::Obj* FontImpl::GetDescriptor() { return mp_font_descriptor; }

const char* FontImpl::GetName()
{
    SDF::Obj* base = mp_font_dict->FindObj("BaseFont");
    if (base == nullptr) return "";
    if (base->IsName()) return base->GetName();
    if (base->IsString()) {
        // The caller gets a pointer into m_text_cache, so the converted text has to live in the
        // object and not on the stack.
        if (m_text_cache.empty()) {
            UString text;
            base->GetAsPDFText(text);
            m_text_cache = text.ConvertToAscii();
        }
        return m_text_cache.c_str();
    }
    return "";
}

const char* FontImpl::GetFamilyName()
{
    // The program's own family name comes before the descriptor's. With neither a program name nor
    // a descriptor the answer is "unknown"; a descriptor that has no family gives an empty string.
    if (EnsureFace() && mp_face->Get()->family_name != nullptr) return mp_face->Get()->family_name;
    if (mp_font_descriptor == nullptr) return "unknown";
    if (m_family_cache.empty()) {
        SDF::Obj* family = mp_font_descriptor->FindObj("FontFamily");
        if (family != nullptr && family->IsString()) {
            UString text;
            family->GetAsPDFText(text);
            m_family_cache = text.ConvertToAscii();
        } else if (family != nullptr && family->IsName()) {
            m_family_cache = family->GetName();
        }
    }
    return m_family_cache.c_str();
}

std::uint16_t FontImpl::GetUnitsPerEm()
{
    if (EnsureFace()) return mp_face->Get()->units_per_EM;
    if (m_subst_kind == e_subst_none) SelectSubstitute();
    if (m_subst_kind == e_subst_standard)
        return Fnt::StdFontSingleton::GetUnitsPerEm(GetBase14Index());
    return GetSubstUnitsPerEm();
}

// The numbers are bit positions in the descriptor's Flags, counted from 1 as the PDF standard
// does. Without a descriptor m_flags is 0.
bool FontImpl::IsFixedWidth() { return FlagBit(1); }
bool FontImpl::IsSerif() { return FlagBit(2); }
bool FontImpl::IsSymbolic() { return FlagBit(3); }
bool FontImpl::IsItalic() { return FlagBit(7); }
bool FontImpl::IsAllCap() { return FlagBit(17); }
bool FontImpl::IsForceBold() { return FlagBit(19); }

bool FontImpl::IsSubset()
{
    const char* name = GetName();
    const char* plus = std::strchr(name, '+');
    // A subset name has a tag of six characters before the plus and at least one character after
    // it: ABCDEF+Body passes, ABCDEF+ does not.
    return plus != nullptr && plus - name == 6 && std::strlen(name) > 7;
}

double FontImpl::GetMissingWidth() { return m_missing_width; }

double FontImpl::GetVerticalAdvance(std::uint32_t, double&, double&)
{
    MVN_ASSERT(false, "mvn::PDF::FontImpl::GetVerticalAdvance",
               "This method can be used only on Type0 font");
    return 0;
}

Fnt::CharCodeIterator FontImpl::GetCharCodeIterator()
{
    // Without a program this is the same default iterator GetCharCodeIteratorEnd gives, so a loop
    // over the codes does nothing.
    if (!EnsureFace()) return Fnt::CharCodeIterator();
    return Fnt::CharCodeIterator(mp_face.get());
}

Fnt::CharCodeIterator FontImpl::GetCharCodeIteratorEnd() { return Fnt::CharCodeIterator(); }

bool FontImpl::MapToGlyphUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    return MapToUnicode(code, out, capacity, count);
}

bool FontImpl::MapFromUnicode(std::uint16_t, std::uint32_t&) { return false; }

bool FontImpl::IsEmbedded() { return m_embedded; }

const char* FontImpl::GetEmbeddedFontName()
{
    if (mp_font_descriptor == nullptr) return "";
    SDF::Obj* name = mp_font_descriptor->FindObj("FontName");
    return name != nullptr && name->IsName() ? name->GetName() : "";
}

Font::StandardType1Font FontImpl::GetBase14Index() { return Font::e_null; }

bool FontImpl::IsCFF() { return false; }

Common::Matrix2D FontImpl::GetMatrix() { return Common::Matrix2D(); }

SDF::Obj* FontImpl::GetType3GlyphStream(std::uint32_t) { return nullptr; }

Font FontImpl::GetDescendant()
{
    MVN_ASSERT(false, "mvn::PDF::FontImpl::GetDescendant",
               "This method can be used only on Type0 font");
    return Font();
}

int FontImpl::MapToCID(const std::uint8_t*, std::size_t, std::uint32_t&, std::uint32_t&)
{
    MVN_ASSERT(false, "mvn::PDF::FontImpl::MapToCID", "This method can be used only on Type0 font");
    return 0;
}

std::uint32_t FontImpl::MapToCID(std::uint32_t)
{
    MVN_ASSERT(false, "mvn::PDF::FontImpl::MapToCID", "This method can be used only on Type0 font");
    return 0;
}

bool FontImpl::NeedsHintedGlyphs(const char*) { return false; }

bool FontImpl::GetGlyphIndex(std::uint32_t, std::uint32_t& glyph_index)
{
    // The index is set to 0 even on failure, so a caller that ignores the result still reads a
    // defined value.
    glyph_index = 0;
    return false;
}

void FontImpl::AddProblem(int code)
{
    if (SDF::ProblemLog* log = SDF::ProblemLogOf(mp_font_dict)) log->Add(code, mp_font_dict);
}

Fnt::CMap* FontImpl::GetToUnicode()
{
    // The flag is set before the attempt, so a missing or broken map is looked up once and null is
    // returned from then on.
    if (!m_to_unicode_looked_up) {
        m_to_unicode_looked_up = true;
        if (SDF::Obj* to_unicode = mp_font_dict->FindObj("ToUnicode")) {
            try {
                mp_to_unicode = Fnt::CMap::Create(to_unicode);
            } catch (const Common::Exception&) {
                mp_to_unicode.reset();
            }
        }
    }
    return mp_to_unicode.get();
}

// --- The embedded program ------------------------------------------------------------------

SDF::Obj* FontImpl::GetEmbeddedFont()
{
    if (!m_embedded) return nullptr;
    // clang-format off
    MVN_ASSERT(mp_font_descriptor, "mvn::PDF::FontImpl::GetEmbeddedFont", "Missing FontDescriptor.");
    // clang-format on
    const int type = GetType();
    SDF::Obj* stm = nullptr;
    bool accepted = false;
    // The first key present decides, even if its kind does not suit the font type; FontFile2 is
    // not looked at when FontFile exists.
    if ((stm = mp_font_descriptor->FindObj("FontFile")) != nullptr) {
        accepted = type == Font::e_Type1 || type == Font::e_MMType1;
    } else if ((stm = mp_font_descriptor->FindObj("FontFile2")) != nullptr) {
        accepted = type == Font::e_TrueType || type == Font::e_CIDType2;
    } else if ((stm = mp_font_descriptor->FindObj("FontFile3")) != nullptr) {
        SDF::Obj* subtype = stm->IsStream() ? stm->FindObj("Subtype") : nullptr;
        const char* kind = subtype != nullptr && subtype->IsName() ? subtype->GetName() : "";
        if (std::strcmp(kind, "Type1") == 0 || std::strcmp(kind, "Type1C") == 0)
            accepted = type == Font::e_Type1 || type == Font::e_MMType1;
        else if (std::strcmp(kind, "TrueType") == 0)
            accepted = type == Font::e_TrueType || type == Font::e_CIDType2;
        else if (std::strcmp(kind, "OpenType") == 0)
            accepted = type == Font::e_Type1 || type == Font::e_TrueType ||
                       type == Font::e_CIDType0 || type == Font::e_CIDType2;
        else if (std::strcmp(kind, "CIDFontType0C") == 0)
            accepted = type == Font::e_CIDType0;
    }
    // An unsuitable kind is noted but the stream is still returned, because FreeType recognizes
    // the format from the data itself. A missing stream throws at the assertion.
    if (stm == nullptr || !accepted) AddProblem(SDF::e_font_program_kind);
    MVN_ASSERT(stm, "mvn::PDF::FontImpl::GetEmbeddedFont", "Embedded font not found");
    return stm;
}

std::size_t FontImpl::GetEmbeddedFontBufSize()
{
    SDF::Obj* stm = GetEmbeddedFont();
    if (stm == nullptr || !stm->IsStream()) return 0;
    // 0 means the size is unknown, and LoadEmbeddedFont then makes a guess. The result is a hint
    // for reserving memory, not a limit on what is read.
    std::size_t size = LengthEntry(stm, "Length1");
    if (size == 0) return 0;
    const int type = GetType();
    // A Type 1 program has three parts with a length each: 1500, 20000 and 532 give 22032. Other
    // kinds are a single part with Length1 alone.
    if (type == Font::e_Type1 || type == Font::e_MMType1)
        size += LengthEntry(stm, "Length2") + LengthEntry(stm, "Length3");
    return size;
}

bool FontImpl::LoadEmbeddedFont()
{
    mp_face.reset();
    SDF::Obj* stm = nullptr;
    try {
        stm = GetEmbeddedFont();
    } catch (const Common::Exception&) {
        stm = nullptr;
    }
    if (stm == nullptr) {
        m_embedded = false;
        return false;
    }
    try {
        std::size_t hint = GetEmbeddedFontBufSize();
        if (hint == 0) {
            const std::int32_t length = stm->GetRawStreamLength();
            // Compressed data is guessed to double in size: a raw length of 40000 gives a hint of
            // 80000.
            hint = length > 0 ? 2 * static_cast<std::size_t>(length) : 0;
        }
        // The lengths come from the file, so the bound keeps a false one from reserving a huge
        // buffer.
        hint = std::min(hint, Limits::kMaxFontProgramHint);
        m_program.clear();
        m_program.reserve(hint + 2000);
        std::unique_ptr<Filters::Filter> filter(stm->GetDecodedStream());
        Filters::FilterReader reader(filter.get());
        // Read in blocks so that a program beyond the bound is refused before it is all in
        // memory.
        constexpr std::size_t k_block = 65536;
        bool too_large = false;
        for (;;) {
            const std::size_t at = m_program.size();
            if (at >= Limits::kMaxFontProgram) {
                // The buffer is full, so one more byte is tried: a program of exactly
                // kMaxFontProgram bytes is accepted and a longer one refused.
                std::uint8_t probe;
                too_large = reader.Read(&probe, 1) != 0;
                break;
            }
            const std::size_t want = std::min(k_block, Limits::kMaxFontProgram - at);
            // The buffer grows by the block and then shrinks to what arrived; a short read marks
            // the end. Where the bound allows it, 150000 bytes come as 65536, 65536 and 18928.
            m_program.resize(at + want);
            const std::size_t got = reader.Read(m_program.data() + at, want);
            m_program.resize(at + got);
            if (got < want) break;
        }
        m_hinted = NeedsHintedGlyphs(GetName());
        if (m_program.empty()) {
            m_embedded = false;
            return false;
        }
        if (!too_large) {
            // Opened after reading is done, because a resize may move the buffer and the face
            // keeps a pointer into it.
            mp_face = Fnt::FTFace::OpenMemory(m_program.data(), m_program.size(), 0, m_hinted);
            if (mp_face && m_hinted) {
                Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
                FT_Face face = mp_face->Get();
                // 300 times the em in 26.6 units at 72 dpi: the hinted outline is then 300
                // times its size in font units.
                const FT_F26Dot6 height = static_cast<FT_F26Dot6>(face->units_per_EM) * 300;
                if (face->units_per_EM == 0 || FT_Set_Char_Size(face, 0, height, 72, 72) != 0)
                    mp_face.reset();
            }
        }
    } catch (const Common::Exception&) {
        mp_face.reset();
    }
    if (!mp_face) {
        // Failures from a refused size, the open call or an exception meet here. The buffer's
        // memory is given back, and clearing m_embedded keeps EnsureFace from trying again.
        m_program.clear();
        m_program.shrink_to_fit();
        m_embedded = false;
        AddProblem(SDF::e_font_program_load);
        return false;
    }
    return true;
}

bool FontImpl::EnsureFace()
{
    if (mp_face) return true;
    if (!m_embedded) return false;
    return LoadEmbeddedFont() && mp_face != nullptr;
}

// --- Metrics -------------------------------------------------------------------------------

double FontImpl::GetAscent()
{
    if (EnsureFace()) return PerMille(mp_face->Get()->ascender, mp_face->Get()->units_per_EM);
    return m_ascent;
}

double FontImpl::GetDescent()
{
    if (EnsureFace()) return PerMille(mp_face->Get()->descender, mp_face->Get()->units_per_EM);
    return m_descent;
}

Rect FontImpl::GetBBox()
{
    // The program's box replaces the descriptor's once, the first time the program is there.
    if (!m_bbox_from_program && EnsureFace()) {
        FT_Face face = mp_face->Get();
        const std::uint16_t upem = face->units_per_EM;
        m_bbox = Rect(PerMille(face->bbox.xMin, upem), PerMille(face->bbox.yMin, upem),
                      PerMille(face->bbox.xMax, upem), PerMille(face->bbox.yMax, upem));
        m_bbox.Normalize();
        m_bbox_from_program = true;
    }
    return m_bbox;
}

void FontImpl::GetCharMapInfo(int& count, int& mask)
{
    count = 0;
    mask = 0;
    if (!m_embedded || !EnsureFace()) return;
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    count = face->num_charmaps;
    // Bits are added for the charmaps found: 1 for platform 3 encoding 1 (Windows Unicode), 2 for
    // 3 and 0 (Windows symbol), 4 for 1 and 0 (Macintosh Roman). A font with the first and the
    // last gives 5.
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap cm = face->charmaps[i];
        if (cm->platform_id == 3 && cm->encoding_id == 1) mask |= 1;
        if (cm->platform_id == 3 && cm->encoding_id == 0) mask |= 2;
        if (cm->platform_id == 1 && cm->encoding_id == 0) mask |= 4;
    }
}

// The advance is in font units, unlike that of GetGIDHorzAdvance, which is in thousandths of an
// em; -1 means there is no program, glyph or advance to read.
double FontImpl::GetFontProgramAdvance(std::uint32_t code)
{
    if (!m_embedded || !EnsureFace()) return -1;
    std::uint32_t glyph = 0;
    if (!GetGlyphIndex(code, glyph)) return -1;
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    if (FT_Load_Glyph(face, glyph, k_load_advance) != 0) return -1;
    return static_cast<double>(face->glyph->advance.x);
}

namespace {

// Loads a glyph unscaled for its metrics; throws when FreeType cannot.
void LoadGlyphForMetrics(FT_Face face, std::uint32_t glyph_index, const char* function)
{
    const FT_Error error = FT_Load_Glyph(face, glyph_index, k_load_advance);
    MVN_ASSERT(!error, function, "Font does not contain the given glyph index.");
}

}  // namespace

double FontImpl::GetGIDHorzAdvance(std::uint32_t glyph_index)
{
    // There are two kinds of failure: no program gives -1, while a glyph FreeType cannot load
    // throws. An advance of 1229 in a 2048-unit face gives about 600.
    if (!EnsureFace()) return -1;
    const std::uint16_t upem = GetUnitsPerEm();
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    LoadGlyphForMetrics(face, glyph_index, "mvn::PDF::FontImpl::GetGIDHorzAdvance");
    return PerMille(face->glyph->advance.x, upem);
}

double FontImpl::GetGIDVertAdvance(std::uint32_t glyph_index)
{
    if (!EnsureFace()) return -1;
    const std::uint16_t upem = GetUnitsPerEm();
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    LoadGlyphForMetrics(face, glyph_index, "mvn::PDF::FontImpl::GetGIDVertAdvance");
    // FreeType makes up a vertical advance for faces without vertical metrics, so the value is not
    // proof that the font has them.
    return PerMille(face->glyph->metrics.vertAdvance, upem);
}

double FontImpl::GetGIDDescender(std::uint32_t glyph_index)
{
    if (!EnsureFace()) return -1;
    const std::uint16_t upem = GetUnitsPerEm();
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    LoadGlyphForMetrics(face, glyph_index, "mvn::PDF::FontImpl::GetGIDDescender");
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The typographic descender of the OS/2 table is preferred; FreeType marks a missing table
    // with version 0xFFFF. The glyph was loaded just to check its index, as the descender belongs
    // to the whole face. The result is positive: -512 of 2048 gives 250.
    const double descender =
        os2 != nullptr && os2->version != 0xFFFF ? os2->sTypoDescender : face->descender;
    return PerMille(std::fabs(descender), upem);
}

void FontImpl::AddUsedGlyphIndex(std::uint32_t code, SDF::Obj* array)
{
    if (array == nullptr) return;
    std::uint32_t glyph = 0;
    if (!GetGlyphIndex(code, glyph)) return;
    const double value = glyph;
    std::size_t lo = 0;
    std::size_t hi = array->Size();
    // Binary search for the insertion point, which needs the array to be sorted already and keeps
    // it so without duplicates. For glyph 9 in 3 7 12, mid is 1 (7, go right), then 2 (12, go
    // left), and 9 goes in at index 2.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::int32_t v = Common::TruncToInt32(array->GetAt(mid)->GetNumber());
        if (v == static_cast<std::int64_t>(glyph)) return;
        if (v < static_cast<std::int64_t>(glyph))
            lo = mid + 1;
        else
            hi = mid;
    }
    array->Insert(lo, new SDF::Number(value));
}

// --- Outlines ------------------------------------------------------------------------------

bool FontImpl::GetGlyphPath(const char* glyph_name, std::vector<std::uint8_t>& ops,
                            std::vector<double>& points, bool conics_to_cubics,
                            const Common::Matrix2D* matrix)
{
    ops.clear();
    points.clear();
    if (glyph_name == nullptr || !EnsureFace()) return false;
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    // FreeType answers 0 for a name it does not know, the same as for glyph 0 itself.
    const FT_UInt glyph = FT_Get_Name_Index(face, glyph_name);
    if (glyph >= static_cast<FT_UInt>(face->num_glyphs)) return false;
    // This form throws when a glyph fails to load, while the one by code returns false.
    if (FT_Load_Glyph(face, glyph, k_load_unscaled) != 0)
        MVN_ASSERT(false, "mvn::PDF::FontImpl::GetGlyphPath", "Failed to load the glyph");
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
        !Fnt::DecomposeOutline(face->glyph->outline, ops, points, conics_to_cubics)) {
        ops.clear();
        points.clear();
        return false;
    }
    if (matrix != nullptr) Fnt::TransformPoints(points, 1, matrix);
    // For glyph 0 the path of the missing-glyph shape is filled in but the answer is false, so a
    // false result here does not mean empty vectors.
    return glyph != 0;
}

bool FontImpl::GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                            std::vector<double>& points, bool conics_to_cubics,
                            const Common::Matrix2D* matrix, bool code_is_glyph_index)
{
    ops.clear();
    points.clear();
    if (EnsureFace()) {
        std::uint32_t glyph = code;
        if (!code_is_glyph_index && !GetGlyphIndex(code, glyph)) return false;
        // GetGlyphIndex may have failed to load a program that was not loaded before.
        if (!mp_face) return false;
        Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
        FT_Face face = mp_face->Get();
        if (glyph >= static_cast<std::uint32_t>(face->num_glyphs)) return false;
        // A hinted face loads at the size set in LoadEmbeddedFont; other faces load in font units.
        // Glyphs without an outline, such as bitmaps, are refused.
        if (FT_Load_Glyph(face, glyph, m_hinted ? k_load_hinted : k_load_unscaled) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
            !Fnt::DecomposeOutline(face->glyph->outline, ops, points, conics_to_cubics)) {
            ops.clear();
            points.clear();
            return false;
        }
        // Hinted outlines are 300 times too large and must be scaled even with no matrix: a
        // coordinate of 210000 becomes 700.
        if (m_hinted || matrix != nullptr)
            Fnt::TransformPoints(points, m_hinted ? k_hinted_scale : 1, matrix);
        return true;
    }
    if (m_subst_kind == e_subst_none) SelectSubstitute();
    if (m_subst_kind == e_subst_file || m_subst_kind == e_subst_system)
        return GetSubstGlyphPath(code, ops, points, conics_to_cubics, matrix);
    if (m_subst_kind == e_subst_standard) {
        const char* const* encoding = GetEncoding();
        // The standard faces are addressed by glyph name, so the code goes through the encoding;
        // codes from 256 up or a missing encoding give a null name.
        const char* name = code < 256 && encoding != nullptr ? encoding[code] : nullptr;
        return Fnt::StdFontSingleton::GetGlyphPath(GetBase14Index(), name, ops, points,
                                                   conics_to_cubics, matrix);
    }
    return false;
}

// --- Factory -------------------------------------------------------------------------------

Font::Type FontImpl::GetFontType(SDF::Obj* font_dict)
{
    const char* subtype = font_dict->Get("Subtype").Value()->GetName();
    if (std::strcmp(subtype, "Type1") == 0) return Font::e_Type1;
    // OpenType is treated as TrueType, and a subtype not listed falls to Type 1 at the end, so a
    // font object can still be made.
    if (std::strcmp(subtype, "TrueType") == 0 || std::strcmp(subtype, "OpenType") == 0)
        return Font::e_TrueType;
    if (std::strcmp(subtype, "MMType1") == 0) return Font::e_MMType1;
    if (std::strcmp(subtype, "Type3") == 0) return Font::e_Type3;
    if (std::strcmp(subtype, "Type0") == 0) return Font::e_Type0;
    if (std::strcmp(subtype, "CIDFontType0") == 0) return Font::e_CIDType0;
    if (std::strcmp(subtype, "CIDFontType2") == 0) return Font::e_CIDType2;
    return Font::e_Type1;
}

// The object comes back as a bare pointer from new, so the caller takes ownership.
FontImpl* FontImpl::CreateFont(SDF::Obj* font_dict)
{
    switch (GetFontType(font_dict)) {
    case Font::e_Type1: return new Fnt::Type1Font(font_dict);
    case Font::e_TrueType: return new Fnt::TrueTypeFont(font_dict);
    case Font::e_MMType1: return new Fnt::MMType1Font(font_dict);
    case Font::e_Type3: return new Fnt::Type3Font(font_dict);
    case Font::e_Type0: return new Fnt::Type0Font(font_dict);
    case Font::e_CIDType0: return new Fnt::CIDType0Font(font_dict);
    case Font::e_CIDType2: return new Fnt::CIDType2Font(font_dict);
    }
    return new Fnt::Type1Font(font_dict);
}

FontImpl* FontImpl::Create(Font::StandardType1Font type, SDF::SDFDoc& doc)
{
    // The check keeps the index into k_standard_names within its 14 entries.
    MVN_ASSERT(type >= 0 && type < Font::e_null, "mvn::PDF::FontImpl::Create", "Not a base14 font");
    SDF::Obj* dict = doc.CreateIndirectDict();
    dict->PutName("Type", "Font");
    dict->PutName("Subtype", "Type1");
    dict->PutName("BaseFont", k_standard_names[type]);
    dict->PutName("Encoding", "WinAnsiEncoding");
    // The dictionary has no FontDescriptor, so the constructor leaves the font marked as not
    // embedded and with default metrics.
    return new Fnt::Type1Font(dict);
}

SDF::Obj* FontImpl::GetPrivateSubsetEntry()
{
    const Font::Type type = GetType();
    bool subset_kind = type == Font::e_TrueType;
    // GetDescendant throws for fonts that are not composite, so the type is tested first.
    if (type == Font::e_Type0) {
        const Font descendant = GetDescendant();
        subset_kind = descendant.IsNotNull() && descendant.GetType() == Font::e_CIDType2;
    }
    if (!subset_kind) return nullptr;
    SDF::Obj* priv = mp_font_dict->FindObj("__quintrel_private");
    if (priv == nullptr || !priv->IsDict()) return nullptr;
    return priv->FindObj("Subset");
}

}  // namespace PDF
}  // namespace mvn
