#pragma once
// mvn::SDF::DocImpl: the document of the object layer. It owns the input, the object table
// (every mvn::SDF::Indirect, the trailer held by entry 0), the object parser that loads
// entries on first use, the temporary file for new stream data, the resource cache, the
// problem log and the document lock.
//
// Opening reads only the cross-reference data; any error there sends the document to the
// whole-file repair. The public handle is mvn::SDF::SDFDoc.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Limits.h"
#include "Common/UString.h"
#include "SDF/DocCore.h"
#include "SDF/ErrorLog.h"
#include "SDF/ResourceCache.h"
#include "SDF/TempFile.h"

namespace mvn {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters

namespace SDF {

class Indirect;
class ObjParser;
class Obj;
class SaveProgress;
class SDFDoc;
class SecurityHandler;

// What the cross-reference stream of a save lists and how (WriteXRefStream).
struct XRefStreamParams {
    Filters::FilterWriter* writer = nullptr;
    bool incremental = false;
    // The rows written: entries first to first + count - 1 (a full save), or the runs of
    // changed entries among the first count entries (an incremental save); without a target,
    // the stream's own entry too when it comes right after them.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The largest value the offset fields must hold (the fields are at least this wide).
    std::uint64_t largest_offset = 0;
    // Prev of a linearized save's streams; 0 for none.
    std::uint64_t prev = 0;
    // Not 0: the stream takes this object number (a slot kept for it) and Size is `size`.
    std::uint32_t target = 0;
    std::uint32_t size = 0;
    // What the offsets written count from (an update section: the file's own base).
    std::uint64_t base = 0;
};

class DocImpl : public DocCore {
public:
    // The largest object number (exclusive) the object table accepts from a file.
    static constexpr std::uint32_t kMaxObjNum = Limits::kMaxObjNum;
    // The placeholder offset of an entry whose location is not known yet.
    static constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

    // Opens a document on `input` (taken over). The cross-reference chain is read; any error
    // there, in the quiet security set-up or in the root check makes the document repair the
    // whole file. With `check_root` the catalog must have "Pages". `collect_level` above 0
    // records problems in the problem log.
    DocImpl(SDFDoc* owner, Filters::Filter* input, bool check_root, int collect_level);
    // An empty shell; CreateNew makes it a new document.
    DocImpl();
    ~DocImpl() override;
    DocImpl(const DocImpl&) = delete;
    DocImpl& operator=(const DocImpl&) = delete;

    // Sets up a new empty document: the trailer (entry 0) and the Info dictionary (entry 1).
    void CreateNew(SDFDoc* owner);

    // The object table --------------------------------------------------------------------
    // The entry of `num`; entry 0 when the number is past the table or the slot is empty.
    // Never null ("Corrupt PDF" when the table is empty).
    Indirect* GetObj(std::uint32_t num);
    // The entry of `num`, or null when the number is past the table or the slot is empty.
    Indirect* FindEntry(std::uint32_t num) const
    {
        return num < m_xref.size() ? m_xref[num] : nullptr;
    }
    std::size_t XRefSize() const { return m_xref.size(); }
    // The null a parser reads for a reference to object `num`, which the table does not hold
    // (a free row, an empty slot, a number past the table): a repair that finds the object
    // later puts the reference in its place, in every object in memory.
    Obj* NullForReference(std::uint32_t num);
    Indirect* GetTrailer();
    // The trailer's "Root"; throws "Doc root not found" when absent.
    Obj* GetRoot();
    // A trailer without "Root" (a damaged one, or one rebuilt from a file without a readable
    // trailer), or whose Root is no catalog (neither has Pages nor Type Catalog: a page tree, a
    // page, an Info dictionary, no dictionary), gets a catalog from among the objects (a
    // dictionary whose Type is Catalog and whose Pages is a dictionary): the one whose page tree
    // the Root names (its root, a node or a page of it, found through Parent), else the one the
    // latest other trailer the repair found names as its Root, else the first by ascending
    // number. Returns the trailer's "Root" afterwards (a Root that is no catalog when no object
    // is one), or null when it has none.
    Obj* RecoverRoot();
    // Whether a trailer's Root is a dictionary of another kind than a catalog (as above).
    static bool IsOtherThanCatalog(Obj* root);

