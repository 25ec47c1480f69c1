#pragma once
// mvn::SDF::SharedResource and mvn::SDF::SharedResourcePtr: per-document resources (fonts,
// colour spaces, functions, shadings) built once per source object and shared by everything
// that uses them.
//
// SharedResourcePtr is a reference-linked handle: the owning handles of one resource form a
// doubly linked list, and the handle that leaves the list last deletes the resource. There is
// no counter and no lock; copying and releasing are a few pointer updates. A non-owning handle
// never joins a list and never deletes (the process-wide device colour spaces are statics).
//
// The document's resource cache keeps one handle per cached resource. When the document goes
// away the cache empties every handle linked after its own one (EmptyLinked) before it deletes
// the resource, so handles that outlive their document become empty instead of dangling.

#include <cstddef>

#include "Common/Limits.h"

namespace mvn {
namespace SDF {

class Obj;

class SharedResource {
public:
    virtual ~SharedResource();
    // The object the resource was made from: the key under which the document caches it.
    virtual Obj* GetSDFObj() = 0;

protected:
    SharedResource() = default;
    SharedResource(const SharedResource&) = delete;
    SharedResource& operator=(const SharedResource&) = delete;
};

class SharedResourcePtr {
public:
    // An empty handle.
    SharedResourcePtr() = default;
    // A handle over a new resource: its sole owner, or (non_owning) a handle that never
    // deletes it.
    explicit SharedResourcePtr(SharedResource* resource, bool non_owning = false)
        : mp_resource(resource), m_non_owning(non_owning)
    {
    }
    SharedResourcePtr(const SharedResourcePtr& other) : m_non_owning(other.m_non_owning)
    {
        LinkTo(other);
    }
    SharedResourcePtr& operator=(const SharedResourcePtr& other)
    {
        if (this != &other) {
            Release();
            m_non_owning = other.m_non_owning;
            LinkTo(other);
        }
        return *this;
    }
    ~SharedResourcePtr() { Release(); }

    // Compares the resources only, whatever the links.
    bool operator!=(const SharedResourcePtr& other) const
    {
        return mp_resource != other.mp_resource;
    }
    bool operator==(const SharedResourcePtr& other) const
    {
        return mp_resource == other.mp_resource;
    }

    SharedResource* Get() const { return mp_resource; }
    bool IsNull() const { return mp_resource == nullptr; }
    bool IsNotNull() const { return mp_resource != nullptr; }
    bool IsNonOwning() const { return m_non_owning; }
    // The neighbours in the list of owners (null at the ends; meaningless while empty).
    SharedResourcePtr* GetPrev() const { return mp_prev; }
    SharedResourcePtr* GetNext() const { return mp_next; }

    // Leaves the list; the last owner deletes the resource. A non-owning handle keeps its
    // pointer.
    void Release()
    {
        if (mp_resource == nullptr || m_non_owning) return;
        ReleaseOwned();
    }

    // For the resource cache, before it deletes a resource: every handle linked after this one
    // becomes empty (nothing is deleted) and this handle is left as the only owner.
    void EmptyLinked();

    // The handle of the document's cached resource for `obj`: empty for a null object, an
    // object of no document, or an object the cache does not hold.
    static SharedResourcePtr FromCache(Obj* obj);
    // Registers a newly created resource: when its object belongs to a document the resource
    // goes into the document's cache and `out` links to the cache's handle; otherwise `out`
    // becomes its sole owner.
    static void FromResource(SharedResource* resource, SharedResourcePtr& out);

private:
    // Shares the source's resource; an owning handle joins the list right after the source.
    void LinkTo(const SharedResourcePtr& source)
    {
        mp_resource = source.mp_resource;
        if (mp_resource == nullptr || m_non_owning) return;
        mp_prev = const_cast<SharedResourcePtr*>(&source);
        mp_next = source.mp_next;
        if (mp_next) mp_next->mp_prev = this;
        source.mp_next = this;
    }
    void ReleaseOwned();

    SharedResource* mp_resource = nullptr;
    mutable SharedResourcePtr* mp_prev = nullptr;
    mutable SharedResourcePtr* mp_next = nullptr;
    bool m_non_owning = false;
};

// Guards the construction of one resource from its object against objects that refer back to
// themselves (a stitching function listing itself, an Indexed space whose base is the Indexed
// space) and against chains deep enough to exhaust the stack. Every resource constructor that
// builds other resources from objects it refers to holds one while it does so. Construction
// of one document's resources happens on one thread; the state is per thread.
class ResourceCreationGuard {
public:
    // The deepest nesting of resources built from one another.
    static constexpr std::size_t k_max_depth = Limits::kMaxResourceNesting;

    // Throws with `message` (raised by `function`) when `obj` is being built already, or when
    // the nesting is deeper than k_max_depth.
    ResourceCreationGuard(Obj* obj, const char* function, const char* message);
    ~ResourceCreationGuard();
    ResourceCreationGuard(const ResourceCreationGuard&) = delete;
    ResourceCreationGuard& operator=(const ResourceCreationGuard&) = delete;
};

}  // namespace SDF
}  // namespace mvn
