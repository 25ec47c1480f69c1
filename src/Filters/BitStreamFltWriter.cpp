/*
 * Passes the bytes that the base class emits on to a FilterWriter.
 */
#include "Filters/BitStreamFltWriter.h"

namespace mvn {
namespace Filters {

BitStreamFltWriter::BitStreamFltWriter(unsigned bits_per_sample, Filter& filter)
    : BitStreamWriterBase(bits_per_sample), m_writer(filter)
{
}

void BitStreamFltWriter::Flush()
{
    // The held bits must reach the writer before it is flushed.
    FlushBits();
    m_writer.Flush();
}

void BitStreamFltWriter::PutByte(std::uint8_t byte) { m_writer.WriteUChar(byte); }

}  // namespace Filters
}  // namespace mvn
