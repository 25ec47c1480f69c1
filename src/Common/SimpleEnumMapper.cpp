/*
 * Keeps a table between names and integer values behind a handle that owns one heap object.
 * Registration fills a map in each direction; finishing moves the value-to-name entries into a
 * vector when the values are dense and leaves the name map alone. Lookups search the name map and
 * fall back to the end of whichever value container has entries.
 */
#include "Common/SimpleEnumMapper.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mvn {

class SimpleEnumMapperImpl {
public:
    void Register(const char* name, int value)
    {
        if (!name) name = "";
        // A value that an earlier Finish moved to the vector counts as registered: with 0..2
        // finished, a second name for 1 adds just the name-to-value entry.
        const bool in_vector = value >= 0 && static_cast<std::size_t>(value) < m_names.size();
        if (!in_vector) m_type2name.emplace(value, name);  // keeps an earlier entry
        m_name2type.emplace(name, value);
    }

    void Finish()
    {
        if (m_type2name.empty()) {
            if (!m_names.empty()) return;  // finished before, nothing new
            throw std::logic_error("EnumTypeRegistry not initialized.");
        }
        // Dense values continue the names kept by index; anything else stays in the map.
        int expected = static_cast<int>(m_names.size());
        // The map runs in ascending order, so one gap shows at once. After three finished names, 3
        // and 4 are moved, while 3 and 5 both stay in the map.
        for (const auto& entry : m_type2name) {
            if (entry.first != expected) return;
            ++expected;
        }
        for (const auto& entry : m_type2name) m_names.push_back(entry.second);
        m_type2name.clear();
    }

    int GetType(const char* name) const
    {
        if (m_name2type.empty()) throw std::logic_error("EnumTypeRegistry not initialized.");
        if (!name) name = "";
        const auto found = m_name2type.find(name);
        if (found != m_name2type.end()) return found->second;
        if (m_throw) {
            std::string text = "Type not found: ";
            text += name;
            text += __FILE__;
            text += ", ";
            text += "mvn::SimpleEnumMapperImpl::GetType";
            text += ", line ";
            text += std::to_string(__LINE__);
            text += "\n";
            throw std::logic_error(text);
        }
        // The map is ordered by value, so its last key is its highest. After a dense Finish it is
        // empty and the last index takes that part.
        if (!m_type2name.empty()) return m_type2name.rbegin()->first;
        if (!m_names.empty()) return static_cast<int>(m_names.size()) - 1;
        throw std::logic_error("EnumTypeRegistry bug: have m_name2type but nothing else.");
    }

    void TurnOnThrowing() { m_throw = true; }

private:
    bool m_throw = false;
    std::map<int, const char*> m_type2name;
    std::map<std::string, int, std::less<>> m_name2type;
    std::vector<const char*> m_names;
};

SimpleEnumMapper::~SimpleEnumMapper() { Destroy(*this); }

void SimpleEnumMapper::Create(SimpleEnumMapper& handle)
{
    // Allocated before the old mapper is deleted, so a failing allocation leaves the handle
    // unchanged.
    SimpleEnumMapperImpl* impl = new SimpleEnumMapperImpl();
    delete handle.mp_impl;
    handle.mp_impl = impl;
}

void SimpleEnumMapper::Register(const char* name, SimpleEnumMapper& handle, int value)
{
    if (!handle.mp_impl)
        throw std::logic_error("SimpleEnumMapper::Register() called before initialization.");
    handle.mp_impl->Register(name, value);
}

void SimpleEnumMapper::Finish(SimpleEnumMapper& handle)
{
    if (handle.mp_impl) handle.mp_impl->Finish();
}

int SimpleEnumMapper::GetType(const char* name, const SimpleEnumMapper& handle)
{
    if (!handle.mp_impl)
        throw std::logic_error("SimpleEnumMapper::GetType called before initialization.");
    return handle.mp_impl->GetType(name);
}

void SimpleEnumMapper::TurnOnThrowing(SimpleEnumMapper& handle)
{
    if (!handle.mp_impl)
        throw std::logic_error("SimpleEnumMapper::TurnOnThrowing() called before initialization.");
    handle.mp_impl->TurnOnThrowing();
}

void SimpleEnumMapper::Destroy(SimpleEnumMapper& handle)
{
    delete handle.mp_impl;
    // Null again, so the destructor's own call to Destroy does not delete twice.
    handle.mp_impl = nullptr;
}

}  // namespace mvn
