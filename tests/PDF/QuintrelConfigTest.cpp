// The configuration file of font substitutes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <string>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/UString.h"
#include "PDF/Font/FontRegistry.h"
#include "PDF/Quintrel.h"
#include "Support/FifoRelease.h"

namespace Limits = mvn::Limits;
using mvn::Quintrel;
using mvn::UString;

namespace {

namespace fs = boost::filesystem;

// The substitutes are static state of Quintrel and outlast a test, so each test starts by pointing
// the collections at a marker file. A collection that still shows the marker was not changed. The
// directory is new for each test as well.
class QuintrelConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // unique_path replaces the percent signs with random hexadecimal digits, so runs at the
        // same time do not share a directory.
        m_dir = fs::temp_directory_path() / fs::unique_path("mvn-config-%%%%%%%%");
        fs::create_directories(m_dir);
        // Two readable "font files" and a marker that every collection starts from.
        m_font_a = Write("a.ttf", "font a");
        // The space and the non-ASCII letter in the name test that paths pass through the
        // configuration as UTF-8.
        m_font_b = Write("b é.ttf", "font b");
        m_marker = Write("marker.ttf", "marker");
        // This comes last because AddFontSubst refuses a file that does not exist, so the marker
        // must be written first.
        ResetCollections();
    }
    // The collections still name the deleted marker after this; the next SetUp registers a new one
    // over it.
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_dir / name;
        // The stream is a temporary that is closed at the end of the statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path.string(), std::ios::binary) << text;
        return path.string();
    }
    // Every collection back to the marker.
    void ResetCollections()
    {
        // A fatal check in a helper leaves just the helper, so a test would carry on after a
        // failure here.
        for (int i = 0; i < Quintrel::e_collection_count; ++i)
            ASSERT_TRUE(Quintrel::AddFontSubst(i, UString(m_marker, UString::e_utf8_bytes)));
    }
    // The collection's file as UTF-8.
    static std::string Collection(int index)
    {
        return Quintrel::GetCollectionFont(index).ConvertToUtf8();
    }

    fs::path m_dir;
    std::string m_font_a, m_font_b, m_marker;
};

TEST_F(QuintrelConfigTest, CollectionEntriesFollowTheDocumentStructure)
{
    struct Case {
        const char* what;
        std::string xml;
        int collection;  // -1: nothing is registered
        std::string expected;
    };
    const std::string a = m_font_a;
    // "config" may lie at any depth shown here, and "fonts" may be nested deeper inside it, but a
    // "subst" has to be a direct child of "fonts". In the nested row the gb1 entry inside "other"
    // is therefore ignored and just CNS1, index 4, is registered. The "file" attribute counts if
    // "collection" stands before it.
    const Case cases[] = {
        {"plain",
         "<config><fonts><subst collection=\"japan1\" file=\"" + a + "\"/></fonts></config>", 1, a},
        {"names in any case",
         "<CONFIG><FONTS><SUBST COLLECTION=\"Korea1\" FILE=\"" + a + "\"/></FONTS></CONFIG>", 5, a},
        {"nested deeper",
         "<root><x/><config><y><fonts><other><subst collection=\"gb1\" file=\"" + a +
             "\"/></other><subst collection=\"CNS1\" file=\"" + a +
             "\"/></fonts></y></config></root>",
         4, a},
        {"file before collection",
         "<config><fonts><subst file=\"" + a + "\" collection=\"identity\"/></fonts></config>", -1,
         ""},
        {"unknown collection",
         "<config><fonts><subst collection=\"japan3\" file=\"" + a + "\"/></fonts></config>", -1,
         ""},
        {"fonts before config",
         "<root><fonts><subst collection=\"japan2\" file=\"" + a + "\"/></fonts><config/></root>",
         -1, ""},
        {"no config", "<fonts><subst collection=\"japan2\" file=\"" + a + "\"/></fonts>", -1, ""},
        {"missing font file",
         "<config><fonts><subst collection=\"japan2\" file=\"" + (m_dir / "none.ttf").string() +
             "\"/></fonts></config>",
         -1, ""},
    };
    for (const Case& c : cases) {
        // Without this a registration from an earlier row would show up in the next.
        ResetCollections();
        const std::string config = Write("config.xml", c.xml);
        // Entries that cannot be used are passed over, so none of these files is an error.
        ASSERT_NO_THROW(Quintrel::LoadConfigFile(config.c_str())) << c.what;
        for (int i = 0; i < Quintrel::e_collection_count; ++i) {
            // The loop looks at the other collections too, so an entry that lands in the wrong one
            // is noticed.
            EXPECT_EQ(Collection(i), i == c.collection ? c.expected : m_marker)
                << c.what << ", collection " << i;
        }
    }
}

