/*
 * Turns CMap syntax into calls on a CMapStm. ParseCMap pulls operators one at a time and picks a
 * reader by keyword. For a block, the reader fetches the closing operator itself, which leaves the
 * block's entries on the operand stack, and walks them from index 0 in groups of two or three.
 * Codes travel as a byte length plus a value, so codes of equal value but different length stay
 * apart. Mapping blocks throw when malformed, while code-space and notdef blocks drop what they
 * cannot use.
 */
#include "PDF/Font/CMapStmParser.h"

#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Font/CMapStm.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

namespace {

// A source code: its byte length (1 to 4) and big-endian value.
struct Code {
    int length;
    std::uint32_t value;
};

// Packs the bytes with the first as the most significant: 81 40 gives length 2 and value 0x8140.
Code ReadCode(SDF::Obj* str)
{
    const std::size_t len = str->Size();
    const std::uint8_t* bytes = str->GetBuffer();
    // clang-format off
    const std::size_t code_len_idx = len - 1;
    // An empty string fails here too, because 0 - 1 wraps to the largest size_t.
    MVN_ASSERT(code_len_idx<4, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
               "Invalid CMap: invalid code size");
    // clang-format on
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < len; ++i) value = (value << 8) | bytes[i];
    return Code{static_cast<int>(len), value};
}

// The UTF-16 units of a destination string: big-endian pairs, a trailing odd byte alone.
CMapStm::Values ReadUnits(SDF::Obj* str)
{
    const std::size_t len = str->Size();
    const std::uint8_t* bytes = str->GetBuffer();
    // Rounds up so that an odd trailing byte gets its own unit: 3 bytes give (3 + 1) / 2 = 2
    // units. Only an empty string gives 0, which is refused.
    const std::size_t uni_num = (len + 1) / 2;
    MVN_ASSERT(uni_num > 0, "mvn::PDF::Fnt::CMapStmParser::ParseCMap", "Bad CMap");
    CMapStm::Values units;
    units.reserve(uni_num);
    // The bytes 00 41 42 become the units 0x0041 and 0x0042.
    for (std::size_t i = 0; i < len; i += 2)
        units.push_back(i + 1 < len ? (bytes[i] << 8) | bytes[i + 1] : bytes[i]);
    return units;
}

// A code of one to four bytes; false for other objects.
bool ReadCodeIfValid(SDF::Obj* obj, Code& code)
{
    // The type and size are tested first, so ReadCode cannot throw for a string accepted here, and
    // callers can skip a bad entry instead of failing.
    if (!obj->IsString() || obj->Size() < 1 || obj->Size() > 4) return false;
    code = ReadCode(obj);
    return true;
}

std::uint32_t ReadCID(SDF::Obj* number)
{
    // The cast keeps the bits of a negative result, so -1 would become 0xFFFFFFFF.
    return static_cast<std::uint32_t>(Common::TruncToInt32(number->GetNumber()));
}

}  // namespace

