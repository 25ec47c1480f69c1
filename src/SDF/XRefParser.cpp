/*
 * Loads a PDF's cross-reference data, classic tables and cross-reference streams alike, into the
 * document's table of entries. Parse finds the header and the startxref offset, then reads the
 * sections from the newest back through XRefStm and Prev. The order matters, since an entry that
 * is already set is not overwritten and the newest section must win. The newest trailer ends up as
 * the object of entry 0, while older ones live only until the next section is read. Damage that
 * prevents reading throws; lesser deviations are noted as problems on the document.
 */
#include "SDF/XRefParser.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "SDF/CharClass.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/RefOperands.h"

namespace mvn {
namespace SDF {

namespace {

constexpr std::size_t kHeaderWindow = 1024;
constexpr std::size_t kMaxHeader = 30;
// "startxref" is looked for this many bytes before the end, down to kStartXRefLast.
constexpr std::int64_t kStartXRefFirst = 9;
constexpr std::int64_t kStartXRefLast = 1028;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// A number from the file as a 64-bit integer (truncated; NaN as 0; clamped far beyond any
// valid value).
std::int64_t ToInt(Obj* obj)
{
    const double v = obj->GetNumber();
    if (v != v) {
        return 0;
    }
    // Converting a double outside the 64-bit range is undefined. The limit of 10^15 also leaves
    // room to add a base or a count to the result without overflow.
    if (v < -1.0e15) {
        return -1000000000000000ll;
    }
    if (v > 1.0e15) {
        return 1000000000000000ll;
    }
    return static_cast<std::int64_t>(v);
}

// A direct number operand, else damage with the message given.
std::int64_t NumberOperand(Obj* obj, const char* function, const char* message)
{
    // Resolving a reference would need the very table that is being built, so an indirect operand
    // is refused.
    MVN_ASSERT(!obj->IsIndirect() && obj->IsNumber(), function, message);
    return ToInt(obj);
}

// The value of `key` that an entry of a section names, or -1 when absent.
std::int64_t FindOffsetValue(Obj* trailer, const char* key)
{
    Obj* v = trailer->FindObj(key);
    if (!v) {
        return -1;
    }
    MVN_ASSERT(v->IsNumber(), "mvn::SDF::XRefParser::Parse", "Could not read the trailer.");
    // A negative value in the file works like an absent key, since Parse tests only whether the
    // result is below 0.
    return ToInt(v);
}

// The two strings of a direct ID array, or false.
bool GetID(Obj* trailer, std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b)
{
    Obj* id = trailer->FindObj("ID");
    if (!id || id->IsIndirect() || !id->IsArray() || id->Size() != 2) {
        return false;
    }
    Obj* s0 = id->GetAt(0);
    Obj* s1 = id->GetAt(1);
    if (s0->IsIndirect() || s1->IsIndirect() || !s0->IsString() || !s1->IsString()) {
        return false;
    }
    // The bytes are copied because an older trailer dies when the next section is read, while
    // Parse compares the IDs after the whole chain. When the answer is false, both vectors keep
    // their former contents.
    a.assign(s0->GetBuffer(), s0->GetBuffer() + s0->Size());
    b.assign(s1->GetBuffer(), s1->GetBuffer() + s1->Size());
    return true;
}

}  // namespace

XRefParser::XRefParser(Filters::Filter* input, DocImpl* doc)
    : Parser(doc),
      mp_impl(doc),
      mp_input(input->CreateInputIterator()),
      mp_holder(new Indirect(nullptr, doc, DocImpl::kNoOffset, 0, 65535, Indirect::e_free, false))
{
    // The base class is constructed before mp_input exists, so it gets its input here. It is
    // handed a plain pointer; the iterator stays owned by this object.
    SetInput(mp_input.get());
}

XRefParser::~XRefParser()
{
    // Older sections' trailers stay on the stack; delete them while their holder exists.
    ClearStack();
    mp_holder->SetObj(nullptr, false);
}

void XRefParser::Grow(std::int64_t size)
{
    // The size is a count of entries, so a caller that needs object n passes n + 1. The limit is
    // tested before Resize, so a damaged number beyond it never reaches the allocation. A size
    // below the present one leaves the table alone.
    MVN_ASSERT(size >= 0 && size <= DocImpl::kMaxObjNum, "mvn::SDF::XRefParser::Grow",
               "Bad obj num");
    if (static_cast<std::size_t>(size) > mp_impl->XRefSize()) {
        mp_impl->Resize(static_cast<std::size_t>(size));
    }
    // Kept when a repair replaces the table.
    mp_impl->NoteFileObjCount(static_cast<double>(size));
}

bool XRefParser::ContainerOperator(const char*)
{
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    // For "12 0 R" the two numbers come off the stack, and the table entry of object 12 is pushed
    // in their place.
    MVN_ASSERT(PopRefOperands(*this, num, gen), "mvn::SDF::XRefParser::ContainerOperator",
               "Reference expects two arguments");
    if (num == 0) {
        // Entry 0 holds the trailer: a reference to it is no object.
        Push(new Null());
        return true;
    }
    Grow(static_cast<std::int64_t>(num) + 1);
    Indirect* entry = mp_impl->FindEntry(num);
    if (!entry) {
        // A reference may be read before the entry it names: the dictionary of a cross-reference
        // stream comes before the stream's data. The entry made here has kNoOffset, which
        // FillEntry and ReadXRefStreamSection take as "not yet set", so they can still fill it in.
        entry = mp_impl->NewEntry(num, nullptr, DocImpl::kNoOffset, gen, Indirect::e_free, false);
    }
    Push(entry);
    return true;
}

// Returns the header's position within the first kHeaderWindow bytes, or 0 when there is none; a
// missing header does not stop the reading. On the way it records the header text and the first
// object number for the document.
std::int64_t XRefParser::FindHeader()
{
    m_stream.Seek(0, Filters::Filter::e_begin);
    std::uint8_t buf[kHeaderWindow];
    const std::size_t n = m_stream.Read(buf, sizeof buf);
    const bool collecting = mp_impl->GetCollectLevel() != 0;

    if (mp_impl->GetCollectLevel() >= 3) {
        // The length test keeps the indexes in range. In "%PDF-1.4" the version digit is byte 7
        // and the end of line starts at byte 8, so the "%" of the comment line is byte 9 after a
        // single CR or LF and byte 10 after CR LF.
        const bool strict = n >= 13 && std::memcmp(buf, "%PDF-1.", 7) == 0 && buf[7] >= '0' &&
                            buf[7] <= '7' && (buf[8] == '\r' || buf[8] == '\n') &&
                            (buf[9] == '%' || buf[10] == '%');
        if (!strict) {
            mp_impl->AddProblem(e_header_strict);
        }
    }

    const auto header = SDF::FindHeader(buf, n, kMaxHeader);
    if (!header) {
        if (collecting) {
            mp_impl->AddProblem(e_header_position);
        }
        return 0;
    }
    const auto [start, end] = *header;
    mp_impl->SetHeader(reinterpret_cast<const char*>(buf + start), end - start);
    if (collecting) {
        if (start > 0) {
            mp_impl->AddProblem(e_header_position);
        } else {
            std::size_t j = end;
            while (j < n && IsWhiteSpace(buf[j])) {
                ++j;
            }
            // The line after the header should be a comment that starts with four bytes of 128 or
            // more, the usual sign that a file is binary. Requiring five bytes from j on keeps
            // buf[j + 4] inside what was read.
            const bool binary = j < n && buf[j] == '%' && n - j >= 5 && buf[j + 1] >= 128 &&
                                buf[j + 2] >= 128 && buf[j + 3] >= 128 && buf[j + 4] >= 128;
            if (!binary) {
                mp_impl->AddProblem(e_header_comment);
            }
        }
    }
    // The first object number after the header.
    std::size_t j = end;
    while (j < n && !IsDigit(buf[j])) {
        ++j;
    }
    std::uint32_t first = 0;
    if (j < n) {
        std::size_t k = j;
        // Ten digits hold the largest 32-bit number, 4294967295. A larger ten-digit value such as
        // 5000000000 fails the test below and leaves the number at 0.
        while (k < n && IsDigit(buf[k]) && k - j < 10) {
            ++k;
        }
        const std::string digits(reinterpret_cast<const char*>(buf + j), k - j);
        double v = 0;
        if (Filters::ParseReal(digits.c_str(), v) && v < 4294967296.0) {
            first = static_cast<std::uint32_t>(v);
        }
    }
    mp_impl->m_first_obj_num = first;
    return static_cast<std::int64_t>(start);
}

std::int64_t XRefParser::FindXRefOffset()
{
    const std::int64_t size = Filters::GetFilterSize(*mp_input);
    m_stream.AttachFilter(mp_input.get());
    // One byte more than kStartXRefLast, because the byte before the keyword is examined too. For
    // a file of 5000 bytes the tail starts at 3971; the farthest candidate is at 3972, which is
    // index 1 of the tail, with its preceding byte at index 0.
    const std::int64_t tail_len = std::min<std::int64_t>(size, kStartXRefLast + 1);
    const std::int64_t tail_start = size - tail_len;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_len));
    m_stream.Seek(tail_start, Filters::Filter::e_begin);
    const std::size_t got = m_stream.Read(tail.data(), tail.size());
    tail.resize(got);

