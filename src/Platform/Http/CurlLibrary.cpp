#include "Platform/Http/CurlLibrary.h"

#include <dlfcn.h>

#include <memory>
#include <string>

#include "Common/Exception.h"

namespace mvn {
namespace Platform {
namespace Http {

namespace {

// The shared object of the libcurl the headers describe (soname version 4 since 2006).
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename F>
void Bind(void* handle, const char* name, F& out)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        throw Common::Exception(("The HTTP library lacks " + std::string(name)).c_str(),
                                "symbol != nullptr", __LINE__, __FILE__,
                                "mvn::Platform::Http::Curl");
    out = reinterpret_cast<F>(symbol);
}

CurlLibrary Load()
{
    // Closed again when one of the calls is missing.
    std::unique_ptr<void, int (*)(void*)> handle(dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL),
                                                 &dlclose);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw Common::Exception(
            ("Cannot load the HTTP library: " + std::string(reason ? reason : kLibraryName))
                .c_str(),
            "handle != nullptr", __LINE__, __FILE__, "mvn::Platform::Http::Curl");
    }
    CurlLibrary lib;
    Bind(handle.get(), "curl_global_init", lib.global_init);
    Bind(handle.get(), "curl_easy_init", lib.easy_init);
    Bind(handle.get(), "curl_easy_reset", lib.easy_reset);
    Bind(handle.get(), "curl_easy_cleanup", lib.easy_cleanup);
    Bind(handle.get(), "curl_easy_setopt", lib.easy_setopt);
    Bind(handle.get(), "curl_easy_getinfo", lib.easy_getinfo);
    Bind(handle.get(), "curl_easy_perform", lib.easy_perform);
    Bind(handle.get(), "curl_easy_strerror", lib.easy_strerror);
    Bind(handle.get(), "curl_multi_init", lib.multi_init);
    Bind(handle.get(), "curl_multi_cleanup", lib.multi_cleanup);
    Bind(handle.get(), "curl_multi_add_handle", lib.multi_add_handle);
    Bind(handle.get(), "curl_multi_remove_handle", lib.multi_remove_handle);
    Bind(handle.get(), "curl_multi_perform", lib.multi_perform);
    Bind(handle.get(), "curl_multi_poll", lib.multi_poll);
    Bind(handle.get(), "curl_multi_wakeup", lib.multi_wakeup);
    Bind(handle.get(), "curl_multi_info_read", lib.multi_info_read);
    lib.global_init(CURL_GLOBAL_DEFAULT);
    handle.release();  // loaded for the rest of the process
    return lib;
}

}  // namespace

const CurlLibrary& Curl()
{
    // A failed load throws out of the initialiser, so the next call tries again.
    static const CurlLibrary lib = Load();
    return lib;
}

}  // namespace Http
}  // namespace Platform
}  // namespace mvn
