// FriBidi, the library of Unicode's bidirectional algorithm, loaded when the first text that
// may read right to left is laid out rather than when the program starts, as the shaping
// library is (Platform/HarfBuzzLibrary.h).
#pragma once

#include <fribidi.h>

#include <memory>

namespace mvn {
namespace Platform {

// The calls of FriBidi that the layout of generated text makes.
struct FriBidiLibrary {
    decltype(&::fribidi_get_bidi_types) get_bidi_types = nullptr;
    decltype(&::fribidi_get_bracket_types) get_bracket_types = nullptr;
    decltype(&::fribidi_get_par_embedding_levels_ex) get_par_embedding_levels_ex = nullptr;
    decltype(&::fribidi_reorder_line) reorder_line = nullptr;
    decltype(&::fribidi_get_mirror_char) get_mirror_char = nullptr;
};

// The library of shared object `name` with all of these calls; null when it cannot be loaded
// or lacks one of them (it is closed again then). A library returned stays loaded until exit.
std::unique_ptr<const FriBidiLibrary> LoadFriBidi(const char* name);

// The installed library, loaded once per process on the first call; null when it is not
// installed or lacks one of the calls, and then on every later call too. Never unloaded.
const FriBidiLibrary* FriBidi();

}  // namespace Platform
}  // namespace mvn
