/*
 * Forwards the public reading calls to one owned implementation and supplies a fixed answer where
 * there is none. Elements from Next and Current pass through Hand, which can lay the reader's
 * single shadow element over them. The reading state, including nesting and resources, stays in
 * the implementation, so the order of calls matters there and not here.
 */
#include "PDF/ElementReader.h"

#include <utility>

#include "PDF/ElementReaderImpl.h"

namespace mvn {
namespace PDF {

IElementReader::~IElementReader() = default;

ElementReader::ElementReader() : mp_impl(ElementReaderImpl::Create()) {}

// Takes ownership of the implementation; a null pointer is accepted, because the forwarding
// methods test it before use.
ElementReader::ElementReader(std::unique_ptr<ElementReaderImpl> impl) : mp_impl(std::move(impl)) {}

// Defined here, where ElementReaderImpl is a complete type, as the unique_ptr needs that to delete
// it.
ElementReader::~ElementReader() = default;

// Null passes through even with the shadow on, so callers can still detect the end. With the
// shadow on, each call returns the address of the same member, and attaching a new element
// replaces the one behind a pointer handed out earlier.
Element* ElementReader::Hand(Element* element)
{
    if (element == nullptr || !m_shadow_on) return element;
    m_shadow.Attach(element);
    return &m_shadow;
}

Element* ElementReader::Next() { return mp_impl ? Hand(mp_impl->Next()) : nullptr; }

Element* ElementReader::Current() { return mp_impl ? Hand(mp_impl->Current()) : nullptr; }

void ElementReader::FormBegin()
{
    if (mp_impl) mp_impl->FormBegin();
}

void ElementReader::SoftMaskBegin(bool keep_identity)
{
    if (mp_impl) mp_impl->SoftMaskBegin(keep_identity);
}

void ElementReader::PatternBegin(const GState* gs, bool fill, bool reset_matrix)
{
    if (mp_impl) mp_impl->PatternBegin(gs, fill, reset_matrix);
}

void ElementReader::Type3FontBegin(const CharData& char_data)
{
    if (mp_impl) mp_impl->Type3FontBegin(char_data);
}

void ElementReader::GroupFormBegin()
{
    if (mp_impl) mp_impl->GroupFormBegin();
}

// True without an implementation lets a caller that ends levels until the outermost one is closed
// stop at once.
bool ElementReader::End() { return mp_impl ? mp_impl->End() : true; }

bool ElementReader::IsFormEmpty() { return mp_impl ? mp_impl->IsFormEmpty() : true; }

Common::Matrix2D ElementReader::GetPatternMatrix(const GState* gs, bool fill)
{
    return mp_impl ? mp_impl->GetPatternMatrix(gs, fill) : Common::Matrix2D();
}

void ElementReader::BeginStream(SDF::Obj* stream, SDF::Obj* extra_resources, OCG::Context* context,
                                bool ignore_matrix)
{
    if (mp_impl) mp_impl->BeginStream(stream, extra_resources, context, ignore_matrix);
}

void ElementReader::Begin(const Page& page, OCG::Context* context)
{
    if (mp_impl) mp_impl->Begin(page, context);
}

GStateChangeIterator ElementReader::GetChangesIterator()
{
    return mp_impl ? mp_impl->GetChangesIterator() : GStateChangeIterator();
}

GStateChangeIterator ElementReader::GetChangesIteratorEnd()
{
    return mp_impl ? mp_impl->GetChangesIteratorEnd() : GStateChangeIterator();
}

bool ElementReader::IsChanged(int attribute)
{
    return mp_impl ? mp_impl->IsChanged(attribute) : false;
}

void ElementReader::ClearChangeList()
{
    if (mp_impl) mp_impl->ClearChangeList();
}

void ElementReader::AppendResources(SDF::Obj* resources)
{
    if (mp_impl) mp_impl->AppendResources(resources);
}

}  // namespace PDF
}  // namespace mvn
