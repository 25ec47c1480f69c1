// The walk over input folders: which files are converted, the output folders that mirror the
// input tree, links and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VistrelRun.h"

using mvn::test::LetterPages;
using mvn::test::VistrelTest;

namespace {

class WalkTest : public VistrelTest {
protected:
    void SetUp() override
    {
        VistrelTest::SetUp();
        Write("in/x.pdf", LetterPages(1));
        Write("in/UPPER.PDF", LetterPages(1));
        Write("in/noext", LetterPages(1));
        Write("in/notes.txt", "text");
        Write("in/sub/y.pdf", LetterPages(1));
        Write("in/sub/deeper/z.pdf", LetterPages(1));
    }
};

TEST_F(WalkTest, FoldersAreMirroredBelowTheOutputFolder)
{
    // A trailing separator does not change the folder's name.
    auto r = Run({"-o", "out", "--verb", "0", "in/"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(List("out"), std::vector<std::string>{"in"});
    EXPECT_EQ(List("out/in"), (std::vector<std::string>{"UPPER.png", "x.png"}));

    r = Run({"-o", "all", "--verb", "0", "--subfolders", "in"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(List("all/in"), (std::vector<std::string>{"UPPER.png", "sub", "x.png"}));
    EXPECT_EQ(List("all/in/sub"), (std::vector<std::string>{"deeper", "y.png"}));
    EXPECT_EQ(List("all/in/sub/deeper"), std::vector<std::string>{"z.png"});
}

// The extension option picks files whatever the letter case on either side, given with its dot
// or without; an empty one picks the files without an extension.
TEST_F(WalkTest, TheExtensionOptionIgnoresCaseAndTheDot)
{
    const std::vector<std::string> pdfs = {"UPPER.png", "x.png"};
    const struct {
        const char* extension;
        std::vector<std::string> outputs;
    } cases[] = {
        {".pdf", pdfs}, {".PDF", pdfs}, {"PDF", pdfs},
        {"pdf", pdfs},  {".pDf", pdfs}, {"", {"noext.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        boost::filesystem::remove_all(m_dir / "out");
        const auto r = Run({"-o", "out", "--verb", "0", "--extension", c.extension, "in"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(List("out/in"), c.outputs);
    }
    // A missing input without an extension is tried with the option's, its dot added.
    const auto r = Run({"-o", "named", "--verb", "0", "--extension", "PDF", "in/UPPER"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.files, std::vector<std::string>{Path("named/UPPER.png")});
}

TEST_F(WalkTest, LinksToFoldersAreNotFollowed)
{
    boost::filesystem::create_directory_symlink(m_dir / "in", m_dir / "in/sub/loop");
    Write("elsewhere/w.pdf", LetterPages(1));
    boost::filesystem::create_directory_symlink(m_dir / "elsewhere", m_dir / "in/link");
    boost::filesystem::create_symlink(m_dir / "elsewhere/w.pdf", m_dir / "in/file-link.pdf");
    const auto r = Run({"-o", "out", "--verb", "0", "--subfolders", "in"});
    EXPECT_EQ(r.code, 0);
    // A link to a file is a file; links to folders lead nowhere.
    EXPECT_EQ(List("out/in"),
              (std::vector<std::string>{"UPPER.png", "file-link.png", "sub", "x.png"}));
    EXPECT_EQ(List("out/in/sub"), (std::vector<std::string>{"deeper", "y.png"}));
}

TEST_F(WalkTest, DamagedFilesAreReportedAndTheOthersConverted)
{
    Write("in/broken.pdf", std::string(200, '\x01'));
    const auto r = Run({"-o", "out", "--verb", "0", "in"});
    EXPECT_EQ(r.code, vistrel::e_status_input);
    // The name, then the reason.
    EXPECT_EQ(r.out, "Error: broken.pdf: Header not found\n");
    EXPECT_EQ(List("out/in"), (std::vector<std::string>{"UPPER.png", "x.png"}));
    // A file that cannot be opened at all: a link that leads nowhere.
    boost::filesystem::remove(m_dir / "in/broken.pdf");
    boost::filesystem::create_symlink(m_dir / "nowhere.pdf", m_dir / "in/gone.pdf");
    EXPECT_EQ(Run({"-o", "out", "--verb", "0", "in"}).out,
              "Error: gone.pdf: Unable to open the file\n");
    // Named on the command line, it does not stop the inputs after it.
    const auto named = Run({"-o", "cl", "--verb", "0", "in/broken.pdf", "in/x.pdf"});
    EXPECT_EQ(named.code, vistrel::e_status_input);
    EXPECT_EQ(named.files, std::vector<std::string>{Path("cl/x.png")});
}

TEST_F(WalkTest, VerboseWalkNamesFoldersAndPages)
{
    const auto r = Run({"-o", "out", "--verb", "2", "in/sub"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Processing directory: " + Path("in/sub") + "...\n"), std::string::npos);
    EXPECT_NE(r.out.find(Path("in/sub/y.pdf") + "\nRendering page: 1...\n"), std::string::npos);
}

}  // namespace