    std::int64_t found = -1;
    // Going from the end towards the start finds the last "startxref", which belongs to the newest
    // section. Nine is the smallest distance at which the whole keyword fits before the end of the
    // file.
    for (std::int64_t back = kStartXRefFirst; back <= kStartXRefLast; ++back) {
        const std::int64_t pos = size - back;  // position of the 's'
        const std::int64_t idx = pos - tail_start;
        // In a short file the distance can reach past the start. A keyword at index 0 is passed
        // over as well, having no byte before it to check.
        if (idx < 1 || idx + 9 > static_cast<std::int64_t>(tail.size())) {
            continue;
        }
        const int before = tail[static_cast<std::size_t>(idx - 1)];
        if ((IsWhiteSpace(before) || IsDelimiter(before)) &&
            std::memcmp(tail.data() + idx, "startxref", 9) == 0) {
            found = pos;
            break;
        }
    }
    MVN_ASSERT(found >= 0, "mvn::SDF::XRefParser::FindXRefOffset",
               "PDF startxref not found. The file is not a valid PDF document.");

    m_stream.Seek(found + 9, Filters::Filter::e_begin);
    // With the stack emptied first, a size of 1 after GetObj shows that exactly one operand was
    // read.
    ClearStack();
    Parser::GetObj();
    MVN_ASSERT(m_operand_stack.Size() == 1, "mvn::SDF::XRefParser::FindXRefOffset",
               "startxref expects a single argument");
    const std::int64_t offset =
        NumberOperand(GetStackItem(0), "mvn::SDF::XRefParser::FindXRefOffset",
                      "startxref expects a single argument");
    // Checks that the number is followed by at most one end of line, "%%EOF", at most one more end
    // of line and then the end of the file. It reads on from where GetObj stopped, so nothing may
    // move the stream in between. A mismatch is only noted; the offset is still returned.
    if (mp_impl->GetCollectLevel() != 0) {
        auto eol = [this] {
            if (m_stream.Peek() == '\r') {
                m_stream.Get();
                if (m_stream.Peek() == '\n') {
                    m_stream.Get();
                }
            } else if (m_stream.Peek() == '\n') {
                m_stream.Get();
            }
        };
        eol();
        bool ok = true;
        for (const char* p = "%%EOF"; *p && ok; ++p) {
            ok = m_stream.Get() == *p;
        }
        if (ok) {
            eol();
            ok = m_stream.Peek() == -1;
        }
        if (!ok) {
            mp_impl->AddProblem(e_file_end);
        }
    }
    ClearStack();
    return offset;
}

