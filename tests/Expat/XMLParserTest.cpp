/*
 * Drives XMLParser as a pull reader: Advance moves to the next element at m_target_depth and
 * returns false once that level has closed. The text goes through a memory filter and a
 * FilterReader into the parser. The tests then read the parser's public fields after an Advance
 * and change only m_target_depth, raising it to enter an element and lowering it to come back. A
 * derived parser shows that the callbacks see tags and text at any depth, and malformed input must
 * end in an exception.
 */
#include "Expat/XMLParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

using mvn::XML::XMLParser;

namespace {

// An XML reader over an in-memory copy of `text`.
class XMLInput {
public:
    // The order matters: the text is written and flushed while the filter still takes output, then
    // the filter is switched to input, and only then are the reader and the parser set up on it.
    explicit XMLInput(const std::string& text)
        : m_filter(std::make_unique<mvn::Filters::MemoryFilter>(text.size(), false))
    {
        mvn::Filters::FilterWriter writer(*m_filter);
        writer.WriteBuffer(text.data(), text.size());
        writer.Flush();
        m_filter->SetAsInputFilter();
        m_reader.AttachFilter(*m_filter);
        m_parser = std::make_unique<XMLParser>(m_reader);
    }
    XMLParser& Parser() { return *m_parser; }

private:
    // Members are destroyed in reverse order, so the parser goes before the reader it was built
    // on, and the reader before its filter.
    std::unique_ptr<mvn::Filters::MemoryFilter> m_filter;
    mvn::Filters::FilterReader m_reader;
    std::unique_ptr<XMLParser> m_parser;
};

// Copies the attributes out of the parser. The array alternates names and values and ends with a
// null, hence the step of two; a null array gives an empty list.
std::vector<std::pair<std::string, std::string>> Attributes(const XMLParser& p)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const char** a = p.mp_attributes; a && *a; a += 2) out.emplace_back(a[0], a[1]);
    return out;
}

// Names of the elements reported at the current target depth until Advance says false.
std::vector<std::string> Level(XMLParser& p)
{
    // The names are copied because the next Advance may replace what mp_element_name points to.
    // The call that returns false uses up the end of the level, so a caller only has to lower the
    // target depth afterwards.
    std::vector<std::string> names;
    while (p.Advance()) names.emplace_back(p.mp_element_name);
    return names;
}

// Walks the whole document and returns the outcome as text: "no error" at a normal end, or the
// message, condition and function of the exception joined by " / ".
std::string ParseError(const std::string& text)
{
    XMLInput input(text);
    XMLParser& p = input.Parser();
    try {
        // Walk the whole tree, descending into every open element.
        for (int guard = 0; guard < 1000; ++guard) {
            if (p.Advance()) {
                // An open element leaves m_depth one above its own depth. For the root of
                // "<a><b/></a>" that is 1 against 0, so the walk goes down; for "<a/>" both are 0
                // and it stays.
                if (p.m_depth == p.m_event_depth + 1) ++p.m_target_depth;
            } else if (p.m_target_depth > 0) {
                // False above depth 0 only means that the parent has closed, so the walk goes on
                // among the parent's siblings.
                --p.m_target_depth;
            } else {
                return "no error";
            }
        }
        // Reached only when 1000 steps were not enough, so a parser that never ends fails the test
        // instead of hanging it.
        return "no end";
    } catch (const mvn::Common::Exception& e) {
        return std::string(e.GetMessage()) + " / " + e.GetCondition() + " / " + e.GetFunction();
    }
}

TEST(XMLParser, RootOnceThenItsChildrenInOrder)
{
    XMLInput input(
        "<?xml version=\"1.0\"?>\n<root v=\"1\"><a x=\"1\" y=\"two\"/><b>"
        "<deep/></b><c/></root>\n");
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    EXPECT_STREQ(p.mp_element_name, "root");
    EXPECT_EQ(p.m_event_depth, 0);
    EXPECT_EQ(p.m_depth, 1);  // still open
    EXPECT_EQ(Attributes(p), (std::vector<std::pair<std::string, std::string>>{{"v", "1"}}));

    p.m_target_depth = 1;
    ASSERT_TRUE(p.Advance());
    EXPECT_STREQ(p.mp_element_name, "a");
    EXPECT_EQ(p.m_event_depth, 1);
    EXPECT_EQ(p.m_depth, 1);  // an empty-element tag has closed already
    EXPECT_EQ(Attributes(p),
              (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "two"}}));
    ASSERT_TRUE(p.Advance());
    EXPECT_STREQ(p.mp_element_name, "b");
    EXPECT_EQ(p.m_depth, 2);  // open: its child is not reported at this level
    ASSERT_TRUE(p.Advance());
    EXPECT_STREQ(p.mp_element_name, "c");
    EXPECT_FALSE(p.Advance());  // the root closed
    EXPECT_TRUE(p.m_finished);
    EXPECT_EQ(p.m_depth, 0);

    // Back at the root's own level there can be no second element, so Advance has to report the
    // end.
    p.m_target_depth = 0;
    EXPECT_FALSE(p.Advance());  // the document ended
    EXPECT_FALSE(p.Advance());  // and stays ended
}

