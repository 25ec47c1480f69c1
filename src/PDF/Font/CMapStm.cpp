/*
 * Parses CMap streams into per-length tables and answers code lookups from them. The two factories
 * fill a CMapStm through the parser, which must finish before lookups start. Mappings are kept
 * apart by code length, single codes beside ranges that never overlap, so a lookup is one search
 * in each map. A code not found here goes to the parent chain, and after that the code-space and
 * notdef ranges settle its length and CID. Range lookups share one result buffer, which each of
 * them overwrites.
 */
#include "PDF/Font/CMapStm.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "PDF/Font/CMapStmParser.h"
#include "PDF/Quintrel.h"
#include "SDF/DocCore.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::PDF::Fnt {

CMapStm::CMapStm(SDF::Obj* source, std::string name, int depth)
    : mp_source(source), m_name(std::move(name)), m_result(1, 0), m_depth(depth)
{
}

CMapStm::~CMapStm() = default;

std::unique_ptr<CMap> CMapStm::CreateFromStream(SDF::Obj* stream, int depth)
{
    // The depth grows by one with each parent, so a stream whose UseCMap leads back to itself ends
    // here instead of recursing without end.
    if (depth > Limits::kMaxCMapParents) return nullptr;
    std::unique_ptr<CMapStm> cmap(new CMapStm(stream, "", depth));
    std::unique_ptr<Filters::Filter> data(stream->GetDecodedStream());
    CMapStmParser parser(data.get(), SDF::DocCoreOf(stream));
    parser.ParseCMap(*cmap);
    if (SDF::Obj* use = stream->FindObj("UseCMap")) {
        std::unique_ptr<CMap> parent;
        try {
            parent = use->IsName() ? CreatePredefined(use->GetName(), depth + 1)
                                   : CreateFromStream(use, depth + 1);
        } catch (const CMapNotFoundExc&) {
            throw;
        } catch (const Common::Exception&) {
            // A parent that fails to parse costs only the inherited codes; the CMap's own mappings
            // stay usable.
            parent.reset();
        }
        // Set after parsing, so the UseCMap entry replaces a parent set while the stream was
        // parsed.
        cmap->SetParent(std::move(parent));
    }
    return cmap;
}

std::unique_ptr<CMap> CMapStm::CreatePredefined(const char* name, int depth)
{
    if (std::strcmp(name, "Identity-H") == 0) return std::make_unique<CMapIdentity>(true);
    if (std::strcmp(name, "Identity-V") == 0) return std::make_unique<CMapIdentity>(false);
    if (depth > Limits::kMaxCMapParents) return nullptr;
    // Held until parsing ends, because the stream belongs to the shared resource document. The
    // mutex is recursive, so a nested call on the same thread can lock it again.
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    if (!doc)
        throw CMapNotFoundExc(
            "Searching for 'quintrel.res'. Use Quintrel::SetResourcesPath()\n"
            "to set the correct resource path.",
            "doc", __LINE__, __FILE__, "mvn::PDF::Fnt::CMap::Create");
    try {
        SDF::Obj* stream = doc->GetTrailer()->Get("C").Value()->FindObj(name);
        if (stream == nullptr || !stream->IsStream()) return nullptr;
        // With a null source, GetSDFObj returns null and IsHorizontal relies on the parsed writing
        // mode alone.
        std::unique_ptr<CMapStm> cmap(new CMapStm(nullptr, name, depth));
        std::unique_ptr<Filters::Filter> data(stream->GetDecodedStream());
        CMapStmParser parser(data.get(), nullptr);
        parser.ParseCMap(*cmap);
        return cmap;
    } catch (const CMapNotFoundExc&) {
        throw;
    } catch (const Common::Exception&) {
        return nullptr;
    }
}

void CMapStm::AddSingle(int length, std::uint32_t code, Values values)
{
    // The length, 1 to 4, picks the table. emplace leaves an existing entry alone, which keeps the
    // first definition.
    m_single[static_cast<std::size_t>(length - 1)].emplace(code, std::move(values));
}

