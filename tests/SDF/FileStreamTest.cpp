// Streams: where their bytes are (input, temporary file, memory), lengths found by scanning,
// lengths given indirectly, and streams created or replaced through encoder chains.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// A document whose object 4 is written as `stream_object` (the text between "4 0 obj\n" and
// "\nendobj"), followed by object 5 so that the scan has more file to run into. Object 3 is
// `object3`.
std::unique_ptr<SDFDoc> DocWithObject4(const std::string& stream_object,
                                       const std::string& object3 = "42")
{
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, object3);
    w.Object(4, stream_object);
    w.Object(5, "(after)");
    w.ClassicXRef("/Root 1 0 R");
    return OpenBytes(w.Data());
}

void ExpectError(const std::function<void()>& f, const char* message, const char* condition)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), message);
        EXPECT_EQ(e.GetCondition(), condition);
    }
}

// ---- Lengths --------------------------------------------------------------------------------

struct ScanCase {
    const char* what;
    std::string object;    // the text of object 4
    std::string expected;  // the raw bytes
};

class ScannedLength : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannedLength, FoundStoredAndRead)
{
    auto doc = DocWithObject4(GetParam().object);
    Obj* stream = doc->GetObj(4);
    EXPECT_EQ(ReadAll(stream->GetRawStream(false)), GetParam().expected);
    Obj* length = stream->FindObj("Length");
    ASSERT_NE(length, nullptr);
    ASSERT_TRUE(length->IsNumber());
    EXPECT_FALSE(length->IsIndirect());
    EXPECT_EQ(length->GetNumber(), static_cast<double>(GetParam().expected.size()));
    EXPECT_EQ(stream->GetRawStreamLength(), static_cast<int>(GetParam().expected.size()));
}

