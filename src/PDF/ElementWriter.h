#pragma once
// mvn::PDF::ElementWriter: the public content writer. It owns one ElementWriterImpl and
// forwards every operation to it (see PDF/ElementWriterImpl.h for what each one writes).
//
// Use: one of the begin operations, elements written in order, then End, which returns the
// stream holding the content. Elements come from an ElementBuilder or an ElementReader; an
// element must be written before its builder or reader makes the next one.

#include <memory>
#include <string>

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Element;
class ElementWriterImpl;
class Page;

class ElementWriter {
public:
    ElementWriter();
    ~ElementWriter();
    ElementWriter(const ElementWriter&) = delete;
    ElementWriter& operator=(const ElementWriter&) = delete;

    // A new free-standing content stream of the document (a form or pattern, an appearance).
    void Begin(SDF::SDFDoc& doc);
    // Content that replaces the data of an existing stream.
    void BeginStream(SDF::Obj* stream);
    // Content placed after the page's existing content, in the crop box's coordinates.
    void BeginPage(const Page& page);
    void WriteElement(Element& element);
    void WritePlacedElement(Element& element);
    void WriteGStateChanges(Element& element);
    void WriteString(const char* text);
    void WriteString(const std::string& text);
    // Finishes the content (a pending text run included) and returns its stream.
    SDF::Obj* End();

    ElementWriterImpl* GetImpl() const { return mp_impl.get(); }

private:
    std::unique_ptr<ElementWriterImpl> mp_impl;
};

}  // namespace PDF
}  // namespace mvn