// Entry 0 carries the trailer and has to be free. A section that marks it as in use is overruled,
// and the problem is noted whatever the collect level.
void XRefParser::CheckEntry0()
{
    Indirect* e0 = mp_impl->FindEntry(0);
    if (e0 && !e0->IsFree()) {
        e0->SetField1(Indirect::e_free);
        mp_impl->AddProblem(e_needs_repair);
    }
}

void XRefParser::FillEntry(std::uint32_t n, std::int64_t offset, std::int64_t gen, bool in_use,
                           std::int64_t base)
{
    const char* fn = "mvn::SDF::XRefParser::ParseXRef";
    if (in_use) {
        // A free entry holds the number of the next free object here, not a position, so the base
        // is added for entries in use only.
        offset += base;
    }
    // Offsets and generations that no file can have are damage.
    MVN_ASSERT(offset >= 0 && offset < DocImpl::kNoOffset && gen >= 0, fn,
               "Cross reference table is corrupt.");
    // Generations are kept to 16 bits: 65536 becomes 0.
    gen &= 0xFFFF;
    const auto type = in_use ? Indirect::e_in_file : Indirect::e_free;
    Indirect* entry = mp_impl->FindEntry(n);
    if (!entry) {
        mp_impl->NewEntry(n, nullptr, static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(gen), type, false);
    } else if (entry->GetOffset() == DocImpl::kNoOffset && (!entry->IsLoaded() || n == 0)) {
        // Reached only while the entry is unset. Sections are read from the newest back, so an
        // offset already there is the newer one and stands; this includes free entries, so an
        // object deleted in a newer section is not revived by an older one. Entry 0 may be filled
        // although it is loaded, because it can already hold the trailer.
        entry->SetOffset(static_cast<std::uint32_t>(offset));
        entry->SetGenNum(static_cast<std::uint32_t>(gen));
        entry->SetField1(type);
    }
}

