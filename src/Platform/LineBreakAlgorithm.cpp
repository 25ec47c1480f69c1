#include "Platform/LineBreakAlgorithm.h"

#include <vector>

#include "Platform/UnibreakLibrary.h"

namespace mvn {
namespace Platform {
namespace linebreak {

const UnibreakLibrary* Installed() { return Unibreak(); }

bool Breaks(const char16_t* text, std::size_t n, After* after, const UnibreakLibrary* library)
{
    if (!library) return false;
    if (n == 0) return true;
    static_assert(sizeof(utf16_t) == sizeof(char16_t));
    // The library's data of Debian's version has classes that its rules do not take, and it
    // stops the program on them. The regional indicators (two make a flag) stand in as a
    // letter beyond the first plane, U+10000, which holds to the next one and breaks from the
    // ideographs beside it as they do; U+FFFF, a noncharacter that breaks as a letter does, as
    // U+FFFD.
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < n; ++i) {
        const bool indicator =
            text[i] == 0xD83C && i + 1 < n && text[i + 1] >= 0xDDE6 && text[i + 1] <= 0xDDFF;
        if (!indicator && text[i] != 0xFFFF) continue;
        if (units.empty()) units.assign(text, text + n);
        if (indicator) {
            units[i] = 0xD800;
            units[i + 1] = 0xDC00;
            ++i;
        } else {
            units[i] = 0xFFFD;
        }
    }
    std::vector<char> breaks(n);
    library->set_linebreaks_utf16(
        reinterpret_cast<const utf16_t*>(units.empty() ? text : units.data()), n, nullptr,
        breaks.data());
    for (std::size_t i = 0; i < n; ++i) {
        switch (breaks[i]) {
        case LINEBREAK_MUSTBREAK: after[i] = After::e_must; break;
        case LINEBREAK_ALLOWBREAK: after[i] = After::e_allowed; break;
        default: after[i] = After::e_none; break;
        }
    }
    return true;
}

}  // namespace linebreak
}  // namespace Platform
}  // namespace mvn
