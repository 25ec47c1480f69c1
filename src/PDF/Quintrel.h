#pragma once
// mvn::Quintrel: the toolkit-wide static class: the start-up and shut-down of the toolkit, the
// toolkit mutex, the built-in resource document and the process-wide colour-management settings.
//
// A process starts the toolkit once with Initialize before any document is opened and stops it
// with Terminate. A process that ends without Terminate is stopped at exit all the same, so
// that nothing the toolkit holds outlives it.

#include <mutex>

namespace mvn {

class UString;
namespace SDF {
class SDFDoc;
}

class Quintrel {
public:
    // Starts the toolkit: the Unicode conversion table, FreeType, the standard-font width
    // tables, the open-file limit (raised to at least 2048 where the system allows), the C
    // random generator (seeded from the time) and the built-in resource document, which is
    // opened on its first request (GetResourceDoc). The XMP toolkit starts on first use
    // (StartXMP). Does nothing when the toolkit runs. Throws "Could not initialize the font
    // library." when FreeType does not start; the toolkit then stays stopped.
    static void Initialize();
    // Stops the toolkit: releases the security-handler registry, the standard fonts, the
    // registered font files, FreeType, the standard-font width tables and glyph-name maps, the
    // colour-management engine, the resource document and the XMP toolkit. Does nothing when
    // the toolkit is stopped.
    static void Terminate();
    static bool IsInitialized();
    // Starts the XMP toolkit unless it runs: called before the first use of exempi by code that
    // reads or writes XMP metadata. Starting it costs a few milliseconds, which a process that
    // never touches XMP does not pay. Terminate stops it. False when it cannot start or the
    // toolkit is stopped.
    static bool StartXMP();

    // The toolkit-wide mutex, taken around every change of process-wide state.
    static std::recursive_mutex& GetMutex();

    // Mode 0 selects the Little CMS engine; any other mode turns colour management off. The
    // current engine is destroyed first.
    static void SetColorManagement(int mode);
    // Replace the engine's default DeviceRGB or DeviceCMYK profile by the ICC profile file at
    // `path`. Nothing happens while colour management is off. Throws "Unable to open file" or
    // "Bad profile" (also for a profile cut short, or one that cannot serve as that default:
    // see mvn::CMS::CMSBase::AdoptDefaultProfile); the previous default then stays.
    static void SetDefaultDeviceRGBProfile(const UString& path);
    static void SetDefaultDeviceCMYKProfile(const UString& path);

    // Registers the font file at `path` as the substitute for the font `name` (UTF-8) in the
    // font-file registry. The file must exist and be readable. False when it is not
    // registered.
    static bool AddFontSubst(const char* name, const UString& path);
    // Character collections of substitute fonts (the "collection" of the configuration file).
    enum Collection {
        e_identity = 0,
        e_japan1 = 1,
        e_japan2 = 2,
        e_gb1 = 3,
        e_cns1 = 4,
        e_korea1 = 5,
        e_collection_count = 6
    };
    // Stores the font file at `path` as the substitute font of a character collection (0 to 5).
    // False, with the entry unchanged, when the file cannot be read or the index is outside.
    static bool AddFontSubst(int collection, const UString& path);
    // The substitute font file of a collection; empty when none was stored. Kept across
    // Terminate.
    static UString GetCollectionFont(int collection);

    // Reads the configuration file at `path` (UTF-8): inside an element "config", every element
    // "fonts" holds "subst" elements that name a font ("name") or a character collection
    // ("collection": identity, japan1, japan2, gb1, cns1, korea1) and its substitute file
    // ("file"), in that order; element and attribute names and collection names are compared
    // in lower case. Entries whose file cannot be read are skipped. Throws "Failed to find
    // specified Quintrel configuration file." when there is no file, and "XML Parsing error"
    // where the XML is not well formed (entries read before stay registered).
    static void LoadConfigFile(const char* path);

    // The built-in resource document, or null when it is not loaded; after Initialize the first
    // request opens it. Its trailer holds "C",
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
