/*
 * Checks the tables that turn names into enum values, and the mapper behind them. A handle is
 * filled by Create, a run of Register calls and Finish, and is then queried with GetType; Destroy
 * or the end of its scope releases it. Names must match exactly, and an unknown one gives the
 * highest registered value unless throwing is turned on. The ready-made tables build themselves on
 * first use, so they also work during static initialisation.
 */
#include "Common/EnumIDRegistry.h"
#include "Common/SimpleEnumMapper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using mvn::SimpleEnumMapper;
namespace pdf = mvn::PDF;

namespace {

// Looked up during static set-up of this unit, in whatever order the units run: the tables
// must answer without any explicit initialisation.
const int kWidgetBeforeMain = SimpleEnumMapper::GetType("Widget", pdf::AnnotTypeNames());

// Returns the message of a logic_error, so one comparison checks both the type and the text. The
// two fixed strings keep a different exception or none at all from passing. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture and create their own handles.
std::string LogicErrorText(void (*call)())
{
    try {
        call();
    } catch (const std::logic_error& e) {
        return e.what();
    } catch (...) {
        return "other exception";
    }
    return "no exception";
}

TEST(EnumIDRegistry, ReadyBeforeMain)
{
    // The constant was looked up before main began, so a table that was not ready then would show
    // up here.
    EXPECT_EQ(kWidgetBeforeMain, 19);
    // Registering again changes nothing.
    pdf::RegisterAnnotTypeNames();
    EXPECT_EQ(SimpleEnumMapper::GetType("Widget", pdf::AnnotTypeNames()), 19);
}

// The table is held as a function and not as a reference, so building the cases during static
// initialisation does not call it; the test body does.
struct LookupCase {
    const SimpleEnumMapper& (*table)();
    const char* name;
    int value;
};

class TableLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(TableLookup, NameMapsToValue)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(SimpleEnumMapper::GetType(c.name, c.table()), c.value) << '"' << c.name << '"';
}

// The same name may stand for different values in different tables: Square is 4 as an annotation
// and 0 as a line ending. Names that differ in case, length or spacing miss and get the table's
// last value, for instance 28 for widget, Widgets, the empty string and a null pointer, or 34 for
// ZoomIn without its space.
INSTANTIATE_TEST_SUITE_P(
    Tables, TableLookup,
    ::testing::Values(
        LookupCase{pdf::AnnotTypeNames, "Square", 4}, LookupCase{pdf::LineEndingNames, "Square", 0},
        LookupCase{pdf::LineEndingNames, "None", 9}, LookupCase{pdf::LineEndingNames, "Butt", 5},
        LookupCase{pdf::LineEndingNames, "Slash", 8},
        LookupCase{pdf::LineEndingNames, "Unknown", 10},
        LookupCase{pdf::LineEndingNames, "Arrow", 10},
        LookupCase{pdf::AnnotTypeNames, "Widget", 19},
        LookupCase{pdf::AnnotTypeNames, "widget", 28},
        LookupCase{pdf::AnnotTypeNames, "Widgets", 28}, LookupCase{pdf::AnnotTypeNames, "", 28},
        LookupCase{pdf::AnnotTypeNames, nullptr, 28}, LookupCase{pdf::AnnotTypeNames, "3D", 24},
        LookupCase{pdf::AnnotTypeNames, "RichMedia", 27},
        LookupCase{pdf::ToolModeNames, "Zoom In", 4},
        LookupCase{pdf::ToolModeNames, "Annotation Edit", 6},
        LookupCase{pdf::ToolModeNames, "Arrow", 8}, LookupCase{pdf::ToolModeNames, "Text Box", 18},
        LookupCase{pdf::ToolModeNames, "Typewriter", 34},
        LookupCase{pdf::ToolModeNames, "ZoomIn", 34}, LookupCase{pdf::FieldTypeNames, "Button", 0},
        LookupCase{pdf::FieldTypeNames, "Signature", 5}, LookupCase{pdf::FieldTypeNames, "Tx", 6},
        LookupCase{pdf::ActionTypeNames, "GoTo", 0}, LookupCase{pdf::ActionTypeNames, "URI", 5},
        LookupCase{pdf::ActionTypeNames, "RichMediaExecute", 18},
        LookupCase{pdf::ActionTypeNames, "GoTo3DView", 17},
        LookupCase{pdf::ActionTypeNames, "Goto", 19},
        LookupCase{pdf::FileAttachmentIconNames, "PushPin", 1},
        LookupCase{pdf::FileAttachmentIconNames, "Pushpin", 4},
        LookupCase{pdf::TextIconNames, "NewParagraph", 3},
        LookupCase{pdf::TextIconNames, "Circle", 7},
        LookupCase{pdf::StampIconNames, "NotForPublicRelease", 5},
        LookupCase{pdf::StampIconNames, "Draft", 13},
        LookupCase{pdf::StampIconNames, "TopSecret", 11},
        LookupCase{pdf::StampIconNames, "SBApproved", 14}));

