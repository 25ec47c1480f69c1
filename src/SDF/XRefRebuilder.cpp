#include "SDF/XRefRebuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "SDF/CharClass.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ObjParser.h"
#include "SDF/RefOperands.h"
#include "SDF/StreamEnd.h"

namespace mvn {
namespace SDF {

namespace {

// The dictionary of a direct dictionary or stream.
Dict* DictOf(Obj* obj)
{
    if (obj->IsStream()) {
        return static_cast<Stream*>(obj)->GetDict();
    }
    return static_cast<Dict*>(obj);
}

// The value of `key` in `dict` as it stands, or null for none (or a null): a reference is not
// followed, so that nothing is loaded during the scan.
Obj* ValueAsItStands(Dict* dict, const char* key)
{
    auto it = dict->FindEntry(key);
    if (it == dict->DictEnd()) {
        return nullptr;
    }
    Obj* v = it.Value();
    return v->IsIndirect() || !v->IsNull() ? v : nullptr;
}

// Whether the candidate names an older section.
bool HasPrev(Obj* candidate) { return ValueAsItStands(DictOf(candidate), "Prev") != nullptr; }

// Replaces every reference inside `obj` (a direct object) to a number from `size` on by null.
void NullReferencesFrom(Obj* obj, std::uint32_t size)
{
    if (obj->IsArray()) {
        for (std::size_t i = 0, n = obj->Size(); i < n; ++i) {
            Obj* item = obj->GetAt(i);
            if (!item->IsIndirect()) {
                NullReferencesFrom(item, size);
            } else if (item->GetObjNum() >= size) {
                obj->Replace(i, new Null());
            }
        }
        return;
    }
    if (!obj->IsDict() && !obj->IsStream()) {
        return;
    }
    Dict* dict = DictOf(obj);
    for (auto it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
        Obj* value = it.Value();
        if (!value->IsIndirect()) {
            NullReferencesFrom(value, size);
        } else if (value->GetObjNum() >= size) {
            dict->Replace(it, new Null());
        }
    }
}

}  // namespace

XRefRebuilderImpl::XRefRebuilderImpl(DocImpl* doc, bool keep_entries, bool keep_size)
    : Parser(doc),
      mp_impl(doc),
      m_keep(keep_entries),
      m_keep_size(keep_entries && keep_size),
      mp_found(std::make_unique<Dict>()),
      mp_encrypt_id(std::make_unique<Dict>())
{
    // A hexadecimal string that holds a byte that is no digit may have run on over the objects
    // after it: it fails here, so that the scan finds them after it as after other damage (the
    // loader reads such an object at its place).
    SetStrictHex(true);
}

XRefRebuilderImpl::~XRefRebuilderImpl() { ClearStack(); }

bool XRefRebuilderImpl::ContainerOperator(const char*)
{
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    MVN_ASSERT(PopRefOperands(*this, num, gen), "mvn::SDF::XRefRebuilderImpl::ContainerOperator",
               "Reference expects two arguments");
    if (num == 0 || num >= mp_impl->m_repair_obj_limit) {
        // Entry 0 holds the trailer: a reference to it is no object; nor is one to a number the
        // repair does not take into the table.
        Push(new Null());
        return true;
    }
    XRefResize(num);
    Indirect* entry = mp_impl->FindEntry(num);
    if (!entry) {
        entry = mp_impl->NewEntry(num, nullptr, DocImpl::kNoOffset, gen, Indirect::e_in_file, true);
    }
    Push(entry);
    return true;
}

void XRefRebuilderImpl::XRefResize(std::uint32_t obj_num)
{
    if (obj_num < mp_impl->XRefSize()) {
        return;
    }
    MVN_ASSERT(obj_num < DocImpl::kMaxObjNum, "mvn::SDF::XRefRebuilderImpl::XRefResize",
               "Bad obj num");
    mp_impl->Resize(obj_num + 1);
}

void XRefRebuilderImpl::Rebuild()
{
    if (!m_keep) {
        mp_impl->ClearXRef();
    }
    Filters::Filter* input = mp_impl->GetInput();
    MVN_ASSERT(input && input->CanSeek() && input->IsInputFilter(),
               "mvn::SDF::XRefRebuilderImpl::Rebuild", "The input filter is not seekable");
    // An iterator of its own, so that objects loaded during the scan do not move it.
    mp_input.reset(input->CreateInputIterator());
    SetInput(mp_input.get());
    // The table grows with the numbers the file names: bounded by the file's length (a table
    // kept while objects are in use stays as large as it is).
    m_stream.Seek(0, Filters::Filter::e_end);
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(m_stream.Tell(), 0));
    const std::uint64_t limit = std::max<std::uint64_t>(
        Limits::kRepairObjNumBase + Limits::kRepairObjNumPerByte * length, mp_impl->XRefSize());
    Common::AutoRestore<std::uint32_t> obj_limit(
        mp_impl->m_repair_obj_limit,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, DocImpl::kMaxObjNum)));
    // Entries in use when the rebuild began stay (references to them may be held).
    const std::size_t kept_size = m_keep_size ? mp_impl->XRefSize() : 0;
    m_stream.Seek(0, Filters::Filter::e_begin);
    SkipHeader();
    Scan();
    ClearStack();
    m_stream.AttachFilter(nullptr);
    CompleteTrailer();
    // Object streams of an encrypted file are read once a security handler is set up (see
    // DocImpl::ReadObjectStreamsOfRepair): until then the table keeps every number named.
    const bool awaiting = mp_impl->m_obj_streams_unread && TrailerNamesEncrypt();
    mp_impl->m_obj_streams_unread = awaiting;
    if (!awaiting) {
        DropPlaceholdersPastLastObject(kept_size);
    }
    Finish(awaiting);
}

