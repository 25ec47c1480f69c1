#pragma once
// mvn::PDF::Fnt::CMap: maps character codes of one to four bytes to values: CIDs for the
// Encoding of a Type0 font, UTF-16 units for a ToUnicode map or a predefined "-UCS2" map.
// CMapIdentity serves "Identity-H" and "Identity-V"; CMapStm (PDF/Font/CMapStm.h) holds a CMap
// parsed from a stream of a document or from a predefined CMap of the built-in resource
// document.
//
// A lookup overwrites state of the CMap, so one CMap is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF::Fnt {

class CMap {
public:
    // Raised when a predefined CMap is asked for and the built-in resource document is not
    // loaded.
    class CMapNotFoundExc : public Common::Exception {
    public:
        using Common::Exception::Exception;
    };

    virtual ~CMap();

    // The first value mapped to the code, else the CID of its notdef range; 0 when none.
    virtual std::uint32_t MapToCID(std::uint32_t code) = 0;
    // Reads one code of 1 to 4 bytes from `bytes` (at most `length` of them): its code and first
    // value; returns the bytes consumed, at least 1 and never more than `length` (0 when
    // length is 0). A code that maps to nothing consumes the bytes its code-space range gives
    // it and has the value of its notdef range (0 when none); without code-space ranges it
    // gives code 0 and value 0 and consumes one byte.
    virtual int ReadCharCode(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                             std::uint32_t& value) = 0;
    // Up to `capacity` values of the code as UTF-16 units, their number in `count`; false (and
    // U+FFFD, count 1) when the code maps to nothing.
    virtual bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) = 0;
    // MapToUnicode for the fonts: true when the code maps to at least one unit; `count` is
    // then at most `capacity`, and a first unit of the corporate-use range is replaced by the
    // standard character it stands for (the count then becomes 1).
    bool MapToUnicodeForFont(std::uint32_t code, std::uint16_t* out, int capacity, int& count);
    // The source stream, null for a predefined or identity CMap.
    virtual SDF::Obj* GetSDFObj() = 0;
    // The predefined CMap's name; "" for a stream.
    virtual const char* GetName() = 0;
    // Writing mode 0.
    virtual bool IsHorizontal() = 0;

    // The CMap of an object: a name of a predefined CMap ("Identity-H", "Identity-V", or one of
    // the resource document's), or a CMap stream. Null when it cannot be made; throws
    // CMapNotFoundExc when a predefined CMap is asked for without the resource document.
    static std::unique_ptr<CMap> Create(SDF::Obj* obj);
    // The predefined CMap of a name.
    static std::unique_ptr<CMap> Create(const char* name);

protected:
    CMap() = default;
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
};

// The identity CMaps: two-byte codes that are their own CIDs and Unicode values.
class CMapIdentity : public CMap {
public:
    explicit CMapIdentity(bool horizontal) : m_horizontal(horizontal) {}

    std::uint32_t MapToCID(std::uint32_t code) override { return code; }
    int ReadCharCode(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                     std::uint32_t& value) override;
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    SDF::Obj* GetSDFObj() override { return nullptr; }
    const char* GetName() override { return m_horizontal ? "Identity-H" : "Identity-V"; }
    bool IsHorizontal() override { return m_horizontal; }

private:
    bool m_horizontal;
};

}  // namespace PDF::Fnt
}  // namespace mvn
