// mvntool's subcommands that take --password, run as the program: a file encrypted with AES-256,
// which no password opens here, is said to have an encryption that is not supported (also when
// its right password is given), and a password given for a file without encryption is taken, as
// the converter and the other readers take it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MvntoolRun.h"
#include "Support/LinearFixtures.h"

namespace mvn::test {
namespace {

TEST(MvntoolPasswordTest, EverySubcommandSaysWhatKeepsAFileClosed)
{
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const ScratchDir dir("mvn-mvntool-password");
    const std::string out = dir.Path().string();
    // Linearized, for the hints subcommand.
    const std::string plain = QpdfLinearize(SourceDocument(1, false));
    const std::string aes256 = QpdfLinearize(plain, "--encrypt u o 256 --");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(aes256.empty());
    std::ofstream(dir.Path() / "plain.pdf", std::ios::binary) << plain;
    std::ofstream(dir.Path() / "aes256.pdf", std::ios::binary) << aes256;

    const char* commands[] = {
        "text @IN@ 1",
        "ops @IN@ 1",
        "elements @IN@ 1",
        "glyphs @IN@ 1",
        "search @IN@ Page",
        "render @IN@ @OUT@/page.ppm --dpi 36 --page 1",
        "view @IN@ -o @OUT@/view.png --size 100x100",
        "streams @IN@ @OUT@",
        "save @IN@ @OUT@/saved.pdf --flags 32",
        "save @IN@ @OUT@/saved.pdf --flags 32 --touch",
        "hints @IN@",
        "fill @IN@ @OUT@/filled.pdf",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const ToolRun taken =
            Mvntool(WithPaths(command, out + "/plain.pdf", out) + " --password u");
        EXPECT_EQ(taken.status, 0) << taken.out;
        for (const char* password : {"u", "o", "wrong"}) {
            const ToolRun refused =
                Mvntool(WithPaths(command, out + "/aes256.pdf", out) + " --password " + password);
            EXPECT_EQ(refused.status, 1) << password;
            EXPECT_NE(refused.out.find("encryption (security handler revision 6) is not supported"),
                      std::string::npos)
                << password << ": " << refused.out;
        }
    }
}

}  // namespace
}  // namespace mvn::test
