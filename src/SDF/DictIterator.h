#pragma once
// mvn::SDF::DictIterator: walks the entries of a dictionary in ascending byte order of the
// keys. An entry is the key (an owned mvn::SDF::Name) and the value.
//
// Dictionaries keep their entries in one sorted block: an insertion or removal (Put, Erase,
// Rename) invalidates the iterators at and after the place it touches; Replace and changes to
// values do not.

#include <cstddef>
#include <utility>

namespace mvn {
namespace SDF {

class Name;
class Obj;

class DictIterator {
public:
    using Entry = std::pair<Name*, Obj*>;

    DictIterator() = default;
    explicit DictIterator(Entry* entry) : mp_entry(entry) {}

    Name* Key() const { return mp_entry->first; }
    Obj* Value() const { return mp_entry->second; }
    Entry& operator*() const { return *mp_entry; }
    Entry* operator->() const { return mp_entry; }

    DictIterator& operator++()
    {
        ++mp_entry;
        return *this;
    }
    DictIterator operator++(int)
    {
        DictIterator old = *this;
        ++mp_entry;
        return old;
    }
    DictIterator& operator--()
    {
        --mp_entry;
        return *this;
    }

    bool operator==(const DictIterator& other) const { return mp_entry == other.mp_entry; }
    bool operator!=(const DictIterator& other) const { return mp_entry != other.mp_entry; }

    Entry* GetEntry() const { return mp_entry; }

private:
    Entry* mp_entry = nullptr;
};

}  // namespace SDF
}  // namespace mvn
