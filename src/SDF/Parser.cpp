/*
 * Turns a byte stream into PDF objects, which gather on an operand stack until something takes
 * them. NextToken cuts the input into zero-terminated tokens; GetObj picks a reader by the token's
 * first byte and either pushes one object or returns false, leaving the token in m_token as a
 * keyword for the caller. Arrays and dictionaries share ReadElements, which calls GetObj for their
 * elements and asks ContainerOperator about keywords. A token handed back through m_pending_token
 * is delivered by the next NextToken call instead of new input. Damage is noted as a problem or
 * raised as an error, depending on its kind and the parser's flags.
 */
#include "SDF/Parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/ScopeGuard.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/CharClass.h"
#include "SDF/Dict.h"
#include "SDF/DocCore.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace mvn {
namespace SDF {

namespace {

constexpr std::size_t kTokenReserve = 1024;
constexpr std::size_t kStackReserve = 256;
// Going over this limit or one of the next two only notes a problem; the array, dictionary or name
// is still built in full.
constexpr std::size_t kMaxArray = 8191;
constexpr std::size_t kMaxDictEntries = 8190;
constexpr std::size_t kMaxName = 127;
constexpr std::size_t kHeaderWindow = 4096;
constexpr std::size_t kMaxHeader = 20;

// Bytes that interrupt the plain run of a literal string.
constexpr std::array<bool, 256> MakeStringStops()
{
    std::array<bool, 256> t{};
    // '\r' is a stop because line ends inside a string are stored as '\n'; a plain '\n' needs no
    // change and stays in the run.
    t['('] = t[')'] = t['\\'] = t['\r'] = true;
    return t;
}
constexpr std::array<bool, 256> kStringStops = MakeStringStops();

// Bytes that interrupt the plain run of a name: the token ends and '#'.
constexpr std::array<bool, 256> MakeNameStops()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (g_char_class[c] & e_token_end) != 0;
    t['#'] = true;
    return t;
}
constexpr std::array<bool, 256> kNameStops = MakeNameStops();

// Gives -1 for anything that is no digit, the end-of-input value -1 included, so callers can pass
// the result of Peek or Get unchecked.
int HexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Exact powers of ten for the fast number path.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number text conversion of the toolkit (Filters::ParseReal: an optional sign, digits, an
// optional point with an optional skipped sign and fraction digits, nothing else). Texts of up
// to 15 significant digits are converted here: the mantissa and the power of ten are exact
// doubles, so one division gives the correctly rounded value, as ParseReal does.
bool ConvertNumber(const char* text, double& out)
{
    // Traced for "-12.50": mantissa 1250, digits 4, fraction 2, so 1250 / 100 = 12.5, negated to
    // -12.5. A text without digits, such as "-" or ".", converts to zero.
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    while (*p >= '0' && *p <= '9') {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        ++digits;
    }
    if (*p == '.') {
        ++p;
        if (*p == '-' || *p == '+') ++p;
        while (*p >= '0' && *p <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
            ++digits;
            ++fraction;
        }
    }
    if (*p != 0) return false;
    // Leading zeros count as digits too. With very long texts the mantissa may have wrapped around
    // by now, which does no harm because ParseReal starts again from the text. The bound on
    // fraction keeps the index inside kPow10.
    if (digits > 15 || fraction > 22) return Filters::ParseReal(text, out);
    double value = static_cast<double>(mantissa);
    if (fraction) value /= kPow10[fraction];
    out = negative ? -value : value;
    return true;
}

}  // namespace

// Reader ------------------------------------------------------------------------------------

void Parser::Reader::Seek(std::int64_t offset, Filters::Filter::ReferencePos origin)
{
    SyncWindow();
    m_filter->Seek(offset, origin);
}

// Parser ------------------------------------------------------------------------------------

Parser::TokenBuffer::TokenBuffer(std::size_t capacity)
    : mp_data(new std::uint8_t[capacity]), m_capacity(capacity)
{
}

Parser::TokenBuffer::~TokenBuffer() { delete[] mp_data; }

// Doubles the capacity, or takes `needed` when that is more: from 1024, a need of 3000 gives 3000.
// The bytes move to a new block, so pointers into the old one are invalid afterwards.
void Parser::TokenBuffer::Grow(std::size_t needed)
{
    std::size_t capacity = m_capacity * 2;
    if (capacity < needed) capacity = needed;
    auto* data = new std::uint8_t[capacity];
    if (m_size) std::memcpy(data, mp_data, m_size);
    delete[] mp_data;
    mp_data = data;
    m_capacity = capacity;
}

Parser::Parser(Filters::Filter* input, DocCore* doc)
    : mp_doc(doc), m_stream(input), m_token(kTokenReserve)
{
    m_operand_stack.Reserve(kStackReserve);
    // The token starts as an empty string, so it is zero-terminated even before anything has been
    // read.
    m_token.Push(0);
    m_string.reserve(kTokenReserve);
}

Parser::Parser(DocCore* doc) : mp_doc(doc), m_token(kTokenReserve)
{
    m_operand_stack.Reserve(kStackReserve);
    m_token.Push(0);
    m_string.reserve(kTokenReserve);
}

Parser::~Parser()
{
    // The stack goes first because DeleteStack may move its numbers into the pool, which is
    // emptied right after. In the other order those numbers would never be freed.
    DeleteStack();
    for (Number* n : m_number_pool) delete n;
}

void Parser::SetNumberPool(std::size_t capacity)
{
    m_number_pool_capacity = capacity;
    m_number_pool.reserve(capacity);
}

void Parser::SetInput(Filters::Filter* input)
{
    m_stream.AttachFilter(input);
    // A token waiting to be read again came from the previous input and must not appear in the new
    // one. Objects already on the stack stay.
    m_pending_token = false;
}

void Parser::DeleteStack()
{
    const std::size_t n = m_operand_stack.Size();
    for (std::size_t i = 0; i < n; ++i) {
        Obj* obj = static_cast<Obj*>(m_operand_stack[i]);
        // References on the stack are not owned by it, so they are skipped. The test comes first
        // so that a reference is neither asked for its type nor deleted.
        if (obj->IsIndirect()) continue;
        // Numbers go back to the pool while it has room, for LexNumber to reuse; everything else
        // is freed.
        if (m_number_pool.size() < m_number_pool_capacity && obj->GetType() == Obj::e_number)
            m_number_pool.push_back(static_cast<Number*>(obj));
        else
            delete obj;
    }
    m_operand_stack.Clear();
}

void Parser::ClearStack()
{
    DeleteStack();
    m_operand_stack.Reserve(0);
}

void Parser::AddProblem(int code)
{
    // Without a document, or with one that keeps no problem log, the problem is dropped silently
    // and parsing goes on as usual.
    if (!mp_doc) return;
    if (ProblemLog* log = mp_doc->GetProblemLog()) log->Add(code);
}

void Parser::ReadPastDamage()
{
    AddProblem(e_needs_repair);
    NoteReadPastDamage();
}

// The base parser accepts no keyword inside a container, so ReadElements cuts the container at the
// first one. An override returns true once it has dealt with the keyword, for example by replacing
// operands on the stack.
bool Parser::ContainerOperator(const char*) { return false; }

void Parser::DecryptString(std::vector<std::uint8_t>&) {}

// Tokens ------------------------------------------------------------------------------------

void Parser::SkipComment()
{
    // Ends just behind the first line-end byte. Of "\r\n" the '\n' is left, which the callers then
    // skip as white space. A comment that runs to the end of the input ends there without an
    // error.
    for (;;) {
        const std::uint8_t* p = m_stream.Cur();
        const std::uint8_t* const end = m_stream.End();
        while (p < end && *p != '\n' && *p != '\r') ++p;
        if (p < end) {
            m_stream.SetCur(p + 1);
            return;
        }
        m_stream.SetCur(p);
        if (!m_stream.Fill()) return;
    }
}

void Parser::NextToken()
{
    // The token to be repeated still stands in m_token, so clearing the flag is enough; the stream
    // is not touched.
    if (m_pending_token) {
        m_pending_token = false;
        return;
    }
    m_token.Clear();
    // White space and comments.
    for (;;) {
        const std::uint8_t* p = m_stream.Cur();
        const std::uint8_t* const end = m_stream.End();
        while (p < end && (g_char_class[*p] & e_white_space)) ++p;
        m_stream.SetCur(p);
        if (p == end) {
            if (!m_stream.Fill()) {
                // At the end of the input the token is an empty string. GetObj returns false for
                // it, and callers recognise the end by its zero first byte.
                m_token.Push(0);
                return;
            }
            continue;
        }
        if (*p != '%') break;
        m_stream.SetCur(p + 1);
        SkipComment();
    }
    const std::uint8_t* p = m_stream.Cur();
    // A delimiter is a token of one byte, even in "<<" and ">>". GetObj looks for the second '<'
    // itself, and LexDict takes the second '>'.
    if (g_char_class[*p] & e_delimiter) {
        m_token.Push(*p);
        m_token.Push(0);
        m_stream.SetCur(p + 1);
        return;
    }
    // A token may run across the end of the reader's window: each piece is appended before Fill is
    // called for more. Without that, a token split between two windows would come out as two.
    for (;;) {
        const std::uint8_t* const start = m_stream.Cur();
        const std::uint8_t* const end = m_stream.End();
        p = start;
        while (p < end && !(g_char_class[*p] & e_token_end)) ++p;
        m_token.Append(start, static_cast<std::size_t>(p - start));
        m_stream.SetCur(p);
        if (p < end || !m_stream.Fill()) break;
    }
    m_token.Push(0);
}

// Objects -----------------------------------------------------------------------------------

bool Parser::GetObj()
{
    NextToken();
    const std::uint8_t* tok = m_token.Data();
    switch (tok[0]) {
    case '(': return LexLiteralString();
    case ')': MVN_ASSERT(false, "mvn::SDF::Parser::GetObj", "')' is not matched"); return false;
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return LexNumber();
    case '/': return LexName();
    case '<':
        // The second '<' must follow directly; with white space between them, the first one begins
        // a hexadecimal string.
        if (m_stream.Peek() == '<') {
            m_stream.Get();
            // Like an array, a dictionary ended by a keyword hands the keyword to the caller.
            return LexDict();
        }
        return LexHexString();
    case '[': return LexArray();
    case 't':
        // The size counts the closing zero byte, hence 5 for four letters. Comparing it keeps a
        // longer word such as "trueish" a keyword.
        if (m_token.Size() == 5 && std::memcmp(tok, "true", 4) == 0) {
            Push(new Bool(true));
            return true;
        }
        return false;
    case 'f':
        if (m_token.Size() == 6 && std::memcmp(tok, "false", 5) == 0) {
            Push(new Bool(false));
            return true;
        }
        return false;
    case 'n':
        if (m_token.Size() == 5 && std::memcmp(tok, "null", 4) == 0) {
            Push(new Null());
            return true;
        }
        return false;
    default: return false;
    }
}

// Collects operands on the stack up to the next token that is no object and returns that token, an
// empty string at the end of the input. The text lives in the token buffer and is overwritten by
// the next token. Without `clear_first`, operands left from earlier stay below the new ones.
const char* Parser::GetNextOperator(bool clear_first)
{
    if (clear_first) ClearStack();
    while (GetObj()) {
    }
    return GetToken();
}

bool Parser::LexLiteralString()
{
    m_string.clear();
    // The opening '(' was already taken as the token. Balanced inner parentheses belong to the
    // text: for "(a(b)c)" the depth goes 1, 2, 1, 0 and the string is "a(b)c".
    int depth = 1;
    for (;;) {
        const std::uint8_t* const start = m_stream.Cur();
        const std::uint8_t* const end = m_stream.End();
        const std::uint8_t* p = start;
        while (p < end && !kStringStops[*p]) ++p;
        m_string.insert(m_string.end(), start, p);
        m_stream.SetCur(p);
        if (p == end) {
            if (!m_stream.Fill()) {
                // When cut-short objects are to be closed, the unfinished string is dropped, not
                // pushed, and the containers around it see the end of the input.
                if (m_close_cut_short) return CutShortAtEnd();
                MVN_ASSERT(false, "mvn::SDF::Parser::LexLiteralString", "Corrupt string");
            }
            continue;
        }
        const int c = *p;
        m_stream.SetCur(p + 1);
        if (c == '\r') {
            if (m_stream.Peek() == '\n') m_stream.Get();
            m_string.push_back('\n');
        } else if (c == '(') {
            ++depth;
            m_string.push_back('(');
        } else if (c == ')') {
            if (--depth == 0) break;
            m_string.push_back(')');
        } else {  // backslash
            const int e = m_stream.Get();
            switch (e) {
            case -1:
                if (m_close_cut_short) return CutShortAtEnd();
                MVN_ASSERT(false, "mvn::SDF::Parser::LexLiteralString", "Corrupt string");
                break;
            // A backslash before a line end joins the two lines: neither it nor the line end,
            // "\r\n" included, enters the string.
            case '\n': break;
            case '\r':
                if (m_stream.Peek() == '\n') m_stream.Get();
                break;
            case 'n': m_string.push_back('\n'); break;
            case 'r': m_string.push_back('\r'); break;
            case 't': m_string.push_back('\t'); break;
            case 'b': m_string.push_back('\b'); break;
            case 'f': m_string.push_back('\f'); break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // Takes one to three octal digits and stops early at any other byte, which stays
                // unread. "\053" gives 5 * 8 + 3 = 43, a '+'; "\777" gives 511, of which the low
                // eight bits, 255, are kept.
                int value = e - '0';
                for (int k = 1; k < 3; ++k) {
                    const int d = m_stream.Peek();
                    if (d < '0' || d > '7') break;
                    m_stream.Get();
                    value = value * 8 + (d - '0');
                }
                m_string.push_back(static_cast<std::uint8_t>(value & 0xFF));
                break;
            }
            default:  // '(' ')' '\' and any other byte: the byte itself
                m_string.push_back(static_cast<std::uint8_t>(e));
                break;
            }
        }
    }
    // Decryption works on the raw bytes, so it has to wait until the escapes are resolved. It may
    // change the vector, which is why the size is read afterwards.
    DecryptString(m_string);
    Push(new Str(m_string.data(), m_string.size()));
    return true;
}

