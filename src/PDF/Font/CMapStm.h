#pragma once
// mvn::PDF::Fnt::CMapStm: a CMap parsed from a stream of a document or from a predefined CMap
// of the built-in resource document. Single codes and ranges of codes of one to four bytes map
// to value lists (a CID, or UTF-16 units); a code that maps to nothing here is asked of the
// parent CMap (usecmap or UseCMap), at most Limits::kMaxCMapParents levels up.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Font/CMap.h"

namespace mvn::PDF::Fnt {

class CMapStm : public CMap {
public:
    using Values = std::vector<std::uint32_t>;

    ~CMapStm() override;

    // A CMap parsed from a stream; `depth` counts the CMaps below that name this one as parent.
    // Throws the parse errors.
    static std::unique_ptr<CMap> CreateFromStream(SDF::Obj* stream, int depth);
    // The predefined CMap of a name (null when the resource document has none or it does not
    // parse). Throws CMapNotFoundExc without the resource document.
    static std::unique_ptr<CMap> CreatePredefined(const char* name, int depth);

    std::uint32_t MapToCID(std::uint32_t code) override;
    int ReadCharCode(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                     std::uint32_t& value) override;
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    SDF::Obj* GetSDFObj() override { return mp_source; }
    const char* GetName() override { return m_name.c_str(); }
    bool IsHorizontal() override;

    // Entries, for the parser: the first definition of a code wins. A range needs lo <= hi.
    void AddSingle(int length, std::uint32_t code, Values values);
    void AddRange(int length, std::uint32_t lo, std::uint32_t hi, Values values);
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal; }
    void SetParent(std::unique_ptr<CMap> parent) { mp_parent = std::move(parent); }
    int GetDepth() const { return m_depth; }

private:
    CMapStm(SDF::Obj* source, std::string name, int depth);

    // The values of a code of `length` bytes; null when none.
    const Values* Lookup(std::uint32_t code, int length);

    struct Range {
        std::uint32_t hi;
        Values values;  // of lo; code lo + k gets the last value increased by k
    };

    bool m_horizontal = true;
    std::array<std::map<std::uint32_t, Values>, 4> m_single;
    // By the range's low code.
    std::array<std::map<std::uint32_t, Range>, 4> m_ranges;
    SDF::Obj* mp_source;
    std::string m_name;
    std::unique_ptr<CMap> mp_parent;
    Values m_result;
    int m_depth;
};

}  // namespace mvn::PDF::Fnt
