#include "SDF/ObjParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "Common/Exception.h"
#include "SDF/CharClass.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/RefOperands.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StreamEnd.h"

namespace mvn {
namespace SDF {

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool IsEOL(int c) { return c == '\r' || c == '\n'; }

// A number from a file as a 64-bit integer, truncated toward zero and clamped.
std::int64_t ToInt(Obj* obj)
{
    const double v = obj->GetNumber();
    if (!(v > -9.0e18)) {
        return v != v ? 0 : INT64_MIN / 2;
    }
    if (!(v < 9.0e18)) {
        return INT64_MAX / 2;
    }
    return static_cast<std::int64_t>(v);
}

// Keeps the set of object streams being loaded, so that a stream whose N, First, Length or
// filter parameters lead back into itself fails instead of recursing.
class ObjStmLoadGuard {
public:
    ObjStmLoadGuard(std::set<std::uint32_t>& loading, std::uint32_t num)
        : m_loading(loading), m_num(num)
    {
        MVN_ASSERT(m_loading.insert(num).second, "mvn::SDF::ObjParser::LoadCompressedObjects",
                   "Bad obj stream");
    }
    ~ObjStmLoadGuard() { m_loading.erase(m_num); }

private:
    std::set<std::uint32_t>& m_loading;
    std::uint32_t m_num;
};

// Reads the data of a filter once and keeps every byte read, so that a reader can go back to
// any place it has passed (and on from there, reading further as it goes). An error of the
// filter is raised again at every later attempt to read past where it came.
class ReplayFilter : public Filters::Filter {
public:
    // Takes over `source`.
    explicit ReplayFilter(Filters::Filter* source) : Filter(source) {}

    const char* GetName() const override { return "ReplayFilter"; }
    std::uint8_t* Begin() override
    {
        Size();
        return m_data.data() + m_pos;
    }
    std::size_t Size() override
    {
        if (m_pos == m_data.size()) {
            Pull();
        }
        return m_data.size() - m_pos;
    }
    void Consume(std::size_t n) override { m_pos += n; }
    std::uint64_t Count() override { return m_pos; }
    std::uint64_t SetCount(std::uint64_t) override { return m_pos; }
    void Flush() override {}
    bool IsInputFilter() override { return true; }
    std::size_t Process() override { return Size(); }
    bool CanSeek() override { return true; }
    std::int64_t Tell() override { return static_cast<std::int64_t>(m_pos); }
    // To `offset` from the start, or to the end of the data when it is shorter.
    void Seek(std::int64_t offset, ReferencePos origin) override
    {
        MVN_ASSERT(origin == e_begin && offset >= 0, "mvn::SDF::ReplayFilter::Seek",
                   "File seek failed");
        const auto target = static_cast<std::uint64_t>(offset);
        while (target > m_data.size() && Pull()) {
        }
        m_pos = static_cast<std::size_t>(std::min<std::uint64_t>(target, m_data.size()));
    }

private:
    // Appends the source's next window; false at the end of its data.
    bool Pull()
    {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if (m_ended) {
            return false;
        }
        try {
            const std::size_t n = m_attached->Size();
            if (n == 0) {
                m_ended = true;
                return false;
            }
            const std::uint8_t* begin = m_attached->Begin();
            m_data.insert(m_data.end(), begin, begin + n);
            m_attached->Consume(n);
        } catch (...) {
            m_error = std::current_exception();
            throw;
        }
        return true;
    }

