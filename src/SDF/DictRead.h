#pragma once
// Reading dictionary entries with a value for when they are absent.

#include <cstdint>

#include "SDF/Obj.h"

namespace mvn::SDF {

// The entry `key` of a dictionary as a number, or `absent` when the dictionary is null or has
// no such entry (a null value counts as absent). A value that is not a number throws, as
// GetNumber does.
double GetNumberOr(Obj* dict, const Name& key, double absent);
// The same as an integer (Common::TruncToInt32).
std::int32_t GetIntOr(Obj* dict, const Name& key, std::int32_t absent);
// The entry as a boolean; a value that is not a boolean throws, as GetBool does.
bool GetBoolOr(Obj* dict, const Name& key, bool absent);

}  // namespace mvn::SDF