    // Makes `obj` (or, for null, nothing) a new indirect object and returns its entry; reuses
    // the head of the free list when it can. An object of this document is returned as it is.
    Obj* AddObj(Obj* obj);
    // Deletes the target and puts the entry at the head of the free list.
    void FreeObj(Indirect* entry);
    // Links the free entries in ascending order: entry 0 (generation 65535) names the first,
    // each the next, the last 0. An entry of generation 65535 is never used again: it stays
    // out of the list (next 0). What the free entries of a table read from a file name (any
    // number, or none) is not kept.
    void LinkFreeList();
    // Exchanges the objects (or locations) of two in-use entries.
    void Swap(std::uint32_t a, std::uint32_t b);
    // Exchanges the table slots of two entries (both loaded first) and renumbers them.
    void ExchangeObjNums(std::uint32_t a, std::uint32_t b);
    // Deletes every loaded target, then every entry, and empties the table.
    void ClearXRef();
    void ClearMarks();
    // Replaces the table by `order` (the same entries, rearranged; new entries may follow):
    // every entry takes its new slot as its object number and is marked changed.
    void SetXRefOrder(std::vector<Indirect*> order);
    // Deletes the targets, then the entries, of every slot from `size` on, and cuts the table
    // to `size` slots.
    void TruncateXRef(std::size_t size);

    // DocCore -------------------------------------------------------------------------------
    SDFDoc* GetSDFDoc() override { return mp_owner; }
    // Refuses free entries ("Attempt to load a free object") and documents without input
    // ("Document is not attached to a file"). A document that was not repaired yet and meets
    // an object it cannot load (a wrong offset, a header with another number) repairs its
    // table once, keeping every entry, and tries again.
    void LoadObj(Indirect& entry) override;
    // Whether the input holds the object of `entry` (in use), whose loading failed: its own
    // header stands at its offset, or the object stream the table puts it in is one of the
    // input that could not be read (or that cannot be loaded, its header at its place). False
    // for an object the file does not hold, which reads as null: a row whose place holds no
    // header of the object (and where no repair found one), or a place in an object stream
    // that is no object stream or does not list the object.
    bool InputHolds(Indirect& entry);
    ProblemLog* GetProblemLog() override { return m_collect_level ? &m_error_log : nullptr; }
    void SetHeader(const char* text, std::size_t length) override;
    bool IsHexStrings() override { return m_hex_strings; }

    // Security ----------------------------------------------------------------------------
    // The trailer's Encrypt dictionary and its Filter, V (0 when absent) and Length (40 when
    // absent); false when there is none or it cannot be read.
    bool GetDocSecHdlrInfo(Obj*& encrypt, std::string& filter, int& v, int& length);
    // True for a document without encryption. Otherwise a handler for the Encrypt
    // dictionary's filter (quiet: only the standard handler, without a password) must grant
    // opening; it then becomes the handler for saving and its clone decrypts the input.
    // False, changing nothing, when it does not.
    bool InitSecurityHandler(bool quiet);
    // The standard handler with `password`; false when the password is refused.
    bool InitStdSecurityHandler(const char* password);
    // The handler used for saving, and the one that decrypts the input (a clone of it); null
    // while none is installed.
    SecurityHandler* GetSecurityHandler() const { return mp_sec_handler.get(); }
    SecurityHandler* GetCryptHandler() const { return mp_crypt_handler.get(); }
    bool IsSecurityModified() const;
    // Whether an entry is changed (edited, made by a repair, or holding an object read past
    // damage) or the security is: a save without flags copies the input otherwise.
    bool IsModified();

    // Input, temporary file ---------------------------------------------------------------
    // A new independent input filter over the input (owned by the caller), or null.
    Filters::Filter* GetInputIterator();
    Filters::Filter* GetInput() const { return mp_input.get(); }
    Filters::Filter* GetTempFileWriter() { return m_temp_file.CreateOutputFilter(); }
    Filters::Filter* GetTempFileReader() { return m_temp_file.CreateInputFilter(); }
    const UString& GetInputPath() const { return m_input_path; }
    void SetInputPath(const UString& path) { m_input_path = path; }

    // Import (SDF/ImportContext.cpp) ------------------------------------------------------
    // A copy of `obj` of another document (or this one) in this document, with every object
    // it reaches; an indirect copy.
    Obj* ImportObj(Obj* obj);
    // Copies of objects of one source document, sharing the copies of what they share.
    std::vector<Obj*> ImportObjs(const std::vector<Obj*>& obj_list);

