#include "Platform/FriBidiLibrary.h"

#include "Platform/SharedLibrary.h"

namespace mvn {
namespace Platform {

namespace {

// The shared object of the FriBidi the headers describe (soname version 0 since 2004).
constexpr const char* kLibraryName = "libfribidi.so.0";

}  // namespace

std::unique_ptr<const FriBidiLibrary> LoadFriBidi(const char* name)
{
    // Closed again when one of the calls is missing.
    SharedLibrary so(name);
    if (!so.IsOpen()) return nullptr;
    auto lib = std::make_unique<FriBidiLibrary>();
    const bool complete =
        so.Bind("fribidi_get_bidi_types", lib->get_bidi_types) &&
        so.Bind("fribidi_get_bracket_types", lib->get_bracket_types) &&
        so.Bind("fribidi_get_par_embedding_levels_ex", lib->get_par_embedding_levels_ex) &&
        so.Bind("fribidi_reorder_line", lib->reorder_line) &&
        so.Bind("fribidi_get_mirror_char", lib->get_mirror_char);
    if (!complete) return nullptr;
    so.Keep();  // loaded for the rest of the process
    return lib;
}

const FriBidiLibrary* FriBidi()
{
    // Tried once: a library that is not there is not looked for on every line of text.
    static const FriBidiLibrary* const lib = LoadFriBidi(kLibraryName).release();
    return lib;
}

}  // namespace Platform
}  // namespace mvn
