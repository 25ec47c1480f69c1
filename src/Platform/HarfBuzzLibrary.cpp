#include "Platform/HarfBuzzLibrary.h"

#include <atomic>
#include <string>

#include "Platform/SharedLibrary.h"

namespace mvn {
namespace Platform {

// Soname version 0 since the library's start.
const char* const kHarfBuzzLibraryName = "libharfbuzz.so.0";

namespace {

// The library in the place of the installed one (ReplacedHarfBuzz), when `g_replaced` is set.
std::atomic<bool> g_replaced{false};
std::atomic<const HarfBuzzLibrary*> g_replacement{nullptr};

}  // namespace

std::unique_ptr<const HarfBuzzLibrary> LoadHarfBuzz(const char* name)
{
    // Closed again when one of the calls is missing.
    SharedLibrary so(name);
    if (!so.IsOpen()) return nullptr;
    auto lib = std::make_unique<HarfBuzzLibrary>();
    const bool complete =
        so.Bind("hb_blob_create", lib->blob_create) &&
        so.Bind("hb_blob_destroy", lib->blob_destroy) &&
        so.Bind("hb_face_create", lib->face_create) &&
        so.Bind("hb_face_destroy", lib->face_destroy) &&
        so.Bind("hb_face_get_upem", lib->face_get_upem) &&
        so.Bind("hb_face_get_glyph_count", lib->face_get_glyph_count) &&
        so.Bind("hb_font_create", lib->font_create) &&
        so.Bind("hb_font_destroy", lib->font_destroy) &&
        so.Bind("hb_font_set_scale", lib->font_set_scale) &&
        so.Bind("hb_ot_font_set_funcs", lib->ot_font_set_funcs) &&
        so.Bind("hb_font_make_immutable", lib->font_make_immutable) &&
        so.Bind("hb_buffer_create", lib->buffer_create) &&
        so.Bind("hb_buffer_destroy", lib->buffer_destroy) &&
        so.Bind("hb_buffer_add_utf32", lib->buffer_add_utf32) &&
        so.Bind("hb_buffer_set_direction", lib->buffer_set_direction) &&
        so.Bind("hb_buffer_guess_segment_properties", lib->buffer_guess_segment_properties) &&
        so.Bind("hb_shape", lib->shape) &&
        so.Bind("hb_buffer_get_glyph_infos", lib->buffer_get_glyph_infos) &&
        so.Bind("hb_buffer_get_glyph_positions", lib->buffer_get_glyph_positions);
    if (!complete) return nullptr;
    so.Keep();  // loaded for the rest of the process
    return lib;
}

const HarfBuzzLibrary* HarfBuzz()
{
    if (g_replaced.load(std::memory_order_acquire))
        return g_replacement.load(std::memory_order_acquire);
    // Tried once: a library that is not there is not looked for on every run of text. Never
    // destroyed: shapers kept for the toolkit's shut-down, which may run after static objects
    // are gone, call it as they end.
    static const HarfBuzzLibrary* const lib = LoadHarfBuzz(kHarfBuzzLibraryName).release();
    return lib;
}

void ThrowHarfBuzzMissing(const char* function)
{
    const std::string message =
        std::string(kHarfBuzzLibraryName) +
        ", the library that shapes text, cannot be loaded: text whose letters join or carry "
        "marks is not laid out";
    throw LibraryMissing(message.c_str(), "library", __LINE__, __FILE__, function);
}

ReplacedHarfBuzz::ReplacedHarfBuzz(const HarfBuzzLibrary* library)
{
    g_replacement.store(library, std::memory_order_release);
    g_replaced.store(true, std::memory_order_release);
}

ReplacedHarfBuzz::~ReplacedHarfBuzz()
{
    g_replaced.store(false, std::memory_order_release);
    g_replacement.store(nullptr, std::memory_order_release);
}

}  // namespace Platform
}  // namespace mvn
