#pragma once
// mvn::PDF::BlockList: the finished lines and paragraphs of one orientation group of a page,
// which the grouper sorts, merges and cuts into reading-order flows.

#include <cstdint>
#include <list>
#include <memory>

#include "PDF/Text/Block.h"

namespace mvn {
namespace PDF {

class BlockList {
public:
    explicit BlockList(std::uint32_t flags) : m_flags(flags) {}

    std::list<std::unique_ptr<Block>> m_blocks;
    std::uint32_t m_flags;  // the extraction flags when the list was made
};

}  // namespace PDF
}  // namespace mvn
