#pragma once
// mvn::PDF::IElementReader and mvn::PDF::IPDFElementReader: the interfaces of the content
// reader, which turns content streams into elements (PDF/Element.h) with their graphics state.
//
// A caller begins with a page (Begin) or with one content stream (BeginStream) and calls Next
// until it returns null. When an element is a form, a Type 3 text run, or carries a soft mask
// or a tiling pattern in its graphics state, the caller may enter that content (FormBegin,
// GroupFormBegin, SoftMaskBegin, PatternBegin, Type3FontBegin), read the nested elements with
// Next until null, and leave with End. After the outermost level End returns true. A new Begin
// or BeginStream may follow at any time.
//
// What Next returns belongs to the reader and stays valid until the next Next or End.
// Problems in the content are recorded in the document's problem log and reading goes on;
// errors of single operators (a wrong operand kind, a missing resource) leave Next as
// mvn::Common::Exception, and the next Next goes on after the operator.

#include "Common/Matrix2D.h"
#include "PDF/GStateImpl.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

struct CharData;
class Element;
class GState;
class Page;
namespace OCG {
class Context;
}

class IElementReader {
public:
    virtual ~IElementReader();

    // The next complete element of the innermost level, or null at the end of its stream.
    virtual Element* Next() = 0;
    // The current element when it is ready, else null.
    virtual Element* Current() = 0;
    // Enters the form of the current e_form element. Throws "Failed to open a Form XObject".
    virtual void FormBegin() = 0;
    // Enters the group of the current graphics state's soft mask; its elements see the
    // identity CTM with keep_identity, else the group Matrix times the soft mask's CTM.
    // Throws "Failed to open a Soft Mask.".
    virtual void SoftMaskBegin(bool keep_identity = false) = 0;
    // Enters the tiling pattern of the fill (true) or stroke pattern of `gs`, relative to the
    // level whose resources defined the pattern; with reset_matrix its elements start from the
    // identity CTM. Throws "Failed to open a Pattern.".
    virtual void PatternBegin(const GState* gs, bool fill, bool reset_matrix = false) = 0;
    // Enters the glyph procedure of one character of the current Type 3 text run (a character
    // the run's CharIterator gave). A code without a procedure opens a level that has no
    // elements.
    virtual void Type3FontBegin(const CharData& char_data) = 0;
    // FormBegin for a form drawn as a transparency group: inside, both alphas are 1, the blend
    // mode is Normal and there is no soft mask.
    virtual void GroupFormBegin() = 0;
    // Leaves the innermost level; true when no level is left open.
    virtual bool End() = 0;
    // True when the current element is a ready e_form whose decoded stream has no byte.
    virtual bool IsFormEmpty() = 0;
    // The CTM at which the level that defined the fill (true) or stroke pattern of `gs` began;
    // the identity when that level is not open.
    virtual Common::Matrix2D GetPatternMatrix(const GState* gs, bool fill) = 0;

protected:
    IElementReader() = default;
    IElementReader(const IElementReader&) = default;
    IElementReader& operator=(const IElementReader&) = default;
};

class IPDFElementReader : public IElementReader {
public:
    // Starts reading one content stream (an appearance stream, a form on its own): its
    // resources are `extra_resources` (searched last; may be null) and its own Resources.
    // Unless ignore_matrix is set, its Matrix becomes the level CTM (the graphics state keeps
    // the identity). `context` (may be null) decides optional content; it is not owned.
    virtual void BeginStream(SDF::Obj* stream, SDF::Obj* extra_resources = nullptr,
                             OCG::Context* context = nullptr, bool ignore_matrix = false) = 0;
    // Starts reading a page: its Contents (a stream or an array of streams read as one) with
    // its inherited Resources. Throws "The page is not valid" for a page outside a document.
    // `context` (may be null) is emptied and decides optional content; it is not owned.
    virtual void Begin(const Page& page, OCG::Context* context = nullptr) = 0;

    // The change list of the current element's graphics state: the attributes set since it was
    // last cleared (GState attribute ids), most recent first. Reading further elements does not
    // clear it; ClearChangeList does.
    virtual GStateChangeIterator GetChangesIterator() = 0;
    virtual GStateChangeIterator GetChangesIteratorEnd() = 0;
    virtual bool IsChanged(int attribute) = 0;
    virtual void ClearChangeList() = 0;
};

}  // namespace PDF
}  // namespace mvn
