// The graphics state: defaults, the change list, the transform rules, shared arrays and the
// name maps of rendering intents and blend modes.

#include "PDF/GState.h"

#include <gtest/gtest.h>

namespace {

using mvn::PDF::GetBlendModeFromName;
using mvn::PDF::GetRenderingIntentFromName;

TEST(GStateNames, RenderingIntents)
{
    struct Case {
        const char* name;
        int intent;
    };
    const Case cases[] = {
        {"AbsoluteColorimetric", 0},
        {"RelativeColorimetric", 1},
        {"Saturation", 2},
        {"Perceptual", 3},
        {"", 4},
        {"perceptual", 4},
        {"Perceptual ", 4},
        {"Foo", 4},
        {nullptr, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRenderingIntentFromName(c.name), c.intent) << (c.name ? c.name : "null");
}

TEST(GStateNames, BlendModes)
{
    struct Case {
        const char* name;
        int mode;
    };
    const Case cases[] = {
        {"Compatible", 0}, {"Normal", 1},      {"Multiply", 2},   {"Screen", 3},
        {"Difference", 4}, {"Darken", 5},      {"Lighten", 6},    {"ColorDodge", 7},
        {"ColorBurn", 8},  {"Exclusion", 9},   {"HardLight", 10}, {"Overlay", 11},
        {"SoftLight", 12}, {"Luminosity", 13}, {"Hue", 14},       {"Saturation", 15},
        {"Color", 16},     {"N", -1},          {"", -1},          {"normal", -1},
        {"Normal2", -1},   {"Colo", -1},       {"Foo", -1},       {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBlendModeFromName(c.name), c.mode) << (c.name ? c.name : "null");
}

}  // namespace
