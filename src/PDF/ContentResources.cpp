/*
 * Finds named resources by walking a list of dictionaries from the last entry to the first,
 * looking in each for the category and then for the name. The member lookups and the static ones
 * share this one search and differ in whose list they use and in how they treat a miss. Fonts are
 * the exception: a miss may create a font and store it in the innermost dictionary, so a font
 * lookup can modify the document.
 */
#include "PDF/ContentResources.h"

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The value of `key` in `dict` when `dict` is a dictionary; a Null value and a reference to a
// free object count as absent.
SDF::Obj* FindIn(SDF::Obj* dict, const SDF::Name& key)
{
    // Accepting null lets the calls nest: a missing category simply makes the inner lookup of the
    // name answer null.
    if (dict == nullptr || !dict->IsDict()) return nullptr;
    return dict->FindObj(key);
}

}  // namespace

const SDF::Name& ContentResources::CategoryName(Category category)
{
    // The enumerator is the index, so this order has to match Category: e_shading is 3 and selects
    // "Shading".
    static const SDF::Name names[] = {SDF::Name("Properties"), SDF::Name("ColorSpace"),
                                      SDF::Name("Pattern"),    SDF::Name("Shading"),
                                      SDF::Name("XObject"),    SDF::Name("ExtGState"),
                                      SDF::Name("Font")};
    return names[category];
}

// Reserves capacity only; the stack starts empty and may grow past three entries.
ContentResources::ContentResources() { m_list.reserve(3); }

SDF::Obj* ContentResources::FindResource(const List& list, Category category, const SDF::Name& name,
                                         int* level)
{
    if (level) *level = -1;
    const SDF::Name& key = CategoryName(category);
    // The index is unsigned, so it is tested before it is decremented: three entries are visited
    // as 2, 1, 0, and an empty list not at all.
    for (std::size_t i = list.size(); i-- > 0;) {
        // A name present in entries 0 and 2 resolves to entry 2. An entry that has the category
        // but not the name does not end the search.
        SDF::Obj* found = FindIn(FindIn(list[i], key), name);
        if (found) {
            if (level) *level = static_cast<int>(i);
            return found;
        }
    }
    return nullptr;
}

SDF::Obj* ContentResources::FindResource(Category category, const SDF::Name& name, int* level) const
{
    return FindResource(m_list, category, name, level);
}

SDF::Obj* ContentResources::GetResource(int* level, Category category, const SDF::Name& name) const
{
    SDF::Obj* res = FindResource(m_list, category, name, level);
    // `level` has already been set to -1 when this throws.
    MVN_ASSERT(res, "mvn::PDF::ContentResources::GetResource", "Missing resource");
    return res;
}

SDF::Obj* ContentResources::GetProperties(const SDF::Name& name) const
{
    return GetResource(nullptr, e_properties, name);
}

SDF::Obj* ContentResources::GetColorSpace(const SDF::Name& name, bool throwing) const
{
    return GetColorSpace(name, m_list, throwing);
}

SDF::Obj* ContentResources::GetColorSpace(const SDF::Name& name, const List& list, bool throwing)
{
    SDF::Obj* res = FindResource(list, e_color_space, name);
    if (throwing) MVN_ASSERT(res, "mvn::PDF::ContentResources::GetResource", "Missing resource");
    return res;
}

SDF::Obj* ContentResources::GetPattern(const SDF::Name& name, int& level) const
{
    return GetResource(&level, e_pattern, name);
}

SDF::Obj* ContentResources::GetPattern(const List& list, const SDF::Name& name, int& level)
{
    SDF::Obj* res = FindResource(list, e_pattern, name, &level);
    MVN_ASSERT(res, "mvn::PDF::ContentResources::GetResource", "Missing resource");
    return res;
}

SDF::Obj* ContentResources::GetShading(const SDF::Name& name) const
{
    return GetResource(nullptr, e_shading, name);
}

SDF::Obj* ContentResources::GetXObject(const SDF::Name& name) const
{
    return GetResource(nullptr, e_xobject, name);
}

SDF::Obj* ContentResources::GetFont(const SDF::Name& name) const
{
    return GetFontDict(m_list, name, mp_doc);
}

Font ContentResources::GetFont(const List& list, const SDF::Name& name)
{
    // Passing no document makes GetFontDict take the one the innermost dictionary belongs to.
    return Font(GetFontDict(list, name, nullptr));
}

SDF::Obj* ContentResources::GetFontDict(const List& list, const SDF::Name& name, SDF::SDFDoc* doc)
{
    if (SDF::Obj* found = FindResource(list, e_font, name)) return found;
    SDF::Obj* inner = list.empty() ? nullptr : list.back();
    if (inner && inner->IsDict()) {
        if (doc == nullptr) doc = inner->GetDoc();
        if (doc) {
            // A stand-in, stored where the next lookup of the name finds it.
            const Font helvetica = Font::Create(*doc, Font::e_helvetica);
            SDF::Obj* fonts = inner->FindObj(CategoryName(e_font));
            // A Font entry that is absent or not a dictionary is replaced by a new dictionary; an
            // existing one keeps its fonts and gains this name.
            if (fonts == nullptr || !fonts->IsDict()) fonts = inner->PutDict("Font");
            fonts->Put(name, helvetica.GetSDFObj());
            return helvetica.GetSDFObj();
        }
    }
    // Reached when there is no innermost dictionary or no document to make the font in; the null
    // makes the assertion throw.
    SDF::Obj* res = nullptr;
    MVN_ASSERT(res, "mvn::PDF::ContentResources::GetFont", "Missing resource");
    return res;
}

}  // namespace PDF
}  // namespace mvn
