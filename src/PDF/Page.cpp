/*
 * Answers each question about a page by reading its dictionary afresh, so a change to the
 * dictionary shows in the next call. Boxes, rotation and resources are looked up through
 * FindInheritableAttribute, which climbs the Parent chain, while annotations and contents come
 * from the page's own entries. GetBox starts from GetMediaBox; the page sizes and the default
 * matrix combine the normalised result with GetRotation, so they agree on extent and orientation.
 * GetIndex works the other way round and walks the document's page tree from its root. SetCropBox
 * is the one method here that writes, and it needs a handle that is not null.
 */
#include "PDF/Page.h"

#include <memory>

#include "Common/Exception.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTreeUtil.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

bool Page::IsValid() const
{
    if (!mp_leaf_node) return false;
    // Only an indirect object can have been freed, so the test is limited to those and comes
    // before the object's type is asked for.
    if (mp_leaf_node->IsIndirect() && mp_leaf_node->IsFree()) return false;
    return mp_leaf_node->IsDict();
}

bool Page::IsStandIn() const
{
    SDF::SDFDoc* doc = mp_leaf_node ? mp_leaf_node->GetDoc() : nullptr;
    // The document keeps these pages by object number, so a direct dictionary, which has none,
    // answers false.
    return doc && mp_leaf_node->IsIndirect() &&
           doc->GetImpl()->IsStandInPage(mp_leaf_node->GetObjNum());
}

SDF::Obj* Page::FindInheritableAttribute(const char* key) const
{
    if (!IsValid()) return nullptr;
    SDF::Obj* node = mp_leaf_node;
    if (SDF::Obj* value = node->FindObj(key)) return value;
    // The guard starts with the page itself, so a chain leading back to the page is noticed as
    // well as a loop among its ancestors.
    detail::CycleGuard guard(node->Resolve());
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        // (A "Parent" that is neither a dictionary nor a stream, whose dictionary serves, ends
        // the chain, as a missing one does.)
        SDF::Obj* parent = node->FindObj("Parent");
        if (!parent || !(parent->IsDict() || parent->IsStream())) return nullptr;
        const SDF::Obj* target = parent->Resolve();
        // Nodes are compared after Resolve, so that a reference and the object it points to count
        // as the same node. A page that names itself as Parent ends here.
        if (target == node->Resolve() || guard.Seen(target)) return nullptr;
        if (SDF::Obj* value = parent->FindObj(key)) return value;
        node = parent;
    }
    return nullptr;
}

SDF::Obj* Page::GetAnnots() const
{
    if (!IsValid()) return nullptr;
    return mp_leaf_node->FindObj("Annots");
}

std::uint32_t Page::GetNumAnnots() const
{
    SDF::Obj* annots = GetAnnots();
    return annots ? static_cast<std::uint32_t>(annots->Size()) : 0;
}

SDF::Obj* Page::GetAnnot(std::uint32_t index) const
{
    SDF::Obj* annots = GetAnnots();
    // A valid index is below Size, so with three annotations index 2 is the last that gives an
    // element and 3 gives null.
    if (!annots || index >= annots->Size()) return nullptr;
    return annots->GetAt(index);
}

SDF::Obj* Page::GetContents() const
{
    if (!IsValid()) return nullptr;
    return mp_leaf_node->FindObj("Contents");
}

SDF::Obj* IMPL_MVN_PageGetResourceDict(const Page& page)
{
    SDF::Obj* o = page.FindInheritableAttribute("Resources");
    // Missing resources raise an exception instead of giving null, unlike the other lookups, so
    // callers need no null check.
    MVN_ASSERT(o != 0, "mvn::PDF::IMPL_MVN_PageGetResourceDict", "Page resources not found.");
    return o;
}

SDF::Obj* Page::GetResourceDict() const { return IMPL_MVN_PageGetResourceDict(*this); }

int Page::GetRotation() const
{
    SDF::Obj* rotate = FindInheritableAttribute("Rotate");
    if (!rotate || !rotate->IsNumber()) return e_0;
    int degrees = Common::TruncToInt32(rotate->GetNumber()) % 360;
    // The remainder keeps the sign of the dividend, so -90 stays -90 and becomes 270 here, while
    // 450 has already been reduced to 90. An angle such as 45 falls to the default.
    if (degrees < 0) degrees += 360;
    switch (degrees) {
    case 90: return e_90;
    case 180: return e_180;
    case 270: return e_270;
    default: return e_0;
    }
}

Rect Page::GetMediaBox() const
{
    if (!IsValid()) return Rect(0, 0, 612, 792);
    SDF::Obj* box = FindInheritableAttribute("MediaBox");
    if (!box) return Rect(0, 0, 612, 792);
    return Rect(box);
}

