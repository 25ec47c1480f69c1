// Writing a linearized file (mvn::SDF::SDFLinarDoc::SaveLinearized) and its hint tables
// (mvn::SDF::SDFLinarDoc::WriteHintStream).
//
// Several values at the start of the file (its length, the hint stream's place, the end of the
// first page, the main cross-reference position) are known only at the end, so the writer
// reserves room for them, writes everything once, then seeks back and writes the reserved
// parts again. The hint tables need the byte lengths of objects before they are written: the
// writer estimates every object's offset from its written size first.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/BitStreamFltWriter.h"
#include "Filters/CountFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DictIterator.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/LinearizeDetail.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

namespace {

// The placeholder of values written again at the end.
constexpr double kPlaceholder = 2147483640.0;

// The comment line after the header: CR, "%", four bytes above 127, CR, LF.
const std::uint8_t kBinaryComment[8] = {0x0D, 0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0D, 0x0A};

// The number of binary digits of d: the smallest b with d < 2^b.
unsigned BitsFor(std::uint64_t d)
{
    unsigned b = 0;
    while (b < 64 && (d >> b) != 0) {
        ++b;
    }
    return b;
}

std::uint32_t ToU32(std::uint64_t value, const char* what)
{
    MVN_ASSERT(value < DocImpl::kNoOffset, "mvn::SDF::SDFLinarDoc::SaveLinearized", what);
    return static_cast<std::uint32_t>(value);
}

// The keys a trailer loses when it stops being a cross-reference stream.
const char* const kStreamKeys[] = {"W",           "Index",  "Type",  "XRefStm",
                                   "DecodeParms", "Filter", "Length"};

}  // namespace

namespace lindetail {

std::uint32_t WrittenSize(DocImpl& doc, Indirect& entry)
{
    Filters::CountFilter counter;
    Filters::FilterWriter writer(counter);
    Obj* target = entry.Resolve(false);
    std::uint64_t extra = 0;
    if (target && target->IsStream()) {
        writer.WriteUInt32(entry.GetObjNum());
        writer.WriteUChar(' ');
        writer.WriteUInt16(entry.GetGenNum());
        writer.WriteString(" obj\r\rendobj\r");
        extra = static_cast<FileStream*>(target)->GetWrittenSize();
    } else {
        doc.WriteIndirect(writer, entry, false);
    }
    writer.Flush();
    return ToU32(counter.Count() + extra, "The file is too large to be saved");
}

std::uint32_t SectionLength(DocImpl& doc, const LinInfo& info, std::uint32_t first,
                            std::uint32_t count)
{
    const std::vector<std::uint32_t>& offsets = info.m_estimated;
    if (count == 0) {
        return 0;
    }
    const std::uint32_t next = first + count;
    MVN_ASSERT(first < next && next <= offsets.size(), "mvn::SDF::lindetail::SectionLength",
               "Object range out of the table");
    Indirect* after = doc.FindEntry(next);
    if (after && after->GetField1() != Indirect::e_compressed && next < doc.XRefSize()) {
        return offsets.at(next) - offsets.at(first);
    }
    return offsets.at(next - 1) + info.m_sizes.at(next - 1) - offsets.at(first);
}

}  // namespace lindetail

using namespace lindetail;

