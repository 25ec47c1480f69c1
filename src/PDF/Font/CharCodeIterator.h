#pragma once
// mvn::PDF::Fnt::CharCodeIterator: walks the character codes of the current charmap of a font
// program, in FreeType's order. The end iterator has code -1. The program must stay loaded
// while the iterator is used (it belongs to a font that a handle holds).

#include <cstdint>

namespace mvn::PDF::Fnt {

class FTFace;

class CharCodeIterator {
public:
    // The end iterator.
    CharCodeIterator() = default;
    // The first code of the face's current charmap (the end when it has none).
    explicit CharCodeIterator(FTFace* face);

    // The current character code; -1 at the end.
    std::int64_t operator*() const { return m_code; }
    // The glyph index of the current code.
    std::uint32_t GetGlyphIndex() const { return m_glyph_index; }
    CharCodeIterator& operator++();
    bool operator==(const CharCodeIterator& other) const { return m_code == other.m_code; }
    bool operator!=(const CharCodeIterator& other) const { return m_code != other.m_code; }

private:
    FTFace* mp_face = nullptr;
    std::int64_t m_code = -1;
    std::uint32_t m_glyph_index = 0;
};

}  // namespace mvn::PDF::Fnt