bool XRefRebuilderImpl::TrailerNamesEncrypt()
{
    Indirect* e0 = mp_impl->FindEntry(0);
    Obj* trailer = e0 ? e0->Resolve(false) : nullptr;
    return trailer && ValueAsItStands(DictOf(trailer), "Encrypt") != nullptr;
}

const char* XRefRebuilderImpl::ReadOperands()
{
    ClearStack();
    m_starts.clear();
    for (;;) {
        SkipWhiteAndComments();
        const std::int64_t start = m_stream.Tell();
        if (!Parser::GetObj()) {
            m_keyword_start = start;
            return GetToken();
        }
        m_starts.push_back(start);
    }
}

bool XRefRebuilderImpl::TopIsHeader(std::uint32_t& n, std::uint16_t& g) const
{
    const std::size_t size = GetStackSize();
    if (size < 2) {
        return false;
    }
    Obj* num = GetStackItem(size - 2);
    Obj* gen = GetStackItem(size - 1);
    if (num->IsIndirect() || gen->IsIndirect() || !num->IsNumber() || !gen->IsNumber()) {
        return false;
    }
    const double v = num->GetNumber();
    const double w = gen->GetNumber();
    // Object numbers and generations are whole numbers, never negative.
    if (!(v >= 0 && v < 4294967296.0 && v == std::trunc(v)) ||
        !(w >= 0 && w < 4294967296.0 && w == std::trunc(w))) {
        return false;
    }
    n = static_cast<std::uint32_t>(v);
    g = static_cast<std::uint16_t>(static_cast<std::uint32_t>(w));
    return true;
}

