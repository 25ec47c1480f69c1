#pragma once
// mvn::PDF::Page: the handle through which a page is read. It holds one pointer to the page
// dictionary (normally the indirect object of a leaf of the Pages tree) and owns nothing;
// copying a handle copies the pointer.
//
// The handle adds to the raw dictionary the rules of inherited attributes (looked up through
// the "Parent" chain), the five page boxes with their fall-backs, the rotation codes and the
// default page-to-device matrices.

#include <cstdint>

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class PageIterator;

class Page {
public:
    // Box kinds. Any other code behaves as the crop box.
    enum Box { e_media = 0, e_crop = 1, e_bleed = 2, e_trim = 3, e_art = 4 };
    // Rotation codes: clockwise as seen on the output.
    enum Rotate { e_0 = 0, e_90 = 1, e_180 = 2, e_270 = 3 };

    // The deepest "Parent" chain (and Pages tree) the page layer follows; longer chains are
    // treated as broken there.
    static constexpr int kMaxTreeDepth = Limits::kMaxPageTreeDepth;

    Page() = default;
    explicit Page(SDF::Obj* page_dict) : mp_leaf_node(page_dict) {}

    SDF::Obj* GetSDFObj() const { return mp_leaf_node; }
    void Reset(SDF::Obj* page_dict) { mp_leaf_node = page_dict; }
    void Assign(const Page& other) { mp_leaf_node = other.mp_leaf_node; }

    // False for null; otherwise whether the object is a dictionary (an indirect object must
    // also not be free).
    bool IsValid() const;
    // Whether the page is a blank one the page tree's repair made where the file holds no page
    // that can be read (a kid the file holds but that cannot be read).
    bool IsStandIn() const;

    // The value of `key` in the page dictionary or, when absent there, in the nearest ancestor
    // that has it (following "Parent"); null when none has it or the handle is not valid. A
    // missing key, a Null value and a reference to a free object count as absent. A "Parent"
    // chain that comes back to a node already seen ends the search.
    SDF::Obj* FindInheritableAttribute(const char* key) const;

    // The page's own "Annots" entry; null when absent or the handle is not valid.
    SDF::Obj* GetAnnots() const;
    // The size of "Annots"; 0 when there is none.
    std::uint32_t GetNumAnnots() const;
    // Element `index` of "Annots"; null when there is none or the index is not below its size.
    SDF::Obj* GetAnnot(std::uint32_t index) const;
    // The page's own "Contents" entry; null when absent or the handle is not valid.
    SDF::Obj* GetContents() const;

    // The inherited "Resources" value, as found; throws "Page resources not found." when
    // neither the page nor an ancestor has one.
    SDF::Obj* GetResourceDict() const;

    // The rotation code (0 to 3) of the inherited "Rotate": 90 gives 1, 180 gives 2, 270
    // gives 3 (after reduction modulo 360); anything else, a missing and a non-number
    // "Rotate" included, gives 0.
    int GetRotation() const;

    // The inherited "MediaBox" as stored (not normalised); 0, 0, 612, 792 when there is none
    // or the handle is not valid.
    Rect GetMediaBox() const;
    // The box of a kind (see Box) with the fall-backs of the page boxes: the crop box is cut to
    // the media box, the bleed, trim and art boxes default to the crop box.
    Rect GetBox(int box) const;
    Rect GetCropBox() const { return GetBox(e_crop); }
    // Puts a new array of the rectangle's four numbers into the page dictionary under
    // "CropBox".
    void SetCropBox(const Rect& box);

    // The page size as the output shows it: the normalised box, width and height exchanged
    // when the rotation code is 1 or 3.
    double GetPageWidth(int box = e_crop) const;
    double GetPageHeight(int box = e_crop) const;

    // The matrix that maps the box onto (0, 0) - (width, height) of the rotated page, with the
    // y axis up, or down when `flip` is set. `extra_rotation` 1 to 3 adds to the page's own
    // rotation; other values add nothing.
    Common::Matrix2D GetDefaultMatrix(bool flip = false, int box = e_crop,
                                      int extra_rotation = 0) const;

    // The 1-based position of the page in its document; 0 when it is not found there.
    int GetIndex() const;

    // The bounding box (page space) of what the page visibly paints, each painted element cut
    // to the clip in force (crop box, clipping paths, clipping text, form boxes); all zero
    // when nothing is painted. Elements hidden by optional content count as not painted.
    Rect GetVisibleContentBox() const;

private:
    friend class PageIterator;

    SDF::Obj* mp_leaf_node = nullptr;
};

// The implementation of Page::GetResourceDict.
SDF::Obj* IMPL_MVN_PageGetResourceDict(const Page& page);

}  // namespace PDF
}  // namespace mvn
