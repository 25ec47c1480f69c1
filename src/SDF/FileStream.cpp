#include "SDF/FileStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/CountFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/Array.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StdSecurityHandler.h"
#include "SDF/StreamDecode.h"
#include "SDF/StreamEnd.h"

namespace mvn {
namespace SDF {

namespace {

// A Length value as a byte count: truncated toward zero, negative values as 0.
std::int32_t ToLength(double v) { return std::max<std::int32_t>(Common::TruncToInt32(v), 0); }

// Whether the data of a stream that starts at `start` plausibly ends at `end` (see
// IsPlausibleStreamEnd). A position past the end of the input is no end.
bool PlausibleEnd(Filters::Filter& input, std::int64_t start, std::int64_t end)
{
    try {
        input.Seek(end > start ? end - 1 : end, Filters::Filter::e_begin);
    } catch (const Common::Exception&) {
        return false;
    }
    Filters::FilterReader reader(input);
    bool after_eol = false;
    if (end > start) {
        const int last = reader.Get();
        if (last == -1) {
            return false;
        }
        after_eol = last == '\n' || last == '\r';
    }
    return IsPlausibleStreamEnd(reader, after_eol);
}

// Whether `handler` transforms the data of `stream`: cross-reference streams never, the
// metadata stream not when the Encrypt dictionary leaves it in clear.
bool HandlerCoversStream(SecurityHandler* handler, Obj& stream)
{
    if (!handler) {
        return false;
    }
    Obj* type = stream.FindObj("Type");
    if (type && type->IsName()) {
        const char* name = type->GetName();
        if (std::strcmp(name, "XRef") == 0) {
            return false;
        }
        if (std::strcmp(name, "Metadata") == 0) {
            auto* std_handler = dynamic_cast<StdSecurityHandler*>(handler);
            if (std_handler && !std_handler->GetEncryptMetadata()) {
                return false;
            }
        }
    }
    return true;
}

// Whether `handler` encrypts streams with AES (which adds an initialisation vector and
// padding, so that the stored length differs from the plain one).
bool UsesAES(SecurityHandler* handler)
{
    if (dynamic_cast<AESV2CryptHandler*>(handler)) {
        return true;
    }
    auto* std_handler = dynamic_cast<StdSecurityHandler*>(handler);
    return std_handler && std_handler->IsAESStreams();
}

}  // namespace

FileStream::FileStream(Dict* dict, std::uint32_t obj_num, std::uint64_t data_offset,
                       std::uint16_t gen_num, bool is_new)
    : Stream(dict),
      m_data_offset(data_offset),
      m_obj_num(obj_num),
      m_gen_num(gen_num),
      m_is_new(is_new)
{
}

FileStream::~FileStream() = default;

Obj* FileStream::Clone() { return GetHolder(); }

std::int64_t FileStream::PrepareLength(SecurityHandler* out_handler)
{
    DocImpl* doc = GetDocImpl();
    // Opening the data first puts a measured Length into the dictionary when the stored one is
    // wrong, so that the dictionary written describes the data copied.
    {
        std::unique_ptr<Filters::Filter> raw(GetRawStream(true));
    }
    const bool memory = m_mem_data != nullptr;
    const bool in_aes = !memory && !m_is_new && UsesAES(GetInputDecrypter(*doc));
    const bool out_aes = out_handler && UsesAES(out_handler);
    std::int64_t raw_length = memory ? m_mem_length : GetRawStreamLength();
    if (!memory && !m_is_new) {
        // Data cut short by the end of the input (a Length no end of the data could correct)
        // is copied as far as it goes, and counted so.
        std::unique_ptr<Filters::Filter> input(doc->GetInputIterator());
        const std::int64_t left =
            input ? Filters::GetFilterSize(*input) - static_cast<std::int64_t>(m_data_offset) : 0;
        raw_length = std::clamp<std::int64_t>(left, 0, raw_length);
    }
    if (!memory) {
        // Length is about to describe the written data; the stored data keeps its own.
        m_stored_length = static_cast<std::int32_t>(raw_length);
    }
    std::int64_t length = raw_length;
    if (in_aes) {
        // What decrypting gives (without its padding, and without a last block cut short or
        // an initialisation vector alone), which need not be what the stored length implies.
        std::unique_ptr<Filters::Filter> plain(GetRawStream(true));
        length = 0;
        while (const std::size_t n = plain->Size()) {
            length += static_cast<std::int64_t>(n);
            plain->Consume(n);
        }
    }
    if (out_aes) {
        // A 16-byte initialisation vector and padding to the next block (at least one byte).
        length += 32 - length % 16;
    }
    // The Length written is that of the data written.
    Obj* len = FindObj("Length");
    if (!len || !len->IsNumber() || len->GetNumber() != static_cast<double>(length)) {
        if (len && !len->IsIndirect() && len->IsNumber()) {
            len->SetNumber(static_cast<double>(length));
        } else {
            Put("Length", new Number(static_cast<double>(length)));
        }
    }
    return length;
}

SecurityHandler* FileStream::OutputHandler()
{
    DocImpl* doc = GetDocImpl();
    MVN_ASSERT(doc != NULL, "mvn::SDF::FileStream::Write", "Document is not attached to a file");
    SecurityHandler* out_handler = doc->GetSecurityHandler();
    return HandlerCoversStream(out_handler, *this) ? out_handler : nullptr;
}

std::uint64_t FileStream::GetWrittenSize()
{
    const std::int64_t length = PrepareLength(OutputHandler());
    Filters::CountFilter counter;
    Filters::FilterWriter writer(counter);
    GetDict()->Write(writer);
    writer.WriteUChar('\r');
    writer.WriteString("stream\n");
    writer.WriteString("\nendstream");
    writer.Flush();
    return counter.Count() + static_cast<std::uint64_t>(length);
}

void FileStream::Write(Filters::FilterWriter& writer)
{
    SecurityHandler* out_handler = OutputHandler();
    PrepareLength(out_handler);
    std::unique_ptr<Filters::Filter> raw(GetRawStream(true));

    GetDict()->Write(writer);
    writer.WriteUChar('\r');
    writer.WriteString("stream\n");
    writer.SyncWindow();
    const std::uint64_t data_offset = writer.GetAttachedFilter()->Count();

    if (out_handler) {
        Indirect* holder = GetHolder();
        m_obj_num = holder->GetObjNum();
        m_gen_num = holder->GetGenNum();
        raw.reset(out_handler->CreateEncryptFilter(raw.release(), m_obj_num, m_gen_num));
    }
    {
        Filters::FilterReader reader(*raw);
        writer.WriteFilter(reader);
    }
    raw.reset();
    writer.WriteString("\nendstream");

    m_data_offset = data_offset;
    m_is_new = false;
    m_mem_data.reset();
    m_mem_length = 0;
    // The data is now the written data, which Length describes.
    m_stored_length = -1;
}

DocImpl* FileStream::GetDocImpl()
{
    Indirect* holder = GetHolder();
    return holder ? dynamic_cast<DocImpl*>(holder->GetDocCore()) : nullptr;
}

Obj* FileStream::FindLength()
{
    try {
        Obj* len = FindObj("Length");
        return len && len->IsNumber() ? len : nullptr;
    } catch (const Common::Exception&) {
        // An indirect Length whose object cannot be read.
        return nullptr;
    }
}

std::int32_t FileStream::GetRawStreamLength()
{
    if (m_stored_length >= 0) {
        return m_stored_length;
    }
    if (Obj* len = FindLength()) {
        return ToLength(len->GetNumber());
    }
    MeasureRawLength();
    Obj* len = FindLength();
    return len ? ToLength(len->GetNumber()) : 0;
}

void FileStream::MeasureRawLength() { std::unique_ptr<Filters::Filter> raw(GetRawStream(false)); }

bool FileStream::IsEncryptedInInput(DocImpl& doc)
{
    return HandlerCoversStream(doc.GetCryptHandler(), *this);
}

SecurityHandler* FileStream::GetInputDecrypter(DocImpl& doc)
{
    if (!IsEncryptedInInput(doc)) {
        return nullptr;
    }
    SecurityHandler* handler = doc.GetCryptHandler();
    // A Crypt filter, first in Filter, names the crypt filter that decrypts this stream in
    // place of the default one; Identity (also when no name is given) leaves the data as it
    // is. Crypt filters exist only under V 4; elsewhere the default applies.
    Obj* filter = FindObj("Filter");
    if (filter && filter->IsArray()) {
        filter = filter->Size() > 0 ? filter->GetAt(0) : nullptr;
    }
    if (!filter || !filter->IsName() || std::strcmp(filter->GetName(), "Crypt") != 0) {
        return handler;
    }
    Obj* parms = FindObj("DecodeParms");
    if (parms && parms->IsArray()) {
        parms = parms->Size() > 0 ? parms->GetAt(0) : nullptr;
    }
    Obj* name = parms && parms->IsDict() ? parms->FindObj("Name") : nullptr;
    const char* crypt_filter = name && name->IsName() ? name->GetName() : "Identity";
    if (std::strcmp(crypt_filter, "Identity") == 0) {
        return nullptr;
    }
    auto* std_handler = dynamic_cast<StdSecurityHandler*>(handler);
    if (!std_handler || std_handler->GetCryptVersion() != 4) {
        return handler;
    }
    return std_handler->GetCryptFilterHandler(crypt_filter);
}

Filters::Filter* FileStream::GetRawStream(bool decrypt)
{
    if (m_mem_data) {
        return new Filters::ExtBufInputFilter(m_mem_data.get(),
                                              static_cast<std::size_t>(m_mem_length));
    }
    DocImpl* doc = GetDocImpl();
    MVN_ASSERT(doc != NULL, "mvn::SDF::FileStream::GetRawStream",
               "Document is not attached to a file");
    std::unique_ptr<Filters::Filter> raw(m_is_new ? doc->GetTempFileReader()
                                                  : doc->GetInputIterator());
    MVN_ASSERT(raw != NULL, "mvn::SDF::FileStream::GetRawStream",
               "Document is not attached to a file");
    const auto offset = static_cast<std::int64_t>(m_data_offset);
    raw->Seek(offset, Filters::Filter::e_begin);
    std::int32_t length = -1;
    if (m_stored_length >= 0) {
        length = m_stored_length;
    } else if (Obj* len = FindLength()) {
        length = ToLength(len->GetNumber());
        // A Length that points into the middle of the data is wrong: the data is measured
        // instead (data written by this program is always measured right). When no end can
        // be found by measuring either, the Length stands.
        if (!m_is_new && !PlausibleEnd(*raw, offset, offset + length)) {
            raw->Seek(offset, Filters::Filter::e_begin);
            try {
                length = CalcStmLength(*raw);
            } catch (const Common::Exception&) {
            }
        }
        raw->Seek(offset, Filters::Filter::e_begin);
    } else {
        length = CalcStmLength(*raw);
        raw->Seek(offset, Filters::Filter::e_begin);
    }
    raw->SetStreamLength(static_cast<std::uint64_t>(length));
    // Data in the temporary file is never encrypted.
    SecurityHandler* decrypter = decrypt && !m_is_new ? GetInputDecrypter(*doc) : nullptr;
    if (decrypter) {
        return decrypter->CreateDecryptFilter(raw.release(), m_obj_num, m_gen_num);
    }
    return raw.release();
}

Filters::Filter* FileStream::GetDecodedStream(bool leave_last_filter)
{
    std::unique_ptr<Filters::Filter> chain(GetRawStream(true));
    Obj* filter = FindObj("Filter");
    if (!filter) {
        return chain.release();
    }
    Obj* parms = FindObj("DecodeParms");
    if (!filter->IsArray()) {
        if (leave_last_filter) {
            return chain.release();
        }
        return StreamCreateDecodeFilter(filter, chain.release(), parms, this);
    }
    std::size_t n = filter->Size();
    // Each filter reads through the one below it: the chain's length is the depth of every
    // read and of the chain's teardown. Real files use one to four; a longer chain is an
    // undecodable stream, as one with an unknown filter is.
    MVN_ASSERT(n <= Limits::kMaxStreamFilters, "mvn::SDF::FileStream::GetDecodedStream",
               "Too many filters");
    if (leave_last_filter && n > 0) {
        --n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Obj* p = nullptr;
        if (parms) {
            try {
                p = parms->GetAt(i);
            } catch (const Common::Exception&) {
                p = nullptr;
            }
        }
        chain.reset(StreamCreateDecodeFilter(filter->GetAt(i), chain.release(), p, this));
    }
    return chain.release();
}

std::int32_t FileStream::CalcStmLength(Filters::Filter& input)
{
    Filters::FilterReader reader(input);
    const StreamEnd end = ScanStreamEnd(reader, "mvn::SDF::FileStream::CalcStmLength");
    reader.SyncWindow();
    const std::int32_t result =
        end.data_length >= 2147483647 ? 2147483647 : static_cast<std::int32_t>(end.data_length);
    Put("Length", new Number(result));
    return result;
}

void FileStream::SetMemoryData(std::int32_t length, const std::uint8_t* bytes)
{
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n ? n : 1]);
    if (n) {
        std::memcpy(data.get(), bytes, n);
    }
    m_mem_data = std::move(data);
    m_mem_length = static_cast<std::int32_t>(n);
}

