// The security handler interface, the registry, the standard handler's password algorithms
// (checked against keys and values of files written by other programs), its Encrypt
// dictionary reading and writing, and the crypt handlers of V 4 documents.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/DefaultSecurityHandler.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ErrorLog.h"
#include "SDF/NoneCryptHandler.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/StdSecurityHandler.h"
#include "SDF/Str.h"
#include "SDF/V2CryptHandler.h"
#include "Support/Bytes.h"
#include "Support/Errors.h"

using namespace mvn::SDF;
using Bytes = std::vector<std::uint8_t>;
using mvn::test::ExpectError;
using mvn::test::FromHex;
using mvn::test::ToHex;

namespace {

// Copies the characters without a terminating zero, so an empty password gives size 0 and not one
// zero byte.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- GetPermission --------------------------------------------------------------------------

class CountingHandler : public SecurityHandler {
public:
    // Passes 40 bits and version 1 to the base, which BaseFields reads back as 5 bytes and 1. The
    // two flags fix the answers of TestPermission and RequestAuthorization, so a test picks the
    // path through GetPermission.
    CountingHandler(bool test_result, bool request_result)
        : SecurityHandler(40, 1, "Counting"), m_test(test_result), m_request(request_result)
    {
    }
    void OnAuthorizationFailed() override { ++failures; }
    bool TestPermission(Permission) override
    {
        ++tests;
        return m_test;
    }
    bool RequestAuthorization(Permission) override
    {
        ++requests;
        return m_request;
    }
    bool AskPermission(Permission) override { return false; }
    Obj* CreateEncryptDict(SDFDoc*) override { return nullptr; }
    void Initialize(SDFDoc*, Obj*, StdSecurityHandler*) override {}
    mvn::Filters::Filter* CreateEncryptFilter(mvn::Filters::Filter* f, std::uint32_t,
                                              std::uint16_t) override
    {
        return f;
    }
    mvn::Filters::Filter* CreateDecryptFilter(mvn::Filters::Filter* f, std::uint32_t,
                                              std::uint16_t) override
    {
        return f;
    }
    void EncryptString(Bytes&, std::uint32_t, std::uint16_t) override {}
    void DecryptString(Bytes&, std::uint32_t, std::uint16_t) override {}
    SecurityHandler* Clone() override { return new CountingHandler(m_test, m_request); }