    std::vector<std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ended = false;
    std::exception_ptr m_error;
};

// Clears the end set on a reader when the scope ends, however it ends.
class EndGuard {
public:
    explicit EndGuard(Filters::FilterReader& reader) : m_reader(reader) {}
    ~EndGuard() { m_reader.ClearEnd(); }
    EndGuard(const EndGuard&) = delete;
    EndGuard& operator=(const EndGuard&) = delete;

private:
    Filters::FilterReader& m_reader;
};

}  // namespace

// ObjParser -----------------------------------------------------------------------------------

ObjParser::ObjParser(Filters::Filter* input, DocImpl* doc)
    : Parser(input, doc), mp_impl(doc), mp_input(input)
{
    // "5 0 obj 74191endobj": files write numbers right before keywords.
    SetSplitNumbers(true);
    SetNoteHexDamage(true);
}

ObjParser::~ObjParser() = default;

void ObjParser::ResetReader() { SetInput(mp_input); }

bool ObjParser::ContainerOperator(const char* keyword)
{
    if (std::strcmp(keyword, "R") != 0) {
        // A stray keyword inside a dictionary ("/BaseFont /AB+Arial,Unicode MS") is passed
        // over; any other keyword ends the array or dictionary.
        return SkipStrayKeyword(keyword);
    }
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    MVN_ASSERT(PopRefOperands(*this, num, gen), "mvn::SDF::ObjParser::ContainerOperator",
               "Reference expects two arguments");
    Indirect* entry = mp_impl->FindEntry(num);
    if (entry && !entry->IsFree()) {
        Push(entry);
    } else {
        Push(mp_impl->NullForReference(num));
    }
    return true;
}

void ObjParser::DecryptString(std::vector<std::uint8_t>& bytes)
{
    if (SecurityHandler* handler = mp_impl->GetCryptHandler()) {
        handler->DecryptString(bytes, m_cur_num, m_cur_gen);
    }
}

void ObjParser::TakeBottom(Indirect& entry)
{
    const std::size_t n = m_operand_stack.Size();
    Obj* bottom = static_cast<Obj*>(m_operand_stack[0]);
    for (std::size_t i = 1; i < n; ++i) {
        m_operand_stack[i - 1] = m_operand_stack[i];
    }
    m_operand_stack.Truncate(n - 1);
    if (bottom->IsIndirect()) {
        // An object whose whole body is a reference: a target is always a direct object.
        bottom = new Null();
    }
    entry.SetObj(bottom, true);
}

void ObjParser::GetObj(Indirect& entry, std::int64_t end)
{
    switch (entry.GetField1()) {
    case Indirect::e_in_file: LoadFromFile(entry, end); return;
    case Indirect::e_compressed: LoadFromObjStm(entry); return;
    default: MVN_ASSERT(false, "mvn::SDF::ObjParser::GetObj", "Unknown object type");
    }
}

void ObjParser::LoadFromFile(Indirect& entry, std::int64_t end)
{
    const std::uint32_t offset = entry.GetOffset();
    MVN_ASSERT(offset != DocImpl::kNoOffset, "mvn::SDF::ObjParser::GetObj",
               "Object header not found");
    const bool collecting = mp_impl->GetCollectLevel() != 0;
    ResetReader();
    EndGuard end_guard(m_stream);
    if (end >= 0) {
        m_stream.SetEnd(end);
    }
    const char* keyword;
    if (collecting) {
        // The header must begin a line.
        m_stream.Seek(offset > 0 ? offset - 1 : 0, Filters::Filter::e_begin);
        int c = m_stream.Peek();
        if (offset == 0 || !IsEOL(c)) {
            mp_impl->AddProblem(e_header_line_start, &entry);
            if (offset > 0) {
                m_stream.Get();
            }
        } else {
            do {
                c = PeekAfterEOL();
            } while (IsEOL(c));
            if (!IsDigit(c)) {
                mp_impl->AddProblem(e_header_line_start, &entry);
            }
        }
        ClearStack();
        Parser::GetObj();
        if (m_stream.Peek() != ' ' || (m_stream.Get(), !IsDigit(m_stream.Peek()))) {
            mp_impl->AddProblem(e_header_number_space, &entry);
        }
        Parser::GetObj();
        if (m_stream.Peek() != ' ' || (m_stream.Get(), m_stream.Peek() != 'o')) {
            mp_impl->AddProblem(e_header_generation_space, &entry);
        }
        keyword = GetNextOperator(false);
        if (!IsEOL(m_stream.Peek())) {
            mp_impl->AddProblem(e_obj_eol, &entry);
        }
    } else {
        m_stream.Seek(offset, Filters::Filter::e_begin);
        keyword = GetNextOperator(true);
    }

    MVN_ASSERT(std::strncmp(keyword, "obj", 3) == 0, "mvn::SDF::ObjParser::GetObj",
               "Object header not found");
    MVN_ASSERT(m_operand_stack.Size() == 2, "mvn::SDF::ObjParser::GetObj",
               "Operator obj expects two arguments");
    std::uint32_t num = 0;
    std::uint32_t gen = 0;
    MVN_ASSERT(RefOperandValue(GetStackItem(0), 4294967295.0, num) &&
                   RefOperandValue(GetStackItem(1), 65535.0, gen),
               "mvn::SDF::ObjParser::GetObj", "Object header not found");
    // A header that names another object means the cross-reference data is wrong.
    MVN_ASSERT(num == entry.GetObjNum() && gen == (entry.GetGenField() & 0xFFFF),
               "mvn::SDF::ObjParser::GetObj", "Object header does not match the reference");
    m_cur_num = num;
    m_cur_gen = static_cast<std::uint16_t>(gen);

    const std::int64_t body = m_stream.Tell();
    // A read never goes on into what an earlier one ran on over, where each object is read up
    // to the next line that begins one: each byte there is read once or twice, however many
    // objects one after another are left unclosed.
    const std::int64_t run_on = RunOnBound(body);
    if (run_on >= 0 && (end < 0 || run_on < end)) {
        end = run_on;
        m_stream.SetEnd(end);
    }
    TakeContainerCut();
    TakeHexDamageEnd();
    TakeReadPastDamage();
    std::exception_ptr error;
    try {
        keyword = ReadBody(entry, collecting);
    } catch (const Common::Exception&) {
        error = std::current_exception();
    }
    const bool cut_short = error || TakeContainerCut() || HexStringRanOn(body);
    if (cut_short) {
        // An unclosed string, array or dictionary ran on past where the object ends.
        keyword = ReadCutShortBody(body, error, end);
        if (collecting) {
            mp_impl->AddProblem(e_needs_repair, &entry);
        }
    }

    if (std::strncmp(keyword, "stream", 6) == 0) {
        if (collecting && !IsEOL(m_stream.Peek())) {
            mp_impl->AddProblem(e_stream_eol, &entry);
        }
        for (;;) {
            const int c = m_stream.Get();
            if (c == -1 || c == 0 || c == '\n') {
                break;
            }
            if (c == '\r') {
                if (m_stream.Peek() == '\n') {
                    m_stream.Get();
                }
                break;
            }
        }
        Obj* dict = m_operand_stack.Size() == 1 ? GetStackItem(0) : nullptr;
        MVN_ASSERT(dict && !dict->IsIndirect() && dict->IsDict(), "mvn::SDF::ObjParser::GetObj",
                   "Stream expects a dictionary as an argument");
        const std::int64_t data = m_stream.Tell();
        m_operand_stack.Pop();
        Push(new FileStream(static_cast<Dict*>(dict), m_cur_num,
                            static_cast<std::uint64_t>(std::max<std::int64_t>(data, 0)), m_cur_gen,
                            false));
    } else {
        MVN_ASSERT(m_operand_stack.Size() >= 1, "mvn::SDF::ObjParser::GetObj",
                   "Operator endobj expects a single argument");
        if (collecting && !cut_short && !IsEOL(m_stream.Peek())) {
            mp_impl->AddProblem(e_endobj_eol, &entry);
        }
    }
    TakeBottom(entry);
    if (TakeReadPastDamage() || cut_short) {
        // The object stands as read, not as its bytes are: a save writes it so.
        entry.SetMended();
    }
    // The reader is left where it stands; the next load seeks.
}

const char* ObjParser::ReadBody(Indirect& entry, bool collecting)
{
    if (!collecting) {
        return GetNextOperator(true);
    }
    ClearStack();
    bool have_object = Parser::GetObj();
    // White space other than line ends, then the line ends (none when the keyword was read
    // with a number before it).
    bool eol = false;
    if (!HasPendingToken()) {
        while (IsWhiteSpace(m_stream.Peek()) && !IsEOL(m_stream.Peek())) {
            m_stream.Get();
        }
        while (IsEOL(m_stream.Peek())) {
            m_stream.Get();
            eol = true;
        }
    }
    const bool new_line = eol && m_stream.Peek() == 'e';
    const char* keyword = have_object ? GetNextOperator(false) : GetToken();
    if (keyword[0] == 'e' && !new_line) {
        mp_impl->AddProblem(e_endobj_line_start, &entry);
    }
    return keyword;
}

const char* ObjParser::ReadCutShortBody(std::int64_t body, std::exception_ptr error,
                                        std::int64_t end)
{
    const char* fn = "mvn::SDF::ObjParser::GetObj";
    // The repair's rule: the first line in what the read ran on over that begins an object, a
    // table or a trailer ends the object, as "endobj" would; so does a line that begins with
    // "endobj". Without such a line, a keyword that cut an array or dictionary short ends it.
    const std::int64_t stop = m_stream.Tell();
    // A string that runs to the end of the file ends there, as an array or dictionary does.
    const bool at_data_end = m_stream.Peek() == -1;
    m_stream.Seek(body, Filters::Filter::e_begin);
    std::optional<std::int64_t> line =
        stop > body ? FindNextObjectLine(m_stream, stop - body, true) : std::nullopt;
    if (line) {
        NoteRunOn(body + *line, stop);
    } else if (end >= 0 && stop >= end) {
        line = end - body;
    }
    if (!line && error && !at_data_end) {
        std::rethrow_exception(error);
    }
    m_stream.Seek(body, Filters::Filter::e_begin);
    m_stream.ClearEnd();
    if (line) {
        m_stream.SetEnd(body + *line);
    }
    SetCloseCutShort(true);
    auto restore = [this] {
        SetCloseCutShort(false);
        m_stream.ClearEnd();
    };
    const char* keyword = nullptr;
    try {
        keyword = GetNextOperator(true);
    } catch (...) {
        restore();
        if (error) {
            std::rethrow_exception(error);
        }
        throw;
    }
    restore();
    // What was read is the object only when it is one object (not the dictionary of a stream,
    // whose data a cut cannot find).
    if (GetStackSize() != 1 || std::strncmp(keyword, "stream", 6) == 0) {
        if (error) {
            std::rethrow_exception(error);
        }
        MVN_ASSERT(false, fn, "An array or dictionary of the object is not closed");
    }
    return keyword;
}

bool ObjParser::HexStringRanOn(std::int64_t body)
{
    const std::int64_t hex_end = TakeHexDamageEnd();
    if (hex_end <= body) {
        return false;
    }
    const std::int64_t stop = m_stream.Tell();
    m_stream.Seek(body, Filters::Filter::e_begin);
    const bool ran_on = FindNextObjectLine(m_stream, hex_end - body, true).has_value();
    m_stream.Seek(stop, Filters::Filter::e_begin);
    return ran_on;
}

std::int64_t ObjParser::RunOnBound(std::int64_t body)
{
    if (m_run_ons.empty()) {
        return -1;
    }
    auto next = m_run_ons.upper_bound(body);
    if (next != m_run_ons.begin()) {
        const auto inside = std::prev(next);
        if (body < inside->second) {
            m_stream.Seek(body, Filters::Filter::e_begin);
            const std::optional<std::int64_t> line =
                FindNextObjectLine(m_stream, inside->second - body, true);
            m_stream.Seek(body, Filters::Filter::e_begin);
            if (line) {
                return body + *line;
            }
        }
    }
    return next != m_run_ons.end() ? next->first : -1;
}

void ObjParser::NoteRunOn(std::int64_t from, std::int64_t to)
{
    if (to <= from) {
        return;
    }
    // One stretch for those it meets.
    auto it = m_run_ons.upper_bound(from);
    if (it != m_run_ons.begin() && std::prev(it)->second >= from) {
        --it;
        from = it->first;
    }
    while (it != m_run_ons.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = m_run_ons.erase(it);
    }
    m_run_ons.emplace(from, to);
}

bool ObjParser::HeaderAtOffset(Indirect& entry)
{
    const std::uint32_t offset = entry.GetOffset();
    if (entry.GetField1() != Indirect::e_in_file || offset == DocImpl::kNoOffset) {
        return false;
    }
    bool found = false;
    try {
        ResetReader();
        m_stream.Seek(offset, Filters::Filter::e_begin);
        const char* keyword = GetNextOperator(true);
        std::uint32_t num = 0;
        std::uint32_t gen = 0;
        found = std::strncmp(keyword, "obj", 3) == 0 && m_operand_stack.Size() == 2 &&
                RefOperandValue(GetStackItem(0), 4294967295.0, num) &&
                RefOperandValue(GetStackItem(1), 65535.0, gen) && num == entry.GetObjNum() &&
                gen == (entry.GetGenField() & 0xFFFF);
    } catch (const Common::Exception&) {
        // Nothing that reads as a header.
    }
    ClearStack();
    return found;
}

void ObjParser::LoadFromObjStm(Indirect& entry)
{
    const std::uint32_t stm_num = entry.GetOffset();
    MVN_ASSERT(stm_num < mp_impl->XRefSize(), "mvn::SDF::ObjParser::GetObj", "Bad obj stream");
    Indirect* stm = mp_impl->FindEntry(stm_num);
    MVN_ASSERT(stm && stm->GetField1() == 1 && stm->IsStream(), "mvn::SDF::ObjParser::GetObj",
               "Bad obj stream");
    if (mp_impl->GetCollectLevel() != 0) {
        mp_impl->AddProblem(e_from_object_stream, stm);
    }
    // An object stream that failed once fails again: it is not decoded for each of its objects;
    // nor is it for an object of it that could not be read.
    MVN_ASSERT(mp_impl->m_failed_obj_streams.count(stm_num) == 0, "mvn::SDF::ObjParser::GetObj",
               "Bad obj stream");
    ThrowIfEntryFailed(entry);
    try {
        LoadCompressedObjects(*stm, false);
    } catch (const Common::Exception&) {
        mp_impl->m_failed_obj_streams.insert(stm_num);
        throw;
    }
    ThrowIfEntryFailed(entry);
    MVN_ASSERT(entry.IsLoaded(), "mvn::SDF::ObjParser::GetObj", "Bad obj stream");
}

void ObjParser::ThrowIfEntryFailed(Indirect& entry)
{
    if (const std::string* error = mp_impl->FailedInObjStm(entry)) {
        MVN_ASSERT(false, "mvn::SDF::ObjParser::GetObj", error->c_str());
    }
}

void ObjParser::LoadCompressedObjects(Indirect& stm, bool repair)
{
    const std::uint32_t stm_num = stm.GetObjNum();
    ObjStmLoadGuard guard(mp_impl->m_loading_obj_streams, stm_num);
    ObjStmParser parser(&stm, mp_impl, repair);
    const std::size_t count = parser.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t n = parser.GetObjNum(i);
        MVN_ASSERT(n > 0, "mvn::SDF::ObjParser::LoadCompressedObjects", "Bad obj stream");
        if (repair && n >= mp_impl->m_repair_obj_limit) {
            // A number the repair does not take into the table.
            continue;
        }
        if (n >= mp_impl->XRefSize()) {
            MVN_ASSERT(repair, "mvn::SDF::ObjParser::LoadCompressedObjects", "Bad obj stream");
            parser.XRefResize(n);
        }
        Indirect* entry = mp_impl->FindEntry(n);
        if (!entry) {
            MVN_ASSERT(repair, "mvn::SDF::ObjParser::LoadCompressedObjects", "Bad obj stream");
            entry = mp_impl->NewEntry(n, nullptr, stm_num, static_cast<std::uint32_t>(i),
                                      Indirect::e_compressed, false);
        } else if (repair && !mp_impl->IsKept(n) && mp_impl->m_loading_obj_streams.count(n) == 0) {
            // A later definition replaces an earlier one, also one already loaded (but not an
            // object stream being read).
            entry->SetField1(Indirect::e_compressed);
            entry->SetOffset(stm_num);
            entry->SetObj(nullptr, true);
        }
        if (entry->IsLoaded() || entry->GetField1() != Indirect::e_compressed ||
            entry->GetOffset() != stm_num) {
            continue;
        }
        Obj* obj = nullptr;
        parser.TakeReadPastDamage();
        try {
            obj = parser.GetObjAt(i);
        } catch (const Common::Exception& e) {
            // An object that cannot be read fails its own loads only: the others are read.
            mp_impl->m_failed_compressed[n] = {stm_num, e.GetMessage()};
            continue;
        }
        if (obj->IsIndirect()) {
            obj = new Null();
        }
        entry->SetObj(obj, true);
        entry->SetGenNum(0);
        if (parser.TakeReadPastDamage()) {
            // As for an object at its place in the file.
            entry->SetMended();
        }
        if (!mp_impl->m_failed_compressed.empty()) {
            mp_impl->m_failed_compressed.erase(n);
        }
    }
}

