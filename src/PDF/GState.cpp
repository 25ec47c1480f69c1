/*
 * Translates the names of rendering intents and blend modes into the GState codes, and passes a
 * matrix on to the overload of SetTransform that takes six numbers. The two lookups keep no state
 * and match whole names, case included.
 */
#include "PDF/GState.h"

#include <cstring>

namespace mvn {
namespace PDF {

GState::~GState() = default;

void GState::SetTransform(const Common::Matrix2D& mtx)
{
    SetTransform(mtx.m_a, mtx.m_b, mtx.m_c, mtx.m_d, mtx.m_h, mtx.m_v);
}

int GetRenderingIntentFromName(const char* name)
{
    // A null name gets the same answer as an unknown one, and strcmp must not receive it.
    if (name == nullptr) return GState::e_other_intent;
    if (std::strcmp(name, "RelativeColorimetric") == 0) return GState::e_relative_colorimetric;
    if (std::strcmp(name, "AbsoluteColorimetric") == 0) return GState::e_absolute_colorimetric;
    if (std::strcmp(name, "Saturation") == 0) return GState::e_saturation;
    if (std::strcmp(name, "Perceptual") == 0) return GState::e_perceptual;
    return GState::e_other_intent;
}

int GetBlendModeFromName(const char* name)
{
    // The tests run in this order so that name[1] is read only when name[0] is not the terminator.
    // No entry is shorter than two characters.
    if (name == nullptr || name[0] == '\0' || name[1] == '\0') return -1;
    struct Entry {
        const char* name;
        int mode;
    };
    // Only the names that start with the same letter are compared.
    static constexpr Entry k_modes[] = {
        {"Compatible", GState::e_bl_compatible},
        {"Normal", GState::e_bl_normal},
        {"Multiply", GState::e_bl_multiply},
        {"Screen", GState::e_bl_screen},
        {"Difference", GState::e_bl_difference},
        {"Darken", GState::e_bl_darken},
        {"Lighten", GState::e_bl_lighten},
        {"ColorDodge", GState::e_bl_color_dodge},
        {"ColorBurn", GState::e_bl_color_burn},
        {"Exclusion", GState::e_bl_exclusion},
        {"HardLight", GState::e_bl_hard_light},
        {"Overlay", GState::e_bl_overlay},
        {"SoftLight", GState::e_bl_soft_light},
        {"Luminosity", GState::e_bl_luminosity},
        {"Hue", GState::e_bl_hue},
        {"Saturation", GState::e_bl_saturation},
        {"Color", GState::e_bl_color},
    };
    for (const Entry& e : k_modes) {
        // The full comparison still decides, since Color, ColorDodge, ColorBurn and Compatible
        // share a first letter.
        if (e.name[0] == name[0] && std::strcmp(e.name, name) == 0) return e.mode;
    }
    return -1;
}

}  // namespace PDF
}  // namespace mvn
