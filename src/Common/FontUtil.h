#pragma once
// mvn::Common::FontUtil: small services on font data shared by the font classes and font
// creation.

namespace mvn::Common {

class FontUtil {
public:
    // True for the names of CJK fonts whose glyphs are built by their hinting programs (such as
    // MingLiU or a name containing "Mincho"): their glyphs are loaded hinted.
    static bool IsHintedFontName(const char* name);
};

}  // namespace mvn::Common