// ObjStmParser --------------------------------------------------------------------------------

ObjStmParser::ObjStmParser(Obj* obj_stm, DocImpl* doc, bool repair)
    : Parser(doc), mp_impl(doc), m_repair(repair)
{
    m_n = ToInt(obj_stm->Get("N").Value());
    m_first = ToInt(obj_stm->Get("First").Value());
    mp_decoded = std::make_unique<ReplayFilter>(obj_stm->GetDecodedStream());
    SetInput(mp_decoded.get());
    // The pairs are read as they come; a count larger than the data fails at its end.
    m_pairs.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(m_n, 0, 4096)) * 2);
    for (std::int64_t i = 0; i < m_n; ++i) {
        MVN_ASSERT(Parser::GetObj(), "mvn::SDF::ObjStmParser::ObjStmParser",
                   "Compressed object is corrupt");
        MVN_ASSERT(Parser::GetObj(), "mvn::SDF::ObjStmParser::ObjStmParser",
                   "Compressed object is corrupt");
        MVN_ASSERT(m_operand_stack.Size() == 2, "mvn::SDF::ObjStmParser::ObjStmParser",
                   "Compressed object is corrupt");
        Obj* num = GetStackItem(0);
        Obj* off = GetStackItem(1);
        MVN_ASSERT(!num->IsIndirect() && num->IsNumber() && !off->IsIndirect() && off->IsNumber(),
                   "mvn::SDF::ObjStmParser::ObjStmParser", "Compressed object is corrupt");
        const std::int64_t n = ToInt(num);
        // Numbers that are no object number are refused where the pairs are used.
        m_pairs.push_back(n < 0 || n > 0xFFFFFFFFll ? 0 : n);
        m_pairs.push_back(ToInt(off));
        ClearStack();
    }
    SkipTo(m_first);
    m_data_start = Position();
    m_resume = m_data_start;
}

