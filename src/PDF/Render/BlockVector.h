#pragma once
// A growable array kept in blocks of 2^Shift elements, so that elements never move once
// added. Emptying keeps the blocks for reuse; only destruction frees them.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace mvn {
namespace PDF {
namespace Raster {

template <class T, unsigned Shift>
class BlockVector {
    static_assert(std::is_trivially_copyable_v<T>, "BlockVector holds plain records");

public:
    static constexpr unsigned kBlockShift = Shift;
    static constexpr unsigned kBlockSize = 1u << Shift;
    static constexpr unsigned kBlockMask = kBlockSize - 1;

    explicit BlockVector(unsigned table_increment = 256)
        : m_increment(table_increment ? table_increment : 1)
    {
    }

    BlockVector(const BlockVector& other) : m_increment(other.m_increment) { CopyFrom(other); }

    BlockVector& operator=(const BlockVector& other)
    {
        if (this != &other) {
            m_size = 0;
            m_increment = other.m_increment;
            CopyFrom(other);
        }
        return *this;
    }

    ~BlockVector() { FreeAll(); }

    // Number of elements.
    unsigned Size() const { return m_size; }
    unsigned GetNumBlocks() const { return m_num_blocks; }

    // Removes all elements; the blocks stay allocated.
    void RemoveAll() { m_size = 0; }

    void PushBack(const T& value)
    {
        T* slot = SlotFor(m_size);
        *slot = value;
        ++m_size;
    }

    // Reserves n consecutive elements inside one block (n <= kBlockSize) and returns the index
    // of the first. When the current block has fewer than n slots left, they are skipped.
    // Returns -1 when n does not fit into a block.
    long AllocateContinuous(unsigned n)
    {
        if (n == 0 || n > kBlockSize) return -1;
        unsigned rest = kBlockSize - (m_size & kBlockMask);
        if ((m_size & kBlockMask) != 0 && rest < n) m_size += rest;  // start a fresh block
        SlotFor(m_size);                                             // make sure the block exists
        long index = static_cast<long>(m_size);
        m_size += n;
        return index;
    }

    T& operator[](unsigned i) { return m_blocks[i >> Shift][i & kBlockMask]; }
    const T& operator[](unsigned i) const { return m_blocks[i >> Shift][i & kBlockMask]; }

    T& Last() { return (*this)[m_size - 1]; }

private:
    T* SlotFor(unsigned index)
    {
        unsigned nb = index >> Shift;
        if (nb >= m_num_blocks) AllocateBlock(nb);
        return m_blocks[nb] + (index & kBlockMask);
    }

    void AllocateBlock(unsigned nb)
    {
        while (m_num_blocks <= nb) {
            if (m_num_blocks >= m_max_blocks) {
                // The table at least doubles, so that filling it copies each entry a few times
                // in all rather than once per increment.
                unsigned newMax = m_max_blocks + std::max(m_increment, m_max_blocks);
                std::unique_ptr<T*[]> table(new T*[newMax]);
                if (m_num_blocks)
                    std::memcpy(table.get(), m_blocks.get(), m_num_blocks * sizeof(T*));
                m_blocks = std::move(table);
                m_max_blocks = newMax;
            }
            m_blocks[m_num_blocks] = new T[kBlockSize];
            ++m_num_blocks;
        }
    }

    void CopyFrom(const BlockVector& other)
    {
        if (other.m_num_blocks) AllocateBlock(other.m_num_blocks - 1);
        for (unsigned b = 0; b < other.m_num_blocks; ++b)
            std::memcpy(m_blocks[b], other.m_blocks[b], kBlockSize * sizeof(T));
        m_size = other.m_size;
    }

    void FreeAll()
    {
        for (unsigned b = m_num_blocks; b > 0; --b) delete[] m_blocks[b - 1];
        m_num_blocks = 0;
        m_max_blocks = 0;
        m_blocks.reset();
        m_size = 0;
    }

    unsigned m_size = 0;
    unsigned m_num_blocks = 0;
    unsigned m_max_blocks = 0;
    std::unique_ptr<T*[]> m_blocks;
    unsigned m_increment;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
