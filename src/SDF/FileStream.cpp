#include "SDF/FileStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Array.h"
#include "SDF/CharClass.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StdSecurityHandler.h"
#include "SDF/StreamDecode.h"

namespace mvn {
namespace SDF {

namespace {

// A Length value as a byte count: truncated toward zero, negative values as 0.
std::int32_t ToLength(double v) { return std::max<std::int32_t>(Common::TruncToInt32(v), 0); }

// Whether "endstream" follows the position `end` of the input, after white space. A position
// past the end of the input is not followed by it.
bool EndstreamFollows(Filters::Filter& input, std::int64_t end)
{
    static const char kEndStream[] = "endstream";
    try {
        input.Seek(end, Filters::Filter::e_begin);
    } catch (const Common::Exception&) {
        return false;
    }
    Filters::FilterReader reader(input);
    int c = reader.Get();
    // Writers put an end of line (sometimes more white space) before the keyword.
    for (int skipped = 0; IsWhiteSpace(c) && skipped < 64; ++skipped) {
        c = reader.Get();
    }
    for (const char* k = kEndStream; *k; ++k) {
        if (c != static_cast<unsigned char>(*k)) {
            return false;
        }
        if (k[1]) {
            c = reader.Get();
        }
    }
    return true;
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

void FileStream::Write(Filters::FilterWriter&) { IllegalFunctionException("Write"); }

DocImpl* FileStream::GetDocImpl()
{
    Indirect* holder = GetHolder();
    return holder ? dynamic_cast<DocImpl*>(holder->GetDocCore()) : nullptr;
}

std::int32_t FileStream::GetRawStreamLength()
{
    Obj* len = FindObj("Length");
    if (len && len->IsNumber()) {
        return ToLength(len->GetNumber());
    }
    MeasureRawLength();
    len = FindObj("Length");
    return len && len->IsNumber() ? ToLength(len->GetNumber()) : 0;
}

void FileStream::MeasureRawLength() { std::unique_ptr<Filters::Filter> raw(GetRawStream(false)); }

bool FileStream::IsEncryptedInInput(DocImpl& doc)
{
    SecurityHandler* handler = doc.GetCryptHandler();
    if (!handler) {
        return false;
    }
    Obj* type = FindObj("Type");
    if (type && type->IsName()) {
        const char* name = type->GetName();
        // Cross-reference streams are never encrypted; the metadata stream is left in clear
        // when the Encrypt dictionary says so.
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
    Obj* len = FindObj("Length");
    if (len && len->IsNumber()) {
        length = ToLength(len->GetNumber());
        // A Length that does not end where "endstream" begins is wrong: the data is measured
        // instead (data written by this program is always measured right).
        if (!m_is_new && !EndstreamFollows(*raw, offset + length)) {
            length = -1;
        }
        raw->Seek(offset, Filters::Filter::e_begin);
    }
    if (length < 0) {
        length = CalcStmLength(*raw);
        raw->Seek(offset, Filters::Filter::e_begin);
    }
    raw->SetStreamLength(static_cast<std::uint64_t>(length));
    // Data in the temporary file is never encrypted.
    if (decrypt && !m_is_new && IsEncryptedInInput(*doc)) {
        return doc->GetCryptHandler()->CreateDecryptFilter(raw.release(), m_obj_num, m_gen_num);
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
    static const char kEndStream[] = "endstream";
    static const char kEndObj[] = "endobj";
    Filters::FilterReader reader(input);
    // n counts the bytes consumed since the data start.
    std::int64_t n = 0;
    auto get = [&]() {
        const int byte = reader.Get();
        MVN_ASSERT(byte != EOF, "mvn::SDF::FileStream::CalcStmLength", "Unexpected end of stream");
        ++n;
        return byte;
    };
    // Consumes the bytes of `word` from index `from` while they match; true when all did.
    auto match = [&](const char* word, int from) {
        for (int i = from; word[i]; ++i) {
            if (reader.Peek() != static_cast<unsigned char>(word[i])) {
                return false;
            }
            get();
        }
        return true;
    };

    for (;;) {
        if (get() != 'e' || !match(kEndStream, 1)) {
            continue;
        }
        for (;;) {
            // After "endstream": white space and comments, then "endobj" ends the data.
            for (;;) {
                const int c = reader.Peek();
                if (IsWhiteSpace(c)) {
                    get();
                } else if (c == '%') {
                    get();
                    int d;
                    do {
                        d = reader.Get();
                        if (d != -1) {
                            ++n;
                        }
                    } while (d != -1 && d != '\n' && d != '\r');
                } else {
                    break;
                }
            }
            const std::int64_t end = n;
            if (!match(kEndObj, 0)) {
                // "end" followed by "stream" is a further "endstream": look after it again.
                if (n - end == 3 && match(kEndStream, 3)) {
                    continue;
                }
                break;
            }
            const std::int64_t length = end - 10;
            const std::int32_t result = length <= 0            ? 0
                                        : length >= 2147483647 ? 2147483647
                                                               : static_cast<std::int32_t>(length);
            reader.SyncWindow();
            Put("Length", new Number(result));
            return result;
        }
    }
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
