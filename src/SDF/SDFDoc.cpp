/*
 * Gives callers one handle on a document: most methods pass straight to the DocImpl behind
 * mp_impl, and the rest build on those forwarded calls. The private fonts live in the document's
 * own catalog, so they travel with its objects instead of being held in this class. The default
 * font is imported from a second, short-lived document opened on embedded data. SDFDocLock at the
 * end ties the document's lock to a scope and remembers whether it holds it, so that each lock it
 * takes is released once.
 */
#include "SDF/SDFDoc.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "Common/Exception.h"
#include "Common/MD5.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FlateDecode.h"
#include "Filters/StdFile.h"
#include "Platform/Random.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DictRead.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/SaveLock.h"

namespace mvn {

// The bytes of the built-in font document, zlib-compressed (generated at build time).
namespace def_font_doc {
const unsigned char* Data();
std::size_t Size();
}  // namespace def_font_doc

namespace SDF {

SDFDoc::SDFDoc(Filters::Filter* input, bool check_root, int collect_level)
{
    UString path;
    // The path is read before the input is handed over, because the implementation owns the input
    // from then on. Other kinds of input leave the path empty, and no path is set.
    if (auto* file = dynamic_cast<Filters::StdFile*>(input)) {
        path = file->GetFilePath();
    }
    // The implementation sets mp_impl itself, so that objects can reach it while it opens.
    auto* impl = new DocImpl(this, input, check_root, collect_level);
    mp_impl = impl;
    if (!path.IsEmpty()) {
        impl->SetInputPath(path);
    }
}

// CreateNew runs in the body, after mp_impl is set, so the implementation can already be reached
// through this handle.
SDFDoc::SDFDoc() : mp_impl(new DocImpl()) { mp_impl->CreateNew(this); }

SDFDoc::SDFDoc(DocImpl* impl, bool owns) : mp_impl(impl), m_owns(owns) {}

SDFDoc::~SDFDoc()
{
    if (m_owns) {
        delete mp_impl;
    }
}

void SDFDoc::Save(const std::uint8_t*& out_buf, std::size_t& out_size, std::uint32_t flags,
                  SaveProgress* progress, const char* header)
{
    mp_impl->Save(out_buf, out_size, progress, header, flags);
}

void SDFDoc::Save(const UString& path, std::uint32_t flags, SaveProgress* progress,
                  const char* header)
{
    // Taken before any saving work, so a target that cannot be written fails early. If Save
    // throws, Commit is skipped and the lock's destructor removes the file if the lock had created
    // it.
    SaveLock lock(path);
    mp_impl->Save(path, progress, header, flags);
    lock.Commit();
}

void SDFDoc::LinO(bool) {}

Obj* SDFDoc::GetObj(std::uint32_t num) { return mp_impl->GetObj(num); }
Obj* SDFDoc::GetRoot() { return mp_impl->GetRoot(); }
Obj* SDFDoc::GetTrailer() { return mp_impl->GetTrailer(); }
Obj* SDFDoc::AddObj(Obj* obj) { return mp_impl->AddObj(obj); }
std::size_t SDFDoc::XRefSize() { return mp_impl->XRefSize(); }
bool SDFDoc::IsModified() { return mp_impl->IsModified(); }
bool SDFDoc::IsCollectingIssues() { return mp_impl->GetCollectLevel() != 0; }
SecurityHandler* SDFDoc::GetSecurityHandler() { return mp_impl->GetSecurityHandler(); }
bool SDFDoc::InitSecurityHandler() { return mp_impl->InitSecurityHandler(false); }
bool SDFDoc::InitStdSecurityHandler(const char* password)
{
    return mp_impl->InitStdSecurityHandler(password);
}
void SDFDoc::Lock() { mp_impl->Lock(); }
void SDFDoc::Unlock() { mp_impl->Unlock(); }
bool SDFDoc::TryLock(int ms) { return mp_impl->TryLock(ms); }
int SDFDoc::GetLockDepth() { return mp_impl->GetLockDepth(); }
bool SDFDoc::IsDownloading() { return mp_impl->IsDownloading(); }

Obj* SDFDoc::CreateIndirectNull() { return AddObj(new Null()); }
Obj* SDFDoc::CreateIndirectDict() { return AddObj(new Dict()); }
Obj* SDFDoc::CreateIndirectArray() { return AddObj(new Array()); }

Obj* SDFDoc::CreateIndirectStream(const std::uint8_t* bytes, std::size_t length,
                                  Filters::Filter* encoder)
{
    return FileStream::CreateIndirect(*this, bytes, length, encoder);
}

Obj* SDFDoc::CreateIndirectStream(Filters::FilterReader& reader, Filters::Filter* encoder)
{
    return FileStream::CreateIndirect(*this, reader, encoder);
}

// Both the getter and the setter come through here, so even looking up a font can add the two
// dictionaries to the catalog.
Obj* SDFDoc::PrivateFonts()
{
    Obj* root = GetRoot();
    Obj* priv = root->FindObj("__quintrel_private");
    if (!priv) {
        priv = root->PutDict("__quintrel_private");
    }
    Obj* fonts = priv->FindObj("Font");
    if (!fonts) {
        fonts = priv->PutDict("Font");
    }
    return fonts;
}

bool SDFDoc::QueueJBIG2Image(Obj* image)
{
    // The queue stores only an object number, which means nothing for a direct object and would
    // name a different object if the image came from another document.
    if (!image || !image->IsIndirect() || image->GetDoc() != this) {
        return false;
    }
    Obj* stream = image->Resolve();
    if (!stream || !stream->IsStream()) {
        return false;
    }
    // An ImageMask may leave out BitsPerComponent, as its depth is one bit by definition, so the
    // flag alone is enough. Without the flag a missing entry reads as 0 and the image is refused,
    // as is one with 8.
    const bool one_bit =
        GetBoolOr(stream, "ImageMask", false) || GetIntOr(stream, "BitsPerComponent", 0) == 1;
    if (!one_bit) {
        return false;
    }
    mp_impl->QueueJBIG2Image(image->GetObjNum());
    return true;
}

void SDFDoc::SetJBIG2GroupSize(int size) { mp_impl->SetJBIG2GroupSize(size); }

void SDFDoc::SetJBIG2Threshold(double threshold) { mp_impl->SetJBIG2Threshold(threshold); }

Obj* SDFDoc::ImportObj(Obj* obj) { return mp_impl->ImportObj(obj); }

std::vector<Obj*> SDFDoc::ImportObjs(const std::vector<Obj*>& obj_list)
{
    return mp_impl->ImportObjs(obj_list);
}

void SDFDoc::PutPrivateFont(const char* name, Obj* font) { PrivateFonts()->Put(name, font); }

Obj* SDFDoc::GetPrivateFont(const char* name) { return PrivateFonts()->FindObj(name); }

Obj* SDFDoc::CreateDefFont()
{
    if (Obj* font = GetPrivateFont("ArialUni")) {
        return font;
    }
    auto* stored = new Filters::ExtBufInputFilter(def_font_doc::Data(), def_font_doc::Size());
    // The catalog check is off because the font is looked up directly in the trailer. This
    // document is local and closes on return, so the font has to be imported before then and only
    // the copy may be kept.
    SDFDoc source(new Filters::FlateDecode(stored, 4096), false, 0);
    Obj* font = source.GetTrailer()->FindObj("ArialUni");
    if (!font) {
        MVN_ASSERT(false, "mvn::SDF::SDFDoc::CreateDefFont", "Missing font");
    }
    Obj* copy = ImportObj(font);
    // Storing the copy under the name tested at the top makes later calls return it without
    // unpacking the font data again.
    PutPrivateFont("ArialUni", copy);
    return copy;
}

void SDFDoc::GenerateID(std::uint8_t out[16])
{
    // Table size, the document's identity, the time, 40 random 16-bit values, the time again;
    // the rest of the block stays zero.
    std::uint8_t block[256] = {};
    auto put32 = [&block](std::size_t at, std::uint32_t v) { std::memcpy(block + at, &v, 4); };
    put32(0, static_cast<std::uint32_t>(XRefSize()));
    const auto address = reinterpret_cast<std::uintptr_t>(mp_impl->FindEntry(0));
    // Folds the upper half of the address into the lower, so both count in 32 bits:
    // 0x00007F1234567890 gives 0x34567890 ^ 0x00007F12 = 0x34560782. Widening to 64 bits first
    // keeps the shift by 32 defined where pointers have 32 bits.
    put32(4, static_cast<std::uint32_t>(address ^ (static_cast<std::uint64_t>(address) >> 32)));
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    put32(8, now);
    Platform::RandomBytes(block + 12, 80);
    put32(92, now);
    // All 256 bytes are hashed, including the zeros from offset 96 on. The time and random values
    // make each call give a new identifier, so a caller that needs the same one twice must keep
    // it.
    Common::MD5(block, sizeof block, out);
}

void SDFDoc::RequestObjects(const std::vector<Obj*>& objects)
{
    if (!IsDownloading()) {
        return;
    }
    // Being a requester is a separate interface that an input filter may implement, hence the cast
    // at run time; an input without it is left alone.
    if (auto* requester = dynamic_cast<ObjectRequester*>(mp_impl->GetInput())) {
        requester->RequestObjects(objects);
    }
}

// SDFDocLock ------------------------------------------------------------------------------------

SDFDocLock::SDFDocLock(SDFDoc& doc) : mp_doc(&doc)
{
    mp_doc->Lock();
    m_held = true;
}

SDFDocLock::SDFDocLock(SDFDoc& doc, bool try_once) : mp_doc(&doc)
{
    if (try_once) {
        // The attempt may fail without an exception, so the caller has to ask IsHeld before
        // touching the document.
        m_held = mp_doc->TryLock(0);
    } else {
        mp_doc->Lock();
        m_held = true;
    }
}

SDFDocLock::~SDFDocLock()
{
    if (m_held) {
        mp_doc->Unlock();
    }
}

void SDFDocLock::Unlock()
{
    if (m_held) {
        mp_doc->Unlock();
        // Clearing the flag keeps the destructor, or a second Unlock, from releasing a lock this
        // object no longer holds.
        m_held = false;
    }
}

bool SDFDocLock::TryLock()
{
    // A lock already held is not taken again, which would raise the depth by one while the
    // destructor releases only once.
    if (!m_held) {
        m_held = mp_doc->TryLock(30);
    }
    return m_held;
}

}  // namespace SDF
}  // namespace mvn
