#pragma once
// The TrueType subsetter: reduces a TrueType program to the glyphs a document uses, and the
// glyphs that kept composites are built from. By default glyph indices do not change: every
// glyph slot stays and the glyphs not kept become empty. Renumbered, the kept glyphs become
// glyphs 0, 1, 2, ... in the order of their old indices (composites refer to the new ones),
// and the glyph tables (hmtx, loca) hold those alone, so that a few glyphs of a large face
// make a small program; its post table keeps no glyph names, its name table only the
// copyright, the names, the version and the PostScript name, and it has no cmap. Only the
// tables a PDF renderer needs are written, in a fixed order: cmap (when asked), cvt, fpgm,
// glyf, head, hhea, hmtx, loca, maxp, prep, post, name.
//
// One subsetter serves several fonts in turn; the bytes CreateSubset returns belong to it and
// stay valid until its next use or its destruction.
//
// A glyph's data runs from its loca offset to the nearest offset of any glyph above it, or to
// the end of the glyf table: programs whose glyphs are stored out of their order (their loca
// entries go down as well as up) keep each glyph whole, and a damaged entry makes no glyph
// reach over others. A damaged entry pointing inside a glyph does not cut it: a glyph whose
// outline (or component list) needs more bytes than that, and ends where its own next entry
// says (but for up to 3 bytes of padding), keeps its data up to that entry. The short loca
// format addresses even offsets up to 131070: glyphs of odd length are padded, and a subset
// whose glyph data grows past that is written in the long format (its head table says so).
//
// The glyph count of maxp bounds the loca entries read: entries past it are no glyphs. A loca
// table that has the size of that count's entries in the format head does not name, and not in
// the one it names, is read in the format its size gives (programs whose head says short
// offsets over long ones), and the subset's head names the format written.
//
// Damaged programs: every read is bounded by the program's bytes (running out raises "EOF");
// glyphs that start at or past the end of the glyf table, whose loca entries are equal, or
// whose next entry points past the table (but for the last glyph, which then ends at the
// table's end) are empty; the component records of a composite glyph are read only inside that
// glyph. Glyphs that share their data are copied for each, and a program whose kept glyphs
// would take more bytes than the program itself is refused ("Glyph data overlaps...").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mvn {
namespace Filters {
class Filter;
}

namespace TType {

class Subset {
public:
    Subset();
    ~Subset();
    Subset(const Subset&) = delete;
    Subset& operator=(const Subset&) = delete;

    // Subsets the program read from `input` (taken over and deleted), whose first byte is at
    // position `base` of the filter, keeping `glyphs` (glyph 0 and the components of kept
    // composites are added; indices past the glyph count are dropped). Returns the new
    // program, `size` bytes long.
    const std::uint8_t* CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                     std::set<std::int32_t> glyphs, std::int32_t base,
                                     bool keep_cmap, bool renumber = false);

    // The glyph set of the last subset (after closure), for callers that report it.
    const std::set<std::int32_t>& GetGlyphSet() const { return m_glyph_set; }
    // The index in the last subset of an old glyph index: itself, or when renumbered its rank
    // in the glyph set; -1 for a glyph not kept.
    std::int32_t GetNewIndex(std::int32_t old_index) const;

private:
    struct TableRecord {
        std::uint8_t tag[4];
        std::uint32_t checksum;
        std::uint32_t offset;
        std::uint32_t length;
    };

    // Big-endian reads at the read position; running out of data raises "EOF".
    std::uint16_t ReadUShort();
    std::int16_t ReadShort();
    std::int32_t ReadInt();

    void ReadInput(Filters::Filter& input);
    void ReadTableDir();
    void ReadLoca();
    void FlattenGlyphs();
    void BuildGlyf();
    void BuildLoca();
    // Renumbered: the component indices of a copied composite glyph made new ones.
    void RenumberComponents(std::uint8_t* glyph, std::uint32_t length) const;
    // Renumbered: hmtx, hhea, maxp and post for the kept glyphs alone, and the name table
    // without the long texts (licence, descriptions).
    void BuildMetrics();
    // A format 0 name table with the copyright, names, version and PostScript name records
    // alone; empty to keep the table as it is.
    static std::vector<std::uint8_t> KeptNames(const std::vector<std::uint8_t>& table);
    void WriteOutput();

    const TableRecord* FindTable(const char* tag) const;
    // The length of glyph g as kept (see the top of this file).
    std::uint32_t GlyphLength(std::size_t g) const;

    std::vector<TableRecord> m_table_dir;
    std::vector<std::int64_t> m_old_loca;
    // The distinct loca offsets in increasing order: where each glyph's data ends.
    std::vector<std::int64_t> m_old_starts;
    std::vector<std::int64_t> m_new_loca;
    std::uint32_t m_new_glyf_size = 0;
    std::vector<std::uint8_t> m_new_glyf;
    std::uint32_t m_new_loca_size = 0;
    std::vector<std::uint8_t> m_new_loca_bytes;
    std::vector<std::uint8_t> m_output;
    bool m_keep_cmap = false;
    bool m_renumber = false;
    // Tables rebuilt for a renumbered subset, by tag.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_rebuilt;
    std::int32_t m_base = 0;
    std::set<std::int32_t> m_glyph_set;
    // When renumbering: the kept glyphs in order, new glyph i the i-th (filled by BuildGlyf).
    std::vector<std::int32_t> m_kept;
    // The loca format head names, the one the input's loca is read in, and the subset's.
    bool m_head_short_loca = false;
    bool m_short_loca = false;
    bool m_new_short_loca = false;
    std::uint32_t m_glyf_offset = 0;
    std::uint32_t m_glyf_length = 0;

    // The program's bytes: a view of the input's window when it holds the whole program,
    // else a copy read from the input.
    std::vector<std::uint8_t> m_input_copy;
    const std::uint8_t* mp_data = nullptr;
    std::size_t m_data_size = 0;
    std::size_t m_pos = 0;
};

}  // namespace TType
}  // namespace mvn
