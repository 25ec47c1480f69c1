/*
 * Feeds short texts to the parser and checks the objects, keywords, exceptions and problem codes
 * that come out. GetObj leaves a finished object on the parser's stack and returns true, or
 * returns false with a keyword in GetToken, which is empty at the end of the data; GetNextOperator
 * gathers operands on the same stack until a keyword comes. Parsed wraps a parser around a text
 * and can hand the input over in small windows, and FakeDoc supplies references and logs problem
 * codes. Many tests compare the written form of an object, so they depend on the writer as well as
 * on the parser.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Parser.h"
#include "SDF/Str.h"
#include "SDFTestUtil.h"
#include "Support/Bytes.h"

namespace mvn {
namespace SDF {
namespace {

using test::FakeDoc;
using test::Parsed;
using test::WriteText;

// Window sizes of the input: one byte, a few bytes, the whole text.
const std::size_t kChunks[] = {1, 2, 3, 7, 0};

// "message|function|condition" of the error that reading the whole text raises.
std::string ErrorOf(const std::string& text, std::size_t chunk = 0)
{
    FakeDoc doc;
    Parsed p(text, &doc, chunk);
    try {
        // A false result alone doesn't end the loop, since keywords give it too; only an empty
        // token marks the end of the data.
        while (p.parser.GetObj() || p.parser.GetToken()[0]) {
        }
    } catch (const Common::Exception& e) {
        return std::string(e.GetMessage()) + "|" + e.GetFunction() + "|" + e.GetCondition();
    }
    // An empty result means that the whole text was read without an exception.
    return "";
}

// Each text parses to one object that writes as the expected text, whatever the window size.
TEST(ParserObjects, ParseAndWriteBack)
{
    // Some rules the rows fix: the later of two equal keys wins, and keys are written in sorted
    // order. A backslash takes at most three octal digits, so \1012 is "A" and then "2", and \777
    // (511) keeps its low eight bits, 255 or \377. A line end inside a string becomes \n, or
    // vanishes after a backslash. An odd last hexadecimal digit is filled up with 0, so 4 gives
    // 40, "@". A "#" without two hexadecimal digits after it is an ordinary character and is
    // written as #23.
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {"[1 2 3]", "[1 2 3]"},
        {"<</A 1 /A 2>>", "<</A 2>>"},
        {"(a\\053b)", "(a+b)"},
        {"(x(y)z)", "(x\\(y\\)z)"},
        {"(a\\(b\\)\\\\\\001)", "(a\\(b\\)\\\\\\001)"},
        {"(a\\\nb)", "(ab)"},
        {"(a\\\r\nb)", "(ab)"},
        {"(a\\\rb)", "(ab)"},
        {"(a\rb)", "(a\\nb)"},
        {"(a\r\nb)", "(a\\nb)"},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "(\\n\\r\\t\\b\\f\\(\\)\\\\q)"},
        {"(\\0\\07\\101\\1012\\777)", "(\\000\\007AA2\\377)"},
        {"()", "()"},
        {"<41 42 4>", "(AB@)"},
        {"<%c\n4 1\t4\r2>", "(AB)"},
        {"<>", "()"},
        {"/A#42", "/AB"},
        {"/A#4 ", "/A#234"},
        {"/#ZZ", "/#23ZZ"},
        {"/A#", "/A#23"},
        {"/A#4", "/A#234"},
        {"/a#20b", "/a#20b"},
        {"/", "/"},
        {"[/]", "[/]"},
        {"[/A/B]", "[/A /B]"},
        {"-.5", "-0.5"},
        {"+17", "17"},
        {"5.", "5"},
        {"0.000001", "0.000001"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"<</A %c\n1>>", "<</A 1>>"},
        {"<< /Type /Page /MediaBox [0 0 612.0 792] /Resources << /Font << /F1 <</x 1>> >> >> "
         "/Annots [] /S (a\\(b) /H <414243> /B true /N null /Z -0>>",
         "<</Annots []/B true/H (ABC)/MediaBox [0 0 612 792]/N null/Resources <</Font <</F1 "
         "<</x 1>>>>>>/S (a\\(b)/Type /Page/Z 0>>"},
        {"[[[]] [[1]]]", "[[[]] [[1]]]"},
        {"  %comment\r\n [1%x\n2]", "[1 2]"},
    };
    for (const Case& c : cases) {
        // With a window of one byte each token of several bytes, such as ">>", "\r\n" or an octal
        // escape, is split across refills; the result must not change.
        for (std::size_t chunk : kChunks) {
            Parsed p(c.input, nullptr, chunk);
            Obj* obj = p.Next();
            ASSERT_NE(obj, nullptr) << c.input << " chunk " << chunk;
            EXPECT_EQ(WriteText(*obj), c.written) << c.input << " chunk " << chunk;
        }
    }
}

TEST(ParserObjects, ReferencesAndTheirObjects)
{
    FakeDoc doc;
    // Entries are numbered from 0 in the order they are added, so these are 0 to 7 and "2 0 R" is
    // the third.
    for (int i = 0; i < 8; ++i) doc.AddEntry(new Dict());
    Parsed p("<</Type /Catalog /Pages 2 0 R /Kids [3 0 R 4 0 R]>>", &doc);
    Obj* d = p.Next();
    ASSERT_NE(d, nullptr);
    // The pointers are compared: a parsed reference is the document's own entry object, not a
    // copy.
    EXPECT_EQ(d->FindObj("Pages"), doc.Entry(2));
    EXPECT_EQ(d->FindObj("Kids")->GetAt(1), doc.Entry(4));
    EXPECT_EQ(WriteText(*d), "<</Kids [3 0 R 4 0 R]/Pages 2 0 R/Type /Catalog>>");
    // The references are not owned by the stack: ClearStack deletes only the direct objects.
    Parsed q("[1 0 R] 5 0", &doc);
    // Reads to the end, which leaves the array and the two numbers on the stack; 5 and 0 stay
    // plain numbers because no R follows.
    while (q.parser.GetObj()) {
    }
    q.parser.ClearStack();
    EXPECT_EQ(q.parser.GetStackSize(), 0u);
    // Had ClearStack deleted the reference along with its array, the entry would be gone here.
    EXPECT_TRUE(doc.Entry(1)->IsDict());
}

TEST(ParserObjects, KeywordsAreNotObjects)
{
    // Near misses of objects: words that merely begin like true, null or false, a number with an
    // exponent, and a doubled sign. Each comes back whole as the token and leaves nothing on the
    // stack. The empty text stands for the end of the data.
    for (const char* text :
         {"truex", "nul", "falsey", "1e5", "--5", "BT", "]", ">", "{", "}", "R", ""}) {
        for (std::size_t chunk : kChunks) {
            Parsed p(text, nullptr, chunk);
            EXPECT_FALSE(p.parser.GetObj()) << text;
            EXPECT_STREQ(p.parser.GetToken(), text) << text;
            EXPECT_EQ(p.parser.GetStackSize(), 0u) << text;
        }
    }
}

TEST(ParserObjects, NumbersConvertLikeTheToolkitsConversion)
{
    // Expected values come from Filters::ParseReal rather than from literals, so the two
    // conversions must agree to the last bit, also on odd texts such as "1.-5" or a sign or point
    // standing alone, which count as numbers.
    const char* texts[] = {"0",
                           "-0",
                           "1",
                           "-1",
                           "0.1",
                           "0.3",
                           ".3",
                           "3.",
                           "-3.25",
                           "123456789012345",
                           "1234567890123456",
                           "12345678901234567890",
                           "0.1234567890123456789",
                           "3.14159265358979",
                           "2147483647",
                           "4294967296",
                           "-2147483648",
                           "0.0000000000000000000001",
                           "99999999999999999999999999999999999999",
                           "1.-5",
                           "-",
                           "+",
                           "."};
    for (const char* t : texts) {
        double expected = 0;
        ASSERT_TRUE(Filters::ParseReal(t, expected)) << t;
        Parsed p(t);
        Obj* n = p.Next();
        ASSERT_NE(n, nullptr) << t;
        ASSERT_TRUE(n->IsNumber()) << t;
        EXPECT_EQ(n->GetNumber(), expected) << t;
        // -0 and 0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(n->GetNumber()), std::signbit(expected)) << t;
    }
    // More than 38 integer digits is the largest number of 38, with its sign: in an array, the
    // objects after it stay there (the page of a box of the largest float written out as
    // digits was lost).
    Parsed p("[-340282346638528859811704183484516925440 5 (x)]");
    Obj* a = p.Next();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->IsArray());
    ASSERT_EQ(a->Size(), 3u);
    // The text has 39 integer digits. The largest number of 38 digits, 38 nines, has 1e38 as its
    // nearest double, hence the exact comparison.
    EXPECT_EQ(a->GetAt(0)->GetNumber(), -1e38);
    EXPECT_EQ(a->GetAt(1)->GetNumber(), 5);
    EXPECT_TRUE(a->GetAt(2)->IsString());
}

// One damaged piece of an object costs only that piece: a byte of a hexadecimal string that is
// no digit counts as the digit 0 (as other readers take it), and an array left open before the
// ">>" of a dictionary around it ends there with what it holds. Each records problem 11.
TEST(ParserObjects, SmallDamageInsideAnObjectKeepsItsOtherEntries)
{
    // In <50616z6765> the pair 6z reads as 60, a backquote, and in <41zz> the pair zz reads as 00.
    // In "<4142 >> /Bar 1" the first '>' ends the string and the second is then a lone one, so the
    // dictionary goes on. After "/Widths [278 556 >>" both the array and the dictionary are
    // closed, and /LastChar isn't part of the object.
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Foo [1 2 >>",
         "<</BaseFont /Helvetica/Foo [1 2]/Subtype /Type1/Type /Font>>"},
        {"<< /Type /Font /Encoding << /Differences [32 /space >> >>",
         "<</Encoding <</Differences [32 /space]>>/Type /Font>>"},
        {"<< /FirstChar 32 /Widths [278 556 >> /LastChar 33", "<</FirstChar 32/Widths [278 556]>>"},
        {"<< /A [[1 [2 >>", "<</A [[1 [2]]]>>"},
        {"<< /A [1 << /B [2 >> 3] /C 4 >>", "<</A [1 <</B [2]>> 3]/C 4>>"},
        {"<< /A [1 (x) <4142> /N >>>>", "<</A [1 (x) (AB) /N]>>"},
        {"<41zz>", "(A\\000)"},
        {"<4z>", "(@)"},
        {"<4G>", "(@)"},
        {"<50616z6765>", "(Pa`ge)"},
        {"<5061 67%c\n65 z>", "(Page\\000)"},
        {"<< /Type /Catalog /Foo <41zz> /Pages 2 >>", "<</Foo (A\\000)/Pages 2/Type /Catalog>>"},
        {"<< /Foo <4z> /Bar 1 >>", "<</Bar 1/Foo (@)>>"},
        // A '>' standing alone, one short of the ">>" that closes a dictionary, is passed over.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Foo [1 2 > >>",
         "<</BaseFont /Helvetica/Foo [1 2]/Subtype /Type1/Type /Font>>"},
        {"<< /Foo 1 > /BaseFont /Courier >>", "<</BaseFont /Courier/Foo 1>>"},
        {"<< /Type /Pages > /Count 3 >>", "<</Count 3/Type /Pages>>"},
        {"<< /Foo <4142 >> /Bar 1 >>", "<</Bar 1/Foo (AB)>>"},
        {"<< /W [1 > 2] >>", "<</W [1 2]>>"},
        {"[1 > 2]", "[1 2]"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : kChunks) {
            FakeDoc doc;
            Parsed p(c.input, &doc, chunk);
            Obj* obj = p.Next();
            ASSERT_NE(obj, nullptr) << c.input << " chunk " << chunk;
            EXPECT_EQ(WriteText(*obj), c.written) << c.input << " chunk " << chunk;
            // Only the presence of the code is checked, not how many times it was logged.
            EXPECT_NE(std::find(doc.log.codes.begin(), doc.log.codes.end(), 11),
                      doc.log.codes.end())
                << c.input;
        }
    }
    // An array that no dictionary holds is still cut short there.
    Parsed p("[1 2 >>", nullptr);
    // With no dictionary around it the ">>" can't close the array, so it ends the parse as a
    // keyword, and keywords of this kind come one '>' at a time.
    EXPECT_FALSE(p.parser.GetObj());
    EXPECT_STREQ(p.parser.GetToken(), ">");
    // A dictionary whose lone '>' a keyword follows is cut short by the keyword, as one without
    // the '>' is.
    for (std::size_t chunk : kChunks) {
        Parsed q("<</A 1>x", nullptr, chunk);
        EXPECT_FALSE(q.parser.GetObj());
        EXPECT_STREQ(q.parser.GetToken(), "x");
    }
}

TEST(ParserErrors, Messages)
{
    // An even count isn't enough for a dictionary: "/A 1 2 3" has four elements, but the third, 2,
    // stands where a key belongs. A bad digit in a hexadecimal string is tolerated, a missing '>'
    // is not. Literal strings count nested parentheses, so "(a(b)" is still open at its end. An
    // unmatched ')' raises an error inside an array as well, instead of becoming a keyword.
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"<</A 1 /B>>",
         "the number of key-value elements should be even|mvn::SDF::Parser::LexDict|num_elements % "
         "2 == 0"},
        {"<<1 2>>", "Dict must have a name as a key|mvn::SDF::Parser::LexDict|key->IsName()"},
        {"<</A 1 2 3>>", "Dict must have a name as a key|mvn::SDF::Parser::LexDict|key->IsName()"},
        {"<41", "Bad String|mvn::SDF::Parser::LexHexString|false"},
        {"<41z", "Bad String|mvn::SDF::Parser::LexHexString|false"},
        {"(abc", "Corrupt string|mvn::SDF::Parser::LexLiteralString|false"},
        {"(abc\\", "Corrupt string|mvn::SDF::Parser::LexLiteralString|false"},
        {"(a(b)", "Corrupt string|mvn::SDF::Parser::LexLiteralString|false"},
        {")", "')' is not matched|mvn::SDF::Parser::GetObj|false"},
        {"[1 )]", "')' is not matched|mvn::SDF::Parser::GetObj|false"},
    };
    for (const Case& c : cases)
        for (std::size_t chunk : kChunks) EXPECT_EQ(ErrorOf(c.input, chunk), c.message) << c.input;
}

TEST(ParserErrors, IndirectKeysAreRefusedWithoutLoading)
{
    FakeDoc doc;
    // The entry would load as a name, a valid key, so the refusal can only come from the key being
    // a reference.
    doc.AddEntry(nullptr, [] { return new Name("A"); });
    Parsed p("<<0 0 R 1>>", &doc);
    try {
        p.parser.GetObj();
        FAIL() << "no exception";
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Dict key can't be indirect object");
        EXPECT_EQ(e.GetCondition(), "!key->IsIndirect()");
    }
    // The check must look at the reference itself; asking for the kind of its target would load
    // the entry.
    EXPECT_EQ(doc.loads, 0);
}

// Takes the two objects below "R" wherever they are.
class GreedyParser : public Parser {
public:
    explicit GreedyParser(Filters::Filter* in) : Parser(in, nullptr) {}
    // Called with a keyword met inside a container. True means that the handler dealt with it and
    // left its result on the stack; false leaves the keyword to the parser.
    bool ContainerOperator(const char* keyword) override
    {
        // The whole stack is measured here, not the part above GetContainerBase(), so the handler
        // can reach objects that belong to an outer container.
        if (keyword[0] != 'R' || GetStackSize() < 2) return false;
        // The base is the stack size at which the open container began; its own elements lie above
        // it.
        bases.push_back(GetContainerBase());
        // A popped object belongs to the caller, so it has to be deleted here.
        delete PopObj();
        delete PopObj();
        Push(new Null());
        return true;
    }
    std::vector<std::size_t> bases;
};

TEST(ParserErrors, KeywordHandlersStayInsideTheirContainer)
{
    // /X lies at the bottom, so the outer array starts at base 1. Its "1 0 R" becomes one null,
    // and the inner array starts at base 2. There R takes the 6 and the 7 and leaves the 5.
    const std::string ok = "/X [1 0 R [5 6 7 R]]";
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size());
    GreedyParser p(&in);
    EXPECT_TRUE(p.GetObj());
    EXPECT_TRUE(p.GetObj());
    EXPECT_EQ(WriteText(*p.GetStackItem(1)), "[null [5 null]]");
    EXPECT_EQ(p.bases, (std::vector<std::size_t>{1, 2}));

    // The dictionary opens above the 1 and the 0, at base 2. R pops both and pushes one null, so
    // the stack is smaller than the base and the parser must notice that before it collects the
    // dictionary's elements.
    const std::string bad = "[1 0 <<R>>]";
    Filters::ExtBufInputFilter in2(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
    GreedyParser g(&in2);
    try {
        g.GetObj();
        ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Objects below the container were taken");
    }
    // The exception leaves objects on the stack; they are cleared here.
    g.ClearStack();
    // A handler that keeps to its container refuses there; the keyword then goes to the
    // container around it, which holds the two numbers.
    FakeDoc doc;
    doc.AddEntry(new Null());
    doc.AddEntry(new Null());
    Parsed r(bad, &doc);
    EXPECT_FALSE(r.parser.GetObj());
    // The code comes twice because neither the dictionary nor the array around it can be finished.
    EXPECT_EQ(doc.log.codes, (std::vector<int>{11, 11}));
}

TEST(ParserErrors, ObjectsOfAFailedParseStayUntilCleared)
{
    FakeDoc doc;
    Parsed p("[1 (x) <</A [2]>> <4", &doc);
    EXPECT_THROW(p.parser.GetObj(), Common::Exception);
    // The elements of an open array lie singly on the stack, while the finished inner dictionary
    // is already one object, array included. The unclosed "<4" raised the error before it added
    // anything.
    EXPECT_EQ(p.parser.GetStackSize(),
              3u);  // 1, (x), the dictionary; leak detection checks the rest
}

TEST(ParserProblems, CodesAreRecordedWhenCollecting)
{
    // The rows sit on both sides of each limit. Whole numbers outside the signed 32-bit range give
    // 1123, but one with a fraction doesn't. Names may have 127 bytes; 120 letters and eight #41
    // decode to 128, one too many. An odd count of hexadecimal digits gives 161. These problems
    // still yield an object, whereas an array cut short gives 11 and none.
    struct Case {
        std::string input;
        int code;  // 0: no problem
        bool object;
    } cases[] = {
        {"<41 42 4>", 161, true},
        {"3000000000", 1123, true},
        {"-2147483649", 1123, true},
        {"2147483647", 0, true},
        {"-2147483648", 0, true},
        {"3000000000.5", 0, true},
        {"/" + std::string(128, 'n'), 1123, true},
        {"/" + std::string(127, 'n'), 0, true},
        {"/" + std::string(120, 'n') + "#41#41#41#41#41#41#41#41", 1123, true},
        {"[1 2", 11, false},
        {"[1 R]", 11, false},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t(1), std::size_t(0)}) {
            FakeDoc doc;
            Parsed p(c.input, &doc, chunk);
            EXPECT_EQ(p.parser.GetObj(), c.object) << c.input;
            // The whole log is compared, so a code recorded twice or a second code fails the test.
            if (c.code)
                EXPECT_EQ(doc.log.codes, std::vector<int>{c.code}) << c.input;
            else
                EXPECT_TRUE(doc.log.codes.empty()) << c.input;
            // Without collection nothing is recorded.
            FakeDoc quiet;
            quiet.collect = false;
            Parsed q(c.input, &quiet, chunk);
            q.parser.GetObj();
            EXPECT_TRUE(quiet.log.codes.empty());
        }
    }
    // Without a document at all.
    Parsed none("<41 4>");
    // There is no log to write to, yet the odd digit count must not stop the parse.
    EXPECT_NE(none.Next(), nullptr);
}

TEST(ParserProblems, RefusedKeywords)
{
    FakeDoc doc;
    // At the end of the data an open array meets the empty keyword: no array, a keyword.
    Parsed a("[1 2", &doc);
    EXPECT_FALSE(a.parser.GetObj());
    EXPECT_STREQ(a.parser.GetToken(), "");
    // The 1 and the 2 stay on the stack as separate objects, since no array was made of them.
    EXPECT_EQ(a.parser.GetStackSize(), 2u);
    EXPECT_EQ(doc.log.codes, std::vector<int>{11});

    // A dictionary ends the same way: no object, the keyword is handed out and what the
    // dictionary held so far stays; the parse goes on after the keyword.
    FakeDoc doc2;
    Parsed d("<</A BT /B 1>> 7", &doc2);
    EXPECT_FALSE(d.parser.GetObj());
    EXPECT_STREQ(d.parser.GetToken(), "BT");
    EXPECT_EQ(d.parser.GetStackSize(), 1u);  // /A
    EXPECT_EQ(doc2.log.codes, std::vector<int>{11});
    EXPECT_TRUE(d.parser.GetObj());   // /B
    EXPECT_TRUE(d.parser.GetObj());   // 1
    // The dictionary was given up at BT, so its ">>" no longer closes anything and comes out as a
    // keyword.
    EXPECT_FALSE(d.parser.GetObj());  // >
    EXPECT_STREQ(d.parser.GetToken(), ">");

    // As operators, the keyword that ends an array or a dictionary is the next operator.
    for (const char* content : {"/P [/MCID 0 BDC 1 w", "/P <</MCID 0 BDC 1 w"}) {
        Parsed c(content, nullptr);
        EXPECT_STREQ(c.parser.GetNextOperator(true), "BDC") << content;
        // The operands are /P, /MCID and 0: the elements of the broken container lie beside the
        // one before it.
        EXPECT_EQ(c.parser.GetStackSize(), 3u) << content;
        EXPECT_STREQ(c.parser.GetNextOperator(true), "w") << content;
        // The next call clears those three first, so only the 1 before "w" is left.
        EXPECT_EQ(c.parser.GetStackSize(), 1u) << content;
    }
}

TEST(ParserProblems, ContainerSizeLimits)
{
    auto array_of = [](std::size_t n) {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i) s += "0 ";
        return s + "]";
    };
    auto dict_of = [](std::size_t n) {
        std::string s = "<<";
        for (std::size_t i = 0; i < n; ++i)
            s += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
        return s + ">>";
    };
    // An array may have 8191 elements and a dictionary 8190 entries before a code is logged. Going
    // over the limit costs nothing else: the object is still built with its full size.
    struct Case {
        std::string input;
        int code;
        std::size_t size;
    } cases[] = {
        {array_of(8191), 0, 8191},
        {array_of(8192), 1121, 8192},
        {dict_of(8190), 0, 8190},
        {dict_of(8191), 1122, 8191},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        Parsed p(c.input, &doc);
        Obj* o = p.Next();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->Size(), c.size);
        if (c.code)
            EXPECT_EQ(doc.log.codes, std::vector<int>{c.code});
        else
            EXPECT_TRUE(doc.log.codes.empty());
    }
    // The large dictionary is sorted and searchable.
    Parsed p(dict_of(9000));
    // The keys arrive in numeric order, K2 before K10, which isn't the order of their text, so a
    // search in sorted keys works only if the parser has sorted them. Each value equals the number
    // in its key.
    Obj* d = p.Next();
    for (int i = 0; i < 9000; i += 97)
        EXPECT_EQ(d->FindObj(("K" + std::to_string(i)).c_str())->GetNumber(), i);
}

TEST(ParserLimits, NestingDepthIsBounded)
{
    // Arrays and dictionaries share one depth count. The mixed rows open two levels a time, so
    // half the limit just fits and one repetition more goes over it, whether the limit is even or
    // odd. The last two rows never close anything; they must fail at the limit and not read on to
    // the end of the data.
    const int limit = Parser::kMaxNesting;
    auto nested = [](int depth, const char* open, const char* inner, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += inner;
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    struct Case {
        std::string input;
        bool fails;
    } cases[] = {
        {nested(limit, "[", "1", "]"), false},
        {nested(limit + 1, "[", "1", "]"), true},
        {nested(limit, "<</A ", "1", ">>"), false},
        {nested(limit + 1, "<</A ", "1", ">>"), true},
        {nested(limit / 2, "[<</A ", "1", ">>]"), false},
        {nested(limit / 2 + 1, "[<</A ", "1", ">>]"), true},
        {std::string(1000000, '['), true},
        {nested(200000, "<</A ", "", ""), true},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        Parsed p(c.input, &doc);
        if (c.fails) {
            try {
                p.parser.GetObj();
                ADD_FAILURE() << "no error";
            } catch (const Common::Exception& e) {
                EXPECT_STREQ(e.GetMessage(), "Objects are nested too deeply");
            }
            // The problem is logged once although an exception is raised as well.
            EXPECT_EQ(doc.log.codes, std::vector<int>{e_nesting_too_deep});
            p.parser.ClearStack();
        } else {
            Obj* o = p.Next();
            ASSERT_NE(o, nullptr);
            EXPECT_TRUE(doc.log.codes.empty());
            // The inputs that fit are already in the form the writer uses, so the text must come
            // back unchanged.
            EXPECT_EQ(WriteText(*o), c.input);
        }
    }
}

TEST(ParserOperators, ContentStream)
{
    const std::string content =
        "q 1 0 0 1 72 720 cm BT /F1 12 Tf (Hello) Tj [(A) -120 (B)] TJ ET Q\n"
        "0.5 g 10 10 m 20 20 l S /GS0 gs /P <</MCID 3>> BDC EMC %end";
    // A container counts as one operand whatever it holds: the array before TJ is one, and BDC has
    // two, the name and the dictionary. The final empty name is the end of the data, which the
    // comment before it must not hide.
    struct Op {
        const char* name;
        std::size_t operands;
    } expected[] = {{"q", 0},  {"cm", 6},  {"BT", 0},  {"Tf", 2}, {"Tj", 1}, {"TJ", 1},
                    {"ET", 0}, {"Q", 0},   {"g", 1},   {"m", 2},  {"l", 2},  {"S", 0},
                    {"gs", 1}, {"BDC", 2}, {"EMC", 0}, {"", 0}};
    for (std::size_t chunk : kChunks) {
        Parsed p(content, nullptr, chunk);
        for (const Op& op : expected) {
            // With true the operands of the operator before are cleared first, so the stack holds
            // just those of this one.
            EXPECT_STREQ(p.parser.GetNextOperator(true), op.name);
            EXPECT_EQ(p.parser.GetStackSize(), op.operands) << op.name;
        }
        // Asking again after the end is allowed and gives the empty keyword once more.
        EXPECT_STREQ(p.parser.GetNextOperator(true), "");
    }
    // Without clearing, operands pile up in file order.
    Parsed p("1 2 x 3 y");
    p.parser.GetNextOperator(true);
    // With false the 1 and the 2 that belonged to "x" stay, and the 3 goes on top of them.
    EXPECT_STREQ(p.parser.GetNextOperator(false), "y");
    ASSERT_EQ(p.parser.GetStackSize(), 3u);
    EXPECT_EQ(p.parser.GetStackItem(2)->GetNumber(), 3);
    EXPECT_EQ(p.parser.GetStackItem(0)->GetNumber(), 1);
}

// Numbers cleared off the stack come back as later operands with their new values; a number
// the caller took stays the caller's.
class RecyclingParser : public Parser {
public:
    RecyclingParser(Filters::Filter* in, std::size_t pool) : Parser(in, nullptr)
    {
        SetNumberPool(pool);
    }
};

TEST(ParserOperators, RecycledNumbersCarryTheirNewValues)
{
    const std::string content = "1 2 3 x 4.5 -6 /N 7 y [8 9] 10 z";
    // No pool, one smaller than the three numbers before "x", and one with room for more than the
    // text has; the values must not depend on it.
    for (std::size_t pool : {0, 2, 64}) {
        Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(content.data()),
                                      content.size());
        RecyclingParser p(&in, pool);
        EXPECT_STREQ(p.GetNextOperator(true), "x");
        // Popping makes the caller the owner, so the 3 must never enter the pool; the next call
        // clears only the 1 and the 2.
        std::unique_ptr<Obj> taken(p.PopObj());  // 3
        EXPECT_STREQ(p.GetNextOperator(true), "y");
        ASSERT_EQ(p.GetStackSize(), 4u);
        EXPECT_EQ(p.GetStackItem(0)->GetNumber(), 4.5);
        EXPECT_EQ(p.GetStackItem(1)->GetNumber(), -6);
        EXPECT_EQ(p.GetStackItem(3)->GetNumber(), 7);
        EXPECT_STREQ(p.GetNextOperator(true), "z");
        // Numbers inside an array must get their own new values too, not just those that are
        // operands.
        EXPECT_EQ(WriteText(*p.GetStackItem(0)), "[8 9]");
        EXPECT_EQ(p.GetStackItem(1)->GetNumber(), 10);
        // It would show a later value if the parser had used the popped object again.
        EXPECT_EQ(taken->GetNumber(), 3);
    }
}

TEST(ParserHeader, SkipHeader)
{
    // A header is found behind junk or other words starting with '%', but at least one byte must
    // follow it. Its length is limited to 20 bytes. With 4090 spaces before it the header would
    // end at byte 4098, past the 4096 searched; with 4000 it ends at 4008. The value of next is
    // the byte after one optional line end, or -1 at the end of the data.
    struct Case {
        std::string input;
        const char* header;  // null: "Header not found"
        int next;            // PeekAfterEOL after the header
    } cases[] = {
        {"junk%PDF-1.7\n1 0 obj", "%PDF-1.7", '1'},
        {"%PDF-1.4 rest", "%PDF-1.4", ' '},
        {"%FDF-1.2\r", "%FDF-1.2", -1},
        {"%!PS %1 %PDF-1.5x", "%PDF-1.5", 'x'},
        {"%PDF-1.4", nullptr, 0},  // no byte follows
        {"%%PDF-1.4\n", nullptr, 0},
        // A PDF header needs only its major version.
        {"%PDF-1.\n", "%PDF-1.", -1},
        {"%PDF-1\r\n1", "%PDF-1", '1'},
        {"%PDF1.4\n%PDF-2.0\n", "%PDF-2.0", -1},
        {"%ABCDEFGHIJKLMNOP-1.0\n", nullptr, 0},                 // 21 bytes
        {"%ABCDEFGHIJKLMNO-1.0\n", "%ABCDEFGHIJKLMNO-1.0", -1},  // 20 bytes
        {"no header here at all", nullptr, 0},
        {"", nullptr, 0},
        {std::string(4090, ' ') + "%PDF-1.4\n", nullptr, 0},  // beyond the 4096 bytes
        {std::string(4000, ' ') + "%PDF-1.4\n", "%PDF-1.4", -1},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        Parsed p(c.input, &doc);
        if (!c.header) {
            try {
                p.parser.SkipHeader();
                ADD_FAILURE() << "found a header in " << c.input;
            } catch (const Common::Exception& e) {
                EXPECT_STREQ(e.GetMessage(), "Header not found");
            }
            continue;
        }
        p.parser.SkipHeader();
        // The document receives the header text alone, without the junk before it or the line end
        // after it.
        EXPECT_EQ(doc.header, c.header);
        EXPECT_EQ(p.parser.PeekAfterEOL(), c.next) << c.input;
    }
    // The position right after the header, and the line-end helpers.
    FakeDoc doc;
    Parsed p("xx%PDF-1.6\r\n%\xE2\xE3\n1 0 obj", &doc);
    p.parser.SkipHeader();
    EXPECT_EQ(p.parser.PeekAfterEOL(), '%');
    // Peeking left the '%' in place, so this call gets the same byte and moves past it.
    EXPECT_EQ(p.parser.GetAfterEOL(), '%');
    // Bytes come back as 0 to 255, so 0xE2 is 226 and can't be mistaken for the -1 that marks the
    // end.
    EXPECT_EQ(p.parser.GetAfterEOL(), 0xE2);
}

TEST(ParserLines, EndOfLineHelpers)
{
    // Just one line end is skipped: "\r\n" counts as one, but of "\n\n" or "\r\r" the second byte
    // is returned. Without a line end the first byte itself is the answer.
    struct Case {
        const char* input;
        int peek;
    } cases[] = {{"\r\nA", 'A'},  {"\rA", 'A'}, {"\nA", 'A'}, {"\n\nA", '\n'},
                 {"\r\rA", '\r'}, {"A", 'A'},   {"", -1}};
    for (const Case& c : cases) {
        Parsed p(c.input);
        EXPECT_EQ(p.parser.PeekAfterEOL(), c.peek) << c.input;
        // A fresh parser, so that the peek before can't affect where this read starts.
        Parsed q(c.input);
        EXPECT_EQ(q.parser.GetAfterEOL(), c.peek) << c.input;
    }
}

class DecryptingParser : public Parser {
public:
    explicit DecryptingParser(Filters::Filter* in) : Parser(in, nullptr) {}
    // Gets the bytes of a string after escapes or hexadecimal digits are decoded and changes them
    // in place. The added '!' makes the string longer, so the parser has to take the new length
    // too.
    void DecryptString(std::vector<std::uint8_t>& bytes) override
    {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(b + 1);
        bytes.push_back('!');
    }
};

TEST(ParserObjects, StringsPassThroughDecryptString)
{
    const std::string text = "(abc) <6162>";
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    DecryptingParser p(&in);
    ASSERT_TRUE(p.GetObj());
    ASSERT_TRUE(p.GetObj());
    // "abc" moves up by one to "bcd"; in the next string 61 62 is "ab" and becomes "bc", which
    // shows that both notations pass through the same call.
    EXPECT_EQ(test::StringText(p.GetStackItem(0)), "bcd!");
    EXPECT_EQ(test::StringText(p.GetStackItem(1)), "bc!");
}

TEST(ParserObjects, SetInputSwitchesSource)
{
    const std::string a = "1 2", b = "/X";
    Filters::ExtBufInputFilter fa(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    Filters::ExtBufInputFilter fb(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    // Built without an input, so SetInput has to come before the first read.
    Parser p(nullptr);
    p.SetInput(&fa);
    EXPECT_TRUE(p.GetObj());
    // The 2 of the first text is left unread; the stack is kept, so the name lands at index 1,
    // above the number 1.
    p.SetInput(&fb);
    EXPECT_TRUE(p.GetObj());
    EXPECT_TRUE(p.GetStackItem(1)->IsName());
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
