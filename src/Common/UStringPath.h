#pragma once
// UString from a file-system path (kept apart from UString.h so that the string header stays
// light).

#include "Common/UString.h"

#include <filesystem>

namespace mvn {
namespace Common {

// The path's text before the first zero (UTF-8 on this platform).
UString UStringFromPath(const std::filesystem::path& path);

}  // namespace Common
}  // namespace mvn
