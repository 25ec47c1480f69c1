#pragma once
// mvn::PDF::OCG::Context: the optional-content visibility context that the content reader
// consults while it walks marked content and XObjects. It keeps one entry per open
// marked-content sequence or optional-content XObject: the optional-content object that
// governs it (or none) and the visibility in force after it was opened.
//
// How a group or a membership dictionary evaluates is asked through GetState; a context that
// knows no groups (the base answer) recognises no object, so everything stays visible. Nested
// hidden content stays hidden: an object is evaluated only while the content is visible.
//
// The context does not own the objects on its stack; they belong to the document.

#include <vector>

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace OCG {

class Context {
public:
    Context();
    virtual ~Context();
    Context(const Context&) = default;
    Context& operator=(const Context&) = default;

    // When `oc` is a group or membership dictionary the context recognises, writes its
    // visibility to `visible` and returns the object; otherwise returns null and leaves
    // `visible` unchanged.
    virtual SDF::Obj* GetState(SDF::Obj* oc, bool& visible);

    // Opens a sequence governed by `oc` (null: one that changes nothing). While the content is
    // visible the object is evaluated into the current visibility; an object that is not
    // recognised counts as null.
    void PushVisibility(SDF::Obj* oc);
    // Closes the innermost sequence; the visibility becomes that of the sequence around it
    // (visible and outside optional content when none is left). Harmless on an empty stack.
    void PopVisibility();
    // Outside optional content visible; inside, the current visibility.
    bool IsVisible() const { return !m_inside_oc || m_visible; }
    // True when an open sequence is governed by an optional-content object.
    bool IsInsideOC() const;
    // Empties the stack: visible and outside optional content.
    void ResetVisibility();
    // The number of open sequences.
    int GetVisibilityDepth() const { return static_cast<int>(m_stack.size()); }

private:
    struct Entry {
        SDF::Obj* oc;  // the recognised object, or null
        bool visible;  // the current visibility after the push
    };

    std::vector<Entry> m_stack;
    bool m_visible = true;
    bool m_inside_oc = false;
};

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
