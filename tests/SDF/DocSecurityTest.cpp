// The security set-up of documents built here: quiet opening with the empty password, V 4
// dictionaries without Length, unknown security handlers, damaged AES data recorded in the
// problem log, and the stream lengths of encrypted files saved anew.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/DocImpl.h"
#include "SDF/ErrorLog.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// The Encrypt dictionary values of a file written by another program: AES-128, empty user
// password, this file identifier and document key.
const char kO[] = "36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b";
const char kU[] = "32c27288b9ec6a4fab94e6188828595c0122456a91bae5134273a6db134c87c4";
const char kId[] = "66d36a30a97e0f16f39955c6221e0c2a";
const std::uint8_t kKey[16] = {0x47, 0x42, 0x58, 0xb0, 0x04, 0xf2, 0xce, 0x00,
                               0x17, 0xad, 0xeb, 0x6e, 0x79, 0x57, 0x43, 0x57};

std::string Aes(const std::string& text, std::uint32_t num)
{
    AESV2CryptHandler h(kKey);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    h.EncryptString(bytes, num, 0);
    return std::string(bytes.begin(), bytes.end());
}

// A one-page document encrypted with AES under `encrypt_entries`; the page content is object
// 4 (its encrypted bytes followed by `content_tail`), the Info title object 5. Streams are
// encrypted with the crypt filter `stream_filter` (StdCF: AES; Clear: none); `more` are the
// bodies of objects 7 and on.
std::string AesDocument(const std::string& encrypt_entries, const std::string& content_tail = "",
                        const std::string& filter = "Standard",
                        const std::string& stream_filter = "StdCF",
                        const std::vector<std::string>& more = {})
{
    PdfWriter w("%PDF-1.6\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    w.Stream(4, "", Aes("BT /F1 12 Tf (Hello) Tj ET", 4) + content_tail);
    const std::string title = Aes("Secret title", 5);
    w.Object(5, "<< /Title <" + ToHex({title.begin(), title.end()}) + "> >>");
    w.Object(6, "<< /Filter /" + filter + " /V 4 /R 4 /P -4 /O <" + std::string(kO) + "> /U <" +
                    kU +
                    "> /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> "
                    "/Clear << /CFM /None >> >> /StmF /" +
                    stream_filter + " /StrF /StdCF " + encrypt_entries + " >>");
    for (std::size_t k = 0; k < more.size(); ++k) {
        w.Object(static_cast<int>(7 + k), more[k]);
    }
    w.ClassicXRef("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [<" + std::string(kId) + "><" + kId +
                  ">]");
    return w.Data();
}

std::string Title(SDFDoc& doc)
{
    Obj* title = doc.GetTrailer()->FindObj("Info")->FindObj("Title");
    return std::string(reinterpret_cast<const char*>(title->GetBuffer()), title->Size());
}

TEST(DocSecurity, V4WithoutTopLevelLengthOpens)
{
    for (const char* length : {"", "/Length 128", "/Length 40"}) {
        auto doc = OpenBytes(AesDocument(length));
        ASSERT_NE(doc->GetImpl()->GetCryptHandler(), nullptr) << length;
        EXPECT_EQ(Title(*doc), "Secret title") << length;
        EXPECT_EQ(ReadAll(doc->GetObj(4)->GetDecodedStream()), "BT /F1 12 Tf (Hello) Tj ET")
            << length;
    }
}

TEST(DocSecurity, PasswordSetUpAfterOpening)
{
    auto doc = OpenBytes(AesDocument(""));
    EXPECT_FALSE(doc->InitStdSecurityHandler("wrong"));
    // The handlers of the quiet set-up stay.
    ASSERT_NE(doc->GetImpl()->GetCryptHandler(), nullptr);
    EXPECT_TRUE(doc->InitStdSecurityHandler(""));
    EXPECT_EQ(ReadAll(doc->GetObj(4)->GetDecodedStream()), "BT /F1 12 Tf (Hello) Tj ET");
}

// A stream whose first filter is Crypt is decrypted by the crypt filter it names, in place of
// the document's default for streams: not at all for Identity (the usual form of clear
// metadata), with AES for StdCF even where streams are otherwise not encrypted.
TEST(DocSecurity, CryptFilterOfAStream)
{
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    auto stream = [](const std::string& entries, const std::string& data) {
        return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream";
    };
    const struct {
        const char* what;
        std::string stream_filter;  // the document's default for streams
        std::string object7;
    } cases[] = {
        {"Identity", "StdCF",
         stream("/Type /Metadata /Filter /Crypt /DecodeParms << /Name /Identity >>", xmp)},
        {"no name", "StdCF",
         stream("/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Type /CryptFilterDecodeParms >> "
                "null]",
                Deflate(xmp))},
        {"a filter that does not encrypt", "StdCF",
         stream("/Filter /Crypt /DecodeParms << /Name /Clear >>", xmp)},
        {"a name CF does not define", "StdCF",
         stream("/Filter /Crypt /DecodeParms << /Name /Other >>", xmp)},
        {"AES named, streams otherwise clear", "Clear",
         stream("/Filter /Crypt /DecodeParms << /Name /StdCF >>", Aes(xmp, 7))},
        {"AES named, then ASCIIHex", "Identity",
         stream("/Filter [/Crypt /AHx] /DecodeParms [<< /Name /StdCF >> null]",
                Aes(ToHex({xmp.begin(), xmp.end()}), 7))},
    };
    for (const auto& c : cases) {
        auto doc = OpenBytes(AesDocument("", "", "Standard", c.stream_filter, {c.object7}));
        EXPECT_EQ(ReadAll(doc->GetObj(7)->GetDecodedStream()), xmp) << c.what;
    }
    // The page content is decrypted with the default for streams as before.
    auto doc = OpenBytes(AesDocument("", "", "Standard", "StdCF", {cases[0].object7}));
    EXPECT_EQ(ReadAll(doc->GetObj(4)->GetDecodedStream()), "BT /F1 12 Tf (Hello) Tj ET");
}

TEST(DocSecurity, UnknownSecurityHandler)
{
    try {
        auto doc = OpenBytes(AesDocument("", "", "Foo"));
        ADD_FAILURE() << "opened";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Requested security handler was not found.");
    }
}

TEST(DocSecurity, DamagedAesStreamIsRecorded)
{
    // Three bytes after the last whole block: dropped, and recorded with the object.
    auto doc = OpenBytes(AesDocument("", "xyz"), false, 1);
    EXPECT_EQ(ReadAll(doc->GetObj(4)->GetDecodedStream()), "BT /F1 12 Tf (Hello) Tj ET");
    const ErrorLog& log = doc->GetImpl()->GetErrorLog();
    ASSERT_TRUE(log.Has(e_aes_partial_block));
    EXPECT_EQ(log.Find(e_aes_partial_block)->objects.count(4), 1u);
    EXPECT_FALSE(log.Has(e_aes_bad_padding));
}

// Every stream of an AES-encrypted file saved anew is followed by "endstream" right after its
// Length: the copied streams as much as those the save makes (object streams, the hint
// stream), whose data is encrypted only as it is written, and a stream whose stored data ends
// in a part of a block, which decrypting drops.
TEST(DocSecurity, SavedStreamsHaveTheLengthOfTheirEncryptedData)
{
    const struct {
        const char* what;
        std::uint32_t flags;
    } ways[] = {
        {"classic table", e_no_object_streams},
        {"object streams", 0},
        {"linearized, classic tables", e_linear_layout | e_no_object_streams},
        {"linearized, object streams", e_linear_layout},
    };
    for (const auto& way : ways) {
        for (const char* tail : {"", "xyz"}) {
            SCOPED_TRACE(std::string(way.what) + (*tail ? ", a part of a block" : ""));
            SDFLinarDoc doc(MemoryInput(AesDocument("", tail)));
            ASSERT_TRUE(doc.InitStdSecurityHandler(""));
            doc.GetTrailer()->FindObj("Root")->SetChanged(true);
            const std::string out = SaveBytes(doc, way.flags);
            int streams = 0;
            for (std::size_t at = out.find("\rstream\n"); at != std::string::npos;
                 at = out.find("\rstream\n", at + 1), ++streams) {
                const std::size_t object = out.rfind(" 0 obj\r", at);
                const std::size_t length = out.find("/Length ", object);
                ASSERT_LT(length, at);
                const std::size_t end = at + 8 + std::stoul(out.substr(length + 8, 12));
                EXPECT_EQ(out.compare(end, 10, "\nendstream"), 0) << "stream at " << at;
            }
            EXPECT_GE(streams, 1);
            auto back = OpenBytes(out);
            ASSERT_TRUE(back->InitStdSecurityHandler(""));
            // Objects are numbered anew by the linearized saves.
            Obj* page =
                back->GetTrailer()->FindObj("Root")->FindObj("Pages")->FindObj("Kids")->GetAt(0);
            EXPECT_EQ(ReadAll(page->FindObj("Contents")->GetDecodedStream()),
                      "BT /F1 12 Tf (Hello) Tj ET");
            EXPECT_EQ(Title(*back), "Secret title");
        }
    }
}

}  // namespace
