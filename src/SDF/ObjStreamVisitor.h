#pragma once
// The two walks over a document's object graph that saving makes:
// - mvn::SDF::ObjStreamVisitor gathers the objects to pack into new object streams, in
//   batches of at most 100: what the catalog's main entries reach first, then what the pages
//   reach; pages and streams are never packed.
// - mvn::SDF::MarkReferencedVst marks every entry the trailer reaches, so that a save can drop
//   the rest (or tell whether anything refers to an entry).
// Both keep a list of entries still to visit instead of recursing through references, and
// stop at entries already marked (documents contain reference cycles).

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "SDF/ContainerVisitor.h"

namespace mvn {
namespace SDF {

class DocImpl;
class Indirect;

// Gives a free entry a Null object: in use, changed and marked. A reference to a free object
// found by a walk keeps its number in use this way.
void ReviveAsNull(Indirect& entry);

// A container walk that puts the references it meets on a pending list.
class PendingVisitor : public ContainerVisitor {
public:
    // False when nothing is pending; otherwise visits the first pending entry's object (an
    // object that cannot be loaded or walked is passed over) and answers true.
    bool ProcessNext();
    // ProcessNext until nothing is pending.
    void ProcessAll();

protected:
    std::deque<Indirect*> m_pending;
};

class MarkReferencedVst : public PendingVisitor {
public:
    // With `revive_free`, a free entry a reference names is revived as null (ReviveAsNull);
    // without, it is left free and not marked.
    explicit MarkReferencedVst(bool revive_free = true) : m_revive_free(revive_free) {}

    void VisitIndirect(Indirect& entry) override;

private:
    bool m_revive_free;
};

class ObjStreamVisitor : public PendingVisitor {
public:
    // `packed` receives the numbers of the objects packed and of the new streams.
    ObjStreamVisitor(DocImpl& doc, std::set<std::uint32_t>& packed);

    void VisitIndirect(Indirect& entry) override;
    // Later objects go into a new batch.
    void StartBatch();
    // Writes one object stream per batch that holds an entry.
    void Pack();

    const std::vector<std::vector<Indirect*>>& GetBatches() const { return m_batches; }

private:
    DocImpl* mp_doc;
    std::set<std::uint32_t>* mp_packed;
    std::vector<std::vector<Indirect*>> m_batches;
};

}  // namespace SDF
}  // namespace mvn
