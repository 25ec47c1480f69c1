// The encrypted files of the corpus (written by other programs): each opens with its
// passwords, refuses wrong ones without an error, and decrypts its strings and the content
// streams of every page.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StdSecurityHandler.h"
#include "Support/Bytes.h"
#include "Support/Corpus.h"

using namespace mvn;
using namespace mvn::SDF;
using mvn::test::ReadAll;

namespace {

const std::string kDir = (test::CorpusDir() / "encrypted").string() + "/";

struct Passwords {
    std::string user;   // "" for the empty password
    std::string owner;  // "" when not known
};

std::map<std::string, Passwords> ReadPasswords()
{
    std::map<std::string, Passwords> out;
    std::ifstream in(kDir + "PASSWORDS.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user, owner;
        std::getline(fields, file, '\t');
        std::getline(fields, user, '\t');
        std::getline(fields, owner, '\t');
        if (file.empty()) continue;
        out[file] = {user == "(empty)" ? "" : user, owner == "(unknown)" ? "" : owner};
    }
    return out;
}

std::unique_ptr<SDFDoc> Open(const std::string& file, int collect_level = 0)
{
    return std::make_unique<SDFDoc>(new Filters::StdFile((kDir + file).c_str()), false,
                                    collect_level);
}

// The decoded content of every page, in page order.
void CollectPages(Obj* node, std::vector<std::string>& pages, std::set<std::uint32_t>& seen)
{
    if (!node || !node->IsDict() ||
        (node->IsIndirect() && !seen.insert(node->GetObjNum()).second)) {
        return;
    }
    Obj* kids = node->FindObj("Kids");
    if (kids && kids->IsArray()) {
        for (std::size_t k = 0; k < kids->Size(); ++k) {
            CollectPages(kids->GetAt(k), pages, seen);
        }
        return;
    }
    std::string content;
    Obj* contents = node->FindObj("Contents");
    if (contents && contents->IsArray()) {
        for (std::size_t k = 0; k < contents->Size(); ++k) {
            content += ReadAll(contents->GetAt(k)->GetDecodedStream()) + "\n";
        }
    } else if (contents) {
        content = ReadAll(contents->GetDecodedStream());
    }
    pages.push_back(content);
}

std::vector<std::string> PageContents(SDFDoc& doc)
{
    std::vector<std::string> pages;
    std::set<std::uint32_t> seen;
    CollectPages(doc.GetRoot()->FindObj("Pages"), pages, seen);
    return pages;
}

// Decrypted page content reads as content: it uses at least one of the common operators.
bool LooksLikeContent(const std::string& content)
{
    for (const char* op : {" Tf", " re", " cm", " Do", " Tj", " TJ", " m\n", " l\n", "BT"}) {
        if (content.find(op) != std::string::npos) return true;
    }
    return false;
}

class EncryptedCorpus : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { MVN_SKIP_WITHOUT_CORPUS(); }
};

TEST_P(EncryptedCorpus, OpensWithItsPasswordsAndDecodesPages)
{
    const std::string file = GetParam();
    const Passwords pw = ReadPasswords().at(file);

    // An empty user password opens the document quietly, when opening.
    auto doc = Open(file, 1);
    DocImpl* impl = doc->GetImpl();
    EXPECT_EQ(impl->GetCryptHandler() != nullptr, pw.user.empty()) << file;

    // A wrong password is refused without an error and leaves the document as it was.
    SecurityHandler* before = impl->GetCryptHandler();
    EXPECT_FALSE(doc->InitStdSecurityHandler("not the password")) << file;
    EXPECT_EQ(impl->GetCryptHandler(), before);

    ASSERT_TRUE(doc->InitStdSecurityHandler(pw.user.c_str())) << file;
    ASSERT_NE(impl->GetCryptHandler(), nullptr);
    ASSERT_NE(impl->GetSecurityHandler(), nullptr);
    EXPECT_FALSE(impl->GetCryptHandler()->IsModified());

    const std::vector<std::string> pages = PageContents(*doc);
    ASSERT_FALSE(pages.empty()) << file;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_TRUE(LooksLikeContent(pages[k])) << file << " page " << k + 1;
    }
    // No damaged encrypted data on the way.
    EXPECT_FALSE(impl->GetErrorLog().Has(201)) << file;
    EXPECT_FALSE(impl->GetErrorLog().Has(202)) << file;

    if (!pw.owner.empty()) {
        auto owner_doc = Open(file);
        ASSERT_TRUE(owner_doc->InitStdSecurityHandler(pw.owner.c_str())) << file;
        EXPECT_TRUE(owner_doc->GetImpl()->GetSecurityHandler()->TestPermission(
            SecurityHandler::e_owner_access));
        EXPECT_EQ(PageContents(*owner_doc), pages) << file;
        // The user password does not prove the owner.
        EXPECT_FALSE(impl->GetSecurityHandler()->TestPermission(SecurityHandler::e_owner_access));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EncryptedCorpus,
    ::testing::Values("enc-aes128-v4-clear-metadata.pdf", "enc-aes128-v4-empty-user.pdf",
                      "enc-rc4-128-r3-user-view-owner-master.pdf", "enc-rc4-40-r2-empty-user.pdf",
                      "enc-rc4-40-r2-user-view-owner-master.pdf",
                      "enc-rc4-r3-images-empty-user.pdf", "enc-rc4-v4-cryptfilter-empty-user.pdf"),
    [](const auto& info) {
        std::string name = info.param.substr(0, info.param.size() - 4);
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        return name;
    });

