#pragma once
// mvn::SDF::Dict: the PDF dictionary (type code 5): entries of an owned key name and a value,
// kept in ascending byte order of the keys, keys unique. The dictionary owns its keys and
// every direct value; references (indirect objects) are not owned.
//
// Lookup by a predefined name (Name::IsPredefined) compares text pointers only.

#include <vector>

#include "SDF/Container.h"
#include "SDF/Name.h"

namespace mvn {
namespace SDF {

class Parser;

class Dict : public Container {
public:
    Dict() = default;
    // Deep copy: keys and values cloned (references stay references to the same objects).
    explicit Dict(Dict& other);
    ~Dict() override;

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    // "<<", then key, space, value for each entry in key order, then ">>".
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    std::size_t Size() override;

    DictIterator DictBegin() override;
    DictIterator DictBegin() const override;
    DictIterator DictEnd() override;
    DictIterator DictEnd() const override;
    bool IsDict() override;
    DictIterator Find(const Name& key) override;
    Obj* FindObj(const Name& key) override;
    DictIterator Get(const Name& key) override;
    DictIterator Put(const Name& key, Obj* value) override;
    void Erase(DictIterator pos) override;
    void Erase(const Name& key) override;
    using Obj::Replace;
    void Replace(DictIterator pos, Obj* value) override;
    DictIterator Rename(const char* old_key, const char* new_key) override;
    DictIterator Rename(DictIterator pos, const char* new_key) override;

    // The entry with exactly that key, without the absence rules of Find; DictEnd when none.
    DictIterator FindEntry(const Name& key);

private:
    friend class Parser;
    using Entry = DictIterator::Entry;

    // The first entry whose key does not sort before `key`.
    Entry* LowerBound(const Name& key);
    void FreeEntries();
    // Inserts before `pos`; returns the new entry.
    DictIterator InsertAt(Entry* pos, Name* key, Obj* value);

    std::vector<Entry> m_entries;
};

}  // namespace SDF
}  // namespace mvn