TEST(SimpleEnumMapper, NullHandleErrors)
{
    // A handle that was never passed to Create holds no mapper, and Register, GetType and
    // TurnOnThrowing each report that with their own text. The strings are compared whole, so
    // their uneven use of parentheses counts.
    EXPECT_EQ(LogicErrorText([] {
                  SimpleEnumMapper h;
                  SimpleEnumMapper::Register("A", h, 0);
              }),
              "SimpleEnumMapper::Register() called before initialization.");
    EXPECT_EQ(LogicErrorText([] {
                  SimpleEnumMapper h;
                  SimpleEnumMapper::GetType("A", h);
              }),
              "SimpleEnumMapper::GetType called before initialization.");
    EXPECT_EQ(LogicErrorText([] {
                  SimpleEnumMapper h;
                  SimpleEnumMapper::TurnOnThrowing(h);
              }),
              "SimpleEnumMapper::TurnOnThrowing() called before initialization.");
    SimpleEnumMapper h;
    // Finish is the exception among these calls: it accepts a null handle silently and leaves it
    // null.
    SimpleEnumMapper::Finish(h);  // no effect
    EXPECT_TRUE(h.IsNull());
}

TEST(SimpleEnumMapper, EmptyMapperErrors)
{
    // Having a mapper is not enough, it must also hold an entry. With none there is no highest
    // value to answer unknown names with, so both Finish and GetType refuse.
    EXPECT_EQ(LogicErrorText([] {
                  SimpleEnumMapper h;
                  SimpleEnumMapper::Create(h);
                  SimpleEnumMapper::Finish(h);
              }),
              "EnumTypeRegistry not initialized.");
    EXPECT_EQ(LogicErrorText([] {
                  SimpleEnumMapper h;
                  SimpleEnumMapper::Create(h);
                  SimpleEnumMapper::GetType("A", h);
              }),
              "EnumTypeRegistry not initialized.");
}

// Names and values are tracked separately, and a repeat is dropped only in the direction where it
// is already known. Nought still finds 0 although Zero came first for that value, and One keeps 1.
TEST(SimpleEnumMapper, FirstRegistrationWinsInEachDirection)
{
    SimpleEnumMapper h;
    SimpleEnumMapper::Create(h);
    SimpleEnumMapper::Register("Zero", h, 0);
    SimpleEnumMapper::Register("Nought", h, 0);  // same value, second name
    SimpleEnumMapper::Register("One", h, 1);
    SimpleEnumMapper::Register("One", h, 2);  // same name again: ignored
    SimpleEnumMapper::Finish(h);
    EXPECT_EQ(SimpleEnumMapper::GetType("Zero", h), 0);
    EXPECT_EQ(SimpleEnumMapper::GetType("Nought", h), 0);
    EXPECT_EQ(SimpleEnumMapper::GetType("One", h), 1);
    // The highest registered value answers unknown names: 2 was registered under "One" only
    // for the value direction.
    EXPECT_EQ(SimpleEnumMapper::GetType("Two", h), 2);
    // Destroy also resets the handle to null, so it is back in the state before Create.
    SimpleEnumMapper::Destroy(h);
    EXPECT_TRUE(h.IsNull());
}

TEST(SimpleEnumMapper, SparseValuesStayInTheMap)
{
    SimpleEnumMapper h;
    SimpleEnumMapper::Create(h);
    SimpleEnumMapper::Register("A", h, 0);
    SimpleEnumMapper::Register("C", h, 7);
    // The values have gaps and arrive out of order. The fallback must be the highest value, 7, and
    // not the last one registered, 3, nor the number of entries.
    SimpleEnumMapper::Register("B", h, 3);
    SimpleEnumMapper::Finish(h);
    EXPECT_EQ(SimpleEnumMapper::GetType("B", h), 3);
    EXPECT_EQ(SimpleEnumMapper::GetType("nothing", h), 7);
}

TEST(SimpleEnumMapper, ThrowingLookups)
{
    SimpleEnumMapper h;
    SimpleEnumMapper::Create(h);
    SimpleEnumMapper::Register("A", h, 0);
    SimpleEnumMapper::Register("B", h, 1);
    SimpleEnumMapper::Finish(h);
    // Throwing replaces only the fallback for unknown names; B is still found as usual.
    SimpleEnumMapper::TurnOnThrowing(h);
    EXPECT_EQ(SimpleEnumMapper::GetType("B", h), 1);
    try {
        SimpleEnumMapper::GetType("Missing", h);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(text.rfind("Type not found: Missing", 0), 0u) << text;
        // The message names the source file and function. The line number that follows is not
        // compared, so moving code in the mapper does not break the test.
        EXPECT_NE(text.find("SimpleEnumMapper.cpp, mvn::SimpleEnumMapperImpl::GetType, line "),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(SimpleEnumMapper, CreateReplacesAndTheHandleCleansUp)
{
    SimpleEnumMapper h;
    SimpleEnumMapper::Create(h);
    SimpleEnumMapper::Register("A", h, 0);
    SimpleEnumMapper::Create(h);  // a fresh, empty mapper
    // The second Create dropped A together with the old mapper. The new one is empty, so the
    // lookup throws although throwing was never turned on.
    EXPECT_THROW(SimpleEnumMapper::GetType("A", h), std::logic_error);
    // The handle is left with an entry but without Finish, so its destructor has to release an
    // unfinished mapper too.
    SimpleEnumMapper::Register("B", h, 0);
    // Going out of scope without Destroy must not leak (checked by LeakSanitizer).
}

}  // namespace
