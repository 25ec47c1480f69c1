#include "SDF/ImportContext.h"

#include <memory>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

ImportContext::ImportContext(DocImpl& dest, std::size_t source_size)
    : mp_dest(&dest), m_copies(source_size, nullptr)
{
}

ImportContext::~ImportContext()
{
    while (m_chain_head != 0) {
        Indirect* entry = mp_dest->FindEntry(m_chain_head);
        if (!entry) {
            break;
        }
        m_chain_head = entry->GetOffset();
        entry->SetOffset(0);
        if (!entry->IsLoaded()) {
            entry->SetObj(new Null(), true);
        }
    }
}

Obj* ImportContext::ImportOne(Obj* obj)
{
    if (obj->IsIndirect()) {
        auto* src = static_cast<Indirect*>(obj);
        const std::uint32_t num = src->GetObjNum();
        if (num >= m_copies.size()) {
            m_copies.resize(static_cast<std::size_t>(num) + 1, nullptr);
        }
        if (m_copies[num]) {
            return m_copies[num];
        }
        Indirect* entry = nullptr;
        if (src->IsFree()) {
            entry = static_cast<Indirect*>(mp_dest->AddObj(new Null()));
        } else {
            if (src->IsStream()) {
                // The data as stored, decrypted; the dictionary follows with the chain.
                std::unique_ptr<Filters::Filter> raw(src->GetRawStream(true));
                Filters::FilterReader reader(*raw);
                entry = static_cast<Indirect*>(
                    FileStream::CreateIndirect(*mp_dest->GetSDFDoc(), reader, new Dict()));
            } else {
                entry = static_cast<Indirect*>(mp_dest->AddObj(nullptr));
            }
            entry->SetOffset(m_chain_head);
            m_chain_head = entry->GetObjNum();
            m_sources[entry] = src;
        }
        m_copies[num] = entry;
        return entry;
    }
    if (obj->IsStream()) {
        // The object of a pending stream entry: its dictionary goes to the copy made before.
        Indirect* entry = m_copies.at(obj->GetObjNum());
        auto* dict = static_cast<Stream*>(obj)->GetDict();
        for (DictIterator it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
            // The copy's Length is that of the data copied (decryption changes the length).
            if (Name::Equal(*it->first, Name("Length"))) {
                continue;
            }
            Obj* value = ImportOne(it->second);
            entry->Put(*it->first, value);
        }
        return entry->Resolve();
    }
    if (obj->IsArray()) {
        const std::size_t n = obj->Size();
        auto copy = std::make_unique<Array>(n);
        for (std::size_t i = 0; i < n; ++i) {
            copy->PushBack(ImportOne(obj->GetAt(i)));
        }
        return copy.release();
    }
    if (obj->IsDict()) {
        auto copy = std::make_unique<Dict>();
        for (DictIterator it = obj->DictBegin(), end = obj->DictEnd(); it != end; ++it) {
            copy->Put(*it->first, ImportOne(it->second));
        }
        return copy.release();
    }
    return obj->Clone();
}

void ImportContext::FinishChain()
{
    while (m_chain_head != 0) {
        Indirect* entry = mp_dest->FindEntry(m_chain_head);
        MVN_ASSERT(entry != NULL, "mvn::SDF::ImportContext::FinishChain", "Bad obj num");
        m_chain_head = entry->GetOffset();
        entry->SetOffset(0);
        Indirect* src = m_sources.at(entry);
        m_sources.erase(entry);
        Obj* copy = nullptr;
        try {
            copy = ImportOne(src->Load());
        } catch (...) {
            // Off the chain already: the entry gets its Null here.
            if (!entry->IsLoaded()) {
                entry->SetObj(new Null(), true);
            }
            throw;
        }
        if (copy != entry->Resolve(false)) {
            entry->SetObj(copy, true);
        }
    }
}

// The document's import operations -----------------------------------------------------------

namespace {

// The copy of one object of an import (the chain is finished by the caller): an indirect
// object is imported through its own entry, so that references back to it inside reach the
// one copy returned; a direct container becomes a new indirect object.
Obj* ImportTop(DocImpl& dest, ImportContext& context, Obj* obj, Obj* x)
{
    if (obj->IsIndirect()) {
        return context.ImportOne(obj);
    }
    if (x->IsStream()) {
        return context.ImportOne(x->GetHolder());
    }
    return dest.AddObj(context.ImportOne(x));
}

}  // namespace

Obj* DocImpl::ImportObj(Obj* obj)
{
    MVN_ASSERT(obj != NULL, "mvn::SDF::DocImpl::ImportObj", "A NULL pointer can't be imported");
    Obj* x = obj->IsIndirect() ? static_cast<Indirect*>(obj)->Load() : obj;
    SDFDoc* src_doc = obj->GetDoc();
    if (!src_doc || !x->IsContainer()) {
        return AddObj(x->Clone());
    }
    ImportContext context(*this, src_doc->XRefSize());
    Obj* result = ImportTop(*this, context, obj, x);
    context.FinishChain();
    return result;
}

std::vector<Obj*> DocImpl::ImportObjs(const std::vector<Obj*>& obj_list)
{
    std::vector<Obj*> out;
    if (obj_list.empty()) {
        return out;
    }
    // The condition texts are part of the messages.
    // clang-format off
    MVN_ASSERT(obj_list.back() != NULL, "mvn::SDF::DocImpl::ImportObjs",
               "A NULL pointer encountered in the object import list");
    SDFDoc* src_doc = obj_list.back()->GetDoc();
    MVN_ASSERT(src_doc != NULL, "mvn::SDF::DocImpl::ImportObjs",
               "An import object does not belong to a document");
    // clang-format on
    ImportContext context(*this, src_doc->XRefSize());
    out.reserve(obj_list.size());
    for (auto itr = obj_list.begin(); itr != obj_list.end(); ++itr) {
        // clang-format off
        MVN_ASSERT(*itr != NULL, "mvn::SDF::DocImpl::ImportObjs",
                   "A NULL pointer encountered in the object import list");
        Obj* x = (*itr)->IsIndirect() ? static_cast<Indirect*>(*itr)->Load() : *itr;
        MVN_ASSERT(src_doc == (*itr)->GetDoc(), "mvn::SDF::DocImpl::ImportObjs",
                   "All import objects must belong to the same source document");
        // clang-format on
        if (x->IsContainer()) {
            out.push_back(ImportTop(*this, context, *itr, x));
            context.FinishChain();
        } else {
            out.push_back(AddObj(x->Clone()));
        }
    }
    return out;
}

}  // namespace SDF
}  // namespace mvn
