#pragma once
// mvn::PDF::Fnt::CMapStm: a CMap parsed from a stream of a document or from a predefined CMap
// of the built-in resource document. Single codes and ranges of codes of one to four bytes map
// to value lists (a CID, or UTF-16 units); a code that maps to nothing here is asked of the
// parent CMap (usecmap or UseCMap), at most Limits::kMaxCMapParents levels up. The code-space
// ranges tell how many bytes a code that maps to nothing takes, and the notdef ranges which
// CID it draws.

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
    // A code-space range: codes of `length` bytes each of which lies between the bytes of lo
    // and hi at its place. Ranges past Limits::kMaxCMapCodeSpaces are dropped.
    void AddCodeSpace(int length, std::uint32_t lo, std::uint32_t hi);
    // The CID of the codes lo..hi that no mapping holds (the first definition of a code wins).
    void AddNotdef(int length, std::uint32_t lo, std::uint32_t hi, std::uint32_t cid);
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal; }
    void SetParent(std::unique_ptr<CMap> parent)
    {
        mp_parent = std::move(parent);
        mp_parent_stm = dynamic_cast<CMapStm*>(mp_parent.get());
    }
    int GetDepth() const { return m_depth; }

private:
    CMapStm(SDF::Obj* source, std::string name, int depth);

    // The values of a code of `length` bytes; null when none.
    const Values* Lookup(std::uint32_t code, int length);
    // ReadCharCode for the codes that some mapping of this CMap or its parents holds: the bytes
    // consumed, 0 when none holds the code.
    int ReadMapped(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                   std::uint32_t& value);
    // The byte count of the code at `bytes` by the code-space ranges (this CMap's, else its
    // parents'): the length of the range it lies in, else of the shortest range whose first
    // byte admits it, else of the shortest range; 0 without ranges.
    int CodeSpaceLength(const std::uint8_t* bytes, std::size_t length) const;
    // The notdef CID of a code of `length` bytes here or in the parents; 0 when none.
    std::uint32_t NotdefCID(std::uint32_t code, int length) const;

    struct Range {
        std::uint32_t hi;
        Values values;  // of lo; code lo + k gets the last value increased by k
    };
    struct CodeSpace {
        int length;
        std::uint32_t lo;
        std::uint32_t hi;
    };
    struct NotdefRange {
        std::uint32_t hi;
        std::uint32_t cid;
    };

    bool m_horizontal = true;
    std::array<std::map<std::uint32_t, Values>, 4> m_single;
    // By the range's low code.
    std::array<std::map<std::uint32_t, Range>, 4> m_ranges;
    SDF::Obj* mp_source;
    std::string m_name;
    std::vector<CodeSpace> m_code_spaces;
    // By the range's low code.
    std::array<std::map<std::uint32_t, NotdefRange>, 4> m_notdefs;
    std::unique_ptr<CMap> mp_parent;
    // The parent when it is a CMapStm too (its code spaces and notdef ranges serve this one).
    CMapStm* mp_parent_stm = nullptr;
    Values m_result;
    int m_depth;
};

}  // namespace mvn::PDF::Fnt
