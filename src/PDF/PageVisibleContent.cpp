// mvn::PDF::Page::GetVisibleContentBox: one walk over the page's content, clips kept on a
// stack beside the q / Q nesting.

#include <set>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/GState.h"
#include "PDF/Page.h"

namespace mvn {
namespace PDF {

namespace {

// State of one walk. The last entry of clips is the clip in force, and Level reads it unchecked,
// so the stack needs a first entry before the walk starts. The forms set holds just the forms now
// open, from the page down to the current level.
struct VisibleBoxWalk {
    ElementReader reader;
    std::vector<Rect> clips;
    std::set<SDF::Obj*> forms;
    Rect result;

    void Grow(const Rect& r)
    {
        // Zero width means nothing has been found yet. The first box replaces it, as uniting would
        // pull the origin into the result.
        if (result.Width() == 0)
            result = r;
        else
            result.Unite(r);
    }

    // The elements of the current level; a form already being measured ends the level.
    void Level()
    {
        while (Element* e = reader.Next()) {
            const int type = e->GetType();
            if (type == Element::e_form) {
                SDF::Obj* form = e->GetXObject();
                if (forms.count(form)) return;
                forms.insert(form);
                // The form works on a copy of the clip, so whatever it cuts away ends with it.
                clips.push_back(clips.back());
                Rect box;
                if (e->GetBBox(box)) {
                    box.Normalize();
                    Rect::IntersectRect(clips.back(), box, clips.back());
                }
                reader.FormBegin();
                Level();
                reader.End();
                // The crop box at the bottom is never popped, even when group ends outnumber group
                // begins.
                if (clips.size() > 1) clips.pop_back();
                // Once closed, a form may be drawn and measured again; only nesting inside itself
                // is caught.
                forms.erase(form);
                continue;
            }
            if (type == Element::e_group_begin) {
                clips.push_back(clips.back());
                continue;
            }
            if (type == Element::e_group_end) {
                if (clips.size() > 1) clips.pop_back();
                continue;
            }
            if (!e->IsOCVisible()) continue;
            const Rect& clip = clips.back();
            // A clip without area (within rounding) shows nothing.
            if (clip.Width() <= 1e-9 || clip.Height() <= 1e-9) continue;
            Rect box;
            if (e->GetBBox(box)) {
                box.Normalize();
                Rect cut;
                if (!Rect::IntersectRect(box, clip, cut)) continue;
                // Only the part inside the clip counts: a box from 500 to 700 under a clip ending
                // at 600 adds 500 to 600. An element that paints and clips does both with the same
                // cut.
                if (Paints(*e, type)) Grow(cut);
                if (Clips(*e, type)) clips.back() = cut;
            } else if (type == Element::e_shading) {
                // A shading without a box of its own fills the whole clip.
                Grow(clip);
            }
        }
    }

    static bool Paints(Element& e, int type)
    {
        switch (type) {
        case Element::e_path:
        case Element::e_text: return e.IsFilled() || e.IsStroked();
        case Element::e_image:
        case Element::e_inline_image:
        case Element::e_shading: return true;
        default: return false;
        }
    }

    static bool Clips(Element& e, int type)
    {
        if (type == Element::e_path) return e.IsClippingPath();
        // Text render modes 4 to 7 add the glyphs to the clip; mode 7 does so without painting.
        if (type == Element::e_text) return e.GetGState()->GetTextRenderMode() >= 4;
        return false;
    }
};

}  // namespace

Rect Page::GetVisibleContentBox() const
{
    VisibleBoxWalk walk;
    walk.result = Rect(0, 0, 0, 0);
    Rect crop = GetCropBox();
    crop.Normalize();
    // Must precede Level, which copies and reads the last clip. If nothing paints, the result
    // stays 0, 0, 0, 0.
    walk.clips.push_back(crop);
    walk.reader.Begin(*this);
    walk.Level();
    walk.reader.End();
    return walk.result;
}

}  // namespace PDF
}  // namespace mvn