TEST(XMLParser, LevelByLevelWalk)
{
    XMLInput input(
        "<config><fonts><font name=\"A\"/><font name=\"B\"></font></fonts>"
        "<paths><path/></paths><empty/></config>");
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    ++p.m_target_depth;
    std::vector<std::string> seen;
    while (p.Advance()) {
        // Copied, since the Level call below moves the parser on to other elements.
        const std::string section = p.mp_element_name;
        seen.push_back(section);
        if (p.m_depth == p.m_event_depth) continue;  // <empty/>: no children to enter
        ++p.m_target_depth;
        for (const std::string& child : Level(p)) seen.push_back(section + "/" + child);
        // Level has run until the section closed, so the next Advance must look for its siblings
        // again.
        --p.m_target_depth;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"fonts", "fonts/font", "fonts/font", "paths",
                                              "paths/path", "empty"}));
}

TEST(XMLParser, TextIsNeverReported)
{
    XMLInput input("<r>hello<a/>world<![CDATA[<fake/>]]><!-- <no/> --><b>text</b>tail</r>");
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    p.m_target_depth = 1;
    // The tags inside the CDATA section and the comment are not elements, so neither "fake" nor
    // "no" may appear.
    EXPECT_EQ(Level(p), (std::vector<std::string>{"a", "b"}));
}

// A derived reader that records every tag and every text (its pieces joined), at any depth.
class RecordingParser : public XMLParser {
public:
    using XMLParser::XMLParser;
    std::string m_events;

protected:
    void StartElement(const char* name, const char** attributes) override
    {
        // The base handler still has to run in each override, as the pull reading depends on it.
        XMLParser::StartElement(name, attributes);
        Flush();
        m_events += std::string("<") + name + " ";
    }
    void EndElement(const char* name) override
    {
        XMLParser::EndElement(name);
        Flush();
        m_events += std::string(">") + name + " ";
    }
    void CharacterData(const char* text, int length) override
    {
        XMLParser::CharacterData(text, length);
        // Expat may deliver one text in several calls, for example "x&amp;y" split around the
        // entity, and the text has no terminator. The pieces are gathered here until the next tag.
        m_text.append(text, static_cast<std::size_t>(length));
    }

private:
    // Records the gathered text ahead of the tag that ended it. Without text nothing is added, so
    // adjacent tags leave no empty entry.
    void Flush()
    {
        if (!m_text.empty()) m_events += m_text + " ";
        m_text.clear();
    }
    std::string m_text;
};

TEST(XMLParser, DerivedReadersSeeEveryTagAndTheText)
{
    const std::string text = "<r>hi<a/><![CDATA[<c>]]><b>x&amp;y<d>z</d></b></r>";
    auto filter = std::make_unique<mvn::Filters::MemoryFilter>(text.size(), false);
    {
        mvn::Filters::FilterWriter writer(*filter);
        writer.WriteBuffer(text.data(), text.size());
        writer.Flush();
    }
    filter->SetAsInputFilter();
    mvn::Filters::FilterReader reader(*filter);
    RecordingParser p(reader);
    // The pull reading is unchanged: the root's children, then the end of the level.
    ASSERT_TRUE(p.Advance());
    p.m_target_depth = 1;
    EXPECT_EQ(Level(p), (std::vector<std::string>{"a", "b"}));
    // The "<c>" here is CDATA text, while "<d" is a real tag that Level skipped because it lies
    // one level deeper.
    EXPECT_EQ(p.m_events, "<r hi <a >a <c> <b x&y <d z >d >b >r ");
}

