#pragma once
// mvn::SDF::SDFDoc: the handle through which the rest of the toolkit holds a document of the
// object layer. It owns (or borrows) a mvn::SDF::DocImpl and forwards to it, and adds the
// creators of new indirect objects and the private font dictionary.

#include <cstdint>
#include <vector>

namespace mvn {
namespace Filters {
class Filter;
class FilterReader;
}  // namespace Filters

namespace SDF {

class DocImpl;
class Indirect;
class Obj;
class SecurityHandler;

// Implemented by an input filter that fetches its data progressively: a document reading from
// it asks it for the byte ranges of objects before it uses them.
class ObjectRequester {
public:
    virtual void RequestObjects(const std::vector<Obj*>& objects) = 0;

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

    // The fonts the toolkit keeps in the catalog's "__quintrel_private" "Font" dictionary
    // (both dictionaries are made when missing).
    void PutPrivateFont(const char* name, Obj* font);
    Obj* GetPrivateFont(const char* name);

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
