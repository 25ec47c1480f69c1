#include "PDF/Quintrel.h"

#include <exempi/xmp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/UString.h"
#include "Common/UnicodeUtils.h"
#include "Expat/XMLParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/ColorSpace.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/FallbackFonts.h"
#include "PDF/Font/FontRegistry.h"
#include "PDF/Font/FreeTypeLib.h"
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/TrueTypeFont.h"
#include "Platform/FileSystem.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/TempFile.h"

namespace mvn {

// The bytes of the built-in resource document (generated at build time).
namespace resource_doc {
const unsigned char* Data();
std::size_t Size();
}  // namespace resource_doc

namespace {

// The resource document; replaced and read under the toolkit mutex.
std::unique_ptr<SDF::SDFDoc> g_resource_doc;
// Whether the resource document is opened on its first request: set by Initialize, cleared by
// the first request, UnloadResourceDoc and Terminate; under the toolkit mutex. A document in
// embedded fonts alone never opens it.
bool g_resource_doc_pending = false;

// Set by Initialize, cleared by Terminate; read without the mutex.
std::atomic<bool> g_initialized{false};

// Whether the XMP toolkit runs (StartXMP); changed under the toolkit mutex.
std::atomic<bool> g_xmp_started{false};

// The lowest limit of open files the toolkit asks for.
constexpr rlim_t kOpenFiles = 2048;

// The toolkit's process-wide objects, each made on first use by its accessor, are all made
// here, before the main function, in one fixed order, so that they are destroyed at exit in the
// reverse order: the temporary-folder setting and the toolkit mutex, the device colour spaces,
// the font-file registry and the collection substitutes, the enumeration names, the FreeType
// lock, then the TrueType glyph-name map (made empty; the shut-down empties it again).
[[maybe_unused]] const bool g_process_objects = [] {
    SDF::TempFile::TempFolderSetting();
    Quintrel::GetMutex();
    PDF::ColorSpace::CreateDeviceGray();
    PDF::FontRegistry::GetFamilies();
    PDF::FontRegistry::GetCollectionFile(0);
    PDF::RegisterFieldTypeNames();
    PDF::RegisterActionTypeNames();
    PDF::RegisterAnnotTypeNames();
    PDF::RegisterLineEndingNames();
    PDF::RegisterFileAttachmentIconNames();
    PDF::RegisterTextIconNames();
    PDF::RegisterStampIconNames();
    PDF::RegisterToolModeNames();
    PDF::Fnt::GetFreeTypeLock();
    PDF::Fnt::FreeGlyphNameMaps();
    return true;
}();

// A process that ends without Terminate is stopped here. Registered by the first Initialize,
// after every object the shut-down uses exists, so it runs before any of them is destroyed.
void TerminateAtExit() { Quintrel::Terminate(); }

// Whether the file at `path` is a regular file that can be opened for reading (a FIFO would
// wait for a writer, a device holds no font).
bool CanRead(const UString& path)
{
    std::FILE* file = Platform::OpenRegularFile(path.ConvertToUtf8());
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

std::string Lower(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether the element just reported is open (has content) rather than an empty-element tag.
bool HasContent(const XML::XMLParser& parser) { return parser.m_depth == parser.m_event_depth + 1; }

// Registers one "subst" element: a "name" or "collection" attribute, then a "file" attribute.
void ReadSubst(const XML::XMLParser& parser)
{
    enum { e_none, e_collection, e_name } kind = e_none;
    std::string value;
    for (const char** a = parser.mp_attributes; a && a[0] && a[1]; a += 2) {
        const std::string name = Lower(a[0]);
        if (kind == e_none && name == "collection") {
            kind = e_collection;
            value = a[1];
        } else if (kind == e_none && name == "name") {
            kind = e_name;
            value = a[1];
        } else if (kind != e_none && name == "file") {
            const UString file(a[1], UString::e_utf8_bytes);
            if (kind == e_name) {
                Quintrel::AddFontSubst(value.c_str(), file);
                continue;
            }
            static const char* const kCollections[] = {"identity", "japan1", "japan2",
                                                       "gb1",      "cns1",   "korea1"};
            const std::string collection = Lower(value.c_str());
            for (int i = 0; i < Quintrel::e_collection_count; ++i) {
                if (collection == kCollections[i]) Quintrel::AddFontSubst(i, file);
            }
        }
    }
}

// Reads the children of a "fonts" element: the reader stands on the first of them. Afterwards
// the reader is back at the level of the "fonts" element.
void ParseConfig(XML::XMLParser& parser)
{
    do {
        // Other elements are passed over with their content.
        if (Lower(parser.mp_element_name) == "subst") ReadSubst(parser);
    } while (parser.Advance());
    --parser.m_target_depth;
}

// Raises the soft limit of open files to kOpenFiles, within the hard limit.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kOpenFiles) return;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? kOpenFiles : std::min(kOpenFiles, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Makes the profile of the file at `path` the engine's default of `space` (RGB or CMYK); throws
// when there is none or it cannot serve as that default. Only a regular file of at most
// Limits::kMaxProfileFileBytes is read: a FIFO or a device (which may never end) is refused at
// once, as a file that cannot be opened is. A profile cut short is refused before it is opened.
void SetDefaultProfileFile(const UString& path, CMS::ColorProfile::ColorSpaceType space,
                           const char* function)
{
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    if (engine == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    std::vector<std::uint8_t> bytes;
    if (!Platform::ReadRegularFile(path.ConvertToUtf8(), Limits::kMaxProfileFileBytes, bytes))
        throw Common::Exception("Unable to open file", "false", __LINE__, __FILE__, function);
    CMS::ColorProfile* prof =
        CMS::IsWholeProfile(bytes.data(), bytes.size())
            ? engine->OpenProfile(new Filters::ExtBufInputFilter(bytes.data(), bytes.size()),
                                  bytes.size())
            : nullptr;
    if (prof == nullptr)
        throw Common::Exception("Bad profile", "prof.get()", __LINE__, __FILE__, function);
    if (!engine->AdoptDefaultProfile(prof, space))
        throw Common::Exception("Bad profile", "engine->AdoptDefaultProfile(prof, space)", __LINE__,
                                __FILE__, function);
}

}  // namespace

std::recursive_mutex& Quintrel::GetMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void Quintrel::Initialize()
{
    if (g_initialized.load()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(GetMutex());
        if (g_initialized.load()) return;
        Uni::InitConversionTable();
        const int error = PDF::Fnt::InitFreeType();
        MVN_ASSERT(!error, "mvn::Quintrel::Initialize", "Could not initialize the font library.");
        PDF::Fnt::InitBase14Metrics();
        g_initialized.store(true);
        RaiseOpenFileLimit();
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // A document loaded before (LoadResourceDoc) stays.
        g_resource_doc_pending = g_resource_doc == nullptr;
    }
    static const bool at_exit_registered = std::atexit(TerminateAtExit) == 0;
    (void)at_exit_registered;
}

void Quintrel::Terminate()
{
    if (!g_initialized.load()) return;
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (!g_initialized.load()) return;
    SDF::SecurityManager::Terminate();
    PDF::Fnt::StdFontSingleton::Release();
    // The registered font files go; the substitutes of the character collections stay.
    UString collections[e_collection_count];
    for (int i = 0; i < e_collection_count; ++i)
        collections[i] = PDF::FontRegistry::GetCollectionFile(i);
    PDF::FontRegistry::Clear();
    for (int i = 0; i < e_collection_count; ++i)
        PDF::FontRegistry::SetCollectionFile(i, collections[i]);
    PDF::Fnt::FallbackFonts::ReleaseFaces();
    PDF::Fnt::DoneFreeType();
    PDF::Fnt::FreeBase14Metrics();
    PDF::Fnt::FreeGlyphNameMaps();
    CMS::CMSBase::ReplaceEngine(nullptr);
    g_resource_doc.reset();
    g_resource_doc_pending = false;
    if (g_xmp_started.load()) {
        xmp_terminate();
        g_xmp_started.store(false);
    }
    g_initialized.store(false);
}

bool Quintrel::StartXMP()
{
    if (g_xmp_started.load()) return true;
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (g_initialized.load() && !g_xmp_started.load() && xmp_init()) g_xmp_started.store(true);
    return g_xmp_started.load();
}

bool Quintrel::AddFontSubst(const char* name, const UString& path)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (name == nullptr || !CanRead(path)) return false;
    return PDF::FontRegistry::AddFontFile(path, name);
}

bool Quintrel::AddFontSubst(int collection, const UString& path)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (collection < 0 || collection >= e_collection_count || !CanRead(path)) return false;
    PDF::FontRegistry::SetCollectionFile(collection, path);
    return true;
}

UString Quintrel::GetCollectionFont(int collection)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    return PDF::FontRegistry::GetCollectionFile(collection);
}

void Quintrel::LoadConfigFile(const char* path_text)
{
    const boost::filesystem::path path(path_text ? path_text : "");
    // clang-format off
    MVN_ASSERT(boost::filesystem::exists(path), "mvn::Quintrel::LoadConfigFile",
               "Failed to find specified Quintrel configuration file.");
    // clang-format on
    // A regular file of bounded size only: a FIFO or a device (which may never end) is refused
    // at once.
    std::vector<std::uint8_t> bytes;
    // clang-format off
    MVN_ASSERT(Platform::ReadRegularFile(path.string(), Limits::kMaxConfigFileBytes, bytes),
               "mvn::Quintrel::LoadConfigFile",
               "Failed to read specified Quintrel configuration file.");
    // clang-format on
    Filters::ExtBufInputFilter file(bytes.data(), bytes.size());
    Filters::FilterReader reader(file);
    XML::XMLParser parser(reader);
    // Every element is visited, depth first; after an element "config", every element "fonts"
    // that has content is read.
    bool config_seen = false;
    for (;;) {
        if (!parser.Advance()) {
            if (parser.m_target_depth == 0) break;
            --parser.m_target_depth;
            continue;
        }
        const std::string name = Lower(parser.mp_element_name);
        const bool has_content = HasContent(parser);
        if (!config_seen) {
            config_seen = name == "config";
        } else if (name == "fonts" && has_content) {
            ++parser.m_target_depth;
            if (parser.Advance())
                ParseConfig(parser);
            else
                --parser.m_target_depth;
            continue;
        }
        if (has_content) ++parser.m_target_depth;
    }
}

bool Quintrel::IsInitialized() { return g_initialized.load(); }

void Quintrel::SetColorManagement(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    CMS::CMSBase::ReplaceEngine(nullptr);
    if (mode == 0) CMS::CMSBase::ReplaceEngine(CMS::CMSBase::CreateLittleCMS());
}

void Quintrel::SetDefaultDeviceRGBProfile(const UString& path)
{
    SetDefaultProfileFile(path, CMS::ColorProfile::e_rgb,
                          "mvn::Quintrel::SetDefaultDeviceRGBProfile");
}

void Quintrel::SetDefaultDeviceCMYKProfile(const UString& path)
{
    SetDefaultProfileFile(path, CMS::ColorProfile::e_cmyk,
                          "mvn::Quintrel::SetDefaultDeviceCMYKProfile");
}

SDF::SDFDoc* Quintrel::GetResourceDoc()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (g_resource_doc_pending) LoadResourceDoc();
    return g_resource_doc.get();
}

void Quintrel::LoadResourceDoc()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    g_resource_doc_pending = false;
    try {
        auto doc = std::make_unique<SDF::SDFDoc>(
            new Filters::ExtBufInputFilter(resource_doc::Data(), resource_doc::Size()));
        g_resource_doc = std::move(doc);
    } catch (...) {
        // The document stays as it was.
    }
}

void Quintrel::UnloadResourceDoc()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    g_resource_doc_pending = false;
    g_resource_doc.reset();
}

}  // namespace mvn