TEST_F(QuintrelConfigTest, NameEntriesRegisterFontFiles)
{
    const std::string font = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
    // The test needs a real font file of the system and is skipped where there is none.
    if (!fs::exists(font)) GTEST_SKIP() << "no font file";
    Quintrel::Initialize();
    const std::string config =
        Write("config.xml", "<config><fonts><subst name=\"VistrelTestSans\" file=\"" + font +
                                "\"/><subst file=\"" + font +
                                "\" name=\"VistrelTestLate\"/><subst name=\"VistrelTestMissing\" "
                                "file=\"" +
                                (m_dir / "none.ttf").string() + "\"/></fonts></config>");
    // The three entries are a usable one, one with "file" before "name", and one whose file does
    // not exist. The load has to get past the last two without an error.
    Quintrel::LoadConfigFile(config.c_str());
    UString path;
    std::int32_t index = -1;
    ASSERT_TRUE(mvn::PDF::FontRegistry::FindFont("VistrelTestSans", path, index));
    EXPECT_EQ(path.ConvertToUtf8(), font);
    // The file attribute before the name registers nothing; a missing file is passed over.
    const auto& families = mvn::PDF::FontRegistry::GetFamilies();
    EXPECT_EQ(families.count("VistrelTestLate"), 0u);
    EXPECT_EQ(families.count("VistrelTestMissing"), 0u);
    // Stopping the toolkit empties the registry and keeps the collection substitutes.
    Quintrel::Terminate();
    EXPECT_FALSE(mvn::PDF::FontRegistry::FindFont("VistrelTestSans", path, index));
    // No entry of this test touches a collection, so the marker from SetUp must still be there
    // after Terminate.
    EXPECT_EQ(Collection(2), m_marker);
}

TEST_F(QuintrelConfigTest, ValuesAreUtf8AndLaterEntriesWin)
{
    const std::string config =
        Write("config.xml", "<config><fonts><subst collection=\"identity\" file=\"" + m_font_a +
                                "\"/><subst collection=\"identity\" file=\"" + m_font_b +
                                "\"/></fonts></config>");
    // Both entries name the same collection; the second replaces the first, and its path must come
    // back byte for byte.
    Quintrel::LoadConfigFile(config.c_str());
    EXPECT_EQ(Collection(0), m_font_b);
}

TEST_F(QuintrelConfigTest, ErrorsOfTheFile)
{
    try {
        // The temporary string lives until the call has returned, so the pointer from c_str()
        // stays valid throughout it.
        Quintrel::LoadConfigFile((m_dir / "missing.xml").string().c_str());
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Failed to find specified Quintrel configuration file.");
        EXPECT_EQ(e.GetCondition(), "boost::filesystem::exists(path)");
        EXPECT_EQ(e.GetFunction(), "mvn::Quintrel::LoadConfigFile");
    }
    // Entries before the damage stay registered.
    const std::string config =
        Write("bad.xml", "<config><fonts><subst collection=\"japan1\" file=\"" + m_font_a +
                             "\"/><subst collection=\"japan2\" file=\"" + m_font_a +
                             "\"></fonts></config>");
    // The second "subst" is opened but not closed, so the end tag of "fonts" does not match and
    // parsing fails there.
    try {
        Quintrel::LoadConfigFile(config.c_str());
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "XML Parsing error");
    }
    // Entries take effect while the file is being read, so a failed load does not undo the ones
    // before the error.
    EXPECT_EQ(Collection(1), m_font_a);
}

