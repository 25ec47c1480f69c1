/*
 * Encrypts and decrypts strings and streams with AES-128 in CBC mode under a key made for each
 * object. Initialize stores the parent and the document, TestPermission then has the parent test
 * passwords against m_key, and ObjectKey mixes that key with the object and generation numbers for
 * each encryption or decryption. Strings are converted whole in memory, while streams get a filter
 * that does the work as data passes through. Damage found while decrypting goes to the document's
 * problem log if there is a document.
 */
#include "SDF/AESV2CryptHandler.h"

#include <cstring>

#include "Common/AES.h"
#include "Filters/AESDecryptFilter.h"
#include "Filters/AESEncryptFilter.h"
#include "Platform/Random.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

namespace {
// The AES block size, which is also the length of the initialisation vector and the largest
// possible padding.
constexpr std::size_t kBlock = 16;
}

AESV2CryptHandler::AESV2CryptHandler() : CryptHandler(128, 4, "Standard") {}

AESV2CryptHandler::AESV2CryptHandler(const std::uint8_t* key16) : CryptHandler(128, 4, "Standard")
{
    // Copies exactly 16 bytes, so key16 must point to at least that many; the caller's buffer is
    // not kept.
    std::memcpy(m_key, key16, sizeof m_key);
}

AESV2CryptHandler::AESV2CryptHandler(const AESV2CryptHandler& other)
    : CryptHandler(other), mp_doc(other.mp_doc)
{
    std::memcpy(m_key, other.m_key, sizeof m_key);
}

AESV2CryptHandler::~AESV2CryptHandler() = default;

bool AESV2CryptHandler::TestPermission(Permission)
{
    // The permission asked for plays no part in the answer. Before Initialize has set a parent
    // this is false.
    return mp_parent && mp_parent->TestPasswords(4, m_key_length, m_key);
}

void AESV2CryptHandler::Initialize(SDFDoc* doc, Obj*, StdSecurityHandler* parent)
{
    mp_parent = parent;
    mp_doc = doc ? doc->GetImpl() : nullptr;
}

void AESV2CryptHandler::ObjectKey(std::uint32_t obj_num, std::uint16_t gen_num,
                                  std::uint8_t* key16) const
{
    // With a 16-byte document key and the salt the object key has 16 bytes.
    ComputeObjectKey(m_key, 16, obj_num, gen_num, true, key16);
}

void AESV2CryptHandler::AddProblem(int code, std::uint32_t obj_num) const
{
    // Without a document the problem is dropped and decryption goes on as usual.
    if (mp_doc) {
        mp_doc->AddProblem(code, mp_doc->FindEntry(obj_num));
    }
}

Filters::Filter* AESV2CryptHandler::CreateEncryptFilter(Filters::Filter* input,
                                                        std::uint32_t obj_num,
                                                        std::uint16_t gen_num)
{
    std::uint8_t key[16];
    ObjectKey(obj_num, gen_num, key);
    return new Filters::AESEncryptFilter(input, key);
}

Filters::Filter* AESV2CryptHandler::CreateDecryptFilter(Filters::Filter* input,
                                                        std::uint32_t obj_num,
                                                        std::uint16_t gen_num)
{
    std::uint8_t key[16];
    ObjectKey(obj_num, gen_num, key);
    // Stays empty when there is no document, so the filter then has nothing to report to.
    Filters::AESDecryptFilter::ProblemHandler on_problem;
    if (mp_doc) {
        DocImpl* doc = mp_doc;
        // Captures the document pointer and the number rather than this handler, so the callback
        // does not depend on the handler's lifetime, but the document must still exist when the
        // filter reports.
        on_problem = [doc, obj_num](Filters::AESDecryptFilter::Problem problem) {
            const int code = problem == Filters::AESDecryptFilter::e_partial_block
                                 ? e_aes_partial_block
                                 : e_aes_bad_padding;
            doc->AddProblem(code, doc->FindEntry(obj_num));
        };
    }
    return new Filters::AESDecryptFilter(input, key, std::move(on_problem));
}

void AESV2CryptHandler::EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                      std::uint16_t gen_num)
{
    std::uint8_t key[16];
    ObjectKey(obj_num, gen_num, key);
    Common::AESKeySchedule schedule;
    Common::AESSetEncryptKey(key, schedule);

    const std::size_t count = bytes.size();
    // Always 1 to 16, so there is padding to strip even after a full last block: 20 bytes get 12
    // and make 48 with the vector, 16 bytes get 16 and also make 48, and an empty string becomes
    // 32.
    const std::size_t pad = kBlock - count % kBlock;
    std::vector<std::uint8_t> out(kBlock + count + pad);
    std::uint8_t chain[kBlock];
    Platform::RandomBytes(chain, kBlock);
    std::memcpy(out.data(), chain, kBlock);
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of zero.
    if (count) {
        std::memcpy(out.data() + kBlock, bytes.data(), count);
    }
    // Every padding byte holds the padding's length, which DecryptString reads from the last byte.
    std::memset(out.data() + kBlock + count, static_cast<int>(pad), pad);
    Common::AESEncryptCBC(count + pad, out.data() + kBlock, chain, schedule);
    bytes.swap(out);
}

void AESV2CryptHandler::DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                      std::uint16_t gen_num)
{
    const std::size_t length = bytes.size();
    if (length == 0) {
        return;
    }
    if (length < kBlock) {
        // Not even an initialisation vector.
        AddProblem(e_aes_partial_block, obj_num);
        bytes.clear();
        return;
    }
    // For 50 bytes the body is 34 and whole is 32: the last 2 bytes are dropped and a partial
    // block is recorded.
    const std::size_t body = length - kBlock;
    const std::size_t whole = body - body % kBlock;
    if (whole != body) {
        AddProblem(e_aes_partial_block, obj_num);
    }
    if (whole == 0) {
        bytes.clear();
        return;
    }
    std::uint8_t key[16];
    ObjectKey(obj_num, gen_num, key);
    Common::AESKeySchedule schedule;
    Common::AESSetDecryptKey(key, schedule);
    std::uint8_t chain[kBlock];
    std::memcpy(chain, bytes.data(), kBlock);
    std::uint8_t* data = bytes.data() + kBlock;
    Common::AESDecryptCBC(chain, schedule, data, data, whole);

    std::size_t keep = whole;
    // With 32 decrypted bytes, a last byte of 12 keeps 20, while 0 or 17 keeps all 32 and records
    // bad padding. Whole is at least 16 here, so the index is valid.
    const std::size_t pad = data[whole - 1];
    if (pad >= 1 && pad <= kBlock) {
        keep -= pad;
    } else {
        AddProblem(e_aes_bad_padding, obj_num);
    }
    // The plaintext starts 16 bytes into the same buffer, so the ranges can overlap and memcpy
    // would not do.
    std::memmove(bytes.data(), data, keep);
    bytes.resize(keep);
}

SecurityHandler* AESV2CryptHandler::Clone() { return new AESV2CryptHandler(*this); }

}  // namespace SDF
}  // namespace mvn
