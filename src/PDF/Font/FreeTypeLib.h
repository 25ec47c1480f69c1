#pragma once
// The process-wide FreeType state of the font layer, without FreeType types: the library handle
// (started by the toolkit's start-up, or on first use) and the one lock around every FreeType
// call. Lock order in font code: the toolkit mutex, then the FreeType lock, then the glyph-name
// map lock; Unicode tables and CMaps are built before the FreeType lock is taken.

#include <mutex>

namespace mvn::PDF::Fnt {

// The lock taken around every FreeType call. Recursive, so that a locked section may open a
// face or release one.
std::recursive_mutex& GetFreeTypeLock();

using FreeTypeLock = std::lock_guard<std::recursive_mutex>;

// Starts the FreeType library when it is not running; FreeType's error code (0 on success).
int InitFreeType();
// Stops the library. Every face must have been released before.
void DoneFreeType();

}  // namespace mvn::PDF::Fnt
