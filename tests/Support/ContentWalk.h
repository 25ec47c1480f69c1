#pragma once
// Reads all of a page's content the way a renderer would reach it: every element, entering
// every nested level the reader offers: forms (as groups when they have a transparency group),
// the tiling patterns and soft masks of the elements that paint, the glyph procedures of Type 3
// text, and the appearance streams of the page's annotations. Used by the corpus walk, the
// fuzz target and the benchmark of the content reader.
//
// Errors of single elements and of begin operations are counted and reading goes on; only
// mvn::Common::Exception is expected. A level already open (a form that draws itself, a
// pattern inside its own pattern) is not entered again.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "PDF/CharIterator.h"
#include "PDF/Element.h"
#include "PDF/ElementGeometry.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/Page.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"
#include "SDF/Obj.h"

namespace mvn::test {

struct WalkCounts {
    std::size_t elements = 0;
    std::size_t levels = 0;  // nested levels entered
    std::size_t errors = 0;  // elements or levels that raised mvn::Common::Exception
};

class ContentWalker {
public:
    explicit ContentWalker(PDF::ElementReaderImpl& reader) : m_reader(reader) {}

    // The page's content and its annotations' normal appearances.
    WalkCounts WalkPage(const PDF::Page& page)
    {
        m_counts = WalkCounts();
        Guard([&] { m_reader.Begin(page); });
        WalkLevel();
        m_reader.End();
        const std::uint32_t annots = page.GetNumAnnots();
        for (std::uint32_t i = 0; i < annots; ++i) {
            SDF::Obj* stream = nullptr;
            Guard([&] { stream = Appearance(page.GetAnnot(i)); });
            if (stream == nullptr) continue;
            Guard([&] { m_reader.BeginStream(stream); });
            WalkLevel();
            m_reader.End();
        }
        return m_counts;
    }

    // The rest of the level the reader is at.
    void WalkLevel()
    {
        int errors_in_a_row = 0;
        for (;;) {
            PDF::Element* e = nullptr;
            try {
                e = m_reader.Next();
            } catch (const Common::Exception&) {
                ++m_counts.errors;
                // Next always moves on; this only bounds a stream that fails at every step.
                if (++errors_in_a_row > 100000) return;
                continue;
            }
            errors_in_a_row = 0;
            if (e == nullptr) return;
            ++m_counts.elements;
            Enter(*e);
        }
    }

private:
    template <class F>
    bool Guard(F&& f)
    {
        try {
            f();
            return true;
        } catch (const Common::Exception&) {
            ++m_counts.errors;
            return false;
        }
    }

    // The normal appearance stream of an annotation (the one of its state), or null.
    static SDF::Obj* Appearance(SDF::Obj* annot)
    {
        if (annot == nullptr || !annot->IsDict()) return nullptr;
        SDF::Obj* ap = annot->FindObj("AP");
        SDF::Obj* n = ap && ap->IsDict() ? ap->FindObj("N") : nullptr;
        if (n && n->IsDict() && !n->IsStream()) {
            SDF::Obj* state = annot->FindObj("AS");
            n = state && state->IsName() ? n->FindObj(state->GetName()) : nullptr;
        }
        return n && n->IsStream() ? n : nullptr;
    }

    // Runs the nested level opened by `begin` unless `key` is already open.
    template <class Begin>
    void Nested(SDF::Obj* key, Begin&& begin)
    {
        if (std::find(m_open.begin(), m_open.end(), key) != m_open.end()) return;
        if (!Guard(begin)) return;
        ++m_counts.levels;
        m_open.push_back(key);
        WalkLevel();
        m_open.pop_back();
        m_reader.End();
    }

    void Enter(PDF::Element& e)
    {
        const PDF::Element::Type type = e.GetType();
        if (type == PDF::Element::e_form) {
            SDF::Obj* form = e.GetXObject();
            SDF::Obj* group = form->FindObj("Group");
            SDF::Obj* s = group && group->IsDict() ? group->FindObj("S") : nullptr;
            const bool transparency =
                s && s->IsName() && std::strcmp(s->GetName(), "Transparency") == 0;
            Nested(form, [&] {
                if (transparency)
                    m_reader.GroupFormBegin();
                else
                    m_reader.FormBegin();
            });
            return;
        }
        if (!PDF::IsVisibleElement(e)) return;
        PDF::GState* gs = e.GetGState();
        for (bool fill : {true, false}) {
            const PDF::PatternColor& pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
            const PDF::ColorSpace cs = fill ? gs->GetFillColorSpace() : gs->GetStrokeColorSpace();
            if (pattern.GetSDFObj() == nullptr || cs.IsNull() ||
                cs.GetType() != PDF::ColorSpace::e_pattern ||
                pattern.GetType() == PDF::PatternColor::e_shading ||
                pattern.GetType() == PDF::PatternColor::e_null)
                continue;
            Nested(pattern.GetSDFObj(), [&] { m_reader.PatternBegin(gs, fill, false); });
        }
        if (const PDF::SoftMask* mask = gs->GetSoftMask())
            Nested(mask->GetGroup(), [&] { m_reader.SoftMaskBegin(false); });
        if (type == PDF::Element::e_text) {
            const PDF::Font font = gs->GetFont();
            if (font.IsNull() || font.GetType() != PDF::Font::e_Type3) return;
            for (PDF::CharIterator it = e.GetCharIterator(), end = e.GetCharIteratorEnd();
                 it != end; ++it) {
                SDF::Obj* glyph = nullptr;
                Guard([&] { glyph = font.GetType3GlyphStream(it->char_code); });
                Nested(glyph ? glyph : font.GetSDFObj(), [&] { m_reader.Type3FontBegin(*it); });
            }
        }
    }

    PDF::ElementReaderImpl& m_reader;
    WalkCounts m_counts;
    std::vector<SDF::Obj*> m_open;
};

}  // namespace mvn::test
