#pragma once
// mvn::PDF::ContentResources: the content reader's stack of resource dictionaries, one entry
// per open content level (the page's or stream's Resources, then one per form, pattern, soft
// mask and Type 3 glyph) and one more where a caller supplies default resources. Named
// resources are found innermost first, falling back outward. An entry may be null (a form
// without Resources still takes its place).
//
// The dictionaries are not owned. A found resource reports its level: the index of the entry
// it came from (0 for the outermost), or -1 when nothing was found.
//
// The static forms take the list of dictionaries from the caller (form-field appearances read
// their default resources this way); they do the same lookups.

#include <cstddef>
#include <vector>

#include "PDF/Font.h"

namespace mvn {
namespace SDF {
class Name;
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class ContentResources {
public:
    using List = std::vector<SDF::Obj*>;

    // The categories of a resource dictionary.
    enum Category {
        e_properties = 0,
        e_color_space = 1,
        e_pattern = 2,
        e_shading = 3,
        e_xobject = 4,
        e_ext_gstate = 5,
        e_font = 6
    };
    // The key of a category ("Properties", "ColorSpace", ...), made once for the process.
    static const SDF::Name& CategoryName(Category category);

    ContentResources();

    // The document in which a missing font's stand-in is made (GetFont).
    void SetDoc(SDF::SDFDoc* doc) { mp_doc = doc; }
    SDF::SDFDoc* GetDoc() const { return mp_doc; }

    // The stack, outermost first.
    void Push(SDF::Obj* resources) { m_list.push_back(resources); }
    void Pop()
    {
        if (!m_list.empty()) m_list.pop_back();
    }
    // Keeps the first `size` entries.
    void Truncate(std::size_t size)
    {
        if (size < m_list.size()) m_list.resize(size);
    }
    void Clear() { m_list.clear(); }
    std::size_t Size() const { return m_list.size(); }
    const List& GetList() const { return m_list; }

    // The resource `name` of a category, or null; `level` (when given) receives the index of
    // the entry it came from, -1 when none. Never throws: a category entry that is not a
    // dictionary counts as absent.
    SDF::Obj* FindResource(Category category, const SDF::Name& name, int* level = nullptr) const;
    // The same; a missing resource throws "Missing resource".
    SDF::Obj* GetResource(int* level, Category category, const SDF::Name& name) const;

    // Lookups by category; all throw "Missing resource" when the name is missing, except
    // GetColorSpace without `throwing`, which answers null.
    SDF::Obj* GetProperties(const SDF::Name& name) const;
    SDF::Obj* GetColorSpace(const SDF::Name& name, bool throwing) const;
    SDF::Obj* GetPattern(const SDF::Name& name, int& level) const;
    SDF::Obj* GetShading(const SDF::Name& name) const;
    SDF::Obj* GetXObject(const SDF::Name& name) const;
    // The font dictionary of `name`. A name missing from every dictionary, while the innermost
    // entry is a dictionary, gets a stand-in: a standard Helvetica font made in the document
    // and stored in that dictionary's Font category under the name (which later lookups then
    // find). Otherwise throws "Missing resource".
    SDF::Obj* GetFont(const SDF::Name& name) const;

    // The lookups over a caller's list (outermost first); the stand-in font is made in the
    // document of the innermost dictionary.
    static SDF::Obj* FindResource(const List& list, Category category, const SDF::Name& name,
                                  int* level = nullptr);
    static SDF::Obj* GetColorSpace(const SDF::Name& name, const List& list, bool throwing);
    static SDF::Obj* GetPattern(const List& list, const SDF::Name& name, int& level);
    // The document's shared font for the dictionary found (or made) under the name.
    static Font GetFont(const List& list, const SDF::Name& name);

private:
    static SDF::Obj* GetFontDict(const List& list, const SDF::Name& name, SDF::SDFDoc* doc);

    List m_list;
    SDF::SDFDoc* mp_doc = nullptr;
};

}  // namespace PDF
}  // namespace mvn