void CMapStm::AddRange(int length, std::uint32_t lo, std::uint32_t hi, Values values)
{
    if (hi < lo || values.empty()) return;
    auto& ranges = m_ranges[static_cast<std::size_t>(length - 1)];
    // The first definition of a code wins: only the codes no earlier range holds are added,
    // each part keeping the values its codes had in the whole range.
    std::uint32_t cur = lo;
    for (;;) {
        auto next = ranges.upper_bound(cur);
        if (next != ranges.begin()) {
            const auto prev = std::prev(next);
            if (prev->second.hi >= cur) {
                if (prev->second.hi >= hi) return;
                cur = prev->second.hi + 1;
                continue;
            }
        }
        const std::uint32_t stop = next == ranges.end() ? hi : std::min(hi, next->first - 1);
        Values part = values;
        // Moves the last value on to where this part starts. With 0x10..0x1F already held, adding
        // 0x08..0x27 with value 100 stores 0x08..0x0F from 100 and 0x20..0x27 from 124, since 0x20
        // - 0x08 is 24.
        part.back() += cur - lo;
        ranges.emplace_hint(next, cur, Range{stop, std::move(part)});
        if (stop >= hi) return;
        cur = stop + 1;
    }
}

const CMapStm::Values* CMapStm::Lookup(std::uint32_t code, int length)
{
    const std::size_t index = static_cast<std::size_t>(length - 1);
    const auto& single = m_single[index];
    // Single codes are looked at first, so they win over a range that holds the same code,
    // whichever was added earlier.
    if (auto it = single.find(code); it != single.end()) return &it->second;
    const auto& ranges = m_ranges[index];
    auto next = ranges.upper_bound(code);
    if (next == ranges.begin()) return nullptr;
    const auto range = std::prev(next);
    if (range->second.hi < code) return nullptr;
    // The result is built in m_result, so the pointer is good only until the next range lookup on
    // this CMap. For a range from 0x20 with value 1, code 0x41 gives 1 + 0x21 = 34. AddRange
    // refuses empty lists, so back() is valid.
    m_result = range->second.values;
    m_result.back() += code - range->first;
    return &m_result;
}

std::uint32_t CMapStm::MapToCID(std::uint32_t code)
{
    for (CMapStm* cmap = this; cmap != nullptr; cmap = cmap->mp_parent_stm) {
        // The caller gives no code length, so the shortest length that maps the code wins.
        for (int length = 1; length <= 4; ++length) {
            if (const Values* v = cmap->Lookup(code, length)) return v->empty() ? 0 : (*v)[0];
        }
        // A parent of another kind, such as an identity CMap, ends the chain and its answer is
        // final; the notdef ranges below are then not consulted.
        if (!cmap->mp_parent_stm && cmap->mp_parent) return cmap->mp_parent->MapToCID(code);
    }
    for (int length = 1; length <= 4; ++length) {
        if (const std::uint32_t cid = NotdefCID(code, length)) return cid;
    }
    return 0;
}

void CMapStm::AddCodeSpace(int length, std::uint32_t lo, std::uint32_t hi)
{
    if (m_code_spaces.size() < Limits::kMaxCMapCodeSpaces)
        m_code_spaces.push_back({length, lo, hi});
}

void CMapStm::AddNotdef(int length, std::uint32_t lo, std::uint32_t hi, std::uint32_t cid)
{
    if (hi < lo) return;
    auto& notdefs = m_notdefs[static_cast<std::size_t>(length - 1)];
    // Ranges are kept apart: one that overlaps an earlier range is dropped.
    const auto next = notdefs.upper_bound(hi);
    // Because stored ranges are disjoint, the last one starting at or below hi also reaches
    // furthest, so this one check is enough. With 0x00..0x1F held, 0x10..0x30 is dropped whole.
    if (next != notdefs.begin() && std::prev(next)->second.hi >= lo) return;
    notdefs.emplace_hint(next, lo, NotdefRange{hi, cid});
}

std::uint32_t CMapStm::NotdefCID(std::uint32_t code, int length) const
{
    const auto& notdefs = m_notdefs[static_cast<std::size_t>(length - 1)];
    const auto next = notdefs.upper_bound(code);
    if (next != notdefs.begin() && std::prev(next)->second.hi >= code)
        return std::prev(next)->second.cid;
    return mp_parent_stm ? mp_parent_stm->NotdefCID(code, length) : 0;
}