ObjStmParser::~ObjStmParser()
{
    ClearStack();
    m_stream.AttachFilter(nullptr);
}

std::int64_t ObjStmParser::Position() { return m_stream.Tell(); }

void ObjStmParser::SkipTo(std::int64_t pos)
{
    if (Position() < pos) {
        m_stream.Seek(pos, Filters::Filter::e_begin);
    }
}

std::int64_t ObjStmParser::PlaceOf(std::size_t i) const
{
    std::int64_t place = 0;
    if (__builtin_add_overflow(m_first, m_pairs[2 * i + 1], &place)) {
        place = INT64_MAX;
    }
    return place;
}

Obj* ObjStmParser::GetObjAt(std::size_t i)
{
    const char* fn = "mvn::SDF::ObjStmParser::GetNextObj";
    // From its place, or from where the last object read ended when the place lies inside an
    // object read (the places of a damaged header may overlap) or before the first object; a
    // place before the last object read, between those read, is that of an object the header
    // lists out of order.
    std::int64_t start = PlaceOf(i);
    if (start < m_resume) {
        const auto after = m_read.upper_bound(start);
        if (start < m_data_start || (after != m_read.begin() && start < std::prev(after)->second)) {
            start = m_resume;
        }
    }
    m_stream.Seek(start, Filters::Filter::e_begin);
    if (start < m_run_on_end) {
        // Inside what an object that could not be read ran on over: the data ends, for this
        // read, where the next object begins, so that each byte there is read once.
        const std::int64_t next = NextPlace(start);
        if (next >= 0) {
            m_stream.SetEnd(next);
        }
    }
    try {
        MVN_ASSERT(Parser::GetObj(), fn, "Compressed object is corrupt");
        MVN_ASSERT(m_operand_stack.Size() == 1, fn, "Compressed object is corrupt");
    } catch (const Common::Exception&) {
        m_stream.ClearEnd();
        const std::int64_t reached = Position();
        ClearStack();
        // An unclosed string, array or dictionary that ran on to the place of the next object
        // (or to the end of the data) ends there, as it would at a line that begins an object
        // in the file: it is read again, cut short there.
        m_run_on_end = std::max(m_run_on_end, reached);
        const std::int64_t next = NextPlace(start);
        if (next >= 0 ? reached >= next : m_stream.Peek() == -1) {
            if (Obj* obj = ReadCutShort(start, next)) {
                NoteReadPastDamage();
                m_resume = Position();
                m_read[start] = m_resume;
                return obj;
            }
        }
        throw;
    } catch (...) {
        m_stream.ClearEnd();
        m_run_on_end = std::max(m_run_on_end, Position());
        ClearStack();
        throw;
    }
    m_stream.ClearEnd();
    m_resume = Position();
    m_read[start] = m_resume;
    return PopObj();
}

