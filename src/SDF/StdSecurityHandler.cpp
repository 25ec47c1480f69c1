/*
 * Implements the password-based Standard handler of PDF encryption for revisions 2 to 4.
 * Initialize loads the Encrypt dictionary; below V 4, testing e_doc_open then checks the passwords
 * against O and U and leaves the document key in m_doc_key, from which a separate RC4 key is
 * derived for each object. Under V 4 strings and streams go to crypt handlers instead, made from
 * the CF entries with this object as their parent. CreateEncryptDict works the other way: from the
 * passwords it computes new O and U values and writes a new dictionary.
 */
#include "SDF/StdSecurityHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/MD5.h"
#include "Common/NumberConvert.h"
#include "Common/RC4.h"
#include "Filters/CryptoFilter.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/NoneCryptHandler.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/V2CryptHandler.h"

namespace mvn {
namespace SDF {

namespace {

// The password padding of the standard security handler.
constexpr std::uint8_t kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The first 32 bytes of the password, completed with the start of the padding.
void PadPassword(const std::uint8_t* password, std::size_t length, std::uint8_t* out32)
{
    // A 5-byte password is followed by the first 27 padding bytes and an empty one gives the bare
    // padding; from 32 bytes on no padding is added and further password bytes are ignored.
    const std::size_t n = std::min<std::size_t>(length, 32);
    if (n) {
        std::memcpy(out32, password, n);
    }
    std::memcpy(out32 + n, kPadding, 32 - n);
}

// Keeps the length within the 16-byte key buffers and above zero, whatever the caller passes.
int ClampKeyLength(int n) { return std::clamp(n, 1, 16); }

// RC4 with `key` over 32 bytes, 20 times with the key's bytes XORed with 19 down to 0 (the
// order does not matter: each pass XORs a key stream that does not depend on the data).
void RC4Twenty(const std::uint8_t* key, int n, std::uint8_t* data, std::size_t count)
{
    // n must not exceed 16, the size of k; callers pass a length that went through ClampKeyLength.
    std::uint8_t k[16];
    for (int round = 19; round >= 0; --round) {
        for (int b = 0; b < n; ++b) {
            k[b] = static_cast<std::uint8_t>(key[b] ^ round);
        }
        // The key differs in each round, so the cipher state is set up anew; the data is rewritten
        // in place. Running the function twice with the same key restores the data.
        Common::RC4State state;
        Common::RC4Init(static_cast<std::size_t>(n), state, k);
        Common::RC4Crypt(state, count, data, data);
    }
}

// A number as a 32-bit integer by truncation toward zero; values beyond the range of a 64-bit
// integer are clamped first, then the low 32 bits are kept.
std::int32_t ToInt32Bits(double v)
{
    // Only NaN is unequal to itself, and converting it to an integer would be undefined.
    if (!(v == v)) {
        return 0;
    }
    // The bounds lie just inside the 64-bit range (about 9.223e18), which keeps the conversion
    // below defined.
    v = std::trunc(std::clamp(v, -9.2e18, 9.2e18));
    const auto wide = static_cast<std::int64_t>(v);
    // Keeping the low 32 bits lets a P written as an unsigned number work: 4294967292 has the bits
    // 0xFFFFFFFC and becomes -4.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

// A clone of one of the crypt handlers, made to answer to `parent`.
SecurityHandler* CloneCryptHandler(SecurityHandler& handler, StdSecurityHandler* parent)
{
    // SetParent is not part of the SecurityHandler interface, so the concrete type has to be found
    // first; a handler of another type is returned just as Clone made it. The caller owns the
    // copy.
    SecurityHandler* copy = handler.Clone();
    if (auto* v2 = dynamic_cast<V2CryptHandler*>(copy)) {
        v2->SetParent(parent);
    } else if (auto* aes = dynamic_cast<AESV2CryptHandler*>(copy)) {
        aes->SetParent(parent);
    } else if (auto* none = dynamic_cast<NoneCryptHandler*>(copy)) {
        none->SetParent(parent);
    }
    return copy;
}

}  // namespace

// ---- Password algorithms --------------------------------------------------------------------

int UnsupportedStdRevision(SDFDoc& doc)
{
    // A missing or mistyped Encrypt, Filter or R gives 0, the same answer as a supported revision,
    // so 0 says nothing about whether the document is encrypted.
    Obj* encrypt = doc.GetTrailer()->FindObj("Encrypt");
    if (encrypt == nullptr || !encrypt->IsDict()) {
        return 0;
    }
    Obj* filter = encrypt->FindObj("Filter");
    Obj* revision = encrypt->FindObj("R");
    if (filter == nullptr || !filter->IsName() || std::strcmp(filter->GetName(), "Standard") != 0 ||
        revision == nullptr || !revision->IsNumber()) {
        return 0;
    }
    const double r = revision->GetNumber();
    // R 6 gives 6, while R 4 gives 0. The upper bound keeps the conversion to int in range, and
    // NaN fails both comparisons.
    return r > 4 && r < 1000 ? static_cast<int>(r) : 0;
}

// Hashes the document key together with the object and generation numbers, so that each object
// gets a key of its own. Only the returned number of bytes is written to key16, which needs room
// for 16.
int ComputeObjectKey(const std::uint8_t* doc_key, int key_length, std::uint32_t obj_num,
                     std::uint16_t gen_num, bool aes, std::uint8_t* key16)
{
    const int n = ClampKeyLength(key_length);
    // Room for the longest input: 16 key bytes, 3 of the object number, 2 of the generation and 4
    // of the AES salt.
    std::uint8_t buf[16 + 9];
    std::memcpy(buf, doc_key, static_cast<std::size_t>(n));
    // The numbers go in low byte first: object 300 (0x12C) adds 2C 01 00. Bits of the object
    // number above the 24th are not used.
    buf[n] = static_cast<std::uint8_t>(obj_num);
    buf[n + 1] = static_cast<std::uint8_t>(obj_num >> 8);
    buf[n + 2] = static_cast<std::uint8_t>(obj_num >> 16);
    buf[n + 3] = static_cast<std::uint8_t>(gen_num);
    buf[n + 4] = static_cast<std::uint8_t>(gen_num >> 8);
    int hashed = n + 5;
    if (aes) {
        static const std::uint8_t kSalt[4] = {0x73, 0x41, 0x6C, 0x54};
        std::memcpy(buf + hashed, kSalt, 4);
        hashed += 4;
    }
    std::uint8_t digest[16];
    Common::MD5(buf, static_cast<std::size_t>(hashed), digest);
    // The key is as long as the hashed input, up to the 16 bytes of an MD5 digest: a 5-byte
    // document key without salt hashes 10 bytes and gives a 10-byte key, a 16-byte one hashes 21
    // and gives 16.
    const int length = std::min(hashed, 16);
    std::memcpy(key16, digest, static_cast<std::size_t>(length));
    return length;
}

// Derives the document key from a user password by hashing it with O, P and the file identifier,
// so a change to any of these changes the key. Only the first n bytes of key16 are written.
void ComputeEncryptionKey(const StdPasswordParams& params, const std::uint8_t* password,
                          std::size_t length, std::uint8_t* key16)
{
    const int n = ClampKeyLength(params.key_length);
    // Sized for the longest case, including the four optional bytes at the end; `used` counts what
    // is really filled and hashed.
    std::vector<std::uint8_t> buf(32 + 32 + 4 + params.file_id_length + 4);
    PadPassword(password, length, buf.data());
    std::memcpy(buf.data() + 32, params.owner_key, 32);
    // P is hashed as four bytes, low byte first, whatever the machine's byte order: -4 adds FC FF
    // FF FF.
    const auto p = static_cast<std::uint32_t>(params.permissions);
    for (int k = 0; k < 4; ++k) {
        buf[64 + k] = static_cast<std::uint8_t>(p >> (8 * k));
    }
    std::size_t used = 68;
    // An empty identifier may come with a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (params.file_id_length) {
        std::memcpy(buf.data() + used, params.file_id, params.file_id_length);
        used += params.file_id_length;
    }
    if (params.revision >= 3 && !params.encrypt_metadata) {
        std::memset(buf.data() + used, 0xFF, 4);
        used += 4;
    }
    std::uint8_t digest[16];
    Common::MD5(buf.data(), used, digest);
    if (params.revision >= 3) {
        // Each round hashes the first n bytes of the previous digest, as the PDF standard
        // prescribes (with n = 16 this is the whole digest).
        for (int round = 0; round < 50; ++round) {
            Common::MD5(digest, static_cast<std::size_t>(n), digest);
        }
    }
    std::memcpy(key16, digest, static_cast<std::size_t>(n));
}

// Runs RC4 over input32 with a key made from the owner password. Because RC4 undoes itself, the
// same function serves both directions: CreateEncryptDict turns the padded user password into O
// with it, and CheckOwnerPassword turns O back into the padded user password. Of params only the
// revision and key length are read.
void ComputeOwnerKey(const StdPasswordParams& params, const std::uint8_t* owner_password,
                     std::size_t length, const std::uint8_t* input32, std::uint8_t* output32)
{
    const int n = ClampKeyLength(params.key_length);
    // Holds the 32-byte padded password first and then, in its first half, the 16-byte digest.
    std::uint8_t digest[32];
    PadPassword(owner_password, length, digest);
    Common::MD5(digest, 32, digest);
    if (params.revision >= 3) {
        for (int round = 0; round < 50; ++round) {
            // The full 16 bytes are hashed here, unlike the n bytes in ComputeEncryptionKey; n
            // only limits how much of the digest becomes the RC4 key.
            Common::MD5(digest, 16, digest);
        }
    }
    // Working on a copy leaves input32 untouched, which matters when it is the stored O.
    std::uint8_t data[32];
    std::memcpy(data, input32, 32);
    if (params.revision >= 3) {
        RC4Twenty(digest, n, data, 32);
    } else {
        Common::RC4State state;
        Common::RC4Init(static_cast<std::size_t>(n), state, digest);
        Common::RC4Crypt(state, 32, data, data);
    }
    std::memcpy(output32, data, 32);
}

// Computes the U value that belongs to a password. The document key is a by-product left in key16,
// which is how the password checks and CreateEncryptDict obtain it.
void ComputeUserKey(const StdPasswordParams& params, const std::uint8_t* password,
                    std::size_t length, std::uint8_t* key16, std::uint8_t* u32)
{
    const int n = ClampKeyLength(params.key_length);
    ComputeEncryptionKey(params, password, length, key16);
    // From revision 3 on only the first 16 bytes are computed and the rest stay zero; revision 2
    // encrypts the padding itself and fills all 32.
    std::uint8_t u[32] = {};
    if (params.revision >= 3) {
        std::vector<std::uint8_t> buf(32 + params.file_id_length);
        std::memcpy(buf.data(), kPadding, 32);
        if (params.file_id_length) {
            std::memcpy(buf.data() + 32, params.file_id, params.file_id_length);
        }
        Common::MD5(buf.data(), buf.size(), u);
        RC4Twenty(key16, n, u, 16);
    } else {
        Common::RC4State state;
        Common::RC4Init(static_cast<std::size_t>(n), state, key16);
        Common::RC4Crypt(state, 32, kPadding, u);
    }
    std::memcpy(u32, u, 32);
}

// key16 is overwritten whether or not the password fits, so its contents count only after a true
// result.
bool CheckUserPassword(const StdPasswordParams& params, const std::uint8_t* password,
                       std::size_t length, std::uint8_t* key16)
{
    std::uint8_t u[32];
    ComputeUserKey(params, password, length, key16, u);
    // From revision 3 on the last 16 bytes of a stored U are filler that may differ between
    // writers, so they are left out of the comparison.
    const std::size_t compared = params.revision >= 3 ? 16 : 32;
    return std::memcmp(u, params.user_key, compared) == 0;
}

bool CheckOwnerPassword(const StdPasswordParams& params, const std::uint8_t* password,
                        std::size_t length, std::uint8_t* key16)
{
    std::uint8_t user[32];
    // Decrypts O to get back the padded user password. A wrong owner password yields other bytes,
    // which the user password check then refuses.
    ComputeOwnerKey(params, password, length, params.owner_key, user);
    // The padding need not be stripped: PadPassword takes all 32 bytes as they are and adds
    // nothing.
    return CheckUserPassword(params, user, 32, key16);
}

// ---- Handler --------------------------------------------------------------------------------

StdSecurityHandler::StdSecurityHandler(int crypt_version, int key_length_bits,
                                       const char* filter_name)
    : SecurityHandler(key_length_bits, crypt_version, filter_name)
{
    // The base class has already stored the length in bytes, while the cases check the bits passed
    // in. V 2 accepts 56 bits, kept as 7 bytes; under V 3, which has no case here, 256 bits arrive
    // as 32 bytes and are cut to 16.
    switch (crypt_version) {
    case 1:
        if (key_length_bits != 40) {
            MVN_ASSERT(false, "mvn::SDF::StdSecurityHandler::StdSecurityHandler",
                       "The encryption algorithm V=1 supports only 40 bits keys.");
        }
        break;
    case 2:
        // RC4 keys of the standard handler hold 40 to 128 bits.
        if (key_length_bits < 40 || key_length_bits > 128) {
            MVN_ASSERT(false, "mvn::SDF::StdSecurityHandler::StdSecurityHandler",
                       "Invalid key length for V=2 encryption.");
        }
        break;
    case 4:
        if (key_length_bits != 128) {
            MVN_ASSERT(false, "mvn::SDF::StdSecurityHandler::StdSecurityHandler",
                       "Invalid key length for AES encryption.");
        }
        break;
    default:
        // Versions without a rule of their own: the key is kept within 40 to 128 bits.
        m_key_length = std::clamp(m_key_length, 5, 16);
        break;
    }
}

// The copy points to the same Encrypt dictionary but gets crypt handlers of its own.
StdSecurityHandler::StdSecurityHandler(const StdSecurityHandler& other)
    : SecurityHandler(other),
      mp_encrypt_dict(other.mp_encrypt_dict),
      m_rev_num(other.m_rev_num),
      m_p(other.m_p),
      m_file_id(other.m_file_id),
      m_encrypt_metadata(other.m_encrypt_metadata),
      m_user_pwd(other.m_user_pwd),
      m_owner_pwd(other.m_owner_pwd)
{
    std::memcpy(m_u, other.m_u, sizeof m_u);
    std::memcpy(m_o, other.m_o, sizeof m_o);
    std::memcpy(m_doc_key, other.m_doc_key, sizeof m_doc_key);
    // The string and stream pointers of `other` refer to handlers in its own map, so they are
    // matched by identity and set to the copies; taken over as they are, they would dangle once
    // `other` is deleted. One handler may serve both roles, hence two separate tests.
    for (const auto& [name, handler] : other.m_crypt_handlers) {
        SecurityHandler* copy = CloneCryptHandler(*handler, this);
        m_crypt_handlers[name].reset(copy);
        if (handler.get() == other.mp_str_handler) {
            mp_str_handler = copy;
        }
        if (handler.get() == other.mp_stm_handler) {
            mp_stm_handler = copy;
        }
    }
}

StdSecurityHandler::~StdSecurityHandler() = default;

// The caller does not say which kind of password this is, so it is stored as both and
// TestPasswords finds out.
void StdSecurityHandler::InitPassword(const std::uint8_t* bytes, std::size_t count)
{
    m_user_pwd.assign(bytes, bytes + count);
    m_owner_pwd = m_user_pwd;
}

// The result points into m_o, m_u and m_file_id instead of copying them: it must not outlive the
// handler, and it has to be fetched again after m_file_id is reassigned.
StdPasswordParams StdSecurityHandler::GetPasswordParams(int revision, int key_length) const
{
    StdPasswordParams params;
    params.revision = revision;
    params.key_length = key_length;
    params.owner_key = m_o;
    params.user_key = m_u;
    params.permissions = m_p;
    params.file_id = m_file_id.data();
    params.file_id_length = m_file_id.size();
    params.encrypt_metadata = m_encrypt_metadata;
    return params;
}

// The owner password is tried first, so that a password valid as both counts as the owner's. If
// that fails, the user check overwrites key16 with its own key, and m_owner stays false whatever
// its result.
bool StdSecurityHandler::TestPasswords(int revision, int key_length, std::uint8_t* key16)
{
    const StdPasswordParams params = GetPasswordParams(revision, key_length);
    if (CheckOwnerPassword(params, m_owner_pwd.data(), m_owner_pwd.size(), key16)) {
        m_owner = true;
        return true;
    }
    m_owner = false;
    return CheckUserPassword(params, m_user_pwd.data(), m_user_pwd.size(), key16);
}

// Only e_doc_open tests passwords; the rest read stored state. m_owner starts out true and is
// settled by TestPasswords, so e_owner_access means something only after that has run.
bool StdSecurityHandler::TestPermission(Permission p)
{
    switch (p) {
    case e_owner_access: return m_owner;
    case e_doc_open:
        if (m_crypt_version == 4) {
            // Each crypt handler tests the open permission itself, and one refusal refuses the
            // document. Entries whose AuthEvent is something other than DocOpen are skipped, and a
            // missing AuthEvent counts as DocOpen. With no handlers there is nothing to test and
            // the result is true.
            for (const auto& [name, handler] : m_crypt_handlers) {
                // The map's names must match the CF entries of mp_encrypt_dict; Initialize and
                // CreateEncryptDict set both together.
                Obj* filter = mp_encrypt_dict->Get("CF").Value()->Get(name.c_str()).Value();
                Obj* event = filter->FindObj("AuthEvent");
                if (event && !(event->IsName() && std::strcmp(event->GetName(), "DocOpen") == 0)) {
                    continue;
                }
                if (!handler->TestPermission(e_doc_open)) {
                    return false;
                }
            }
            return true;
        }
        return TestPasswords(m_rev_num, m_key_length, m_doc_key);
    // The PDF standard counts the bits of P from 1, so its bit 4 is a shift by 3 here. A P of -44
    // ends in the bits 11010100: printing (shift 2) and copying (shift 4) are allowed, changing
    // (shift 3) and annotating (shift 5) are not.
    case e_doc_change: return (m_p >> 3) & 1;
    case e_doc_print: return (m_p >> 2) & 1;
    case e_print_full_quality: return (m_p >> 11) & 1;
    case e_copy_content: return (m_p >> 4) & 1;
    case e_annotate: return (m_p >> 5) & 1;
    case e_form_fill_in: return (m_p >> 8) & 1;
    case e_accessible_copy: return (m_p >> 9) & 1;
    case e_page_assembly: return (m_p >> 10) & 1;
    }
    return false;
}

// There is no source of new credentials here, so GetPermission gives up after its first test
// unless a derived class overrides this.
bool StdSecurityHandler::RequestAuthorization(Permission) { return false; }

bool StdSecurityHandler::AskPermission(Permission) { return false; }

// Loads the dictionary's values into the members; a null dictionary changes nothing. The crypt
// handlers are set up last, because they are given this object as their parent and by then R, O,
// U, P and the file identifier are in place.
void StdSecurityHandler::Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler*)
{
    if (!encrypt_dict) {
        return;
    }
    mp_encrypt_dict = encrypt_dict;

    m_rev_num = Common::TruncToInt32(encrypt_dict->Get("R").Value()->GetNumber());
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(m_rev_num>1 && m_rev_num<5, "mvn::SDF::StdSecurityHandler::Initialize",
               "Specified revision of standard security handler is not supported.");
    // clang-format on

    Obj* str = encrypt_dict->Get("O").Value();
    // Checked before the copy, which reads exactly 32 bytes from the string's buffer; the same
    // holds for U below.
    MVN_ASSERT(str->Size() == 32, "mvn::SDF::StdSecurityHandler::Initialize",
               "Owner key is not 32 bytes long.");
    std::memcpy(m_o, str->GetBuffer(), 32);
    str = encrypt_dict->Get("U").Value();
    MVN_ASSERT(str->Size() == 32, "mvn::SDF::StdSecurityHandler::Initialize",
               "User key is not 32 bytes long.");
    std::memcpy(m_u, str->GetBuffer(), 32);

    m_p = ToInt32Bits(encrypt_dict->Get("P").Value()->GetNumber());

    // Only the first ID string takes part in the key. Without a usable ID the identifier stays
    // empty and adds nothing to the hash.
    m_file_id.clear();
    if (doc) {
        Obj* id = doc->GetTrailer()->FindObj("ID");
        if (id && id->IsArray() && id->Size() > 0) {
            Obj* first = id->GetAt(0);
            if (first && first->IsString()) {
                const std::uint8_t* bytes = first->GetBuffer();
                m_file_id.assign(bytes, bytes + first->Size());
            }
        }
    }

    // Crypt filters exist only from V 4 on; lower versions use RC4 with the document key directly.
    if (m_crypt_version != 4) {
        return;
    }
    // An absent EncryptMetadata entry means true.
    m_encrypt_metadata = true;
    if (m_rev_num == 4) {
        Obj* meta = encrypt_dict->FindObj("EncryptMetadata");
        if (meta) {
            m_encrypt_metadata = meta->GetBool();
        }
    }

    Obj* cf = encrypt_dict->FindObj("CF");
    if (!cf) {
        return;
    }
    std::string str_name;
    std::string stm_name;
    if (Obj* o = encrypt_dict->FindObj("StrF")) {
        str_name = o->GetName();
    }
    if (Obj* o = encrypt_dict->FindObj("StmF")) {
        stm_name = o->GetName();
    }
    for (auto it = cf->DictBegin(); it != cf->DictEnd(); ++it) {
        const std::string key = it.Key()->GetText();
        // Identity stands for no encryption. Without a handler here, a StrF or StmF naming it
        // leaves the matching pointer unset and the data passes unchanged.
        if (key == "Identity") {
            continue;
        }
        // A handler already present under this name is kept and only initialised again, so
        // pointers to it stay valid.
        auto& slot = m_crypt_handlers[key];
        if (!slot) {
            Obj* filter = it.Value();
            Obj* cfm = filter ? filter->FindObj("CFM") : nullptr;
            const char* method = cfm && cfm->IsName() ? cfm->GetName() : "";
            if (std::strcmp(method, "V2") == 0) {
                slot = std::make_unique<V2CryptHandler>();
            } else if (std::strcmp(method, "AESV2") == 0) {
                slot = std::make_unique<AESV2CryptHandler>();
            } else {
                // A missing or unknown CFM also ends up here.
                slot = std::make_unique<NoneCryptHandler>();
            }
        }
        slot->Initialize(doc, encrypt_dict, this);
        // StrF and StmF may name the same filter, so both tests are made for each entry.
        if (key == str_name) {
            mp_str_handler = slot.get();
        }
        if (key == stm_name) {
            mp_stm_handler = slot.get();
        }
    }
}

// The handler stays owned by the map; the result is null for an unknown name.
SecurityHandler* StdSecurityHandler::GetCryptFilterHandler(const char* name) const
{
    auto it = m_crypt_handlers.find(name);
    return it == m_crypt_handlers.end() ? nullptr : it->second.get();
}

int StdSecurityHandler::ObjectKey(std::uint32_t obj_num, std::uint16_t gen_num,
                                  std::uint8_t* key16) const
{
    // No AES salt: this key serves the RC4 paths below V 4, while AES is left to
    // AESV2CryptHandler.
    return ComputeObjectKey(m_doc_key, m_key_length, obj_num, gen_num, false, key16);
}

// Under V 4, data whose crypt filter names no crypt handler (no StrF or StmF, "Identity", or
// a name without an entry in CF) is not encrypted: it passes unchanged, as the standard's
// Identity filter does.

Filters::Filter* StdSecurityHandler::CreateEncryptFilter(Filters::Filter* input,
                                                         std::uint32_t obj_num,
                                                         std::uint16_t gen_num)
{
    if (m_crypt_version == 4) {
        return mp_stm_handler ? mp_stm_handler->CreateEncryptFilter(input, obj_num, gen_num)
                              : input;
    }
    std::uint8_t key[16];
    const int n = ObjectKey(obj_num, gen_num, key);
    return new Filters::CryptoFilter(input, key, static_cast<std::size_t>(n));
}

Filters::Filter* StdSecurityHandler::CreateDecryptFilter(Filters::Filter* input,
                                                         std::uint32_t obj_num,
                                                         std::uint16_t gen_num)
{
    if (m_crypt_version == 4) {
        return mp_stm_handler ? mp_stm_handler->CreateDecryptFilter(input, obj_num, gen_num)
                              : input;
    }
    std::uint8_t key[16];
    const int n = ObjectKey(obj_num, gen_num, key);
    // The same filter as for encryption, since RC4 works alike in both directions.
    return new Filters::CryptoFilter(input, key, static_cast<std::size_t>(n));
}

void StdSecurityHandler::EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                       std::uint16_t gen_num)
{
    if (m_crypt_version == 4) {
        if (mp_str_handler) {
            mp_str_handler->EncryptString(bytes, obj_num, gen_num);
        }
        return;
    }
    std::uint8_t key[16];
    const int n = ObjectKey(obj_num, gen_num, key);
    Common::RC4State state;
    Common::RC4Init(static_cast<std::size_t>(n), state, key);
    // RC4 keeps the length, so the string can be rewritten in its own buffer.
    Common::RC4Crypt(state, bytes.size(), bytes.data(), bytes.data());
}

