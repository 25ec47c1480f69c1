#pragma once
// mvn::SDF::Parser: the PDF lexer and object parser that every PDF parser of the toolkit
// derives from.
//
// It reads bytes through a buffered reader, turns them into tokens and builds objects on an
// operand stack. Arrays and dictionaries are built completely here; a keyword met inside one is
// offered to the subclass through ContainerOperator, which is how the document parsers turn
// "num gen R" into references. Any other keyword is handed to the caller: GetNextOperator
// returns it with its operands on the stack in file order.
//
// The stack owns the direct objects on it; indirect objects on it (references) are not owned.
// Nesting of arrays and dictionaries is limited to kMaxNesting levels.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/Limits.h"
#include "Common/PtrStack.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/ProblemCodes.h"

namespace mvn {
namespace SDF {

class DocCore;
class Number;
class Obj;

class Parser {
public:
    static constexpr int kMaxNesting = Limits::kMaxNesting;

    // The input filter is not owned; the document may be null.
    Parser(Filters::Filter* input, DocCore* doc);
    explicit Parser(DocCore* doc);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads from `input` from now on (the current window of the old input is dropped).
    void SetInput(Filters::Filter* input);

    // Deletes every direct object on the stack and empties it.
    void ClearStack();
    // Reads the next token into the token buffer (empty at the end of the data).
    void NextToken();
    // Reads one token; when it begins an object, parses the whole object, pushes it and
    // answers true. Otherwise answers false and leaves the keyword in the token buffer; that is
    // also the answer when an array or a dictionary is ended by a keyword ContainerOperator
    // refused (what the container held so far stays on the stack).
    bool GetObj();
    // Reads objects until a keyword and returns the keyword (the empty text at the end of the
    // data); its operands are then on the stack. With clear_first the stack is cleared first.
    const char* GetNextOperator(bool clear_first);
    // From now on (until turned off) an array or dictionary that a keyword ContainerOperator
    // refuses, or the end of the data, cuts short is closed there with the elements read (a
    // key without its value left out) and stands as an object, the keyword being the next
    // token; a string that the end of the data cuts short is no object (GetObj answers false
    // at the end). For re-reading an object that ran on where it should have ended.
    void SetCloseCutShort(bool on) { m_close_cut_short = on; }
    // Whether an array or dictionary was cut short by a keyword ContainerOperator refused (or
    // by the end of the data) since the last call; clears the answer.
    bool TakeContainerCut() { return std::exchange(m_container_cut, false); }
    // From now on, for an input that tells its position: where the last hexadecimal string
    // holding a byte that is no digit and running over a line end ended (the position after
    // its '>') is noted, and
    // TakeHexDamageEnd answers it when one was read since its last call (else -1), clearing
    // the answer.
    void SetNoteHexDamage(bool on) { m_note_hex_damage = on; }
    std::int64_t TakeHexDamageEnd() { return std::exchange(m_hex_damage_end, -1); }
    // From now on (until turned off) a byte of a hexadecimal string that is no digit fails the
    // string ("Bad String"), for a scan that finds the objects after damage by its errors.
    void SetStrictHex(bool on) { m_strict_hex = on; }
    // Whether a read since the last call went on past damage that records problem 11 (a byte
    // of a hexadecimal string that is no digit, a '>' alone, an array ended at ">>", a stray
    // keyword passed over, an array or dictionary cut short), so that what it made is not what
    // the bytes say; clears the answer.
    bool TakeReadPastDamage() { return std::exchange(m_read_past_damage, false); }
    // Finds the header ("%PDF-1.7" and the like) in the next 4096 bytes, records it in the
    // document and positions the input right after it. Throws "Header not found".
    void SkipHeader();
    // Skips one end of line (CR, LF or CR LF) and peeks at / gets the byte after it.
    int PeekAfterEOL();
    int GetAfterEOL();

    // The object readers of GetObj, called after the token that opens the object. A byte of a
    // hexadecimal string that is no digit (nor white space) counts as the digit 0 (see
    // TakeHexDamageEnd, SetStrictHex); an array left open before the ">>" of a dictionary it
    // stands in ends there. Each records problem 11.
    bool LexLiteralString();
    bool LexHexString();
    bool LexNumber();
    bool LexName();
    bool LexArray();
    bool LexDict();

    // Offered every keyword met inside an array or dictionary; true when it was handled (the
    // subclass may have changed the stack, but only above GetContainerBase()). The base handles
    // none.
    virtual bool ContainerOperator(const char* keyword);
    // Called with the bytes of every string before the string object is made.
    virtual void DecryptString(std::vector<std::uint8_t>& bytes);

    // The token buffer: the last token (or the text of the last name) followed by a zero byte.
    const char* GetToken() const { return reinterpret_cast<const char*>(m_token.Data()); }

    // The operand stack: number of objects, the object at a position (0 is the bottom), and
    // removal of the top object, whose ownership passes to the caller.
    std::size_t GetStackSize() const { return m_operand_stack.Size(); }
    Obj* GetStackItem(std::size_t index) const { return static_cast<Obj*>(m_operand_stack[index]); }
    Obj* PopObj() { return static_cast<Obj*>(m_operand_stack.Pop()); }
    // The stack height at which the innermost array or dictionary being read began (0 outside
    // them): the objects above it are that container's elements so far.
    std::size_t GetContainerBase() const { return m_container_base; }

protected:
    // The reader of the input, with access to its window for the lexer's inner loops.
    class Reader : public Filters::FilterReader {
    public:
        Reader() = default;
        explicit Reader(Filters::Filter* filter) : FilterReader(filter) {}

