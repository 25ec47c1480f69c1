#pragma once
// The fixture fonts the build makes (tests/fonts/make_fixture_fonts.py) and a plain reader of
// the sfnt table directory, for tests that check fonts the toolkit writes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mvn {
namespace test {

// The path of a fixture font ("glyphs-short.ttf", "system/VistrelSans-Bold.ttf").
inline std::string FixtureFontPath(const std::string& name)
{
    return std::string(MVN_FIXTURE_FONTS_DIR) + "/" + name;
}

// The fontconfig file that pins the system fonts to the fixture folder.
inline std::string FixtureFontsConf() { return FixtureFontPath("fonts.conf"); }

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

inline std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t BigEndian16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

struct SfntTable {
    std::string tag;
    std::uint32_t checksum = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The table records of an sfnt font starting at `at`; empty when the data is too short.
inline std::vector<SfntTable> ReadSfntDirectory(const std::vector<std::uint8_t>& font,
                                                std::size_t at = 0)
{
    std::vector<SfntTable> tables;
    if (font.size() < at + 12) return tables;
    const std::size_t n = BigEndian16(font.data() + at + 4);
    if (font.size() < at + 12 + 16 * n) return tables;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = font.data() + at + 12 + 16 * i;
        tables.push_back({std::string(reinterpret_cast<const char*>(r), 4), BigEndian32(r + 4),
                          BigEndian32(r + 8), BigEndian32(r + 12)});
    }
    return tables;
}

inline const SfntTable* FindSfntTable(const std::vector<SfntTable>& tables, const char* tag)
{
    for (const SfntTable& t : tables) {
        if (t.tag == tag) return &t;
    }
    return nullptr;
}

// The bytes of one table (empty when it lies outside the data).
inline std::vector<std::uint8_t> SfntTableBytes(const std::vector<std::uint8_t>& font,
                                                const SfntTable& t)
{
    if (t.offset > font.size() || t.length > font.size() - t.offset) return {};
    return std::vector<std::uint8_t>(font.begin() + t.offset, font.begin() + t.offset + t.length);
}

// The checksum a font reader expects in the record of table `t`: the wrapping sum of its
// big-endian words, the last one padded with zeros, the head table's checkSumAdjustment taken
// as zero.
inline std::uint32_t ExpectedSfntChecksum(const std::vector<std::uint8_t>& font, const SfntTable& t)
{
    std::vector<std::uint8_t> bytes = SfntTableBytes(font, t);
    if (t.tag == "head" && bytes.size() >= 12) std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
    bytes.resize((bytes.size() + 3) & ~std::size_t(3), 0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) sum += BigEndian32(bytes.data() + i);
    return sum;
}

}  // namespace test
}  // namespace mvn
