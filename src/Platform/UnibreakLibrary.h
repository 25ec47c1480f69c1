// libunibreak, the library of Unicode's line breaking algorithm, loaded when the first text in
// a script that breaks between its characters is laid out rather than when the program starts,
// as the shaping library is (Platform/HarfBuzzLibrary.h).
#pragma once

#include <linebreak.h>

#include <memory>

namespace mvn {
namespace Platform {

// The calls of libunibreak that the layout of generated text makes.
struct UnibreakLibrary {
    decltype(&::set_linebreaks_utf16) set_linebreaks_utf16 = nullptr;
};

// The library of shared object `name` with all of these calls, its tables made; null when it
// cannot be loaded or lacks one of them (it is closed again then). A library returned stays
// loaded until exit.
std::unique_ptr<const UnibreakLibrary> LoadUnibreak(const char* name);

// The installed library, loaded once per process on the first call; null when it is not
// installed or lacks one of the calls, and then on every later call too. Never unloaded.
const UnibreakLibrary* Unibreak();

}  // namespace Platform
}  // namespace mvn
