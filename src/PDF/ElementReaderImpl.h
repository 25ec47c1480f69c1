#pragma once
// mvn::PDF::ElementReaderImpl: the content reader. It tokenises content streams with the
// object layer's parser (from which it derives), sends every operator to OprDispatch, which
// calls the handlers of the current element object (ElementBuilderImpl), and hands out each
// element once it is complete.
//
// Levels: the page or stream read first is level 1; forms, transparency groups, soft masks,
// tiling patterns and Type 3 glyph procedures entered through the begin operations open
// further levels. Each level has one element object (kept and reused by later levels at the
// same depth), one input (the decoded stream being read) and its entries on the resource
// stack (ContentResources). At most Limits::kMaxContentLevels levels are open at once.
//
// Damage: a page is read to its end whatever its content does wrong. Bad operands and
// unknown operators are recorded in the document's problem log (SDF/ProblemCodes.h) and
// skipped; a wrong operand kind, a missing resource or a broken inline image leaves Next as
// mvn::Common::Exception, the operator is lost, and the next Next goes on after it (after the
// EI of an inline image, which is also recorded as problem 12). At most
// Limits::kMaxGStateDepth graphics states are saved per level: a further q is dropped (problem
// 12) and so is the Q that matches it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/ContentResources.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/IElementReader.h"
#include "SDF/Parser.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class ProblemLog;
}

namespace PDF {

class ElementReaderImpl : public IPDFElementReader, public SDF::Parser {
public:
    ElementReaderImpl();
    ~ElementReaderImpl() override;
    ElementReaderImpl(const ElementReaderImpl&) = delete;
    ElementReaderImpl& operator=(const ElementReaderImpl&) = delete;

    // A new reader, owned by the caller.
    static std::unique_ptr<ElementReaderImpl> Create();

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

    // Appends a resource dictionary (null is ignored) at the inner end of the resource stack:
    // it is searched before the others (a form field's default resources).
    void AppendResources(SDF::Obj* resources);

    // Runs the operator `op` with its operands on the operand stack (those above
    // GetContainerBase()). True: no element was completed, reading goes on; false: the current
    // element may be ready. Problems are recorded, not thrown; errors of operand kinds and
    // resource lookups pass on.
    virtual bool OprDispatch(const char* op);
    // A keyword met inside an array or dictionary (see the source for the rules).
    bool ContainerOperator(const char* keyword) override;

    // --- For callers that look inside (the renderer, diagnostics) ---
    // True when the token is one of the content operators.
    static bool IsOperator(const char* token);
    // The operands of the operator being dispatched: their number and the i-th (0 the first).
    std::size_t GetOperandCount() const { return GetStackSize() - GetContainerBase(); }
    SDF::Obj* GetOperand(std::size_t i) const { return GetStackItem(GetContainerBase() + i); }
    // The number of open levels (1 while the page or stream itself is read).
    int GetDepth() const { return m_depth; }
    // The element object of the innermost level, or null.
    ElementBuilderImpl* GetCurrentElement() const { return mp_element; }
    const ContentResources& GetResources() const { return m_resources; }
    OCG::Context* GetOCContext() const { return mp_oc; }

private:
    // What a level holds beside its element object.
    struct LevelState {
        std::size_t resources = 0;  // resource-stack size before the level's entries
        std::size_t inputs = 0;     // input-stack size before the level's input
        int oc_entries = 0;         // visibility entries the level opened and did not close
        int dropped_saves = 0;      // q beyond the depth bound, whose Q are dropped too
        bool glyph = false;         // a Type 3 glyph procedure
        // Colour operators are ignored: a glyph procedure that began with d1 (its shape is
        // painted in the text's colour), and forms and glyphs it draws.
        bool uncoloured = false;
    };