void SDFLinarDoc::WriteHintStream(std::uint64_t hint_pos)
{
    DocImpl& doc = *GetImpl();
    LinInfo& info = *mp_linfo;
    const std::uint32_t P = ToU32(hint_pos, "The file is too large to be saved");
    const std::uint32_t first_page_num = info.m_first_page->GetObjNum();
    const std::uint32_t first_count = info.m_obj_counts.front();
    // The offsets estimated before writing (some entries hold real ones by now).
    const std::vector<std::uint32_t>& est = info.m_estimated;

    // Locations count as if the hint stream were not in the file: the first page's object is
    // at P, object 1 right after the first page's section.
    const std::uint32_t loc1 = P + (est.at(info.m_hint_stm->GetObjNum()) - est.at(first_page_num));

    const auto [min_obj, max_obj] =
        std::minmax_element(info.m_obj_counts.begin(), info.m_obj_counts.end());
    const unsigned b_obj = BitsFor(*max_obj - *min_obj);
    std::vector<std::uint32_t> lengths;
    for (const auto& [page, last] : info.m_sections) {
        const std::uint32_t num = page->GetObjNum();
        lengths.push_back(SectionLength(doc, info, num, last->GetObjNum() + 1 - num));
    }
    const auto [min_len, max_len] = std::minmax_element(lengths.begin(), lengths.end());
    const unsigned b_len = BitsFor(*max_len - *min_len);
    std::size_t largest_set = first_count;
    for (const auto& set : info.m_page_shared) {
        largest_set = std::max(largest_set, set.size());
    }
    const unsigned b_refs = BitsFor(largest_set);
    const unsigned b_id = BitsFor(info.m_shared.size() + first_count);

    auto data = std::make_unique<Filters::MemoryFilter>(4096, false);
    Filters::BitStreamFltWriter bits(32, *data);
    auto offset_now = [&]() {
        bits.FlushBits();
        bits.Flush();
        return static_cast<std::uint32_t>(data->Count());
    };

    // Page offset hint table.
    bits.WriteBits(*min_obj, 32);
    bits.WriteBits(P, 32);
    bits.WriteBits(b_obj, 16);
    bits.WriteBits(*min_len, 32);
    bits.WriteBits(b_len, 16);
    bits.WriteBits(0, 32);
    bits.WriteBits(0, 16);
    bits.WriteBits(0, 32);
    bits.WriteBits(b_len, 16);
    bits.WriteBits(b_refs, 16);
    bits.WriteBits(b_id, 16);
    bits.WriteBits(4, 16);
    bits.WriteBits(8, 16);
    for (std::uint32_t count : info.m_obj_counts) {
        bits.WriteBits(count - *min_obj, b_obj);
    }
    bits.FlushBits();
    for (std::uint32_t length : lengths) {
        bits.WriteBits(length - *min_len, b_len);
    }
    bits.FlushBits();
    // Each page's identifiers in ascending order (the order is free; this one is stable).
    std::vector<std::vector<std::uint32_t>> ids(info.m_page_shared.size());
    for (std::size_t p = 0; p < ids.size(); ++p) {
        for (Indirect* obj : info.m_page_shared[p]) {
            ids[p].push_back(info.m_shared_id.at(obj));
        }
        std::sort(ids[p].begin(), ids[p].end());
    }
    for (const auto& list : ids) {
        bits.WriteBits(static_cast<std::uint32_t>(list.size()), b_refs);
    }
    bits.FlushBits();
    for (const auto& list : ids) {
        for (std::uint32_t id : list) {
            bits.WriteBits(id, b_id);
        }
    }
    bits.FlushBits();
    for (const auto& list : ids) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            bits.WriteBits(0, 4);
        }
    }
    bits.FlushBits();
    for (std::size_t p = 0; p < lengths.size(); ++p) {
        bits.WriteBits(0, b_len);
    }
    const std::uint32_t S = offset_now();

    // Shared object hint table: the first page's objects, then the shared objects.
    std::vector<std::uint32_t> groups;
    for (std::uint32_t i = 0; i < first_count; ++i) {
        groups.push_back(info.m_sizes.at(first_page_num + i));
    }
    std::uint64_t shared_bytes = 0;
    for (Indirect* obj : info.m_shared) {
        groups.push_back(info.m_sizes.at(obj->GetObjNum()));
        shared_bytes += groups.back();
    }
    MVN_ASSERT(first_count > 0 && !lengths.empty(), "mvn::SDF::SDFLinarDoc::WriteHintStream",
               "Linearization Failed.");
    const auto [min_g, max_g] = std::minmax_element(groups.begin(), groups.end());
    const unsigned b_g = BitsFor(*max_g - *min_g);
    const std::uint32_t F = info.m_shared.empty() ? 1 : info.m_shared.front()->GetObjNum();
    const std::uint32_t L = loc1 + (est.at(F) - est.at(1));
    bits.WriteBits(F, 32);
    bits.WriteBits(L, 32);
    bits.WriteBits(first_count, 32);
    bits.WriteBits(static_cast<std::uint32_t>(groups.size()), 32);
    bits.WriteBits(0, 16);
    bits.WriteBits(*min_g, 32);
    bits.WriteBits(b_g, 16);
    for (std::uint32_t g : groups) {
        bits.WriteBits(g - *min_g, b_g);
    }
    bits.FlushBits();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        bits.WriteBits(0, 1);
    }
    const std::uint32_t shared_end_loc = ToU32(L + shared_bytes, "Hint table overflow");
    const auto shared_end_num = static_cast<std::uint32_t>(F + info.m_shared.size());
    // A location after the shared objects: object `num`.
    auto loc_after_shared = [&](std::uint32_t num) {
        return shared_end_loc + SectionLength(doc, info, shared_end_num, num - shared_end_num);
    };

    Obj* hint_dict = info.m_hint_stm;
    std::uint32_t thumb_off = 0, outline_off = 0, dests_off = 0;

    std::uint32_t t = info.m_first_thumb;
    std::uint32_t run = 0, max_run = 0;
    std::vector<std::uint32_t> runs, counts, lens;
    for (std::uint32_t c : info.m_has_thumbs ? info.m_thumb_counts : std::vector<std::uint32_t>()) {
        if (c == 0) {
            max_run = std::max(max_run, ++run);
            continue;
        }
        runs.push_back(run);
        run = 0;
        counts.push_back(c);
        lens.push_back(SectionLength(doc, info, t, c));
        t += c;
    }
    // (Thumbnail objects that no page met first, as a damaged file can give, make no table.)
    if (!counts.empty()) {
        thumb_off = offset_now();
        const auto [min_c, max_c] = std::minmax_element(counts.begin(), counts.end());
        const auto [min_l, max_l] = std::minmax_element(lens.begin(), lens.end());
        const unsigned b_run = BitsFor(max_run);
        const unsigned b_c = BitsFor(*max_c - *min_c);
        const unsigned b_l = BitsFor(*max_l - *min_l);
        bits.WriteBits(info.m_first_thumb, 32);
        bits.WriteBits(loc_after_shared(info.m_first_thumb), 32);
        bits.WriteBits(static_cast<std::uint32_t>(counts.size()), 32);
        bits.WriteBits(b_run, 16);
        bits.WriteBits(*min_l, 32);
        bits.WriteBits(b_l, 16);
        bits.WriteBits(*min_c, 32);
        bits.WriteBits(b_c, 16);
        for (int i = 0; i < 4; ++i) {
            bits.WriteBits(0, 32);
        }
        // Each sequence ends on a byte boundary, like the page offset and shared object items.
        for (std::uint32_t r : runs) {
            bits.WriteBits(r, b_run);
        }
        bits.FlushBits();
        for (std::uint32_t c : counts) {
            bits.WriteBits(c - *min_c, b_c);
        }
        bits.FlushBits();
        for (std::uint32_t l : lens) {
            bits.WriteBits(l - *min_l, b_l);
        }
        bits.FlushBits();
    }
    auto generic = [&](std::uint32_t first, std::uint32_t count, std::uint32_t location) {
        bits.WriteBits(first, 32);
        bits.WriteBits(location, 32);
        bits.WriteBits(count, 32);
        bits.WriteBits(SectionLength(doc, info, first, count), 32);
    };
    if (info.m_outline_count) {
        outline_off = offset_now();
        // In the first page's section the outline follows the page's objects (and, with
        // object streams, precedes the page's packed objects): its location counts from the
        // page's.
        const std::uint32_t location =
            first_page_num < info.m_outline_first
                ? P + (est.at(info.m_outline_first) - est.at(first_page_num))
                : loc_after_shared(info.m_outline_first);
        generic(info.m_outline_first, info.m_outline_count, location);
    }
    if (info.m_dests_count) {
        dests_off = offset_now();
        generic(info.m_dests_first, info.m_dests_count, loc_after_shared(info.m_dests_first));
    }
    offset_now();

    const auto size = static_cast<std::size_t>(data->Count());
    data->SetAsInputFilter();
    hint_dict->SetStreamData(data->GetBuffer(), size, new Filters::FlateEncode(nullptr));
    hint_dict->PutNumber("S", S);
    if (outline_off) {
        hint_dict->PutNumber("O", outline_off);
    }
    if (dests_off) {
        hint_dict->PutNumber("E", dests_off);
    }
    if (thumb_off) {
        hint_dict->PutNumber("T", thumb_off);
    }
    doc.GetObj(0)->SetOffset(0);
}

