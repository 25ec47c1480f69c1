#pragma once
// mvn::SDF::ImportContext: the state of one import of objects from a source document into a
// destination document. Every source object reached is copied once per import, so shared
// references stay shared and reference cycles end; the copies reference only destination
// objects.
//
// A source object met through a reference gets its destination entry at once; the entry's
// object is made later, when the chain of pending entries is finished (FinishChain). Pending
// entries are chained through their offset fields. Streams are copied raw: decrypted when the
// source is encrypted, still encoded.

#include <cstdint>
#include <map>
#include <vector>

namespace mvn {
namespace SDF {

class DocImpl;
class Indirect;
class Obj;

class ImportContext {
public:
    // For a source document whose object table has `source_size` entries.
    ImportContext(DocImpl& dest, std::size_t source_size);
    // Entries still pending after an error get a Null object, so that none is left without
    // an object or with a chain link as its offset.
    ~ImportContext();
    ImportContext(const ImportContext&) = delete;
    ImportContext& operator=(const ImportContext&) = delete;

    // The copy of `obj`: for a reference, the destination entry standing for it; for a direct
    // object, a new direct object (owned by the caller).
    Obj* ImportOne(Obj* obj);
    // Gives every pending destination entry the copy of its source object.
    void FinishChain();

private:
    DocImpl* mp_dest;
    // Object number (in the destination) of the first pending entry; 0 when none.
    std::uint32_t m_chain_head = 0;
    // The destination entry made for each source object number.
    std::vector<Indirect*> m_copies;
    // The source entry each pending destination entry stands for.
    std::map<Indirect*, Indirect*> m_sources;
};

}  // namespace SDF
}  // namespace mvn
