#pragma once
// mvn::PDF::OCG::Context: the optional-content visibility context. It holds the state (on or
// off) of every valid group of a document, starting from a configuration, and the visibility
// stack that the content reader pushes and pops while it walks marked content and form
// XObjects: one entry per open sequence, with the optional-content object that governs it (or
// none) and the visibility in force after it was opened.
//
// Nested hidden content stays hidden: an object is evaluated only while the content around it
// is visible. A context made without a configuration knows no groups and recognises nothing,
// so everything stays visible.
//
// The context owns nothing: groups and the objects on its stack belong to the document, which
// must outlive it. It has no lock; the viewer hands it to its rasterizer, which reads it while
// drawing.

#include <map>
#include <memory>
#include <vector>

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {
namespace OCG {

class Config;
class Group;

class Context {
public:
    // A context that knows no groups.
    Context();
    // The groups of the configuration's document (the valid ones of its "OCGs" array) in their
    // initial states under the configuration. Throws when the configuration is not a
    // dictionary.
    explicit Context(const Config& config);
    virtual ~Context();
    Context(const Context&) = default;
    Context& operator=(const Context&) = default;

    // The state of a group; false for a group the context does not know.
    bool GetGroupState(const Group& group) const;
    // Changes the state of a known group; a group the context does not know is ignored.
    void SetGroupState(const Group& group, bool on);
    // Whether `group` is a group of the context (a valid group of its document), with its state
    // in `on` when it is.
    bool FindGroupState(SDF::Obj* group, bool& on) const;

    // When `oc` is a valid membership dictionary, writes its visibility to `visible` and
    // returns it; else when it is a valid group, writes its state and returns it; otherwise
    // returns null and leaves `visible` unchanged.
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

    // The configuration's "Intent" entry, or null.
    SDF::Obj* GetIntent() const { return mp_intent; }

private:
    struct Entry {
        SDF::Obj* oc;  // the recognised object, or null
        bool visible;  // the current visibility after the push
    };

    // Group states, keyed by the group's indirect object (a reference and the dictionary it
    // names are one key).
    std::map<const SDF::Obj*, bool> m_groups;
    std::vector<Entry> m_stack;
    SDF::Obj* mp_intent = nullptr;
    SDF::SDFDoc* mp_doc = nullptr;
    bool m_visible = true;
    bool m_inside_oc = false;
};

// The context of a document's default configuration (the catalog's OCProperties D), as drawing
// and text extraction use it when no other context is given; null when the document has no
// optional-content groups or no default configuration.
std::unique_ptr<Context> MakeDefaultContext(SDF::Obj* catalog);

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
