#pragma once
// mvn::SDF::ResourceCache: a document's cache of shared resources (fonts, colour spaces,
// functions, shadings) keyed by the direct object they were made from, so that every user of
// one object shares one resource. Resources that only the cache holds are evicted when the
// cache grows beyond 21 entries; resources that someone else holds stay.

#include <map>

#include "SDF/SharedResource.h"

namespace mvn {
namespace SDF {

class Obj;

class ResourceCache {
public:
    ResourceCache() = default;
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // The cache's handle of the resource made from `obj` (for an indirect object: from its
    // target, which is not loaded), or null.
    SharedResourcePtr* Find(Obj* obj);
    // Enters `resource` under its source object and returns the cache's handle. When the key
    // is cached already, the existing handle is returned and `resource` stays the caller's.
    SharedResourcePtr* Add(SharedResource* resource);
    // Empties every handle linked to a cached one, deletes the resources, empties the cache.
    void Clear();

    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        SharedResourcePtr handle;
        int counter = 1;
    };
    // Nodes of a map never move, so the handles can be linked to.
    std::map<const Obj*, Entry> m_entries;
};

}  // namespace SDF
}  // namespace mvn
