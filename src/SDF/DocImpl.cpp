#include "SDF/DocImpl.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DefaultSecurityHandler.h"
#include "SDF/Dict.h"
#include "SDF/DictRead.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/ObjParser.h"
#include "SDF/PDFDate.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/SecurityManager.h"
#include "SDF/Str.h"
#include "SDF/XRefParser.h"
#include "SDF/XRefRebuilder.h"

namespace mvn {
namespace SDF {

// Construction --------------------------------------------------------------------------------

DocImpl::DocImpl() = default;

DocImpl::DocImpl(SDFDoc* owner, Filters::Filter* input, bool check_root, int collect_level)
    : mp_owner(owner), m_collect_level(collect_level)
{
    std::unique_ptr<Filters::Filter> in(input);
    if (owner) {
        owner->mp_impl = this;
    }
    MVN_ASSERT(in && in->IsInputFilter(), "mvn::SDF::DocImpl::DocImpl",
               "The filter must be of the input type");
    if (!in->CanSeek()) {
        // The parsers seek: an input that cannot is read into memory first.
        auto* mem = new Filters::MemoryFilter(20000, false);
        std::unique_ptr<Filters::Filter> copy(mem);
        {
            Filters::FilterReader reader(*in);
            Filters::FilterWriter writer(*mem);
            writer.WriteFilter(reader);
            writer.Flush();
        }
        mem->SetAsInputFilter();
        in = std::move(copy);
    }
    mp_input = std::move(in);
    m_downloading = dynamic_cast<ObjectRequester*>(mp_input.get()) != nullptr;
    mp_obj_parser = std::make_unique<ObjParser>(mp_input.get(), this);
    try {
        Open(check_root);
    } catch (...) {
        ClearXRef();
        throw;
    }
}

void DocImpl::Open(bool check_root)
{
    Common::AutoRestore<bool> opening(m_opening, true);
    try {
        {
            XRefParser xref(mp_input.get(), this);
            xref.Parse();
        }
        if (InitSecurityHandler(true)) {
            if (check_root) {
                Obj* root = GetRoot();
                MVN_ASSERT(root->Find("Pages") != root->DictEnd(), "mvn::SDF::DocImpl::DocImpl",
                           "Bad Root");
            }
            // A catalog that does not load means the cross-reference data is wrong.
            MVN_ASSERT(CatalogLoads(), "mvn::SDF::DocImpl::DocImpl", "Bad Root");
        }
    } catch (const Common::Exception&) {
        AddProblem(e_needs_repair);
        // Handlers set up from the old table refer to its Encrypt dictionary.
        mp_sec_handler.reset();
        mp_crypt_handler.reset();
        mp_obj_parser->ResetReader();
        mp_obj_parser->ClearStack();
        RebuildXRef();
        InitSecurityHandler(true);
    }
}

bool DocImpl::CatalogLoads()
{
    Obj* root = GetTrailer()->FindObj("Root");
    // A Root that names a page tree or a page is as lost as a missing one.
    if (!root || !root->IsDict() || IsOtherThanCatalog(root)) {
        return false;
    }
    auto pages = root->Find("Pages");
    return pages == root->DictEnd() || pages.Value()->IsDict();
}

void DocImpl::CreateNew(SDFDoc* owner)
{
    mp_owner = owner;
    m_collect_level = 0;
    m_xref.reserve(256);
    Indirect* trailer = static_cast<Indirect*>(AddObj(new Dict()));
    Indirect* info = static_cast<Indirect*>(AddObj(new Dict()));
    trailer->Put("Info", info);
    trailer->SetField1(Indirect::e_free);
    trailer->SetGenNum(65535);
    trailer->SetOffset(0);
    info->PutString("Producer", "Morvane Quintrel");
    PDFDate date;
    date.SetCurrentTime();
    date.Update(info->PutString("ModDate", ""));
    info->PutClone("CreationDate", info->FindObj("ModDate"));
}

DocImpl::~DocImpl()
{
    if (auto* requester = dynamic_cast<ObjectRequester*>(mp_input.get())) {
        // Its threads may be using the objects freed below.
        requester->DocumentClosing();
    }
    m_resource_cache.Clear();
    m_header.clear();
    mp_sec_handler.reset();
    mp_crypt_handler.reset();
    mp_obj_parser.reset();
    ClearXRef();
    mp_input.reset();
    m_temp_file.Close();
}

// The object table ------------------------------------------------------------------------------

Indirect* DocImpl::NewEntry(std::uint32_t num, Obj* target, std::uint32_t offset, std::uint32_t gen,
                            std::uint8_t type, bool changed)
{
    auto* entry = new Indirect(target, this, offset, num, gen, type, changed);
    m_xref[num] = entry;
    return entry;
}

void DocImpl::Resize(std::size_t size)
{
    if (size <= m_xref.size()) {
        return;
    }
    if (size > m_xref.capacity()) {
        m_xref.reserve(std::max(size + 1024, m_xref.capacity() * 2));
    }
    m_xref.resize(size, nullptr);
}

Indirect* DocImpl::GetObj(std::uint32_t num)
{
    MVN_ASSERT(!m_xref.empty(), "mvn::SDF::DocImpl::GetObj", "Corrupt PDF");
    Indirect* entry = num < m_xref.size() ? m_xref[num] : nullptr;
    return entry ? entry : m_xref[0];
}

Indirect* DocImpl::GetTrailer() { return GetObj(0); }

Obj* DocImpl::GetRoot()
{
    Obj* root = GetTrailer()->FindObj("Root");
    MVN_ASSERT(root, "mvn::SDF::DocImpl::GetRoot", "Doc root not found");
    return root;
}

namespace {

// Whether the key names a value in `dict` (without loading it).
bool HasKey(Obj* dict, const char* key) { return dict->Find(key) != dict->DictEnd(); }

}  // namespace

bool DocImpl::IsOtherThanCatalog(Obj* root)
{
    if (!root->IsDict() || HasKey(root, "Pages")) {
        return false;
    }
    Obj* type = root->FindObj("Type");
    if (type && type->IsName()) {
        return std::strcmp(type->GetName(), "Catalog") != 0;
    }
    return HasKey(root, "Kids") || HasKey(root, "Parent");
}

namespace {

// The object numbers of a page tree node or page and of the nodes above it (through Parent).
std::set<std::uint32_t> NodesUpFrom(Obj* node)
{
    std::set<std::uint32_t> nodes;
    try {
        for (int depth = 0; node && depth < Limits::kMaxPageTreeDepth; ++depth) {
            if (node->IsIndirect() && !nodes.insert(node->GetObjNum()).second) {
                break;
            }
            node = node->IsDict() ? node->FindObj("Parent") : nullptr;
        }
    } catch (const Common::Exception&) {
        // A node that cannot be read ends the way up.
    }
    return nodes;
}

}  // namespace

namespace {

// Whether the Root's own keys make it a catalog: a dictionary with Pages, or whose Type is
// Catalog. Anything else (a page tree, a page, an Info dictionary, no dictionary) names none.
bool IsCatalog(Obj* root)
{
    if (!root->IsDict()) {
        return false;
    }
    if (HasKey(root, "Pages")) {
        return true;
    }
    Obj* type = root->FindObj("Type");
    return type && type->IsName() && std::strcmp(type->GetName(), "Catalog") == 0;
}

// The catalog `entry` holds: a dictionary whose Type is Catalog and whose Pages is a
// dictionary; null for anything else, and for an object that cannot be read.
Obj* CatalogWithPages(Indirect* entry)
{
    try {
        if (!entry || entry->IsFree() || !entry->IsDict()) {
            return nullptr;
        }
        Obj* type = entry->FindObj("Type");
        if (!type || !type->IsName() || std::strcmp(type->GetName(), "Catalog") != 0) {
            return nullptr;
        }
        Obj* pages = entry->FindObj("Pages");
        return pages && pages->IsDict() ? pages : nullptr;
    } catch (const Common::Exception&) {
        return nullptr;
    }
}

}  // namespace

Obj* DocImpl::RecoverRoot()
{
    Obj* trailer = GetTrailer();
    Obj* root = trailer->FindObj("Root");
    bool tree_or_page = false;
    try {
        if (root && IsCatalog(root)) {
            return root;
        }
        tree_or_page = root && IsOtherThanCatalog(root);
    } catch (const Common::Exception&) {
        // A Root that cannot be read is what the save's own checks report.
        return root;
    }
    // A Root that names a page tree or a page names the catalog of that tree.
    const std::set<std::uint32_t> named =
        tree_or_page ? NodesUpFrom(root) : std::set<std::uint32_t>();
    Indirect* first = nullptr;
    Indirect* chosen = nullptr;
    for (std::size_t n = 1; n < m_xref.size() && !chosen; ++n) {
        Obj* pages = CatalogWithPages(m_xref[n]);
        if (!pages) {
            continue;
        }
        if (pages->IsIndirect() && named.count(pages->GetObjNum()) != 0) {
            chosen = m_xref[n];
        } else if (!first) {
            first = m_xref[n];
            if (named.empty()) {
                break;
            }
        }
    }
    // Else the catalog that another trailer of the file names (the latest one that does),
    // where an update named something else as its Root.
    for (auto n = m_trailer_roots.rbegin(); n != m_trailer_roots.rend() && !chosen; ++n) {
        if (*n < m_xref.size() && CatalogWithPages(m_xref[*n])) {
            chosen = m_xref[*n];
        }
    }
    if (!chosen) {
        if (!first) {
            return root;
        }
        // Nothing names this catalog among others the file may have: a save that drops what
        // the trailer does not reach keeps every page tree.
        chosen = first;
        m_root_guessed = true;
    }
    trailer->Put("Root", chosen);
    return chosen;
}

Obj* DocImpl::AddObj(Obj* obj)
{
    if (obj) {
        SDFDoc* d = obj->GetDoc();
        if (d && d == mp_owner) {
            return obj;
        }
        MVN_ASSERT(d == NULL, "mvn::SDF::DocImpl::AddObj",
                   "The object belongs to a different document");
    }
    if (!m_xref.empty() && m_xref[0]) {
        const std::uint32_t f = m_xref[0]->GetOffset();
        if (f > 0 && f < m_xref.size() && (!m_xref[f] || m_xref[f]->IsFree())) {
            Indirect* entry = m_xref[f];
            if (!entry) {
                entry = NewEntry(f, nullptr, 0, 0, Indirect::e_in_file, true);
            } else {
                entry->SetObjNum(f);
            }
            m_xref[0]->SetOffset(entry->GetOffset());
            if (obj) {
                entry->SetObj(obj, true);
            }
            entry->SetGenNum((entry->GetGenField() + 1) % 65536);
            entry->SetField1(Indirect::e_in_file);
            entry->SetChanged(true);
            return entry;
        }
    }
    const auto num = static_cast<std::uint32_t>(m_xref.size());
    m_xref.push_back(nullptr);
    return NewEntry(num, obj, 0, 0, Indirect::e_in_file, true);
}

void DocImpl::FreeObj(Indirect* entry)
{
    if (!entry || entry->GetObjNum() == 0 || m_xref.empty() || !m_xref[0]) {
        return;
    }
    entry->SetObj(nullptr, true);
    entry->SetChanged(true);
    entry->SetField1(Indirect::e_free);
    entry->SetOffset(m_xref[0]->GetOffset());
    m_xref[0]->SetOffset(entry->GetObjNum());
}

void DocImpl::LinkFreeList()
{
    if (m_xref.empty() || !m_xref[0]) {
        return;
    }
    Indirect* last = m_xref[0];
    last->SetGenNum(65535);
    for (std::size_t i = 1; i < m_xref.size(); ++i) {
        Indirect* entry = m_xref[i];
        if (!entry || !entry->IsFree()) {
            continue;
        }
        entry->SetOffset(0);
        if (entry->GetGenField() < 65535) {
            last->SetOffset(static_cast<std::uint32_t>(i));
            last = entry;
        }
    }
    last->SetOffset(0);
}

void DocImpl::Swap(std::uint32_t a, std::uint32_t b)
{
    Indirect* ind1 = GetObj(a);
    Indirect* ind2 = GetObj(b);
    MVN_ASSERT(ind1 && ind2 && ind1->IsIndirect() && ind2->IsIndirect() && !ind1->IsFree() &&
                   !ind2->IsFree(),
               "mvn::SDF::DocImpl::Swap", "Swap operation failed.");
    if (a == b || ind1 == ind2) {
        return;
    }
    Obj* t1 = ind1->Resolve(false);
    Obj* t2 = ind2->Resolve(false);
    const std::uint8_t type1 = ind1->GetField1();
    const std::uint32_t off1 = ind1->GetOffset();
    ind1->SetObj(nullptr, false);
    ind2->SetObj(nullptr, false);
    if (t2) {
        ind1->SetObj(t2, true);
    } else {
        ind1->SetField1(ind2->GetField1());
        ind1->SetOffset(ind2->GetOffset());
    }
    if (t1) {
        ind2->SetObj(t1, true);
    } else {
        ind2->SetField1(type1);
        ind2->SetOffset(off1);
    }
    ind1->SetChanged(true);
    ind2->SetChanged(true);
}

void DocImpl::ExchangeObjNums(std::uint32_t a, std::uint32_t b)
{
    if (a == b || a >= m_xref.size() || b >= m_xref.size()) {
        return;
    }
    Indirect* ea = m_xref[a];
    Indirect* eb = m_xref[b];
    if (ea && !ea->IsFree()) {
        ea->Load();
    }
    if (eb && !eb->IsFree()) {
        eb->Load();
    }
    m_xref[a] = eb;
    m_xref[b] = ea;
    if (eb) {
        eb->SetObjNum(a);
        eb->SetChanged(true);
    }
    if (ea) {
        ea->SetObjNum(b);
        ea->SetChanged(true);
    }
}

void DocImpl::ClearXRef()
{
    for (std::vector<Indirect*>* entries : {&m_xref, &m_trimmed}) {
        for (Indirect* entry : *entries) {
            if (entry) {
                Obj* target = entry->Resolve(false);
                entry->SetObj(nullptr, false);
                delete target;
            }
        }
    }
    for (std::vector<Indirect*>* entries : {&m_xref, &m_trimmed}) {
        for (Indirect* entry : *entries) {
            delete entry;
        }
        entries->clear();
    }
}

void DocImpl::SetXRefOrder(std::vector<Indirect*> order)
{
    m_xref = std::move(order);
    for (std::size_t i = 0; i < m_xref.size(); ++i) {
        if (Indirect* entry = m_xref[i]) {
            entry->SetObjNum(static_cast<std::uint32_t>(i));
            entry->SetChanged(true);
        }
    }
}

void DocImpl::TruncateXRef(std::size_t size)
{
    if (size >= m_xref.size()) {
        return;
    }
    for (std::size_t i = size; i < m_xref.size(); ++i) {
        if (Indirect* entry = m_xref[i]) {
            Obj* target = entry->Resolve(false);
            entry->SetObj(nullptr, false);
            delete target;
        }
    }
    for (std::size_t i = size; i < m_xref.size(); ++i) {
        delete m_xref[i];
    }
    m_xref.resize(size);
}

void DocImpl::ClearMarks()
{
    for (Indirect* entry : m_xref) {
        if (entry) {
            entry->SetMark(false);
        }
    }
}

bool DocImpl::IsModified()
{
    if (IsSecurityModified()) {
        return true;
    }
    for (Indirect* entry : m_xref) {
        if (entry && entry->IsChanged()) {
            return true;
        }
    }
    return false;
}

// Loading ----------------------------------------------------------------------------------------

void DocImpl::LoadObj(Indirect& entry)
{
    MVN_ASSERT(entry.IsFree() == false, "mvn::SDF::DocImpl::LoadObj",
               "Attempt to load a free object");
    MVN_ASSERT(mp_obj_parser.get() != NULL, "mvn::SDF::DocImpl::LoadObj",
               "Document is not attached to a file");
    MVN_ASSERT(m_load_depth < Limits::kMaxLoadDepth, "mvn::SDF::DocImpl::LoadObj",
               "Objects refer to each other too deeply");
    Common::ScopedIncrement<int> depth(m_load_depth);
    const bool may_repair = !m_repaired && !m_opening && !m_rebuilding && m_load_depth == 1;
    if (!may_repair) {
        mp_obj_parser->GetObj(entry);
        return;
    }
    try {
        mp_obj_parser->GetObj(entry);
        return;
    } catch (const Common::Exception&) {
        // The entry's location is wrong: the cross-reference data is damaged. The table is
        // rebuilt once from a scan of the file, keeping every entry in place.
        std::exception_ptr original = std::current_exception();
        AddProblem(e_needs_repair);
        try {
            Rebuild(true);
        } catch (const Common::Exception&) {
            m_repaired = true;
            std::rethrow_exception(original);
        }
    }
    if (entry.IsLoaded()) {
        return;
    }
    MVN_ASSERT(entry.IsFree() == false, "mvn::SDF::DocImpl::LoadObj",
               "Attempt to load a free object");
    mp_obj_parser->GetObj(entry);
}

bool DocImpl::InputHolds(Indirect& entry)
{
    if (!mp_obj_parser || entry.IsFree()) {
        return false;
    }
    if (entry.GetField1() == Indirect::e_in_file) {
        return mp_obj_parser->HeaderAtOffset(entry);
    }
    const std::uint32_t stm_num = entry.GetOffset();
    if (m_failed_obj_streams.count(stm_num) != 0 || FailedInObjStm(entry)) {
        // The stream's objects, or this one, could not be read.
        return true;
    }
    Indirect* stm = FindEntry(stm_num);
    if (!stm || stm == &entry || stm->GetField1() != Indirect::e_in_file) {
        return false;
    }
    try {
        // It loads: it is no object stream, or it does not list the object.
        stm->Load();
        return false;
    } catch (const Common::Exception&) {
        return mp_obj_parser->HeaderAtOffset(*stm);
    }
}

const std::string* DocImpl::FailedInObjStm(Indirect& entry) const
{
    if (m_failed_compressed.empty() || entry.GetField1() != Indirect::e_compressed) {
        return nullptr;
    }
    const auto it = m_failed_compressed.find(entry.GetObjNum());
    return it != m_failed_compressed.end() && it->second.first == entry.GetOffset()
               ? &it->second.second
               : nullptr;
}

void DocImpl::SetHeader(const char* text, std::size_t length) { m_header.assign(text, length); }

void DocImpl::AddProblem(int code, Obj* obj)
{
    if (m_collect_level != 0) {
        m_error_log.Add(code, obj);
    }
}

// Repair ------------------------------------------------------------------------------------------

void DocImpl::RebuildXRef() { Rebuild(false); }

void DocImpl::Rebuild(bool keep_entries, bool after_security)
{
    Common::AutoRestore<bool> rebuilding(m_rebuilding, true);
    // The objects read before may be read anew, or otherwise.
    NoteEdit();
    m_repaired = true;
    m_xref_chain_lost = true;
    m_trailer_roots.clear();
    m_failed_obj_streams.clear();
    m_failed_compressed.clear();
    m_obj_streams_unread = false;
    m_unread_numbers.clear();
    m_kept.clear();
    if (keep_entries) {
        m_kept.resize(m_xref.size(), false);
        for (std::size_t i = 0; i < m_xref.size(); ++i) {
            Indirect* e = m_xref[i];
            m_kept[i] = e && (e->IsLoaded() || (!after_security && e->IsChanged()));
        }
    }
    if (mp_obj_parser) {
        mp_obj_parser->ResetReader();
    }
    // The numbers the table did not hold, for the nulls read in place of references to them.
    std::vector<bool> unheld;
    if (keep_entries && m_null_references) {
        unheld.resize(m_xref.size());
        for (std::size_t i = 0; i < m_xref.size(); ++i) {
            unheld[i] = !m_xref[i] || m_xref[i]->IsFree();
        }
    }
    try {
        XRefRebuilderImpl rebuilder(this, keep_entries, !after_security);
        rebuilder.Rebuild();
    } catch (...) {
        m_kept.clear();
        throw;
    }
    m_kept.clear();
    if (keep_entries && m_null_references) {
        PutFoundReferences(unheld);
    }
}

Obj* DocImpl::NullForReference(std::uint32_t num)
{
    if (num == 0) {
        return new Null();
    }
    m_null_references = true;
    return new Null(num);
}

void DocImpl::PutFoundReferences(const std::vector<bool>& unheld)
{
    // The entry in use now of a number the table did not hold before the scan.
    auto found = [&](Obj* obj) -> Indirect* {
        const std::uint32_t num = static_cast<Null*>(obj)->GetRefNum();
        if (num == 0 || (num < unheld.size() && !unheld[num])) {
            return nullptr;
        }
        Indirect* entry = FindEntry(num);
        return entry && !entry->IsFree() ? entry : nullptr;
    };
    // Every direct array and dictionary (a stream's too) of the objects in memory, walked
    // without loading anything.
    std::vector<Obj*> pending;
    auto is_container = [](Obj* value) {
        const Obj::Type type = value->GetType();
        return type == Obj::e_dict || type == Obj::e_array || type == Obj::e_stream;
    };
    auto visit = [&](Obj* value) {
        if (value->IsIndirect()) {
            return static_cast<Indirect*>(nullptr);
        }
        if (value->GetType() == Obj::e_null) {
            return found(value);
        }
        if (is_container(value)) {
            pending.push_back(value);
        }
        return static_cast<Indirect*>(nullptr);
    };
    for (Indirect* entry : m_xref) {
        // An object that is a number, a name, a string, a boolean or null holds no reference
        // (a stream's Length is often such an object).
        if (!entry || !entry->IsLoaded() || !is_container(entry->Resolve(false))) {
            continue;
        }
        const bool changed = entry->IsChanged();
        pending.assign(1, entry->Resolve(false));
        while (!pending.empty()) {
            Obj* obj = pending.back();
            pending.pop_back();
            if (obj->GetType() == Obj::e_array) {
                for (std::size_t i = 0; i < obj->Size(); ++i) {
                    if (Indirect* reference = visit(obj->GetAt(i))) {
                        obj->Replace(i, reference);
                    }
                }
                continue;
            }
            for (DictIterator it = obj->DictBegin(); it != obj->DictEnd(); ++it) {
                if (Indirect* reference = visit(it->second)) {
                    obj->Replace(it, reference);
                }
            }
        }
        // The file's object, not an edit.
        if (!changed) {
            entry->SetChanged(false);
        }
    }
}

void DocImpl::ReadObjectStreamsOfRepair()
{
    if (!m_obj_streams_unread) {
        return;
    }
    // The nulls that stood for the objects of those streams go; the objects in memory (the
    // trailer, the Encrypt dictionary, what was read before) stay, and everything else is
    // found again, now with the objects of the streams.
    for (std::uint32_t n : m_unread_numbers) {
        Indirect* e = FindEntry(n);
        if (e && !e->IsFree() && e->IsLoaded() && e->Resolve(false)->IsNull()) {
            e->SetObj(nullptr, true);
        }
    }
    try {
        Rebuild(true, true);
    } catch (const Common::Exception&) {
        // The table stays as the first scan left it.
        m_obj_streams_unread = false;
    }
}

// Security ----------------------------------------------------------------------------------------

bool DocImpl::GetDocSecHdlrInfo(Obj*& encrypt, std::string& filter, int& v, int& length)
{
    try {
        if (m_xref.empty()) {
            return false;
        }
        Obj* enc = GetTrailer()->FindObj("Encrypt");
        if (!enc || !enc->IsDict()) {
            return false;
        }
        filter = enc->Get("Filter").Value()->GetName();
        v = GetIntOr(enc, "V", 0);
        length = GetIntOr(enc, "Length", 40);
        encrypt = enc;
        return true;
    } catch (const Common::Exception&) {
        return false;
    }
}

bool DocImpl::IsSecurityModified() const
{
    if (mp_sec_handler) {
        return mp_sec_handler->IsModified();
    }
    return mp_crypt_handler != nullptr;
}

namespace {

// Initialises `handler` from the Encrypt dictionary and asks it to open the document. On
// success it becomes the security handler and its clone the crypt handler; otherwise the
// document keeps its previous handlers. Errors of the handler's set-up are a refusal.
bool Authorize(std::unique_ptr<SecurityHandler> handler, SDFDoc* owner, Obj* encrypt,
               std::unique_ptr<SecurityHandler>& sec_handler,
               std::unique_ptr<SecurityHandler>& crypt_handler)
{
    try {
        handler->Initialize(owner, encrypt, nullptr);
        if (!handler->GetPermission(SecurityHandler::e_doc_open)) {
            return false;
        }
        std::unique_ptr<SecurityHandler> reading(handler->Clone());
        reading->SetModified(false);
        sec_handler = std::move(handler);
        crypt_handler = std::move(reading);
        return true;
    } catch (const Common::Exception&) {
        return false;
    }
}

// The key length for the handler: a V 4 document keeps its key lengths in its crypt filters,
// so the Encrypt dictionary's own Length (often absent) does not govern there.
int HandlerKeyLength(int v, int length) { return v == 4 ? 128 : length; }

// Takes the crypt handler away for the life of the guard (the Encrypt dictionary is never
// encrypted, so it is read without one) and gives it back unless a new one was installed.
class CryptHandlerAside {
public:
    explicit CryptHandlerAside(std::unique_ptr<SecurityHandler>& slot)
        : m_slot(slot), m_saved(std::move(slot))
    {
    }
    ~CryptHandlerAside()
    {
        if (!m_slot) {
            m_slot = std::move(m_saved);
        }
    }

private:
    std::unique_ptr<SecurityHandler>& m_slot;
    std::unique_ptr<SecurityHandler> m_saved;
};

}  // namespace

bool DocImpl::InitSecurityHandler(bool quiet)
{
    CryptHandlerAside aside(mp_crypt_handler);
    Obj* encrypt = nullptr;
    std::string filter;
    int v = 0;
    int length = 0;
    if (!GetDocSecHdlrInfo(encrypt, filter, v, length)) {
        return true;
    }
    std::unique_ptr<SecurityHandler> handler(SecurityManager::Instance().GetSecurityHandler(
        filter.c_str(), HandlerKeyLength(v, length), v));
    if (quiet && !(dynamic_cast<DefaultSecurityHandler*>(handler.get()) && filter == "Standard")) {
        return false;
    }
    if (!Authorize(std::move(handler), mp_owner, encrypt, mp_sec_handler, mp_crypt_handler)) {
        return false;
    }
    ReadObjectStreamsOfRepair();
    return true;
}

bool DocImpl::InitStdSecurityHandler(const char* password)
{
    CryptHandlerAside aside(mp_crypt_handler);
    Obj* encrypt = nullptr;
    std::string filter;
    int v = 0;
    int length = 0;
    if (!GetDocSecHdlrInfo(encrypt, filter, v, length)) {
        return false;
    }
    MVN_ASSERT(filter == "Standard", "mvn::SDF::DocImpl::InitStdSecurityHandler",
               "Not a standard security handler. The custom filter needs to be registered.");
    std::unique_ptr<SecurityHandler> handler;
    try {
        handler = std::make_unique<DefaultSecurityHandler>(v, password ? password : "",
                                                           HandlerKeyLength(v, length));
    } catch (const Common::Exception&) {
        return false;
    }
    if (!Authorize(std::move(handler), mp_owner, encrypt, mp_sec_handler, mp_crypt_handler)) {
        return false;
    }
    ReadObjectStreamsOfRepair();
    return true;
}

// Input -----------------------------------------------------------------------------------------

Filters::Filter* DocImpl::GetInputIterator()
{
    return mp_input ? mp_input->CreateInputIterator() : nullptr;
}

// Lock --------------------------------------------------------------------------------------------

void DocImpl::Lock()
{
    m_lock.lock();
    ++m_lock_depth;
}

void DocImpl::Unlock()
{
    --m_lock_depth;
    m_lock.unlock();
}

bool DocImpl::TryLock(int ms)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer sees a timed wait only on a wall-clock deadline (try_lock_for waits on a
    // steady one, which it does not intercept): without this it misses every timed acquisition
    // and takes the matching unlock for one of an unlocked mutex.
    const bool locked = ms > 0 ? m_lock.try_lock_until(std::chrono::system_clock::now() +
                                                       std::chrono::milliseconds(ms))
                               : m_lock.try_lock();
#else
    const bool locked =
        ms > 0 ? m_lock.try_lock_for(std::chrono::milliseconds(ms)) : m_lock.try_lock();
#endif
    if (locked) {
        ++m_lock_depth;
    }
    return locked;
}

}  // namespace SDF
}  // namespace mvn
