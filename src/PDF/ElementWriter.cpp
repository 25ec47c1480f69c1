/*
 * Passes each call to one implementation object, whose buffer, graphics-state stack and pending
 * text run carry over from call to call.
 */
#include "PDF/ElementWriter.h"

#include "PDF/ElementWriterImpl.h"

namespace mvn {
namespace PDF {

ElementWriter::ElementWriter() : mp_impl(std::make_unique<ElementWriterImpl>()) {}

// Defined here because unique_ptr can delete ElementWriterImpl only where that type is complete.
ElementWriter::~ElementWriter() = default;

void ElementWriter::Begin(SDF::SDFDoc& doc) { mp_impl->Begin(doc); }

void ElementWriter::BeginStream(SDF::Obj* stream) { mp_impl->BeginStream(stream); }

void ElementWriter::BeginPage(const Page& page) { mp_impl->BeginPage(page); }

void ElementWriter::WriteElement(Element& element) { mp_impl->WriteElement(element); }

void ElementWriter::WritePlacedElement(Element& element) { mp_impl->WritePlacedElement(element); }

void ElementWriter::WriteGStateChanges(Element& element) { mp_impl->WriteGStateChanges(element); }

void ElementWriter::WriteString(const char* text) { mp_impl->WriteString(text); }

void ElementWriter::WriteString(const std::string& text) { mp_impl->WriteString(text); }

// Storing the content releases the buffer, so another End needs a new begin operation first.
SDF::Obj* ElementWriter::End() { return mp_impl->End(); }

}  // namespace PDF
}  // namespace mvn
