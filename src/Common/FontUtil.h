#pragma once
// Small services on TrueType data shared by the font classes, font creation and the subsetter:
// the table checksum, the choice of a cmap subtable, the CJK font names whose glyphs only come
// out right when hinted, and cutting one font out of a TrueType collection.
//
// Every reader of font data here is bounded by the data it is given: counts and offsets read
// from a damaged or hostile font are checked against the byte count before anything is sized
// from them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct FT_FaceRec_;

namespace mvn {
namespace Common {

class FontUtil {
public:
    // Kinds of cmap subtable that ChooseCMapSubtable reports (platform, encoding).
    enum CMapKind : int {
        e_cmap_unicode_full = 0,  // (3,10) Unicode beyond the BMP
        e_cmap_symbol = 1,        // (3,0) Windows symbol: try code + 0xF000, 0xF100, 0xF200 too
        e_cmap_unicode_bmp = 2,   // (3,1) Unicode BMP
        e_cmap_wansung = 3,       // (3,5) Korean
        e_cmap_shift_jis = 4,     // (3,2) Japanese
        e_cmap_mac_roman = 5,     // (1,0) Macintosh Roman
        e_cmap_unicode_any = 6,   // (0,*) Unicode platform
        e_cmap_prc = 7,           // (3,3) simplified Chinese
        e_cmap_big5 = 8,          // (3,4) traditional Chinese
        e_cmap_none = 9           // none of the above: charmap 0
    };

    // The offsets added to a code when a Windows symbol subtable does not have the code itself.
    static constexpr std::uint32_t kSymbolCodeBases[3] = {0xF000, 0xF100, 0xF200};

    // The TrueType table checksum: the sum, wrapping at 32 bits, of the big-endian 32-bit words of
    // the table, the last word padded with zero bytes.
    static std::uint32_t CalcTableChecksum(const std::uint8_t* data, std::size_t length);

    // The index of the face's charmap to use for Unicode and symbol lookups, and its kind: the
    // first (3,10) at once; otherwise the last of each of (3,1), (3,5), (3,4), (3,3), (3,2),
    // (3,0), (0,*), (1,0), preferred in that order; charmap 0 and e_cmap_none when none is there.
    // Charmaps FreeType makes up from glyph names are passed over. The caller holds the FreeType
    // lock.
    static int ChooseCMapSubtable(FT_FaceRec_* face, int& kind);

    // True when the font name contains one of the CJK names whose glyphs are built by their
    // hinting programs ("MingLiU", "Mincho", ...). A null name is not hinted.
    static bool IsHintedFontName(const char* name);

    // The number of fonts in a collection ("ttcf" data); raises the errors of ExtractTtfFromTtc for
    // data that is not a collection of a known version or whose font offsets do not fit.
    static std::uint32_t GetTtcFontCount(const std::uint8_t* data, std::size_t size);

    // Writes the collection's font that has `wanted_name` as its Windows full name (name ID 4,
    // platform 3, encoding 1; a leading '@' of the wanted name is ignored) as a standalone font
    // file into `out`; an empty wanted name takes the first font. Tables are copied in record order
    // at 4-byte aligned offsets with recomputed checksums; the head table is copied unchanged.
    // Raises "Font data does not have the TTCF tag.", "TTC font data is in an unsupported
    // version." and "Error: Did not find desired font in TTC data".
    static void ExtractTtfFromTtc(const std::uint8_t* data, std::size_t size,
                                  std::vector<std::uint8_t>& out,
                                  std::u16string_view wanted_name = {});

    // The same for the font at `index` of the collection (any sfnt version, CFF fonts included).
    // An index past the font count raises "Error: Did not find desired font in TTC data".
    static void ExtractTtfFromTtc(const std::uint8_t* data, std::size_t size,
                                  std::vector<std::uint8_t>& out, std::uint32_t index);
};

}  // namespace Common
}  // namespace mvn