// A probe for Parse that answers false where ParseXRef would throw. It accepts "xref" or the start
// of an object such as "12 0 obj", and it leaves the stream wherever the test ended, so the caller
// has to seek before reading on.
bool XRefParser::SectionStartsAt(std::int64_t pos)
{
    if (pos < 0 || pos >= Filters::GetFilterSize(*mp_input)) {
        return false;
    }
    m_stream.Seek(pos, Filters::Filter::e_begin);
    SkipWhiteAndComments();
    if (m_stream.Peek() == 'x') {
        return m_stream.Get() == 'x' && m_stream.Get() == 'r' && m_stream.Get() == 'e' &&
               m_stream.Get() == 'f';
    }
    // The header of a cross-reference stream's object: number, generation, "obj".
    for (int field = 0; field < 2; ++field) {
        if (!IsDigit(m_stream.Peek())) {
            return false;
        }
        while (IsDigit(m_stream.Peek())) {
            m_stream.Get();
        }
        if (!IsWhiteSpace(m_stream.Peek())) {
            return false;
        }
        while (IsWhiteSpace(m_stream.Peek())) {
            m_stream.Get();
        }
    }
    return m_stream.Get() == 'o' && m_stream.Get() == 'b' && m_stream.Get() == 'j';
}

// Here offset is already a position in the file, and base serves only for the offsets inside the
// section. The result is the trailer dictionary or the cross-reference stream, or null when a
// table ends without a trailer keyword. With newest set it belongs to entry 0; otherwise it sits
// on the operand stack and is valid until the next ClearStack, which the next call makes at once.
Obj* XRefParser::ParseXRef(std::int64_t offset, std::int64_t base, bool newest)
{
    const char* fn = "mvn::SDF::XRefParser::ParseXRef";
    const bool collecting = mp_impl->GetCollectLevel() != 0;
    ClearStack();
    MVN_ASSERT(offset >= 0, fn, "xref table not found");
    m_stream.Seek(offset, Filters::Filter::e_begin);
    SkipWhiteAndComments();

    if (m_stream.Peek() == 'x') {
        MVN_ASSERT(m_stream.Get() == 'x' && m_stream.Get() == 'r' && m_stream.Get() == 'e' &&
                       m_stream.Get() == 'f',
                   fn, "xref table not found");
        if (collecting && !IsDigit(PeekAfterEOL())) {
            mp_impl->AddProblem(e_xref_eol);
        }
        std::string last_keyword;
        for (;;) {
            ClearStack();
            // A keyword in place of a number means that the subsections are over; it should be
            // "trailer".
            if (!Parser::GetObj()) {
                last_keyword = GetToken();
                break;
            }
            // Exactly one space should stand between the first number and the count: the Get takes
            // it, and a digit has to follow. "0  6" with two spaces is noted and still read.
            if (collecting &&
                (m_stream.Peek() != ' ' || (m_stream.Get(), !IsDigit(m_stream.Peek())))) {
                mp_impl->AddProblem(e_subsection_space);
            }
            const char* kw = GetNextOperator(false);
            last_keyword = kw;
            // An empty subsection such as "0 0" right before the trailer also ends here, with the
            // trailer's keyword already read. An empty keyword leads to the null result below.
            if (kw[0] == 't' || kw[0] == 0) {
                break;
            }
            // The subsection's header and its first entry are read together: "0 6" and then
            // "0000000000 65535 f" leave four operands in front of the "f".
            MVN_ASSERT(m_operand_stack.Size() == 4, fn, "Cross reference table is corrupt.");
            const std::int64_t first =
                NumberOperand(GetStackItem(0), fn, "Cross reference table is corrupt.");
            const std::int64_t count =
                NumberOperand(GetStackItem(1), fn, "Cross reference table is corrupt.");
            MVN_ASSERT(first >= 0 && count >= 0, fn, "Cross reference table is corrupt.");
            // For "0 6" this makes room for entries 0 to 5. A count of 0 that is followed by an
            // entry all the same still needs one place, because the first entry is stored before
            // the count is looked at.
            Grow(first + std::max<std::int64_t>(count, 1));
            FillEntry(static_cast<std::uint32_t>(first),
                      NumberOperand(GetStackItem(2), fn, "Cross reference table is corrupt."),
                      NumberOperand(GetStackItem(3), fn, "Cross reference table is corrupt."),
                      kw[0] != 'f', base);
            // Starts at 1 because entry "first" came with the header. The later entries bring two
            // operands each.
            for (std::int64_t i = 1; i < count; ++i) {
                kw = GetNextOperator(true);
                MVN_ASSERT((kw[0] == 'f' || kw[0] == 'n') && kw[1] == '\0', fn,
                           "Cross reference table is corrupt.");
                MVN_ASSERT(m_operand_stack.Size() == 2, fn, "Cross reference table is corrupt.");
                FillEntry(static_cast<std::uint32_t>(first + i),
                          NumberOperand(GetStackItem(0), fn, "Cross reference table is corrupt."),
                          NumberOperand(GetStackItem(1), fn, "Cross reference table is corrupt."),
                          kw[0] == 'n', base);
            }
        }
        if (mp_impl->XRefSize() == 0) {
            mp_impl->Resize(1);
        }
        // A table may start at object 1, but the trailer goes into entry 0, which is used further
        // down without a null test.
        if (!mp_impl->FindEntry(0)) {
            mp_impl->NewEntry(0, nullptr, DocImpl::kNoOffset, 65535, Indirect::e_free, false);
        }
        if (last_keyword.empty()) {
            return nullptr;
        }
        MVN_ASSERT(last_keyword.compare(0, 7, "trailer") == 0, fn, "Missing trailer.");
        ClearStack();
        Parser::GetObj();
        Obj* dict = m_operand_stack.Size() == 1 ? GetStackItem(0) : nullptr;
        MVN_ASSERT(dict && !dict->IsIndirect() && dict->IsDict(), fn,
                   "Operator trailer expects a single dictionary");
        if (Obj* size = dict->FindObj("Size"); size && !size->IsIndirect() && size->IsNumber()) {
            mp_impl->NoteFileObjCount(size->GetNumber());
        }
        if (!newest) {
            return dict;
        }
        // The dictionary has to leave the stack before entry 0 takes it over; otherwise the next
        // ClearStack would delete it while entry 0 still points to it.
        PopObj();
        Indirect* e0 = mp_impl->FindEntry(0);
        e0->SetObj(dict, true);
        CheckEntry0();
        return dict;
    }

    // A cross-reference stream.
    const char* kw = GetNextOperator(true);
    MVN_ASSERT(std::strncmp(kw, "obj", 3) == 0, fn, "Object header not found");
    MVN_ASSERT(m_operand_stack.Size() == 2, fn, "Operator obj expects two arguments");
    std::uint32_t num = 0;
    std::uint32_t gen = 0;
    MVN_ASSERT(RefOperandValue(GetStackItem(0), 4294967295.0, num) &&
                   RefOperandValue(GetStackItem(1), 65535.0, gen),
               fn, "Operator obj expects two arguments");
    kw = GetNextOperator(true);
    MVN_ASSERT(std::strcmp(kw, "stream") == 0, fn, "PDF 1.5 XRef table is not a stream object");
    // The data starts after the end of line that follows the keyword: two bytes for CR LF,
    // otherwise one. The position taken by Tell below becomes the start of the stream's data, so a
    // byte too many or too few here would spoil the decoding.
    if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') {
        m_stream.Get();
    }
    Obj* dict = m_operand_stack.Size() == 1 ? GetStackItem(0) : nullptr;
    MVN_ASSERT(dict && !dict->IsIndirect() && dict->IsDict(), fn,
               "Stream expects a dictionary as an argument");
    const std::int64_t data = m_stream.Tell();
    // The dictionary comes off the stack because the new stream takes it over; the stream then
    // takes its place there.
    PopObj();
    auto* stream = new FileStream(static_cast<Dict*>(dict), num, static_cast<std::uint64_t>(data),
                                  static_cast<std::uint16_t>(gen), false);
    Push(stream);
    // mp_holder lies outside the table and serves as the stream's Indirect while a section is
    // read. It has one object at a time, so the previous one is released first.
    mp_holder->SetObj(nullptr, false);
    mp_holder->SetObj(stream, true);

    const std::int64_t size = NumberOperand(stream->Get("Size").Value(), fn, "Bad obj num");
    if (newest) {
        // Even with a Size of 0 there must be an entry 0, as the stream is stored there next. It
        // is taken off the stack and out of the holder first, so that it has a single owner.
        Grow(std::max<std::int64_t>(size, 1));
        PopObj();
        mp_holder->SetObj(nullptr, false);
        Indirect* e0 = mp_impl->FindEntry(0);
        if (!e0) {
            mp_impl->NewEntry(0, stream, DocImpl::kNoOffset, 65535, Indirect::e_free, false);
        } else {
            e0->SetObj(stream, true);
            // Back to "not yet set", so that the section's own line for entry 0 can still be
            // stored although the entry is now loaded.
            e0->SetOffset(DocImpl::kNoOffset);
            e0->SetGenNum(65535);
            e0->SetField1(Indirect::e_free);
        }
        mp_impl->m_xref_stream = true;
    } else {
        Grow(size);
    }

    auto it_index = stream->Find("Index");
    Obj* index = it_index == stream->DictEnd() ? nullptr : it_index.Value();
    Obj* w = stream->Get("W").Value();
    int widths[3];
    for (int i = 0; i < 3; ++i) {
        const std::int64_t v = NumberOperand(w->GetAt(i), fn, "Cross reference table is corrupt.");
        // Fields wider than 8 bytes can hold nothing a table can use.
        MVN_ASSERT(v >= 0 && v <= 8, fn, "Cross reference table is corrupt.");
        widths[i] = static_cast<int>(v);
    }
    // With three widths of 0 an entry would take no bytes, so the end of the data would never stop
    // the reading and every entry would pass as an object in use.
    MVN_ASSERT(widths[0] + widths[1] + widths[2] > 0, fn, "Cross reference table is corrupt.");

    std::unique_ptr<Filters::Filter> decoded(stream->GetDecodedStream());
    Filters::FilterReader reader(*decoded);
    if (index) {
        MVN_ASSERT(index->IsArray(), fn, "Cross reference table is corrupt.");
        const std::size_t n = index->Size();
        // Pairs of first number and count: [0 3 10 2] gives entries 0 to 2 and then 10 and 11.
        // They all draw on the same reader, so the pairs must be taken in order. An odd number at
        // the end is ignored.
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const std::int64_t first =
                NumberOperand(index->GetAt(i), fn, "Cross reference table is corrupt.");
            const std::int64_t count =
                NumberOperand(index->GetAt(i + 1), fn, "Cross reference table is corrupt.");
            // The sum is checked before the casts below, so that both values fit in 32 bits.
            MVN_ASSERT(first >= 0 && count >= 0 && first + count <= DocImpl::kMaxObjNum, fn,
                       "Bad obj num");
            ReadXRefStreamSection(static_cast<std::uint32_t>(first),
                                  static_cast<std::uint32_t>(count), reader, widths[0], widths[1],
                                  widths[2], base);
        }
    } else {
        MVN_ASSERT(size >= 0 && size <= DocImpl::kMaxObjNum, fn, "Bad obj num");
        ReadXRefStreamSection(0, static_cast<std::uint32_t>(size), reader, widths[0], widths[1],
                              widths[2], base);
    }
    // The reader outlives the filter it reads from, so it is synchronised while the filter still
    // exists.
    reader.SyncWindow();
    decoded.reset();
    if (newest) {
        CheckEntry0();
    }
    return stream;
}