void XRefRebuilderImpl::Scan()
{
    // A keyword that ended an object or a table and is still to be handled, with its operands
    // on the stack.
    const char* pending = nullptr;
    for (;;) {
        const char* kw = pending;
        pending = nullptr;
        const bool read_here = !kw;
        if (!kw) {
            const std::int64_t pos = m_stream.Tell();
            const std::int64_t line = EndReadAtNextObjectLine(pos);
            try {
                kw = ReadOperands();
            } catch (const Common::Exception&) {
                // Bytes between objects that do not parse: go on after them, or at the first
                // line in them that begins an object (an unclosed string, array or dictionary
                // ran on into it).
                m_stream.ClearEnd();
                if (EndAtObjectLine(pos, m_stream.Tell())) {
                    continue;
                }
                if (m_stream.Tell() <= pos && m_stream.Get() == -1) {
                    return;
                }
                continue;
            }
            m_stream.ClearEnd();
            if (kw[0] == 0 && line >= 0) {
                // They ran on to the line that begins an object.
                m_stream.Seek(line, Filters::Filter::e_begin);
                continue;
            }
            // Between objects stand only numbers (an offset, a header's): anything else may
            // have run on into the objects after it.
            if (!StackHoldsOnlyNumbers() && EndAtObjectLine(pos, OperandsEnd(kw))) {
                continue;
            }
        }
        if (kw[0] == 0) {
            return;
        }
        // A table or trailer read from here may run on like an object's body.
        const bool table_or_trailer =
            std::strncmp(kw, "xref", 4) == 0 || std::strncmp(kw, "trailer", 7) == 0;
        const std::int64_t handled_from = m_stream.Tell();
        try {
            if (std::strncmp(kw, "xref", 4) == 0) {
                pending = SkipXRefTable();
            } else if (std::strncmp(kw, "startxref", 9) == 0) {
                // A dictionary right before "startxref" is a trailer that lost its keyword
                // (not the body of an object that lacks its "endobj").
                if (read_here) {
                    ProcessTrailer();
                }
            } else if (std::strncmp(kw, "trailer", 7) == 0) {
                ClearStack();
                if (Parser::GetObj()) {
                    ProcessTrailer();
                }
            } else if (std::strncmp(kw, "stream", 6) == 0) {
                // The data of a stream whose object was passed over is no objects.
                std::int64_t data = 0;
                PassStreamData(data);
            } else if (std::strncmp(kw, "obj", 3) == 0) {
                // "n g obj": the last two operands (anything before them, such as the offset
                // after "startxref", is not part of the header).
                std::uint32_t n = 0;
                std::uint16_t g = 0;
                if (TopIsHeader(n, g) && n < mp_impl->m_repair_obj_limit) {
                    pending = ReadObject(m_starts[GetStackSize() - 2], n, g);
                }
            }
            // Anything else ("startxref", whose offset is read as the operand of the next
            // keyword, "endobj" after a passed-over body, stray keywords) is passed over.
        } catch (const Common::Exception&) {
            // What could not be read is passed over; the scan goes on from here, or from the
            // first line in a table or trailer that begins an object.
            pending = nullptr;
            if (table_or_trailer) {
                EndAtObjectLine(handled_from, m_stream.Tell());
            }
        }
    }
}

const char* XRefRebuilderImpl::ReadObject(std::int64_t pos, std::uint32_t n, std::uint16_t g)
{
    const char* fn = "mvn::SDF::XRefRebuilderImpl::Rebuild";
    XRefResize(n);
    // A body that runs on past a line that begins an object (an unclosed string, array or
    // dictionary) ends before that line, as it would at "endobj"; the scan goes on there.
    const std::int64_t body = m_stream.Tell();
    const std::int64_t line = EndReadAtNextObjectLine(body);
    const char* kw;
    try {
        kw = ReadOperands();
    } catch (const Common::Exception&) {
        // A body that cannot be read is passed over, to its "endobj" or to such a line. The
        // object is there when the loader reads one from it (ending it by the same rule).
        SkipToEndObj();
        m_stream.ClearEnd();
        EndAtObjectLine(body, m_stream.Tell());
        if (LoaderReads(n, g, pos)) {
            Record(n, g, pos, nullptr);
        }
        return nullptr;
    }
    m_stream.ClearEnd();
    if (kw[0] == 0 && line >= 0) {
        // It ran on to the line that begins an object.
        m_stream.Seek(line, Filters::Filter::e_begin);
        RecordCutObject(n, g, pos);
        return nullptr;
    }
    const std::size_t size = GetStackSize();
    const bool one_object = size == 1;
    if (std::strncmp(kw, "stream", 6) == 0) {
        if (one_object || !EndAtObjectLine(body, m_stream.Tell())) {
            ReadStream(pos, n, g);
        }
        return nullptr;
    }
    if (std::strncmp(kw, "endobj", 6) == 0) {
        MVN_ASSERT(size >= 1, fn, "Operator endobj expects a single argument");
        if (one_object || !EndAtObjectLine(body, m_stream.Tell())) {
            Record(n, g, pos, nullptr);
            return nullptr;
        }
        RecordCutObject(n, g, pos);
        return nullptr;
    }
    // No "endobj": the object ends where the next keyword begins. That keyword (the "obj" of
    // the next object's header, "xref", "trailer", ...) is handed back to the main loop.
    std::uint32_t next_n = 0;
    std::uint16_t next_g = 0;
    const bool next_header = std::strncmp(kw, "obj", 3) == 0 && TopIsHeader(next_n, next_g);
    if (EndAtObjectLine(body, OperandsEnd(kw))) {
        RecordCutObject(n, g, pos);
        return nullptr;
    }
    if (size > (next_header ? 2u : 0u)) {
        Record(n, g, pos, nullptr);
    }
    return kw;
}

