#pragma once
// mvn::SDF::FileStream: a stream whose encoded bytes lie in the document's input file (read by
// the object parser or the file repair), in the document's temporary file (data created or
// replaced since opening), or in a buffer of its own. The raw bytes are an input filter over
// that place limited to the stream's length and, for data from the input, decrypted when the
// document is encrypted; the decoded bytes are the raw filter chained through the decoders
// named by the dictionary.
//
// A stream is always the target of an object-table entry, which gives it its document.

#include <cstdint>
#include <memory>

#include "SDF/Stream.h"

namespace mvn {
namespace Filters {
class FilterReader;
}

namespace SDF {

class DocImpl;
class SDFDoc;
class SecurityHandler;

class FileStream : public Stream {
public:
    // Takes over `dict`. `data_offset` is the position of the first data byte, in the input
    // or (`is_new`) in the temporary file.
    FileStream(Dict* dict, std::uint32_t obj_num, std::uint64_t data_offset, std::uint16_t gen_num,
               bool is_new);
    ~FileStream() override;

    // The holder (the object-table entry): a copy of a stream refers to the same stream.
    Obj* Clone() override;
    void Write(Filters::FilterWriter& writer) override;
    // The number of bytes Write would produce now (the dictionary with the Length it would
    // get, the keywords and the data), found without copying the data.
    std::uint64_t GetWrittenSize();

    bool IsNewStream() override { return m_is_new; }
    // The length of the stored data: Length when the dictionary gives a number (directly or
    // through a reference that can be read); otherwise it is found by scanning (and stored
    // under Length). While a save has put the written data's length under Length, the stored
    // data's own.
    std::int32_t GetRawStreamLength() override;
    // The encoded bytes: Length of them, or, when Length is no number, cannot be read, or
    // points into the middle of the data (not at an end of line and a keyword that closes the
    // stream, however damaged), the length found by scanning; a Length that points into the
    // data stands when scanning finds no end either. Data from the input is decrypted when
    // `decrypt` is set and the document has a crypt handler; data in the temporary file or in
    // memory never is, nor is a cross-reference stream, nor a metadata stream the Encrypt
    // dictionary leaves in clear. A stream whose first filter is Crypt is decrypted by the
    // crypt filter it names (not at all for Identity). A filter over memory data borrows the
    // stream's buffer.
    Filters::Filter* GetRawStream(bool decrypt) override;
    // The raw bytes (decrypted) through the decoders of Filter with their DecodeParms;
    // `leave_last_filter` leaves the last decoder out.
    Filters::Filter* GetDecodedStream(bool leave_last_filter) override;
    using Stream::GetDecodedStream;
    // Replaces the data by `bytes` encoded through `encoder` (taken over; null: stored as
    // given). The dictionary keeps its entries except Length and Filter.
    void SetStreamData(const std::uint8_t* bytes, std::size_t length,
                       Filters::Filter* encoder) override;

    // Finds the length of the data that starts at the position of `input`: up to the
    // "endstream" that closes it (see ScanStreamEnd), less the one end of line before that
    // keyword. Stores the length under Length (a direct number) and returns it. Throws
    // "Unexpected end of stream" when the data ends first.
    std::int32_t CalcStmLength(Filters::Filter& input);

    // The data becomes a copy of these bytes, kept by the stream.
    void SetMemoryData(std::int32_t length, const std::uint8_t* bytes);

    // A new indirect stream of `doc` with a new empty dictionary, holding `bytes` (or all that
    // `reader` still delivers) encoded through `encoder` (taken over, may be null).
    static Obj* CreateIndirect(SDFDoc& doc, const std::uint8_t* bytes, std::size_t length,
                               Filters::Filter* encoder);
    static Obj* CreateIndirect(SDFDoc& doc, Filters::FilterReader& reader,
                               Filters::Filter* encoder);
    // A new indirect stream with the given dictionary (taken over) holding what `reader` still
    // delivers, stored as it is.
    static Obj* CreateIndirect(SDFDoc& doc, Filters::FilterReader& reader, Dict* dict);
    // Writes the data (from `reader` when given, else `bytes`) through the encoder chain into
    // the document's temporary file (or, when the document keeps new data in memory, into the
    // stream's own buffer), sets Filter and Length, and either updates `obj_to_update` (an
    // indirect FileStream, whose dictionary is kept) or makes a new indirect stream with
    // `dict` (taken over; a new one when null). Returns the object-table entry.
    static Obj* CreateIndirectHelper(Obj* obj_to_update, SDFDoc& doc, Filters::FilterReader* reader,
                                     const std::uint8_t* bytes, std::size_t length,
                                     Filters::Filter* encoder, Dict* dict);

    std::uint64_t GetDataOffset() const { return m_data_offset; }
    bool HasMemoryData() const { return m_mem_data != nullptr; }

private:
    DocImpl* GetDocImpl();
    // The handler that encrypts the data written: the document's saving handler, or the crypt
    // filter of it that the stream's Crypt filter names; null when the data is written in
    // clear (no saving handler, a stream it leaves in clear, Identity).
    SecurityHandler* OutputHandler();
    // Puts into the dictionary the Length of the data as Write copies it (encrypted by
    // `out_handler` when given) and returns it.
    std::int64_t PrepareLength(SecurityHandler* out_handler);
    // The Length entry when it is a number, or null (also when an indirect Length cannot be
    // read).
    Obj* FindLength();
    // Opens the raw data once for its side effect: a missing or wrong Length is measured and
    // stored in the dictionary (CalcStmLength).
    void MeasureRawLength();
    // Whether the data from the input is encrypted (see GetRawStream).
    bool IsEncryptedInInput(DocImpl& doc);
    // The handler that decrypts the data from the input: the document's, or the one its Crypt
    // filter names; null when the data is not encrypted.
    SecurityHandler* GetInputDecrypter(DocImpl& doc);
    // The handler of `handler`'s crypt filters that encrypts this stream's data: the one a
    // Crypt filter first in Filter names (none for Identity, for no name and for a name CF does
    // not define), or `handler` itself when there is no Crypt filter or `handler` has no crypt
    // filters (V below 4).
    SecurityHandler* CryptFilterHandler(SecurityHandler* handler);

    std::uint64_t m_data_offset;
    std::uint32_t m_obj_num;
    std::uint16_t m_gen_num;
    bool m_is_new;
    std::unique_ptr<std::uint8_t[]> m_mem_data;
    std::int32_t m_mem_length = 0;
    // The length of the stored data (in the input or the temporary file) once PrepareLength
    // has put the length of the written data under Length: the two differ when the data is
    // encrypted with AES on one side only. -1 while Length describes the stored data.
    std::int32_t m_stored_length = -1;
};

}  // namespace SDF
}  // namespace mvn