// The data ends before the "endstream" that is followed by "endobj" (or by what can only come
// after an object); exactly one end of line before that keyword is not data.
INSTANTIATE_TEST_SUITE_P(
    Streams, ScannedLength,
    ::testing::Values(
        ScanCase{"LF", "<< >>\nstream\nhello\nendstream\nendobj\n%", "hello"},
        ScanCase{"CRLF", "<< >>\r\nstream\r\nhello\r\nendstream\r\nendobj\n%", "hello"},
        ScanCase{"CR", "<< >>\nstream\nhello\rendstream\nendobj\n%", "hello"},
        ScanCase{"SpaceThenLF", "<< >>\nstream\nhello \nendstream\nendobj\n%", "hello "},
        ScanCase{"TwoLF", "<< >>\nstream\nhello\n\nendstream\nendobj\n%", "hello\n"},
        ScanCase{"NoEndOfLine", "<< >>\nstream\nhelloendstream\nendobj\n%", "hello"},
        ScanCase{"LengthAsName", "<< /Length /Ten >>\nstream\nhello\nendstream\nendobj\n%",
                 "hello"},
        ScanCase{"CommentBeforeEndobj", "<< >>\nstream\nabc\nendstream % note\nendobj\n%", "abc"},
        ScanCase{"EndstreamInData", "<< >>\nstream\nx endstream y\nendstream\nendobj\n%",
                 "x endstream y"},
        ScanCase{"EndstreamThenReferenceInData",
                 "<< >>\nstream\nendstream 12 0 R\nendstream\nendobj\n%", "endstream 12 0 R"},
        ScanCase{"RepeatedE", "<< >>\nstream\neeendstream\nendobj\n%", "ee"},
        // Without "endobj", what can only follow an object ends the data.
        ScanCase{"NextObjectHeader", "<< >>\nstream\nabc\nendstream\n9 0 obj\n(x)\nendobj\n%",
                 "abc"},
        ScanCase{"Trailer", "<< >>\nstream\nabc\r\nendstream\ntrailer\n<< >>\n%", "abc"},
        ScanCase{"XRef", "<< >>\nstream\nabc\nendstream xref\n%", "abc"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FileStream, ScanEndsAtTheEndOfTheDataAfterEndstream)
{
    FileStream stream(new Dict(), 1, 0, 0, false);
    const struct {
        const char* data;
        int length;
    } cases[] = {
        {"data\nendstream", 4}, {"data\r\nendstream \r\n% last\n", 4}, {"endstream endstream", 10}};
    for (const auto& c : cases) {
        std::unique_ptr<mvn::Filters::Filter> input(MemoryInput(c.data));
        EXPECT_EQ(stream.CalcStmLength(*input), c.length) << c.data;
        EXPECT_EQ(stream.FindObj("Length")->GetNumber(), c.length) << c.data;
    }
}

TEST(FileStream, ScanWithoutEndFails)
{
    // No "endstream" that closes the data before the end of the data.
    FileStream stream(new Dict(), 1, 0, 0, false);
    for (const char* data : {"no end here endstream\nendob", "", "endstrea", "a endstream b"}) {
        std::unique_ptr<mvn::Filters::Filter> input(MemoryInput(data));
        ExpectError([&] { stream.CalcStmLength(*input); }, "Unexpected end of stream",
                    "byte != EOF");
    }
    EXPECT_EQ(stream.FindObj("Length"), nullptr);
}

TEST(FileStream, LengthGivenIndirectly)
{
    auto doc = DocWithObject4(
        "<< /Length 3 0 R >>\nstream\n0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\nendstream");
    Obj* stream = doc->GetObj(4);
    EXPECT_EQ(ReadAll(stream->GetRawStream(false)), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(stream->GetRawStreamLength(), 42);
    // The reference stays.
    EXPECT_TRUE(stream->Get("Length").Value()->IsIndirect());
}

// A Length that points into the middle of the data is measured anew; one that points at a
// plausible end (an end of line, then a keyword that closes the stream, even damaged) stays,
// and so does one for which no end can be found by measuring.
TEST(FileStream, WrongLengthIsFoundByScanning)
{
    const struct {
        const char* what;
        std::string object;
        std::string expected;
    } cases[] = {
        {"short", "<< /Length 3 >>\nstream\nhello\nendstream\nendobj\n%", "hello"},
        {"long", "<< /Length 40 >>\nstream\nhello\nendstream\nendobj\n%", "hello"},
        {"past the end", "<< /Length 100000 >>\nstream\nhello\nendstream\nendobj\n%", "hello"},
        {"negative", "<< /Length -5 >>\nstream\nhello\nendstream\nendobj\n%", "hello"},
        {"at a content operator", "<< /Length 1 >>\nstream\nq\nBT ET\nendstream\nendobj\n%",
         "q\nBT ET"},
        {"at another end keyword",
         "<< /Length 11 >>\nstream\nbeginbfchar\nendbfchar\nendstream\nendobj\n%",
         "beginbfchar\nendbfchar"},
        // Right lengths stay, whatever white space comes before "endstream".
        {"right", "<< /Length 5 >>\nstream\nhello\r\n endstream\nendobj\n%", "hello"},
        {"right, no end of line", "<< /Length 5 >>\nstream\nhelloendstream\nendobj\n%", "hello"},
        // Right lengths before a damaged or missing "endstream" stay.
        {"damaged keyword", "<< /Length 5 >>\nstream\nhello\nenxstream\nendobj\n%", "hello"},
        {"damaged keyword, end of line counted",
         "<< /Length 6 >>\nstream\nhello\nenxstream\nenxobj\n9 0 obj\n<< >>\nstream\nx\nendstream\n"
         "endobj\n%",
         "hello\n"},
        {"truncated keyword", "<< /Length 5 >>\nstream\nhello\r\nendstrem\nendobj\n%", "hello"},
        {"missing keyword", "<< /Length 5 >>\nstream\nhello\nendobj\n%", "hello"},
        // A wrong Length, and no end to be found by measuring: the Length stands.
        {"no end either way", "<< /Length 3 >>\nstream\nhello\nenxstream\nendobj\n%", "hel"},
    };
    for (const auto& c : cases) {
        auto doc = DocWithObject4(c.object);
        Obj* stream = doc->GetObj(4);
        EXPECT_EQ(ReadAll(stream->GetRawStream(false)), c.expected) << c.what;
        EXPECT_EQ(stream->FindObj("Length")->GetNumber(), static_cast<double>(c.expected.size()))
            << c.what;
    }
}

// An empty page content stream, read from a file and from memory: no bytes, whatever follows
// it in the file (the check for "endstream" has already read the next objects ahead).
TEST(FileStream, EmptyStreamDeliversNoBytes)
{
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    w.Object(4, "<< /Length 0 >>\nstream\n\nendstream");
    w.Stream(5, "", "BT /F1 12 Tf (the next object) Tj ET");
    w.ClassicXRef("/Root 1 0 R");
    TempDir dir;
    const std::string path = dir.File("empty-content.pdf");
    {
        std::ofstream out(path, std::ios::binary);
        out << w.Data();
    }
    SDFDoc from_file(new mvn::Filters::StdFile(path.c_str()));
    auto from_memory = OpenBytes(w.Data());
    for (SDFDoc* doc : {&from_file, from_memory.get()}) {
        Obj* stream = doc->GetObj(4);
        EXPECT_EQ(ReadAll(stream->GetDecodedStream()), "");
        EXPECT_EQ(ReadAll(stream->GetRawStream(true)), "");
        EXPECT_EQ(stream->GetRawStreamLength(), 0);
        EXPECT_EQ(ReadAll(doc->GetObj(5)->GetDecodedStream()),
                  "BT /F1 12 Tf (the next object) Tj ET");
    }
}

// An indirect Length whose object cannot be read is like a missing one: the stream is
// measured, and the unreadable reference is replaced by the length found.
TEST(FileStream, UnreadableIndirectLengthIsMeasured)
{
    auto doc = DocWithObject4("<< /Length 3 0 R >>\nstream\nsome data\nendstream", "endobj %");
    Obj* stream = doc->GetObj(4);
    EXPECT_THROW(doc->GetObj(3)->IsNull(), mvn::Common::Exception);
    EXPECT_EQ(stream->GetRawStreamLength(), 9);
    EXPECT_EQ(ReadAll(stream->GetDecodedStream()), "some data");
    EXPECT_FALSE(stream->Get("Length").Value()->IsIndirect());
}

// ---- Memory data ------------------------------------------------------------------------------

TEST(FileStream, MemoryDataIsReadInPlaceOfTheFile)
{
    auto doc = DocWithObject4("<< /Length 5 >>\nstream\nfile!\nendstream");
    auto* fs = dynamic_cast<FileStream*>(doc->GetObj(4)->Resolve());
    ASSERT_NE(fs, nullptr);
    const std::string mem = "from memory";
    fs->SetMemoryData(static_cast<std::int32_t>(mem.size()),
                      reinterpret_cast<const std::uint8_t*>(mem.data()));
    EXPECT_EQ(ReadAll(fs->GetRawStream(true)), mem);
    EXPECT_EQ(ReadAll(fs->GetDecodedStream()), mem);
}

// ---- Creating and replacing data ---------------------------------------------------------------

// An output filter that passes bytes on unchanged and has a decode name of its own.
class TagEncoder : public mvn::Filters::BufFilter {
public:
    TagEncoder(mvn::Filters::Filter* output, const char* name)
        : BufFilter(output, false, 16), m_name(name)
    {
    }
    const char* GetName() const override { return m_name; }
    void Flush() override
    {
        Process();
        if (m_attached) m_attached->Flush();
    }
    std::size_t Process() override
    {
        const std::size_t n = static_cast<std::size_t>(mp_pos - mp_buf_begin);
        mvn::Filters::FilterWriter w(*m_attached);
        w.WriteBuffer(mp_buf_begin, n);
        w.Flush();
        ResetWindow();
        return m_buf_size;
    }

private:
    const char* m_name;
};

TEST(FileStream, CreatedFilterEntryListsTheEncodersInDecodeOrder)
{
    SDFDoc doc;
    const std::string data = "stream data";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());

    // Head A writing into B.
    auto* a = new TagEncoder(new TagEncoder(nullptr, "B"), "A");
    Obj* two = FileStream::CreateIndirect(doc, bytes, data.size(), a);
    Obj* filter = two->FindObj("Filter");
    ASSERT_TRUE(filter->IsArray());
    ASSERT_EQ(filter->Size(), 2u);
    EXPECT_STREQ(filter->GetAt(0)->GetName(), "B");
    EXPECT_STREQ(filter->GetAt(1)->GetName(), "A");
    EXPECT_EQ(ReadAll(two->GetRawStream(true)), data);
    EXPECT_EQ(two->GetRawStreamLength(), static_cast<int>(data.size()));
    EXPECT_TRUE(two->IsNewStream());

    Obj* one = FileStream::CreateIndirect(doc, bytes, data.size(), new TagEncoder(nullptr, "C"));
    EXPECT_STREQ(one->FindObj("Filter")->GetName(), "C");

    Obj* none = FileStream::CreateIndirect(doc, bytes, data.size(), nullptr);
    EXPECT_EQ(none->FindObj("Filter"), nullptr);
    EXPECT_EQ(ReadAll(none->GetDecodedStream()), data);
    // Each is an object of the document.
    EXPECT_TRUE(doc.GetObj(none->GetObjNum())->IsSameObj(none));
}

TEST(FileStream, CreatedFlateStreamDecodes)
{
    SDFDoc doc;
    std::string text;
    for (int k = 0; k < 2000; ++k) text += "q 1 0 0 1 " + std::to_string(k) + " 0 cm Q\n";
    std::unique_ptr<mvn::Filters::Filter> input(MemoryInput(text));
    mvn::Filters::FilterReader source(*input);
    Obj* stream = FileStream::CreateIndirect(doc, source, new mvn::Filters::FlateEncode(nullptr));
    EXPECT_STREQ(stream->FindObj("Filter")->GetName(), "FlateDecode");
    EXPECT_LT(stream->GetRawStreamLength(), static_cast<int>(text.size()) / 4);
    EXPECT_EQ(ReadAll(stream->GetDecodedStream()), text);
}

TEST(FileStream, ImportFormKeepsTheDictionary)
{
    SDFDoc doc;
    auto* dict = new Dict();
    dict->PutName("Subtype", "Form");
    std::unique_ptr<mvn::Filters::Filter> input(MemoryInput("raw bytes"));
    mvn::Filters::FilterReader source(*input);
    Obj* stream = FileStream::CreateIndirect(doc, source, dict);
    EXPECT_STREQ(stream->FindObj("Subtype")->GetName(), "Form");
    EXPECT_EQ(ReadAll(stream->GetRawStream(false)), "raw bytes");
}

TEST(FileStream, SetStreamDataMovesDataToTheTemporaryFile)
{
    auto doc = DocWithObject4(
        "<< /Length 8 /Filter /ASCIIHexDecode /Subtype /Form >>\nstream\n41424344\nendstream");
    Obj* entry = doc->GetObj(4);
    EXPECT_EQ(ReadAll(entry->GetDecodedStream()), "ABCD");
    EXPECT_FALSE(entry->IsNewStream());
    const std::string data = "new content";
    entry->SetStreamData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr);
    EXPECT_TRUE(entry->IsNewStream());
    EXPECT_TRUE(entry->IsChanged());
    EXPECT_EQ(entry->FindObj("Filter"), nullptr);
    EXPECT_STREQ(entry->FindObj("Subtype")->GetName(), "Form");
    EXPECT_EQ(entry->FindObj("Length")->GetNumber(), static_cast<double>(data.size()));
    EXPECT_EQ(ReadAll(entry->GetDecodedStream()), data);

    // Twice more, with memory data in between: the latest data is always the one read.
    auto* fs = dynamic_cast<FileStream*>(entry->Resolve());
    fs->SetMemoryData(3, reinterpret_cast<const std::uint8_t*>("mem"));
    const std::string again = "second";
    entry->SetStreamData(reinterpret_cast<const std::uint8_t*>(again.data()), again.size(),
                         new mvn::Filters::FlateEncode(nullptr));
    EXPECT_FALSE(fs->HasMemoryData());
    EXPECT_EQ(ReadAll(entry->GetDecodedStream()), again);
    // The first stream's data is still where it was in the temporary file.
    EXPECT_EQ(ReadAll(entry->GetRawStream(false)).size(),
              static_cast<std::size_t>(entry->GetRawStreamLength()));
}

TEST(FileStream, UpdatingSomethingElseIsRefused)
{
    auto doc = DocWithObject4("<< /Length 1 >>\nstream\nx\nendstream");
    const std::uint8_t byte = 'y';
    Obj* number = doc->GetObj(3);
    ExpectError(
        [&] {
            FileStream::CreateIndirectHelper(number, *doc, nullptr, &byte, 1, nullptr, nullptr);
        },
        "Wrong object type", "obj_to_update->IsStream() && obj_to_update->IsIndirect ()");
    Obj* direct = doc->GetObj(4)->Resolve();
    ExpectError(
        [&] {
            FileStream::CreateIndirectHelper(direct, *doc, nullptr, &byte, 1, nullptr, nullptr);
        },
        "Wrong object type", "obj_to_update->IsStream() && obj_to_update->IsIndirect ()");
}

}  // namespace
