#include "SDF/SDFLinarDoc.h"

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/SaveLock.h"
#include "SDF/TempFile.h"

namespace mvn {
namespace SDF {

namespace {

// Runs `save`; every error becomes one linearization error, raised after `mp_linfo` is gone.
template <typename Fn>
void GuardedLinearSave(std::unique_ptr<LinInfo>& linfo, Fn save)
{
    bool exception_during_lin = false;
    std::string message;
    try {
        save();
    } catch (const Common::Exception& e) {
        exception_during_lin = true;
        message = std::string("An error occurred during linearization: ") + e.GetMessage();
    } catch (...) {
        exception_during_lin = true;
        message = "An unknown error occurred during linearization.";
    }
    linfo.reset();
    MVN_ASSERT(!exception_during_lin, "mvn::SDF::SDFLinarDoc::Save", message.c_str());
}

}  // namespace

SDFLinarDoc::SDFLinarDoc(Filters::Filter* input) : SDFDoc(input, true, 0) {}

SDFLinarDoc::~SDFLinarDoc() = default;

void SDFLinarDoc::Save(const std::uint8_t*& out_buf, std::size_t& out_size, std::uint32_t flags,
                       SaveProgress* progress, const char* header)
{
    if (!(flags & e_linear_layout)) {
        SDFDoc::Save(out_buf, out_size, flags, progress, header);
        return;
    }
    DocImpl& doc = *GetImpl();
    doc.SetHexStrings((flags & e_strings_in_hex) != 0);
    doc.CheckSavable();
    doc.PrepareForSave(progress);
    GuardedLinearSave(mp_linfo, [&]() {
        auto mem = std::make_unique<Filters::MemoryFilter>(65536, false);
        SaveLinearized(*mem, header, (flags & e_no_object_streams) == 0);
        out_size = static_cast<std::size_t>(mem->Count());
        mem->SetAsInputFilter();
        out_buf = mem->GetBuffer();
        doc.ReOpen(mem.release());
        // The file the document was read from no longer matches it.
        doc.SetInputPath(UString());
    });
}

void SDFLinarDoc::Save(const UString& path, std::uint32_t flags, SaveProgress* progress,
                       const char* header)
{
    if (!(flags & e_linear_layout)) {
        SDFDoc::Save(path, flags, progress, header);
        return;
    }
    SaveLock lock(path);
    DocImpl& doc = *GetImpl();
    doc.CheckSavable();
    doc.PrepareForSave(progress);
    doc.SetHexStrings((flags & e_strings_in_hex) != 0);
    GuardedLinearSave(mp_linfo, [&]() {
        std::unique_ptr<TempFile> temp = doc.NewSaveTempFile(path);
        {
            std::unique_ptr<Filters::Filter> out(temp->CreateOutputFilter());
            SaveLinearized(*out, header, (flags & e_no_object_streams) == 0);
        }
        // The document reads the new file (or, when it cannot be moved onto the target, the
        // kept temporary file, and the error is raised): never the old file, whose object
        // numbers no longer match the renumbered document.
        doc.AdoptSavedFile(std::move(temp), path);
    });
    lock.Commit();
}

}  // namespace SDF
}  // namespace mvn
