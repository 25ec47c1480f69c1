#pragma once
// The built-in default profiles, stored in the program as zlib streams. The build generates
// their data: the RGB profile is the sRGB profile made by Little CMS, the CMYK profile a press
// CMYK output profile taken from the system's profile collection.

#include <cstddef>

namespace mvn {
namespace CMS {

extern const unsigned char g_builtin_rgb_profile[];
extern const std::size_t g_builtin_rgb_profile_size;
extern const unsigned char g_builtin_cmyk_profile[];
extern const std::size_t g_builtin_cmyk_profile_size;

}  // namespace CMS
}  // namespace mvn
