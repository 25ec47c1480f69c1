#include "SDF/ObjStreamVisitor.h"

#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "Filters/ChainedFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {

namespace {

// Objects per object stream.
constexpr std::size_t kBatchSize = 100;

// The page objects of the tree under `pages`, in page order. Kids that are no dictionaries,
// nodes met before and levels below the page-tree bound are passed over.
std::vector<Obj*> CollectPages(Obj* pages)
{
    std::vector<Obj*> out;
    std::set<Obj*> seen;
    struct Level {
        Obj* kids;
        std::size_t next;
    };
    std::vector<Level> path;
    seen.insert(pages->Resolve());
    if (Obj* kids = pages->FindObj("Kids"); kids && kids->IsArray()) {
        path.push_back({kids, 0});
    }
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next >= level.kids->Size()) {
            path.pop_back();
            continue;
        }
        Obj* kid = level.kids->GetAt(level.next++);
        if (!kid->IsDict() || !seen.insert(kid->Resolve()).second) {
            continue;
        }
        Obj* kids = kid->FindObj("Kids");
        if (!kids) {
            out.push_back(kid);
        } else if (kids->IsArray() && path.size() < std::size_t(Limits::kMaxPageTreeDepth)) {
            path.push_back({kids, 0});
        }
    }
    return out;
}

// Whether an object is written as a bare token that needs a space before a following one.
bool IsBareToken(Obj* obj)
{
    switch (obj->GetType()) {
    case Obj::e_number:
    case Obj::e_null:
    case Obj::e_bool:
    case Obj::e_name: return true;
    default: return false;
    }
}

}  // namespace

void ReviveAsNull(Indirect& entry)
{
    entry.SetObj(new Null(), true);
    entry.SetField1(Indirect::e_in_file);
    entry.SetChanged(true);
    entry.SetMark(true);
}

// Walks -------------------------------------------------------------------------------------------

bool PendingVisitor::ProcessNext()
{
    if (m_pending.empty()) {
        return false;
    }
    Indirect* entry = m_pending.front();
    m_pending.pop_front();
    try {
        entry->Load()->Accept(*this);
    } catch (const Common::Exception&) {
        // An object that cannot be read is not walked.
    }
    return true;
}

void PendingVisitor::ProcessAll()
{
    while (ProcessNext()) {
    }
}

void MarkReferencedVst::VisitIndirect(Indirect& entry)
{
    if (entry.IsFree() && entry.GetObjNum() != 0) {
        if (m_revive_free) {
            ReviveAsNull(entry);
        }
        return;
    }
    if (entry.IsMarked()) {
        return;
    }
    entry.SetMark(true);
    m_pending.push_back(&entry);
}

ObjStreamVisitor::ObjStreamVisitor(DocImpl& doc, std::set<std::uint32_t>& packed)
    : mp_doc(&doc), mp_packed(&packed), m_batches(1)
{
}

void ObjStreamVisitor::VisitIndirect(Indirect& entry)
{
    if (entry.IsFree()) {
        if (entry.GetObjNum() != 0) {
            ReviveAsNull(entry);
        }
        return;
    }
    if (entry.IsMarked()) {
        return;
    }
    if (!entry.Load()->IsStream()) {
        if (m_batches.back().size() >= kBatchSize) {
            m_batches.emplace_back();
        }
        mp_packed->insert(entry.GetObjNum());
        m_batches.back().push_back(&entry);
        entry.SetGenNum(0);
    }
    entry.SetMark(true);
    m_pending.push_back(&entry);
}

void ObjStreamVisitor::StartBatch()
{
    if (!m_batches.back().empty()) {
        m_batches.emplace_back();
    }
}

void ObjStreamVisitor::Pack()
{
    for (const std::vector<Indirect*>& batch : m_batches) {
        if (Indirect* stream = mp_doc->WriteObjStream(batch.data(), batch.size(), 0)) {
            mp_packed->insert(stream->GetObjNum());
        }
    }
    m_batches.assign(1, {});
}

// The document's operations -----------------------------------------------------------------

void DocImpl::MarkReferencedObjects(bool revive_free)
{
    ClearMarks();
    MarkReferencedVst visitor(revive_free);
    GetObj(0)->Accept(visitor);
    visitor.ProcessAll();
    if (!m_root_guessed) {
        return;
    }
    // The catalog was chosen without the trailer naming it: the other catalogs and page trees
    // of the file, and what they reach, stay too.
    for (std::size_t n = 1; n < m_xref.size(); ++n) {
        Indirect* entry = m_xref[n];
        if (!entry || entry->IsFree() || entry->IsMarked()) {
            continue;
        }
        try {
            Obj* type = entry->IsDict() ? entry->FindObj("Type") : nullptr;
            if (type && type->IsName() &&
                (std::strcmp(type->GetName(), "Catalog") == 0 ||
                 std::strcmp(type->GetName(), "Pages") == 0)) {
                entry->Accept(visitor);
                visitor.ProcessAll();
            }
        } catch (const Common::Exception&) {
            // An object that cannot be read is no page tree.
        }
    }
}