int Parser::HexDigit(int c)
{
    const int value = HexValue(c);
    if (value >= 0) return value;
    // In strict mode a bad digit ends the read with an error; otherwise the damage is noted and
    // the string goes on.
    MVN_ASSERT(!m_strict_hex, "mvn::SDF::Parser::LexHexString", "Bad String");
    // A byte that is no hexadecimal digit counts as the digit 0, so that the string keeps its
    // length and the object around it its other entries.
    ReadPastDamage();
    m_hex_damaged = true;
    return 0;
}

// Returns the next byte that is neither white space nor part of a comment, or -1 at the end of the
// input. It also notes in m_hex_lines that the string extends over a line end, which LexHexString
// needs when it judges damage.
int Parser::NextHexByte()
{
    for (;;) {
        const int c = m_stream.Get();
        if (c == '%') {
            SkipComment();
            m_hex_lines = true;
            continue;
        }
        if (!IsWhiteSpace(c)) return c;
        if (c == '\n' || c == '\r') m_hex_lines = true;
    }
}

bool Parser::LexHexString()
{
    m_string.clear();
    // Both marks describe a single string, so they are cleared before its first byte is read.
    m_hex_damaged = false;
    m_hex_lines = false;
    for (;;) {
        const int first = NextHexByte();
        if (first == '>') break;
        if (first == -1) {
            if (m_close_cut_short) return CutShortAtEnd();
            MVN_ASSERT(false, "mvn::SDF::Parser::LexHexString", "Bad String");
        }
        const int second = NextHexByte();
        if (second == -1) {
            if (m_close_cut_short) return CutShortAtEnd();
            MVN_ASSERT(false, "mvn::SDF::Parser::LexHexString", "Bad String");
        }
        if (second == '>') {
            // A last digit without a partner is the high half of its byte, the low half being 0:
            // "<901>" gives the bytes 0x90 and 0x10.
            m_string.push_back(static_cast<std::uint8_t>(HexDigit(first) << 4));
            AddProblem(e_odd_hex_digits);
            break;
        }
        m_string.push_back(static_cast<std::uint8_t>(HexDigit(first) << 4 | HexDigit(second)));
    }
    // A bad digit together with a line end suggests a string left unclosed that swallowed what
    // follows, up to some later '>'. The position behind that '>' is kept as the end of the
    // suspect stretch; a bad digit within one line is not recorded here.
    if (m_hex_damaged && m_hex_lines && m_note_hex_damage) m_hex_damage_end = m_stream.Tell();
    DecryptString(m_string);
    Push(new Str(m_string.data(), m_string.size()));
    return true;
}