void XRefParser::ReadXRefStreamSection(std::uint32_t first, std::uint32_t count,
                                       Filters::FilterReader& data, int w1, int w2, int w3,
                                       std::int64_t base)
{
    Grow(static_cast<std::int64_t>(first) + count);
    auto field = [&data](int width, bool& ok) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const int c = data.Get();
            if (c < 0) {
                ok = false;
                return std::uint64_t(0);
            }
            // The highest byte comes first. With widths 1, 2 and 1, the bytes 01 02 1A 00 give
            // type 1, offset 2 * 256 + 26 = 538 and generation 0.
            v = (v << 8) | static_cast<std::uint64_t>(c);
        }
        return v;
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t n = first + k;
        bool ok = true;
        // A width of 0 means the field is not stored: the type is then 1, an object in use, and
        // the other two fields are 0.
        const std::uint64_t type = w1 > 0 ? field(w1, ok) : 1;
        std::uint64_t f2 = w2 > 0 ? field(w2, ok) : 0;
        const std::uint64_t f3 = w3 > 0 ? field(w3, ok) : 0;
        // An entry cut off in the middle is dropped as a whole; those stored before it remain.
        if (!ok) {
            // The data ends here: the remaining entries of the section are not given.
            return;
        }
        Indirect* entry = mp_impl->FindEntry(n);
        if (type <= 2) {
            // Only type 1 holds a file position. For type 2 the second field is the number of the
            // object stream that contains the object, and for type 0 it is the next free object.
            if (type == 1) {
                f2 += static_cast<std::uint64_t>(base);
            }
            MVN_ASSERT(f2 < DocImpl::kNoOffset || type == 0, "mvn::SDF::XRefParser::ParseXRef",
                       "Cross reference table is corrupt.");
            const auto offset = static_cast<std::uint32_t>(f2);
            // For type 2 the third field is the index within the object stream, not a generation,
            // so it is not cut to 16 bits.
            const auto gen = static_cast<std::uint32_t>(type == 2 ? f3 : (f3 & 0xFFFF));
            if (!entry) {
                mp_impl->NewEntry(n, nullptr, offset, gen, static_cast<std::uint8_t>(type), false);
            } else if (entry->GetOffset() == DocImpl::kNoOffset && (!entry->IsLoaded() || n == 0)) {
                // The same rule as in FillEntry: what a newer section has set stays.
                entry->SetField1(static_cast<std::uint8_t>(type));
                entry->SetOffset(offset);
                entry->SetGenNum(gen);
            }
        } else if (!entry) {
            // An entry of an unknown type names the null object.
            mp_impl->NewEntry(n, nullptr, 0, 0, Indirect::e_free, false);
        }
    }
}

