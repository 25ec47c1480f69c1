#pragma once
// mvn::SDF::ObjParser loads the targets of object-table entries: an object at its offset in
// the input ("num gen obj" ... "endobj", a "stream" keyword making a FileStream), or, for an
// object stored in an object stream, the whole object stream at once (mvn::SDF::ObjStmParser),
// whose objects go to their entries together.
//
// One object parser exists per document opened on an input. Loads of one document must not
// run at the same time (the users of a shared document hold its lock).

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "SDF/Parser.h"

namespace mvn {
namespace SDF {

class DocImpl;
class Indirect;

class ObjParser : public Parser {
public:
    // The input is not owned.
    ObjParser(Filters::Filter* input, DocImpl* doc);
    ~ObjParser() override;

    using Parser::GetObj;
    // Loads the target of `entry` (of type 1 or 2). The object's header must name the entry's
    // number and generation. With `end` (for an object of type 1) nothing from that position
    // of the input on is read: the object ends there at the latest.
    void GetObj(Indirect& entry, std::int64_t end = -1);
    // Loads every object of the object stream `stm` that the table assigns to it and that is
    // not loaded yet. In repair mode the table grows to hold the stream's objects and their
    // entries are made or re-pointed to the stream.
    void LoadCompressedObjects(Indirect& stm, bool repair);
    // Whether the header "num gen obj" of `entry` (of type 1) stands at its offset, whatever
    // follows it; false for a place that holds something else.
    bool HeaderAtOffset(Indirect& entry);

    // Only "R": the two numbers below become a reference. A reference to an object that does
    // not exist (a number past the table, an empty slot, a free entry) is the null object,
    // which a later repair that finds the object replaces by the reference.
    bool ContainerOperator(const char* keyword) override;
    // Strings are decrypted by the document's crypt handler, once the security set-up has
    // installed one.
    void DecryptString(std::vector<std::uint8_t>& bytes) override;

    // Forgets the window borrowed from the input (another reader may have moved it).
    void ResetReader();

private:
    void LoadFromFile(Indirect& entry, std::int64_t end);
    // Reads the body of the object whose header was read (checking its layout when problems
    // are collected); returns the keyword after it, its objects on the stack.
    const char* ReadBody(Indirect& entry, bool collecting);
    // Reads again, from `body`, a body whose read failed (`error`) or had an array or
    // dictionary cut short by a keyword: it ends at the first line in what the read ran over
    // that begins an object, a table, a trailer or "endobj" (without one, at the end the load
    // was given, else at that keyword), and what it holds of an unclosed array or dictionary
    // stands. Returns the keyword after it, its object on the stack; throws `error` (or,
    // without one, that the object is not closed) when that gives no single object.
    const char* ReadCutShortBody(std::int64_t body, std::exception_ptr error, std::int64_t end);
    // Whether a hexadecimal string of the body read from `body` held a byte that is no digit
    // and ran on, up to its '>', over a line that begins an object, a table, a trailer or
    // "endobj": it was left unclosed there, and the body is read again as one cut short.
    bool HexStringRanOn(std::int64_t body);
    // For a body that begins at `body`: inside what an earlier read ran on over, the next line
    // there that begins an object (or "endobj"), else the start of the next such stretch; -1
    // for none.
    std::int64_t RunOnBound(std::int64_t body);
    // Notes that a read ran on over [from, to) (see m_run_ons).
    void NoteRunOn(std::int64_t from, std::int64_t to);
    void LoadFromObjStm(Indirect& entry);
    // Throws the error of `entry` (of type 2) when its object could not be read from the
    // object stream the entry names (the other objects of that stream could).
    void ThrowIfEntryFailed(Indirect& entry);
    // Takes the bottom object of the stack as the target of `entry`.
    void TakeBottom(Indirect& entry);

    DocImpl* mp_impl;
    Filters::Filter* mp_input;
    std::uint32_t m_cur_num = 0;
    std::uint16_t m_cur_gen = 0;
    // The stretches of the input (start to end, apart) that reads of unclosed objects ran on
    // over, from the line that ended the object to where the read stopped.
    std::map<std::int64_t, std::int64_t> m_run_ons;
};

// Reads the objects of one object stream in the order of its header.
class ObjStmParser : public Parser {
public:
    // Reads N, First and the header pairs from the stream's decoded data.
    ObjStmParser(Obj* obj_stm, DocImpl* doc, bool repair);
    ~ObjStmParser() override;

    std::size_t GetCount() const { return m_pairs.size() / 2; }
    // The object number of pair i.
    std::uint32_t GetObjNum(std::size_t i) const
    {
        return static_cast<std::uint32_t>(m_pairs[2 * i]);
    }
    // The object of pair i (owned by the caller), read from its place; throws when it cannot
    // be read, after which the other objects can still be read. Objects are read in header
    // order (some may be left out).
    Obj* GetObjAt(std::size_t i);

    // Every keyword inside an array or dictionary is a reference.
    bool ContainerOperator(const char* keyword) override;
    // Grows the table to hold `obj_num` ("Bad obj num" from 1048576 on).
    void XRefResize(std::uint32_t obj_num);

private:
    // The position in the decoded data.
    std::int64_t Position();
    // Goes on to `pos` (stays where it is when that lies behind).
    void SkipTo(std::int64_t pos);
    // Where the object of pair i begins in the decoded data (First plus its offset).
    std::int64_t PlaceOf(std::size_t i) const;
    // The first place of an object after `start`; -1 when none lies after it.
    std::int64_t NextPlace(std::int64_t start);
    // The object read again from `start`, closed where the data ends at `end` (-1: at the end
    // of the data) when it is left unclosed there; null when that read fails too.
    Obj* ReadCutShort(std::int64_t start, std::int64_t end);

    DocImpl* mp_impl;
    bool m_repair;
    std::int64_t m_n = 0;
    std::int64_t m_first = 0;
    std::vector<std::int64_t> m_pairs;
    // Where the objects begin (First); where the last object read ended (First before one is
    // read); where each object read began and ended; the furthest position that a read which
    // failed reached; the places of the objects in ascending order (made when first needed).
    std::int64_t m_data_start = 0;
    std::int64_t m_resume = 0;
    std::map<std::int64_t, std::int64_t> m_read;
    std::int64_t m_run_on_end = 0;
    std::vector<std::int64_t> m_places;
    // The decoded data, kept as it is read (see ReplayFilter in ObjParser.cpp).
    std::unique_ptr<Filters::Filter> mp_decoded;
};

}  // namespace SDF
}  // namespace mvn
