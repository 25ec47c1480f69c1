#include "SDF/XRefRebuilder.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/CharClass.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ObjParser.h"
#include "SDF/RefOperands.h"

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

// Whether the candidate names an older section (without loading anything).
bool HasPrev(Obj* candidate)
{
    Dict* dict = DictOf(candidate);
    auto it = dict->FindEntry("Prev");
    if (it == dict->DictEnd()) {
        return false;
    }
    Obj* v = it.Value();
    return v->IsIndirect() || !v->IsNull();
}

}  // namespace

XRefRebuilderImpl::XRefRebuilderImpl(DocImpl* doc, bool keep_entries)
    : Parser(doc), mp_impl(doc), m_keep(keep_entries)
{
}

XRefRebuilderImpl::~XRefRebuilderImpl() { ClearStack(); }

bool XRefRebuilderImpl::ContainerOperator(const char*)
{
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    MVN_ASSERT(PopRefOperands(*this, num, gen), "mvn::SDF::XRefRebuilderImpl::ContainerOperator",
               "Reference expects two arguments");
    if (num == 0) {
        // Entry 0 holds the trailer: a reference to it is no object.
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
    m_stream.Seek(0, Filters::Filter::e_begin);
    SkipHeader();
    Scan();
    ClearStack();
    m_stream.AttachFilter(nullptr);
    Finish();
}

void XRefRebuilderImpl::Scan()
{
    try {
        for (;;) {
            SkipWhiteAndComments();
            std::int64_t pos = m_stream.Tell();
            const char* kw;
            try {
                kw = GetNextOperator(true);
            } catch (const Common::Exception&) {
                // Bytes between objects that do not parse: go on after them.
                if (m_stream.Tell() <= pos && m_stream.Get() == -1) {
                    return;
                }
                continue;
            }
            if (kw[0] == 0) {
                return;
            }
            if (std::strncmp(kw, "xref", 4) == 0) {
                SkipXRefTable();
                continue;
            }
            if (std::strncmp(kw, "startxref", 9) == 0) {
                ClearStack();
                Parser::GetObj();
                pos = m_stream.Tell();
                kw = GetNextOperator(true);
                if (std::strncmp(kw, "obj", 3) != 0 || GetStackSize() != 2) {
                    return;
                }
            } else if (std::strncmp(kw, "trailer", 7) == 0) {
                ClearStack();
                if (Parser::GetObj()) {
                    ProcessTrailer();
                }
                continue;
            } else if (std::strncmp(kw, "obj", 3) != 0 || GetStackSize() != 2) {
                continue;
            }
            Obj* num = GetStackItem(0);
            Obj* gen = GetStackItem(1);
            if (num->IsIndirect() || gen->IsIndirect() || !num->IsNumber() || !gen->IsNumber()) {
                continue;
            }
            const double n = num->GetNumber();
            MVN_ASSERT(n >= 0 && n < DocImpl::kMaxObjNum, "mvn::SDF::XRefRebuilderImpl::XRefResize",
                       "Bad obj num");
            std::uint32_t g = 0;
            RefOperandValue(gen, 4294967295.0, g);
            ReadObject(pos, static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(g));
        }
    } catch (const Common::Exception&) {
        // The scan ends here; what was found stays.
    }
}

void XRefRebuilderImpl::ReadObject(std::int64_t pos, std::uint32_t n, std::uint16_t g)
{
    const char* fn = "mvn::SDF::XRefRebuilderImpl::Rebuild";
    XRefResize(n);
    const char* kw;
    try {
        kw = GetNextOperator(true);
    } catch (const Common::Exception&) {
        SkipToEndObj();
        return;
    }
    if (std::strncmp(kw, "endobj", 6) == 0) {
        MVN_ASSERT(GetStackSize() >= 1, fn, "Operator endobj expects a single argument");
        Record(n, g, pos, nullptr);
        return;
    }
    MVN_ASSERT(std::strncmp(kw, "stream", 6) == 0, fn, "Unexpected operator encountered");

    if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') {
        m_stream.Get();
    }
    const std::int64_t data = m_stream.Tell();
    MVN_ASSERT(GetStackSize() == 1, fn, "Stream expects a dictionary as an argument");
    Obj* dict = GetStackItem(0);
    MVN_ASSERT(dict && !dict->IsIndirect() && dict->IsDict(), fn,
               "Stream expects a dictionary as an argument");
    PopObj();
    auto* stream =
        new FileStream(static_cast<Dict*>(dict), n, static_cast<std::uint64_t>(data), g, false);
    Push(stream);
    const std::int64_t end = FindStreamEnd();

    bool measured = false;
    try {
        if (!stream->FindObj("Length")) {
            const std::int64_t length = end - data - 10;
            stream->Put("Length", new Number(static_cast<double>(length)));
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
    }
    if (stream) {
        if (m_keep && entry->IsLoaded()) {
            delete stream;
        } else {
            entry->SetObj(stream, true);
        }
    }
}

std::int64_t XRefRebuilderImpl::FindStreamEnd()
{
    const char* fn = "mvn::SDF::XRefRebuilderImpl::Rebuild";
    // Consumes the bytes of `word` from index `from` while they match; returns the index
    // reached.
    auto match = [this](const char* word, int from) {
        int i = from;
        for (; word[i]; ++i) {
            if (m_stream.Peek() != static_cast<unsigned char>(word[i])) {
                break;
            }
            m_stream.Get();
        }
        return i;
    };
    for (;;) {
        // The next 'e'.
        for (;;) {
            MVN_ASSERT(m_stream.Fill(), fn, "Unexpected end of stream");
            const std::uint8_t* p = m_stream.Cur();
            const std::uint8_t* end = m_stream.End();
            const void* hit = std::memchr(p, 'e', static_cast<std::size_t>(end - p));
            if (hit) {
                m_stream.SetCur(static_cast<const std::uint8_t*>(hit) + 1);
                break;
            }
            m_stream.SetCur(end);
        }
        if (match("endstream", 1) != 9) {
            continue;
        }
        for (;;) {
            const std::int64_t after = m_stream.Tell();
            SkipWhiteAndComments();
            const int k = match("endobj", 0);
            if (k == 6) {
                return after;
            }
            // "end" and then "stream": a further "endstream".
            if (k != 3 || match("endstream", 3) != 9) {
                break;
            }
        }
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

void XRefRebuilderImpl::SkipXRefTable()
{
    const char* fn = "mvn::SDF::XRefRebuilderImpl::SkipXRefTable";
    const char* kw;
    do {
        kw = GetNextOperator(true);
        MVN_ASSERT(kw[0] != 0, fn, "Trailer expected.");
    } while (kw[0] != 't');
    MVN_ASSERT(std::strncmp(kw, "trailer", 7) == 0, fn, "Trailer expected.");
    ClearStack();
    if (Parser::GetObj()) {
        ProcessTrailer();
    }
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

void XRefRebuilderImpl::Finish()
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
            // A placeholder of an object that never appeared: a reference to it is null.
            e->SetField1(Indirect::e_free);
            e->SetOffset(0);
        }
    }
}

}  // namespace SDF
}  // namespace mvn
