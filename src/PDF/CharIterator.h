#pragma once
// mvn::PDF::CharIterator: walks the characters of a laid-out text run: each character's code,
// its glyph origin in text space and its bytes in the run's string.
//
// The iterator points into the element's arrays (glyph positions as x, y pairs; for composite
// fonts the byte count of each character) and into the string's bytes; it is valid as long as
// the element's current run is. Codes are read high byte first; a byte past the end of the
// string reads as 0, and the iterator never steps past the end of the string.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {

struct CharData {
    std::uint32_t char_code = 0;
    double x = 0;  // glyph origin in text space
    double y = 0;
    const std::uint8_t* char_data = nullptr;  // the character's bytes
    std::uint32_t bytes = 0;                  // their count
};

class CharIterator {
public:
    // The exhausted iterator.
    CharIterator() = default;
    // Over `count` characters: their positions (2 x count doubles), their byte counts (null:
    // one byte each) and the string they come from.
    CharIterator(int count, const double* positions, const std::uint32_t* byte_counts,
                 const std::uint8_t* text, std::size_t text_size)
        : m_count(count),
          mp_positions(positions),
          mp_byte_counts(byte_counts),
          mp_text_end(text + text_size)
    {
        m_data.char_data = text;
        if (m_count > 0) Load();
    }

    const CharData* operator->() const { return &m_data; }
    const CharData& operator*() const { return m_data; }

    CharIterator& operator++()
    {
        --m_count;
        mp_positions += 2;
        const std::size_t left = static_cast<std::size_t>(mp_text_end - m_data.char_data);
        m_data.char_data += m_data.bytes < left ? m_data.bytes : left;
        if (mp_byte_counts) ++mp_byte_counts;
        if (m_count > 0) Load();
        return *this;
    }

    // Equal when both are exhausted, or when both have the same count left and byte position.
    bool operator==(const CharIterator& other) const
    {
        if (m_count < 1 && other.m_count < 1) return true;
        return m_count == other.m_count && m_data.char_data == other.m_data.char_data;
    }
    bool operator!=(const CharIterator& other) const { return !(*this == other); }

    int GetCount() const { return m_count; }

private:
    void Load()
    {
        m_data.x = mp_positions[0];
        m_data.y = mp_positions[1];
        m_data.bytes = mp_byte_counts ? *mp_byte_counts : 1;
        std::uint32_t code = 0;
        const std::uint8_t* p = m_data.char_data;
        for (std::uint32_t i = 0; i < m_data.bytes; ++i, ++p)
            code = (code << 8) | (p < mp_text_end ? *p : 0u);
        m_data.char_code = code;
    }

    int m_count = 0;
    const double* mp_positions = nullptr;
    const std::uint32_t* mp_byte_counts = nullptr;
    const std::uint8_t* mp_text_end = nullptr;
    CharData m_data;
};

}  // namespace PDF
}  // namespace mvn
