// A shared object opened by its name when a program first needs it (dlopen), its calls bound one
// by one: the libraries of generated text (shaping, bidirectional order, line breaking) are
// loaded so, that programs which never lay out such text neither map nor relocate them.
#pragma once

#include "Common/Exception.h"

namespace mvn {
namespace Platform {

// Raised where a call needs a library that cannot be loaded, naming it: what needs the library
// is not done without it, and the caller is told which library is missing.
class LibraryMissing : public Common::Exception {
public:
    using Common::Exception::Exception;
};

class SharedLibrary {
public:
    // Opens `name`, binding every symbol at once and keeping them out of the program's scope;
    // IsOpen tells whether it was found.
    explicit SharedLibrary(const char* name);
    // Closes the object unless it was kept.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsOpen() const { return mp_handle != nullptr; }
    // The call `symbol` of the object as `out`; false (and `out` null) when it has none.
    template <typename F>
    bool Bind(const char* symbol, F& out) const
    {
        void* address = Find(symbol);
        out = reinterpret_cast<F>(address);
        return address != nullptr;
    }
    // Leaves the object loaded for the rest of the process.
    void Keep() { mp_handle = nullptr; }

private:
    void* Find(const char* symbol) const;
    void* mp_handle = nullptr;
};

}  // namespace Platform
}  // namespace mvn