void FileStream::SetStreamData(const std::uint8_t* bytes, std::size_t length,
                               Filters::Filter* encoder)
{
    std::unique_ptr<Filters::Filter> guard(encoder);
    DocImpl* doc = GetDocImpl();
    MVN_ASSERT(doc != NULL && doc->GetSDFDoc() != NULL, "mvn::SDF::FileStream::SetStreamData",
               "Document is not attached to a file");
    CreateIndirectHelper(GetHolder(), *doc->GetSDFDoc(), nullptr, bytes, length, guard.release(),
                         nullptr);
}

Obj* FileStream::CreateIndirect(SDFDoc& doc, const std::uint8_t* bytes, std::size_t length,
                                Filters::Filter* encoder)
{
    return CreateIndirectHelper(nullptr, doc, nullptr, bytes, length, encoder, nullptr);
}

Obj* FileStream::CreateIndirect(SDFDoc& doc, Filters::FilterReader& reader,
                                Filters::Filter* encoder)
{
    return CreateIndirectHelper(nullptr, doc, &reader, nullptr, 0, encoder, nullptr);
}

Obj* FileStream::CreateIndirect(SDFDoc& doc, Filters::FilterReader& reader, Dict* dict)
{
    return CreateIndirectHelper(nullptr, doc, &reader, nullptr, 0, nullptr, dict);
}

