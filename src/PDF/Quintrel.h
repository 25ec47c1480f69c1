#pragma once
// mvn::Quintrel: the toolkit-wide static class: the toolkit mutex and the process-wide
// colour-management settings.

#include <mutex>

namespace mvn {

class UString;

class Quintrel {
public:
    // The toolkit-wide mutex, taken around every change of process-wide state.
    static std::recursive_mutex& GetMutex();

    // Mode 0 selects the Little CMS engine; any other mode turns colour management off. The
    // current engine is destroyed first.
    static void SetColorManagement(int mode);
    // Replace the engine's default DeviceRGB or DeviceCMYK profile by the ICC profile file at
    // `path`. Nothing happens while colour management is off. Throws "Unable to open file" or
    // "Bad profile"; the previous default then stays.
    static void SetDefaultDeviceRGBProfile(const UString& path);
    static void SetDefaultDeviceCMYKProfile(const UString& path);
};

}  // namespace mvn
