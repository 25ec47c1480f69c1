#include "SDF/AppearanceAttempt.h"

#include <cstring>
#include <map>

#include "SDF/DictIterator.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn::SDF {

namespace {

// Whether `now` holds exactly the value `then` (a copy made before) held: the same references,
// and direct values alike in kind and content. A stream held directly counts as changed.
bool SameValue(Obj* now, Obj* then)
{
    if (now == then) return true;
    if (now->IsIndirect() || then->IsIndirect()) return false;
    const Obj::Type type = now->GetType();
    if (type != then->GetType()) return false;
    switch (type) {
    case Obj::e_null: return true;
    case Obj::e_bool: return now->GetBool() == then->GetBool();
    case Obj::e_number: return now->GetNumber() == then->GetNumber();
    case Obj::e_name: return std::strcmp(now->GetName(), then->GetName()) == 0;
    case Obj::e_string:
        return now->Size() == then->Size() &&
               (now->Size() == 0 ||
                std::memcmp(now->GetBuffer(), then->GetBuffer(), now->Size()) == 0);
    case Obj::e_array:
        if (now->Size() != then->Size()) return false;
        for (std::size_t i = 0; i < now->Size(); ++i)
            if (!SameValue(now->GetAt(i), then->GetAt(i))) return false;
        return true;
    case Obj::e_dict: {
        // Both in the order of their keys.
        if (now->Size() != then->Size()) return false;
        for (auto a = now->DictBegin(), b = then->DictBegin(), end = now->DictEnd(); a != end;
             ++a, ++b)
            if (std::strcmp(a.Key()->GetName(), b.Key()->GetName()) != 0 ||
                !SameValue(a.Value(), b.Value()))
                return false;
        return true;
    }
    default: return false;
    }
}

}  // namespace

AppearanceAttempt::AppearanceAttempt(Obj* dict)
{
    if (!dict || !dict->IsDict()) return;
    Obj* own = dict->Resolve();
    try {
        Record(own);
        // An appearance dictionary of its own is written into where it is.
        DictIterator ap = own->Find("AP");
        if (ap != own->DictEnd() && ap.Value()->IsIndirect() && ap.Value()->IsDict())
            Record(ap.Value()->Resolve());
    } catch (...) {
        Release();
        throw;
    }
}

AppearanceAttempt::~AppearanceAttempt()
{
    try {
        for (Entries& kept : m_kept) Restore(kept);
    } catch (...) {
        // A value that cannot be put back is lost with the generation's own.
    }
    Release();
}

void AppearanceAttempt::Succeeded() { Release(); }

void AppearanceAttempt::Record(Obj* dict)
{
    m_kept.emplace_back();
    Entries& kept = m_kept.back();
    kept.dict = dict;
    kept.changed = dict->IsChanged();
    kept.entries.reserve(dict->Size());
    for (auto it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
        Obj* value = it.Value();
        kept.entries.push_back(Entry{it.Key()->GetName(), value, nullptr});
        kept.entries.back().copy = value->IsIndirect() ? value : value->Clone();
    }
}

void AppearanceAttempt::Restore(Entries& kept)
{
    Obj* dict = kept.dict;
    std::map<std::string, Obj*> now;
    for (auto it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it)
        now.emplace(it.Key()->GetName(), it.Value());
    std::map<std::string, const Entry*> then;
    for (const Entry& entry : kept.entries) then.emplace(entry.key, &entry);
    for (const auto& [key, value] : now)
        if (then.count(key) == 0) dict->Erase(Name(key));
    // An entry the generation left as it was stays the very object it was (callers may hold
    // it); any other is put back.
    for (Entry& entry : kept.entries) {
        const auto found = now.find(entry.key);
        if (found != now.end() && found->second == entry.value &&
            SameValue(entry.value, entry.copy))
            continue;
        Obj* copy = entry.copy;
        entry.copy = nullptr;
        dict->Put(Name(entry.key), copy);
    }
    dict->SetChanged(kept.changed);
}

void AppearanceAttempt::Release()
{
    for (Entries& kept : m_kept)
        for (Entry& entry : kept.entries)
            if (entry.copy && !entry.copy->IsIndirect()) delete entry.copy;
    m_kept.clear();
}

}  // namespace mvn::SDF