    int tests = 0;
    int requests = 0;
    int failures = 0;

private:
    bool m_test;
    bool m_request;
};

// Uses the three counters to pin down how GetPermission combines the virtual calls: test first,
// ask for credentials only after a refusal, and give up after three rounds.
TEST(SecurityHandler, GetPermissionRounds)
{
    // The test fails while credentials keep coming: one test up front, then three rounds with one
    // request, one more test and one failure report each, which makes 4, 3 and 3.
    CountingHandler refuse_always(false, true);
    EXPECT_FALSE(refuse_always.GetPermission(SecurityHandler::e_doc_open));
    EXPECT_EQ(refuse_always.tests, 4);
    EXPECT_EQ(refuse_always.requests, 3);
    EXPECT_EQ(refuse_always.failures, 3);

    // A refused request ends the loop at once. No new credentials were tried, so no failure is
    // reported and the test is not repeated.
    CountingHandler no_credentials(false, false);
    EXPECT_FALSE(no_credentials.GetPermission(SecurityHandler::e_doc_open));
    EXPECT_EQ(no_credentials.tests, 1);
    EXPECT_EQ(no_credentials.requests, 1);
    EXPECT_EQ(no_credentials.failures, 0);

    // When the first test passes, nothing is requested, even though this handler would have
    // refused the request.
    CountingHandler grant(true, false);
    EXPECT_TRUE(grant.GetPermission(SecurityHandler::e_doc_open));
    EXPECT_EQ(grant.tests, 1);
    EXPECT_EQ(grant.requests, 0);
}

TEST(SecurityHandler, BaseFields)
{
    CountingHandler h(true, true);
    EXPECT_EQ(h.GetKeyLength(), 5);
    EXPECT_EQ(h.GetCryptVersion(), 1);
    EXPECT_STREQ(h.GetFilterName(), "Counting");
    EXPECT_FALSE(h.IsModified());
    h.SetModified(true);
    // 41 bits give 48 / 8 = 6 bytes. V 3 is used because V 1 refuses every length but 40.
    EXPECT_TRUE(h.IsModified());
    // (bits + 7) / 8
    EXPECT_EQ(StdSecurityHandler(3, 41).GetKeyLength(), 6);
}

// ---- Registry -------------------------------------------------------------------------------

SecurityHandler* MakeCounting(const char*, int, int) { return new CountingHandler(true, false); }

TEST(SecurityManager, RegistryEntries)
{
    // The registry is shared by the whole process, so entries left by an earlier test are dropped
    // before the built-in handler is looked up.
    SecurityManager::Terminate();
    // The caller owns the handler the registry makes, which is why it goes straight into a
    // unique_ptr.
    std::unique_ptr<SecurityHandler> h(
        SecurityManager::Instance().GetSecurityHandler("Standard", 128, 2));
    ASSERT_NE(dynamic_cast<DefaultSecurityHandler*>(h.get()), nullptr);
    EXPECT_EQ(h->GetKeyLength(), 16);
    EXPECT_EQ(h->GetCryptVersion(), 2);

    ExpectError([] { SecurityManager::Instance().GetSecurityHandler("Foo", 40, 1); },
                "Requested security handler was not found.", "false");

    // Registering under a name that is already taken replaces the entry. MakeCounting ignores the
    // name and both numbers it is given, so only the type of the result is checked below.
    SecurityManager::Instance().Register("Standard", {"Replacement", &MakeCounting});
    h.reset(SecurityManager::Instance().GetSecurityHandler("Standard", 40, 1));
    EXPECT_NE(dynamic_cast<CountingHandler*>(h.get()), nullptr);

    // After Terminate the built-in handler is back.
    SecurityManager::Terminate();
    h.reset(SecurityManager::Instance().GetSecurityHandler("Standard", 40, 1));
    EXPECT_NE(dynamic_cast<DefaultSecurityHandler*>(h.get()), nullptr);
    // Leaves the built-in entries behind for the tests that run later in this process.
    SecurityManager::Terminate();
}

// ---- Key lengths ----------------------------------------------------------------------------

TEST(StdSecurityHandler, KeyLengthChecks)
{
    ExpectError([] { StdSecurityHandler(1, 128); },
                "The encryption algorithm V=1 supports only 40 bits keys.", "false");
    // 32 bits would be 4 bytes, under the 40-bit minimum PDF sets for this version.
    ExpectError([] { StdSecurityHandler(2, 32); }, "Invalid key length for V=2 encryption.",
                "false");
    // Above 128 bits the key would not fit the 16-byte document key.
    ExpectError([] { StdSecurityHandler(2, 256); }, "Invalid key length for V=2 encryption.",
                "false");
    // V 4 has a message of its own, so the same 256 bits are refused with another text than under
    // V 2.
    ExpectError([] { StdSecurityHandler(4, 256); }, "Invalid key length for AES encryption.",
                "false");
    EXPECT_EQ(StdSecurityHandler(2, 128).GetKeyLength(), 16);
    EXPECT_EQ(StdSecurityHandler(1, 40).GetKeyLength(), 5);
    // Versions without a rule keep the key within 5 to 16 bytes.
    EXPECT_EQ(StdSecurityHandler(3, 0).GetKeyLength(), 5);
    // 1024 bits would be 128 bytes. Without a rule for V 0 the length is cut to 16 and not
    // refused, just as 0 bits are raised to 5 above.
    EXPECT_EQ(StdSecurityHandler(0, 1024).GetKeyLength(), 16);
}

// ---- Password algorithms against other programs' files --------------------------------------

struct PasswordCase {
    // Names the case and also becomes the suffix of the generated test name.
    const char* what;
    int revision;
    // In bytes, not bits: 5 for a 40-bit key and 16 for a 128-bit one.
    int key_length;
    // O, U, the ID and the expected key are hex text, while the two passwords are plain
    // characters.
    const char* o;
    const char* u;
    // P as a signed 32-bit number. Its bytes are hashed into the document key, so a wrong value
    // makes both passwords fail.
    std::int32_t p;
    const char* id;
    const char* user_password;
    const char* owner_password;
    const char* key;  // the document key the other program reports
};

class PasswordAlgorithms : public ::testing::TestWithParam<PasswordCase> {};

// Runs the password checks in both directions for one file: each password must be accepted and
// must yield the same document key, a wrong one must be refused by both checks, and O must be
// reproducible.
TEST_P(PasswordAlgorithms, ProveBothPasswordsAndDeriveTheKey)
{
    const PasswordCase& c = GetParam();
    // The parameter structure below gets raw pointers into these three vectors, so they have to
    // live until the last call that uses it.
    const Bytes o = FromHex(c.o);
    const Bytes u = FromHex(c.u);
    const Bytes id = FromHex(c.id);
    StdPasswordParams params;
    params.revision = c.revision;
    params.key_length = c.key_length;
    params.owner_key = o.data();
    params.user_key = u.data();
    params.permissions = c.p;
    params.file_id = id.data();
    params.file_id_length = id.size();

    const Bytes user = Text(c.user_password);
    const Bytes owner = Text(c.owner_password);
    std::uint8_t key[16] = {};
    EXPECT_TRUE(CheckUserPassword(params, user.data(), user.size(), key));
    // Only key_length bytes are compared. For a 40-bit case that is the first 5 of the 16-byte
    // buffer.
    EXPECT_EQ(ToHex(key, static_cast<std::size_t>(c.key_length)), c.key);
    // Clears the key of the user check. Otherwise the next comparison could pass on the old bytes
    // even if the owner check wrote none.
    std::memset(key, 0, sizeof key);
    // The owner password unlocks O, which holds the padded user password, and the document key is
    // then derived from that. Hence both checks must end in the same key.
    EXPECT_TRUE(CheckOwnerPassword(params, owner.data(), owner.size(), key));
    EXPECT_EQ(ToHex(key, static_cast<std::size_t>(c.key_length)), c.key);

    // The owner password is no user password (unless both are the same), nor is a wrong one.
    const Bytes wrong = Text("wrong");
    EXPECT_FALSE(CheckUserPassword(params, wrong.data(), wrong.size(), key));
    EXPECT_FALSE(CheckOwnerPassword(params, wrong.data(), wrong.size(), key));

    // O recomputed from the two passwords.
    std::uint8_t padded_user[32];
    std::uint8_t recovered[32];
    // RC4 XORs its input with a key stream, so running the same steps twice restores the input.
    // The first call turns O into the padded user password and the second turns that back into O.
    // The 20 passes of revision 3 keep this property, because XORs can be applied in any order.
    // The last result lands in padded_user.
    ComputeOwnerKey(params, owner.data(), owner.size(), o.data(), recovered);
    ComputeOwnerKey(params, owner.data(), owner.size(), recovered, padded_user);
    EXPECT_EQ(ToHex(padded_user, 32), c.o);
}

// Revision 2 fills all 32 bytes of U. From revision 3 on only the first 16 are computed and the
// rest is filler, which is why U of the third case can end in 16 zero bytes and still match.
INSTANTIATE_TEST_SUITE_P(
    Files, PasswordAlgorithms,
    ::testing::Values(
        // RC4 40-bit, revision 2 (corpus file enc-rc4-40-r2-user-view-owner-master.pdf).
        PasswordCase{"r2", 2, 5, "57042b8765359e1adeed83b59313b78219a024ea5d6f676719076513bfe00202",
                     "a8fc291a1fb00f10fd255b84e39e5b0cc840d80973c478570af871f5a552bcfa", -64,
                     "66d36a30a97e0f16f39955c6221e0c2a", "view", "master", "14dc26c47f"},
        // RC4 128-bit, revision 3 (enc-rc4-128-r3-user-view-owner-master.pdf).
        PasswordCase{"r3", 3, 16,
                     "1d1ff7011663408661b4e24dcc3db7f376f0fb37e02315869a2bc769442d356a",
                     "b1b69d3ca429a6fa7a6f27d64de7cd5391f1dd59d88e5b6e5e0a7954217a8f78", -3104,
                     "66d36a30a97e0f16f39955c6221e0c2a", "view", "master",
                     "6ed8aa237fd871aaafd96f3405d0cdd3"},
        // RC4 40-bit under revision 3: each of the 50 rounds hashes the 5 key bytes only
        // (a file other readers open; 16-byte rounds derive another key).
        PasswordCase{"r3-40", 3, 5,
                     "e68c014b41039b5454392ff0b912c86bd1b08d5b15c9225a33e5b84de041eba9",
                     "699115ca92ca9f7a97745e3662de182700000000000000000000000000000000", -4,
                     "000102030405060708090a0b0c0d0e0f", "", "own", "13711e9af7"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in the names of parameterised
        // tests, so the hyphen of "r3-40" has to go.
        return std::string(info.param.what) == "r3-40" ? std::string("r3_40")
                                                       : std::string(info.param.what);
    });

// Checks only the returned key length, which is min(n + 5, 16) for an n-byte document key; the key
// bytes in out are not compared.
TEST(PasswordAlgorithms, ObjectKeys)
{
    const Bytes key = FromHex("14dc26c47f");
    std::uint8_t out[16];
    // MD5 of the key, 3 bytes of the number and 2 of the generation: n + 5 bytes kept.
    EXPECT_EQ(ComputeObjectKey(key.data(), 5, 0x123456, 0x0102, false, out), 10);
    const Bytes aes_key = FromHex("472eba477cbc8eaf6aad19b579e93d5a");
    // 16 + 5 = 21 is more than an MD5 digest holds, so the length stops at 16. The AES flag adds
    // salt to the hash but does not change the length, as the next line shows.
    EXPECT_EQ(ComputeObjectKey(aes_key.data(), 16, 7, 0, true, out), 16);
    EXPECT_EQ(ComputeObjectKey(aes_key.data(), 16, 7, 0, false, out), 16);
}

// ---- Encrypt dictionaries -------------------------------------------------------------------

// A new document whose trailer has the ID, with an Encrypt dictionary made from `entries`
// (PDF syntax inside << >>).
class EncryptDoc {
public:
    // The default ID is the one of the first two password cases. The ID is hashed into the
    // document key, so the O and U values used below open only together with it.
    explicit EncryptDoc(const std::string& id_hex = "66d36a30a97e0f16f39955c6221e0c2a")
    {
        Obj* ids = doc.GetTrailer()->PutArray("ID");
        const Bytes id = FromHex(id_hex);
        ids->PushBackString(id.data());
        ids->PushBackString(id.data());
        // The dictionary is not entered in the trailer as Encrypt. Tests hand it to Initialize
        // themselves and can change its entries before that.
        encrypt = doc.CreateIndirectDict();
    }
    SDFDoc doc;
    // Belongs to doc, so it must not be used once the document is gone.
    Obj* encrypt;
};

// Takes the value as hex because O and U are binary and may contain zero bytes.
void PutString(Obj* dict, const char* key, const std::string& hex)
{
    dict->Put(key, new Str(FromHex(hex)));
}

// O belongs with P -4, the 128-bit length and the default ID of EncryptDoc: all of them are hashed
// into the document key, and U is what the result is checked against. Changing one of them alone
// makes the empty password fail.
const char kAesO[] = "36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b";
const char kAesU[] = "32c27288b9ec6a4fab94e6188828595c0122456a91bae5134273a6db134c87c4";

// The Encrypt dictionary of enc-aes128-v4-empty-user.pdf (user password empty).
void MakeAesDict(Obj* d, const char* cfm = "AESV2")
{
    d->PutName("Filter", "Standard");
    d->PutNumber("V", 4);
    d->PutNumber("R", 4);
    // This Length counts bits, whereas the one inside StdCF below counts bytes, so 128 and 16
    // describe the same key.
    d->PutNumber("Length", 128);
    d->PutNumber("P", -4);
    PutString(d, "O", kAesO);
    PutString(d, "U", kAesU);
    // PutDict returns the dictionary it has just added, so the chained call ends at the inner
    // StdCF.
    Obj* std_cf = d->PutDict("CF")->PutDict("StdCF");
    std_cf->PutName("AuthEvent", "DocOpen");
    std_cf->PutName("CFM", cfm);
    std_cf->PutNumber("Length", 16);
    // Streams and strings name the same crypt filter, which lets the handler use a single crypt
    // handler for both.
    d->PutName("StmF", "StdCF");
    d->PutName("StrF", "StdCF");
}

// The Encrypt dictionary of enc-rc4-40-r2-user-view-owner-master.pdf.
void MakeR2Dict(Obj* d)
{
    // These entries match the "r2" password case, so "view" is the user password and "master" the
    // owner password.
    d->PutName("Filter", "Standard");
    d->PutNumber("V", 1);
    d->PutNumber("R", 2);
    d->PutNumber("Length", 40);
    d->PutNumber("P", -64);
    PutString(d, "O", "57042b8765359e1adeed83b59313b78219a024ea5d6f676719076513bfe00202");
    PutString(d, "U", "a8fc291a1fb00f10fd255b84e39e5b0cc840d80973c478570af871f5a552bcfa");
}

// Each case spoils one entry of a dictionary that is otherwise accepted, so the expected message
// can only come from that entry. Revisions 2 to 4 are supported, and 1 and 5 are the nearest
// values on either side.
TEST(StdSecurityHandler, InitializeRefusals)
{
    const struct {
        const char* what;
        // Applied after MakeR2Dict has filled the dictionary and before Initialize reads it.
        std::function<void(Obj*)> change;
        const char* message;
        const char* condition;
    } cases[] = {
        {"R 1", [](Obj* d) { d->PutNumber("R", 1); },
         "Specified revision of standard security handler is not supported.",
         "m_rev_num>1 && m_rev_num<5"},
        {"R 5", [](Obj* d) { d->PutNumber("R", 5); },
         "Specified revision of standard security handler is not supported.",
         "m_rev_num>1 && m_rev_num<5"},
        {"O 31", [](Obj* d) { d->Put("O", new Str(Bytes(31, 1))); },
         "Owner key is not 32 bytes long.", "str->Size() == 32"},
        {"U 33", [](Obj* d) { d->Put("U", new Str(Bytes(33, 1))); },
         "User key is not 32 bytes long.", "str->Size() == 32"},
        {"no P", [](Obj* d) { d->Erase("P"); }, "The dictionary does not contain required key: P",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case, so that one change cannot carry over into the next.
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        c.change(e.encrypt);
        // Built outside the checked lambda: version 1 with 40 bits is accepted by the constructor,
        // so the error has to come from Initialize.
        StdSecurityHandler h(1, 40);
        ExpectError([&] { h.Initialize(&e.doc, e.encrypt, nullptr); }, c.message, c.condition);
    }
}

TEST(StdSecurityHandler, PermissionsFromP)
{
    // 4294967292 is 2^32 - 4, the unsigned spelling of -4. Both have the bits 0xFFFFFFFC and must
    // read as the same permissions.
    for (double p : {-4.0, 4294967292.0}) {
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        e.encrypt->PutNumber("R", 4.9);  // read as 4
        e.encrypt->PutNumber("P", p);
        StdSecurityHandler h(1, 40);
        h.Initialize(&e.doc, e.encrypt, nullptr);
        EXPECT_EQ(h.GetRevision(), 4);
        EXPECT_EQ(h.GetPermissions(), -4);
        // -4 clears only the two lowest bits, so each permission from 3 to 10 finds its bit set.
        // No password is involved; P alone decides.
        for (int perm = 3; perm <= 10; ++perm) {
            EXPECT_TRUE(h.TestPermission(static_cast<SecurityHandler::Permission>(perm))) << perm;
        }
        // 0 and 11 lie outside the range that is read from P and are refused, however many bits
        // are set.
        EXPECT_FALSE(h.TestPermission(static_cast<SecurityHandler::Permission>(0)));
        EXPECT_FALSE(h.TestPermission(static_cast<SecurityHandler::Permission>(11)));
    }
    // One bit at a time: permission -> bit of P (counted from 1).
    const int bits[] = {0, 0, 0, 4, 3, 12, 5, 6, 9, 10, 11};
    // The first three entries of bits are placeholders, so that a permission number can serve as
    // the index.
    for (int perm = 3; perm <= 10; ++perm) {
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        // Permission 3 uses bit 4, so P is 1 << 3 = 8; permission 5 uses bit 12, so P is 2048.
        e.encrypt->PutNumber("P", static_cast<double>(1u << (bits[perm] - 1)));
        StdSecurityHandler h(1, 40);
        h.Initialize(&e.doc, e.encrypt, nullptr);
        // Asks for all eight permissions each time. Checking only the matching one would miss two
        // permissions that share a bit.
        for (int other = 3; other <= 10; ++other) {
            EXPECT_EQ(h.TestPermission(static_cast<SecurityHandler::Permission>(other)),
                      other == perm)
                << perm << " " << other;
        }
    }
}

// The user password opens the document without owner access, the owner password gives both, and an
// empty or wrong one gives neither.
TEST(StdSecurityHandler, OpeningPasswords)
{
    const struct {
        const char* password;
        bool opens;
        bool owner;
    } cases[] = {
        {"view", true, false}, {"master", true, true}, {"", false, false}, {"wrong", false, false}};
    for (const auto& c : cases) {
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        // This constructor takes version, password and bits. The one in CallbacksNeedCallerData
        // takes name, bits and version, so the numbers change places.
        DefaultSecurityHandler h(1, c.password, 40);
        h.Initialize(&e.doc, e.encrypt, nullptr);
        EXPECT_EQ(h.GetPermission(SecurityHandler::e_doc_open), c.opens) << c.password;
        EXPECT_EQ(h.TestPermission(SecurityHandler::e_owner_access), c.owner) << c.password;
    }
}

// Counts the password tests a default handler makes.
class CountingDefault : public DefaultSecurityHandler {
public:
    using DefaultSecurityHandler::DefaultSecurityHandler;
    // GetPermission reaches this override through the virtual call, so it sees each attempt, while
    // the base class still gives the real answer.
    bool TestPermission(Permission p) override
    {
        ++tests;
        return DefaultSecurityHandler::TestPermission(p);
    }
    int tests = 0;
};

TEST(DefaultSecurityHandler, RetriesOnlyNonEmptyPasswords)
{
    {
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        CountingDefault h(1, "wrong", 40);
        h.Initialize(&e.doc, e.encrypt, nullptr);
        EXPECT_FALSE(h.GetPermission(SecurityHandler::e_doc_open));
        // One test up front and three retries. The handler offers the same "wrong" again each time
        // it is asked for authorization.
        EXPECT_EQ(h.tests, 4);
    }
    {
        EncryptDoc e;
        MakeR2Dict(e.encrypt);
        CountingDefault h(1, "", 40);
        h.Initialize(&e.doc, e.encrypt, nullptr);
        EXPECT_FALSE(h.GetPermission(SecurityHandler::e_doc_open));
        // An empty password counts as having nothing to offer, so the request is refused and the
        // loop ends after the first test.
        EXPECT_EQ(h.tests, 1);
    }
}

struct CallbackLog {
    int released = 0;
    int tested = 0;
    int failed = 0;
};

TEST(DefaultSecurityHandler, CallbacksNeedCallerData)
{
    // Declared outside the inner block because the handler's destructor still writes to it through
    // the release callback.
    CallbackLog log;
    {
        DefaultSecurityHandler h("Standard", 40, 1);
        EXPECT_STREQ(h.GetFilterName(), "Standard");
        // The lambdas capture nothing and reach the log only through the data pointer, which is
        // the pointer given to SetCallerData.
        h.SetTestCallback([](void* data, int) {
            ++static_cast<CallbackLog*>(data)->tested;
            return 1;
        });
        h.SetReleaseCallback([](void* data) { ++static_cast<CallbackLog*>(data)->released; });
        h.SetFailureCallback([](void* data) { ++static_cast<CallbackLog*>(data)->failed; });
        // Without caller data the callbacks are ignored: the standard handler answers.
        EXPECT_FALSE(h.TestPermission(static_cast<SecurityHandler::Permission>(11)));
        h.OnAuthorizationFailed();
        EXPECT_EQ(log.tested, 0);
        EXPECT_EQ(log.failed, 0);
        // The callbacks were set earlier but only take effect from here on.
        h.SetCallerData(&log);
        // The standard handler has just refused permission 11, so a true answer can only come from
        // the callback.
        EXPECT_TRUE(h.TestPermission(static_cast<SecurityHandler::Permission>(11)));
        EXPECT_EQ(log.tested, 1);
        h.OnAuthorizationFailed();
        EXPECT_EQ(log.failed, 1);
    }
    // Leaving the block destroyed the handler, which released the caller data exactly once.
    EXPECT_EQ(log.released, 1);
}

TEST(DefaultSecurityHandler, CloneIsAPlainStandardHandler)
{
    EncryptDoc e;
    MakeR2Dict(e.encrypt);
    DefaultSecurityHandler h(1, "view", 40);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    // The password has to be accepted before cloning, since the clone is given none and can only
    // work with a key that is already derived.
    ASSERT_TRUE(h.GetPermission(SecurityHandler::e_doc_open));
    std::unique_ptr<SecurityHandler> clone(h.Clone());
    // The clone is of the base type, without the stored password and the callbacks of the default
    // handler.
    EXPECT_EQ(dynamic_cast<DefaultSecurityHandler*>(clone.get()), nullptr);
    ASSERT_NE(dynamic_cast<StdSecurityHandler*>(clone.get()), nullptr);
    // Modified is the state in which CreateEncryptDict writes a dictionary, as the tests further
    // down show.
    EXPECT_TRUE(clone->IsModified());
    // The clone decrypts as the source does.
    Bytes a = Text("some string");
    Bytes b = a;
    h.EncryptString(a, 12, 0);
    clone->EncryptString(b, 12, 0);
    // The ciphertexts can be compared directly because RC4 adds no initialisation vector: the same
    // key, object number and generation give the same bytes.
    EXPECT_EQ(a, b);
    clone->DecryptString(b, 12, 0);
    EXPECT_EQ(b, Text("some string"));
}

// ---- V 4 --------------------------------------------------------------------------------------

TEST(StdSecurityHandler, AesDocumentWithEmptyUserPassword)
{
    EncryptDoc e;
    MakeAesDict(e.encrypt);
    DefaultSecurityHandler h(4, "", 128);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    EXPECT_TRUE(h.IsAESStreams());
    // Must come before the key is read below, since the document key is derived while the password
    // is tested.
    ASSERT_TRUE(h.GetPermission(SecurityHandler::e_doc_open));
    // The empty password is also the owner password of this file.
    EXPECT_TRUE(h.TestPermission(SecurityHandler::e_owner_access));
    auto* aes = dynamic_cast<AESV2CryptHandler*>(h.GetStreamCryptHandler());
    ASSERT_NE(aes, nullptr);
    EXPECT_EQ(ToHex(aes->GetKey(), 16), "472eba477cbc8eaf6aad19b579e93d5a");
    // StmF and StrF both name StdCF, so one handler object serves both.
    EXPECT_EQ(h.GetStringCryptHandler(), aes);

    DefaultSecurityHandler wrong(4, "nope", 128);
    wrong.Initialize(&e.doc, e.encrypt, nullptr);
    EXPECT_FALSE(wrong.GetPermission(SecurityHandler::e_doc_open));
}

TEST(StdSecurityHandler, CryptFilterKinds)
{
    // "Identity" makes no handler; a filter without CFM passes data unchanged.
    EncryptDoc e;
    MakeAesDict(e.encrypt, "V2");
    Obj* cf = e.encrypt->FindObj("CF");
    // StmF and StrF name neither this entry nor "Plain". They are here to show that Initialize
    // accepts them and still picks StdCF for streams.
    cf->PutDict("Identity")->PutName("CFM", "V2");
    cf->PutDict("Plain");
    StdSecurityHandler h(4, 128);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    auto* v2 = dynamic_cast<V2CryptHandler*>(h.GetStreamCryptHandler());
    ASSERT_NE(v2, nullptr);
    // The Encrypt dictionary's Length 128 gives a 16-byte key.
    EXPECT_EQ(v2->GetKeyLength(), 16);
    // The crypt handler points back to the security handler that created it.
    EXPECT_EQ(v2->GetParent(), &h);
    EXPECT_STREQ(v2->GetFilterName(), "Standard");

    NoneCryptHandler none;
    EXPECT_STREQ(none.GetFilterName(), "Standard");
    EXPECT_TRUE(none.TestPermission(SecurityHandler::e_doc_open));
    mvn::Filters::MemoryFilter* input = new mvn::Filters::MemoryFilter(64, true);
    // The filter comes back unwrapped, so this unique_ptr owns input itself and input must not be
    // deleted separately.
    std::unique_ptr<mvn::Filters::Filter> same(none.CreateDecryptFilter(input, 1, 0));
    EXPECT_EQ(same.get(), input);
    Bytes s = Text("plain");
    none.DecryptString(s, 1, 0);
    EXPECT_EQ(s, Text("plain"));
    EXPECT_STREQ(AESV2CryptHandler().GetFilterName(), "Standard");
}

// The Length of the Encrypt dictionary decides, not the one in StdCF: that stays at 16 throughout,
// yet 40 bits at the top give a 5-byte key.
TEST(V2CryptHandler, KeyLengthFromTheEncryptDictionary)
{
    EncryptDoc e;
    MakeAesDict(e.encrypt, "V2");
    e.encrypt->PutNumber("Length", 40);
    V2CryptHandler h;
    h.Initialize(&e.doc, e.encrypt, nullptr);
    EXPECT_EQ(h.GetKeyLength(), 5);
    // With the entry gone the key is 16 bytes long.
    e.encrypt->Erase("Length");
    V2CryptHandler h2;
    h2.Initialize(&e.doc, e.encrypt, nullptr);
    EXPECT_EQ(h2.GetKeyLength(), 16);
}

// Covers both ways of leaving data unencrypted in V 4: the reserved name Identity for strings and
// a missing entry for streams. Both give a null crypt handler, which the string and filter calls
// must cope with.
TEST(StdSecurityHandler, V4WithoutCryptFilterForDataLeavesItUnchanged)
{
    EncryptDoc e;
    MakeAesDict(e.encrypt);
    e.encrypt->PutName("StrF", "Identity");
    e.encrypt->Erase("StmF");
    StdSecurityHandler h(4, 128);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    EXPECT_EQ(h.GetStringCryptHandler(), nullptr);
    EXPECT_EQ(h.GetStreamCryptHandler(), nullptr);
    Bytes s = Text("clear");
    h.DecryptString(s, 3, 0);
    EXPECT_EQ(s, Text("clear"));
    auto* input = new mvn::Filters::MemoryFilter(64, true);
    // With no stream handler the input is returned as it is, so f takes ownership of input.
    std::unique_ptr<mvn::Filters::Filter> f(h.CreateDecryptFilter(input, 3, 0));
    EXPECT_EQ(f.get(), input);
}

TEST(StdSecurityHandler, CloneOfV4HasItsOwnCryptHandlers)
{
    EncryptDoc e;
    MakeAesDict(e.encrypt);
    // Held by pointer so that the source can be destroyed in the middle of the test.
    auto source = std::make_unique<DefaultSecurityHandler>(4, "", 128);
    source->Initialize(&e.doc, e.encrypt, nullptr);
    ASSERT_TRUE(source->GetPermission(SecurityHandler::e_doc_open));
    std::unique_ptr<SecurityHandler> clone_base(source->Clone());
    auto* clone = dynamic_cast<StdSecurityHandler*>(clone_base.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsModified());
    ASSERT_NE(clone->GetStreamCryptHandler(), nullptr);
    // A shared crypt handler would be freed together with the source and leave the clone with a
    // dangling pointer.
    EXPECT_NE(clone->GetStreamCryptHandler(), source->GetStreamCryptHandler());
    EXPECT_EQ(clone->GetStringCryptHandler(), clone->GetStreamCryptHandler());
    auto* aes = dynamic_cast<AESV2CryptHandler*>(clone->GetStreamCryptHandler());
    // For the same reason the parent has to be the clone and not the handler it was copied from.
    EXPECT_EQ(aes->GetParent(), clone);
    EXPECT_EQ(ToHex(aes->GetKey(), 16), "472eba477cbc8eaf6aad19b579e93d5a");

    // The clone keeps working after its source is gone.
    Bytes s = Text("after the source");
    // The source encrypts, is destroyed, and the clone then decrypts under the same object number
    // 5, so the clone must hold the key itself.
    source->EncryptString(s, 5, 0);
    source.reset();
    clone->DecryptString(s, 5, 0);
    EXPECT_EQ(s, Text("after the source"));
    // Authorization is carried over too: nobody gave the clone a password.
    EXPECT_TRUE(clone->TestPermission(SecurityHandler::e_doc_open));
}

// ---- AES strings ------------------------------------------------------------------------------

TEST(AESV2CryptHandler, Strings)
{
    const Bytes key = FromHex("472eba477cbc8eaf6aad19b579e93d5a");
    AESV2CryptHandler h(key.data());
    // The sizes lie on and around the 16-byte block, where the padding changes most.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        Bytes s(n);
        for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<std::uint8_t>(k * 31);
        Bytes enc = s;
        h.EncryptString(enc, 9, 0);
        // 16 bytes of initialisation vector, the data, and 1 to 16 bytes of padding. For n = 15
        // that is 16 + 15 + 1 = 32. For n = 16 a whole block is added, giving 48, because the last
        // byte must always be a padding length.
        EXPECT_EQ(enc.size(), 16 + n + (16 - n % 16)) << n;
        h.DecryptString(enc, 9, 0);
        EXPECT_EQ(enc, s) << n;
    }
    Bytes empty;
    h.DecryptString(empty, 1, 0);
    EXPECT_TRUE(empty.empty());
    // An initialisation vector without data holds no text.
    Bytes iv_only(16, 7);
    h.DecryptString(iv_only, 1, 0);
    EXPECT_TRUE(iv_only.empty());
}

// Damaged AES strings stay within the string, are never passed on encrypted, and are
// recorded when the document collects problems.
TEST(AESV2CryptHandler, DamagedStringsAreRecorded)
{
    // A document that collects problems, with object 3 in its table.
    std::string pdf = "%PDF-1.6\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    // Taken before object 3 is appended, so it is the offset the cross-reference table needs.
    const std::size_t off3 = pdf.size();
    pdf += "3 0 obj\n(x)\nendobj\n";
    const std::size_t xref = pdf.size();
    char lines[200];
    // %010zu pads the offset to ten digits, so each entry keeps the 20 bytes the format demands.
    // Object 1 starts at 9, just behind the 9-byte header line, and object 2 is marked free.
    std::snprintf(lines, sizeof lines,
                  "xref\n0 4\n0000000000 65535 f\r\n0000000009 00000 n\r\n0000000000 00000 f\r\n"
                  "%010zu 00000 n\r\n",
                  off3);
    pdf += lines;
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    auto* mem = new mvn::Filters::MemoryFilter(pdf.size(), false);
    std::memcpy(mem->Begin(), pdf.data(), pdf.size());
    // Consume marks the copied bytes as filled. After that the filter is switched to input, so
    // that the document can read them.
    mem->Consume(pdf.size());
    mem->SetAsInputFilter();
    SDFDoc doc(mem, false, 1);

    const Bytes key = FromHex("472eba477cbc8eaf6aad19b579e93d5a");
    AESV2CryptHandler h(key.data());
    // Gives the handler the document in whose log it records problems. Dictionary and parent are
    // null, and the key from the constructor stays in use.
    h.Initialize(&doc, nullptr, nullptr);
    const ErrorLog& log = doc.GetImpl()->GetErrorLog();

    Bytes good = Text("twenty bytes of text");
    // 20 bytes become 16 for the vector plus 32 of padded data, 48 in all. The sizes below build
    // on this.
    h.EncryptString(good, 3, 0);

    Bytes partial = good;
    // 51 bytes leave 3 that fill no block. They are dropped, and the whole blocks before them
    // still decrypt to the full text.
    partial.insert(partial.end(), {1, 2, 3});
    h.DecryptString(partial, 3, 0);
    EXPECT_EQ(partial, Text("twenty bytes of text"));
    ASSERT_TRUE(log.Has(e_aes_partial_block));
    // The entry lists the object the string belongs to, here number 3.
    EXPECT_EQ(log.Find(e_aes_partial_block)->objects.count(3), 1u);

    // 7 bytes cannot even hold the 16-byte vector, so the string is emptied and not returned as it
    // came.
    Bytes short_string(7, 1);
    h.DecryptString(short_string, 3, 0);
    EXPECT_TRUE(short_string.empty());

    // Wrong key: the padding byte is most likely not a padding length; whatever it is, the
    // result never grows beyond the data.
    AESV2CryptHandler other(FromHex("00112233445566778899aabbccddeeff").data());
    Bytes garbled = good;
    other.DecryptString(garbled, 3, 0);
    // With 48 bytes stored, the result has 32 bytes if no padding is removed and at least 16 if a
    // full block is.
    EXPECT_LE(garbled.size(), good.size() - 16);
    EXPECT_GE(garbled.size(), good.size() - 32);
}

// ---- Writing an Encrypt dictionary -----------------------------------------------------------

TEST(StdSecurityHandler, CreateEncryptDictOnlyWhenModified)
{
    EncryptDoc e;
    MakeR2Dict(e.encrypt);
    StdSecurityHandler h(1, 40);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    // The count is compared after the call to show that no new object was created.
    const std::size_t size = e.doc.XRefSize();
    EXPECT_EQ(h.CreateEncryptDict(&e.doc), e.encrypt);
    EXPECT_EQ(e.doc.XRefSize(), size);
    // Neither initialised nor modified, so there is no dictionary to return and none is written.
    StdSecurityHandler fresh(2, 128);
    EXPECT_EQ(fresh.CreateEncryptDict(&e.doc), nullptr);
}

TEST(StdSecurityHandler, WrittenDictionaryOpensWithItsPasswords)
{
    // V 2 covers RC4 and V 4 covers AES with its crypt filter entries.
    for (int v : {2, 4}) {
        SCOPED_TRACE(v);
        SDFDoc doc;
        StdSecurityHandler writer(v, 128);
        const Bytes user = Text("user");
        // Has to come before CreateEncryptDict, because O and U are computed from the password.
        writer.InitPassword(user.data(), user.size());
        // Without this the call below would return null, as it does for the fresh handler in the
        // test above.
        writer.SetModified(true);
        Obj* dict = writer.CreateEncryptDict(&doc);
        ASSERT_NE(dict, nullptr);
        EXPECT_TRUE(doc.GetTrailer()->FindObj("Encrypt")->IsSameObj(dict));
        // The test adds no ID itself. The document needs one by now, since it is hashed into the
        // key that the reader has to derive again.
        EXPECT_EQ(doc.GetTrailer()->FindObj("ID")->Size(), 2u);
        EXPECT_STREQ(dict->FindObj("Filter")->GetName(), "Standard");
        EXPECT_EQ(dict->FindObj("Length")->GetNumber(), 128);
        EXPECT_EQ(dict->FindObj("O")->Size(), 32u);
        EXPECT_EQ(dict->FindObj("U")->Size(), 32u);
        if (v == 4) {
            EXPECT_TRUE(writer.IsAESStreams());
            EXPECT_STREQ(dict->FindObj("StmF")->GetName(), "StdCF");
            EXPECT_STREQ(dict->FindObj("CF")->FindObj("StdCF")->FindObj("CFM")->GetName(), "AESV2");
        }
        Bytes secret = Text("a string to keep");
        writer.EncryptString(secret, 4, 0);

        // Shares nothing with the writer but the document and the dictionary, so decrypting proves
        // that the written entries are sufficient.
        DefaultSecurityHandler reader(v, "user", 128);
        reader.Initialize(&doc, dict, nullptr);
        ASSERT_TRUE(reader.GetPermission(SecurityHandler::e_doc_open));
        // InitPassword made "user" the owner password too.
        EXPECT_TRUE(reader.TestPermission(SecurityHandler::e_owner_access));
        reader.DecryptString(secret, 4, 0);
        EXPECT_EQ(secret, Text("a string to keep"));

        DefaultSecurityHandler stranger(v, "other", 128);
        stranger.Initialize(&doc, dict, nullptr);
        EXPECT_FALSE(stranger.GetPermission(SecurityHandler::e_doc_open));
    }
}

TEST(StdSecurityHandler, StreamFiltersRoundTrip)
{
    EncryptDoc e;
    MakeR2Dict(e.encrypt);
    DefaultSecurityHandler h(1, "view", 40);
    h.Initialize(&e.doc, e.encrypt, nullptr);
    // The filters need the document key, which exists only after the password has been accepted.
    ASSERT_TRUE(h.GetPermission(SecurityHandler::e_doc_open));
    const std::string text(3000, 'q');
    auto* src = new mvn::Filters::MemoryFilter(text.size(), false);
    std::memcpy(src->Begin(), text.data(), text.size());
    src->Consume(text.size());
    src->SetAsInputFilter();
    std::unique_ptr<mvn::Filters::Filter> enc(h.CreateEncryptFilter(src, 8, 0));
    // release() hands the encrypting filter on to the decrypting one, so that only dec owns the
    // chain. Both use object 8 and generation 0, because the key depends on them.
    std::unique_ptr<mvn::Filters::Filter> dec(h.CreateDecryptFilter(enc.release(), 8, 0));
    mvn::Filters::FilterReader reader(*dec);
    Bytes out;
    // Reading pulls the data through the chain: the source is encrypted, then decrypted, and must
    // arrive unchanged.
    reader.ReadAll(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

}  // namespace
