/*
 * Keeps a PDF dictionary as one vector of key and value pairs sorted by key, and reads, edits,
 * copies and compares it. FindEntry and LowerBound find positions for the editing methods, which
 * keep the keys sorted and unique. Edits tie new direct values to the dictionary's holder, when it
 * has one, and mark the dictionary changed. Adding, erasing or renaming moves entries, so
 * positions must be looked up again afterwards.
 */
#include "SDF/Dict.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

namespace {

// Up to this many entries, a lookup by predefined name is a linear scan of pointer compares.
constexpr std::size_t kLinearLookup = 16;

}  // namespace

// Delegating to the default constructor makes the object complete before the copies are
// made: when one of them fails, the destructor frees those made so far.
Dict::Dict(Dict& other) : Dict()
{
    // With the space reserved, emplace_back cannot reallocate and throw after key.release(); until
    // then the unique_ptr frees the key if Clone throws.
    m_entries.reserve(other.m_entries.size());
    for (Entry& e : other.m_entries) {
        std::unique_ptr<Name> key(new Name(*e.first));
        Obj* value = e.second->Clone();
        m_entries.emplace_back(key.release(), value);
    }
}

Dict::~Dict() { FreeEntries(); }

void Dict::FreeEntries()
{
    for (Entry& e : m_entries) {
        delete e.first;
        // The document's object table deletes its own entries, so deleting a reference here would
        // free it twice.
        if (!e.second->IsIndirect()) delete e.second;
    }
    m_entries.clear();
}

Obj::Type Dict::GetType() { return e_dict; }
void Dict::Accept(ObjVisitor& visitor) { visitor.VisitDict(*this); }
Obj* Dict::Clone() { return new Dict(*this); }

void Dict::Write(Filters::FilterWriter& writer)
{
    writer.WriteUChar('<');
    writer.WriteUChar('<');
    for (Entry& e : m_entries) {
        e.first->Write(writer);
        writer.WriteUChar(' ');
        e.second->Write(writer);
    }
    writer.WriteUChar('>');
    writer.WriteUChar('>');
}

bool Dict::IsEqual(Obj* other)
{
    if (other == this) return true;
    if (!other || !other->IsDict() || other->Size() != m_entries.size()) return false;
    // Both sides are sorted with unique keys, so equal dictionaries match pair by pair, and the
    // size check keeps o within the other's entries.
    DictIterator o = other->DictBegin();
    for (Entry& e : m_entries) {
        if (!e.first->IsEqual(o->first) || !e.second->IsEqual(o->second)) return false;
        ++o;
    }
    return true;
}

std::size_t Dict::Size() { return m_entries.size(); }

DictIterator Dict::DictBegin() { return DictIterator(m_entries.data()); }

DictIterator Dict::DictBegin() const { return DictIterator(const_cast<Entry*>(m_entries.data())); }

DictIterator Dict::DictEnd() { return DictIterator(m_entries.data() + m_entries.size()); }

DictIterator Dict::DictEnd() const
{
    return DictIterator(const_cast<Entry*>(m_entries.data() + m_entries.size()));
}

bool Dict::IsDict() { return true; }

Dict::Entry* Dict::LowerBound(const Name& key)
{
    return std::lower_bound(
        m_entries.data(), m_entries.data() + m_entries.size(), key,
        [](const Entry& e, const Name& k) { return Name::Compare(*e.first, k); });
}

DictIterator Dict::FindEntry(const Name& key)
{
    Entry* const begin = m_entries.data();
    Entry* const end = begin + m_entries.size();
    const char* text = key.GetText();
    if (m_entries.size() <= kLinearLookup && Name::IsPredefinedText(text)) {
        // A key with a predefined text shares the text pointer of every name with that text.
        for (Entry* e = begin; e != end; ++e)
            if (e->first->GetText() == text) return DictIterator(e);
        return DictIterator(end);
    }
    // The search gives the first key not before this one, which may be another key: with A and C
    // stored, B lands on C, and the equality test turns that into DictEnd.
    Entry* e = LowerBound(key);
    if (e != end && Name::Equal(*e->first, key)) return DictIterator(e);
    return DictIterator(end);
}

DictIterator Dict::Find(const Name& key)
{
    DictIterator it = FindEntry(key);
    if (it == DictEnd()) return it;
    Obj* value = it->second;
    if (!value) return DictEnd();
    // A free target counts as absent only with a number above 0, because the trailer, object 0, is
    // itself marked free in a new document.
    if (value->IsIndirect() && value->IsFree() && value->GetObjNum() > 0) return DictEnd();
    if (value->IsNull()) return DictEnd();
    return it;
}

Obj* Dict::FindObj(const Name& key)
{
    DictIterator it = Find(key);
    return it == DictEnd() ? nullptr : it->second;
}

