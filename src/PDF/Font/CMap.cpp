/*
 * Builds a CMap from a PDF object or a name, and implements the two-byte identity mapping. Names
 * lead to CMapIdentity or a predefined CMap, while other objects are parsed as streams, starting
 * at depth 0. Fonts get Unicode through a wrapper that bounds the count a CMap reports.
 */
#include "PDF/Font/CMap.h"

#include <cstring>

#include "PDF/Font/CMapStm.h"
#include "PDF/Font/GlyphList.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

CMap::~CMap() = default;

bool CMap::MapToUnicodeForFont(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    int n = 0;
    if (capacity < 1 || !MapToUnicode(code, out, capacity, n) || n < 1) return false;
    // MapToUnicode may report more units than it wrote, so the count is cut to what out holds.
    count = n < capacity ? n : capacity;
    const std::uint16_t first = ReplaceCorporateUse(out[0]);
    if (first != out[0]) {
        out[0] = first;
        count = 1;
    }
    return true;
}

std::unique_ptr<CMap> CMap::Create(SDF::Obj* obj)
{
    if (obj == nullptr) return nullptr;
    if (obj->IsName()) {
        const char* name = obj->GetName();
        if (std::strcmp(name, "Identity-H") == 0) return std::make_unique<CMapIdentity>(true);
        if (std::strcmp(name, "Identity-V") == 0) return std::make_unique<CMapIdentity>(false);
        return CMapStm::CreatePredefined(name, 0);
    }
    try {
        return CMapStm::CreateFromStream(obj, 0);
    } catch (const CMapNotFoundExc&) {
        // Passed on so that the caller can tell absent resources from a CMap that fails to parse,
        // which gives null.
        throw;
    } catch (const Common::Exception&) {
        return nullptr;
    }
}

std::unique_ptr<CMap> CMap::Create(const char* name)
{
    SDF::Name obj(name);
    return Create(&obj);
}

int CMapIdentity::ReadCharCode(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                               std::uint32_t& value)
{
    // A lone last byte 0x41 is read as code 0x41 with one byte consumed.
    const std::size_t n = length < 2 ? length : 2;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    code = v;
    value = v;
    return static_cast<int>(n);
}

bool CMapIdentity::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    if (capacity < 1) return false;
    out[0] = static_cast<std::uint16_t>(code);
    count = 1;
    return true;
}

}  // namespace mvn::PDF::Fnt
