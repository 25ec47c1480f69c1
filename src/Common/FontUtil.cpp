#include "Common/FontUtil.h"

#include <cstring>

namespace mvn::Common {

bool FontUtil::IsHintedFontName(const char* name)
{
    if (name == nullptr) return false;
    // The question marks are literal characters of the names.
    static const char* const hinted[] = {
        "DFKaiSho-SB", "DFKaiShu", "DFKai-SB", "HuaTianKaiTi?", "HuaTianSongTi?",
        "MingLiU",     "PMingLiU", "MingLi43", "ATC",           "Mincho"};
    for (const char* text : hinted)
        if (std::strstr(name, text) != nullptr) return true;
    return false;
}

}  // namespace mvn::Common