    // Saving (SDF/DocSave.cpp) ----------------------------------------------------------------
    // Saves to `path` (flags: SaveFlag). Every error reaches the caller as one exception whose
    // message begins "An error occurred while trying to save the file.".
    void Save(const UString& path, SaveProgress* progress, const char* header, std::uint32_t flags);
    // Saves into memory owned by the document's new input: valid until the document is closed
    // or saved again.
    void Save(const std::uint8_t*& out_buf, std::size_t& out_size, SaveProgress* progress,
              const char* header, std::uint32_t flags);
    // Writes the whole file, or the update section, into `out`.
    void SaveToFilter(SaveProgress* progress, Filters::Filter& out, std::uint32_t flags,
                      const char* header);
    // Reads from `input` (taken over; seekable and an input filter) from now on.
    void ReOpen(Filters::Filter* input);
    // Copies the whole input into `out`.
    void CopyInputTo(Filters::Filter& out);
    // "num gen obj", CR, the object (loaded first with `load`) or "null", CR, "endobj", CR.
    void WriteIndirect(Filters::FilterWriter& writer, Indirect& entry, bool load);
    // The target of `entry` (in use) for a save that writes it: null for an object the file
    // does not hold (InputHolds), which is written as null. An object the file holds that
    // cannot be read (its body does not parse, its object stream does not decrypt, inflate or
    // parse) is never written as null: the save fails, naming it.
    Obj* LoadForSave(Indirect& entry);
    // For an object stream of the input (`target`, the target of `entry`, an object of type
    // 1 whose Type is ObjStm): loads the objects it holds, which a save writes anew; the save
    // fails, naming the stream, when they cannot be read. False for any other object.
    bool LoadHeldForSave(Indirect& entry, Obj* target);
    // LoadHeldForSave for a loaded entry, in a table a scan built, that a save leaves out
    // unwritten (nothing refers to it, or an update section lists it as it is). The repair
    // read every object stream it met, keeping it loaded; the objects of one it could not
    // read have no entries, and references to them read as null: a save that leaves the
    // stream out, or an update that lists every entry of the table, would lose them.
    void LoadHeldIfRepairRead(Indirect& entry);
    // Loads, before a save in full writes any object, every object in use that it writes (with
    // `marked_only`, those marked as referenced), until one fails to load where the table was
    // read from the file's own sections. Such a failure rebuilds the table from a scan of the
    // file (LoadObj), which may give objects to entries that a save has already passed as
    // free and change the generation of entries already referred to; done first, every
    // object the save writes, and every reference, is written from the rebuilt table.
    void LoadBeforeWriting(bool marked_only);
    // Cuts the table after its last entry in use: the empty slots there go (a trailer's Size
    // far past the objects leaves many; nothing refers to them, a reference to one reads as
    // null) and, with `free_entries`, the free entries too, but not one that the trailer or an
    // object in memory refers to (its number stays counted in Size). Free entries cut leave
    // the table but stay in memory until the document is closed.
    void TrimTable(bool free_entries);
    // Brings the objects into their saved form (SDF/SavePrep.cpp); returns the Encrypt
    // dictionary to write, or null when the document is saved without encryption.
    Obj* PrepareForSave(SaveProgress* progress);

    // Object streams and reference marking (SDF/ObjStreamVisitor.cpp) ------------------------
    // Packs the objects reachable from the catalog and the pages, except pages and streams,
    // into new object streams; their numbers and the streams' go into `packed`.
    void PackObjectStreams(std::set<std::uint32_t>& packed);
    // A new object stream of `count` entries (null for none); with `target` not 0 the new
    // stream takes that object number.
    Indirect* WriteObjStream(Indirect* const* entries, std::size_t count, std::uint32_t target);
    // Marks every entry the trailer reaches. With `revive_free` a free entry that a reference
    // names becomes a null object in use (and is marked); without, it stays free.
    void MarkReferencedObjects(bool revive_free = true);

