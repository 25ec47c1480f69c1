#pragma once
// mvn::PDF::BlockFlow: blocks of a page in reading order, one column or stretch of text that
// is read from top to bottom. Flows form a chain owned by its first flow: destroying a flow
// destroys its blocks and every flow after it.

#include <memory>
#include <vector>

#include "PDF/Rect.h"
#include "PDF/Text/Block.h"

namespace mvn {
namespace PDF {

class BlockFlow {
public:
    BlockFlow() = default;
    BlockFlow(const BlockFlow&) = delete;
    BlockFlow& operator=(const BlockFlow&) = delete;
    // Destroys the chain flow by flow, so that a long chain needs no deep recursion.
    ~BlockFlow();

    std::vector<std::unique_ptr<Block>> m_blocks;  // in reading order
    Rect m_box;                                    // the union of their boxes
    std::unique_ptr<BlockFlow> m_next;             // null at the end of the chain
};

}  // namespace PDF
}  // namespace mvn
