/*
 * Keeps two process-wide tables, font families with their styles and font files by character
 * collection, and answers lookups in them. Loading a font file stores its faces under family names
 * cut down by FontNameRules, and a lookup cuts the wanted name down by the same rules, so both
 * sides meet on one key. Neither table has a lock of its own, so filling or clearing them must not
 * overlap with lookups.
 */
#include "PDF/Font/FontRegistry.h"

#include <array>

#include "PDF/Font/FTFace.h"
#include "PDF/Font/FontNameRules.h"

namespace mvn {
namespace PDF {

namespace {

std::map<std::string, FontRegistry::StyleMap>& Families()
{
    static std::map<std::string, FontRegistry::StyleMap> families;
    return families;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FontNameRules::Lower(a[i]) != FontNameRules::Lower(b[i])) return false;
    }
    return true;
}

std::array<UString, FontRegistry::e_collection_count>& Collections()
{
    static std::array<UString, FontRegistry::e_collection_count> collections;
    return collections;
}

// These four strings are the style keys AddFontFile stores and FindFont falls back to; the map
// compares them by case, so both must spell them alike.
const char* StyleName(bool bold, bool italic)
{
    return bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
}

}  // namespace

void FontRegistry::NormalizeName(std::string& name, std::string& style, bool& bold, bool& italic)
{
    FontNameRules::Normalize(name, style, bold, italic);
}

// The style text itself is dropped and rebuilt from the flags, so "Arial,BoldOblique" becomes
// "Arial-BoldItalic".
void FontRegistry::MakeStyledName(std::string& name)
{
    std::string style;
    bool bold = false, italic = false;
    NormalizeName(name, style, bold, italic);
    if (bold || italic) name += std::string("-") + StyleName(bold, italic);
}

bool FontRegistry::AddFontFile(const UString& path, const std::string& name)
{
    Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
    const std::string file = path.ConvertToUtf8();
    // FreeType takes a negative face index as a request for the face count alone, so this probe is
    // closed again before the real faces are opened.
    std::unique_ptr<Fnt::FTFace> probe = Fnt::FTFace::OpenFile(file, -1);
    if (!probe || probe->Get()->num_faces <= 0) return false;
    const long faces = probe->Get()->num_faces;
    probe.reset();

    std::string given = name, given_style;
    bool gb = false, gi = false;
    NormalizeName(given, given_style, gb, gi);

    auto& families = Families();
    std::int32_t match = -1;
    for (long i = 0; i < faces; ++i) {
        std::unique_ptr<Fnt::FTFace> face = Fnt::FTFace::OpenFile(file, i);
        if (!face) continue;
        FT_Face f = face->Get();
        std::string family = f->family_name ? f->family_name : "", family_style;
        bool fb = false, fi = false;
        NormalizeName(family, family_style, fb, fi);
        const Entry entry{path, std::int32_t(i)};
        auto found = families.find(family);
        // A new family starts with its first face as "Regular", whatever its real style, so no
        // style map is empty and FindFont may take begin(). A real regular face met later replaces
        // it.
        if (found == families.end())
            found = families.emplace(family, StyleMap{{"Regular", entry}}).first;
        const bool face_bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        const bool face_italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        found->second[StyleName(face_bold, face_italic)] = entry;
        const bool bold = face_bold || fb;
        const bool italic = face_italic || fi;
        // The first face of the family matches provisionally, then one with equal flags takes
        // over: for "Foo-Bold" with face 0 regular and face 1 bold, match goes from 0 to 1.
        if (EqualNoCase(family, given) && (match < 0 || (bold == gb && italic == gi))) {
            match = std::int32_t(i);
        }
    }
    // Checked after the loop, so a family the faces have just registered under this very name
    // keeps its full set of styles.
    if (families.find(name) == families.end()) {
        families.emplace(name, StyleMap{{"Regular", Entry{path, match < 0 ? 0 : match}}});
    }
    return true;
}

bool FontRegistry::FindFont(const std::string& name, UString& path, std::int32_t& index)
{
    const auto& families = Families();
    std::string normalized = name, style;
    bool bold = false, italic = false;
    NormalizeName(normalized, style, bold, italic);
    if (style.empty()) style = "Regular";

    const Entry* entry = nullptr;
    auto family = families.find(name);
    if (family != families.end()) {
        auto s = family->second.find(style);
        // A file registered as "Foo-Bold" has just a "Regular" entry, so the style "Bold" misses
        // here and the first entry is taken.
        entry = s != family->second.end() ? &s->second : &family->second.begin()->second;
    } else {
        family = families.find(normalized);
        if (family == families.end()) return false;
        const StyleMap& styles = family->second;
        auto pick = [&](const char* s) -> const Entry* {
            auto it = styles.find(s);
            return it != styles.end() ? &it->second : nullptr;
        };
        // The literal style text goes first, then the flags: "Arial-BoldMT" finds no "BoldMT" key
        // but sets bold, so "Bold" is tried. With both flags set and no "BoldItalic", italic wins
        // over bold.
        entry = pick(style.c_str());
        if (!entry && bold && italic) entry = pick("BoldItalic");
        if (!entry && italic) entry = pick("Italic");
        if (!entry && bold) entry = pick("Bold");
        if (!entry) entry = &styles.begin()->second;
    }
    path = entry->path;
    index = entry->index;
    return true;
}

void FontRegistry::SetCollectionFile(int collection, const UString& path)
{
    // The array's operator[] does not check its index, so the range test must come first.
    if (collection >= 0 && collection < e_collection_count) Collections()[collection] = path;
}

UString FontRegistry::GetCollectionFile(int collection)
{
    if (collection < 0 || collection >= e_collection_count) return UString();
    return Collections()[collection];
}

void FontRegistry::Clear()
{
    Families().clear();
    for (UString& path : Collections()) path = UString();
}

const std::map<std::string, FontRegistry::StyleMap>& FontRegistry::GetFamilies()
{
    return Families();
}

}  // namespace PDF
}  // namespace mvn