void XRefRebuilderImpl::RecordCutObject(std::uint32_t n, std::uint16_t g, std::int64_t pos)
{
    // The objects of the body that begin before the line where the scan now stands: the
    // object is there when one does (what it holds is read when it is loaded).
    const std::int64_t line = m_stream.Tell();
    if ((!m_starts.empty() && m_starts.front() < line) || LoaderReads(n, g, pos)) {
        Record(n, g, pos, nullptr);
    }
}

bool XRefRebuilderImpl::LoaderReads(std::uint32_t n, std::uint16_t g, std::int64_t pos)
{
    // What the object ran on over ends where the scan now stands.
    if (n == 0 || pos < 0 || pos >= DocImpl::kNoOffset || mp_impl->IsKept(n)) {
        return false;
    }
    // Read into an entry of its own, which goes with what it read: nothing of the document is
    // loaded during the scan (references there may name objects it has not met yet).
    Indirect probe(nullptr, mp_impl, static_cast<std::uint32_t>(pos), n, g, Indirect::e_in_file,
                   false);
    bool read = false;
    try {
        mp_impl->GetObjParser()->GetObj(probe, m_stream.Tell());
        read = true;
    } catch (const Common::Exception&) {
    }
    // A read that failed leaves what it had read on the parser's stack, references among it to
    // entries the rebuild may yet drop: none may outlive the probe.
    mp_impl->GetObjParser()->ClearStack();
    Obj* target = probe.Resolve(false);
    probe.SetObj(nullptr, false);
    delete target;
    return read;
}

std::int64_t XRefRebuilderImpl::OperandsEnd(const char* kw) const
{
    // The header of a next object read with them is not part of what they ran on into, nor is
    // the keyword (a line that begins with "trailer" or "xref").
    std::uint32_t n = 0;
    std::uint16_t g = 0;
    if (std::strncmp(kw, "obj", 3) == 0 && TopIsHeader(n, g)) {
        return m_starts[GetStackSize() - 2];
    }
    return m_keyword_start;
}

bool XRefRebuilderImpl::StackHoldsOnlyNumbers() const
{
    for (std::size_t i = 0, n = GetStackSize(); i < n; ++i) {
        Obj* obj = GetStackItem(i);
        if (obj->IsIndirect() || !obj->IsNumber()) {
            return false;
        }
    }
    return true;
}

bool XRefRebuilderImpl::EndAtObjectLine(std::int64_t from, std::int64_t to)
{
    if (to <= from) {
        return false;
    }
    const std::int64_t here = m_stream.Tell();
    m_stream.Seek(from, Filters::Filter::e_begin);
    const std::optional<std::int64_t> line = FindNextObjectLine(m_stream, to - from);
    m_stream.Seek(line ? from + *line : here, Filters::Filter::e_begin);
    if (line && to > m_run_on_end) {
        m_run_on_end = to;
        m_line_from = m_line_at = 0;
    }
    return line.has_value();
}

std::int64_t XRefRebuilderImpl::EndReadAtNextObjectLine(std::int64_t from)
{
    if (from >= m_run_on_end) {
        return -1;
    }
    // The last search answers for every position from where it began to the line it found.
    if (from < m_line_from || from >= m_line_at) {
        m_stream.Seek(from, Filters::Filter::e_begin);
        const std::optional<std::int64_t> line = FindNextObjectLine(m_stream, m_run_on_end - from);
        m_stream.Seek(from, Filters::Filter::e_begin);
        m_line_from = from;
        m_line_at = line ? from + *line : m_run_on_end;
    }
    if (m_line_at >= m_run_on_end) {
        return -1;
    }
    m_stream.SetEnd(m_line_at);
    return m_line_at;
}

