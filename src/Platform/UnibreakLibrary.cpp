#include "Platform/UnibreakLibrary.h"

#include "Platform/SharedLibrary.h"

namespace mvn {
namespace Platform {

namespace {

// The shared object of the libunibreak the headers describe.
constexpr const char* kLibraryName = "libunibreak.so.1";

}  // namespace

std::unique_ptr<const UnibreakLibrary> LoadUnibreak(const char* name)
{
    // Closed again when one of the calls is missing.
    SharedLibrary so(name);
    if (!so.IsOpen()) return nullptr;
    auto lib = std::make_unique<UnibreakLibrary>();
    void (*init)() = nullptr;
    if (!so.Bind("init_linebreak", init) ||
        !so.Bind("set_linebreaks_utf16", lib->set_linebreaks_utf16))
        return nullptr;
    // Its language tables, made once before any text is broken.
    init();
    so.Keep();  // loaded for the rest of the process
    return lib;
}

const UnibreakLibrary* Unibreak()
{
    // Tried once: a library that is not there is not looked for on every text.
    static const UnibreakLibrary* const lib = LoadUnibreak(kLibraryName).release();
    return lib;
}

}  // namespace Platform
}  // namespace mvn