// The class name in the final call pins it to the RC4 code above, even if a derived class
// overrides EncryptString.
void StdSecurityHandler::DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                       std::uint16_t gen_num)
{
    if (m_crypt_version == 4) {
        if (mp_str_handler) {
            mp_str_handler->DecryptString(bytes, obj_num, gen_num);
        }
        return;
    }
    // RC4 is its own inverse.
    StdSecurityHandler::EncryptString(bytes, obj_num, gen_num);
}

SecurityHandler* StdSecurityHandler::Clone()
{
    auto* copy = new StdSecurityHandler(*this);
    // The copy constructor leaves this flag clear. Set, it makes CreateEncryptDict on the clone
    // build a new dictionary instead of returning the existing one.
    copy->m_modified = true;
    return copy;
}

bool StdSecurityHandler::IsAESStreams()
{
    // The cast gives null for a null pointer, so a missing stream handler counts as not AES.
    return m_crypt_version == 4 && dynamic_cast<AESV2CryptHandler*>(mp_stm_handler) != nullptr;
}

// Returns the current dictionary if nothing was modified, otherwise builds a new one. The order
// matters: the document key hashes O, P and the file identifier, so the new ID and O must be in
// the members before U and the key are computed.
Obj* StdSecurityHandler::CreateEncryptDict(SDFDoc* doc)
{
    if (!m_modified) {
        return mp_encrypt_dict;
    }
    Obj* dict = doc->CreateIndirectDict();
    Obj* trailer = doc->GetTrailer();
    trailer->Put("Encrypt", dict);
    mp_encrypt_dict = dict;

    dict->PutNumber("P", m_p);

    // A new file identifier, the same in both places of the ID array.
    std::uint8_t id[16];
    doc->GenerateID(id);
    Obj* ids = trailer->PutArray("ID");
    ids->PushBackString(id);
    ids->PushBackString(id);
    m_file_id.assign(id, id + 16);

    std::uint8_t padded_user[32];
    PadPassword(m_user_pwd.data(), m_user_pwd.size(), padded_user);
    // Without an owner password the user password takes its place, so that O can still be
    // computed.
    const std::vector<std::uint8_t>& owner = m_owner_pwd.empty() ? m_user_pwd : m_owner_pwd;
    const StdPasswordParams for_o = GetPasswordParams(m_rev_num, m_key_length);
    ComputeOwnerKey(for_o, owner.data(), owner.size(), padded_user, m_o);
    dict->Put("O", new Str(m_o, 32));

    // Written only when false, because Initialize reads a missing entry as true.
    if (m_rev_num == 4 && !m_encrypt_metadata) {
        dict->PutBool("EncryptMetadata", false);
    }

    const StdPasswordParams for_u = GetPasswordParams(m_rev_num, m_key_length);
    // Besides U this renews m_doc_key, the key for encrypting the objects of this save; the old
    // one no longer fits the new O and ID.
    ComputeUserKey(for_u, m_user_pwd.data(), m_user_pwd.size(), m_doc_key, m_u);
    dict->Put("U", new Str(m_u, 32));

    dict->PutName("Filter", "Standard");
    dict->PutNumber("R", m_rev_num);
    dict->PutNumber("V", m_crypt_version);
    // In bits, so 16 bytes are written as 128. V 1 needs no entry, as its key is fixed at 40 bits.
    if (m_crypt_version >= 2 && m_crypt_version <= 4) {
        dict->PutNumber("Length", m_key_length * 8);
    }

    // Whatever crypt filters the handler had before, the new dictionary gets a single AESV2 filter
    // for both strings and streams.
    if (m_crypt_version == 4) {
        Obj* cf = dict->PutDict("CF");
        Obj* std_cf = cf->PutDict("StdCF");
        std_cf->PutName("AuthEvent", "DocOpen");
        std_cf->PutName("CFM", "AESV2");
        // In bytes here, unlike the Length in bits of the dictionary itself.
        std_cf->PutNumber("Length", 16);
        dict->PutName("StmF", "StdCF");
        dict->PutName("StrF", "StdCF");
        // This destroys the handlers that mp_str_handler and mp_stm_handler may point to, so both
        // must be set again right after it.
        m_crypt_handlers.clear();
        auto aes = std::make_unique<AESV2CryptHandler>(m_doc_key);
        mp_str_handler = aes.get();
        mp_stm_handler = aes.get();
        // Taken before the move below empties `aes`; the map owns the handler from then on.
        SecurityHandler* handler = aes.get();
        m_crypt_handlers["StdCF"] = std::move(aes);
        // Called last, once the dictionary has its CF, StmF and StrF entries and the map holds the
        // handler.
        handler->Initialize(doc, dict, this);
    }
    return dict;
}

}  // namespace SDF
}  // namespace mvn
