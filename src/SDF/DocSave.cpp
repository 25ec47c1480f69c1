// Saving a document of the object layer (mvn::SDF::DocImpl): the entry points for a path and
// for memory, the handling of the target file, the loop that writes every object, and the
// document's re-attachment to what it has written.
//
// A save writes into a new file next to the target and moves it onto the target only when the
// whole file is written, so a failure leaves the target as it was; an update section is
// appended to the target itself and cut off again on failure. After a save the document reads
// from the file (or memory) it wrote: written entries carry their new offsets.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "Common/ScopeGuard.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "Platform/FileSystem.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/ObjParser.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveProgress.h"
#include "SDF/SecurityHandler.h"
#include "SDF/TempFile.h"

namespace mvn {
namespace SDF {

namespace {

const char kSaveError[] =
    "An error occurred while trying to save the file.\n\tThe file might be locked, corrupt, or "
    "unavailable.\nDetailed error:\n\t";
const char kUnknownSaveError[] = "An unknown exception encountered during the file save.";

// The comment line after the header of a full save: CR, "%", four bytes above 127, CR, LF.
const std::uint8_t kBinaryComment[8] = {0x0D, 0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0D, 0x0A};

// The folder of a path ("." for a bare name), where the new file of a save is made.
UString FolderOf(const UString& path)
{
    const std::string utf8 = path.ConvertToUtf8();
    const std::size_t slash = utf8.rfind('/');
    if (slash == std::string::npos) {
        return UString(".", UString::e_utf8_bytes);
    }
    return UString(slash == 0 ? std::string("/") : utf8.substr(0, slash), UString::e_utf8_bytes);
}

// The file a save to `path` writes: the file a symbolic link there names; `special` when it is
// a device or a FIFO, which is written into, never replaced.
Platform::OutputTarget SaveTarget(const UString& path)
{
    const std::string utf8 = path.ConvertToUtf8();
    Platform::OutputTarget target;
    if (!Platform::ResolveOutputTarget(utf8, target)) {
        // Links that lead nowhere: the move onto the path itself fails and says so.
        target.path = utf8;
        target.special = false;
    }
    return target;
}

// Whether `obj` is a stream whose Type is `type_name`.
bool IsStreamOfType(Obj* obj, const char* type_name)
{
    if (!obj->IsStream()) {
        return false;
    }
    Obj* type = obj->FindObj("Type");
    return type && type->IsName() && std::strcmp(type->GetName(), type_name) == 0;
}

// Whether `obj` is an object stream.
bool IsObjStm(Obj* obj) { return IsStreamOfType(obj, "ObjStm"); }

// Marks changed, so that an update section writes them, the objects held in object streams
// that the section replaces (a changed object stream of the input is written as null, its
// objects anew), and with `every_held` every object held in an object stream.
void TakeHeldObjectsIntoUpdate(DocImpl& doc, bool every_held)
{
    const auto n = static_cast<std::uint32_t>(doc.XRefSize());
    std::set<std::uint32_t> replaced;
    if (!every_held) {
        for (std::uint32_t i = 1; i < n; ++i) {
            Indirect* entry = doc.FindEntry(i);
            if (!entry || !entry->IsChanged() || entry->GetField1() != Indirect::e_in_file) {
                continue;
            }
            try {
                if (IsObjStm(entry->Load())) {
                    replaced.insert(i);
                }
            } catch (const Common::Exception&) {
                // Written as null when the file does not hold it; the save fails otherwise.
            }
        }
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (entry && entry->GetField1() == Indirect::e_compressed &&
            (every_held || replaced.count(entry->GetOffset()) != 0)) {
            entry->SetChanged(true);
        }
    }
}

// The highest object number that the references inside the objects it visits name (it does
// not follow them).
class HighestReference : public ContainerVisitor {
public:
    void VisitIndirect(Indirect& entry) override
    {
        m_highest = std::max(m_highest, entry.GetObjNum());
    }
    std::uint32_t Get() const { return m_highest; }

private:
    std::uint32_t m_highest = 0;
};

// Whether the last byte of `input` ends a line (true for an empty input).
bool EndsWithLineEnd(Filters::Filter& input)
{
    std::unique_ptr<Filters::Filter> in(input.CreateInputIterator());
    const std::int64_t size = Filters::GetFilterSize(*in);
    if (size <= 0) {
        return true;
    }
    in->Seek(size - 1, Filters::Filter::e_begin);
    Filters::FilterReader reader(*in);
    const int c = reader.Get();
    return c == '\n' || c == '\r';
}

// Raises the save error around `message`.
[[noreturn]] void RaiseSaveError(const char* message)
{
    const std::string text = std::string(kSaveError) + message;
    throw Common::Exception(text.c_str(), "false", __LINE__, __FILE__, "mvn::SDF::DocImpl::Save");
}

// Raises the error of a save that meets an object of the file it cannot read: `what` names
// the object, `reason` is the reading's error.
[[noreturn]] void RaiseUnreadable(const std::string& what, const std::string& reason)
{
    const std::string text = "The file's " + what + " cannot be read: " + reason;
    MVN_ASSERT(false, "mvn::SDF::DocImpl::SaveToFilter", text.c_str());
}

// "object 7 0", "object stream 12 0".
std::string ObjectName(const char* kind, Indirect& entry)
{
    return std::string(kind) + " " + std::to_string(entry.GetObjNum()) + " " +
           std::to_string(entry.GetGenNum());
}

// "object 7 0", or "object 7 0 (in object stream 12)" for an object held in one.
std::string HeldObjectName(Indirect& entry)
{
    std::string name = ObjectName("object", entry);
    if (entry.GetField1() == Indirect::e_compressed) {
        name += " (in object stream " + std::to_string(entry.GetOffset()) + ")";
    }
    return name;
}

}  // namespace

// Entry points ------------------------------------------------------------------------------

void DocImpl::Save(const UString& path, SaveProgress* progress, const char* header,
                   std::uint32_t flags)
{
    try {
        SaveToPath(path, progress, header, flags);
    } catch (const Common::Exception& e) {
        RaiseSaveError(e.GetMessage());
    } catch (const std::exception& e) {
        RaiseSaveError(e.what());
    } catch (...) {
        MVN_ASSERT(false, "mvn::SDF::DocImpl::Save", kUnknownSaveError);
    }
}

void DocImpl::SaveToPath(const UString& path, SaveProgress* progress, const char* header,
                         std::uint32_t flags)
{
    m_hex_strings = (flags & e_strings_in_hex) != 0;
    if (IsSecurityModified() || (flags & e_linear_layout)) {
        flags &= ~std::uint32_t(e_append_update);
    }
    const bool same_file = mp_input && !m_input_path.IsEmpty() && !path.IsEmpty() &&
                           Filters::IsSameFile(m_input_path, path);

    if (same_file && (flags & e_append_update)) {
        // The update section goes after the file's bytes; a failure cuts them off again.
        auto out = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_open_append);
        const std::uint64_t old_size = out->Count();
        try {
            SaveToFilter(progress, *out, flags, header);
            out.reset();
        } catch (...) {
            out.reset();
            Platform::TruncateFile(path.ConvertToUtf8(), old_size);
            throw;
        }
        ReOpen(new Filters::StdFile(path, Filters::StdFile::e_open_read));
        return;
    }

