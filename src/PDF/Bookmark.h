#pragma once
// mvn::PDF::Bookmark: the handle of one item of the document outline, a tree of dictionaries
// under the catalog's "Outlines" linked by "First", "Last", "Next", "Prev" and "Parent". An
// item has a title, a colour, style flags, an action or destination, and a "Count" of visible
// descendants (negative for a closed item). The handle holds one pointer and owns nothing.

#include <map>

#include "Common/UString.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Bookmark {
public:
    Bookmark() = default;
    explicit Bookmark(SDF::Obj* item) : mp_obj(item) {}

    // A new indirect item in `doc` with that title, linked to nothing.
    static Bookmark Create(SDF::SDFDoc& doc, const UString& title);

    SDF::Obj* GetSDFObj() const { return mp_obj; }
    // Present, not free, a dictionary.
    bool IsValid() const;
    bool operator==(const Bookmark& other) const { return mp_obj == other.mp_obj; }

    // "Title" as text; empty when absent.
    UString GetTitle() const;
    void SetTitle(const UString& title);
    // "C" as red, green, blue; 0, 0, 0 when absent.
    void GetColor(double& red, double& green, double& blue) const;
    void SetColor(double red, double green, double blue);
    // "F" truncated toward zero; 0 when absent.
    int GetFlags() const;
    void SetFlags(int flags);
    // "Dest" when present, else "A", else null: a dictionary is an action, anything else a
    // destination.
    SDF::Obj* GetAction() const;
    // A dictionary goes to "A" (erasing "Dest"), anything else to "Dest" (erasing "A").
    void SetAction(SDF::Obj* action);

    bool HasChildren() const;
    Bookmark GetFirstChild() const;
    Bookmark GetNext() const;
    // Appends `new_node` as the last child and adds its weight to the "Count" of this item and
    // its ancestors. Throws for a null or direct item and for an item already in a tree.
    void AddChild(const Bookmark& new_node);

    // Adds `delta` to the "Count" of `item` and of each ancestor that has one (subtracting
    // for a closed item), stopping at the first without "Count" or at an item met before.
    static void UpdateCount(SDF::Obj* item, int delta);
    // True when the items reached from `first` through "Next" and "First" links form a tree;
    // a loop is recorded in the document's problem log.
    static bool CheckNoLoop(SDF::Obj* first);
    // A copy of `source` in `doc` holding the children and actions that lead to pages of
    // `page_map` (retargeted at the mapped pages) and actions of other kinds; an invalid item
    // when nothing leads there.
    static Bookmark CopyForPages(const Bookmark& source,
                                 const std::map<SDF::Obj*, SDF::Obj*>& page_map, SDF::SDFDoc& doc);

private:
    void CheckValid() const;

    SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace mvn
