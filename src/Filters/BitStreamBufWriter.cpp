/*
 * Stores each byte the base class emits at the caller's pointer, so the block must also hold the
 * completed last byte.
 */
#include "Filters/BitStreamBufWriter.h"

namespace mvn {
namespace Filters {

BitStreamBufWriter::BitStreamBufWriter(unsigned bits_per_sample, std::uint8_t* buffer)
    : BitStreamWriterBase(bits_per_sample), mp_out(buffer)
{
}

void BitStreamBufWriter::Flush() { FlushBits(); }

void BitStreamBufWriter::PutByte(std::uint8_t byte) { *mp_out++ = byte; }

}  // namespace Filters
}  // namespace mvn
