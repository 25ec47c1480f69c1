// Cross-reference data and trailers written at the end of a save: a classic section with the
// trailer dictionary, or a cross-reference stream that carries the trailer's keys itself; then
// the startxref line.

#include "SDF/XRefWriter.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/PNGPredictorEncode.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

int XRefFieldWidth(std::uint64_t largest)
{
    if (largest < 255) {
        return 1;
    }
    if (largest < 65535) {
        return 2;
    }
    if (largest < 16777215) {
        return 3;
    }
    return 4;
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

namespace {

// The position the next byte written through `writer` will have in the output.
std::uint64_t OutputPosition(Filters::FilterWriter& writer)
{
    writer.SyncWindow();
    return writer.GetAttachedFilter()->Count();
}

// The runs of consecutive changed entries among the first `count` of the table: (first slot,
// length) each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ChangedRuns(DocImpl& doc, std::size_t count)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::size_t i = 0; i < count; ++i) {
        Indirect* entry = doc.FindEntry(static_cast<std::uint32_t>(i));
        if (!entry || !entry->IsChanged()) {
            continue;
        }
        if (!runs.empty() && runs.back().first + runs.back().second == i) {
            ++runs.back().second;
        } else {
            runs.push_back({static_cast<std::uint32_t>(i), 1});
        }
    }
    return runs;
}

// A position in the file counted from `base` (the file's header); 0 for one before it.
std::uint64_t FromBase(std::uint64_t position, std::uint64_t base)
{
    return position >= base ? position - base : 0;
}

}  // namespace

void DocImpl::ClearChangedFlags()
{
    for (Indirect* entry : m_xref) {
        if (entry) {
            entry->SetChanged(false);
        }
    }
}

void DocImpl::WriteXRefTable(Filters::FilterWriter& writer, bool skip_section, bool incremental,
                             bool obj_streams, std::uint32_t largest_gen)
{
    Indirect* trailer_entry = GetObj(0);
    Obj* trailer = trailer_entry->Resolve(false);
    MVN_ASSERT(trailer != NULL, "mvn::SDF::DocImpl::WriteXRefTable", "Missing trailer.");
    const std::uint64_t pos = OutputPosition(writer);
    // An update section counts its offsets as the file it extends does, and its Size covers
    // every object of that file, also those a repair of the file did not find. A full save
    // writes a file of its own, from its first byte. After a repair the file's own sections
    // are not to be trusted: an update then lists every entry of the table, at the places the
    // repair found, and names no older section.
    const std::uint64_t base = incremental ? m_offset_base : 0;
    const bool runs = incremental && !m_xref_chain_lost;
    const std::size_t n = m_xref.size();
    const std::size_t size = runs ? std::max<std::size_t>(n, m_file_obj_count) : n;

    if (obj_streams) {
        XRefStreamParams params;
        params.writer = &writer;
        params.incremental = runs;
        params.first = 0;
        params.count = static_cast<std::uint32_t>(n);
        params.largest_offset = pos - base;
        params.prev = 0;
        params.size = size > n ? static_cast<std::uint32_t>(size) : 0;
        params.base = base;
        WriteXRefStream(pos, largest_gen, params);
    } else {
        LinkFreeList();
        if (!skip_section) {
            writer.WriteString("xref\r");
            if (runs) {
                for (const auto& [first, length] : ChangedRuns(*this, n)) {
                    writer.WriteUInt32(m_xref[first]->GetObjNum());
                    writer.WriteUChar(' ');
                    writer.WriteUInt32(length);
                    writer.WriteUChar('\r');
                    for (std::uint32_t i = first; i < first + length; ++i) {
                        m_xref[i]->WriteXRefEntry(writer, base);
                    }
                }
            } else {
                writer.WriteString("0 ");
                writer.WriteUInt64(n);
                writer.WriteUChar('\r');
                for (Indirect* entry : m_xref) {
                    entry->WriteXRefEntry(writer, base);
                }
            }
        }
        writer.WriteString("trailer\r");
        trailer->PutNumber("Size", static_cast<double>(size));
        if (runs) {
            trailer->PutNumber("Prev", static_cast<double>(FromBase(m_last_xref_offset, base)));
        } else {
            trailer->Erase("Prev");
        }
        if (trailer->IsStream()) {
            // The input ended with a cross-reference stream: its dictionary alone, without the
            // keys of the stream.
            for (const char* key : {"Type", "Length", "W", "Index", "Filter", "DecodeParms"}) {
                trailer->Erase(key);
            }
            static_cast<Stream*>(trailer)->GetDict()->Write(writer);
        } else {
            trailer->Erase("XRefStm");
            trailer->Write(writer);
        }
        writer.WriteUChar('\r');
    }
    if (!skip_section) {
        writer.WriteString("startxref\r");
        writer.WriteUInt64(pos - base);
        writer.WriteUChar('\r');
    }
    ClearChangedFlags();
    m_last_xref_offset = pos;
    m_offset_base = base;
    m_file_obj_count = incremental ? static_cast<std::uint32_t>(size) : 0;
    m_xref_chain_lost = false;
}