std::optional<StreamEnd> XRefRebuilderImpl::PassStreamData(std::int64_t& data)
{
    if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') {
        m_stream.Get();
    }
    data = m_stream.Tell();
    std::optional<StreamEnd> end;
    try {
        end = ScanStreamEnd(m_stream, "mvn::SDF::XRefRebuilderImpl::Rebuild");
    } catch (const Common::Exception&) {
    }
    if (end) {
        m_stream.Seek(data + end->keyword_end, Filters::Filter::e_begin);
    } else {
        m_stream.Seek(data, Filters::Filter::e_begin);
        const std::optional<std::int64_t> line = FindNextObjectLine(m_stream);
        m_stream.Seek(line ? data + *line : 0,
                      line ? Filters::Filter::e_begin : Filters::Filter::e_end);
    }
    return end;
}

void XRefRebuilderImpl::ReadStream(std::int64_t pos, std::uint32_t n, std::uint16_t g)
{
    std::int64_t data = 0;
    const std::optional<StreamEnd> end = PassStreamData(data);
    Obj* dict = GetStackSize() == 1 ? GetStackItem(0) : nullptr;
    if (!dict || dict->IsIndirect() || !dict->IsDict()) {
        // No stream can be made: the object is not recorded.
        return;
    }
    if (!end) {
        // Its Length, when it has one, may still find the data.
        bool has_length = false;
        try {
            has_length = dict->FindObj("Length") != nullptr;
        } catch (const Common::Exception&) {
        }
        if (has_length) {
            Record(n, g, pos, nullptr);
        }
        return;
    }
    PopObj();
    auto* stream =
        new FileStream(static_cast<Dict*>(dict), n, static_cast<std::uint64_t>(data), g, false);
    Push(stream);

    bool measured = false;
    try {
        if (!stream->FindObj("Length")) {
            stream->Put("Length", new Number(static_cast<double>(end->data_length)));
            measured = true;
        }
    } catch (const Common::Exception&) {
    }

    Obj* type = nullptr;
    try {
        type = stream->FindObj("Type");
    } catch (const Common::Exception&) {
        type = nullptr;
    }
    const char* type_name = type && !type->IsIndirect() && type->IsName() ? type->GetName() : "";
    if (std::strcmp(type_name, "XRef") == 0) {
        mp_impl->m_xref_stream = true;
        m_xref_streams_end = std::max(m_xref_streams_end, n + 1);
        ProcessTrailer();
        return;
    }
    if (std::strcmp(type_name, "ObjStm") == 0) {
        PopObj();
        Record(n, g, pos, stream);
        Indirect* entry = mp_impl->FindEntry(n);
        if (entry && n != 0) {
            try {
                mp_impl->GetObjParser()->LoadCompressedObjects(*entry, true);
            } catch (const Common::Exception&) {
                // An object stream that cannot be read gives no objects; the scan goes on.
                // Without a security handler an encrypted one cannot be read: it is read again
                // once the document has one.
                if (!mp_impl->GetCryptHandler()) {
                    mp_impl->m_obj_streams_unread = true;
                }
            }
        }
        return;
    }
    if (measured) {
        PopObj();
        Record(n, g, pos, stream);
    } else {
        Record(n, g, pos, nullptr);
    }
}

void XRefRebuilderImpl::Record(std::uint32_t n, std::uint16_t g, std::int64_t pos, Obj* stream)
{
    // Slot 0 holds the trailer; a position that does not fit an entry cannot be recorded.
    if (n == 0 || pos < 0 || pos >= DocImpl::kNoOffset || mp_impl->IsKept(n)) {
        delete stream;
        return;
    }
    const auto offset = static_cast<std::uint32_t>(pos);
    Indirect* entry = mp_impl->FindEntry(n);
    if (!entry) {
        entry = mp_impl->NewEntry(n, nullptr, offset, g, Indirect::e_in_file, true);
    } else {
        entry->SetOffset(offset);
        entry->SetGenNum(g);
        entry->SetField1(Indirect::e_in_file);
        // A later definition replaces an earlier one, also what the earlier one left in memory
        // (an object of an object stream, a measured stream): the entry loads from here.
        if (!stream) {
            entry->SetObj(nullptr, true);
        }
    }
    if (stream) {
        entry->SetObj(stream, true);
    }
}

