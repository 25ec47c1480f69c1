/*
 * Checks the PDF object model from the outside: how each kind of object is written as text, which
 * operations it refuses and with what error, and how containers hold, replace, compare and copy
 * their members. Most tests build objects either free-standing or inside an entry of a FakeDoc.
 * The difference matters because an object finds its document, its changed flag and its string
 * encoding through the entry that holds it. Expected results are mostly compared as written text,
 * through WriteText. Ownership is tested indirectly: several cases pass or fail only by what leak
 * detection reports, so run them with it on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Rect.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "SDF/Stream.h"
#include "SDFTestUtil.h"

namespace mvn {
namespace SDF {
namespace {

using test::FakeDoc;
using test::WriteText;

// Walks the dictionary with its own iterators, so the result shows the stored order and also
// includes keys whose value is null. It works on a stream too, since a stream forwards these calls
// to its dictionary.
std::vector<std::string> Keys(Obj& dict)
{
    std::vector<std::string> keys;
    for (DictIterator it = dict.DictBegin(); it != dict.DictEnd(); ++it)
        keys.push_back(it.Key()->GetName());
    return keys;
}

// The message of the exception `f` throws (fails the test when it throws none).
std::string ErrorOf(const std::function<void()>& f, std::string* function = nullptr,
                    std::string* condition = nullptr)
{
    // Only Common::Exception is caught; another exception type leaves this helper and fails the
    // test by itself. When nothing is thrown, the two output strings keep their old contents.
    try {
        f();
    } catch (const Common::Exception& e) {
        if (function) *function = e.GetFunction();
        if (condition) *condition = e.GetCondition();
        return e.GetMessage();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

// Writing ---------------------------------------------------------------------------------

TEST(ObjWrite, Scalars)
{
    // The table holds factories instead of objects, so that each row makes its own object and the
    // unique_ptr in the loop deletes it. One third shows that the written number is cut to six
    // decimals.
    struct Case {
        std::function<Obj*()> make;
        const char* text;
    } cases[] = {
        {[] { return new Null(); }, "null"},
        {[] { return new Bool(true); }, "true"},
        {[] { return new Bool(false); }, "false"},
        {[] { return new Number(0); }, "0"},
        {[] { return new Number(-3); }, "-3"},
        {[] { return new Number(12.5); }, "12.5"},
        {[] { return new Number(1.0 / 3); }, "0.333333"},
        {[] { return new Str(""); }, "()"},
        {[] { return new Name("Type"); }, "/Type"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Obj> obj(c.make());
        EXPECT_EQ(WriteText(*obj), c.text);
    }
}

// The same string object is written twice, and only a flag of its document changes the form. In
// hex each byte becomes two digits: 'a' is 61, '(' is 28, the backslash is 5C.
TEST(ObjWrite, StringEscapesAndHexSwitch)
{
    const std::uint8_t six[] = {'a', '(', 'b', ')', '\\', 0x01};
    FakeDoc doc;
    // The string has to sit in an entry of the document, because it reaches hex_strings through
    // its holder.
    Indirect* holder = doc.AddEntry(new Str(six, sizeof six));
    Obj* s = holder->Resolve(false);
    EXPECT_EQ(WriteText(*s), "(a\\(b\\)\\\\\\001)");
    doc.hex_strings = true;
    EXPECT_EQ(WriteText(*s), "<612862295C01>");

    // Every escape letter, octal for the other bytes, balanced parentheses still escaped.
    const std::uint8_t mixed[] = {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x00, 0x7F,
                                  0xFF, 0x1F, ' ',  '~',  '(',  ')'};
    // The length is passed explicitly because the data has a zero byte in the middle. A space and
    // '~' are written as they are, while 0x7F, 0xFF and 0x1F become three octal digits.
    Str m(mixed, sizeof mixed);
    EXPECT_EQ(WriteText(m), "(\\b\\t\\n\\f\\r\\000\\177\\377\\037 ~\\(\\))");
    // A free-standing string has no document: always literal.
    Str plain("x");
    EXPECT_EQ(WriteText(plain), "(x)");
}

// A toy cipher that XORs each byte with the object number and the generation, so that the expected
// hex can be worked out by hand and depends on both numbers reaching the call.
class EncryptingDoc : public FakeDoc {
public:
    bool EncryptStringForWrite(const std::uint8_t* bytes, std::size_t length, std::uint32_t num,
                               std::uint16_t gen, std::vector<std::uint8_t>& out) override
    {
        out.assign(bytes, bytes + length);
        for (auto& b : out) b = static_cast<std::uint8_t>(b ^ num ^ gen);
        return true;
    }
};

TEST(ObjWrite, StringEncryptedByItsDocumentIsHex)
{
    EncryptingDoc doc;
    // The two fillers take numbers 0 and 1, which makes the array object 2. The string is a direct
    // member of that array, so it is encrypted with the number and generation of its holder.
    doc.AddEntry(new Null());
    doc.AddEntry(new Null());
    Indirect* holder = doc.AddEntry(new Array(), nullptr, 1, 1);  // object 2, generation 1
    Obj* s = holder->PushBack(new Str("AB"));
    EXPECT_EQ(WriteText(*s), "<4241>");  // 0x41 ^ 2 ^ 1, 0x42 ^ 2 ^ 1
}

// Keys are sorted by their bytes, not by the order of insertion or by length: "a" comes before
// "ab", and "ab" before "b".
TEST(ObjWrite, DictionaryInKeyOrderOnOneLine)
{
    FakeDoc doc;
    // Two fillers again, so that the Pages entry gets number 2 and is written as "2 0 R".
    doc.AddEntry(new Null());
    doc.AddEntry(new Null());
    Indirect* pages = doc.AddEntry(new Dict());
    Dict catalog;
    catalog.Put("Pages", pages);
    catalog.PutName("Type", "Catalog");
    EXPECT_EQ(WriteText(catalog), "<</Pages 2 0 R/Type /Catalog>>");

    Dict d;
    d.PutNumber("b", 1);
    d.PutNumber("a", 2);
    d.PutNumber("ab", 3);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(WriteText(d), "<</a 2/ab 3/b 1>>");
    Dict empty;
    EXPECT_EQ(WriteText(empty), "<<>>");
}

// Numbers contain no blanks, so each space or line break inside the brackets is one separator.
// Separator k follows element k, counted from 1, so 120 elements give 119 separators and lines of
// 51, 50 and 19 elements.
TEST(ObjWrite, ArrayLineBreaks)
{
    Array a;
    for (int i = 0; i < 120; ++i) a.PushBackNumber(i);
    const std::string text = WriteText(a);
    std::vector<std::size_t> breaks;
    std::size_t element = 0;
    // Starts after the opening bracket and stops before the closing one.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\n') {
            ++element;
            if (text[i] == '\n') breaks.push_back(element);
        }
    }
    EXPECT_EQ(element, 119u);
    EXPECT_EQ(breaks, (std::vector<std::size_t>{51, 101}));  // after the 51st and 101st element
    EXPECT_EQ(text.substr(0, 4), "[0 1");
    EXPECT_EQ(text.substr(text.size() - 5), " 119]");

    Array empty;
    EXPECT_EQ(WriteText(empty), "[]");
    Array one;
    // A space would end the name, so it is written as '#' and its hex code 20.
    one.PushBackName("A B");
    EXPECT_EQ(WriteText(one), "[/A#20B]");
}

// The uniform error --------------------------------------------------------------------------

TEST(ObjErrors, UnsupportedOperationsNameThemselves)
{
    // Each row below calls an operation on an object of a kind that does not support it. The
    // arguments are often stack objects, so a refused Put, Insert or Replace must leave its value
    // alone; deleting it would corrupt the test.
    Null null;
    Number number(1);
    Name name("N");
    Dict dict;
    std::uint8_t byte = 0;
    struct Case {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"GetBool", [&] { null.GetBool(); }},
        {"SetBool", [&] { null.SetBool(true); }},
        {"GetNumber", [&] { name.GetNumber(); }},
        {"SetNumber", [&] { null.SetNumber(1); }},
        {"GetBuffer", [&] { null.GetBuffer(); }},
        {"GetAsPDFText",
         [&] {
             UString u;
             null.GetAsPDFText(u);
         }},
        {"SetString", [&] { null.SetString(UString()); }},
        {"SetString", [&] { null.SetString(&byte, 1); }},
        {"GetName", [&] { number.GetName(); }},
        {"SetName", [&] { number.SetName("x"); }},
        {"GetObjNum", [&] { number.GetObjNum(); }},
        {"GetGenNum", [&] { number.GetGenNum(); }},
        {"GetOffset", [&] { number.GetOffset(); }},
        {"IsFree", [&] { number.IsFree(); }},
        {"DictBegin", [&] { number.DictBegin(); }},
        {"DictEnd", [&] { number.DictEnd(); }},
        {"Find", [&] { number.Find("A"); }},
        {"FindObj", [&] { number.FindObj("A"); }},
        {"Get", [&] { number.Get("A"); }},
        {"Put", [&] { number.Put("A", &null); }},
        {"Erase", [&] { number.Erase(Name("A")); }},
        {"Erase", [&] { number.Erase(DictIterator()); }},
        {"Replace", [&] { number.Replace(std::size_t(0), &null); }},
        {"Replace", [&] { dict.Replace(std::size_t(0), &null); }},
        {"Rename", [&] { number.Rename("A", "B"); }},
        {"GetAt", [&] { number.GetAt(0); }},
        {"Insert", [&] { dict.Insert(0, &null); }},
        {"PushBack", [&] { dict.PushBack(&null); }},
        {"EraseAt", [&] { dict.EraseAt(0); }},
        {"IsNewStream", [&] { dict.IsNewStream(); }},
        {"GetRawStreamLength", [&] { dict.GetRawStreamLength(); }},
        {"GetRawStream", [&] { dict.GetRawStream(true); }},
        {"GetDecodedStream", [&] { dict.GetDecodedStream(); }},
        {"SetStreamData", [&] { dict.SetStreamData(&byte, 1, nullptr); }},
    };
    // The function and condition are the same for each row, since the error is raised in one
    // common place. Only the message tells which operation was called.
    for (const Case& c : cases) {
        std::string function, condition;
        EXPECT_EQ(ErrorOf(c.call, &function, &condition),
                  std::string(c.operation) + "() can't be invoked on Obj of this type.");
        EXPECT_EQ(function, "mvn::SDF::Obj::IllegalFunctionException");
        EXPECT_EQ(condition, "false");
    }
}

// The caller gives the filter away with the call and keeps no pointer to it. The object must
// therefore delete it even though a number can't hold stream data.
TEST(ObjErrors, SetStreamDataTakesOverTheEncoderEvenWhenRefused)
{
    Number n(1);
    // Leak detection shows whether the filter was deleted.
    EXPECT_THROW(n.SetStreamData(nullptr, 0, new Filters::MemoryFilter(16, false)),
                 Common::Exception);
}

TEST(ObjErrors, ContainerChecks)
{
    // Two documents are needed to get a reference that is foreign to the containers under test,
    // which both live in an entry of doc1.
    FakeDoc doc1, doc2;
    Indirect* other_doc_ref = doc2.AddEntry(new Number(1));
    Indirect* holder = doc1.AddEntry(new Dict());
    Obj* dict = holder->Resolve(false);
    Obj* array = dict->PutArray("K");
    std::string function, condition;

    EXPECT_EQ(ErrorOf([&] { dict->Put("A", nullptr); }, &function, &condition),
              "The value can't be NULL (0)");
    EXPECT_EQ(function, "mvn::SDF::Dict::Put");
    EXPECT_EQ(condition, "obj");
    EXPECT_EQ(ErrorOf([&] { dict->Put("A", other_doc_ref); }, &function, &condition),
              "Objects cannot belong to different documents");
    EXPECT_EQ(condition, "this_doc == obj->GetDoc()");
    EXPECT_EQ(ErrorOf([&] { dict->Replace(dict->Get("K"), nullptr); }, &function),
              "The value can't be NULL (0)");
    EXPECT_EQ(function, "mvn::SDF::Dict::Replace");
    EXPECT_EQ(ErrorOf([&] { dict->Replace(dict->Get("K"), other_doc_ref); }),
              "Objects can't belong to different documents");
    // Unlike FindObj, which returns null for a missing key, Get throws and names the key.
    EXPECT_EQ(ErrorOf([&] { dict->Get("Pages"); }, &function, &condition),
              "The dictionary does not contain required key: Pages");
    EXPECT_EQ(function, "mvn::SDF::Dict::Get");
    EXPECT_EQ(condition, "false");

    // The array is empty here, and index 0 is a valid place to insert, so the null value is the
    // only reason for the refusal.
    EXPECT_EQ(ErrorOf([&] { array->Insert(0, nullptr); }, &function, &condition),
              "Obj can't be NULL (0)");
    EXPECT_EQ(function, "mvn::SDF::Array::Insert");
    EXPECT_EQ(condition, "obj");
    EXPECT_EQ(ErrorOf([&] { array->PushBack(other_doc_ref); }, &function),
              "Objects cannot belong to different documents");
    EXPECT_EQ(function, "mvn::SDF::Array::Insert");
    // Index 0 is also out of range in the empty array, so this shows that the null check comes
    // before the range check.
    EXPECT_EQ(ErrorOf([&] { array->Replace(std::size_t(0), nullptr); }, &function),
              "Obj can't be NULL (0)");
    EXPECT_EQ(function, "mvn::SDF::Array::Replace");
    // A stack object can be used because the index is checked before the array takes the value
    // over.
    Number kept(1);
    EXPECT_EQ(ErrorOf([&] { array->Replace(std::size_t(3), &kept); }, &function, &condition),
              "Array::Replace: Index is out of range");
    EXPECT_EQ(condition, "pos < size()");
    EXPECT_EQ(ErrorOf([&] { array->GetAt(0); }, &function, &condition),
              "Array::GetAt - Index is out of range");
    EXPECT_EQ(function, "mvn::SDF::Array::GetAt");
    EXPECT_EQ(condition, "index<size()");

    // A free-standing container takes references of any document.
    Dict loose;
    // With no holder there is no document to compare against, so the reference is accepted.
    loose.Put("A", other_doc_ref);
    EXPECT_EQ(loose.FindObj("A"), other_doc_ref);
    // A failed check leaves the containers unchanged.
    EXPECT_EQ(dict->Size(), 1u);
    EXPECT_EQ(array->Size(), 0u);
}

// The helpers create or clone a value first and then hand it to Put or PushBack. When that call
// throws, nobody else knows the new object, so the helper has to delete it.
TEST(ObjErrors, CreatorsDeleteTheirObjectWhenRefused)
{
    Dict d;
    Array a;
    EXPECT_THROW(d.PushBackNumber(1), Common::Exception);
    EXPECT_THROW(a.PutNumber("A", 1), Common::Exception);
    EXPECT_THROW(a.PutClone("A", &d), Common::Exception);
    EXPECT_THROW(d.PutClone("A", nullptr), Common::Exception);
    // Cloning a reference gives the same entry back, not a copy. Deleting the "clone" after the
    // refusal would destroy an entry owned by doc2, and the last check reads it to show that it is
    // still there.
    FakeDoc doc1, doc2;
    Indirect* ref = doc2.AddEntry(new Null());
    Obj* held = doc1.AddEntry(new Dict())->Resolve(false);
    EXPECT_THROW(held->PutClone("A", ref), Common::Exception);  // a reference is not deleted
    EXPECT_TRUE(ref->IsNull());
}

// Free-standing objects --------------------------------------------------------------------

TEST(ObjBasics, FreeStandingObjectsHaveNoHolder)
{
    // The mark and changed flags are kept by the holder. Without one, setting them has no effect
    // and reading them gives false.
    Number n(3);
    EXPECT_FALSE(n.IsMarked());
    EXPECT_FALSE(n.IsChanged());
    n.SetMark(true);
    n.SetChanged(true);
    EXPECT_FALSE(n.IsMarked());
    EXPECT_FALSE(n.IsChanged());
    EXPECT_EQ(n.GetDoc(), nullptr);
    EXPECT_TRUE(n.IsLoaded());
    EXPECT_EQ(n.Resolve(), &n);
    EXPECT_EQ(n.Size(), 1u);
    // An empty string still has a buffer pointer that is not null, so callers can pass it on
    // together with a size of 0.
    Str empty("");
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_NE(empty.GetBuffer(), nullptr);
}

TEST(ObjBasics, KindAnswers)
{
    struct Case {
        std::function<Obj*()> make;
        Obj::Type type;
        bool container;
    } cases[] = {
        {[] { return new Null(); }, Obj::e_null, false},
        {[] { return new Bool(false); }, Obj::e_bool, false},
        {[] { return new Number(1); }, Obj::e_number, false},
        {[] { return new Name("A"); }, Obj::e_name, false},
        {[] { return new Str("s"); }, Obj::e_string, false},
        {[] { return new Dict(); }, Obj::e_dict, true},
        {[] { return new Array(); }, Obj::e_array, true},
    };
    // Each question is asked of each kind, so an answer that is wrongly true is caught as well as
    // one that is wrongly false.
    for (const Case& c : cases) {
        std::unique_ptr<Obj> o(c.make());
        EXPECT_EQ(o->GetType(), c.type);
        EXPECT_EQ(o->IsContainer(), c.container);
        EXPECT_EQ(o->IsNull(), c.type == Obj::e_null);
        EXPECT_EQ(o->IsBool(), c.type == Obj::e_bool);
        EXPECT_EQ(o->IsNumber(), c.type == Obj::e_number);
        EXPECT_EQ(o->IsName(), c.type == Obj::e_name);
        EXPECT_EQ(o->IsString(), c.type == Obj::e_string);
        EXPECT_EQ(o->IsDict(), c.type == Obj::e_dict);
        EXPECT_EQ(o->IsArray(), c.type == Obj::e_array);
        EXPECT_FALSE(o->IsStream());
        EXPECT_FALSE(o->IsIndirect());
    }
}

TEST(ObjBasics, StringsAndText)
{
    // The zero byte in the middle shows that size and contents follow the given length and do not
    // stop at a terminator.
    const std::uint8_t bytes[] = {'a', 0, 'b'};
    Str s(bytes, 3);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), bytes, 3), 0);
    UString text;
    s.GetAsPDFText(text);
    // The two UTF-8 bytes of the accented letter become the single byte E9, because the whole text
    // fits PDFDocEncoding.
    s.SetString(UString("h\xC3\xA9llo", UString::e_utf8_bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.Size()),
              "h\xE9llo");  // PDFDocEncoding
    s.GetAsPDFText(text);
    EXPECT_EQ(text.ConvertToUtf8(), "h\xC3\xA9llo");
    s.SetString(
        UString("\xE2\x82\xAC\xE4\xB8\xAD",
                UString::e_utf8_bytes));  // the Euro sign has a PDFDoc byte, the CJK sign none
    // One character without a PDFDoc byte switches the whole string to UTF-16 with a byte order
    // mark: 2 bytes for the mark plus 2 for each of the two characters makes 6, and the mark
    // starts with FE.
    EXPECT_EQ(s.Size(), 6u);
    EXPECT_EQ(s.GetBuffer()[0], 0xFE);
    s.GetAsPDFText(text);
    EXPECT_EQ(text.ConvertToUtf8(), "\xE2\x82\xAC\xE4\xB8\xAD");
    // A null pointer is accepted when the length is 0.
    s.SetString(nullptr, 0);
    s.GetAsPDFText(text);
    EXPECT_TRUE(text.IsEmpty());
    // Setting a string from its own bytes.
    Str self("abcdef");
    // The source lies inside the buffer that is being replaced, so the new bytes must be copied
    // before the old buffer is released or overwritten. Three bytes from offset 2 are "cde".
    self.SetString(self.GetBuffer() + 2, 3);
    EXPECT_EQ(WriteText(self), "(cde)");
}

// Dictionary operations --------------------------------------------------------------------

TEST(DictOps, FindHidesNullsAndFreeReferencesGetDoesNot)
{
    // Three ways to be absent are set up: "N" holds a direct null, "F" refers to a free entry and
    // "R" refers to an entry whose object turns out to be null once loaded. Find and FindObj treat
    // them as missing, while Get only asks whether the key is stored.
    FakeDoc doc;
    Indirect* trailer = doc.AddEntry(new Dict(), nullptr, 0, 65535);  // entry 0: free, loaded
    Indirect* freed = doc.AddEntry(nullptr, nullptr, 0);              // a free entry
    // The object is given as a loader function and is made on first use, which lets the test see
    // later that the lookup triggered the load.
    Indirect* null_obj = doc.AddEntry(nullptr, [] { return new Null(); });
    Dict d;
    d.Put("N", new Null());
    d.Put("F", freed);
    d.Put("R", null_obj);
    d.Put("Z", trailer);
    d.PutNumber("V", 1);
    for (const char* key : {"N", "F", "R"}) {
        EXPECT_TRUE(d.Find(key) == d.DictEnd()) << key;
        EXPECT_EQ(d.FindObj(key), nullptr) << key;
        EXPECT_FALSE(d.Get(key) == d.DictEnd()) << key;
    }
    EXPECT_TRUE(null_obj->IsLoaded());   // the rule loads references
    EXPECT_EQ(d.FindObj("Z"), trailer);  // entry 0 is not hidden
    EXPECT_EQ(d.FindObj("V")->GetNumber(), 1);
    EXPECT_EQ(d.FindObj("Missing"), nullptr);
}

TEST(DictOps, PutReplacesAndMarksOnlyRealChanges)
{
    FakeDoc doc;
    Indirect* holder = doc.AddEntry(new Dict());
    Obj* d = holder->Resolve(false);
    Obj* value = d->PutNumber("A", 1);
    EXPECT_TRUE(holder->IsChanged());
    // Clearing the flag before each step makes the next check see only what that step did.
    holder->SetChanged(false);
    // Old and new value are the same pointer here. Put must notice this, or it would delete the
    // value it is about to store.
    d->Put("A", value);  // the same object again
    EXPECT_FALSE(holder->IsChanged());
    EXPECT_EQ(d->FindObj("A"), value);
    d->PutNumber("A", 2);  // replaces; the old number is deleted (leak detection)
    EXPECT_TRUE(holder->IsChanged());
    EXPECT_EQ(d->Size(), 1u);
    EXPECT_EQ(d->FindObj("A")->GetNumber(), 2);
    // The key copy belongs to the holder too.
    EXPECT_EQ(d->Get("A")->first->GetHolder(), holder);

    // A replaced reference is not deleted.
    Indirect* ref = doc.AddEntry(new Number(5));
    // A container owns its direct values, but an entry belongs to its document. Replacing the
    // reference only drops the pointer, so the number 5 can still be read.
    d->Put("R", ref);
    d->PutNumber("R", 6);
    EXPECT_EQ(ref->GetNumber(), 5);
}

TEST(DictOps, EraseReplaceRename)
{
    FakeDoc doc;
    Indirect* holder = doc.AddEntry(new Dict());
    Obj* d = holder->Resolve(false);
    d->PutNumber("A", 1);
    d->PutNumber("B", 2);
    d->PutNumber("C", 3);
    holder->SetChanged(false);

    // Erasing a missing key or the end iterator does nothing, so a caller need not look first, and
    // the document is not marked changed for it.
    d->Erase("Missing");
    EXPECT_FALSE(holder->IsChanged());
    d->Erase(d->DictEnd());
    EXPECT_EQ(d->Size(), 3u);
    d->Erase("B");
    EXPECT_TRUE(holder->IsChanged());
    EXPECT_EQ(Keys(*d), (std::vector<std::string>{"A", "C"}));
    d->Erase(d->Get("A"));
    EXPECT_EQ(Keys(*d), (std::vector<std::string>{"C"}));

    Number* n = new Number(9);
    d->Replace(d->Get("C"), n);
    EXPECT_EQ(d->FindObj("C"), n);
    EXPECT_EQ(n->GetHolder(), holder);
    // As with Put, the stored value must not be deleted when it is replaced by itself.
    d->Replace(d->Get("C"), n);  // the very same object: kept
    EXPECT_EQ(d->FindObj("C")->GetNumber(), 9);

    d->PutNumber("X", 1);
    holder->SetChanged(false);
    // Rename refuses to overwrite an existing key. It returns the end iterator and leaves both
    // entries and the changed flag as they were.
    EXPECT_TRUE(d->Rename("X", "C") == d->DictEnd());  // onto an existing key
    EXPECT_FALSE(holder->IsChanged());
    EXPECT_EQ(Keys(*d), (std::vector<std::string>{"C", "X"}));
    // The new key sorts to another place, before "C", so the caller has to go on with the returned
    // iterator, which points at the moved entry.
    DictIterator it = d->Rename("X", "A");
    ASSERT_FALSE(it == d->DictEnd());
    EXPECT_STREQ(it.Key()->GetName(), "A");
    EXPECT_EQ(it.Value()->GetNumber(), 1);
    EXPECT_TRUE(holder->IsChanged());
    EXPECT_EQ(Keys(*d), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(d->Rename("Missing", "Q") == d->DictEnd());
    d->Put("N", new Null());
    EXPECT_TRUE(d->Rename("N", "M") == d->DictEnd());  // by Find's rules: a Null is absent
}

TEST(DictOps, LookupInLargeDictionaries)
{
    // Past the linear-scan size the lookup is a binary search over mixed keys.
    Dict d;
    // "F", "Fi" and "Filter" are prefixes of one another, which a comparison that stops at the
    // shorter key would mix up.
    std::vector<std::string> keys = {"Type", "Subtype", "Filter", "F", "Fi", "Length", "Zz", "Aa"};
    // The factor scatters the numbers while keeping them distinct below 1000: i = 0, 1, 2 give K0,
    // K919, K838. A repeated key would replace a value and break the size check, which expects 8 +
    // 60 = 68 entries.
    for (int i = 0; i < 60; ++i)
        keys.push_back(std::string("K").append(std::to_string(i * 7919 % 1000)));
    for (std::size_t i = 0; i < keys.size(); ++i)
        d.PutNumber(keys[i].c_str(), static_cast<double>(i));
    ASSERT_EQ(d.Size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Obj* v = d.FindObj(keys[i].c_str());
        ASSERT_NE(v, nullptr) << keys[i];
        EXPECT_EQ(v->GetNumber(), static_cast<double>(i));
    }
    // Keys that are absent but sort between present ones; "K" is also a prefix of 60 stored keys.
    EXPECT_EQ(d.FindObj("Font"), nullptr);
    EXPECT_EQ(d.FindObj("K"), nullptr);
    std::vector<std::string> order = Keys(d);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Array operations -------------------------------------------------------------------------

TEST(ArrayOps, InsertEraseReplace)
{
    FakeDoc doc;
    Indirect* holder = doc.AddEntry(new Array());
    Obj* a = holder->Resolve(false);
    // The steps give [2 4], then [1 2 4], then [1 2 3 4]. Insert positions past the end, 99 and
    // the largest size_t, append instead of failing, which adds 5 and 6.
    a->PushBackNumber(2);
    a->PushBackNumber(4);
    static_cast<Array*>(a)->PushFront(new Number(1));
    a->InsertNumber(2, 3);
    a->InsertNumber(99, 5);
    a->Insert(static_cast<std::size_t>(-1), new Number(6));
    EXPECT_EQ(WriteText(*a), "[1 2 3 4 5 6]");
    holder->SetChanged(false);
    // Index 6 is the first one past the end. EraseAt ignores such an index, whereas Replace and
    // GetAt throw for it.
    a->EraseAt(6);
    a->EraseAt(100);
    EXPECT_FALSE(holder->IsChanged());
    EXPECT_EQ(a->Size(), 6u);
    a->EraseAt(0);
    EXPECT_TRUE(holder->IsChanged());
    a->Replace(std::size_t(0), new Name("X"));
    EXPECT_EQ(WriteText(*a), "[/X 3 4 5 6]");
    EXPECT_EQ(a->GetAt(0)->GetHolder(), holder);
    // The new array belongs to the same holder as its parent, and so does what is added to it
    // later, even two levels down.
    Obj* inner = a->InsertArray(1);
    inner->PushBackNull();
    EXPECT_EQ(WriteText(*a), "[/X [null] 3 4 5 6]");
    EXPECT_EQ(inner->GetAt(0)->GetHolder(), holder);
    // The first byte is zero, so the size of 16 can only come from the fixed length of the
    // identifier and not from looking for a terminator.
    const std::uint8_t id[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    EXPECT_EQ(a->PushBackString(id)->Size(), 16u);
}

// Equality, identity, copies ---------------------------------------------------------------

TEST(ObjEquality, ValuesAcrossKinds)
{
    // The two dictionaries are filled in opposite order, which must not matter for equality. The
    // extra null added later sits one level down and shows that the comparison goes into nested
    // arrays.
    Dict d1, d2;
    d1.PutNumber("A", 1);
    d1.PutName("B", "X");
    d1.PutArray("C")->PushBackNumber(2);
    d2.PutArray("C")->PushBackNumber(2);
    d2.PutName("B", "X");
    d2.PutNumber("A", 1.0);
    EXPECT_TRUE(d1.IsEqual(&d2));
    d2.FindObj("C")->PushBackNull();
    EXPECT_FALSE(d1.IsEqual(&d2));

    // Both would show the digit 3, but values of different kinds are never equal, whichever side
    // is asked.
    Number three(3);
    Str s("3");
    EXPECT_FALSE(three.IsEqual(&s));
    EXPECT_FALSE(s.IsEqual(&three));
    EXPECT_FALSE(three.IsEqual(nullptr));
    Null n1, n2;
    EXPECT_TRUE(n1.IsEqual(&n2));
    Name a("Type"), b("Type"), c("Typo");
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&c));
    Str e1(""), e2("");
    EXPECT_TRUE(e1.IsEqual(&e2));
    Bool t(true), f(false);
    EXPECT_FALSE(t.IsEqual(&f));
}

// Direct members are copied in depth, while a reference in the copy points to the same entry. The
// copy itself has no holder until it is put somewhere.
TEST(ObjEquality, CloneIsDeepButKeepsReferences)
{
    FakeDoc doc;
    Indirect* ref = doc.AddEntry(new Number(7));
    Array a;
    a.PushBack(ref);
    a.PushBackDict()->PutString("S", "text");
    std::unique_ptr<Obj> copy(a.Clone());
    EXPECT_EQ(copy->GetAt(0), ref);
    EXPECT_NE(copy->GetAt(1), a.GetAt(1));
    EXPECT_TRUE(copy->IsEqual(&a));
    EXPECT_EQ(copy->GetHolder(), nullptr);
    EXPECT_EQ(ref->Clone(), ref);

    // PutClone follows the same rule: the reference is stored as it is, the array as a new equal
    // object.
    Dict d;
    d.PutClone("R", ref);
    d.PutClone("A", &a);
    EXPECT_EQ(d.FindObj("R"), ref);
    EXPECT_TRUE(d.FindObj("A")->IsEqual(&a));
    EXPECT_NE(d.FindObj("A"), &a);
}

// An entry and the object it resolves to count as the same object in both directions. IsEqual is a
// different question: it compares contents, so two entries with separate empty dictionaries are
// equal but not the same.
TEST(ObjEquality, IdentityBetweenAnEntryAndItsTarget)
{
    FakeDoc doc;
    Indirect* e1 = doc.AddEntry(new Dict());
    Indirect* e2 = doc.AddEntry(new Dict());
    Obj* t1 = e1->Resolve(false);
    EXPECT_TRUE(t1->IsSameObj(e1));
    EXPECT_TRUE(e1->IsSameObj(t1));
    EXPECT_TRUE(e1->IsSameObj(e1));
    EXPECT_FALSE(e1->IsSameObj(e2));
    EXPECT_FALSE(e1->IsSameObj(nullptr));
    EXPECT_FALSE(t1->IsSameObj(e2->Resolve(false)));
    EXPECT_TRUE(e1->IsEqual(e2));  // both empty dictionaries
    EXPECT_FALSE(e1->IsEqual(nullptr));
}

// Creators ---------------------------------------------------------------------------------

TEST(ObjCreators, PutHelpers)
{
    // Some helpers choose the key themselves: the matrix goes to Matrix, the text to Title and the
    // dummy null to MorvaneDummy. The expected text is in key order, and it shows that a direct
    // null is written although FindObj hides it.
    Dict d;
    d.PutDummyNull();
    d.PutBool("B", true);
    d.PutMatrix(Common::Matrix2D(1, 0, 0, 1, 10.5, -2));
    d.PutRect("R", PDF::Rect(0, 0, 612, 792));
    d.PutDict("D")->PutName("T", "Font");
    d.PutText(UString("Hello", UString::e_raw_bytes));
    d.PutString("S", "a)b");
    EXPECT_EQ(WriteText(d),
              "<</B true/D <</T /Font>>/Matrix [1 0 0 1 10.5 -2]/MorvaneDummy null/R [0 0 612 792]"
              "/S (a\\)b)/Title (Hello)>>");
}

// Streams ----------------------------------------------------------------------------------

// A stream over a byte string, standing for the concrete stream classes.
class TestStream : public Stream {
public:
    TestStream(Dict* dict, std::string data) : Stream(dict), m_data(std::move(data)) {}
    // The copy gets its own dictionary and its own bytes, so changing one stream does not touch
    // the other.
    Obj* Clone() override { return new TestStream(new Dict(*GetDict()), m_data); }
    void Write(Filters::FilterWriter&) override {}
    std::int32_t GetRawStreamLength() override { return static_cast<std::int32_t>(m_data.size()); }
    // Raw and decoded data are the same bytes here; the Filter entry that a test puts in the
    // dictionary is not applied.
    Filters::Filter* GetRawStream(bool) override { return GetDecodedStream(false); }
    using Stream::GetDecodedStream;
    // Overriding this form alone would hide the base class form without arguments, which the tests
    // call; the using declaration keeps it visible. The caller owns the returned filter.
    Filters::Filter* GetDecodedStream(bool) override
    {
        return new Filters::ExtBufInputFilter(reinterpret_cast<const std::uint8_t*>(m_data.data()),
                                              m_data.size());
    }

private:
    std::string m_data;
};

TEST(StreamObj, ForwardsDictionaryOperations)
{
    TestStream s(new Dict(), "data");
    EXPECT_EQ(s.GetType(), Obj::e_stream);
    EXPECT_TRUE(s.IsStream());
    EXPECT_TRUE(s.IsContainer());
    EXPECT_FALSE(s.IsDict());
    s.PutNumber("Length", 4);
    s.PutName("Filter", "FlateDecode");
    EXPECT_EQ(s.Size(), 2u);
    EXPECT_EQ(s.FindObj("Length")->GetNumber(), 4);
    EXPECT_EQ(Keys(s), (std::vector<std::string>{"Filter", "Length"}));
    s.Rename("Filter", "F");
    s.Erase("Length");
    // The dictionary is written by itself because Write of this test class puts out nothing.
    EXPECT_EQ(WriteText(*s.GetDict()), "<</F /FlateDecode>>");
    // Only dictionary calls are forwarded. Access by index is refused, as it is for a plain
    // dictionary.
    EXPECT_THROW(s.GetAt(0), Common::Exception);
    EXPECT_THROW(s.Replace(std::size_t(0), nullptr), Common::Exception);
    std::unique_ptr<Filters::Filter> data(s.GetDecodedStream());
    Filters::FilterReader r(*data);
    // The buffer is larger than the data, so the read returns the 4 bytes that exist instead of
    // failing.
    std::uint8_t buf[8];
    EXPECT_EQ(r.Read(buf, 8), 4u);
}

TEST(StreamObj, EqualityComparesDataAndDictionary)
{
    // The third stream matches the others for 5000 bytes and then has one more, so a comparison
    // that stops at the end of the shorter data would call them equal.
    std::string big(5000, 'x');
    TestStream a(new Dict(), big), b(new Dict(), big), c(new Dict(), big + "y");
    a.PutNumber("N", 1);
    b.PutNumber("N", 1);
    c.PutNumber("N", 1);
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&c));
    b.PutNumber("N", 2);
    EXPECT_FALSE(a.IsEqual(&b));
    // This dictionary has the same content as that of the first stream, yet a stream is not equal
    // to a plain dictionary.
    Dict d;
    d.PutNumber("N", 1);
    EXPECT_FALSE(a.IsEqual(&d));
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
