#pragma once
// Pins the system fonts the toolkit sees to the fixture folder (and the Japanese faces when
// installed) for the life of the object, through the project's fontconfig file; the previous
// configuration is read again afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/SystemFonts.h"
#include "Support/SfntFixtures.h"

namespace mvn {
namespace test {

class PinnedSystemFonts {
public:
    PinnedSystemFonts()
    {
        if (const char* old = std::getenv("FONTCONFIG_FILE")) m_previous = old;
        setenv("FONTCONFIG_FILE", FixtureFontsConf().c_str(), 1);
        Platform::ReloadSystemFonts();
    }
    ~PinnedSystemFonts()
    {
        if (m_previous) {
            setenv("FONTCONFIG_FILE", m_previous->c_str(), 1);
        } else {
            unsetenv("FONTCONFIG_FILE");
        }
        Platform::ReloadSystemFonts();
    }
    PinnedSystemFonts(const PinnedSystemFonts&) = delete;
    PinnedSystemFonts& operator=(const PinnedSystemFonts&) = delete;

    static bool JapaneseInstalled()
    {
        return !Platform::ListSystemFaces(Platform::e_charset_japanese)->empty();
    }

private:
    std::optional<std::string> m_previous;
};

}  // namespace test
}  // namespace mvn
