#pragma once
// mvn::PDF::Download::LinearParser: reads, from the first bytes of a document that may still be
// downloading, the linearization dictionary of a linearized file, and later its primary (and
// overflow) hint stream, and decodes the hint tables into byte ranges (LinearInfo).
//
// Nothing here raises to the caller: every failure clears `valid`, and the caller reads the
// file front to back instead. Every size taken from the file is bounded before it is used.

#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Download/LinearInfo.h"
#include "SDF/Parser.h"

namespace mvn {
namespace SDF {
class Obj;
class SecurityHandler;
}  // namespace SDF

namespace PDF {
namespace Download {

class LinearParser : public SDF::Parser {
public:
    // The input is set by the owner (SetInput) and not owned.
    LinearParser();
    ~LinearParser() override;

    // Refuses every keyword inside an array or dictionary: "Cannot process indirect
    // references." (the first object of a linearized file holds direct values only).
    bool ContainerOperator(const char* keyword) override;
    // Strings of the dictionary are never encrypted.
    void DecryptString(std::vector<std::uint8_t>& bytes) override;

    // Reads the linearization dictionary from the first object of the input; `file_length` is
    // the real length of the file, which L must equal.
    void ReadLinearizationDict(std::uint32_t file_length);
    // Reads the hint streams at the offsets of H and decodes them. `crypt` decrypts the hint
    // data of an encrypted file: the handler the document reads with (null when the file is
    // not encrypted).
    void ReadHintTables(SDF::SecurityHandler* crypt);
    // The stream object at `offset`, its data read and decrypted with `crypt` (may be null);
    // null when there is no object with a stream there.
    std::unique_ptr<SDF::Obj> GetHintStream(std::uint32_t offset, SDF::SecurityHandler* crypt);
    // Decodes the hint tables of `primary` followed by `overflow` (may be null) into the info.
    void DecodeHintTables(SDF::Obj* primary, SDF::Obj* overflow);

    const LinearInfo& GetInfo() const { return m_info; }
    SDF::Obj* GetLinearizationDict() const { return mp_linearization_dict.get(); }

private:
    void ReadDict(std::uint32_t file_length);
    void DecodeTables(const std::vector<std::uint8_t>& data, std::uint32_t shared_at,
                      const std::int64_t* outline_at, const std::int64_t* dests_at,
                      const std::int64_t* thumbs_at);
    // A location of the hint tables as a file offset; throws when it lies outside the file.
    std::uint32_t Locate(std::uint64_t location) const;

    LinearInfo m_info;
    std::unique_ptr<SDF::Obj> mp_linearization_dict;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