    // Cross-reference writing (SDF/XRefWriter.cpp) -------------------------------------------
    // Writes everything after the last object: the cross-reference section or stream and the
    // trailer, then the startxref line (unless skipped).
    void WriteXRefTable(Filters::FilterWriter& writer, bool skip_section, bool incremental,
                        bool obj_streams, std::uint32_t largest_gen);
    // Makes, fills and writes a cross-reference stream whose object starts after the CR at
    // `pos`; returns its entry.
    Indirect* WriteXRefStream(std::uint64_t pos, std::uint32_t largest_gen,
                              const XRefStreamParams& params);
    void ClearChangedFlags();

    // DocCore: strings of objects written while the document encrypts strings.
    bool EncryptStringForWrite(const std::uint8_t* bytes, std::size_t length, std::uint32_t obj_num,
                               std::uint16_t gen_num, std::vector<std::uint8_t>& out) override;
    // Whether strings are encrypted as they are written (cleared while objects are packed
    // into object streams, which are encrypted as a whole).
    bool GetStringEncryption() const { return m_encrypt_strings; }
    void SetStringEncryption(bool on) { m_encrypt_strings = on; }
    // The object numbers packed into object streams by the last save, and its new streams.
    const std::set<std::uint32_t>& GetPackedObjNums() const { return m_packed; }
    std::set<std::uint32_t>& PackedObjNums() { return m_packed; }
    // After a save: the reading handler becomes a clone of the saving handler.
    void RefreshCryptHandler();
    // Sets the saving handler aside for the life of the returned guard (and with `take`
    // false, nothing).
    class HandlerSetAside {
    public:
        HandlerSetAside(DocImpl& doc, bool take);
        ~HandlerSetAside();
        HandlerSetAside(const HandlerSetAside&) = delete;
        HandlerSetAside& operator=(const HandlerSetAside&) = delete;

    private:
        DocImpl& m_doc;
        std::unique_ptr<SecurityHandler> m_saved;
    };
    // Refuses ("The document is encrypted and was not opened with its password; ...") a save
    // of a document whose Encrypt dictionary no handler has accepted, and one without a
    // catalog: a trailer without "Root" first gets the catalog RecoverRoot finds.
    void CheckSavable();
    void SetHexStrings(bool on) { m_hex_strings = on; }
    // Makes the saved file at `temp` the document's file at `path`: moves it there (onto the
    // file a symbolic link there names) and re-opens on it; when the move fails, the document
    // reads the kept file and the error is raised. A device or a FIFO at `path` is written into
    // and the document reads the kept file (the error is raised when the writing fails).
    // A new temporary file next to `path` (next to the file a link there names; in the
    // temporary folder for a device or a FIFO), for a save that replaces it.
    std::unique_ptr<TempFile> NewSaveTempFile(const UString& path);
    void AdoptSavedFile(std::unique_ptr<TempFile> temp, const UString& path);

    // JBIG2 re-encoding on save (SDF/JBIG2Compress.cpp) -------------------------------------
    // The object numbers of the 1-bit images to re-encode as JBIG2 when the document is next
    // saved, in the order queued; the images of one group share one globals stream.
    void QueueJBIG2Image(std::uint32_t obj_num) { m_jbig2_queue.push_back(obj_num); }
    std::vector<std::uint32_t> TakeJBIG2Queue() { return std::exchange(m_jbig2_queue, {}); }
    std::size_t GetJBIG2QueueSize() const { return m_jbig2_queue.size(); }
    int GetJBIG2GroupSize() const { return m_jbig2_group_size; }
    void SetJBIG2GroupSize(int size) { m_jbig2_group_size = size; }
    double GetJBIG2Threshold() const { return m_jbig2_threshold; }
    void SetJBIG2Threshold(double threshold) { m_jbig2_threshold = threshold; }

    // Repair --------------------------------------------------------------------------------
    // Replaces the object table by one built from a scan of the whole input.
    void RebuildXRef();
    // True once the table was rebuilt from a scan.
    bool WasRepaired() const { return m_repaired; }
    // True while the table is the one a scan of the input built (until a save writes one).
    bool IsTableFromScan() const { return m_xref_chain_lost && m_repaired; }

    // Lock --------------------------------------------------------------------------------
    void Lock();
    void Unlock();
    // ms above 0 waits up to that long; otherwise one attempt.
    bool TryLock(int ms);
    int GetLockDepth() const { return m_lock_depth.load(); }

