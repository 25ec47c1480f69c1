#include "PDF/Font/FontSubst.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Common/NumberConvert.h"
#include "Common/UString.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontNameRules.h"
#include "PDF/Quintrel.h"
#include "Platform/SystemFonts.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace FontSubst {

namespace {

// CID collections of a font, by the prefix of its Ordering.
enum Collection { e_none, e_japan, e_korea, e_cns1, e_gb1 };

std::u16string ToU16(const UString& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }
std::u16string FromAscii(const char* s)
{
    std::u16string out;
    for (; s && *s; ++s) out.push_back(char16_t(std::uint8_t(*s)));
    return out;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FontNameRules::Lower(text[i]) != FontNameRules::Lower(prefix[i])) return false;
    }
    return true;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A PDF text string or a name as UTF-16; empty for other objects.
std::u16string TextOf(SDF::Obj* obj)
{
    if (!obj) return {};
    if (obj->IsName()) return FromAscii(obj->GetName());
    if (obj->IsString()) {
        UString text;
        obj->GetAsPDFText(text);
        return ToU16(text);
    }
    return {};
}

// The Ordering of the CIDSystemInfo of a CID font dictionary (the descendant's for a Type0
// font); empty when there is none.
std::string OrderingOf(FontImpl& font)
{
    SDF::Obj* dict = font.GetSDFObj();
    if (font.GetType() == Font::e_Type0) dict = font.GetDescendant().GetSDFObj();
    SDF::Obj* info = dict ? dict->FindObj("CIDSystemInfo") : nullptr;
    SDF::Obj* ordering = info && info->IsDict() ? info->FindObj("Ordering") : nullptr;
    if (!ordering || !ordering->IsString()) return {};
    return std::string(reinterpret_cast<const char*>(ordering->GetBuffer()), ordering->Size());
}

// The description of an enumerated face, as the system reports it.
LogFont DescriptionOf(const Platform::SystemFace& face)
{
    LogFont lf;
    lf.weight = face.weight;
    lf.italic = face.italic;
    lf.charset = std::uint8_t(face.charset);
    lf.pitch_and_family = face.fixed_pitch ? e_fixed_pitch : 0;
    lf.face_name = face.family.substr(0, FontNameRules::kMaxFaceName);
    return lf;
}

// Runs the enumeration of the faces of a character set for a family and style.
bool Search(int charset, const std::u16string& family, const std::u16string& style,
            SearchContext& context)
{
    context = SearchContext();
    context.family = family;
    context.style = style;
    context.family_style = family + style;
    const auto faces = Platform::ListSystemFaces(charset);
    for (const Platform::SystemFace& face : *faces) {
        if (!EnumFontFamProc(face, e_truetype_fonttype, context)) break;
    }
    return context.found;
}

// A fallback family asked by name among the listed faces, then through the system's own
// choice for the collection's language.
bool SearchFallback(int charset, const char* name, SearchContext& context)
{
    if (Search(charset, FromAscii(name), u"", context)) return true;
    if (charset == Platform::e_charset_ansi || charset == Platform::e_charset_symbol) return false;
    Platform::FontRequest request;
    request.family = FromAscii(name);
    request.charset = charset;
    const auto face = Platform::MatchSystemFace(request);
    if (!face || face->charset != charset) return false;
    context.found_face = DescriptionOf(*face);
    context.found = true;
    return true;
}

// A face that shows the characters a collection's text needs, in whatever language the system
// lists it: the faces of one CJK language carry the ideographs the other collections share, but
// not always the forms of the other languages (a Japanese face lacks most simplified Chinese
// forms). Each set names common characters of the collection's own forms; the first set some
// face shows whole picks the face, else the ideographs alone.
bool SearchCovering(int charset, Collection collection, const std::u16string& family, bool serif,
                    SearchContext& context)
{
    static const std::u32string_view kIdeographs = U"\u4E00\u4E2D";
    std::u32string_view sets[2] = {{}, kIdeographs};
    switch (collection) {
    case e_japan: sets[0] = U"\u4E00\u4E2D\u3042\u30A2"; break;       // and kana
    case e_gb1: sets[0] = U"\u4E00\u4E2D\u8BF4\u8FD9\u4E48"; break;   // simplified forms
    case e_cns1: sets[0] = U"\u4E00\u4E2D\u8AAA\u9019\u9EBC"; break;  // traditional forms
    case e_korea: sets[0] = U"\uAC00\uD55C\uAE00"; break;             // Hangul
    case e_none: break;
    }
    for (const std::u32string_view samples : sets) {
        if (samples.empty()) continue;
        Platform::FontRequest request;
        request.family = family;
        request.charset = charset;
        request.generic = serif ? Platform::e_generic_serif : Platform::e_generic_sans;
        request.coverage = samples;
        if (const auto face = Platform::MatchSystemFace(request)) {
            context.found_face = DescriptionOf(*face);
            context.found = true;
            return true;
        }
    }
    return false;
}

}  // namespace

void ParseFontName(std::u16string& name, std::u16string& style, bool& bold, bool& italic)
{
    FontNameRules::Normalize(name, style, bold, italic);
}

std::u16string KeepAlnum(std::u16string_view name) { return FontNameRules::KeepAlnum(name); }

