#pragma once
// mvn::SDF::XRefRebuilderImpl: the whole-file repair. It scans the input from its start for
// object headers ("num gen obj"), streams, trailers and cross-reference streams and builds the
// object table from what it finds. Objects are recorded by the position of their header and
// loaded later by the object parser; only streams whose length had to be measured keep the
// stream object made during the scan, and object streams are loaded at once so that their
// objects get entries (those of an encrypted file once it has a security handler, see
// DocImpl::m_obj_streams_unread). The trailer is the newest that names no older section; what
// it lacks of the document (Root, Info, Encrypt, ID) comes from the other trailers found.
//
// The scan is tolerant and always goes on to the end of the file: an object whose body cannot
// be parsed is skipped to its "endobj", an object without "endobj" ends where the next object
// (or table, or trailer) begins, a body or bytes between objects that run on past a line that
// begins an object (an unclosed string, array or dictionary) end before that line, and
// anything else that cannot be read is passed over.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "SDF/Dict.h"
#include "SDF/Parser.h"
#include "SDF/StreamEnd.h"

namespace mvn {
namespace SDF {

class DocImpl;

class XRefRebuilderImpl : public Parser {
public:
    // With `keep_entries` the table is not thrown away: entries found in the file are updated
    // in place, loaded targets and the trailer stay, and the entries the document marked as
    // kept are left alone; with `keep_size` too, the table keeps its size.
    XRefRebuilderImpl(DocImpl* doc, bool keep_entries, bool keep_size = true);
    ~XRefRebuilderImpl() override;

    void Rebuild();

    // Every keyword inside an array or dictionary is a reference; unknown numbers get
    // placeholder entries.
    bool ContainerOperator(const char* keyword) override;
    // Grows the table to hold `obj_num` ("Bad obj num" from 1048576 on).
    void XRefResize(std::uint32_t obj_num);
    // Skips a classic table and takes its trailer. A table that ends without "trailer" ends at
    // the first keyword that is not a row's: that keyword is returned (its operands on the
    // stack) to be handled by the scan; null otherwise.
    const char* SkipXRefTable();
    // The trailer rule, for the candidate on top of the stack (a classic trailer, a
    // dictionary right before "startxref" that lost its keyword, a cross-reference stream).
    void ProcessTrailer();

private:
    // Notes what a trailer (taken or not) names of the document, for CompleteTrailer.
    void NoteTrailer(Dict* trailer);
    // Gives the trailer taken the entries it lacks that other trailers named: Root and Info,
    // and the Encrypt dictionary and file identifier without which nothing encrypted reads
    // (a linearized file's last trailer lacks them; they stand in its first-page trailer,
    // which names an older section). A later trailer's value wins, as a later definition of
    // an object does. While objects are in use, the trailer they may hold is left alone.
    void CompleteTrailer();
    // Clears the stack and reads objects up to the next keyword, which is returned (the empty
    // text at the end of the data); the start of each object read is kept in m_starts, that
    // of the keyword in m_keyword_start.
    const char* ReadOperands();
    // Where the operands read with keyword `kw` end: the start of the keyword, or of the header
    // of a next object when they are its number and generation.
    std::int64_t OperandsEnd(const char* kw) const;
    // Whether the stack holds numbers only (or nothing).
    bool StackHoldsOnlyNumbers() const;
    // A damaged object, or bytes between objects that ran on (an unclosed string, array or
    // dictionary): when a line in [from, to) begins an object, a table or a trailer, the input
    // is put at the first such line and true is answered; otherwise it stays where it is.
    bool EndAtObjectLine(std::int64_t from, std::int64_t to);
    // Records object n of the header at `pos` whose body EndAtObjectLine cut, when an object
    // of the body (m_starts) begins before the cut or the loader reads one there.
    void RecordCutObject(std::uint32_t n, std::uint16_t g, std::int64_t pos);
    // Whether the loader reads object n of the header at `pos`, which ran on past where it
    // should have ended: it ends such an object by the same rule (ObjParser::GetObj).
    bool LoaderReads(std::uint32_t n, std::uint16_t g, std::int64_t pos);
    // For a read from `from` inside what an earlier read ran on over (up to m_run_on_end):
    // the data ends for it at the next line there that begins an object, which this returns
    // (-1 and no end set when there is none). Each object, or bytes between objects, there is
    // then read once, however many unclosed delimiters run on over the same stretch.
    std::int64_t EndReadAtNextObjectLine(std::int64_t from);
    // Whether the two top objects of the stack can be an object header's number and
    // generation, and which.
    bool TopIsHeader(std::uint32_t& n, std::uint16_t& g) const;
    // The main loop; returns at the end of the data.
    void Scan();
    // An object whose header "n g obj" starts at `pos`. An object without "endobj" ends where
    // the next keyword begins: that keyword is returned (with its operands on the stack) to be
    // handled by the scan; null otherwise.
    const char* ReadObject(std::int64_t pos, std::uint32_t n, std::uint16_t g);
    // The stream of that object, its keyword "stream" just read.
    void ReadStream(std::int64_t pos, std::uint32_t n, std::uint16_t g);
    // After the keyword "stream": reads past the data (whose start goes to `data`) and the
    // "endstream" that closes it, and answers where they end. When no "endstream" closes the
    // data, the input is left at the next line that begins an object (or a table or trailer),
    // so that the objects after it are still found, and nothing is answered.
    std::optional<StreamEnd> PassStreamData(std::int64_t& data);
    // Records entry n at `pos`; `stream` (or null) becomes its target.
    void Record(std::uint32_t n, std::uint16_t g, std::int64_t pos, Obj* stream);
    // Reads forward past the next "endobj" that follows white space or a delimiter.
    void SkipToEndObj();
    // Cuts the table after the last object the scan found (never below `kept_size`): the
    // placeholders past it, made for references to numbers that no object has, go, and the
    // references to them read as null.
    void DropPlaceholdersPastLastObject(std::size_t kept_size);
    // Whether the trailer taken names an Encrypt dictionary.
    bool TrailerNamesEncrypt();
    // Entry 0 and the free entries. `awaiting`: object streams are still to be read (see
    // DocImpl::m_obj_streams_unread), and the placeholders stand for objects they may hold.
    void Finish(bool awaiting);

    DocImpl* mp_impl;
    bool m_keep;
    bool m_keep_size;
    std::unique_ptr<Filters::Filter> mp_input;
    // The input positions at which the objects on the stack begin, and the keyword after them
    // (see ReadOperands).
    std::vector<std::int64_t> m_starts;
    std::int64_t m_keyword_start = 0;
    // The furthest position that a read which ran on past a line that begins an object
    // reached (see EndAtObjectLine); and, of the last search for such a line from
    // m_line_from, the first one found (m_run_on_end when none).
    std::int64_t m_run_on_end = 0;
    std::int64_t m_line_from = 0;
    std::int64_t m_line_at = 0;
    // What the trailers met named (see NoteTrailer), until CompleteTrailer: Root, Info, ID and
    // Encrypt of the latest trailer that had each; and the ID of the trailer of that Encrypt
    // (none when it had none).
    std::unique_ptr<Dict> mp_found;
    std::unique_ptr<Dict> mp_encrypt_id;
    // One past the highest number of a cross-reference stream met.
    std::uint32_t m_xref_streams_end = 0;
};

}  // namespace SDF
}  // namespace mvn