class EncryptedCorpusStrings : public ::testing::Test {
protected:
    void SetUp() override { MVN_SKIP_WITHOUT_CORPUS(); }
};

TEST_F(EncryptedCorpusStrings, StringsAreDecrypted)
{
    // RC4 (values as another reader decrypts them).
    const struct {
        const char* file;
        const char* password;
        const char* key;
        const char* text;
    } cases[] = {
        {"enc-rc4-40-r2-user-view-owner-master.pdf", "view", "CreationDate",
         "D:20031010180432-03'00'"},
        {"enc-rc4-128-r3-user-view-owner-master.pdf", "master", "ModDate",
         "D:20031010181115-03'00'"},
        {"enc-rc4-r3-images-empty-user.pdf", "", "Producer", "Apex PDFWriter"},
    };
    for (const auto& c : cases) {
        auto doc = Open(c.file);
        ASSERT_TRUE(doc->InitStdSecurityHandler(c.password));
        Obj* value = doc->GetTrailer()->FindObj("Info")->FindObj(c.key);
        ASSERT_NE(value, nullptr) << c.file;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->GetBuffer()), value->Size()),
                  c.text);
    }
    // AES: the page-label prefixes are encrypted empty strings (an IV and a padding block).
    {
        auto doc = Open("enc-aes128-v4-clear-metadata.pdf");
        Obj* nums = doc->GetRoot()->FindObj("PageLabels")->FindObj("Nums");
        ASSERT_NE(nums, nullptr);
        Obj* prefix = nums->GetAt(1)->FindObj("P");
        ASSERT_NE(prefix, nullptr);
        EXPECT_EQ(prefix->Size(), 0u);
    }
}

TEST_F(EncryptedCorpusStrings, MetadataLeftInClearIsReadAsItIs)
{
    auto doc = Open("enc-aes128-v4-clear-metadata.pdf");
    ASSERT_NE(doc->GetImpl()->GetCryptHandler(), nullptr);
    auto* handler = dynamic_cast<StdSecurityHandler*>(doc->GetImpl()->GetCryptHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->GetEncryptMetadata());
    const std::string xml = ReadAll(doc->GetRoot()->FindObj("Metadata")->GetDecodedStream());
    EXPECT_EQ(xml.rfind("<?xpacket", 0), 0u) << xml.substr(0, 40);
}

// No reader authenticates this file with the password given for it (its U value does not
// match the empty password under its O, P and file identifier): it must be refused cleanly.
TEST_F(EncryptedCorpusStrings, UnmatchedPasswordIsRefusedCleanly)
{
    auto doc = Open("enc-aes128-r4-empty-user.pdf");
    EXPECT_EQ(doc->GetImpl()->GetCryptHandler(), nullptr);
    EXPECT_FALSE(doc->InitStdSecurityHandler(""));
    EXPECT_EQ(doc->GetImpl()->GetCryptHandler(), nullptr);
    // Its objects can still be listed.
    EXPECT_TRUE(doc->GetRoot()->IsDict());
}

}  // namespace

namespace {

TEST_F(EncryptedCorpusStrings, CrossReferenceStreamIsNeverDecrypted)
{
    // Its trailer is a cross-reference stream: Size 13, W [1 2 1].
    auto doc = Open("enc-rc4-r3-images-empty-user.pdf");
    ASSERT_NE(doc->GetImpl()->GetCryptHandler(), nullptr);
    Obj* xref = doc->GetTrailer()->Resolve();
    ASSERT_TRUE(xref->IsStream());
    const std::string rows = ReadAll(xref->GetDecodedStream());
    ASSERT_EQ(rows.size(), 13u * 4u);
    // Entry 0 free; entry 1 in use at offset 15 (as another reader lists them).
    EXPECT_EQ(rows.substr(0, 8), std::string("\0\0\0\0\1\0\x0f\0", 8));
}

TEST_F(EncryptedCorpusStrings, NewStreamsAreNeverDecrypted)
{
    for (const char* file : {"enc-aes128-v4-empty-user.pdf", "enc-rc4-40-r2-empty-user.pdf"}) {
        auto doc = Open(file);
        ASSERT_NE(doc->GetImpl()->GetCryptHandler(), nullptr);
        const std::string data = "q 1 0 0 1 0 0 cm Q";
        Obj* stream = FileStream::CreateIndirect(
            *doc, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr);
        EXPECT_TRUE(stream->IsNewStream());
        EXPECT_EQ(ReadAll(stream->GetRawStream(true)), data) << file;
        EXPECT_EQ(ReadAll(stream->GetDecodedStream()), data) << file;
    }
}

}  // namespace
