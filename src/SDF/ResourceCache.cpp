/*
 * Maps the direct object behind a resource to one handle, which the two SharedResourcePtr
 * functions at the end reach through the object's document. A handle given out is a copy linked to
 * the cached one, and eviction reads those links as a sign of use. Eviction runs only inside Add,
 * while a hit in Find makes an entry young again.
 */
#include "SDF/ResourceCache.h"

#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {

namespace {
// Entries beyond this count make room by evicting an unshared one.
constexpr std::size_t kKeepEntries = 20;
// Counters start at 1 and only fall, so the first unshared entry always beats this starting value.
constexpr int kCounterBound = 10000000;

bool IsShared(const SharedResourcePtr& handle)
{
    return handle.GetPrev() != nullptr || handle.GetNext() != nullptr;
}
}  // namespace

ResourceCache::~ResourceCache() { Clear(); }

SharedResourcePtr* ResourceCache::Find(Obj* obj)
{
    if (!obj) {
        return nullptr;
    }
    const Obj* key = obj->IsIndirect() ? obj->Resolve(false) : obj;
    if (!key) {
        return nullptr;
    }
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return nullptr;
    }
    it->second.counter = 1;
    return &it->second.handle;
}

SharedResourcePtr* ResourceCache::Add(SharedResource* resource)
{
    Obj* obj = resource->GetSDFObj();
    const Obj* key = obj && obj->IsIndirect() ? obj->Resolve(true) : obj;
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        return &it->second.handle;
    }
    // Tested before the insertion: at 21 entries one goes and the new one restores 21. When all
    // are shared, nothing goes and the map grows.
    if (m_entries.size() > kKeepEntries) {
        auto victim = m_entries.end();
        int lowest = kCounterBound;
        for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
            if (IsShared(e->second.handle)) {
                continue;
            }
            // Only unshared entries age. One not asked for during three such passes drops from 1
            // to -2 and goes before one that Find has since reset to 1.
            --e->second.counter;
            if (e->second.counter < lowest) {
                lowest = e->second.counter;
                victim = e;
            }
        }
        if (victim != m_entries.end()) {
            victim->second.handle.Release();
            m_entries.erase(victim);
        }
    }
    Entry& entry = m_entries[key];
    entry.handle = SharedResourcePtr(resource);
    entry.counter = 1;
    return &entry.handle;
}

void ResourceCache::Clear()
{
    for (auto& [key, entry] : m_entries) {
        // Outside handles are emptied first, so none still points at the resource that Release
        // gives up.
        entry.handle.EmptyLinked();
        entry.handle.Release();
    }
    m_entries.clear();
}

// The two registrations of SharedResourcePtr that go through a document's cache.

SharedResourcePtr SharedResourcePtr::FromCache(Obj* obj)
{
    SharedResourcePtr result;
    SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
    if (!doc || !doc->GetImpl()) {
        return result;
    }
    if (SharedResourcePtr* cached = doc->GetImpl()->GetResourceCache().Find(obj)) {
        result = *cached;
    }
    return result;
}

void SharedResourcePtr::FromResource(SharedResource* resource, SharedResourcePtr& out)
{
    Obj* obj = resource ? resource->GetSDFObj() : nullptr;
    SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
    if (doc && doc->GetImpl()) {
        if (SharedResourcePtr* cached = doc->GetImpl()->GetResourceCache().Add(resource)) {
            out = *cached;
        }
        return;
    }
    out = SharedResourcePtr(resource);
}

}  // namespace SDF
}  // namespace mvn