void XRefRebuilderImpl::SkipToEndObj()
{
    for (;;) {
        const int c = m_stream.Get();
        if (c == -1) {
            return;
        }
        if (!IsWhiteSpace(c) && !IsDelimiter(c)) {
            continue;
        }
        const char* word = "endobj";
        int i = 0;
        while (word[i] && m_stream.Peek() == word[i]) {
            m_stream.Get();
            ++i;
        }
        if (i == 6) {
            return;
        }
    }
}

const char* XRefRebuilderImpl::SkipXRefTable()
{
    const char* fn = "mvn::SDF::XRefRebuilderImpl::SkipXRefTable";
    const char* kw;
    // The rows' keywords are "n" and "f"; any other keyword ends the table.
    do {
        kw = ReadOperands();
        MVN_ASSERT(kw[0] != 0, fn, "Trailer expected.");
    } while ((kw[0] == 'n' || kw[0] == 'f') && kw[1] == 0);
    if (std::strncmp(kw, "startxref", 9) == 0) {
        // The trailer's dictionary without its keyword.
        ProcessTrailer();
        return nullptr;
    }
    if (std::strncmp(kw, "trailer", 7) != 0) {
        // A table without its trailer: what follows is scanned as usual.
        return kw;
    }
    ClearStack();
    if (Parser::GetObj()) {
        ProcessTrailer();
    }
    return nullptr;
}

void XRefRebuilderImpl::ProcessTrailer()
{
    const std::size_t size = GetStackSize();
    if (size == 0) {
        return;
    }
    Obj* candidate = GetStackItem(size - 1);
    if (candidate->IsIndirect() || !(candidate->IsDict() || candidate->IsStream())) {
        return;
    }
    // Every trailer of the file counts towards the Size of an update section, the one taken
    // or not, and names what the one taken may lack.
    if (Obj* count = candidate->FindObj("Size");
        count && !count->IsIndirect() && count->IsNumber()) {
        mp_impl->NoteFileObjCount(count->GetNumber());
    }
    NoteTrailer(DictOf(candidate));
    Indirect* e0 = mp_impl->FindEntry(0);
    if (e0) {
        // While objects are in use, the trailer they may hold stays.
        if (m_keep && e0->IsLoaded()) {
            return;
        }
        if (HasPrev(candidate)) {
            return;
        }
        Obj* current = e0->Resolve(false);
        if (current && current->IsStream() && !candidate->IsStream()) {
            return;
        }
    } else {
        if (mp_impl->XRefSize() == 0) {
            mp_impl->Resize(1);
        }
        e0 = mp_impl->NewEntry(0, nullptr, 0, 65535, Indirect::e_free, true);
    }
    PopObj();
    e0->SetObj(candidate, true);
}

void XRefRebuilderImpl::NoteTrailer(Dict* trailer)
{
    if (Obj* root = ValueAsItStands(trailer, "Root"); root && root->IsIndirect()) {
        mp_impl->NoteTrailerRoot(root->GetObjNum());
    }
    for (const char* key : {"Root", "Info", "ID"}) {
        if (Obj* v = ValueAsItStands(trailer, key)) {
            mp_found->PutClone(key, v);
        }
    }
    if (Obj* encrypt = ValueAsItStands(trailer, "Encrypt")) {
        mp_found->PutClone("Encrypt", encrypt);
        if (Obj* id = ValueAsItStands(trailer, "ID")) {
            mp_encrypt_id->PutClone("ID", id);
        } else {
            mp_encrypt_id->Erase("ID");
        }
    }
}

