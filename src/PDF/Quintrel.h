#pragma once
// mvn::Quintrel: the toolkit-wide static class: the toolkit mutex and the process-wide
// colour-management settings.

#include <mutex>

namespace mvn {

class UString;
namespace SDF {
class SDFDoc;
}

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

    // The built-in resource document, or null when it is not loaded. Its trailer holds "C",
    // the predefined CMap streams by CMap name, and "F", the font dictionaries of the standard
    // 14 fonts by font name.
    static SDF::SDFDoc* GetResourceDoc();
    // Opens the built-in resource document over the bytes carried in the program (not copied)
    // and replaces the previous one. An error while opening leaves the document as it was.
    static void LoadResourceDoc();
    // Destroys the resource document.
    static void UnloadResourceDoc();
};

}  // namespace mvn
