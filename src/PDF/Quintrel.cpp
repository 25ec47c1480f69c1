#include "PDF/Quintrel.h"

#include <cstdint>
#include <memory>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/StdFile.h"
#include "PDF/Color/CMSBase.h"
#include "SDF/SDFDoc.h"

namespace mvn {

// The bytes of the built-in resource document (generated at build time).
namespace resource_doc {
const unsigned char* Data();
std::size_t Size();
}  // namespace resource_doc

namespace {

// The resource document; replaced and read under the toolkit mutex.
std::unique_ptr<SDF::SDFDoc> g_resource_doc;

// The engine's profile of the file at `path`; throws when there is none.
CMS::ColorProfile* OpenProfileFile(CMS::CMSBase& engine, const UString& path, const char* function)
{
    std::unique_ptr<Filters::StdFile> file;
    std::int64_t size = 0;
    try {
        file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_open_read);
        size = Filters::GetFilterSize(*file);
    } catch (...) {
        file.reset();
    }
    if (file == nullptr)
        throw Common::Exception("Unable to open file", "false", __LINE__, __FILE__, function);
    CMS::ColorProfile* prof =
        engine.OpenProfile(file.release(), size > 0 ? static_cast<std::size_t>(size) : 0);
    if (prof == nullptr)
        throw Common::Exception("Bad profile", "prof.get()", __LINE__, __FILE__, function);
    return prof;
}

}  // namespace

std::recursive_mutex& Quintrel::GetMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void Quintrel::SetColorManagement(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    CMS::CMSBase::ReplaceEngine(nullptr);
    if (mode == 0) CMS::CMSBase::ReplaceEngine(CMS::CMSBase::CreateLittleCMS());
}

void Quintrel::SetDefaultDeviceRGBProfile(const UString& path)
{
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    if (engine == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    engine->SetDefaultRGBProfile(
        OpenProfileFile(*engine, path, "mvn::Quintrel::SetDefaultDeviceRGBProfile"));
}

void Quintrel::SetDefaultDeviceCMYKProfile(const UString& path)
{
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    if (engine == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    engine->SetDefaultCMYKProfile(
        OpenProfileFile(*engine, path, "mvn::Quintrel::SetDefaultDeviceCMYKProfile"));
}

SDF::SDFDoc* Quintrel::GetResourceDoc()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    return g_resource_doc.get();
}

void Quintrel::LoadResourceDoc()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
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
    g_resource_doc.reset();
}

}  // namespace mvn
