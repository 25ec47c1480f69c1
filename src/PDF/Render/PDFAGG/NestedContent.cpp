#include "PDF/Render/PDFAGG/NestedContent.h"

#include <algorithm>

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

ReaderLevel::~ReaderLevel()
{
    try {
        reader->End();
    } catch (const Common::Exception&) {
        // The level is gone either way; the reader reports its own damage.
    }
}

void Type3Procedures::Reset()
{
    m_open.clear();
    m_run = 0;
    m_spent_reported = false;
}

bool Type3Procedures::IsOpen(SDF::Obj* procedure) const
{
    return procedure && std::find(m_open.begin(), m_open.end(), procedure) != m_open.end();
}

static_assert((Limits::kMaxType3Procedures >> 8) > Limits::kMaxContentNesting,
              "a chain of single glyphs reaches the nesting bound before the procedure bound");

bool Type3Procedures::IsSpent() const
{
    // Down to a 256th of the bound, which a chain of single glyphs as deep as content may nest
    // never reaches.
    const std::size_t halvings = std::min<std::size_t>(m_open.size(), 8);
    return m_run >= (Limits::kMaxType3Procedures >> halvings);
}

Type3Procedures::Opened::Opened(Type3Procedures& owner, SDF::Obj* procedure)
    : m_owner(owner), m_pushed(procedure != nullptr)
{
    if (m_pushed) m_owner.m_open.push_back(procedure);
}

Type3Procedures::Opened::~Opened()
{
    if (m_pushed) m_owner.m_open.pop_back();
}

void ReadFormThrough(IElementReader& reader, std::vector<SDF::Obj*>& forms, int levels)
{
    if (levels <= 0) return;
    reader.FormBegin();
    // Levels open below the caller's (this form counted); each one past the first has its form
    // at the end of `forms`. They are left however the reading ends.
    struct Open {
        IElementReader& reader;
        std::vector<SDF::Obj*>& forms;
        int count = 1;
        void Leave()
        {
            if (count > 1) forms.pop_back();
            --count;
            const ReaderLevel level{&reader};  // left here and now
        }
        ~Open()
        {
            while (count > 0) Leave();
        }
    } open{reader, forms};

    int errors = 0;
    while (open.count > 0) {
        Element* e = nullptr;
        try {
            e = reader.Next();
        } catch (const Common::Exception&) {
            // The operator is lost; the reader goes on after it.
            if (++errors >= Limits::kMaxContentErrors) return;
            continue;
        }
        if (!e) {
            open.Leave();
            continue;
        }
        if (e->GetType() != Element::e_form || !e->IsOCVisible()) continue;
        SDF::Obj* xobject = e->GetXObject();
        SDF::Obj* form = xobject ? xobject->Resolve() : nullptr;
        if (!form || open.count >= levels ||
            std::find(forms.begin(), forms.end(), form) != forms.end())
            continue;
        try {
            reader.FormBegin();
        } catch (const Common::Exception&) {
            continue;  // a form that cannot be opened is passed over as drawing passes over it
        }
        forms.push_back(form);
        ++open.count;
    }
}

}  // namespace PDF
}  // namespace mvn
