/*
 * Wraps dlopen, dlsym and dlclose; after a failed open the handle is null, so lookups give null
 * and nothing is closed.
 */
#include "Platform/SharedLibrary.h"

#include <dlfcn.h>

namespace mvn {
namespace Platform {

SharedLibrary::SharedLibrary(const char* name) : mp_handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

SharedLibrary::~SharedLibrary()
{
    if (mp_handle) dlclose(mp_handle);
}

void* SharedLibrary::Find(const char* symbol) const
{
    return mp_handle ? dlsym(mp_handle, symbol) : nullptr;
}

}  // namespace Platform
}  // namespace mvn
