/*
 * Allocates, grows and frees the pointer block; the objects pointed to are left alone.
 */
#include "Common/PtrStack.h"

#include <cstring>

namespace mvn {
namespace Common {

PtrStack::~PtrStack() { delete[] mp_items; }

void PtrStack::Reserve(std::size_t capacity)
{
    // The first Push asks for 0 * 2, which becomes 64.
    if (capacity == 0 && mp_items == nullptr) capacity = 64;
    if (capacity <= m_capacity) return;
    void** items = new void*[capacity];
    if (m_size) std::memcpy(items, mp_items, m_size * sizeof(void*));
    delete[] mp_items;
    mp_items = items;
    m_capacity = capacity;
}

}  // namespace Common
}  // namespace mvn
