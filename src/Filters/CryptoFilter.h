#pragma once
// The RC4 cipher as an input filter: delivers the RC4 transformation of what the attached
// filter delivers (one key stream over the whole data). Encryption and decryption are the
// same filter.

#include "Common/RC4.h"
#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class CryptoFilter : public BufFilter {
public:
    // Takes over `input`; runs the key schedule over `key_length` bytes (at least 1) of `key`.
    CryptoFilter(Filter* input, const std::uint8_t* key, std::size_t key_length);
    ~CryptoFilter() override;

    const char* GetName() const override;
    // Forwarded to the attached filter: it delivers no more than `n` bytes.
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    std::size_t Process() override;

private:
    Common::RC4State m_state;
};

}  // namespace Filters
}  // namespace mvn
