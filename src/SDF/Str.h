#pragma once
// mvn::SDF::Str: the PDF string object (type code 4): any bytes, zero bytes included, without
// terminator.

#include <vector>

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Str : public Obj {
public:
    Str(const std::uint8_t* bytes, std::size_t length);
    explicit Str(const std::vector<std::uint8_t>& bytes);
    explicit Str(std::vector<std::uint8_t>&& bytes);
    // The bytes without the terminator.
    explicit Str(const char* text);
    // The PDF text-string bytes of the text.
    explicit Str(const UString& text);
    Str(const Str& other);

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    // Literal form with escapes; hexadecimal form when the document encrypts strings or asked
    // for hexadecimal strings.
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    bool IsString() override;
    // The first byte (a valid pointer also when the string is empty).
    const std::uint8_t* GetBuffer() override;
    void GetAsPDFText(UString& out) override;
    void SetString(const UString& text) override;
    void SetString(const std::uint8_t* bytes, std::size_t length) override;
    // The byte count.
    std::size_t Size() override;

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

    // The two forms of writing, for any bytes.
    static void WriteLiteral(Filters::FilterWriter& writer, const std::uint8_t* bytes,
                             std::size_t length);
    static void WriteHex(Filters::FilterWriter& writer, const std::uint8_t* bytes,
                         std::size_t length);

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace SDF
}  // namespace mvn