    // The whole file is written next to the target and moved onto it when complete.
    std::unique_ptr<TempFile> temp = NewSaveTempFile(path);
    {
        std::unique_ptr<Filters::Filter> out(temp->CreateOutputFilter());
        SaveToFilter(progress, *out, flags & ~std::uint32_t(e_append_update), header);
    }
    AdoptSavedFile(std::move(temp), path);
}

std::unique_ptr<TempFile> DocImpl::NewSaveTempFile(const UString& path)
{
    const Platform::OutputTarget target = SaveTarget(path);
    if (target.special) {
        // Written into from the temporary folder: the device's own folder may not be writable.
        return std::make_unique<TempFile>();
    }
    return std::make_unique<TempFile>(FolderOf(UString(target.path, UString::e_utf8_bytes)));
}

void DocImpl::AdoptSavedFile(std::unique_ptr<TempFile> temp, const UString& path)
{
    const Platform::OutputTarget target = SaveTarget(path);
    const UString file(target.path, UString::e_utf8_bytes);
    // A device or a FIFO gets the bytes and keeps its place; it cannot be read back, so the
    // document reads what it wrote from the temporary file.
    const bool placed = target.special ? temp->CopyInto(file) : temp->MoveTo(file);
    if (target.special || !placed) {
        // The target of a failed move (and with it a file the document was read from) stays as
        // it was; the document reads what it has just written, kept until it is closed.
        const UString written = temp->GetTempFilePath();
        ReOpen(new Filters::StdFile(written, Filters::StdFile::e_open_read));
        m_input_path = written;
        mp_save_temp = std::move(temp);
        if (!placed) {
            const std::string message =
                "The saved file could not be " + std::string(target.special ? "written" : "moved") +
                " to " + path.ConvertToAscii() + "; it is kept at " + written.ConvertToAscii();
            MVN_ASSERT(false, "mvn::SDF::DocImpl::Save", message.c_str());
        }
        return;
    }
    m_input_path = path;
    ReOpen(new Filters::StdFile(path, Filters::StdFile::e_open_read));
}

void DocImpl::Save(const std::uint8_t*& out_buf, std::size_t& out_size, SaveProgress* progress,
                   const char* header, std::uint32_t flags)
{
    try {
        m_hex_strings = (flags & e_strings_in_hex) != 0;
        std::size_t size = 65536;
        if (mp_input) {
            mp_input->Seek(0, Filters::Filter::e_end);
            size = std::max<std::size_t>(size, static_cast<std::size_t>(mp_input->Tell()));
            mp_obj_parser->ResetReader();
        }
        auto mem = std::make_unique<Filters::MemoryFilter>(size, false);
        SaveToFilter(progress, *mem, flags & ~std::uint32_t(e_append_update), header);
        out_size = static_cast<std::size_t>(mem->Count());
        mem->SetAsInputFilter();
        out_buf = mem->GetBuffer();
        ReOpen(mem.release());
        // The file the document was read from no longer matches it: a later save to that path
        // is a full save.
        m_input_path.Clear();
    } catch (const Common::Exception& e) {
        RaiseSaveError(e.GetMessage());
    } catch (...) {
        MVN_ASSERT(false, "mvn::SDF::DocImpl::Save", kUnknownSaveError);
    }
}

// The document's input ------------------------------------------------------------------------

void DocImpl::ReOpen(Filters::Filter* input)
{
    std::unique_ptr<Filters::Filter> stream(input);
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT((stream.get() == NULL || (stream->CanSeek() && stream->IsInputFilter())),
               "mvn::SDF::DocImpl::ReOpen", "The filter can't read or seek.");
    // clang-format on
    std::unique_ptr<ObjParser> parser;
    if (stream) {
        parser = std::make_unique<ObjParser>(stream.get(), this);
    }
    mp_obj_parser = std::move(parser);
    mp_input = std::move(stream);
    // Object streams that failed in the old input may load from the new one.
    m_failed_obj_streams.clear();
    m_failed_compressed.clear();
}

void DocImpl::CopyInputTo(Filters::Filter& out)
{
    MVN_ASSERT(mp_input != NULL, "mvn::SDF::DocImpl::CopyInputTo",
               "Document is not attached to a file");
    std::unique_ptr<Filters::Filter> in(mp_input->CreateInputIterator());
    in->Seek(0, Filters::Filter::e_begin);
    Filters::FilterReader reader(*in);
    Filters::FilterWriter writer(out);
    writer.WriteFilter(reader);
    writer.Flush();
}

void DocImpl::WriteIndirect(Filters::FilterWriter& writer, Indirect& entry, bool load)
{
    writer.WriteUInt32(entry.GetObjNum());
    writer.WriteUChar(' ');
    writer.WriteUInt16(entry.GetGenNum());
    writer.WriteString(" obj\r");
    Obj* obj = load ? entry.Load() : entry.Resolve(false);
    if (obj) {
        obj->Write(writer);
    } else {
        writer.WriteString("null");
    }
    writer.WriteString("\rendobj\r");
}

Obj* DocImpl::LoadForSave(Indirect& entry)
{
    // An object of an object stream whose other objects could be read: the save may have
    // written that stream's objects anew already, so that it can no longer be read.
    if (const std::string* error = FailedInObjStm(entry)) {
        RaiseUnreadable(HeldObjectName(entry), *error);
    }
    try {
        return entry.Load();
    } catch (const Common::Exception& e) {
        std::string reason = e.GetMessage();
        if (!InputHolds(entry)) {
            return nullptr;
        }
        if (entry.GetField1() == Indirect::e_compressed) {
            // A stream that failed once is not read again for each of its objects: the reason
            // is its own.
            try {
                if (Indirect* stm = FindEntry(entry.GetOffset())) {
                    mp_obj_parser->LoadCompressedObjects(*stm, false);
                }
            } catch (const Common::Exception& stream_error) {
                reason = stream_error.GetMessage();
            }
        }
        RaiseUnreadable(HeldObjectName(entry), reason);
    }
}

bool DocImpl::LoadHeldForSave(Indirect& entry, Obj* target)
{
    if (entry.GetField1() != Indirect::e_in_file || !IsObjStm(target)) {
        return false;
    }
    try {
        mp_obj_parser->LoadCompressedObjects(entry, false);
    } catch (const Common::Exception& e) {
        RaiseUnreadable(ObjectName("object stream", entry), e.GetMessage());
    }
    return true;
}

void DocImpl::LoadBeforeWriting(bool marked_only)
{
    for (std::size_t i = 1; i < m_xref.size() && !m_repaired; ++i) {
        Indirect* entry = m_xref[i];
        if (!entry || entry->IsFree() || entry->IsLoaded() || (marked_only && !entry->IsMarked())) {
            continue;
        }
        try {
            entry->Load();
        } catch (const Common::Exception&) {
            // The loop of the save decides what becomes of it (LoadForSave).
        }
    }
}

void DocImpl::TrimTable(bool free_entries)
{
    std::size_t size = m_xref.size();
    while (size > 1 && !m_xref[size - 1]) {
        --size;
    }
    if (free_entries && size > 1 && m_xref[size - 1]->IsFree()) {
        // The objects read from the file name no free entry (a reference to one is read as
        // null); the trailer and objects made or changed since may.
        HighestReference refs;
        for (Indirect* entry : m_xref) {
            if (entry && entry->IsLoaded()) {
                entry->Resolve(false)->Accept(refs);
            }
        }
        const std::size_t keep = std::size_t(refs.Get()) + 1;
        while (size > keep && (!m_xref[size - 1] || m_xref[size - 1]->IsFree())) {
            if (m_xref[size - 1]) {
                m_trimmed.push_back(m_xref[size - 1]);
            }
            --size;
        }
    }
    m_xref.resize(size);
}

void DocImpl::LoadHeldIfRepairRead(Indirect& entry)
{
    if (entry.IsLoaded()) {
        LoadHeldForSave(entry, entry.Resolve(false));
    }
}

bool DocImpl::EncryptStringForWrite(const std::uint8_t* bytes, std::size_t length,
                                    std::uint32_t obj_num, std::uint16_t gen_num,
                                    std::vector<std::uint8_t>& out)
{
    if (!mp_sec_handler || !m_encrypt_strings) {
        return false;
    }
    out.assign(bytes, bytes + length);
    mp_sec_handler->EncryptString(out, obj_num, gen_num);
    return true;
}

// The object loop -----------------------------------------------------------------------------

void DocImpl::SaveToFilter(SaveProgress* progress, Filters::Filter& out, std::uint32_t flags,
                           const char* header)
{
    // A catalog found in place of a trailer's lost or wrong Root changes the trailer: the
    // document is then saved, not copied.
    RecoverRoot();
    // Images queued for JBIG2 re-encoding change the document when it is saved.
    if (!IsModified() && flags == 0 && m_jbig2_queue.empty()) {
        CopyInputTo(out);
        return;
    }
    CheckSavable();
    const bool linear = (flags & e_linear_layout) != 0;
    const bool incremental = (flags & e_append_update) && !linear;
    // A file's table ends with its last object: empty slots after it (a trailer's Size far
    // past the objects leaves many) are not written, nor, in a file written in full, free
    // entries. An update section's Size still covers the file it extends. (A linearized file
    // is numbered anew.)
    if (!linear) {
        TrimTable(!incremental);
    }
    Obj* encrypt = PrepareForSave(progress);

    const bool obj_streams = !(flags & e_no_object_streams) && (!incremental || m_xref_stream);
    const bool remove_unused = (flags & e_drop_unreferenced) && !incremental && !linear;
    if (incremental) {
        // After a repair the section lists every entry: classic rows cannot name a place in an
        // object stream, so each object held in one is written.
        TakeHeldObjectsIntoUpdate(*this, m_xref_chain_lost && !obj_streams);
    }

    m_packed.clear();
    if (linear) {
        mp_owner->LinO(obj_streams);
    } else if (obj_streams && !incremental) {
        PackObjectStreams(m_packed);
    }

    Filters::FilterWriter writer(out);
    if (!incremental) {
        m_header = header ? header : "";
        writer.WriteString(m_header);
        writer.WriteBuffer(kBinaryComment, sizeof kBinaryComment);
    }
    // A repair that loading sets off while the objects are marked or loaded may put references
    // where nulls were read before it (DocImpl::Rebuild): the marks are made again after it.
    const bool repaired_before = m_repaired;
    if (remove_unused) {
        MarkReferencedObjects();
        if (!repaired_before && m_repaired) {
            MarkReferencedObjects();
        }
    }
    if (!incremental) {
        const bool repaired_before_loads = m_repaired;
        LoadBeforeWriting(remove_unused);
        if (remove_unused && !repaired_before_loads && m_repaired) {
            MarkReferencedObjects();
        }
    }

    Indirect* trailer_entry = GetObj(0);
    trailer_entry->SetField1(Indirect::e_free);
    bool written = trailer_entry->IsChanged();
    if (incremental && written && mp_input && !EndsWithLineEnd(*mp_input)) {
        // The section starts a line of its own, not one that a file's last "%%EOF" begins.
        writer.WriteUChar('\n');
    }
    std::uint32_t largest_gen = 0;
    // Whether something the trailer reaches refers to an entry: the marks of the dropping of
    // unreferenced objects, else marked when a cross-reference stream is first met.
    bool marks_known = remove_unused;
    bool marked_here = false;
    auto referenced = [&](Indirect& target) {
        if (!marks_known) {
            MarkReferencedObjects(false);
            marks_known = marked_here = true;
        }
        return target.IsMarked();
    };

    for (std::size_t i = 0; i < m_xref.size(); ++i) {
        if (progress) {
            progress->Step();
        }
        Indirect* entry = m_xref[i];
        if (!entry) {
            NewEntry(static_cast<std::uint32_t>(i), nullptr, 0, 0, Indirect::e_free, !incremental);
            continue;
        }
        if (entry->IsFree()) {
            if (incremental && entry->IsChanged() && !written) {
                // A freed object: the section lists its entry.
                writer.WriteUChar('\n');
                written = true;
            }
            continue;
        }
        const bool in_set = m_packed.count(entry->GetObjNum()) != 0;
        if (remove_unused && !entry->IsMarked() && !in_set) {
            // Dropped unread; an object stream of a table a repair built is read first.
            if (m_xref_chain_lost) {
                LoadHeldIfRepairRead(*entry);
            }
            FreeObj(entry);
            continue;
        }
        if (incremental) {
            if (!entry->IsChanged()) {
                // Left where it is; after a repair the section lists every entry, so an
                // object stream of the input is read first.
                if (m_xref_chain_lost) {
                    LoadHeldIfRepairRead(*entry);
                }
                continue;
            }
            if (!written) {
                writer.WriteUChar('\n');
                written = true;
            }
        }
        // The Encrypt dictionary itself is written in clear.
        HandlerSetAside aside(*this, entry == encrypt);

        // Object streams read from the input are not written: their objects are written anew
        // (loaded now, while the stream can still deliver them). An object the file does not
        // hold is written as null; one it holds that cannot be read fails the save. A
        // cross-reference stream (of the input, or of an earlier save) describes a file, not
        // the document: it is dropped, its number freed, unless something in the document
        // refers to it.
        bool skip = false;
        bool drop = false;
        Obj* obj = LoadForSave(*entry);
        if (!obj) {
            skip = true;
        } else if (in_set) {
            skip = IsObjStm(obj);
        } else if (LoadHeldForSave(*entry, obj)) {
            skip = true;
        } else if (IsStreamOfType(obj, "XRef")) {
            drop = !referenced(*entry);
        }
        if (drop) {
            FreeObj(entry);
            continue;
        }
        if (skip && !in_set) {
            entry->SetObj(new Null(), true);
            entry->SetField1(Indirect::e_in_file);
            entry->SetChanged(true);
        }
        largest_gen = std::max(largest_gen, entry->GetGenField());
        if (!in_set || skip) {
            if (entry->GetField1() == Indirect::e_compressed) {
                entry->SetField1(Indirect::e_in_file);
            }
            writer.SyncWindow();
            const std::uint64_t pos = writer.GetAttachedFilter()->Count();
            MVN_ASSERT(pos < kNoOffset, "mvn::SDF::DocImpl::SaveToFilter",
                       "The file is too large to be saved");
            entry->SetOffset(static_cast<std::uint32_t>(pos));
            WriteIndirect(writer, *entry, true);
        }
    }

    if (marked_here) {
        ClearMarks();
    }
    if (!incremental && !linear) {
        // Objects freed above may have ended the table.
        TrimTable(true);
    }

    {
        // The trailer and the cross-reference stream are written in clear.
        HandlerSetAside aside(*this, true);
        if (!incremental || written) {
            WriteXRefTable(writer, (flags & e_skip_xref_section) != 0, incremental, obj_streams,
                           largest_gen);
            writer.WriteString("%%EOF\n");
            // What the document reads from now ends with the section just written.
            m_xref_stream = obj_streams;
        }
        writer.FlushAll();
    }

    RefreshCryptHandler();
}

void DocImpl::RefreshCryptHandler()
{
    if (mp_sec_handler) {
        mp_crypt_handler.reset(mp_sec_handler->Clone());
        mp_sec_handler->SetModified(false);
        mp_crypt_handler->SetModified(false);
    } else {
        mp_crypt_handler.reset();
    }
}

void DocImpl::CheckSavable()
{
    // A document whose security was never set up has its strings and streams still encrypted
    // and no handler that could write them anew.
    Obj* encrypt_dict = nullptr;
    std::string filter;
    int v = 0;
    int length = 0;
    MVN_ASSERT(
        mp_sec_handler || mp_crypt_handler || !GetDocSecHdlrInfo(encrypt_dict, filter, v, length),
        "mvn::SDF::DocImpl::SaveToFilter",
        "The document is encrypted and was not opened with its password; it can "
        "only be copied unchanged");
    // Readers find a document's pages through its catalog: a file without one is no document.
    Obj* root = RecoverRoot();
    MVN_ASSERT(root, "mvn::SDF::DocImpl::SaveToFilter",
               "The document has no catalog: its trailer has no Root and none of its objects is "
               "a catalog with a page tree");
    MVN_ASSERT(root->IsDict(), "mvn::SDF::DocImpl::SaveToFilter",
               "The document has no catalog: its trailer's Root is not a dictionary");
    MVN_ASSERT(!IsOtherThanCatalog(root), "mvn::SDF::DocImpl::SaveToFilter",
               "The document has no catalog: its trailer's Root is a page tree or a page, and "
               "none of its objects is a catalog with a page tree");
}

DocImpl::HandlerSetAside::HandlerSetAside(DocImpl& doc, bool take) : m_doc(doc)
{
    if (take) {
        m_saved = std::move(doc.mp_sec_handler);
    }
}

DocImpl::HandlerSetAside::~HandlerSetAside()
{
    if (m_saved) {
        m_doc.mp_sec_handler = std::move(m_saved);
    }
}

}  // namespace SDF
}  // namespace mvn