        // The unread part of the borrowed window is [Cur(), End()).
        const std::uint8_t* Cur() const { return mp_pos; }
        const std::uint8_t* End() const { return mp_win_end; }
        void SetCur(const std::uint8_t* pos) { mp_pos = const_cast<std::uint8_t*>(pos); }
        // True when a byte is available, borrowing the next window when needed.
        bool Fill() { return mp_pos < mp_win_end || NextWindow() > 0; }
        // Reports what was read, then seeks the filter.
        void Seek(std::int64_t offset, Filters::Filter::ReferencePos origin);
    };

    // A growable byte block for tokens, reserved once and reused; cheaper than a vector for
    // the many short appends of the lexer.
    class TokenBuffer {
    public:
        explicit TokenBuffer(std::size_t capacity);
        ~TokenBuffer();
        TokenBuffer(const TokenBuffer&) = delete;
        TokenBuffer& operator=(const TokenBuffer&) = delete;

        void Clear() { m_size = 0; }
        void Push(std::uint8_t byte)
        {
            if (m_size == m_capacity) [[unlikely]]
                Grow(m_size + 1);
            mp_data[m_size++] = byte;
        }
        void Append(const std::uint8_t* bytes, std::size_t n)
        {
            if (m_size + n > m_capacity) [[unlikely]]
                Grow(m_size + n);
            std::uint8_t* out = mp_data + m_size;
            if (n <= 16) {
                for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
            } else {
                std::memcpy(out, bytes, n);
            }
            m_size += n;
        }
        const std::uint8_t* Data() const { return mp_data; }
        std::size_t Size() const { return m_size; }
        std::uint8_t operator[](std::size_t i) const { return mp_data[i]; }

    private:
        void Grow(std::size_t needed);

        std::uint8_t* mp_data;
        std::size_t m_size = 0;
        std::size_t m_capacity;
    };

    void Push(Obj* obj) { m_operand_stack.Push(obj); }
    // From now on a token that begins as a number and goes on with a letter ("74191endobj")
    // is read as the number followed by a keyword made of the rest.
    void SetSplitNumbers(bool split) { m_split_numbers = split; }
    // True when the next token was read already (the keyword part of a split number).
    bool HasPendingToken() const { return m_pending_token; }
    // For ContainerOperator: passes over a keyword that stands inside a dictionary where no
    // keyword belongs, so that the entries around it are kept. A keyword in the place of a
    // value gives that key a null value. Problem 11 is recorded. False (nothing done) outside
    // a dictionary, at the end of the data and for the keywords that end an object.
    bool SkipStrayKeyword(const char* keyword);
    // From now on ClearStack keeps up to `capacity` of the Number objects it would delete, and
    // LexNumber reuses them: content streams are mostly numbers, and each would otherwise cost
    // an allocation and a release. A number a caller takes off the stack stays the caller's.
    void SetNumberPool(std::size_t capacity);
    // Records a problem code (SDF/ProblemCodes.h) when the document collects problems.
    void AddProblem(int code);
    // Records problem 11 for damage the read goes on past (see TakeReadPastDamage).
    void ReadPastDamage();
    // Notes, for TakeReadPastDamage, damage a subclass's read went on past.
    void NoteReadPastDamage() { m_read_past_damage = true; }

    Common::PtrStack m_operand_stack;
    DocCore* mp_doc;
    Reader m_stream;
    // The token buffer (tokens and names, each followed by a zero byte).
    TokenBuffer m_token;
    // The bytes of the last string.
    std::vector<std::uint8_t> m_string;

    // Skips white space and comments (each comment with the end of line that closes it).
    void SkipWhiteAndComments();

private:
    void SkipComment();
    // The next byte of a hexadecimal string, white space and comments skipped; -1 at the end.
    int NextHexByte();
    // The value of a hexadecimal string's digit `c`; 0 for a byte that is no digit.
    int HexDigit(int c);
    void DeleteStack();

    // Reads the elements of an array or dictionary onto the stack up to its closing keyword;
    // false when a keyword was refused. `base` is the stack height before the first element.
    bool ReadElements(std::size_t base, bool dict);

    // For SetCloseCutShort: a string that the end of the data cut short is no object; the end
    // is the token read (GetObj's answer, false).
    bool CutShortAtEnd();

    // The number part of a token "74191endobj" into `value`; the rest is kept as the next token.
    bool SplitNumber(double& value);

    int m_depth = 0;
    std::size_t m_container_base = 0;
    bool m_in_dict = false;  // the innermost container being read is a dictionary
    int m_open_dicts = 0;    // the dictionaries being read, around the innermost container too
    bool m_split_numbers = false;
    bool m_pending_token = false;
    bool m_close_cut_short = false;
    bool m_container_cut = false;
    bool m_read_past_damage = false;
    bool m_strict_hex = false;
    bool m_note_hex_damage = false;
    bool m_hex_damaged = false;  // the hexadecimal string being read holds a byte that is no digit
    bool m_hex_lines = false;    // it runs over a line end
    std::int64_t m_hex_damage_end = -1;
    std::vector<Number*> m_number_pool;  // owned, at most m_number_pool_capacity
    std::size_t m_number_pool_capacity = 0;
};

}  // namespace SDF
}  // namespace mvn
