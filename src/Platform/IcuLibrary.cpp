#include "Platform/IcuLibrary.h"

#include <atomic>
#include <string>

#include "Platform/SharedLibrary.h"

// The name of an ICU call as its shared object exports it: the headers rename each call to
// carry their version (ubidi_open to ubidi_open_72), and a name is spelt after that renaming.
#define MVN_ICU_NAME(call) MVN_ICU_TEXT(call)
#define MVN_ICU_TEXT(text) #text

namespace mvn {
namespace Platform {

const char* const kIcuLibraryName = "libicuuc.so." U_ICU_VERSION_SHORT;

namespace {

// The library in the place of the installed one (ReplacedIcu), when `g_replaced` is set.
std::atomic<bool> g_replaced{false};
std::atomic<const IcuLibrary*> g_replacement{nullptr};

}  // namespace

std::unique_ptr<const IcuLibrary> LoadIcu(const char* name)
{
    // Closed again when one of the calls is missing.
    SharedLibrary so(name);
    if (!so.IsOpen()) return nullptr;
    auto lib = std::make_unique<IcuLibrary>();
    const bool complete = so.Bind(MVN_ICU_NAME(ubidi_openSized), lib->bidi_open) &&
                          so.Bind(MVN_ICU_NAME(ubidi_close), lib->bidi_close) &&
                          so.Bind(MVN_ICU_NAME(ubidi_setPara), lib->bidi_set_paragraph) &&
                          so.Bind(MVN_ICU_NAME(ubidi_setLine), lib->bidi_set_line) &&
                          so.Bind(MVN_ICU_NAME(ubidi_getParaLevel), lib->bidi_paragraph_level) &&
                          so.Bind(MVN_ICU_NAME(ubidi_getLevels), lib->bidi_levels) &&
                          so.Bind(MVN_ICU_NAME(ubidi_getVisualMap), lib->bidi_visual_map) &&
                          so.Bind(MVN_ICU_NAME(u_charMirror), lib->mirror) &&
                          so.Bind(MVN_ICU_NAME(ubrk_open), lib->break_open) &&
                          so.Bind(MVN_ICU_NAME(ubrk_close), lib->break_close) &&
                          so.Bind(MVN_ICU_NAME(ubrk_next), lib->break_next) &&
                          so.Bind(MVN_ICU_NAME(ubrk_getRuleStatus), lib->break_status);
    if (!complete) return nullptr;
    so.Keep();  // loaded for the rest of the process
    return lib;
}

const IcuLibrary* Icu()
{
    if (g_replaced.load(std::memory_order_acquire))
        return g_replacement.load(std::memory_order_acquire);
    // Tried once: a library that is not there is not looked for on every line of text.
    static const IcuLibrary* const lib = LoadIcu(kIcuLibraryName).release();
    return lib;
}

const IcuLibrary& RequireIcu(const IcuLibrary* library, const char* function)
{
    if (!library) [[unlikely]] {
        const std::string message =
            std::string(kIcuLibraryName) +
            ", the library of Unicode's text rules, cannot be loaded: text that reads right to "
            "left or breaks between characters is not laid out";
        throw LibraryMissing(message.c_str(), "library", __LINE__, __FILE__, function);
    }
    return *library;
}

ReplacedIcu::ReplacedIcu(const IcuLibrary* library)
{
    g_replacement.store(library, std::memory_order_release);
    g_replaced.store(true, std::memory_order_release);
}

ReplacedIcu::~ReplacedIcu()
{
    g_replaced.store(false, std::memory_order_release);
    g_replacement.store(nullptr, std::memory_order_release);
}

}  // namespace Platform
}  // namespace mvn
