// ICU, the library of Unicode's text rules that generated text is laid out by (the order of
// right-to-left text, the places its lines may break), loaded when the first text that needs
// them is laid out rather than when the program starts, as the shaping library is
// (Platform/HarfBuzzLibrary.h): programs that never lay out such text map neither it nor the
// thirty megabytes of its data.
#pragma once

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace mvn {
namespace Platform {

// The calls of ICU that the layout of generated text makes.
struct IcuLibrary {
    decltype(&::ubidi_openSized) bidi_open = nullptr;
    decltype(&::ubidi_close) bidi_close = nullptr;
    decltype(&::ubidi_setPara) bidi_set_paragraph = nullptr;
    decltype(&::ubidi_setLine) bidi_set_line = nullptr;
    decltype(&::ubidi_getParaLevel) bidi_paragraph_level = nullptr;
    decltype(&::ubidi_getLevels) bidi_levels = nullptr;
    decltype(&::ubidi_getVisualMap) bidi_visual_map = nullptr;
    decltype(&::u_charMirror) mirror = nullptr;
    decltype(&::ubrk_open) break_open = nullptr;
    decltype(&::ubrk_close) break_close = nullptr;
    decltype(&::ubrk_next) break_next = nullptr;
    decltype(&::ubrk_getRuleStatus) break_status = nullptr;
};

// The shared object of the ICU the headers describe ("libicuuc.so.72"), as errors name it.
extern const char* const kIcuLibraryName;

// The library of shared object `name` with all of these calls, each by the name the headers
// give it (with their version's suffix); null when it cannot be loaded or lacks one of them (it
// is closed again then). A library returned stays loaded until exit.
std::unique_ptr<const IcuLibrary> LoadIcu(const char* name);

// The library text is laid out with: the installed one, loaded once per process on the first
// call (null when it is not installed or lacks one of the calls, and then on every later call
// too; never unloaded), or the one a ReplacedIcu puts in its place.
const IcuLibrary* Icu();

// `library` itself; where it is null, throws LibraryMissing (Platform/SharedLibrary.h) naming
// the installed library, raised by `function`: text that needs its rules is not laid out
// without them.
const IcuLibrary& RequireIcu(const IcuLibrary* library, const char* function);

// Puts `library` (null: none) in the place of the installed one for the life of the object, as
// on a machine with that library or without any; for tests. Not nested, nor made while text is
// laid out on another thread.
class ReplacedIcu {
public:
    explicit ReplacedIcu(const IcuLibrary* library);
    ~ReplacedIcu();
    ReplacedIcu(const ReplacedIcu&) = delete;
    ReplacedIcu& operator=(const ReplacedIcu&) = delete;
};

}  // namespace Platform
}  // namespace mvn