bool IsCMapAvailable(const char* name)
{
    if (!name) return false;
    if (!std::strcmp(name, "Identity-H") || !std::strcmp(name, "Identity-V")) return true;
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    if (!doc) return false;
    SDF::Obj* maps = doc->GetTrailer()->FindObj("C");
    return maps && maps->IsDict() && maps->FindObj(name) != nullptr;
}

bool EnumFontFamProc(const Platform::SystemFace& face, int font_type, SearchContext& context)
{
    if (font_type == 0 || (font_type & e_raster_fonttype)) return true;
    const std::u16string kept = KeepAlnum(face.family);
    if (!StartsWithNoCase(kept, context.family)) return true;
    if (!context.found) {
        context.found_face = DescriptionOf(face);
        context.found = true;
        if (kept.size() == context.family.size() && context.style.empty()) return false;
    }
    if (context.found_with_style) return true;
    const std::u16string_view wanted =
        std::u16string_view(context.family_style).substr(0, FontNameRules::kMaxFaceName + 1);
    if (EqualNoCase(std::u16string_view(kept).substr(0, FontNameRules::kMaxFaceName + 1), wanted) ||
        EqualNoCase(KeepAlnum(face.style), context.style)) {
        context.found_face = DescriptionOf(face);
        context.found_with_style = true;
        return false;
    }
    return true;
}

bool MakeLogFont(FontImpl& font, LogFont& description, int& alternative_charset)
{
    // No installed faces: nothing to describe.
    if (Platform::ListSystemFaces(Platform::e_charset_ansi)->empty()) return false;
    // Family and weight.
    std::u16string family;
    int weight = 0;
    if (SDF::Obj* descriptor = font.GetDescriptor()) {
        family = TextOf(descriptor->FindObj("FontFamily"));
        SDF::Obj* w = descriptor->FindObj("FontWeight");
        if (w && w->IsNumber()) weight = std::clamp(Common::TruncToInt32(w->GetNumber()), 100, 900);
    } else {
        family = FromAscii(font.GetName());
    }
    if (family.empty()) family = FromAscii(font.GetName());
    if (family.empty()) family = u"Arial";

    bool bold = font.IsForceBold();
    bool italic = font.IsItalic();
    if (bold && weight == 0) weight = 900;
    std::u16string style;
    ParseFontName(family, style, bold, italic);
    // A Times face is a serif one whatever the flags say (a standard font without a descriptor
    // gives none): the system's stand-in for it is found among the serif faces.
    const bool times = StartsWithNoCase(family, u"Times");
    if (times) family = u"TimesNewRoman";
    if (weight == 0) weight = bold ? 700 : 400;

    // The character set: a symbolic font without an encoding of its own asks for symbol faces;
    // a CID font for the faces of its collection's language.
    int charset = Platform::e_charset_ansi;
    Collection collection = e_none;
    SDF::Obj* dict = font.GetSDFObj();
    SDF::Obj* encoding = dict ? dict->FindObj("Encoding") : nullptr;
    if (font.IsSimple()) {
        if (!encoding && font.IsSymbolic()) charset = Platform::e_charset_symbol;
    } else {
        const bool own_cmap =
            encoding && encoding->IsName() && IsCMapAvailable(encoding->GetName());
        if (!own_cmap && font.IsSymbolic()) charset = Platform::e_charset_symbol;
        const std::string ordering = OrderingOf(font);
        if (ordering.rfind("Japan", 0) == 0) {
            collection = e_japan;
            charset = Platform::e_charset_japanese;
        } else if (ordering.rfind("Korea", 0) == 0) {
            collection = e_korea;
            charset = Platform::e_charset_korean;
        } else if (ordering.rfind("CNS1", 0) == 0) {
            collection = e_cns1;
            charset = Platform::e_charset_chinese_traditional;
        } else if (ordering.rfind("GB1", 0) == 0) {
            collection = e_gb1;
            charset = Platform::e_charset_chinese_simplified;
        }
    }

    SearchContext context;
    bool found = Search(charset, family, style, context);
    if (!found && !font.IsSimple()) {
        switch (collection) {
        case e_japan: {
            const bool gothic = family.find(u"Goth") != std::u16string::npos;
            found = SearchFallback(charset, gothic ? "KozukaGothic" : "KozukaMincho", context) ||
                    SearchFallback(charset, gothic ? "KozukaMincho" : "KozukaGothic", context);
            break;
        }
        case e_korea: found = SearchFallback(charset, "AdobeMyungjoStdM", context); break;
        case e_cns1: found = SearchFallback(charset, "AdobeMingStdL", context); break;
        case e_gb1: found = SearchFallback(charset, "AdobeSongStdL", context); break;
        case e_none: break;
        }
        if (!found && collection != e_none)
            found = SearchCovering(charset, collection, family, font.IsSerif(), context);
    }
    if (!found) found = Search(charset, u"ArialUnicodeMS", style, context);

    description = LogFont();
    description.weight = weight;
    description.italic = italic;
    description.charset = std::uint8_t(found ? context.found_face.charset : charset);
    description.pitch_and_family =
        std::uint8_t((font.IsFixedWidth() ? e_fixed_pitch : 0) |
                     (font.IsSerif() || times ? e_family_roman : e_family_swiss));
    description.face_name =
        found ? context.found_face.face_name : family.substr(0, FontNameRules::kMaxFaceName);
    // Without a face found, the character set asked for stands in for the face's.
    alternative_charset = found ? context.found_face.charset : charset;
    return true;
}

}  // namespace FontSubst
}  // namespace PDF
}  // namespace mvn
