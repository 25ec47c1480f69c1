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
    std::vector<char> breaks(n);
    library->set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(text), n, nullptr,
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
