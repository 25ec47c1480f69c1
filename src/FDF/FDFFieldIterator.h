#pragma once
// mvn::FDF::FDFFieldIterator: walks the terminal nodes of an FDF document's field tree in
// document order, like the form's field iterator (see PDF::FieldTreeCursor for the guards
// against cycles and deep trees).

#include <cstdint>

#include "FDF/FDFField.h"
#include "PDF/FieldTreeCursor.h"

namespace mvn::FDF {

class FDFFieldIterator {
public:
    // The end iterator.
    FDFFieldIterator() = default;
    // At the first terminal node under the array `fields`, or at the end.
    explicit FDFFieldIterator(SDF::Obj* fields);

    FDFField& operator*() { return m_field; }
    FDFField* operator->() { return &m_field; }

    // True when both are at the same node (or both at the end).
    bool operator==(const FDFFieldIterator& other) const;
    bool operator!=(const FDFFieldIterator& other) const { return !(*this == other); }

    // Moves to the next terminal node; throws "Invalid increment operation" at the end.
    void increment();
    FDFFieldIterator& operator++()
    {
        increment();
        return *this;
    }

    std::int32_t GetCount() const { return m_count; }

private:
    SDF::Obj* mp_root = nullptr;
    FDFField m_field;
    std::int32_t m_count = 0;
    PDF::FieldTreeCursor m_cursor;
};

}  // namespace mvn::FDF