void XRefRebuilderImpl::CompleteTrailer()
{
    // What the trailers named goes with this: its references may name entries that the table
    // then drops.
    std::unique_ptr<Dict> found = std::move(mp_found);
    std::unique_ptr<Dict> encrypt_id = std::move(mp_encrypt_id);
    Indirect* e0 = mp_impl->FindEntry(0);
    if (found->Size() == 0 || (m_keep && e0 && e0->IsLoaded())) {
        return;
    }
    if (!e0) {
        if (mp_impl->XRefSize() == 0) {
            mp_impl->Resize(1);
        }
        e0 = mp_impl->NewEntry(0, new Dict(), 0, 65535, Indirect::e_free, true);
    } else if (!e0->IsLoaded()) {
        e0->SetObj(new Dict(), true);
    }
    Dict* trailer = DictOf(e0->Resolve(false));
    auto has = [](Dict* dict, const char* key) { return ValueAsItStands(dict, key) != nullptr; };
    auto take = [trailer](Dict& from, const char* key) {
        trailer->PutClone(key, ValueAsItStands(&from, key));
    };
    for (const char* key : {"Root", "Info"}) {
        if (!has(trailer, key) && has(found.get(), key)) {
            take(*found, key);
        }
    }
    // The document key comes from the Encrypt dictionary and the first file identifier: both
    // from the trailer that held that dictionary, when it had an identifier.
    if (!has(trailer, "Encrypt") && has(found.get(), "Encrypt")) {
        take(*found, "Encrypt");
        if (has(encrypt_id.get(), "ID")) {
            take(*encrypt_id, "ID");
        }
    }
    if (!has(trailer, "ID") && has(found.get(), "ID")) {
        take(*found, "ID");
    }
}

void XRefRebuilderImpl::DropPlaceholdersPastLastObject(std::size_t kept_size)
{
    // A placeholder is an entry that references made for a number no object header or object
    // stream gave: it never gets a place in the file. A cross-reference stream is an object of
    // the file, though no entry takes it.
    std::size_t size = std::max<std::size_t>({kept_size, m_xref_streams_end, 1});
    for (std::size_t n = mp_impl->XRefSize(); n > size; --n) {
        Indirect* e = mp_impl->FindEntry(static_cast<std::uint32_t>(n - 1));
        if (e && (e->GetOffset() != DocImpl::kNoOffset || e->IsLoaded())) {
            size = n;
            break;
        }
    }
    if (size >= mp_impl->XRefSize()) {
        return;
    }
    // The objects held in memory (the trailer, measured streams, the objects of object streams)
    // are the only ones that can refer to the dropped entries: such references read as null, as
    // do those to numbers the repair does not take into the table.
    for (std::size_t n = 0; n < size; ++n) {
        Indirect* e = mp_impl->FindEntry(static_cast<std::uint32_t>(n));
        if (e && e->IsLoaded()) {
            NullReferencesFrom(e->Resolve(false), static_cast<std::uint32_t>(size));
        }
    }
    mp_impl->TruncateXRef(size);
}

void XRefRebuilderImpl::Finish(bool awaiting)
{
    if (mp_impl->XRefSize() == 0) {
        mp_impl->Resize(1);
    }
    Indirect* e0 = mp_impl->FindEntry(0);
    if (!e0) {
        e0 = mp_impl->NewEntry(0, new Dict(), 0, 65535, Indirect::e_free, true);
    } else if (!e0->IsLoaded()) {
        e0->SetObj(new Dict(), true);
    }
    e0->SetField1(Indirect::e_free);

    const std::size_t size = mp_impl->XRefSize();
    for (std::size_t i = 1; i < size; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        Indirect* e = mp_impl->FindEntry(n);
        if (!e) {
            mp_impl->NewEntry(n, nullptr, 0, 1, Indirect::e_free, true);
        } else if (!mp_impl->IsKept(n) && e->GetField1() != Indirect::e_free &&
                   e->GetOffset() == DocImpl::kNoOffset && !e->IsLoaded()) {
            if (awaiting) {
                // It may be an object of an unread object stream: it reads as null until then,
                // and what refers to it keeps the reference.
                e->SetObj(new Null(), true);
                mp_impl->m_unread_numbers.push_back(n);
                continue;
            }
            // A placeholder of an object that never appeared: a reference to it is null.
            e->SetField1(Indirect::e_free);
            e->SetOffset(0);
        }
    }
}

}  // namespace SDF
}  // namespace mvn