    // State ---------------------------------------------------------------------------------
    int GetCollectLevel() const override { return m_collect_level; }
    ErrorLog& GetErrorLog() { return m_error_log; }
    // Records a problem when the document collects problems.
    void AddProblem(int code, Obj* obj = nullptr);
    const std::string& GetHeader() const { return m_header; }
    std::uint32_t GetFirstObjNum() const { return m_first_obj_num; }
    std::uint64_t GetLastXRefOffset() const { return m_last_xref_offset; }
    // What the offsets of the file the document reads from count from: the position of its
    // header, or 0 (a file without bytes before its header, one the toolkit wrote in full, or
    // one whose offsets count from the start of the file whatever precedes the header). An
    // update section appended to the file counts its offsets from there too.
    std::uint64_t GetOffsetBase() const { return m_offset_base; }
    // The number of objects the cross-reference data of the file the document reads from
    // gives (the largest Size of its trailers and one past the largest number its sections
    // list), as met while reading it, through a repair too; 0 for a file the toolkit wrote in
    // full. An update section's Size is never below it, nor below the object table's size.
    std::uint32_t GetFileObjCount() const { return m_file_obj_count; }
    // A trailer the repair found names `num` as its Root (trailers in the order of the file).
    void NoteTrailerRoot(std::uint32_t num) { m_trailer_roots.push_back(num); }
    void NoteFileObjCount(double count)
    {
        if (count > m_file_obj_count && count <= kMaxObjNum) {
            m_file_obj_count = static_cast<std::uint32_t>(count);
        }
    }
    bool HasXRefStream() const { return m_xref_stream; }
    bool IsDownloading() const { return m_downloading; }

    // Placeholders of a document that is still downloading: the catalog and pages shown until
    // the real ones have arrived. `saved_catalog` is the object number that holds the real
    // catalog while they are active (the trailer's Root number otherwise); entry p of
    // `placeholder_pages` the placeholder page exchanged with page p (0: the page is real).
    // Read and changed under the document lock.
    bool m_placeholders_active = false;
    std::uint32_t m_saved_catalog = 0;
    std::vector<std::uint32_t> m_placeholder_pages;
    // Pages the page tree's repair put where a kid is an object the file holds but cannot be
    // read, by object number: blank pages that show nothing the file holds.
    void AddStandInPage(std::uint32_t num) { m_stand_in_pages.insert(num); }
    bool IsStandInPage(std::uint32_t num) const { return m_stand_in_pages.count(num) != 0; }
    // What the page layer learns of the document's page tree as it looks for pages (what each
    // node holds). The document only keeps it for the page layer, which tells by the edit
    // count whether it still holds.
    class PageTreeMemo {
    public:
        virtual ~PageTreeMemo() = default;
    };
    std::unique_ptr<PageTreeMemo>& GetPageTreeMemo() { return mp_page_tree_memo; }
    bool GetNewDataFlag() const { return m_new_data; }
    ResourceCache& GetResourceCache() { return m_resource_cache; }
    ObjParser* GetObjParser() const { return mp_obj_parser.get(); }

private:
    std::set<std::uint32_t> m_stand_in_pages;
    std::unique_ptr<PageTreeMemo> mp_page_tree_memo;

    friend class ObjParser;
    friend class SDFLinarDoc;
    friend class ObjStmParser;
    friend class XRefParser;
    friend class XRefRebuilderImpl;

    void Open(bool check_root);
    // The path form of Save without the wrapping of its errors.
    void SaveToPath(const UString& path, SaveProgress* progress, const char* header,
                    std::uint32_t flags);
    // Whether the catalog and the root of its page tree load as dictionaries (a Root of
    // another kind, IsOtherThanCatalog, is no catalog).
    bool CatalogLoads();
    // The whole-file scan; `keep_entries` keeps every entry object and loaded target (used
    // after opening, while objects may be in use). `after_security`: the scan of a repaired
    // table once a security handler is set up; only the loaded targets stay, and the table
    // may end sooner.
    void Rebuild(bool keep_entries, bool after_security = false);
    // Once a security handler is set up: a scan again when the last one met object streams it
    // could not read without one (see m_obj_streams_unread).
    void ReadObjectStreamsOfRepair();
    // True for an entry that a repair while objects are in use must leave alone.
    bool IsKept(std::uint32_t num) const { return num < m_kept.size() && m_kept[num]; }
    // A new entry for slot `num` (which must exist and be empty).
    Indirect* NewEntry(std::uint32_t num, Obj* target, std::uint32_t offset, std::uint32_t gen,
                       std::uint8_t type, bool changed);
    // Grows the table to `size` slots (new slots empty); sizes are bounded by kMaxObjNum.
    void Resize(std::size_t size);
    // After a scan that kept the entries: every null read for a reference to a number that
    // `unheld` (by number; past its end too) says the table did not hold, and that is in use
    // now, becomes the reference, in every object in memory.
    void PutFoundReferences(const std::vector<bool>& unheld);

