#pragma once
// mvn::PDF::ElementReader: the public content reader. It owns one ElementReaderImpl and
// forwards every operation to it (see PDF/IElementReader.h for the calling order). A reader
// made without an implementation answers null from Next and Current, true from End and
// IsFormEmpty, the identity from GetPatternMatrix, empty change lists, and does nothing else.
//
// It also carries a shadow element that can be laid over the elements it hands out; no
// operation switches that on, so Next and Current return the implementation's elements.

#include <memory>

#include "PDF/IElementReader.h"
#include "PDF/ShadowElement.h"

namespace mvn {
namespace PDF {

class ElementReaderImpl;

class ElementReader : public IPDFElementReader {
public:
    // A reader with a new implementation.
    ElementReader();
    // A reader over `impl` (null: a reader without implementation).
    explicit ElementReader(std::unique_ptr<ElementReaderImpl> impl);
    ~ElementReader() override;
    ElementReader(const ElementReader&) = delete;
    ElementReader& operator=(const ElementReader&) = delete;

    // --- IElementReader ---
    Element* Next() override;
    Element* Current() override;
    void FormBegin() override;
    void SoftMaskBegin(bool keep_identity = false) override;
    void PatternBegin(const GState* gs, bool fill, bool reset_matrix = false) override;
    void Type3FontBegin(const CharData& char_data) override;
    void GroupFormBegin() override;
    bool End() override;
    bool IsFormEmpty() override;
    Common::Matrix2D GetPatternMatrix(const GState* gs, bool fill) override;

    // --- IPDFElementReader ---
    void BeginStream(SDF::Obj* stream, SDF::Obj* extra_resources = nullptr,
                     OCG::Context* context = nullptr, bool ignore_matrix = false) override;
    void Begin(const Page& page, OCG::Context* context = nullptr) override;
    GStateChangeIterator GetChangesIterator() override;
    GStateChangeIterator GetChangesIteratorEnd() override;
    bool IsChanged(int attribute) override;
    void ClearChangeList() override;

    // Appends a resource dictionary that is searched before the others (null is ignored).
    void AppendResources(SDF::Obj* resources);

    // The implementation, or null.
    ElementReaderImpl* GetImpl() const { return mp_impl.get(); }

private:
    // The element handed out: the implementation's, or the shadow laid over it.
    Element* Hand(Element* element);

    std::unique_ptr<ElementReaderImpl> mp_impl;
    ShadowElement m_shadow;
    bool m_shadow_on = false;
};

}  // namespace PDF
}  // namespace mvn
