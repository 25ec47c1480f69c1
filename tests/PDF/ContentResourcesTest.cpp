// The content reader's resource stack: the innermost dictionary first with the level of the
// entry found, null entries, damaged categories, the missing-resource error and the lookups
// over a caller's list of dictionaries.

#include <gtest/gtest.h>

#include <memory>

#include "PDF/ContentResources.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/ReaderTestUtil.h"
#include "SDF/Obj.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::ContentResources;
using mvn::test::ContentDoc;
using mvn::test::ExpectError;
using mvn::test::ParseObj;

TEST(ContentResources, InnermostFirstWithTheLevelFound)
{
    auto page = ParseObj("<< /XObject << /A 1 /B 2 >> /Font 5 >>");
    auto form = ParseObj("<< /XObject << /A 3 >> /Font << /F 4 >> >>");
    ContentResources res;
    res.Push(page.get());
    res.Push(nullptr);  // a form without Resources
    res.Push(form.get());
    const struct {
        ContentResources::Category category;
        const char* name;
        double value;
        int level;
    } cases[] = {
        {ContentResources::e_xobject, "A", 3, 2},  // the form's
        {ContentResources::e_xobject, "B", 2, 0},  // through the null entry to the page's
        {ContentResources::e_font, "F", 4, 2},
        {ContentResources::e_font, "G", 0, -1},  // the page's Font is no dictionary: absent
        {ContentResources::e_xobject, "C", 0, -1},
        {ContentResources::e_shading, "A", 0, -1},
    };
    for (const auto& c : cases) {
        int level = 99;
        mvn::SDF::Obj* found = res.FindResource(c.category, c.name, &level);
        EXPECT_EQ(level, c.level) << c.name;
        if (c.level < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetNumber(), c.value);
        }
    }
    ExpectError([&] { res.GetXObject("C"); }, "Missing resource", "res",
                "mvn::PDF::ContentResources::GetResource");
    EXPECT_EQ(res.GetColorSpace("C", false), nullptr);
    EXPECT_EQ(ContentResources().FindResource(ContentResources::e_xobject, "A"), nullptr);
}

TEST(ContentResources, TheLookupsOverACallersList)
{
    ContentDoc pdf;
    const int resources = pdf.Add(
        "<< /Font << /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Pattern << "
        "/P 7 >> >>");
    pdf.Open("");
    mvn::SDF::Obj* dict = pdf.Obj(resources);
    auto outer = ParseObj("<< /Pattern << /Q 8 >> >>");
    const ContentResources::List list{outer.get(), dict};
    int level = -1;
    EXPECT_EQ(ContentResources::GetPattern(list, "Q", level)->GetNumber(), 8);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(ContentResources::GetPattern(list, "P", level)->GetNumber(), 7);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(ContentResources::FindResource(list, ContentResources::e_pattern, "R"), nullptr);
    ExpectError([&] { ContentResources::GetColorSpace("R", list, true); }, "Missing resource");

    const mvn::PDF::Font h = ContentResources::GetFont(list, "H");
    ASSERT_TRUE(h.IsNotNull());
    EXPECT_TRUE(ContentResources::GetFont(list, "H") == h);  // the document's shared font
    // A missing name gets the stand-in, made in the innermost dictionary's document.
    const mvn::PDF::Font stand_in = ContentResources::GetFont(list, "Gone");
    ASSERT_TRUE(stand_in.IsNotNull());
    EXPECT_STREQ(stand_in.GetName(), "Helvetica");
    EXPECT_NE(dict->FindObj("Font")->FindObj("Gone"), nullptr);
    // No stand-in without a document.
    const ContentResources::List loose{outer.get()};
    ExpectError([&] { ContentResources::GetFont(loose, "Gone"); }, "Missing resource", "res",
                "mvn::PDF::ContentResources::GetFont");
}

}  // namespace