void SDFLinarDoc::SaveLinearized(Filters::Filter& out, const char* header, bool use_object_streams)
{
    LinearizeObjects(use_object_streams);
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(mp_linfo, "mvn::SDF::SDFLinarDoc::SaveLinearized", "Linearization Failed.");
    // clang-format on
    DocImpl& doc = *GetImpl();
    LinInfo& info = *mp_linfo;
    const auto n = static_cast<std::uint32_t>(doc.XRefSize());
    const std::uint32_t o = info.m_lin_dict->GetObjNum();

    // The trailer stays a dictionary, without the keys of a cross-reference stream.
    Indirect* trailer_entry = doc.GetObj(0);
    Obj* trailer = trailer_entry->Resolve(false);
    if (trailer->IsStream()) {
        auto* dict = new Dict();
        Obj* source = static_cast<Stream*>(trailer)->GetDict();
        for (DictIterator it = source->DictBegin(), end = source->DictEnd(); it != end; ++it) {
            dict->PutClone(it.Key()->GetName(), it.Value());
        }
        trailer_entry->SetObj(dict, true);
        trailer = dict;
    }
    for (const char* key : kStreamKeys) {
        if (trailer->Find(key) != trailer->DictEnd()) {
            trailer->Erase(key);
        }
    }
    if (!use_object_streams) {
        trailer->PutNumber("Size", n);
    }
    trailer->Erase("Prev");

    // Estimated offsets: object sizes summed in number order.
    const std::set<std::uint32_t>& packed = doc.GetPackedObjNums();
    std::uint64_t total = 0;
    info.m_estimated.assign(n, 0);
    info.m_sizes.assign(n, 0);
    for (std::uint32_t i = 1; i < n; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (info.m_xref_slot && (i == info.m_xref_slot || i == info.m_xref_slot + 1)) {
            // Kept for the cross-reference streams, which are not written here.
            info.m_estimated[i] = ToU32(total, "The file is too large to be saved");
            continue;
        }
        if (!entry || entry->IsFree() ||
            (packed.count(i) && entry->GetField1() != Indirect::e_in_file)) {
            continue;
        }
        info.m_estimated[i] = ToU32(total, "The file is too large to be saved");
        entry->SetOffset(info.m_estimated[i]);
        entry->SetField1(Indirect::e_in_file);
        info.m_sizes[i] = WrittenSize(doc, *entry);
        total += info.m_sizes[i];
    }

    Filters::FilterWriter w(out);
    auto here = [&]() -> std::uint64_t {
        w.SyncWindow();
        return static_cast<std::uint64_t>(out.Tell());
    };
    auto write_entry = [&](Indirect& entry) {
        entry.SetOffset(ToU32(here(), "The file is too large to be saved"));
        doc.WriteIndirect(w, entry, true);
    };
    Obj* encrypt = trailer->FindObj("Encrypt");
    Indirect* encrypt_entry =
        encrypt && encrypt->IsIndirect() ? static_cast<Indirect*>(encrypt) : nullptr;

    // First writing.
    w.WriteString(header ? header : "");
    w.WriteBuffer(kBinaryComment, sizeof kBinaryComment);
    const std::uint64_t V = here();
    info.m_lin_dict->SetOffset(ToU32(V, "The file is too large to be saved"));
    doc.WriteIndirect(w, *info.m_lin_dict, false);
    w.WriteString("\r\r\r\r");
    const std::uint64_t A = here();
    w.WriteUChar('\r');
    const std::uint64_t X1 = here();
    std::uint64_t P1 = 0;
    if (use_object_streams) {
        P1 = here();
        const std::string room(3 * std::size_t(n - o) + 300, '\r');
        w.WriteString(room);
    } else {
        w.WriteString("xref\r");
        w.WriteUInt32(o);
        w.WriteUChar(' ');
        w.WriteUInt32(n - o);
        w.WriteUChar('\r');
        P1 = here();
        for (std::uint32_t i = o; i < n; ++i) {
            w.WriteString("0000000000 00000 n\r\n");
        }
        w.WriteString("trailer\r");
    }
    trailer->PutNumber("Prev", kPlaceholder);
    {
        DocImpl::HandlerSetAside aside(doc, true);
        trailer->Write(w);
    }
    w.WriteString("startxref\r 0\r%%EOF\r");
    const std::uint64_t Pend = here();

    const std::uint32_t first_page = info.m_first_page->GetObjNum();
    for (std::uint32_t i = o + 1; i < first_page; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (entry && entry->GetField1() != Indirect::e_compressed) {
            DocImpl::HandlerSetAside aside(doc, entry == encrypt_entry);
            write_entry(*entry);
        }
    }
    const std::uint64_t P = here();
    WriteHintStream(P);
    write_entry(*info.m_hint_stm);
    const std::uint64_t Q = here();
    const std::uint32_t first_last = info.m_sections.front().second->GetObjNum();
    for (std::uint32_t i = first_page; i <= first_last; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (entry && entry->GetField1() != Indirect::e_compressed) {
            DocImpl::HandlerSetAside aside(doc, entry == encrypt_entry);
            write_entry(*entry);
        }
    }
    const std::uint64_t E = here();
    for (std::uint32_t i = 1; i < o; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (entry && !entry->IsFree() && entry->GetField1() != Indirect::e_compressed) {
            DocImpl::HandlerSetAside aside(doc, entry == encrypt_entry);
            write_entry(*entry);
        }
    }
    // M: the main section; with object streams the cross-reference stream object itself
    // (after one CR), so that Prev leads straight to it and T is the CR before it.
    std::uint64_t M = here();
    std::uint64_t F = M;
    if (use_object_streams) {
        // The stream object starts right after the CR that ends the last object (the CR the
        // stream writes first takes its place): nothing lies between the two objects.
        M -= 1;
        out.Seek(static_cast<std::int64_t>(M), Filters::Filter::e_begin);
        DocImpl::HandlerSetAside aside(doc, true);
        XRefStreamParams params;
        params.writer = &w;
        params.first = 0;
        params.count = o;
        params.largest_offset = M + 1;
        params.target = info.m_xref_slot;
        doc.WriteXRefStream(M, 100, params);
        // The entry the stream displaced from its slot.
        doc.TruncateXRef(n);
        M += 1;
        F = M;
    } else {
        doc.LinkFreeList();
        w.WriteString("xref\r0 ");
        w.WriteUInt32(o);
        w.WriteUChar('\r');
        F = here();
        for (std::uint32_t i = 0; i < o; ++i) {
            doc.GetObj(i)->WriteXRefEntry(w);
        }
    }
    w.WriteString("trailer\r<</Size ");
    w.WriteUInt32(o);
    Obj* id = trailer->FindObj("ID");
    if (id && id->Resolve() && id->Resolve()->IsArray()) {
        w.WriteString("\r/ID ");
        DocImpl::HandlerSetAside aside(doc, true);
        id->Resolve()->Write(w);
    }
    w.WriteString(">>\rstartxref\r");
    w.WriteUInt64(X1);
    w.WriteString("\r%%EOF\r");
    w.FlushAll();
    const std::uint64_t file_length = here();

    // The linearization dictionary with its real values, in the room of its first writing.
    Obj* lin = info.m_lin_dict->Load();
    lin->PutNumber("L", static_cast<double>(file_length));
    Obj* h = lin->PutArray("H");
    h->PushBackNumber(static_cast<double>(P));
    h->PushBackNumber(static_cast<double>(Q - P));
    lin->PutNumber("E", static_cast<double>(E));
    lin->PutNumber("T", static_cast<double>(F - 1));
    out.Seek(static_cast<std::int64_t>(V), Filters::Filter::e_begin);
    w.WriteUInt32(o);
    w.WriteString(" 0 obj\r<<");
    for (DictIterator it = lin->DictBegin(), end = lin->DictEnd(); it != end; ++it) {
        it.Key()->Write(w);
        w.WriteUChar(' ');
        Obj* value = it.Value();
        if (value->IsArray()) {
            w.WriteString("[ ");
            for (std::size_t i = 0; i < value->Size(); ++i) {
                value->GetAt(i)->Write(w);
                w.WriteUChar(' ');
            }
            w.WriteUChar(']');
        } else {
            value->Write(w);
        }
    }
    w.WriteString(">>\rendobj\r");
    {
        const std::uint64_t at = here();
        MVN_ASSERT(at <= A, "mvn::SDF::SDFLinarDoc::SaveLinearized",
                   "The linearization dictionary outgrew its room");
        w.WriteString(std::string(static_cast<std::size_t>(A - at), ' '));
    }

    // The first page's cross-reference section.
    w.SyncWindow();
    out.Seek(static_cast<std::int64_t>(P1), Filters::Filter::e_begin);
    {
        DocImpl::HandlerSetAside aside(doc, true);
        if (use_object_streams) {
            XRefStreamParams params;
            params.writer = &w;
            params.first = o;
            params.count = n - o;
            params.largest_offset = M;
            params.prev = M;
            params.target = info.m_xref_slot + 1;
            params.size = n;
            doc.WriteXRefStream(X1, 100, params);
            doc.TruncateXRef(n);
        } else {
            for (std::uint32_t i = o; i < n; ++i) {
                doc.GetObj(i)->WriteXRefEntry(w);
            }
            w.WriteString("trailer\r");
            trailer->PutNumber("Prev", static_cast<double>(M));
            trailer->Write(w);
        }
    }
    w.WriteString("startxref\r 0\r%%EOF\r");
    {
        const std::uint64_t pos = here();
        const std::uint64_t trailer1_offset_end = Pend;
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(pos<=trailer1_offset_end, "mvn::SDF::SDFLinarDoc::SaveLinearized", "XRef Estimate error occurred");
        // clang-format on
        w.WriteString(std::string(static_cast<std::size_t>(trailer1_offset_end - pos), '\r'));
    }
    w.FlushAll();
    out.Seek(static_cast<std::int64_t>(file_length), Filters::Filter::e_begin);
    trailer->PutNumber("Prev", static_cast<double>(M));
    doc.ClearChangedFlags();
    doc.m_xref_stream = use_object_streams;
    // An update section appended later leads back to the section startxref names.
    doc.m_last_xref_offset = X1;
    doc.m_offset_base = 0;
    doc.m_file_obj_count = 0;
    doc.m_xref_chain_lost = false;
    doc.RefreshCryptHandler();
}

}  // namespace SDF
}  // namespace mvn