TEST(XMLParser, NamespacedNamesUseTheAtSign)
{
    XMLInput input("<r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><x:a x:k=\"v\" plain=\"p\"/></r>");
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    // A name in a namespace is reported as the URI, an '@' and the local name. The default
    // namespace does not apply to attributes, so "plain" below keeps its bare name.
    EXPECT_STREQ(p.mp_element_name, "urn:d@r");
    p.m_target_depth = 1;
    ASSERT_TRUE(p.Advance());
    EXPECT_STREQ(p.mp_element_name, "urn:x@a");
    EXPECT_EQ(Attributes(p),
              (std::vector<std::pair<std::string, std::string>>{{"urn:x@k", "v"}, {"plain", "p"}}));
}

TEST(XMLParser, ManyElementsAcrossChunks)
{
    // Well beyond one 4000-byte chunk, with names and values cut at chunk boundaries.
    std::string text = "<list>";
    // The padding runs from 0 to 36 characters, so items differ in length and chunk boundaries
    // fall at different places within them.
    for (int i = 0; i < 600; ++i)
        text += "<item index=\"" + std::to_string(i) + "\" pad=\"" + std::string(i % 37, 'x') +
                "\">t</item>\n";
    text += "</list>";
    ASSERT_GT(text.size(), 4 * 4000u);
    XMLInput input(text);
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    p.m_target_depth = 1;
    int count = 0;
    while (p.Advance()) {
        ASSERT_STREQ(p.mp_element_name, "item");
        const auto attributes = Attributes(p);
        ASSERT_EQ(attributes.size(), 2u);
        // The running count doubles as the expected index, which catches lost, repeated or
        // reordered items; item 40 must carry 40 % 37 = 3 padding characters.
        EXPECT_EQ(attributes[0].second, std::to_string(count));
        EXPECT_EQ(attributes[1].second, std::string(count % 37, 'x'));
        ++count;
    }
    EXPECT_EQ(count, 600);
}

TEST(XMLParser, ReportedNameAndAttributesSurviveTheParsing)
{
    // The element after a reported one is parsed in the same chunk; what was reported must
    // stay intact until the next Advance.
    XMLInput input("<r><first a=\"alpha\"/><second b=\"beta\"/></r>");
    XMLParser& p = input.Parser();
    ASSERT_TRUE(p.Advance());
    p.m_target_depth = 1;
    ASSERT_TRUE(p.Advance());
    // The raw pointers are kept on purpose: copies would hide storage overwritten while "second"
    // is parsed.
    const char* name = p.mp_element_name;
    const char** attributes = p.mp_attributes;
    EXPECT_STREQ(name, "first");
    EXPECT_STREQ(attributes[0], "a");
    EXPECT_STREQ(attributes[1], "alpha");
    // One attribute fills entries 0 and 1, so the closing null is at 2.
    EXPECT_EQ(attributes[2], nullptr);
}

struct ErrorCase {
    const char* name;
    const char* text;
};

class XMLParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// Every malformed input must give the same message, condition and function; the case name only
// labels a failure.
TEST_P(XMLParserErrors, ThrowParsingError)
{
    EXPECT_EQ(ParseError(GetParam().text),
              "XML Parsing error / false / mvn::XML::XMLParser::Advance")
        << GetParam().name;
}

// Input without a root element, as in the first three cases, counts as an error and not as a
// document that has ended.
INSTANTIATE_TEST_SUITE_P(
    Inputs, XMLParserErrors,
    ::testing::Values(ErrorCase{"empty", ""}, ErrorCase{"only white space", "  \n "},
                      ErrorCase{"only a declaration", "<?xml version=\"1.0\"?>"},
                      ErrorCase{"text only", "hello"},
                      ErrorCase{"mismatched end tag", "<a><b></a>"},
                      ErrorCase{"unclosed root", "<a><b/>"}, ErrorCase{"two roots", "<a/><b/>"},
                      ErrorCase{"bad attribute", "<a x=1/>"},
                      ErrorCase{"undefined entity", "<a>&nope;</a>"},
                      ErrorCase{"binary", std::string("<a>\x01</a>").c_str()}));

TEST(XMLParser, WellFormedDocumentsWalkToTheEnd)
{
    EXPECT_EQ(ParseError("<a/>"), "no error");
    // Covers climbing out of one element and into its sibling, an element that holds only text,
    // and blank lines after the root.
    EXPECT_EQ(ParseError("<a><b><c/></b><d>x</d></a>\n\n"), "no error");
}

}  // namespace
