#pragma once
// mvn::UString: the toolkit's text type, a string of UTF-16 code units in host byte order.
//
// The handle holds a pointer to its implementation object and a flag telling whether it owns
// that object. An empty owning handle holds no object at all, so default-constructed and
// cleared strings cost no allocation.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace mvn {

// A UTF-16 code unit (host byte order).
using Unicode = char16_t;

class UStringImpl;

class UString {
public:
    // How the 8-bit input of the byte constructors and of AssignAscii is read.
    // The underlying type is fixed so that any code (also an unknown one) can be passed.
    enum ByteEncoding : int {
        e_raw_bytes = 0,         // one unit per byte, the byte's value
        e_pdfdocencoding = 1,    // PDFDocEncoding
        e_windows_1252 = 2,      // Windows-1252
        e_pdf_text_string = 3,   // UTF-16 with a byte-order mark, else PDFDocEncoding
        e_utf16_big_endian = 4,  // UTF-16BE, optional leading FE FF
        e_utf8_bytes = 5,        // UTF-8
        e_latin1 = 6             // Latin-1 (same result as e_raw_bytes)
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Construction --------------------------------------------------------------------------
    UString() noexcept : m_impl(nullptr), m_owns(true) {}
    // Copies len units (zero units included).
    UString(const Unicode* units, std::size_t len);
    // Copies the units before the first zero unit; a null pointer gives the empty string.
    explicit UString(const Unicode* zstr);
    explicit UString(Unicode unit);
    UString(const UString& other);
    // Takes over the object of an owning handle; the text of a non-owning one is copied.
    UString(UString&& other) noexcept;
    // One unit per wide character (also where wchar_t is 32 bits wide).
    explicit UString(const std::wstring& str);
    // The string's bytes and length under the given encoding.
    UString(const std::string& str, ByteEncoding enc);
    // A zero-terminated 8-bit string under the given encoding.
    UString(const char* zstr, ByteEncoding enc);
    // UTF-32 code points; a negative count means the values up to the first zero value.
    UString(const char32_t* codePoints, std::ptrdiff_t count);
    // Non-owning handle over an existing implementation object.
    explicit UString(UStringImpl* impl) noexcept : m_impl(impl), m_owns(false) {}
    ~UString();

    // Queries ---------------------------------------------------------------------------------
    std::size_t GetLength() const noexcept;
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    // The units followed by a zero unit; valid until the next change.
    const Unicode* GetBuffer() const noexcept;
    // index must be below GetLength().
    Unicode GetAt(std::size_t index) const noexcept { return GetBuffer()[index]; }
    // Lexicographic over the unit values; a prefix orders first. Negative, 0 or positive.
    int Compare(const UString& other) const noexcept;

    // Edits -----------------------------------------------------------------------------------
    void Clear() noexcept;
    void Reserve(std::size_t n);
    void PushBack(Unicode unit);
    // Replaces the content by the units before the first zero unit.
    void Assign(const Unicode* zstr);
    UString& operator=(const UString& other);
    UString& operator=(UString&& other);
    UString& operator+=(const UString& other);
    UString operator+(const UString& other) const;
    // Up to count units from pos; pos beyond the length throws std::out_of_range.
    UString SubStr(std::size_t pos, std::size_t count = npos) const;
    // Lower-cases every upper-case letter (not only ASCII).
    void ToLower();
    // Replaces the content by size bytes read under enc (size < 0: zero-terminated, allowed
    // for e_raw_bytes and e_utf8_bytes only).
    void AssignAscii(const char* buf, std::ptrdiff_t size, ByteEncoding enc);
    void SetEmpty();

    // Conversions out. With a null buffer each returns the size it would need. ----------------
    // PDFDocEncoding bytes, or UTF-16BE with FE FF when a unit has no PDFDocEncoding byte.
    std::size_t ConvertToPDFText(char* buf, std::size_t size) const;
    // Escaped ASCII: units above 127 as \UXXXX.
    std::size_t ConvertToAscii(char* buf, std::size_t size) const;
    std::string ConvertToAscii() const;
    // UTF-8 without a terminating zero; unpaired surrogates throw.
    std::size_t ConvertToUtf8(char* buf, std::size_t size) const;
    std::string ConvertToUtf8() const;
    // One value per code point; count is the room of buf in values.
    std::size_t ConvertToUtf32(char32_t* buf, std::size_t count) const;
    std::u32string ConvertToUtf32() const;
    // One wide character per unit.
    std::wstring ConvertToNativeWString() const;

    friend bool operator==(const UString& a, const UString& b) noexcept;
    friend bool operator<(const UString& a, const UString& b) noexcept { return a.Compare(b) < 0; }

    // The implementation object (null for an empty owning handle that never held text).
    UStringImpl* GetImpl() const noexcept { return m_impl; }

private:
    friend void IMPL_MVN_UStringAssignAscii(UString& str, const char* buf, std::ptrdiff_t buf_sz,
                                            UString::ByteEncoding enc);
    UStringImpl& Impl();  // creates the object on first use

    UStringImpl* m_impl;
    bool m_owns;
};

UString operator+(const Unicode* lhs, const UString& rhs);
// Writes the escaped-ASCII form.
std::ostream& operator<<(std::ostream& os, const UString& str);

// Flat implementation of UString::AssignAscii (also the raising function of its errors).
void IMPL_MVN_UStringAssignAscii(UString& str, const char* buf, std::ptrdiff_t buf_sz,
                                 UString::ByteEncoding enc);

// Byte to unit; 0 maps to 0 and undefined positions to U+FFFD.
extern const Unicode PDFDocEncodingTable[256];
extern const Unicode Windows1252Table[256];
// The PDFDocEncoding byte of a unit, or -1 when it has none (unit 0 included).
int UnicodeToPDFDocChar(Unicode unit) noexcept;

namespace Common {
// The units before the first zero unit, one wide character each.
std::wstring UStringToWString(const UString& str);
}  // namespace Common

}  // namespace mvn
