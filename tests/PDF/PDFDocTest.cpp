// Opening documents, catalog recovery, the page count, security and the document-wide
// lookups.
#include "PDF/PDFDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Exception.h"
#include "Filters/MemoryFilter.h"
#include "PageTestUtil.h"
#include "SDF/SDFDoc.h"
#include "Support/Corpus.h"

using mvn::UString;
using mvn::PDF::PageIterator;
using mvn::PDF::PDFDoc;
using mvn::PDF::Rect;
using mvn::test::FlatPdf;
using mvn::test::MemoryInput;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;
namespace fs = std::filesystem;

namespace {

// The flag has the bytes read as UTF-8, which the accented file name in the next test depends on.
UString Path(const std::string& utf8) { return UString(utf8, UString::e_utf8_bytes); }

TEST(PDFDocTest, OpensFromAPathAndFromAFilter)
{
    // The bytes C3 A9 are the UTF-8 form of an accented e, so the path cannot be opened correctly
    // by code that handles ASCII alone.
    const fs::path file = fs::temp_directory_path() / "mvn_pdfdoc_test_\xC3\xA9.pdf";
    {
        // The stream lives in its own block: its destructor flushes and closes the file before the
        // document opens it.
        std::ofstream out(file, std::ios::binary);
        const std::string bytes = FlatPdf(3, "3");
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        // This document also has a block of its own, so it is destroyed before the file beneath it
        // is removed.
        PDFDoc doc(Path(file.string()));
        EXPECT_EQ(doc.GetPageCount(), 3);
        EXPECT_NE(doc.GetSDFDoc(), nullptr);
        EXPECT_EQ(doc.PageBegin().GetPageNumber(), 1);
    }
    fs::remove(file);

    PDFDoc doc(MemoryInput(FlatPdf(2, "2")));
    EXPECT_EQ(doc.GetPageCount(), 2);
    EXPECT_STREQ(doc.GetRoot()->FindObj("Type")->GetName(), "Catalog");
    // The page tree is compared by object identity with object 2, not by its content.
    EXPECT_TRUE(doc.GetPages()->IsSameObj(doc.GetSDFDoc()->GetObj(2)));
}

TEST(PDFDocTest, OpenErrorsPassThroughAndLeakNothing)
{
    EXPECT_THROW(PDFDoc(Path("/nonexistent/folder/file.pdf")), mvn::Common::Exception);
    // An output filter is refused; the document deletes it all the same.
    EXPECT_THROW(PDFDoc(new mvn::Filters::MemoryFilter(100, false)), mvn::Common::Exception);
    // Input that can be read but holds no PDF fails in the constructor too, so a caller never gets
    // a half-opened document from it.
    EXPECT_THROW(PDFDoc(MemoryInput("no PDF here")), mvn::Common::Exception);
}

// Recovery has to pass over each unusable candidate without an error and stop at the first good
// one in object order. Object 3 is a trap: its Pages is the bare number 5, not a reference,
// although an object 5 exists and is a page tree.
TEST(PDFDocTest, CatalogRecoveryTakesTheFirstUsableCatalog)
{
    // No Root in the trailer. 2: a catalog without Pages; 3: one whose Pages is no
    // dictionary; 4: listed at a wrong offset; 6: the first usable one; 8 and 10: later ones.
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(2, "<< /Type /Catalog >>")
                           .Obj(3, "<< /Type /Catalog /Pages 5 >>")
                           .Obj(5, "<< /Type /Pages /Kids [] /Count 0 >>")
                           .Obj(6, "<< /Type /Catalog /Pages 7 0 R >>")
                           .Obj(7, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>")
                           .Obj(8, "<< /Type /Catalog /Pages 5 0 R >>")
                           .Obj(9, "<< /Type /Page /Parent 7 0 R >>")
                           .Obj(10, "<< /Type /Catalog /Pages 5 0 R >>")
                           .BadOffset(4, 3)
                           .Build("/Info 2 0 R"));
    mvn::SDF::Obj* root = doc->GetSDFDoc()->GetTrailer()->FindObj("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetObjNum(), 6u);
    // The count tells the candidates apart as well: object 6 leads to a tree with Count 1, while 8
    // and 10 lead to object 5 with Count 0.
    EXPECT_EQ(doc->GetPageCount(), 1);
    EXPECT_EQ(doc->PageBegin().GetPageNumber(), 1);

    // Without any usable catalog the trailer stays without Root.
    auto none = OpenPdf(PdfBuilder().Obj(1, "<< /Type /Catalog >>").Build(""));
    // Opening succeeds even so. The error is put off until something needs the pages, as the
    // GetPageCount call below does.
    EXPECT_EQ(none->GetSDFDoc()->GetTrailer()->FindObj("Root"), nullptr);
    try {
        none->GetPageCount();
        // This line is reached when the call does not throw. ADD_FAILURE records the failure
        // without throwing in this default use, so the handler below cannot hide it.
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Doc root not found");
    }
}

TEST(PDFDocTest, ARootThatNamesThePageTreeOrAPageGivesWayToTheCatalog)
{
    // Object 1 is the catalog; the trailer's Root names the page tree, a page, or a page
    // tree without Type: the pages are found through the catalog.
    for (const char* root : {"/Root 2 0 R", "/Root 3 0 R", "/Root 4 0 R"}) {
        SCOPED_TRACE(root);
        auto doc = OpenPdf(PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                               .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>")
                               .Obj(4, "<< /Kids [3 0 R] /Count 1 >>")
                               .Build(root));
        // Reading Root back from the trailer shows that the entry itself was replaced, not just
        // worked around during the page lookup.
        EXPECT_EQ(doc->GetSDFDoc()->GetTrailer()->FindObj("Root")->GetObjNum(), 1u);
        EXPECT_EQ(doc->GetPageCount(), 1);
    }
    // Without a catalog the Root stays as it is.
    auto none = OpenPdf(PdfBuilder()
                            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                            .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>")
                            .Build("/Root 2 0 R"));
    // Object 2 is still the page tree, so an unsuitable Root is kept when there is nothing better
    // to put in its place.
    EXPECT_EQ(none->GetSDFDoc()->GetTrailer()->FindObj("Root")->GetObjNum(), 2u);
}

// FlatPdf gets three pages in each row while the Count text varies, so a result of 3 for an empty
// text would mean that the pages had been counted. The expected 1 shows a fixed fallback instead.
// Fractions are cut off (3.9 gives 3), a negative value passes through, and 99999999999 stops at
// the largest int, 2147483647.
TEST(PDFDocTest, PageCountIsTheStoredCount)
{
    struct Case {
        const char* count;
        int expected;
        int begin;
    };
    const Case cases[] = {
        {"", 1, 1},
        {"3", 3, 1},
        {"3.9", 3, 1},
        {"-2", -2, 1},
        {"0", 0, 0},
        {"99999999999", 2147483647, 1},
        // A Count that is not a number counts as none.
        {"/Three", 1, 1},
        {"(3)", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto doc = OpenPdf(FlatPdf(3, c.count));
        EXPECT_EQ(doc->GetPageCount(), c.expected);
        // The static overload works from the SDF document alone and has to agree with the member.
        EXPECT_EQ(PDFDoc::GetPageCount(*doc->GetSDFDoc()), c.expected);
        // Page number 0 marks an iterator at the end. Just the row with Count 0 gives it; a Count
        // of -2 still begins at page 1.
        EXPECT_EQ(doc->PageBegin().GetPageNumber(), c.begin);
        EXPECT_EQ(doc->PageBegin() == doc->PageEnd(), c.begin == 0);
    }
}

TEST(PDFDocTest, CatalogWithoutPagesThrowsTheRequiredKeyError)
{
    auto doc = OpenPdf(PdfBuilder().Obj(1, "<< /Type /Catalog >>").Build());
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // three lambdas would have three different types and the list could not be deduced.
    for (auto call : {+[](PDFDoc& d) { d.GetPageCount(); }, +[](PDFDoc& d) { d.PageBegin(); },
                      +[](PDFDoc& d) { d.GetPageIterator(1); }}) {
        try {
            call(*doc);
            ADD_FAILURE() << "no error";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "The dictionary does not contain required key: Pages");
        }
    }
}

TEST(PDFDocTest, PageCreateMakesAPageOutsideTheTree)
{
    auto doc = OpenPdf(FlatPdf(1, "1"));
    // The second corner (5, 5) lies below and left of the first (10, 20). The MediaBox must keep
    // the four numbers in the order given, so the rectangle is not normalized on the way.
    mvn::SDF::Obj* page = PDFDoc::PageCreate(*doc->GetSDFDoc(), Rect(10, 20, 5, 5));
    ASSERT_TRUE(page->IsIndirect());
    EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
    EXPECT_EQ(page->FindObj("Parent"), nullptr);
    mvn::SDF::Obj* media = page->FindObj("MediaBox");
    ASSERT_EQ(media->Size(), 4u);
    EXPECT_EQ(media->GetAt(0)->GetNumber(), 10);
    EXPECT_EQ(media->GetAt(1)->GetNumber(), 20);
    EXPECT_EQ(media->GetAt(2)->GetNumber(), 5);
    EXPECT_EQ(media->GetAt(3)->GetNumber(), 5);
    mvn::SDF::Obj* resources = page->FindObj("Resources");
    ASSERT_TRUE(resources->IsDict());
    // The resources are a direct dictionary inside the page, so they are not shared with another
    // page through a reference.
    EXPECT_FALSE(resources->IsIndirect());
    mvn::SDF::Obj* proc_set = resources->FindObj("ProcSet");
    ASSERT_EQ(proc_set->Size(), 5u);
    const char* names[] = {"PDF", "Text", "ImageB", "ImageC", "ImageI"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_STREQ(proc_set->GetAt(i)->GetName(), names[i]);
    // The new page has no Parent, and neither Count nor Kids has changed: creating a page does not
    // insert it, which is left to the caller.
    EXPECT_EQ(doc->GetPageCount(), 1);
    EXPECT_EQ(doc->GetPages()->FindObj("Kids")->Size(), 1u);
}

// The two lookups have different conditions. GetOCGs needs an array, even an empty one, and
// refuses the row where OCGs refers to a dictionary. HasOC is true just for the last row, which
// has a listed group together with a dictionary D; an array as D is not enough.
TEST(PDFDocTest, OptionalContentLookups)
{
    struct Case {
        const char* properties;
        bool has_groups;
        bool has_oc;
    };
    const Case cases[] = {
        {"", false, false},
        {"/OCProperties 5", false, false},
        {"/OCProperties << /OCGs [] /D << >> >>", true, false},
        {"/OCProperties << /OCGs 3 0 R /D << >> >>", false, false},
        {"/OCProperties << /OCGs [3 0 R] >>", true, false},
        {"/OCProperties << /OCGs [3 0 R] /D [] >>", true, false},
        {"/OCProperties << /OCGs [3 0 R] /D << /ON [] >> >>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        auto doc = OpenPdf(
            PdfBuilder()
                .Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R ") + c.properties + " >>")
                .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                .Obj(3, "<< /Type /OCG /Name (Layer) >>")
                .Build());
        EXPECT_EQ(doc->GetOCGs() != nullptr, c.has_groups);
        EXPECT_EQ(doc->HasOC(), c.has_oc);
    }
}

// InitSecurityHandler has a side effect on the form: a NeedAppearances that is true becomes false.
// The other rows fix its limits: a number stays as it is, an absent entry is not added, and a form
// that is an array is left alone.
TEST(PDFDocTest, AppearanceRefreshAfterASuccessfulSecurityCheck)
{
    struct Case {
        const char* form;
        const char* after;  // the NeedAppearances text afterwards, empty when absent
    };
    const Case cases[] = {
        {"<< /Fields [] /NeedAppearances true >>", "false"},
        {"<< /Fields [] /NeedAppearances false >>", "false"},
        {"<< /Fields [] /NeedAppearances 1 >>", "1"},
        {"<< /Fields [] >>", ""},
        {"[/NeedAppearances true]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        auto doc = OpenPdf(PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                               .Obj(3, c.form)
                               .Build());
        // Not encrypted: the standard handler has nothing to check, the plain one succeeds.
        EXPECT_FALSE(doc->InitStdSecurityHandler(""));
        mvn::SDF::Obj* form = doc->GetAcroForm();
        ASSERT_NE(form, nullptr);
        // The lambda looks the entry up again on each call, because the check in between may
        // replace the object that an earlier lookup returned.
        auto text = [&]() -> std::string {
            if (!form->IsDict()) return "";
            mvn::SDF::Obj* need = form->FindObj("NeedAppearances");
            if (!need) return "";
            if (need->IsBool()) return need->GetBool() ? "true" : "false";
            return std::to_string(static_cast<int>(need->GetNumber()));
        };
        // The text is taken before the check so that a failing row can report what it started
        // from.
        const std::string before = text();
        EXPECT_TRUE(doc->InitSecurityHandler());
        EXPECT_EQ(text(), c.after) << "before: " << before;
        // Success does not imply a handler: for a file without encryption the call returns true
        // and the pointer stays null.
        EXPECT_EQ(doc->GetSecurityHandler(), nullptr);
    }
}

TEST(PDFDocTest, PasswordsOfEncryptedFiles)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const fs::path file =
        mvn::test::CorpusDir() / "encrypted" / "enc-rc4-128-r3-user-view-owner-master.pdf";
    PDFDoc doc(Path(file.string()));
    EXPECT_EQ(doc.GetSecurityHandler(), nullptr);
    // A wrong password returns false instead of throwing and leaves the handler unset, so the same
    // document can be tried again, as it is below with the right one.
    EXPECT_FALSE(doc.InitStdSecurityHandler("wrong"));
    // The call without a password fails here, since this file needs one to open.
    EXPECT_FALSE(doc.InitSecurityHandler());
    EXPECT_EQ(doc.GetSecurityHandler(), nullptr);
    EXPECT_TRUE(doc.InitStdSecurityHandler("view"));
    EXPECT_NE(doc.GetSecurityHandler(), nullptr);
    EXPECT_GE(doc.GetPageCount(), 1);

    // The owner password is tried on a second document, because the first has already been
    // unlocked by the user password.
    PDFDoc owner(Path(file.string()));
    EXPECT_TRUE(owner.InitStdSecurityHandler("master"));
}

TEST(PDFDocTest, LockIsRecursive)
{
    auto doc = OpenPdf(FlatPdf(1, "1"));
    doc->Lock();
    doc->Lock();
    // The depth counts the nested calls, so each Lock needs its own Unlock. A lock that is not
    // recursive would block on the second call.
    EXPECT_EQ(doc->GetSDFDoc()->GetLockDepth(), 2);
    doc->Unlock();
    doc->Unlock();
    EXPECT_EQ(doc->GetSDFDoc()->GetLockDepth(), 0);
    // The lock depth is 0 again at this point, so creating an object does not require the caller
    // to hold the lock.
    mvn::SDF::Obj* array = doc->CreateIndirectArray();
    EXPECT_TRUE(array->IsIndirect());
    EXPECT_TRUE(array->IsArray());
    EXPECT_EQ(array->Size(), 0u);
}

}  // namespace
