/*
 * Turns the drawing procedures of a Type 3 text run into path outlines, and defines the
 * GlyphPathElement getters that deal in whole objects. CollectType3Outlines walks the characters
 * of the run, opens the procedure of each on the reader and lets a new OutlineCollector append to
 * the caller's two arrays. The collector loops over the elements it reads and re-enters that loop
 * through Form for nested forms. Paths and image squares both end in Add, which keeps segment
 * codes and coordinates in step.
 */
#include "PDF/Render/PDFAGG/GlyphPathElement.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/CharIterator.h"
#include "PDF/ColorSpace.h"
#include "PDF/FormXObj.h"
#include "PDF/IElementReader.h"
#include "PDF/Render/PDFAGG/NestedContent.h"
#include "PDF/Shading.h"
#include "PDF/StructElement.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// One level's outlines under `to_run` (page space to the run's user space).
class OutlineCollector {
public:
    OutlineCollector(IElementReader& reader, const Common::Matrix2D& to_run,
                     std::vector<std::uint8_t>& ops, std::vector<double>& points)
        : m_reader(reader), m_to_run(to_run), m_ops(ops), m_points(points)
    {
    }

    // Form comes back here with depth + 1, so one loop serves the procedure itself (depth 0) and
    // the forms inside it. A form hidden by optional content is skipped before FormBegin, so its
    // content is not collected.
    void Level(int depth)
    {
        while (Element* e = m_reader.Next()) {
            if (!e->IsOCVisible()) continue;
            switch (e->GetType()) {
            case Element::e_path:
                if (e->IsFilled()) Path(*e);
                break;
            case Element::e_image:
            case Element::e_inline_image: Square(*e); break;
            case Element::e_form: Form(*e, depth); break;
            default: break;
            }
        }
    }

private:
    // The coordinates are found again by walking the codes, so a code without its points would
    // shift what follows. A closepath passes null and 0, and p is then not read.
    void Add(const Common::Matrix2D& m, std::uint8_t op, const double* p, int n)
    {
        m_ops.push_back(op);
        for (int i = 0; i < n; ++i) {
            double x = p[2 * i];
            double y = p[2 * i + 1];
            m.Mult(x, y);
            m_points.push_back(x);
            m_points.push_back(y);
        }
    }

    void Path(Element& e)
    {
        const Common::Matrix2D m = m_to_run * e.GetCTM();
        const std::uint8_t* ops = e.GetPathTypes();
        const int op_count = e.GetPathTypesCount();
        const double* p = e.GetPathPoints();
        const double* end = p + std::max(0, e.GetPathPointsCount());
        for (int i = 0; i < op_count; ++i) {
            switch (ops[i]) {
            case Element::e_moveto:
            case Element::e_lineto:
                // Checked before Add: a path whose coordinates run out keeps its complete segments
                // and ends there.
                if (end - p < 2) return;
                Add(m, ops[i], p, 1);
                p += 2;
                break;
            case Element::e_cubicto:
                if (end - p < 6) return;
                Add(m, ops[i], p, 3);
                p += 6;
                break;
            case Element::e_rect: {
                if (end - p < 4) return;
                const double x = p[0];
                const double y = p[1];
                // The numbers 10 20 5 3 give (10,20), (15,20), (15,23), (10,23): four numbers in,
                // five codes and eight coordinates out.
                const double c[8] = {x, y, x + p[2], y, x + p[2], y + p[3], x, y + p[3]};
                Quad(m, c);
                p += 4;
                break;
            }
            case Element::e_closepath: Add(m, ops[i], nullptr, 0); break;
            default: return;  // no other segment comes from content
            }
        }
    }

    // The closed quadrilateral through the four points c.
    void Quad(const Common::Matrix2D& m, const double* c)
    {
        Add(m, Element::e_moveto, c, 1);
        for (int k = 1; k < 4; ++k) Add(m, Element::e_lineto, c + 2 * k, 1);
        Add(m, Element::e_closepath, nullptr, 0);
    }

    // An image's unit square.
    void Square(Element& e)
    {
        const double c[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        Quad(m_to_run * e.GetCTM(), c);
    }

    void Form(Element& e, int depth)
    {
        SDF::Obj* form = e.GetXObject();
        // m_forms holds the forms now open, so a form that draws itself, directly or through
        // another, is not entered again, while one drawn twice in a row is collected twice.
        if (!form || depth >= Limits::kMaxContentNesting ||
            std::find(m_forms.begin(), m_forms.end(), form) != m_forms.end())
            return;
        m_forms.push_back(form);
        m_reader.FormBegin();
        const ReaderLevel level{&m_reader};
        Level(depth + 1);
        m_forms.pop_back();
    }

    IElementReader& m_reader;
    const Common::Matrix2D m_to_run;
    std::vector<std::uint8_t>& m_ops;
    std::vector<double>& m_points;
    std::vector<SDF::Obj*> m_forms;
};

}  // namespace

void CollectType3Outlines(IElementReader& reader, Element& run, std::vector<std::uint8_t>& ops,
                          std::vector<double>& points)
{
    const Common::Matrix2D to_run = run.GetCTM().Inverse();
    const CharIterator end = run.GetCharIteratorEnd();
    for (CharIterator it = run.GetCharIterator(); it != end; ++it) {
        reader.Type3FontBegin(*it);
        const ReaderLevel level{&reader};
        // A new collector starts with an empty m_forms, so an exception that skips the pop_back in
        // Form cannot make the next glyph leave that form out.
        OutlineCollector collect(reader, to_run, ops, points);
        try {
            collect.Level(0);
        } catch (const Common::Exception&) {
            // The rest of this procedure adds nothing.
        }
    }
}

StructElement GlyphPathElement::GetParentStructElement() { return StructElement(); }

ColorSpace GlyphPathElement::GetImageColorSpace() { return ColorSpace(); }

Shading GlyphPathElement::GetShading() { return Shading(); }

const FormXObj& GlyphPathElement::GetFormXObj()
{
    // The result is a reference, so no empty object can be returned as in the getters above.
    throw Common::Exception("Not an e_form", "false", __LINE__, __FILE__,
                            "mvn::PDF::GlyphPathElement::GetFormXObj");
}

}  // namespace PDF
}  // namespace mvn
