// The visibility stack of the optional-content context: hidden content nested in visible
// content and the reverse, objects the context does not recognise, and pops without pushes.

#include <gtest/gtest.h>

#include <memory>

#include "PDF/PDFTestObjects.h"
#include "PDF/ReaderTestUtil.h"

namespace {

using mvn::test::FakeOCContext;
using mvn::test::ParseObj;

TEST(OCContext, TheVisibilityStack)
{
    auto on = ParseObj("<< /Type /OCG /Name (On) >>");
    auto off = ParseObj("<< /Type /OCG /Name (Off) >>");
    auto other = ParseObj("<< /Type /Foo >>");
    FakeOCContext c;
    c.groups = {{on.get(), true}, {off.get(), false}};
    EXPECT_TRUE(c.IsVisible());
    c.PushVisibility(off.get());
    EXPECT_FALSE(c.IsVisible());
    c.PushVisibility(on.get());  // not evaluated inside hidden content
    EXPECT_FALSE(c.IsVisible());
    c.PushVisibility(nullptr);
    EXPECT_FALSE(c.IsVisible());
    EXPECT_TRUE(c.IsInsideOC());
    c.PopVisibility();
    c.PopVisibility();
    EXPECT_FALSE(c.IsVisible());
    c.PopVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_FALSE(c.IsInsideOC());

    c.PushVisibility(on.get());
    c.PushVisibility(other.get());  // not recognised: counts as none
    EXPECT_TRUE(c.IsVisible());
    c.PushVisibility(off.get());
    EXPECT_FALSE(c.IsVisible());
    c.PopVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_EQ(c.GetVisibilityDepth(), 2);
    c.ResetVisibility();
    EXPECT_EQ(c.GetVisibilityDepth(), 0);
    c.PopVisibility();  // harmless on an empty stack
    EXPECT_TRUE(c.IsVisible());

    // The base context recognises nothing: all content is visible.
    mvn::PDF::OCG::Context plain;
    plain.PushVisibility(off.get());
    EXPECT_TRUE(plain.IsVisible());
    EXPECT_FALSE(plain.IsInsideOC());
}

}  // namespace
