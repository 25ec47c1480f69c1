#pragma once
// AES-128 CBC decryption as an input filter. The attached filter delivers the 16-byte
// initialisation vector followed by the ciphertext; this filter delivers the plaintext with
// its padding removed.
//
// Damaged data is never passed on as if it were plaintext: a trailing partial block (the
// ciphertext length is not a multiple of 16) is dropped, and when the final padding byte is
// not a valid padding length the decrypted bytes are delivered as they are, padding included.
// Both are reported to the problem handler, when one is given.

#include <functional>

#include "Common/AES.h"
#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class AESDecryptFilter : public BufFilter {
public:
    enum Problem {
        e_partial_block = 1,  // bytes after the last whole block were dropped
        e_bad_padding = 2     // the final padding byte was invalid; nothing was stripped
    };
    using ProblemHandler = std::function<void(Problem)>;

    // Takes over `input`; reads the 16-byte initialisation vector from it.
    AESDecryptFilter(Filter* input, const std::uint8_t* key16, ProblemHandler on_problem = nullptr);
    ~AESDecryptFilter() override;

    const char* GetName() const override;
    // Forwarded to the attached filter: it delivers no more than `n` bytes.
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    std::size_t Process() override;

private:
    void Report(Problem problem);
    // Reads from the attached filter into `dest` until `room` bytes are placed or the attached
    // filter has no more; returns the count placed.
    std::size_t Fill(std::uint8_t* dest, std::size_t room);

    Common::AESKeySchedule m_schedule;
    std::uint8_t m_chain[16];
    bool m_finished = false;
    bool m_held_back = false;
    // Set when the initialisation vector itself was cut short.
    bool m_short_iv = false;
    ProblemHandler m_on_problem;
};

}  // namespace Filters
}  // namespace mvn
