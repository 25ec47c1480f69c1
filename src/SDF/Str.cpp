/*
 * Holds the bytes of a PDF string and writes them out in one of two notations. Text enters through
 * AssignPDFText, which turns it into PDF text-string bytes; raw bytes are copied as they are.
 * Write picks the notation: a string without a holder or a document goes straight to WriteLiteral,
 * otherwise the document first gets the chance to encrypt, and only then is its wish for
 * hexadecimal looked at. The stored bytes stay plain meanwhile, since encryption fills a separate
 * buffer. Both SetString forms mark the object as changed.
 */
#include "SDF/Str.h"

#include <array>
#include <cstring>

#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

namespace {

// Gives GetBuffer an address to answer for an empty string, where the vector's data() may be null.
const std::uint8_t kEmpty[1] = {0};

void AssignPDFText(std::vector<std::uint8_t>& bytes, const UString& text)
{
    // The call with a null buffer only measures; the second call fills the buffer, and its own
    // count sets the final size.
    const std::size_t n = text.ConvertToPDFText(nullptr, 0);
    bytes.resize(n);
    if (n) bytes.resize(text.ConvertToPDFText(reinterpret_cast<char*>(bytes.data()), n));
}

// The escape letter after the backslash for a byte of a literal string: 0 for bytes written as
// themselves, 1 for bytes written as three octal digits.
constexpr std::array<char, 256> MakeEscapes()
{
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool plain =
            (c >= 0x20 && c <= 0x27) || (c >= 0x2A && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
        t[c] = plain ? 0 : 1;
    }
    // These entries replace the 1 the loop stored. The carriage return needs its escape: written
    // raw in a literal string, it would be read back as a line feed.
    t[0x08] = 'b';
    t[0x09] = 't';
    t[0x0A] = 'n';
    t[0x0C] = 'f';
    t[0x0D] = 'r';
    t['('] = '(';
    t[')'] = ')';
    t['\\'] = '\\';
    return t;
}

constexpr std::array<char, 256> kEscapes = MakeEscapes();

}  // namespace

Str::Str(const std::uint8_t* bytes, std::size_t length) : m_bytes(bytes, bytes + length) {}
Str::Str(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
Str::Str(std::vector<std::uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}

Str::Str(const char* text)
    : m_bytes(reinterpret_cast<const std::uint8_t*>(text),
              reinterpret_cast<const std::uint8_t*>(text) + std::strlen(text))
{
}

Str::Str(const UString& text) { AssignPDFText(m_bytes, text); }

// The base is default-constructed, so a clone takes over the bytes but none of the source's Obj
// state.
Str::Str(const Str& other) : Obj(), m_bytes(other.m_bytes) {}

Obj::Type Str::GetType() { return e_string; }
void Str::Accept(ObjVisitor& visitor) { visitor.VisitString(*this); }
Obj* Str::Clone() { return new Str(*this); }

void Str::Write(Filters::FilterWriter& writer)
{
    if (Indirect* holder = GetHolder()) {
        if (DocCore* doc = holder->GetDocCore()) {
            std::vector<std::uint8_t> encrypted;
            if (doc->EncryptStringForWrite(m_bytes.data(), m_bytes.size(), GetObjNum(), GetGenNum(),
                                           encrypted)) {
                WriteHex(writer, encrypted.data(), encrypted.size());
                return;
            }
            if (doc->IsHexStrings()) {
                WriteHex(writer, m_bytes.data(), m_bytes.size());
                return;
            }
        }
    }
    WriteLiteral(writer, m_bytes.data(), m_bytes.size());
}

void Str::WriteLiteral(Filters::FilterWriter& writer, const std::uint8_t* bytes, std::size_t length)
{
    writer.WriteUChar('(');
    std::size_t run = 0;  // start of the pending run of plain bytes
    for (std::size_t i = 0; i < length; ++i) {
        const char esc = kEscapes[bytes[i]];
        if (esc == 0) continue;
        // The plain bytes before the escaped one must go out first; run then moves past that byte,
        // so it is not also copied raw.
        if (i > run) writer.WriteBuffer(bytes + run, i - run);
        run = i + 1;
        writer.WriteUChar('\\');
        // Three digits are written even for small values, so that a digit following as plain text
        // is not read as part of the escape: byte 0x01 before '7' gives \0017, and 0x80 gives
        // \200.
        if (esc == 1) {
            const unsigned b = bytes[i];
            writer.WriteUChar(static_cast<std::uint8_t>('0' + (b >> 6)));
            writer.WriteUChar(static_cast<std::uint8_t>('0' + ((b >> 3) & 7)));
            writer.WriteUChar(static_cast<std::uint8_t>('0' + (b & 7)));
        } else {
            writer.WriteUChar(static_cast<std::uint8_t>(esc));
        }
    }
    if (length > run) writer.WriteBuffer(bytes + run, length - run);
    writer.WriteUChar(')');
}

void Str::WriteHex(Filters::FilterWriter& writer, const std::uint8_t* bytes, std::size_t length)
{
    writer.WriteUChar('<');
    if (length) writer.WriteHex(bytes, length);
    writer.WriteUChar('>');
}

bool Str::IsEqual(Obj* other)
{
    if (other == this) return true;
    if (!other || !other->IsString()) return false;
    const std::size_t n = m_bytes.size();
    // With n at 0 the comparison of bytes is skipped: two empty strings are equal wherever their
    // buffers point.
    return other->Size() == n &&
           (n == 0 || std::memcmp(other->GetBuffer(), m_bytes.data(), n) == 0);
}

bool Str::IsString() { return true; }

const std::uint8_t* Str::GetBuffer() { return m_bytes.empty() ? kEmpty : m_bytes.data(); }

void Str::GetAsPDFText(UString& out)
{
    if (m_bytes.empty()) {
        out.Clear();
        return;
    }
    out.AssignAscii(reinterpret_cast<const char*>(m_bytes.data()),
                    static_cast<std::ptrdiff_t>(m_bytes.size()), UString::e_pdf_text_string);
}

void Str::SetString(const UString& text)
{
    AssignPDFText(m_bytes, text);
    SetChanged(true);
}

void Str::SetString(const std::uint8_t* bytes, std::size_t length)
{
    if (length) {
        // The bytes may lie inside this string.
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        m_bytes.swap(copy);
    } else {
        m_bytes.clear();
    }
    SetChanged(true);
}

std::size_t Str::Size() { return m_bytes.size(); }

}  // namespace SDF
}  // namespace mvn
