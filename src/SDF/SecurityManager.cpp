/*
 * Maps filter names to factory functions and calls the matching one to make a handler. The map
 * lives in a heap object that Instance creates and Terminate deletes under the same mutex; once it
 * exists, Instance needs just an atomic load. References from Instance dangle after Terminate.
 */
#include "SDF/SecurityManager.h"

#include <atomic>
#include <mutex>

#include "Common/Exception.h"
#include "SDF/DefaultSecurityHandler.h"

namespace mvn {
namespace SDF {

namespace {
// The registry is made under a mutex of its own the first time it is asked for.
std::atomic<SecurityManager*> g_instance{nullptr};
std::mutex g_instance_mutex;
}  // namespace

SecurityManager::SecurityManager()
{
    m_entries["Standard"] = Entry{"Standard Security", &DefaultSecurityHandler::Create};
}

SecurityManager& SecurityManager::Instance()
{
    SecurityManager* instance = g_instance.load(std::memory_order_acquire);
    if (!instance) {
        std::lock_guard<std::mutex> lock(g_instance_mutex);
        // Another thread may have created the registry between the load above and taking the lock,
        // so it is looked up again; the mutex already orders this load.
        instance = g_instance.load(std::memory_order_relaxed);
        if (!instance) {
            instance = new SecurityManager();
            g_instance.store(instance, std::memory_order_release);
        }
    }
    return *instance;
}

void SecurityManager::Terminate()
{
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    delete g_instance.exchange(nullptr);
}

SecurityHandler* SecurityManager::GetSecurityHandler(const char* filter_name, int key_length_bits,
                                                     int crypt_version)
{
    auto it = m_entries.find(filter_name ? filter_name : "");
    if (it == m_entries.end()) {
        MVN_ASSERT(false, "mvn::SDF::SecurityManager::GetSecurityHandler",
                   "Requested security handler was not found.");
    }
    return it->second.factory(filter_name, key_length_bits, crypt_version);
}

void SecurityManager::Register(const char* filter_name, const Entry& entry)
{
    const std::string name = filter_name ? filter_name : "";
    // emplace leaves an existing entry as it is, so the old one must go first.
    m_entries.erase(name);
    m_entries.emplace(name, entry);
}

}  // namespace SDF
}  // namespace mvn
