/*
 * Contains the unlinking of shared resource handles and the per-thread stack behind
 * ResourceCreationGuard. ReleaseOwned takes one handle out of its list and deletes the resource if
 * it had no neighbours, while EmptyLinked clears the handles after its own and deletes nothing.
 */
#include "SDF/SharedResource.h"

#include <vector>

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

SharedResource::~SharedResource() = default;

void SharedResourcePtr::ReleaseOwned()
{
    const bool shared = mp_prev != nullptr || mp_next != nullptr;
    if (mp_prev) mp_prev->mp_next = mp_next;
    if (mp_next) mp_next->mp_prev = mp_prev;
    if (!shared) delete mp_resource;
    mp_resource = nullptr;
    mp_prev = nullptr;
    mp_next = nullptr;
}

void SharedResourcePtr::EmptyLinked()
{
    SharedResourcePtr* h = mp_next;
    while (h) {
        // Saved first, because clearing h also cuts its link to the rest.
        SharedResourcePtr* next = h->mp_next;
        h->mp_resource = nullptr;
        h->mp_prev = nullptr;
        h->mp_next = nullptr;
        h = next;
    }
    mp_next = nullptr;
}

namespace {

// The objects whose resources are being built on this thread, innermost last.
thread_local std::vector<const Obj*> t_in_construction;

}  // namespace

ResourceCreationGuard::ResourceCreationGuard(Obj* obj, const char* function, const char* message)
{
    const Obj* key = obj ? obj->Resolve() : nullptr;
    if (key) {
        for (const Obj* o : t_in_construction)
            if (o == key) throw Common::Exception(message, "false", __LINE__, __FILE__, function);
    }
    if (t_in_construction.size() >= k_max_depth)
        throw Common::Exception(message, "false", __LINE__, __FILE__, function);
    // A null key is pushed too, so that the destructor's pop always matches; a constructor that
    // throws has pushed nothing.
    t_in_construction.push_back(key);
}

ResourceCreationGuard::~ResourceCreationGuard() { t_in_construction.pop_back(); }

}  // namespace SDF
}  // namespace mvn