DictIterator Dict::Get(const Name& key)
{
    // FindEntry also returns an entry whose value is null, which Find would report as absent.
    DictIterator it = FindEntry(key);
    if (it == DictEnd()) {
        std::string message = "The dictionary does not contain required key: ";
        message += key.GetText();
        MVN_ASSERT(false, "mvn::SDF::Dict::Get", message.c_str());
    }
    return it;
}

DictIterator Dict::InsertAt(Entry* pos, Name* key, Obj* value)
{
    // The index is taken first because the insertion may reallocate the vector and leave pos
    // dangling.
    const std::size_t index = static_cast<std::size_t>(pos - m_entries.data());
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), Entry(key, value));
    return DictIterator(m_entries.data() + index);
}

// Takes ownership of a direct obj; a reference must come from this dictionary's document, if it
// has one.
DictIterator Dict::Put(const Name& key, Obj* obj)
{
    MVN_ASSERT(obj, "mvn::SDF::Dict::Put", "The value can't be NULL (0)");
    if (obj->IsIndirect()) {
        if (SDFDoc* this_doc = GetDoc())
            MVN_ASSERT(this_doc == obj->GetDoc(), "mvn::SDF::Dict::Put",
                       "Objects cannot belong to different documents");
    } else if (Indirect* holder = GetHolder()) {
        Tie(*obj, holder);
    }

    Entry* const end = m_entries.data() + m_entries.size();
    // Find would hide an entry with a null value, and the key would then be inserted a second
    // time.
    Entry* pos = FindEntry(key).GetEntry();
    if (pos != end) {
        // Putting the value already stored must stop here, since the code below would delete it
        // and keep a dangling pointer.
        if (pos->second == obj) return DictIterator(pos);
        // The entry is replaced: a new copy of the key, the old key and value deleted.
        Name* new_key = new Name(key);
        SetHolder(*new_key, GetHolder());
        // The new key is copied before this delete because key may refer to the entry's own name.
        delete pos->first;
        if (!pos->second->IsIndirect()) delete pos->second;
        pos->first = new_key;
        pos->second = obj;
        SetChanged(true);
        return DictIterator(pos);
    }
    Name* new_key = new Name(key);
    SetHolder(*new_key, GetHolder());
    DictIterator it = InsertAt(LowerBound(key), new_key, obj);
    SetChanged(true);
    return it;
}

void Dict::Erase(DictIterator pos)
{
    Entry* e = pos.GetEntry();
    if (!e || e < m_entries.data() || e >= m_entries.data() + m_entries.size()) return;
    delete e->first;
    if (!e->second->IsIndirect()) delete e->second;
    m_entries.erase(m_entries.begin() + (e - m_entries.data()));
    SetChanged(true);
}

void Dict::Erase(const Name& key)
{
    DictIterator it = FindEntry(key);
    if (it != DictEnd()) Erase(it);
}

void Dict::Replace(DictIterator pos, Obj* obj)
{
    MVN_ASSERT(obj, "mvn::SDF::Dict::Replace", "The value can't be NULL (0)");
    if (obj->IsIndirect()) {
        if (SDFDoc* this_doc = GetDoc())
            MVN_ASSERT(this_doc == obj->GetDoc(), "mvn::SDF::Dict::Replace",
                       "Objects can't belong to different documents");
    } else if (Indirect* holder = GetHolder()) {
        Tie(*obj, holder);
    }
    Obj* old = pos->second;
    // Storing the same value again must not delete it. The key is untouched, so the order and all
    // iterators stay valid.
    if (old != obj && !old->IsIndirect()) delete old;
    pos->second = obj;
    SetChanged(true);
}

DictIterator Dict::Rename(const char* old_key, const char* new_key)
{
    DictIterator it = Find(old_key);
    if (it == DictEnd()) return it;
    return Rename(it, new_key);
}

// Moves the value to a new key without copying it. If the new key is already present, even as this
// entry's own name, nothing changes and DictEnd is returned.
DictIterator Dict::Rename(DictIterator pos, const char* new_key)
{
    Entry* e = pos.GetEntry();
    if (!e || e < m_entries.data() || e >= m_entries.data() + m_entries.size()) return DictEnd();
    Name* key = new Name(new_key);
    SetHolder(*key, GetHolder());
    if (FindEntry(*key) != DictEnd()) {
        delete key;
        return DictEnd();
    }
    Obj* value = e->second;
    delete e->first;
    m_entries.erase(m_entries.begin() + (e - m_entries.data()));
    // The place is searched after the erase, which shifts later entries: renaming A to D among A,
    // C, E leaves C, E, and D goes in at index 1, not 2.
    DictIterator it = InsertAt(LowerBound(*key), key, value);
    SetChanged(true);
    return it;
}

}  // namespace SDF
}  // namespace mvn
