#pragma once
// The operands of a reference ("num gen R") on a parser's stack, shared by the document
// parsers.

#include <cmath>
#include <cstdint>

#include "SDF/Obj.h"
#include "SDF/Parser.h"

namespace mvn {
namespace SDF {

// A number operand as an object number or generation: truncated toward zero, from 0 to `max`;
// false for anything else (a reference, a name, a negative number).
inline bool RefOperandValue(Obj* obj, double max, std::uint32_t& out)
{
    if (obj->IsIndirect() || !obj->IsNumber()) {
        return false;
    }
    const double v = obj->GetNumber();
    if (!(v >= 0) || !(v < max + 1)) {
        return false;
    }
    out = static_cast<std::uint32_t>(std::trunc(v));
    return true;
}

// Takes the two top objects of the stack as object number and generation, pops and deletes
// them. False (the stack unchanged) when there are fewer than two or they are not such
// numbers. Generations are read as 16 bits.
inline bool PopRefOperands(Parser& parser, std::uint32_t& num, std::uint16_t& gen)
{
    const std::size_t n = parser.GetStackSize();
    if (n < 2) {
        return false;
    }
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    if (!RefOperandValue(parser.GetStackItem(n - 2), 4294967295.0, number) ||
        !RefOperandValue(parser.GetStackItem(n - 1), 4294967295.0, generation)) {
        return false;
    }
    delete parser.PopObj();
    delete parser.PopObj();
    num = number;
    gen = static_cast<std::uint16_t>(generation);
    return true;
}

}  // namespace SDF
}  // namespace mvn
