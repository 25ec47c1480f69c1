// HarfBuzz, loaded when the first run of text is shaped rather than when the program starts:
// the shaping library brings GLib, Graphite and a shared FreeType of its own, which programs
// that only render would otherwise map and relocate on every start.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <memory>

namespace mvn {
namespace Platform {

// The calls of HarfBuzz the text shaper makes.
struct HarfBuzzLibrary {
    decltype(&::hb_blob_create) blob_create = nullptr;
    decltype(&::hb_blob_destroy) blob_destroy = nullptr;
    decltype(&::hb_face_create) face_create = nullptr;
    decltype(&::hb_face_destroy) face_destroy = nullptr;
    decltype(&::hb_face_get_upem) face_get_upem = nullptr;
    decltype(&::hb_face_get_glyph_count) face_get_glyph_count = nullptr;
    decltype(&::hb_font_create) font_create = nullptr;
    decltype(&::hb_font_destroy) font_destroy = nullptr;
    decltype(&::hb_font_set_scale) font_set_scale = nullptr;
    decltype(&::hb_ot_font_set_funcs) ot_font_set_funcs = nullptr;
    decltype(&::hb_font_make_immutable) font_make_immutable = nullptr;
    decltype(&::hb_buffer_create) buffer_create = nullptr;
    decltype(&::hb_buffer_destroy) buffer_destroy = nullptr;
    decltype(&::hb_buffer_add_utf32) buffer_add_utf32 = nullptr;
    decltype(&::hb_buffer_set_direction) buffer_set_direction = nullptr;
    decltype(&::hb_buffer_guess_segment_properties) buffer_guess_segment_properties = nullptr;
    decltype(&::hb_shape) shape = nullptr;
    decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos = nullptr;
    decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions = nullptr;
};

// The library of shared object `name` with all of these calls; null when it cannot be loaded
// or lacks one of them (it is closed again then). A library returned stays loaded until exit.
std::unique_ptr<const HarfBuzzLibrary> LoadHarfBuzz(const char* name);

// The shared object of the HarfBuzz the headers describe ("libharfbuzz.so.0"), as errors name
// it.
extern const char* const kHarfBuzzLibraryName;

// The installed library, loaded once per process on the first call; null when it is not
// installed or lacks one of the calls, and then on every later call too. Never unloaded. The
// one a ReplacedHarfBuzz puts in its place while it lives.
const HarfBuzzLibrary* HarfBuzz();

// Throws LibraryMissing (Platform/SharedLibrary.h) naming the installed library, raised by
// `function`: text that needs shaping (TextShaper::NeedsShaping) is not laid out without it.
[[noreturn]] void ThrowHarfBuzzMissing(const char* function);

// Puts `library` (null: none) in the place of the installed one for the life of the object, as
// on a machine with that library or without it; for tests. Not nested, nor made while text is
// shaped on another thread.
class ReplacedHarfBuzz {
public:
    explicit ReplacedHarfBuzz(const HarfBuzzLibrary* library);
    ~ReplacedHarfBuzz();
    ReplacedHarfBuzz(const ReplacedHarfBuzz&) = delete;
    ReplacedHarfBuzz& operator=(const ReplacedHarfBuzz&) = delete;
};

}  // namespace Platform
}  // namespace mvn