bool Parser::LexNumber()
{
    double value;
    // A token that is no number, such as "1a", is left for the caller as a keyword unless
    // splitting is on and succeeds.
    if (!ConvertNumber(GetToken(), value) && !(m_split_numbers && SplitNumber(value))) return false;
    // Only whole numbers outside the signed 32-bit range are noted: 2147483648 is, 2147483648.5 is
    // not. The value itself is kept unchanged.
    if ((value < -2147483648.0 || value > 2147483647.0) && value == std::floor(value))
        AddProblem(e_name_or_integer);
    if (!m_number_pool.empty()) {
        Number* number = m_number_pool.back();
        m_number_pool.pop_back();
        number->m_value = value;
        Push(number);
    } else {
        Push(new Number(value));
    }
    return true;
}

// Separates a number from a word written directly against it: "12endobj" gives 12 now and "endobj"
// as the next token. The scans need no length check because the token's zero byte stops them.
bool Parser::SplitNumber(double& value)
{
    // An optional sign, digits, an optional point and digits: at least one digit, and a
    // letter right after them.
    const std::uint8_t* tok = m_token.Data();
    std::size_t i = (tok[0] == '+' || tok[0] == '-') ? 1 : 0;
    std::size_t digits = 0;
    for (; tok[i] >= '0' && tok[i] <= '9'; ++i) ++digits;
    if (tok[i] == '.')
        for (++i; tok[i] >= '0' && tok[i] <= '9'; ++i) ++digits;
    const std::uint8_t c = tok[i];
    if (digits == 0 || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    const std::string number(reinterpret_cast<const char*>(tok), i);
    if (!ConvertNumber(number.c_str(), value)) return false;
    // The rest, with its zero byte, is the next token.
    const std::vector<std::uint8_t> rest(tok + i, tok + m_token.Size());
    // The rest had to be copied out first, since it lies in the very buffer that is cleared and
    // refilled here.
    m_token.Clear();
    m_token.Append(rest.data(), rest.size());
    m_pending_token = true;
    return true;
}

// Passes over an unknown word inside a dictionary and returns true, or returns false where the
// word must end the container. Only the innermost container counts, so a word inside an array is
// refused even if a dictionary surrounds it.
bool Parser::SkipStrayKeyword(const char* keyword)
{
    // These words belong outside an object's body, so meeting one means that the dictionary was
    // left unclosed. Skipping it would let the read run on into what follows.
    static const char* const kObjectEnds[] = {"obj",  "endobj",  "stream",   "endstream",
                                              "xref", "trailer", "startxref"};
    if (!m_in_dict || *keyword == 0) return false;
    for (const char* end : kObjectEnds)
        if (std::strcmp(keyword, end) == 0) return false;
    ReadPastDamage();
    // An odd count means that a key is waiting for its value. In "/A foo /B 1" the null takes the
    // place of foo; without it /B would become the value of /A and the remaining pairs would
    // shift.
    if ((m_operand_stack.Size() - m_container_base) % 2 == 1) Push(new Null());
    return true;
}

bool Parser::LexName()
{
    // The name is built in the token buffer, which replaces the '/' token. End of input simply
    // ends a name, and "/" alone gives an empty one.
    m_token.Clear();
    for (;;) {
        const std::uint8_t* const start = m_stream.Cur();
        const std::uint8_t* const end = m_stream.End();
        const std::uint8_t* p = start;
        while (p < end && !kNameStops[*p]) ++p;
        m_token.Append(start, static_cast<std::size_t>(p - start));
        m_stream.SetCur(p);
        if (p == end) {
            if (!m_stream.Fill()) break;
            continue;
        }
        if (*p != '#') break;  // the end of the name
        m_stream.SetCur(p + 1);
        const int d1 = m_stream.Peek();
        // A '#' without two hexadecimal digits stands for itself. The byte that failed the test
        // was only peeked at, so it is read again as an ordinary byte and may end the name.
        if (HexValue(d1) < 0) {
            m_token.Push('#');
            continue;
        }
        m_stream.Get();
        const int d2 = m_stream.Peek();
        if (HexValue(d2) < 0) {
            m_token.Push('#');
            m_token.Push(static_cast<std::uint8_t>(d1));
            continue;
        }
        m_stream.Get();
        // For "#41" this is 4 << 4 | 1 = 0x41, the letter A.
        m_token.Push(static_cast<std::uint8_t>(HexValue(d1) << 4 | HexValue(d2)));
    }
    const std::size_t length = m_token.Size();
    m_token.Push(0);
    if (length > kMaxName) AddProblem(e_name_or_integer);
    // The length is passed along because "#00" can put a zero byte inside the name.
    Push(new Name(reinterpret_cast<const char*>(m_token.Data()), length));
    return true;
}

// Pushes the elements of an open container above `base`, its stack height at the opening. True
// means that the end was found: for a dictionary the first '>' is taken and the second is still
// unread. False means that a refused keyword, or the end of the input, stands in m_token and the
// elements remain on the stack.
bool Parser::ReadElements(std::size_t base, bool dict)
{
    // This guard and the three below put the outer container's state back on every way out, errors
    // included, so nested calls cannot disturb it.
    Common::ScopedIncrement<int> nesting(m_depth);
    if (m_depth > kMaxNesting) {
        AddProblem(e_nesting_too_deep);
        MVN_ASSERT(false, dict ? "mvn::SDF::Parser::LexDict" : "mvn::SDF::Parser::LexArray",
                   "Objects are nested too deeply");
    }
    Common::AutoRestore<std::size_t> outer(m_container_base, base);
    Common::AutoRestore<bool> outer_kind(m_in_dict, dict);
    Common::AutoRestore<int> dicts(m_open_dicts, m_open_dicts + (dict ? 1 : 0));
    for (;;) {
        if (GetObj()) continue;
        if (m_token[0] == '>' && m_token[1] == 0 && m_stream.Peek() != '>') {
            // A '>' standing alone, one short of the ">>" that closes a dictionary, is passed
            // over: what follows it is read on, to the container's end.
            ReadPastDamage();
            continue;
        }
        // For a dictionary a '>' is enough here, because the test above has already passed over
        // one that is not followed by another.
        if (dict ? m_token[0] == '>' : (m_token[0] == ']' && m_token[1] == 0)) return true;
        if (!dict && m_open_dicts > 0 && m_token[0] == '>' && m_token[1] == 0 &&
            m_stream.Peek() == '>') {
            // An array left open before the ">>" of a dictionary around it ends there with what
            // it holds; the ">>" is read again, to close that dictionary.
            ReadPastDamage();
            // Only the first '>' is in the token; the second still waits in the stream. In "<</A
            // [1 2>>" the array becomes [1 2], and the dictionary then finds its complete ">>".
            m_pending_token = true;
            return true;
        }
        if (!ContainerOperator(GetToken())) {
            ReadPastDamage();
            m_container_cut = true;
            return false;
        }
        // A keyword handler may not take objects that lie below the container.
        MVN_ASSERT(m_operand_stack.Size() >= base,
                   dict ? "mvn::SDF::Parser::LexDict" : "mvn::SDF::Parser::LexArray",
                   "Objects below the container were taken");
    }
}

// Replaces the token by an empty one. Otherwise the '(' or '<' that opened the unfinished string
// would still stand there and the container around it would take it for a keyword.
bool Parser::CutShortAtEnd()
{
    m_token.Clear();
    m_token.Push(0);
    return false;
}

bool Parser::LexArray()
{
    const std::size_t base = m_operand_stack.Size();
    if (!ReadElements(base, false)) {
        if (!m_close_cut_short) return false;
        // Closed here; the keyword that cut it short is read again.
        m_pending_token = true;
    }
    const std::size_t count = m_operand_stack.Size() - base;
    Array* array = new Array(count);
    Obj** items = reinterpret_cast<Obj**>(m_operand_stack.Data()) + base;
    // The elements change owner: the array takes the pointers, and truncating the stack drops them
    // without deleting anything.
    array->m_items.assign(items, items + count);
    m_operand_stack.Truncate(base);
    Push(array);
    if (count > kMaxArray) AddProblem(e_array_too_long);
    return true;
}

bool Parser::LexDict()
{
    const std::size_t base = m_operand_stack.Size();
    if (ReadElements(base, true)) {
        // The check itself consumes the second '>' of the closing ">>".
        MVN_ASSERT(m_stream.Get() == '>', "mvn::SDF::Parser::LexDict", "'<<' is not matched");
    } else {
        if (!m_close_cut_short) return false;
        // Closed here, without a last key that lacks its value; the keyword that cut it short
        // is read again.
        m_pending_token = true;
        // In "<</A 1 /B endobj" the key /B has no value and is dropped, leaving /A 1. A reference
        // in that place is removed from the stack but not deleted.
        if ((m_operand_stack.Size() - base) % 2 == 1) {
            Obj* key = PopObj();
            if (!key->IsIndirect()) delete key;
        }
    }
    // The checks run while the elements are still on the stack. If one fails, the stack keeps
    // owning them and DeleteStack can free them later.
    const std::size_t num_elements = m_operand_stack.Size() - base;
    MVN_ASSERT(num_elements % 2 == 0, "mvn::SDF::Parser::LexDict",
               "the number of key-value elements should be even");
    Obj** items = reinterpret_cast<Obj**>(m_operand_stack.Data()) + base;
    for (std::size_t i = num_elements; i >= 2; i -= 2) {
        Obj* key = items[i - 2];
        // A reference is refused before it could be loaded.
        if (key->IsIndirect())
            MVN_ASSERT(!key->IsIndirect(), "mvn::SDF::Parser::LexDict",
                       "Dict key can't be indirect object");
        MVN_ASSERT(key->IsName(), "mvn::SDF::Parser::LexDict", "Dict must have a name as a key");
    }

    const std::size_t pairs = num_elements / 2;
    Dict* dict = new Dict();
    std::vector<DictIterator::Entry>& entries = dict->m_entries;
    entries.reserve(pairs);
    for (std::size_t i = 0; i < num_elements; i += 2)
        entries.emplace_back(static_cast<Name*>(items[i]), items[i + 1]);
    m_operand_stack.Truncate(base);

    // Key order; of two pairs with the same key the later one in the file wins.
    auto less = [](const DictIterator::Entry& a, const DictIterator::Entry& b) {
        return Name::Compare(*a.first, *b.first);
    };
    // Both sorts are stable, the insertion sort because an entry moves only past strictly greater
    // ones. Equal keys thus keep their file order, on which the removal of duplicates below
    // relies.
    if (pairs <= 16) {
        for (std::size_t i = 1; i < pairs; ++i) {
            DictIterator::Entry e = entries[i];
            std::size_t j = i;
            for (; j > 0 && less(e, entries[j - 1]); --j) entries[j] = entries[j - 1];
            entries[j] = e;
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(), less);
    }
    // Equal keys are now neighbours, and an entry equal to its successor is freed, so the last of
    // each run stays: A=1, A=2, B=3 becomes A=2, B=3. Since `kept` never passes `i`, no unread
    // entry is overwritten.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && Name::Equal(*entries[i].first, *entries[i + 1].first)) {
            delete entries[i].first;
            if (!entries[i].second->IsIndirect()) delete entries[i].second;
            continue;
        }
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
    Push(dict);
    // The count is that of the pairs read, before duplicates were removed.
    if (pairs > kMaxDictEntries) AddProblem(e_dict_too_long);
    return true;
}