    SDFDoc* mp_owner = nullptr;
    int m_collect_level = 0;
    ErrorLog m_error_log;
    bool m_xref_stream = false;
    UString m_input_path;
    bool m_downloading = false;

    std::recursive_timed_mutex m_lock;
    std::atomic<int> m_lock_depth{0};

    std::vector<Indirect*> m_xref;
    // Free entries cut from the end of the table by a full save (TrimTable), deleted with the
    // table.
    std::vector<Indirect*> m_trimmed;
    // Absolute, as the entries' offsets are (the base included).
    std::uint64_t m_last_xref_offset = 0;
    std::uint64_t m_offset_base = 0;
    std::uint32_t m_file_obj_count = 0;
    TempFile m_temp_file;
    bool m_new_data = true;
    std::unique_ptr<Filters::Filter> mp_input;
    std::unique_ptr<ObjParser> mp_obj_parser;
    std::unique_ptr<SecurityHandler> mp_crypt_handler;
    std::unique_ptr<SecurityHandler> mp_sec_handler;
    std::string m_header;
    std::uint32_t m_first_obj_num = 0;
    bool m_hex_strings = false;
    bool m_encrypt_strings = true;
    std::set<std::uint32_t> m_packed;
    // The file the document reads from after a save whose move onto the target failed.
    std::unique_ptr<TempFile> mp_save_temp;
    ResourceCache m_resource_cache;

    bool m_repaired = false;
    // RecoverRoot took the first catalog among the objects, none being named by the trailer:
    // a save that drops unreferenced objects keeps the objects of every page tree.
    bool m_root_guessed = false;
    // The object numbers the Roots of the trailers the last repair found name, in file order.
    std::vector<std::uint32_t> m_trailer_roots;
    // The cross-reference data of the file the document reads from cannot be extended: the
    // table was rebuilt from a scan, or a trailer of its sections read past damage, since the
    // last section the document wrote. An update section then lists every entry of the table
    // and names no older section.
    bool m_xref_chain_lost = false;
    std::vector<std::uint32_t> m_jbig2_queue;
    int m_jbig2_group_size = 1;
    double m_jbig2_threshold = 0.85;
    int m_load_depth = 0;
    // Object streams being loaded (against streams whose own keys lead back into them).
    std::set<std::uint32_t> m_loading_obj_streams;
    // Object streams whose loading failed (until the table is rebuilt).
    std::set<std::uint32_t> m_failed_obj_streams;
    // Objects of object streams that could not be read while the streams' other objects could,
    // by number: the object stream's number and the error (until the table is rebuilt).
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> m_failed_compressed;
    // The error of `entry` when it is one of those, in the object stream it names; else null.
    const std::string* FailedInObjStm(Indirect& entry) const;
    // The last repair met object streams it could not read while the document had no
    // security handler, and the trailer names an Encrypt dictionary (which the repair often
    // finds after them): they are read once a security handler is set up. Until then the
    // entries of the numbers that no object of the file gave (m_unread_numbers) hold a null,
    // so that what refers to them finds the objects of those streams then.
    bool m_obj_streams_unread = false;
    std::vector<std::uint32_t> m_unread_numbers;
    // During a repair that keeps the entries: the slots whose entries stay as they are.
    std::vector<bool> m_kept;
    // During a repair: object numbers from here on are not taken into the table (see
    // Limits::kRepairObjNumBase); a reference to one is null.
    std::uint32_t m_repair_obj_limit = kMaxObjNum;
    bool m_opening = false;
    bool m_rebuilding = false;
    // A parser read a null for a reference to an object the table did not hold.
    bool m_null_references = false;
};

}  // namespace SDF
}  // namespace mvn