std::int64_t ObjStmParser::NextPlace(std::int64_t start)
{
    if (m_places.empty()) {
        for (std::size_t k = 0; k < GetCount(); ++k) {
            m_places.push_back(PlaceOf(k));
        }
        std::sort(m_places.begin(), m_places.end());
    }
    const auto next = std::upper_bound(m_places.begin(), m_places.end(), start);
    return next != m_places.end() ? *next : -1;
}

Obj* ObjStmParser::ReadCutShort(std::int64_t start, std::int64_t end)
{
    m_stream.Seek(start, Filters::Filter::e_begin);
    if (end >= 0) {
        m_stream.SetEnd(end);
    }
    SetCloseCutShort(true);
    auto restore = [this] {
        SetCloseCutShort(false);
        m_stream.ClearEnd();
    };
    bool read = false;
    try {
        read = Parser::GetObj() && m_operand_stack.Size() == 1;
    } catch (const Common::Exception&) {
        read = false;
    } catch (...) {
        restore();
        throw;
    }
    if (HasPendingToken()) {
        // The end of the data that cut it short is no token of the next read.
        NextToken();
    }
    restore();
    if (!read) {
        ClearStack();
        return nullptr;
    }
    return PopObj();
}

bool ObjStmParser::ContainerOperator(const char* keyword)
{
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    if (*keyword == 0) {
        // The end of the data: the array or dictionary is cut short there.
        return false;
    }
    const bool reference = PopRefOperands(*this, num, gen);
    // A stray keyword inside a dictionary, as in ObjParser.
    if (!reference && std::strcmp(keyword, "R") != 0 && SkipStrayKeyword(keyword)) {
        return true;
    }
    MVN_ASSERT(reference, "mvn::SDF::ObjStmParser::ContainerOperator", "Expects two args");
    if (m_repair && num >= mp_impl->m_repair_obj_limit) {
        // A number the repair does not take into the table: no object.
        Push(new Null());
        return true;
    }
    if (m_repair) {
        XRefResize(num);
        if (!mp_impl->FindEntry(num)) {
            mp_impl->NewEntry(num, nullptr, DocImpl::kNoOffset, gen, Indirect::e_in_file, true);
        }
    }
    // Entry 0 holds the trailer: a reference to it is no object.
    Indirect* entry = num != 0 ? mp_impl->FindEntry(num) : nullptr;
    if (entry && (m_repair || !entry->IsFree())) {
        Push(entry);
    } else {
        Push(mp_impl->NullForReference(num));
    }
    return true;
}

void ObjStmParser::XRefResize(std::uint32_t obj_num)
{
    if (obj_num < mp_impl->XRefSize()) {
        return;
    }
    MVN_ASSERT(obj_num < DocImpl::kMaxObjNum, "mvn::SDF::ObjStmParser::XRefResize", "Bad obj num");
    mp_impl->Resize(obj_num + 1);
}

}  // namespace SDF
}  // namespace mvn