    // Forgets everything read so far (a new Begin or BeginStream).
    void Reset();
    // Opens a level with a copy of `gs` (null: a default state). The level's resource entries
    // and input are those above `resources` and `inputs`.
    void PushLevel(const GStateImpl* gs, ElementBuilderImpl* parent, SDF::Obj* struct_parent,
                   std::size_t resources, std::size_t inputs);
    // The innermost level, opened inside the one before it (a form or glyph drawn by it),
    // ignores colour operators when that one does.
    void InheritColouring();
    // The DefaultGray, DefaultRGB and DefaultCMYK spaces of the resources (else the parent's).
    void ApplyDefaultColorSpaces(ElementBuilderImpl* parent);
    // Closes what the innermost level holds: its input, resource entries and visibility entries.
    void ReleaseLevel();
    // Throws `message` of `function` when no further level may open.
    void CheckLevelBound(const char* function, const char* message) const;
    // The level whose state a pattern defined at level `i` starts from (false: none), and
    // whether a soft-mask level lies on the way.
    bool FindPatternAncestor(int i, int& level, bool& soft_mask) const;
    void PushInput(std::unique_ptr<Filters::Filter> input);
    void PopInput();
    // Opens the next stream entry of a Contents array as the input; false when none is left.
    bool OpenNextContents();
    // One parse step of Next; false when the end of the level's stream was reached.
    bool Parse();
    // Records a problem code against the content being read (Parser::AddProblem records one
    // without an object).
    void RecordProblem(int code);
    // Visibility entries of the innermost level.
    void PushVisibility(SDF::Obj* oc);
    void PopVisibility();

    // The handlers behind OprDispatch.
    bool Dispatch(int op);
    bool DispatchColorSpace(bool fill);
    bool DispatchColor(bool fill);
    // The colour operators (CS to k); ignored in an uncoloured level.
    bool DispatchColorOperator(int op);
    bool DispatchMarkedContent(int op);
    bool DispatchXObject();
    bool InlineImage();
    // InlineImage without the recovery; `data_passed` is set once the data has been consumed.
    bool ReadInlineImage(bool& data_passed);
    // Consumes the content up to and including the next EI, appending the bytes before it to
    // `skipped` when given; false when the content ends first.
    bool SkipPastInlineImageEnd(std::vector<std::uint8_t>* skipped);
    // Read the inline image's data bytes (`length` after decoding) into the element and pass
    // the EI after them; `data_passed` is set once reading the data has begun.
    void ReadPlainInlineImageData(std::size_t length);
    void ReadFilteredInlineImageData(SDF::Obj* filter, SDF::Obj* parms, int height,
                                     std::size_t length, bool& data_passed);
    // Passes the EI after an inline image's data (and any bytes before it).
    void PassInlineImageEnd();
    // Makes the innermost input deliver `bytes` again before what it has not yet delivered.
    void ReadAgain(const std::uint8_t* bytes, std::size_t n);
    // Takes the operand at stack position `index` off the stack.
    std::unique_ptr<SDF::Obj> TakeOperand(std::size_t index);
    // The resource level of an entry index (see SCN).
    int LevelOfResource(int index) const;

    std::vector<std::unique_ptr<ElementBuilderImpl>> m_levels;
    std::vector<LevelState> m_level_states;
    int m_depth = 0;
    ElementBuilderImpl* mp_element = nullptr;
    ContentResources m_resources;
    SDF::Obj* mp_contents = nullptr;  // reported with the problem codes
    int m_contents_index = 0;
    int m_contents_count = 0;
    std::vector<std::unique_ptr<Filters::Filter>> m_inputs;
    bool m_content_end = true;
    OCG::Context* mp_oc = nullptr;
    SDF::ProblemLog* mp_log = nullptr;
    // An operator inside an array or dictionary completed an element: the keyword that comes
    // back to the parsing loop is not run a second time.
    bool m_ran_in_container = false;
    // A BI came before the next ID: data follows that ID (a stray ID has none to pass over).
    bool m_inline_image_begun = false;
};

}  // namespace PDF
}  // namespace mvn
