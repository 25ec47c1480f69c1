// libcurl, loaded when the first transfer starts rather than when the program starts: the HTTP
// library and the TLS, Kerberos and LDAP libraries behind it are some twenty shared objects that
// programs rendering local files would otherwise map and relocate on every start.
#pragma once

#include <curl/curl.h>

namespace mvn {
namespace Platform {
namespace Http {

// The calls of libcurl the range receiver makes.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
};

// The library, loaded and initialised (curl_global_init) once per process on the first call;
// throws when it cannot be loaded or lacks one of the calls. It stays loaded until exit.
const CurlLibrary& Curl();

}  // namespace Http
}  // namespace Platform
}  // namespace mvn
