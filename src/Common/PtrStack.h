#pragma once
// mvn::Common::PtrStack: a growable array of pointers used as a stack (the operand stack of the
// PDF parsers). The pointers are not owned: whoever pushes decides what they point to and who
// deletes it. The storage is kept when the stack is emptied.

#include <cstddef>

namespace mvn {
namespace Common {

class PtrStack {
public:
    PtrStack() = default;
    ~PtrStack();
    PtrStack(const PtrStack&) = delete;
    PtrStack& operator=(const PtrStack&) = delete;

    // Makes room for `capacity` pointers. With no storage yet, 0 asks for 64. A capacity that
    // is not above the present one changes nothing; otherwise a new block replaces the old
    // one, keeping the pointers held in order.
    void Reserve(std::size_t capacity);

    // Appends; a full stack first grows to twice its capacity (64 when it has none).
    void Push(void* ptr)
    {
        if (m_size == m_capacity) [[unlikely]]
            Reserve(m_capacity * 2);
        mp_items[m_size++] = ptr;
    }
    // Removes and returns the top pointer; the stack must not be empty.
    void* Pop() { return mp_items[--m_size]; }
    void* Top() const { return mp_items[m_size - 1]; }
    // Drops everything above the first `size` pointers (size must not be above Size()).
    void Truncate(std::size_t size) { m_size = size; }
    void Clear() { m_size = 0; }

    std::size_t Size() const { return m_size; }
    // The same, spelled as the standard containers spell it.
    std::size_t size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_size == 0; }
    void* operator[](std::size_t i) const { return mp_items[i]; }
    void*& operator[](std::size_t i) { return mp_items[i]; }
    // The first pointer (bottom of the stack); null while there is no storage.
    void** Data() { return mp_items; }

private:
    void** mp_items = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace Common
}  // namespace mvn