void DocImpl::PackObjectStreams(std::set<std::uint32_t>& packed)
{
    ObjStreamVisitor visitor(*this, packed);
    // Objects inside an object stream do not have their strings encrypted one by one: the
    // stream is encrypted as a whole when it is written.
    Common::AutoRestore<bool> strings(m_encrypt_strings, false);
    try {
        Obj* root = GetTrailer()->FindObj("Root");
        Obj* pages = root && root->IsDict() ? root->FindObj("Pages") : nullptr;
        if (!pages) {
            return;
        }
        // Page objects are never packed, nor is the Encrypt dictionary (which must stay
        // readable without decryption).
        ClearMarks();
        const std::vector<Obj*> page_list = CollectPages(pages);
        for (Obj* page : page_list) {
            if (page->IsIndirect()) {
                page->SetMark(true);
            }
        }
        if (Obj* encrypt = GetTrailer()->FindObj("Encrypt"); encrypt && encrypt->IsIndirect()) {
            encrypt->SetMark(true);
        }
        for (const char* key :
             {"Outlines", "StructTreeRoot", "Names", "Pages", "PageLabels", "Info"}) {
            try {
                if (Obj* value = root->FindObj(key)) {
                    value->Accept(visitor);
                    visitor.ProcessAll();
                }
            } catch (const Common::Exception&) {
                // The next entry follows.
            }
        }
        // What only the pages reach goes into streams of its own.
        visitor.StartBatch();
        for (Obj* page : page_list) {
            page->Resolve()->Accept(visitor);
            visitor.ProcessAll();
        }
        visitor.StartBatch();
        ClearMarks();
    } catch (const Common::Exception&) {
        // The batches gathered so far are packed.
        ClearMarks();
    }
    visitor.Pack();
}

Indirect* DocImpl::WriteObjStream(Indirect* const* entries, std::size_t count, std::uint32_t target)
{
    if (count == 0) {
        return nullptr;
    }
    auto body = std::make_unique<Filters::MemoryFilter>(30 * count, false);
    auto header = std::make_unique<Filters::MemoryFilter>(10 * count, false);
    {
        Filters::FilterWriter body_writer(*body);
        Filters::FilterWriter header_writer(*header);
        bool previous_bare = false;
        for (std::size_t i = 0; i < count; ++i) {
            Obj* obj = entries[i]->Load();
            const bool bare = IsBareToken(obj);
            if (bare && previous_bare) {
                body_writer.WriteUChar(' ');
            }
            previous_bare = bare;
            body_writer.SyncWindow();
            header_writer.WriteUInt32(entries[i]->GetObjNum());
            header_writer.WriteUChar(' ');
            header_writer.WriteUInt64(body->Count());
            header_writer.WriteUChar(' ');
            obj->Write(body_writer);
        }
        body_writer.Flush();
        header_writer.Flush();
    }
    const std::uint64_t first = header->Count();
    header->SetAsInputFilter();
    body->SetAsInputFilter();
    Filters::Filter* parts[2] = {header.get(), body.get()};
    Indirect* stream = nullptr;
    {
        Filters::ChainedFilter chained(parts);
        Filters::FilterReader reader(chained);
        stream = static_cast<Indirect*>(
            mp_owner->CreateIndirectStream(reader, new Filters::FlateEncode(nullptr)));
    }
    if (target != 0) {
        const std::uint32_t num = stream->GetObjNum();
        ExchangeObjNums(num, target);
        stream->SetChanged(true);
    }
    stream->SetGenNum(0);
    const std::uint32_t stream_num = stream->GetObjNum();
    for (std::size_t i = 0; i < count; ++i) {
        entries[i]->SetField1(Indirect::e_compressed);
        entries[i]->SetOffset(stream_num);
        entries[i]->SetGenNum(static_cast<std::uint32_t>(i));
    }
    stream->PutNumber("N", static_cast<double>(count));
    stream->PutNumber("First", static_cast<double>(first));
    stream->PutName("Type", "ObjStm");
    return stream;
}

}  // namespace SDF
}  // namespace mvn