int CMapStm::CodeSpaceLength(const std::uint8_t* bytes, std::size_t length) const
{
    if (m_code_spaces.empty())
        return mp_parent_stm ? mp_parent_stm->CodeSpaceLength(bytes, length) : 0;
    // The byte of a code at place i (0 first) of n, within the range's bounds there.
    auto byte_within = [](const CodeSpace& space, std::uint8_t b, int i) {
        // For the two-byte bound 0x8140, place 0 shifts by 8 to give 0x81 and place 1 gives 0x40.
        const int shift = 8 * (space.length - 1 - i);
        return b >= std::uint8_t(space.lo >> shift) && b <= std::uint8_t(space.hi >> shift);
    };
    int first_byte = 0;
    int shortest = 0;
    // Shorter ranges are tried first, and bytes past the end of the input count as 0. With ranges
    // 00..80 and 8140..9FFC, the bytes 81 20 fit neither, but 81 fits the first place of the
    // second, so the length is 2; FF fits nothing and takes the shortest length, 1.
    for (int n = 1; n <= 4; ++n) {
        for (const CodeSpace& space : m_code_spaces) {
            if (space.length != n) continue;
            if (shortest == 0) shortest = n;
            int i = 0;
            while (i < n && byte_within(space, i < int(length) ? bytes[i] : 0, i)) ++i;
            if (i == n) return n;
            if (i >= 1 && first_byte == 0) first_byte = n;
        }
    }
    return first_byte != 0 ? first_byte : shortest;
}

int CMapStm::ReadMapped(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                        std::uint32_t& value)
{
    std::uint32_t c = 0;
    const int most = static_cast<int>(std::min<std::size_t>(length, 4));
    for (int i = 1; i <= most; ++i) {
        c = (c << 8) | bytes[i - 1];
        // All lengths are tried here before the parent is asked, so a longer match in this CMap
        // beats a shorter one in the parent.
        if (const Values* v = Lookup(c, i)) {
            code = c;
            value = v->empty() ? 0 : (*v)[0];
            return i;
        }
    }
    if (mp_parent_stm) return mp_parent_stm->ReadMapped(bytes, length, code, value);
    if (mp_parent) return mp_parent->ReadCharCode(bytes, length, code, value);
    return 0;
}

int CMapStm::ReadCharCode(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                          std::uint32_t& value)
{
    if (length == 0) return 0;
    if (const int n = ReadMapped(bytes, length, code, value)) return n;
    // A code that no mapping holds still takes the bytes its code-space range gives it, and
    // draws the notdef CID of its range.
    const int n = std::min(CodeSpaceLength(bytes, length), static_cast<int>(length));
    if (n == 0) {
        code = 0;
        value = 0;
        return 1;
    }
    // n was cut to the bytes left, so a code truncated at the end of the string is built from, and
    // looked up by, its shorter length.
    std::uint32_t c = 0;
    for (int i = 0; i < n; ++i) c = (c << 8) | bytes[i];
    code = c;
    value = NotdefCID(c, n);
    return n;
}

bool CMapStm::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    if (capacity < 1) return false;
    for (int length = 1; length <= 4; ++length) {
        if (const Values* v = Lookup(code, length)) {
            // The count is the full size of the list even when fewer units fit, so callers must
            // bound it by capacity before reading out.
            count = static_cast<int>(v->size());
            const int n = std::min(capacity, count);
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<std::uint16_t>((*v)[static_cast<std::size_t>(i)]);
            return true;
        }
    }
    if (mp_parent) return mp_parent->MapToUnicode(code, out, capacity, count);
    count = 1;
    out[0] = 0xFFFD;
    return false;
}

bool CMapStm::IsHorizontal()
{
    if (mp_source != nullptr && mp_source->IsStream()) {
        // WMode in the stream's dictionary overrides the mode found by the parser. Only a value
        // truncating to 1 means vertical; 0 or 2 counts as horizontal.
        if (SDF::Obj* mode = mp_source->FindObj("WMode"); mode && mode->IsNumber())
            return Common::TruncToInt32(mode->GetNumber()) != 1;
    }
    return m_horizontal;
}

}  // namespace mvn::PDF::Fnt