namespace {

// The media box as the media-box kind gives it: a box without width or height is normalised
// and given a tiny extent, so that nothing divides by its size.
Rect MediaBoxWithArea(Rect media)
{
    if (media.Width() == 0 || media.Height() == 0) {
        // Normalising first makes x2 and y2 the larger coordinates, so the additions below enlarge
        // the box. A box with an area is returned as stored, not normalised.
        media.Normalize();
        if (media.Width() == 0) media.x2 += 0.0001;
        if (media.Height() == 0) media.y2 += 0.0001;
    }
    return media;
}

}  // namespace

Rect Page::GetBox(int box) const
{
    const Rect media = GetMediaBox();
    if (box == e_media) return MediaBoxWithArea(media);

    // Starting from the media box makes it the answer for a page without a CropBox.
    Rect result = media;
    if (SDF::Obj* crop = FindInheritableAttribute("CropBox")) {
        result.Attach(crop);
        // The intersection is written into result itself, which is why the crop box has to be
        // attached again when there is no overlap.
        if (!Rect::IntersectRect(result, media, result)) {
            // No overlap with the media box: the crop box as stored, unless it has no area.
            result.Attach(crop);
            if (result.Width() == 0 || result.Height() == 0) return MediaBoxWithArea(media);
        }
    }

    const char* key = nullptr;
    switch (box) {
    case e_bleed: key = "BleedBox"; break;
    case e_trim: key = "TrimBox"; break;
    case e_art: key = "ArtBox"; break;
    default: return result;
    }
    if (SDF::Obj* other = FindInheritableAttribute(key)) {
        Rect r(other);
        // The cut is made against the media box, not the crop box, so a bleed box may reach beyond
        // the crop box.
        Rect::IntersectRect(r, media, r);
        return r;
    }
    return result;
}

void Page::SetCropBox(const Rect& box)
{
    std::unique_ptr<SDF::Obj> array(box.GetSDFArray());
    mp_leaf_node->Put("CropBox", array.get());
    // Ownership is given up only after Put has returned; if Put throws, the unique_ptr still frees
    // the array.
    array.release();
}

double Page::GetPageWidth(int box) const
{
    Rect r = GetBox(box);
    r.Normalize();
    const int rotation = GetRotation();
    return rotation == e_90 || rotation == e_270 ? r.Height() : r.Width();
}

double Page::GetPageHeight(int box) const
{
    Rect r = GetBox(box);
    r.Normalize();
    const int rotation = GetRotation();
    return rotation == e_90 || rotation == e_270 ? r.Width() : r.Height();
}

Common::Matrix2D Page::GetDefaultMatrix(bool flip, int box, int extra_rotation) const
{
    Rect r = GetBox(box);
    r.Normalize();
    const double x1 = r.x1;
    const double y1 = r.y1;
    const double x2 = r.x2;
    const double y2 = r.y2;
    int total = GetRotation();
    // A page at 270 degrees (code 3) with an extra rotation of 2 gives 5 % 4 = 1, which is 90
    // degrees.
    if (extra_rotation >= 1 && extra_rotation <= 3) total = (total + extra_rotation) % 4;
    switch (total) {
    case e_90:
        // With flip, x' = y - y1 and y' = x - x1. For a box 0, 0, 612, 792 the lower left corner
        // lands at (0, 0), the top left of the output, and (612, 792) lands at (792, 612).
        return flip ? Common::Matrix2D(0, 1, 1, 0, -y1, -x1)
                    : Common::Matrix2D(0, -1, 1, 0, -y1, x2);
    case e_180:
        return flip ? Common::Matrix2D(-1, 0, 0, 1, x2, -y1)
                    : Common::Matrix2D(-1, 0, 0, -1, x2, y2);
    case e_270:
        return flip ? Common::Matrix2D(0, -1, -1, 0, y2, x2)
                    : Common::Matrix2D(0, 1, -1, 0, y2, -x1);
    default:
        // With flip, y' = y2 - y, so the top edge of the box becomes row 0.
        return flip ? Common::Matrix2D(1, 0, 0, -1, -x1, y2)
                    : Common::Matrix2D(1, 0, 0, 1, -x1, -y1);
    }
}

int Page::GetIndex() const
{
    if (!mp_leaf_node) return 0;
    SDF::SDFDoc* doc = mp_leaf_node->GetDoc();
    if (!doc) return 0;
    SDF::Obj* root = doc->GetRoot()->Get("Pages").Value();
    const std::int32_t count = Common::TruncToInt32(root->Get("Count").Value()->GetNumber());
    // A Count of zero starts the iterator at 0, the value that ends the loop, so an empty tree
    // gives 0 at once.
    PageIterator it(root, count != 0 ? 1 : 0);
    for (int position = 1; it.GetPageNumber() != 0; ++position) {
        SDF::Obj* page = (*it).GetSDFObj();
        // The walk is linear in the number of pages, and a page listed twice reports its first
        // position.
        if (page && page->IsSameObj(mp_leaf_node)) return position;
        it.increment();
    }
    return 0;
}

}  // namespace PDF
}  // namespace mvn