// Header and line ends ----------------------------------------------------------------------

void Parser::SkipHeader()
{
    // FindHeader answers with offsets into the buffer, so the start position is needed to turn
    // them back into stream positions.
    const std::int64_t start = m_stream.Tell();
    std::uint8_t buf[kHeaderWindow];
    const std::size_t n = m_stream.Read(buf, sizeof buf);
    const auto header = FindHeader(buf, n, kMaxHeader);
    if (!header) MVN_ASSERT(false, "mvn::SDF::Parser::SkipHeader", "Header not found");
    const auto [begin, end] = *header;
    if (mp_doc) mp_doc->SetHeader(reinterpret_cast<const char*>(buf + begin), end - begin);
    // The read went up to a whole window ahead. Going back to the end of the header also passes
    // over any bytes that stood before it.
    m_stream.Seek(start + static_cast<std::int64_t>(end), Filters::Filter::e_begin);
}

// Works on the stream alone and leaves m_token and a pending token as they are. The first other
// byte is only peeked at and stays unread; the end of the input stops the loop too.
void Parser::SkipWhiteAndComments()
{
    for (;;) {
        const int c = m_stream.Peek();
        if (IsWhiteSpace(c)) {
            m_stream.Get();
        } else if (c == '%') {
            int d;
            do {
                d = m_stream.Get();
            } while (d != -1 && d != '\n' && d != '\r');
        } else {
            return;
        }
    }
}

// Skips at most one line end, which may be "\r", "\n" or "\r\n", and returns the byte after it
// without taking it. With no line end present, nothing is consumed.
int Parser::PeekAfterEOL()
{
    int c = m_stream.Peek();
    if (c == '\r') {
        m_stream.Get();
        c = m_stream.Peek();
    }
    if (c == '\n') {
        m_stream.Get();
        c = m_stream.Peek();
    }
    return c;
}

// Like PeekAfterEOL, but the returned byte is consumed: for "\r\nq" it gives 'q' and the stream
// stands behind it. Of "\n\n" the second '\n' is the result.
int Parser::GetAfterEOL()
{
    int c = m_stream.Get();
    if (c == '\r') c = m_stream.Get();
    if (c == '\n') c = m_stream.Get();
    return c;
}

}  // namespace SDF
}  // namespace mvn
