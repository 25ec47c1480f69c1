#pragma once
// mvn::SDF::SecurityManager: the process-wide registry that makes a security handler for the
// filter name of an Encrypt dictionary. It is created on first use with one entry, "Standard".

#include <map>
#include <string>

namespace mvn {
namespace SDF {

class SecurityHandler;

class SecurityManager {
public:
    // Makes a new handler (owned by the caller) for (filter name, key length in bits, V).
    using Factory = SecurityHandler* (*)(const char* filter_name, int key_length_bits,
                                         int crypt_version);
    struct Entry {
        std::string description;
        Factory factory = nullptr;
    };

    // The registry, created on first use.
    static SecurityManager& Instance();
    // Deletes the registry; a later Instance builds a fresh one with only "Standard".
    static void Terminate();

    // A new handler owned by the caller; throws "Requested security handler was not found."
    // for a name without an entry.
    SecurityHandler* GetSecurityHandler(const char* filter_name, int key_length_bits,
                                        int crypt_version);
    // Replaces any entry of that name.
    void Register(const char* filter_name, const Entry& entry);

private:
    SecurityManager();

    std::map<std::string, Entry> m_entries;
};

}  // namespace SDF
}  // namespace mvn
