#include "Platform/HarfBuzzLibrary.h"

#include <dlfcn.h>

namespace mvn {
namespace Platform {

namespace {

// The shared object of the HarfBuzz the headers describe (soname version 0 since its start).
constexpr const char* kLibraryName = "libharfbuzz.so.0";

template <typename F>
bool Bind(void* handle, const char* name, F& out)
{
    void* symbol = dlsym(handle, name);
    out = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

}  // namespace

std::unique_ptr<const HarfBuzzLibrary> LoadHarfBuzz(const char* name)
{
    // Closed again when one of the calls is missing.
    std::unique_ptr<void, int (*)(void*)> handle(dlopen(name, RTLD_NOW | RTLD_LOCAL), &dlclose);
    if (handle == nullptr) return nullptr;
    void* h = handle.get();
    auto lib = std::make_unique<HarfBuzzLibrary>();
    const bool complete =
        Bind(h, "hb_blob_create", lib->blob_create) &&
        Bind(h, "hb_blob_destroy", lib->blob_destroy) &&
        Bind(h, "hb_face_create", lib->face_create) &&
        Bind(h, "hb_face_destroy", lib->face_destroy) &&
        Bind(h, "hb_face_get_upem", lib->face_get_upem) &&
        Bind(h, "hb_face_get_glyph_count", lib->face_get_glyph_count) &&
        Bind(h, "hb_font_create", lib->font_create) &&
        Bind(h, "hb_font_destroy", lib->font_destroy) &&
        Bind(h, "hb_font_set_scale", lib->font_set_scale) &&
        Bind(h, "hb_ot_font_set_funcs", lib->ot_font_set_funcs) &&
        Bind(h, "hb_font_make_immutable", lib->font_make_immutable) &&
        Bind(h, "hb_buffer_create", lib->buffer_create) &&
        Bind(h, "hb_buffer_destroy", lib->buffer_destroy) &&
        Bind(h, "hb_buffer_add_utf32", lib->buffer_add_utf32) &&
        Bind(h, "hb_buffer_set_direction", lib->buffer_set_direction) &&
        Bind(h, "hb_buffer_guess_segment_properties", lib->buffer_guess_segment_properties) &&
        Bind(h, "hb_shape", lib->shape) &&
        Bind(h, "hb_buffer_get_glyph_infos", lib->buffer_get_glyph_infos) &&
        Bind(h, "hb_buffer_get_glyph_positions", lib->buffer_get_glyph_positions);
    if (!complete) return nullptr;
    handle.release();  // loaded for the rest of the process
    return lib;
}

const HarfBuzzLibrary* HarfBuzz()
{
    // Tried once: a library that is not there is not looked for on every run of text. Never
    // destroyed: shapers kept for the toolkit's shut-down, which may run after static objects
    // are gone, call it as they end.
    static const HarfBuzzLibrary* const lib = LoadHarfBuzz(kLibraryName).release();
    return lib;
}

}  // namespace Platform
}  // namespace mvn