void XRefParser::Parse()
{
    const char* fn = "mvn::SDF::XRefParser::Parse";
    const std::int64_t h = FindHeader();
    // The header's position stays the base when the cross-reference data cannot be read and
    // the file is repaired.
    mp_impl->m_offset_base = static_cast<std::uint64_t>(h);
    const std::int64_t x = FindXRefOffset();
    // Offsets count from the header. Some writers count them from the start of the file,
    // whatever comes before the header: such a file is read (and later extended) that way.
    const std::int64_t base = h > 0 && !SectionStartsAt(h + x) && SectionStartsAt(x) ? 0 : h;
    // With the header at byte 10 and a startxref of 500, a section found at 510 gives base 10. If
    // there is none at 510 but one at 500, the base is 0; if neither place has one, it stays 10.
    mp_impl->m_offset_base = static_cast<std::uint64_t>(base);
    // A negative startxref would wrap to a huge number in the unsigned field, so 0 is stored;
    // ParseXRef then throws for the negative offset itself.
    mp_impl->m_last_xref_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(base + x, 0));

    Obj* newest = ParseXRef(base + x, base, true);
    MVN_ASSERT(newest != NULL, fn, "Could not read the trailer.");
    if (Obj* size = newest->FindObj("Size"); size && size->IsNumber()) {
        const double v = size->GetNumber();
        // Written as a negation so that NaN passes; NaN also fails the next comparison and leaves
        // the table as it is.
        MVN_ASSERT(!(v > DocImpl::kMaxObjNum), fn, "Bad obj num");
        if (v > static_cast<double>(mp_impl->XRefSize())) {
            Grow(static_cast<std::int64_t>(v));
        }
    }

    const bool collecting = mp_impl->GetCollectLevel() != 0;
    std::vector<std::uint8_t> id0;
    std::vector<std::uint8_t> id1;
    const bool newest_id = collecting && GetID(newest, id0, id1);
    // With a single trailer the oldest ID is the newest one, so the old values start as copies.
    std::vector<std::uint8_t> old0 = id0;
    std::vector<std::uint8_t> old1 = id1;
    bool oldest_id = newest_id;

    // Offsets already read: a chain that leads back to one of them ends there.
    std::set<std::int64_t> visited{base + x};
    Obj* current = newest;
    int trailers = 1;
    for (;;) {
        // Both values are taken before the sections they name are read, since reading a
        // section ends the life of an older trailer.
        const std::int64_t xref_stm = FindOffsetValue(current, "XRefStm");
        const std::int64_t prev = FindOffsetValue(current, "Prev");
        // The section named by XRefStm is read before the one named by Prev, so its entries yield
        // to the table just read but take precedence over older sections. Its own trailer is not
        // followed.
        if (xref_stm >= 0 && visited.insert(base + xref_stm).second) {
            ParseXRef(base + xref_stm, base, false);
        }
        // The chain ends at a section without Prev or at one already read. With base 0, a section
        // at 900 whose Prev is 900 stops here, since the insertion fails.
        if (prev < 0 || !visited.insert(base + prev).second) {
            break;
        }
        current = ParseXRef(base + prev, base, false);
        MVN_ASSERT(current != NULL, fn, "Could not read the trailer.");
        ++trailers;
        if (collecting) {
            // Each older trailer overwrites these values, so after the loop they describe the
            // oldest one.
            oldest_id = GetID(current, old0, old1);
        }
    }
    // From here on "current" may point to a deleted trailer; "newest" lives on in entry 0.
    ClearStack();
    if (TakeReadPastDamage()) {
        // A trailer or a cross-reference stream's dictionary read past damage stands as read:
        // a save writes the trailer so, and an update names none of the file's sections, which
        // other readers would read as they are.
        mp_impl->FindEntry(0)->SetMended();
        mp_impl->m_xref_chain_lost = true;
    }

    if (collecting) {
        if (mp_impl->m_xref_stream) {
            mp_impl->AddProblem(e_xref_stream);
        }
        if (!newest_id) {
            mp_impl->AddProblem(e_trailer_id);
        }
        // A single trailer has nothing to be compared with. With several, an ID missing from the
        // newest or the oldest counts as a mismatch too, so a newest trailer without one is noted
        // under both problems.
        if (trailers > 1 && (!newest_id || !oldest_id || old0 != id0 || old1 != id1)) {
            mp_impl->AddProblem(e_id_mismatch);
        }
    }
}

}  // namespace SDF
}  // namespace mvn
