#pragma once
// mvn::PDF::ElementWriterImpl: turns content elements back into content-stream text.
//
// The writer keeps a graphics-state stack of its own. Before each element it compares the
// element's graphics state with its current state and writes the operators of the attributes
// whose values differ (ElementWriterImplGState.cpp); attributes that only an ExtGState carries
// go into one new ExtGState dictionary per element. Consecutive text elements are gathered into
// one Tj or TJ. Every resource an element refers to is named in the resource dictionary of the
// stream being written; an indirect object already in a category keeps its key. End stores the
// content, Flate-compressed, in a stream object.
//
// Output: every operator line ends with one carriage return, operands are separated by one
// space, numbers are written by FormatReal (six significant digits, integers exact), strings
// and other objects by the object layer's Write.
//
// A writer is reused: each begin operation starts a new stream (buffer, stack and resources
// afresh); the resource-name counter keeps counting across streams. The writer owns its states,
// its buffer and the pending text run, never the elements or the document's objects.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Matrix2D.h"
#include "Filters/FilterWriter.h"
#include "PDF/GStateStack.h"

namespace mvn {
namespace Filters {
class MemoryFilter;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Element;
class GState;
class Page;

class ElementWriterImpl {
public:
    ElementWriterImpl();
    ~ElementWriterImpl();
    ElementWriterImpl(const ElementWriterImpl&) = delete;
    ElementWriterImpl& operator=(const ElementWriterImpl&) = delete;

    // A new free-standing content stream of `doc` with a new indirect resource dictionary.
    void Begin(SDF::SDFDoc& doc);
    // Content that replaces the data of `stream` (and its Resources) at the end.
    void BeginStream(SDF::Obj* stream);
    // Content that goes after the page's existing content: it writes into the page's (possibly
    // inherited) Resources, or a new indirect one put into the page, and starts from the
    // graphics state at the end of the existing content, in the coordinates of the crop box.
    void BeginPage(const Page& page);

    void WriteElement(Element& element);
    // The element between q and Q.
    void WritePlacedElement(Element& element);
    // Only the graphics-state operators of the element; its transform is then reset (without
    // marking), so that writing the element afterwards does not apply it twice.
    void WriteGStateChanges(Element& element);
    // The bytes unchanged, no line end.
    void WriteString(const char* text);
    void WriteString(const std::string& text);
    // Writes the pending text run as Tj or TJ; nothing when there is none.
    void FlushText();
    // Flushes the pending text run and stores the content: in the stream of BeginStream, in a
    // new stream added to the page's Contents (BeginPage), or in a new stream (Begin).
    // Returns that stream.
    SDF::Obj* End();

    // The resource dictionary of the stream being written (null before a begin operation).
    SDF::Obj* GetResources() const { return mp_resources; }

private:
    // The category index: target objects of indirect entries by their keys, built on first use.
    struct Category {
        const char* name = nullptr;
        SDF::Obj* dict = nullptr;
        std::unordered_map<SDF::Obj*, std::string> keys;  // indirect object -> key
    };

    void StartStream(SDF::SDFDoc* doc);
    void WriteGState(Element& element, int type, GState& gs, bool changes_only);
    void WriteColor(bool fill, GState& gs);
    void WriteExtGState(GState& gs);
    // True when the element's soft mask must be written and was set under another matrix than
    // the element's CTM: its transform `m` is then written as `before`, the ExtGState, `after`
    // (either may be the identity).
    bool SplitAtSoftMask(Element& element, GState& gs, const Common::Matrix2D& m,
                         Common::Matrix2D& before, Common::Matrix2D& after);
    // The element's soft mask is not the writer's: another dictionary, or the same one set
    // under another matrix.
    bool SoftMaskDiffers(GState& gs);
    // Throws "Corrupted path data." when the path's codes need more numbers than it has.
    void CheckPath(Element& element);
    void WritePath(Element& element);
    void WriteInlineImage(Element& element);
    void WriteMarkedContent(Element& element, const char* with_properties,
                            const char* without_properties);
    void AddText(Element& element);
    // The adjustment that takes the text position from where the written runs leave it to
    // where the element's run starts (0 when they agree).
    double PositionGap(Element& element);
    // The key under which `obj` is named in `category` (a new one with `prefix` and the
    // counter, unless reuse finds the indirect object there already).
    const std::string& GetResourceName(SDF::Obj* obj, const char* category, const char* prefix,
                                       bool reuse);
    // "/" and the name.
    void WriteResourceName(SDF::Obj* obj, const char* category, const char* prefix, bool reuse);
    // The pending ExtGState dictionary, made (and named) on first use.
    SDF::Obj* PendingExtGState();
    // Number output: the value, then a space.
    void WriteNumber(double value);
    void WriteNumbers(const double* values, int count);
    void WriteMatrix(const Common::Matrix2D& m, const char* op);
    // The operator text (with its leading space or without) and the line end.
    void WriteOp(const char* op);
    void EndLine() { m_out.WriteUChar(13); }
    void WriteObj(SDF::Obj* obj);
    SDF::Obj* StoreContent(SDF::Obj* target);

    // The ExtGState dictionary of the element being written and its name.
    SDF::Obj* mp_ext_gstate = nullptr;
    std::string m_ext_gstate_name;
    GStateStack m_gstates;
    Common::Matrix2D m_text_matrix;
    // The text position (text space) after what has been written in the text object.
    double m_text_x = 0;
    double m_text_y = 0;
    std::unique_ptr<Filters::MemoryFilter> mp_buffer;
    Filters::FilterWriter m_out;
    // The pending text run: its strings (the bytes of each and where they start in m_run) and
    // the adjustments between them.
    std::vector<std::uint8_t> m_run;
    std::vector<std::size_t> m_run_starts;
    std::vector<double> m_adjustments;
    char m_number[64];
    SDF::Obj* mp_page = nullptr;
    SDF::SDFDoc* mp_doc = nullptr;
    SDF::Obj* mp_target = nullptr;
    SDF::Obj* mp_resources = nullptr;
    std::vector<Category> m_categories;
    int m_counter = 0;
    std::string m_key;  // a new key being formed
    std::vector<double> m_dashes;
    std::vector<double> m_own_dashes;
};

}  // namespace PDF
}  // namespace mvn