// Only regular files are read: a configuration or a font file that is a FIFO is refused at once
// (never waited on for a writer), and so is a folder and a configuration past the size bound.
TEST_F(QuintrelConfigTest, OnlyRegularFilesAreRead)
{
    const std::string fifo = (m_dir / "fifo").string();
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the time
    // measured below tells whether the code waited.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const mvn::test::FifoWriterAfterAWhile let_go({fifo});
    // This configuration is itself a regular file; what it names as fonts is the FIFO, once for a
    // collection and once for a font name.
    const std::string naming_fifo = Write(
        "fifo-font.xml", "<config><fonts><subst collection=\"japan1\" file=\"" + fifo +
                             "\"/><subst name=\"Arial\" file=\"" + fifo + "\"/></fonts></config>");
    // The entry is usable, so for the two padded files just the size can decide. White space after
    // the root element is allowed in XML and does not disturb the parser.
    const std::string entry =
        "<config><fonts><subst collection=\"gb1\" file=\"" + m_font_a + "\"/></fonts></config>";
    // Padded with white space after the document to the bound, and one byte past it.
    const std::string at_bound =
        Write("at-bound.xml", entry + std::string(Limits::kMaxConfigFileBytes - entry.size(), ' '));
    const std::string past_bound = Write(
        "past-bound.xml", entry + std::string(Limits::kMaxConfigFileBytes + 1 - entry.size(), ' '));

    // The clock starts after the padded files are written, so their writing does not count towards
    // the limit.
    const auto start = std::chrono::steady_clock::now();
    // A path that exists but cannot be read as a configuration gives "Failed to read", as opposed
    // to the "Failed to find" of a missing one.
    for (const std::string& path : {fifo, m_dir.string(), past_bound}) {
        SCOPED_TRACE(path);
        try {
            Quintrel::LoadConfigFile(path.c_str());
            ADD_FAILURE() << "no error";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "Failed to read specified Quintrel configuration file.");
            EXPECT_EQ(e.GetFunction(), "mvn::Quintrel::LoadConfigFile");
        }
    }
    // The file past the bound holds a usable gb1 entry, so the marker shows that it was refused
    // before any entry was applied.
    EXPECT_EQ(Collection(3), m_marker);
    // Loading succeeds here: font files that are refused are passed over like missing ones.
    Quintrel::LoadConfigFile(naming_fifo.c_str());
    EXPECT_EQ(Collection(1), m_marker);
    // Registering by index and by name both report the refusal through the result and do not
    // throw; the collection keeps what it had.
    EXPECT_FALSE(Quintrel::AddFontSubst(2, UString(fifo, UString::e_utf8_bytes)));
    EXPECT_FALSE(Quintrel::AddFontSubst("Arial", UString(fifo, UString::e_utf8_bytes)));
    EXPECT_FALSE(Quintrel::AddFontSubst(2, UString(m_dir.string(), UString::e_utf8_bytes)));
    EXPECT_EQ(Collection(2), m_marker);
    // Refused without waiting for the FIFO's writer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // The bound is inclusive: a file of exactly kMaxConfigFileBytes is read.
    Quintrel::LoadConfigFile(at_bound.c_str());
    EXPECT_EQ(Collection(3), m_font_a);
}

TEST_F(QuintrelConfigTest, SubstitutesNeedAReadableFile)
{
    const UString missing((m_dir / "none.ttf").string(), UString::e_utf8_bytes);
    // A refused substitute does not clear the one registered before.
    EXPECT_FALSE(Quintrel::AddFontSubst(3, missing));
    EXPECT_EQ(Collection(3), m_marker);
    // The font file is readable, so it is the index that is refused: the collections run from 0 to
    // 5.
    EXPECT_FALSE(Quintrel::AddFontSubst(6, UString(m_font_a, UString::e_utf8_bytes)));
    EXPECT_FALSE(Quintrel::AddFontSubst(-1, UString(m_font_a, UString::e_utf8_bytes)));
    EXPECT_FALSE(Quintrel::AddFontSubst("Arial", missing));
}

}  // namespace