Indirect* DocImpl::WriteXRefStream(std::uint64_t pos, std::uint32_t largest_gen,
                                   const XRefStreamParams& params)
{
    Filters::FilterWriter& writer = *params.writer;
    // The stream takes the number after the table's last, never a free one: the free entries
    // stay as the rows list them.
    Indirect* head = GetObj(0);
    const std::uint32_t first_free = head->GetOffset();
    head->SetOffset(0);
    auto* stream = static_cast<Indirect*>(mp_owner->CreateIndirectStream(nullptr, 0));
    head->SetOffset(first_free);
    if (params.target != 0) {
        ExchangeObjNums(stream->GetObjNum(), params.target);
    }
    LinkFreeList();
    // The object is written after one CR.
    stream->SetOffset(static_cast<std::uint32_t>(pos + 1));
    // The rows take in the stream's own entry when it follows them (a linearized file's
    // streams take slots kept for them, each within the rows of its section).
    std::uint32_t count = params.count;
    if (params.target == 0 && stream->GetObjNum() == params.first + count) {
        ++count;
    }

    // The fields of every row, and the Index pairs.
    struct Row {
        std::uint8_t type;
        std::uint64_t offset;
        std::uint32_t gen;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
    auto row_of = [&](std::uint32_t slot, bool first_of_full) {
        Indirect* entry = FindEntry(slot);
        if (!entry) {
            return Row{0, 0, 0};
        }
        if (entry == stream) {
            return Row{1, pos + 1 - params.base, entry->GetGenField()};
        }
        const std::uint8_t type = entry->GetField1();
        const std::uint64_t f2 = entry->GetOffset();
        return Row{type, type == Indirect::e_in_file ? FromBase(f2, params.base) : f2,
                   first_of_full ? 0u : entry->GetGenField()};
    };
    if (params.incremental) {
        for (const auto& [first, length] : ChangedRuns(*this, count)) {
            index.push_back({m_xref[first]->GetObjNum(), length});
            for (std::uint32_t i = first; i < first + length; ++i) {
                rows.push_back(row_of(i, false));
            }
        }
    } else {
        for (std::uint32_t i = params.first; i < params.first + count; ++i) {
            rows.push_back(row_of(i, i == 0));
        }
        if (params.first != 0 || m_xref.size() != count) {
            index.push_back({params.first, count});
        }
    }

    // Each field is as wide as the largest value written into it needs.
    std::uint64_t largest_offset = params.largest_offset;
    std::uint32_t largest_field3 = largest_gen;
    for (const Row& row : rows) {
        largest_offset = std::max(largest_offset, row.offset);
        largest_field3 = std::max(largest_field3, row.gen);
    }
    const int w2 = XRefFieldWidth(largest_offset);
    const int w3 = largest_field3 != 0 ? XRefFieldWidth(largest_field3) : 0;
    const int columns = 1 + w2 + w3;
    std::vector<std::uint8_t> data;
    data.reserve(rows.size() * static_cast<std::size_t>(columns));
    for (const Row& row : rows) {
        data.push_back(row.type);
        AppendBigEndian(data, row.offset, w2);
        AppendBigEndian(data, row.gen, w3);
    }
    stream->SetStreamData(
        data.data(), data.size(),
        new Filters::PNGPredictorEncode(new Filters::FlateEncode(nullptr), columns, 2, 1));

    stream->PutName("Filter", "FlateDecode");
    Obj* parms = stream->PutDict("DecodeParms");
    parms->PutNumber("Columns", columns);
    parms->PutNumber("Predictor", 12);
    // Size is one above every number of the section, the stream's own included (a
    // linearized file's main section lists the numbers below its first page's, its
    // streams' kept slots among them).
    std::uint32_t size = params.size;
    if (size == 0) {
        size = params.prev != 0 ? static_cast<std::uint32_t>(m_xref.size()) : count;
    }
    if (params.target == 0) {
        size = std::max(size, stream->GetObjNum() + 1);
    }
    stream->PutNumber("Size", static_cast<double>(size));
    stream->PutName("Type", "XRef");
    Obj* trailer = GetObj(0)->Resolve(false);
    for (const char* key : {"Info", "ID", "Root", "Encrypt"}) {
        if (Obj* value = trailer ? trailer->FindObj(key) : nullptr) {
            stream->PutClone(key, value);
        }
    }
    if (!index.empty()) {
        Obj* arr = stream->PutArray("Index");
        for (const auto& [first, count] : index) {
            arr->PushBackNumber(first);
            arr->PushBackNumber(count);
        }
    }
    Obj* w = stream->PutArray("W");
    w->PushBackNumber(1);
    w->PushBackNumber(w2);
    w->PushBackNumber(w3);
    if (params.incremental) {
        stream->PutNumber("Prev", static_cast<double>(FromBase(m_last_xref_offset, params.base)));
    } else if (params.prev != 0) {
        stream->PutNumber("Prev", static_cast<double>(params.prev));
    }

    writer.WriteUChar('\r');
    WriteIndirect(writer, *stream, true);
    return stream;
}

}  // namespace SDF
}  // namespace mvn
