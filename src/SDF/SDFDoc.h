#pragma once
// mvn::SDF::SDFDoc: the handle through which the rest of the toolkit holds a document of the
// object layer. It owns (or borrows) a mvn::SDF::DocImpl and forwards to it, and adds the
// creators of new indirect objects, the private font dictionary, the default Unicode font,
// file identifiers, object import and saving.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
class UString;

namespace Filters {
class Filter;
class FilterReader;
}  // namespace Filters

namespace SDF {

class DocImpl;
class Indirect;
class Obj;
class SaveProgress;
class SecurityHandler;

// The flags of a save, combined by OR.
enum SaveFlag : std::uint32_t {
    // An update section appended to the file the document was read from: only what changed is
    // written. A full save is made instead when the security settings changed, for a
    // linearized save, a save to another file and a save to memory.
    e_append_update = 1,
    // Full saves: objects the trailer does not reach are dropped (but for a file whose catalog
    // was taken from among its objects without the trailer naming it: every catalog and page
    // tree of the file stays, with what it reaches).
    e_drop_unreferenced = 2,
    // Every string in hexadecimal form.
    e_strings_in_hex = 4,
    // No classic cross-reference section and no startxref line.
    e_skip_xref_section = 8,
    // A linearized save.
    e_linear_layout = 0x10,
    // No object streams and no cross-reference stream. Without it a full save packs objects
    // into object streams and lists them in a cross-reference stream; an update section uses a
    // cross-reference stream when the file it extends does.
    e_no_object_streams = 0x20
};

// Implemented by an input filter that fetches its data progressively: a document reading from
// it asks it for the byte ranges of objects before it uses them.
class ObjectRequester {
public:
    virtual void RequestObjects(const std::vector<Obj*>& objects) = 0;
    // The document reading from it is closing: everything it does with the document (on other
    // threads too) ends before this returns.
    virtual void DocumentClosing() = 0;

protected:
    ~ObjectRequester() = default;
};

class SDFDoc {
public:
    // Opens a document on `input` (taken over). When the input is a file, the document
    // remembers its path.
    explicit SDFDoc(Filters::Filter* input, bool check_root = false, int collect_level = 0);
    // A new empty document.
    SDFDoc();
    // A handle over an existing implementation; with `owns` the handle deletes it.
    SDFDoc(DocImpl* impl, bool owns);
    virtual ~SDFDoc();
    SDFDoc(const SDFDoc&) = delete;
    SDFDoc& operator=(const SDFDoc&) = delete;

    // Saves into memory: `out_buf` receives bytes owned by the document (its new input), valid
    // until the document is closed or saved again. `header` is the first line ("%PDF-1.7").
    virtual void Save(const std::uint8_t*& out_buf, std::size_t& out_size, std::uint32_t flags,
                      SaveProgress* progress, const char* header);
    // Saves to the file at `path`, held open (and created when missing) for the length of the
    // save; the document then reads from that file. The target changes only when the save
    // succeeds.
    virtual void Save(const UString& path, std::uint32_t flags, SaveProgress* progress,
                      const char* header);
    // Reorders the objects for a linearized save; nothing here.
    virtual void LinO(bool use_object_streams);

    DocImpl* GetImpl() const { return mp_impl; }

    Obj* GetObj(std::uint32_t num);
    Obj* GetRoot();
    Obj* GetTrailer();
    Obj* AddObj(Obj* obj);
    std::size_t XRefSize();
    bool IsModified();
    bool IsCollectingIssues();
    // The handler used when saving, or null.
    SecurityHandler* GetSecurityHandler();
    // Any registered security handler may serve.
    bool InitSecurityHandler();
    bool InitStdSecurityHandler(const char* password);
    void Lock();
    void Unlock();
    bool TryLock(int ms);
    int GetLockDepth();
    bool IsDownloading();

    Obj* CreateIndirectNull();
    Obj* CreateIndirectDict();
    Obj* CreateIndirectArray();
    // A new stream with an empty dictionary holding the bytes (or all the reader still
    // delivers) encoded through `encoder` (taken over; null: stored as given).
    Obj* CreateIndirectStream(const std::uint8_t* bytes, std::size_t length,
                              Filters::Filter* encoder = nullptr);
    Obj* CreateIndirectStream(Filters::FilterReader& reader, Filters::Filter* encoder = nullptr);

    // Queues an image for re-encoding as JBIG2 at the next save (see JBIG2Compress.h). Only an
    // indirect image stream of one bit per pixel (BitsPerComponent 1 or an ImageMask) is
    // queued; anything else answers false and changes nothing.
    bool QueueJBIG2Image(Obj* image);
    // How many queued images share one globals stream (0 or less acts as 1), and the shape
    // classification threshold (clamped to 0.1 to 1.0 when used).
    void SetJBIG2GroupSize(int size);
    void SetJBIG2Threshold(double threshold);

    // A copy of an object of another document in this one, with everything it references.
    Obj* ImportObj(Obj* obj);
    // Copies of objects of one other document; what they share is copied once.
    std::vector<Obj*> ImportObjs(const std::vector<Obj*>& obj_list);

    // The fonts the toolkit keeps in the catalog's "__quintrel_private" "Font" dictionary
    // (both dictionaries are made when missing).
    void PutPrivateFont(const char* name, Obj* font);
    Obj* GetPrivateFont(const char* name);
    // The default Unicode font: a composite font ("ArialUnicodeMS", Identity-H, CIDs equal to
    // Unicode values) copied from the built-in font document into the private fonts the first
    // time, found there afterwards.
    Obj* CreateDefFont();
    // A new 16-byte file identifier: the digest of the table size, the document's identity,
    // the time and random values.
    void GenerateID(std::uint8_t out[16]);

    // When the input fetches its data progressively, asks it for the byte ranges of the
    // objects; otherwise nothing.
    void RequestObjects(const std::vector<Obj*>& objects);

private:
    friend class DocImpl;
    // The private "Font" dictionary, made when missing.
    Obj* PrivateFonts();

    DocImpl* mp_impl = nullptr;
    bool m_owns = true;
};

// Holds the document lock for a scope.
class SDFDocLock {
public:
    // Locks (waiting as long as it takes).
    explicit SDFDocLock(SDFDoc& doc);
    // One attempt without waiting.
    SDFDocLock(SDFDoc& doc, bool try_once);
    ~SDFDocLock();
    SDFDocLock(const SDFDocLock&) = delete;
    SDFDocLock& operator=(const SDFDocLock&) = delete;

    void Unlock();
    // When not held, waits up to 30 milliseconds for the lock.
    bool TryLock();
    bool IsHeld() const { return m_held; }

private:
    SDFDoc* mp_doc;
    bool m_held = false;
};

}  // namespace SDF
}  // namespace mvn
