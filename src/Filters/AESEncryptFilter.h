#pragma once
// AES-128 CBC encryption as an input filter: delivers a random 16-byte initialisation vector
// followed by the encryption of what the attached filter delivers, padded to whole blocks
// (1 to 16 bytes of the padding length).

#include "Common/AES.h"
#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class AESEncryptFilter : public BufFilter {
public:
    // Takes over `input`.
    AESEncryptFilter(Filter* input, const std::uint8_t* key16);
    ~AESEncryptFilter() override;

    const char* GetName() const override;
    // Forwarded to the attached filter: it delivers no more than `n` bytes.
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    std::size_t Process() override;

private:
    Common::AESKeySchedule m_schedule;
    std::uint8_t m_chain[16];
    bool m_iv_written = false;
    bool m_finished = false;
    // Bytes taken from the attached filter so far.
    std::uint64_t m_consumed = 0;
};

}  // namespace Filters
}  // namespace mvn