Obj* FileStream::CreateIndirectHelper(Obj* obj_to_update, SDFDoc& doc,
                                      Filters::FilterReader* reader, const std::uint8_t* bytes,
                                      std::size_t length, Filters::Filter* encoder, Dict* dict)
{
    std::unique_ptr<Filters::Filter> chain(encoder);
    std::unique_ptr<Dict> dict_guard(dict);
    DocImpl* impl = doc.GetImpl();
    const bool to_temp_file = impl->GetNewDataFlag();

    // The sink: the end of the temporary file, after the "stream" keyword, or a buffer.
    std::unique_ptr<Filters::Filter> sink;
    if (to_temp_file) {
        sink.reset(impl->GetTempFileWriter());
        sink->Seek(0, Filters::Filter::e_end);
        Filters::FilterWriter prefix(*sink);
        prefix.WriteString("stream\r");
        prefix.Flush();
    } else {
        sink.reset(new Filters::MemoryFilter(length, false));
    }
    const std::int64_t start = sink->Tell();

    FileStream* stream = nullptr;
    Obj* entry = nullptr;
    if (obj_to_update) {
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(obj_to_update->IsStream() && obj_to_update->IsIndirect (),
                   "mvn::SDF::FileStream::CreateIndirectHelper", "Wrong object type");
        // clang-format on
        Obj* stm_obj = obj_to_update->Resolve(true);
        auto* fstm_obj = dynamic_cast<FileStream*>(stm_obj);
        MVN_ASSERT(fstm_obj && stm_obj, "mvn::SDF::FileStream::CreateIndirectHelper",
                   "Wrong object type");
        stream = fstm_obj;
        stream->m_data_offset = static_cast<std::uint64_t>(start);
        stream->m_is_new = to_temp_file;
        // The old data, wherever it was, is replaced.
        stream->m_mem_data.reset();
        stream->m_mem_length = 0;
        stream->m_stored_length = -1;
        entry = obj_to_update;
    } else {
        Dict* d = dict_guard ? dict_guard.release() : new Dict();
        stream = new FileStream(d, 0, static_cast<std::uint64_t>(start), 0, to_temp_file);
        entry = doc.AddObj(stream);
    }
    stream->SetChanged(true);

    // Filter lists the encoders from the one nearest the sink to the head: decode order.
    Filters::Filter* head = chain.get();
    if (head && head->GetAttachedFilter()) {
        Obj* names = stream->PutArray("Filter");
        for (Filters::Filter* f = head; f; f = f->GetAttachedFilter()) {
            names->Insert(0, new Name(f->GetDecodeName()));
        }
    } else if (head) {
        stream->PutName("Filter", head->GetDecodeName());
    } else {
        stream->Erase("Filter");
    }
    Filters::Filter* sink_raw = sink.get();
    if (head) {
        head->GetSourceFilter()->AttachFilter(sink.release());
    } else {
        chain = std::move(sink);
        head = chain.get();
    }

    {
        Filters::FilterWriter writer(*head);
        if (reader) {
            writer.WriteFilter(*reader);
        } else if (length) {
            writer.WriteBuffer(bytes, length);
        }
        writer.FlushAll();
    }

    const std::int64_t encoded = sink_raw->Tell() - start;
    Obj* len = stream->FindObj("Length");
    if (len && len->IsNumber()) {
        len->SetNumber(static_cast<double>(encoded));
    } else {
        stream->Put("Length", new Number(static_cast<double>(encoded)));
    }

    if (to_temp_file) {
        Filters::FilterWriter suffix(*sink_raw);
        suffix.WriteString("\rendstream\r");
        suffix.Flush();
        sink_raw->Flush();
    } else {
        auto* mem = static_cast<Filters::MemoryFilter*>(sink_raw);
        stream->SetMemoryData(static_cast<std::int32_t>(encoded), mem->GetBuffer() + start);
    }
    return entry;
}

}  // namespace SDF
}  // namespace mvn
