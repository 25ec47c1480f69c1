#pragma once
// mvn::SDF::Array: the PDF array (type code 6). The array owns every direct element;
// references (indirect objects) are not owned.

#include <vector>

#include "SDF/Container.h"

namespace mvn {
namespace SDF {

class Parser;

class Array : public Container {
public:
    // Empty, with room for `capacity` elements.
    explicit Array(std::size_t capacity = 0);
    // Deep copy: elements cloned (references stay references to the same objects).
    explicit Array(Array& other);
    ~Array() override;

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    // '[', the elements separated by a space (a line feed after the elements at indexes 50,
    // 100, 150, ...), ']'.
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    std::size_t Size() override;

    bool IsArray() override;
    Obj* GetAt(std::size_t index) override;
    Obj* Insert(std::size_t index, Obj* element) override;
    Obj* PushBack(Obj* element) override;
    // Insert at index 0.
    Obj* PushFront(Obj* element);
    void EraseAt(std::size_t index) override;
    using Obj::Replace;
    void Replace(std::size_t index, Obj* element) override;

private:
    friend class Parser;

    // The checks and the holder tie shared by Insert and Replace.
    void Admit(Obj* element, const char* function);

    std::vector<Obj*> m_items;
};

}  // namespace SDF
}  // namespace mvn