void CMapStmParser::ParseCMap(CMapStm& cmap)
{
    for (;;) {
        const std::string keyword = GetNextOperator(true);
        // An empty keyword means the data ended, so a CMap without "endcmap" still keeps what was
        // read.
        if (keyword.empty() || keyword == "endcmap") return;
        if (keyword == "begincidrange") {
            // clang-format off
            MVN_ASSERT(m_operand_stack.size() >= 1, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: begincidrange operand");
            // clang-format on
            ReadCIDRanges(cmap);
        } else if (keyword == "begincidchar") {
            // clang-format off
            MVN_ASSERT(m_operand_stack.size() >= 1, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: begincidchar operand");
            // clang-format on
            ReadCIDChars(cmap);
        } else if (keyword == "beginbfrange") {
            // clang-format off
            MVN_ASSERT(m_operand_stack.size() >= 1, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: beginbfrange operand");
            // clang-format on
            ReadBFRanges(cmap);
        } else if (keyword == "beginbfchar") {
            // clang-format off
            MVN_ASSERT(m_operand_stack.size() >= 1, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: beginbfchar operand");
            // clang-format on
            ReadBFChars(cmap);
        } else if (keyword == "begincodespacerange") {
            ReadCodeSpaces(cmap);
        } else if (keyword == "beginnotdefrange" || keyword == "beginnotdefchar") {
            // Both notdef forms share one reader; the flag selects the closing keyword and the
            // number of operands per entry.
            ReadNotdefs(cmap, keyword == "beginnotdefrange");
        } else if (keyword == "usecmap") {
            // clang-format off
            MVN_ASSERT(m_operand_stack.size() == 1, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: usecmap operand");
            // clang-format on
            SDF::Obj* name = GetStackItem(0);
            // An operand that is not a name is ignored. The parent is created with a depth one
            // greater than this CMap's.
            if (name->IsName())
                cmap.SetParent(CMapStm::CreatePredefined(name->GetName(), cmap.GetDepth() + 1));
        } else if (keyword == "def" && GetStackSize() == 2) {
            SDF::Obj* key = GetStackItem(0);
            SDF::Obj* value = GetStackItem(1);
            // The type tests come before the value is used. Only 1 changes the CMap; "/WMode 0
            // def" leaves the current direction as it is.
            if (key->IsName() && value->IsNumber() && std::strcmp(key->GetName(), "WMode") == 0 &&
                value->GetNumber() == 1)
                cmap.SetHorizontal(false);
        }
    }
}

// Entries are triples of low code, high code and first CID.
void CMapStmParser::ReadCIDRanges(CMapStm& cmap)
{
    const char* keyword = GetNextOperator(true);
    // clang-format off
    MVN_ASSERT(!std::strcmp(keyword, "endcidrange"), "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
               "Invalid CMap: endcidrange expected");
    // clang-format on
    const std::size_t n = GetStackSize();
    // Operands left over after the last full triple are ignored: with 7 on the stack, two entries
    // are read.
    for (std::size_t i = 0; i + 3 <= n; i += 3) {
        SDF::Obj* low = GetStackItem(i);
        SDF::Obj* high = GetStackItem(i + 1);
        const Code lo = ReadCode(low);
        const std::uint32_t cid = ReadCID(GetStackItem(i + 2));
        // A range whose codes differ in length, or whose end lies before its start, is refused.
        if (high->Size() != static_cast<std::size_t>(lo.length)) continue;
        const Code hi = ReadCode(high);
        // Equal ends are stored as a single code, so AddRange is only called with low below high.
        // For example, <20> <7E> 1 calls AddRange(1, 32, 126, {1}).
        if (lo.value == hi.value)
            cmap.AddSingle(lo.length, lo.value, {cid});
        else if (lo.value < hi.value)
            cmap.AddRange(lo.length, lo.value, hi.value, {cid});
    }
}

void CMapStmParser::ReadCIDChars(CMapStm& cmap)
{
    const char* keyword = GetNextOperator(true);
    // clang-format off
    MVN_ASSERT(!std::strcmp(keyword, "endcidchar"), "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
               "Invalid CMap: endcidchar expected");
    // clang-format on
    const std::size_t n = GetStackSize();
    // Entries are pairs of code and CID; an unpaired last operand is ignored.
    for (std::size_t i = 0; i + 2 <= n; i += 2) {
        const Code src = ReadCode(GetStackItem(i));
        cmap.AddSingle(src.length, src.value, {ReadCID(GetStackItem(i + 1))});
    }
}

// Entries are triples whose third item is either one destination string or an array of them.
// Unlike the CID ranges, a destination is a list of UTF-16 units, so one code can map to several
// characters.
void CMapStmParser::ReadBFRanges(CMapStm& cmap)
{
    const char* keyword = GetNextOperator(true);
    // clang-format off
    MVN_ASSERT(!std::strcmp(keyword, "endbfrange"), "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
               "Invalid CMap");
    // clang-format on
    const std::size_t n = GetStackSize();
    for (std::size_t i = 0; i + 3 <= n; i += 3) {
        SDF::Obj* low_obj = GetStackItem(i);
        SDF::Obj* high_obj = GetStackItem(i + 1);
        SDF::Obj* dst = GetStackItem(i + 2);
        const Code lo = ReadCode(low_obj);
        if (high_obj->Size() != static_cast<std::size_t>(lo.length)) continue;
        const Code hi = ReadCode(high_obj);
        // A reversed range is skipped before its destination is looked at, so it never reaches the
        // array size check.
        if (hi.value < lo.value) continue;
        // An array gives each code its own destination, so its size must equal the number of
        // codes: <20> <22> needs 0x22 - 0x20 + 1 = 3 strings, stored for 0x20, 0x21 and 0x22.
        if (dst->IsArray()) {
            const std::uint32_t low = lo.value;
            const std::uint32_t high = hi.value;
            const int arr_sz = static_cast<int>(dst->Size());
            // clang-format off
            MVN_ASSERT(int(high)-int(low)+1==arr_sz, "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
                       "Invalid CMap: the array size does not match beginbfrange");
            // clang-format on
            for (int k = 0; k < arr_sz; ++k)
                cmap.AddSingle(lo.length, low + static_cast<std::uint32_t>(k),
                               ReadUnits(dst->GetAt(static_cast<std::size_t>(k))));
        } else if (lo.value == hi.value) {
            cmap.AddSingle(lo.length, lo.value, ReadUnits(dst));
        } else {
            // Only the destination of the first code is passed on with the range.
            cmap.AddRange(lo.length, lo.value, hi.value, ReadUnits(dst));
        }
    }
}

void CMapStmParser::ReadBFChars(CMapStm& cmap)
{
    const char* keyword = GetNextOperator(true);
    // clang-format off
    MVN_ASSERT(!std::strcmp(keyword, "endbfchar"), "mvn::PDF::Fnt::CMapStmParser::ParseCMap",
               "Invalid CMap: endbfchar expected");
    // clang-format on
    const std::size_t n = GetStackSize();
    // Entries are pairs of code and destination string; an empty destination throws in ReadUnits.
    for (std::size_t i = 0; i + 2 <= n; i += 2) {
        const Code src = ReadCode(GetStackItem(i));
        cmap.AddSingle(src.length, src.value, ReadUnits(GetStackItem(i + 1)));
    }
}

void CMapStmParser::ReadCodeSpaces(CMapStm& cmap)
{
    // A block closed by any other keyword is dropped whole without an exception, and parsing goes
    // on after that keyword.
    if (std::strcmp(GetNextOperator(true), "endcodespacerange") != 0) return;
    const std::size_t n = GetStackSize();
    for (std::size_t i = 0; i + 2 <= n; i += 2) {
        Code lo{};
        Code hi{};
        // Both ends must be valid codes of the same length; otherwise only this pair is skipped.
        if (ReadCodeIfValid(GetStackItem(i), lo) && ReadCodeIfValid(GetStackItem(i + 1), hi) &&
            lo.length == hi.length)
            cmap.AddCodeSpace(lo.length, lo.value, hi.value);
    }
}

void CMapStmParser::ReadNotdefs(CMapStm& cmap, bool ranges)
{
    if (std::strcmp(GetNextOperator(true), ranges ? "endnotdefrange" : "endnotdefchar") != 0)
        return;
    const std::size_t n = GetStackSize();
    const std::size_t step = ranges ? 3 : 2;
    for (std::size_t i = 0; i + step <= n; i += step) {
        Code lo{};
        Code hi{};
        // The CID is the last operand of an entry: index i + 2 for a range, i + 1 for a single
        // code.
        SDF::Obj* cid = GetStackItem(i + step - 1);
        if (!ReadCodeIfValid(GetStackItem(i), lo) || !cid->IsNumber()) continue;
        if (!ranges)
            hi = lo;
        else if (!ReadCodeIfValid(GetStackItem(i + 1), hi) || hi.length != lo.length)
            continue;
        // A single code arrives here as a range whose two ends are equal.
        cmap.AddNotdef(lo.length, lo.value, hi.value, ReadCID(cid));
    }
}

}  // namespace mvn::PDF::Fnt
