// The converter's driver: help and version, errors of the command line, inputs, the output
// folder, option echoes and exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "Options.h"
#include "PDF/Quintrel.h"
#include "VistrelRun.h"

using mvn::test::LetterPages;
using mvn::test::VistrelTest;

namespace {

using DriverTest = VistrelTest;

TEST_F(DriverTest, HelpWithoutArgumentsOrAsked)
{
    const std::string banner = vistrel::kVersionBanner;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--help"}, {"-h", "--version", "in.pdf"}}) {
        const auto r = Run(args);
        EXPECT_EQ(r.code, 0);
        ASSERT_EQ(r.out.rfind(banner + "Usage: vistrel [<options>] file...\n\nOPTIONS:\n", 0), 0u)
            << r.out;
        // The examples close the listing: 497 characters from a blank line to a blank line.
        const std::string examples = vistrel::kExamplesText;
        EXPECT_EQ(examples.size(), 497u);
        ASSERT_GE(r.out.size(), examples.size());
        EXPECT_EQ(r.out.substr(r.out.size() - examples.size()), examples);
        EXPECT_NE(r.out.find("  -p [ --pass ] arg "), std::string::npos);
        EXPECT_TRUE(r.files.empty());
    }
    EXPECT_EQ(std::string(vistrel::kVersionBanner).rfind("\nMorvane Vistrel V5.80.\n", 0), 0u);
}

TEST_F(DriverTest, VersionConvertsNothing)
{
    Write("in.pdf", LetterPages(1));
    const auto r = Run({"-v", "-o", "out", "in.pdf"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, vistrel::kVersionBanner);
    EXPECT_FALSE(Exists("out"));
}

TEST_F(DriverTest, CommandLineErrorsEndTheRunWithOne)
{
    Write("in.pdf", LetterPages(1));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus", "in.pdf"},
                                                 {"--ver", "in.pdf"},
                                                 {"--dpi", "abc", "in.pdf"},
                                                 {"--help", "--bogus"}}) {
        const auto r = Run(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
        EXPECT_TRUE(r.files.empty());
    }
}

TEST_F(DriverTest, NoInputs)
{
    const auto r = Run({"-o", "out"});
    EXPECT_EQ(r.code, vistrel::e_status_option);
    EXPECT_EQ(r.out, "Error: No input files specified.\n");
    EXPECT_FALSE(Exists("out"));  // the output option is ignored
    const auto quiet = Run({"--verb", "0"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.code, vistrel::e_status_option);
}

TEST_F(DriverTest, MissingInputsAreRetriedWithTheExtensionAndReported)
{
    Write("doc.pdf", LetterPages(1));
    // "doc" is found as "doc.pdf"; "doc.txt" is not retried; one missing input fails the run but
    // not the others.
    const auto r = Run({"missing/doc.txt", "doc"});
    EXPECT_EQ(r.code, vistrel::e_status_input);
    EXPECT_EQ(r.out,
              "Processing... \nError: Wrong input filename or path: missing/doc.txt: No such file "
              "or directory\n" +
                  Path("doc.pdf") + "\n");
    EXPECT_EQ(r.files, std::vector<std::string>{Path("doc.png")});

    const auto quiet = Run({"--verb", "0", "nothing.pdf"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.code, vistrel::e_status_input);
}

TEST_F(DriverTest, DefaultVerbosityPrintsTheFileOnly)
{
    Write("in.pdf", LetterPages(1));
    const auto r = Run({"in.pdf"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Processing... \n" + Path("in.pdf") + "\n");
    EXPECT_EQ(r.files, std::vector<std::string>{Path("in.png")});
}

TEST_F(DriverTest, OutputFolderIsMadeOrTheRunEndsWithThree)
{
    Write("in.pdf", LetterPages(1));
    const auto made = Run({"-o", "a/b/c/", "in.pdf"});
    EXPECT_EQ(made.code, 0);
    EXPECT_EQ(made.files, std::vector<std::string>{Path("a/b/c/in.png")});

    Write("file", "x");
    const auto r = Run({"-o", "file/sub", "in.pdf"});
    EXPECT_EQ(r.code, vistrel::e_exit_output_folder);
    EXPECT_EQ(r.out, "Error: Failed to create the output directory: " + Path("file/sub") +
                         ": Not a directory\n");
}

// Output folders and files that cannot be made are reported with the system's reason, a link that
// loops by its name: the run ends with status 3 (an output sub-folder: 1).
TEST_F(DriverTest, OutputErrorsSayWhy)
{
    namespace fs = boost::filesystem;
    Write("in.pdf", LetterPages(1));
    Write("two.pdf", LetterPages(2));
    Write("docs/sub/y.pdf", LetterPages(1));
    Write("file", "x");
    Write("mirror/docs", "x");
    fs::create_symlink("loop2", m_dir / "loop1");
    fs::create_symlink("loop1", m_dir / "loop2");
    fs::create_directories(m_dir / "taken" / "in.png");
    fs::create_directories(m_dir / "taken" / "two.tif");
    fs::create_directories(m_dir / "looping");
    fs::create_symlink("in.png", m_dir / "looping" / "in.png");
    const std::string loops = " loops: its links lead round in a circle (or more than 40 deep)";
    auto processing = [&](const std::string& input) {
        return "Processing... \n" + Path(input) + "\n";
    };
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out;
    } cases[] = {
        // The output folder is a regular file: each output file is refused.
        {{"-o", "file", "in.pdf"},
         3,
         processing("in.pdf") + "Error: Failed to create the output file: " + Path("file/in.png") +
             ": Not a directory\n"},
        {{"-o", "loop1", "in.pdf"},
         3,
         "Error: Failed to create the output directory: " + Path("loop1") + ": The symbolic link " +
             Path("loop1") + loops + "\n"},
        {{"-o", "loop2/sub", "in.pdf"},
         3,
         "Error: Failed to create the output directory: " + Path("loop2/sub") +
             ": The symbolic link " + Path("loop2") + loops + "\n"},
        // The output name is a folder: refused before the page is drawn.
        {{"-o", "taken", "in.pdf"},
         3,
         processing("in.pdf") + "Error: Failed to create the output file: " + Path("taken/in.png") +
             ": Is a directory\n"},
        {{"-o", "taken", "-f", "tif", "-m", "two.pdf"},
         3,
         processing("two.pdf") + "Error: Failed to create the file: " + Path("taken/two.tif") +
             ": Is a directory.\n The file may be locked.\n"},
        {{"-o", "looping", "in.pdf"},
         3,
         processing("in.pdf") +
             "Error: Failed to create the output file: " + Path("looping/in.png") +
             ": The symbolic link " + Path("looping/in.png") + loops + "\n"},
        {{"-o", "mirror", "--subfolders", "docs"},
         1,
         processing("docs/sub/y.pdf") + "Error: Failed to create the output sub-directory: " +
             Path("mirror/docs/sub") + ": Not a directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1];
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.files.empty());
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "taken" / "in.png"));
    EXPECT_EQ(List("looping"), std::vector<std::string>{"in.png"});
}

// Folders this process may not write into or search give "Permission denied"; an existing
// folder is not reported as one that could not be made. A process that may write anywhere (one
// of root's) cannot show it.
TEST_F(DriverTest, FoldersThatRefuseThisUserSayPermissionDenied)
{
    namespace fs = boost::filesystem;
    Write("in.pdf", LetterPages(1));
    fs::create_directories(m_dir / "ro");
    fs::create_directories(m_dir / "closed" / "out");
    fs::permissions(m_dir / "ro", fs::owner_read | fs::owner_exe);
    fs::permissions(m_dir / "closed", fs::owner_read | fs::owner_write);
    struct Restore {
        fs::path dir;
        ~Restore()
        {
            fs::permissions(dir / "ro", fs::owner_all);
            fs::permissions(dir / "closed", fs::owner_all);
        }
    } restore{m_dir};
    if (access(Path("ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this process writes into read-only folders (it runs as root)";
    const std::string denied = ": Permission denied\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-o", "ro", "in.pdf"},
         "Processing... \n" + Path("in.pdf") +
             "\nError: Failed to create the output file: " + Path("ro/in.png") + denied},
        {{"-o", "ro/sub", "in.pdf"},
         "Error: Failed to create the output directory: " + Path("ro/sub") + denied},
        {{"-o", "closed/out", "in.pdf"},
         "Error: Failed to create the output directory: " + Path("closed/out") + denied},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.code, 3) << c.args[1];
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(DriverTest, VerboseEchoesHideThePassword)
{
    Write("in.pdf", LetterPages(1));
    const auto r = Run({"-o", "out", "--verb", "2", "-p", "secret", "--subfolders", "--prefix",
                        "pre", "--gray", "--noprompt", "--dither", "in.pdf"});
    EXPECT_EQ(r.code, 0);
    const std::string echoes =
        "'output' parameter: out\n'subfolders' parameter: true\n'pass' parameter: ********\n"
        "'extension' parameter: .pdf\n'prefix' parameter: pre\n'noprompt' parameter: true\n"
        "'gray' parameter: true\n'dither' parameter: true\n";
    EXPECT_EQ(r.out.rfind(echoes + "Processing... \n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
}

TEST_F(DriverTest, IllegalOptionValuesKeepTheDefaults)
{
    Write("in.pdf", LetterPages(1));
    // At verbosity 2 the values are reported; the run goes on with the defaults and succeeds.
    const auto r = Run({"--verb", "2", "--rotate", "45", "--box", "paper", "in.pdf"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Error: An illegal value was specified for 'rotation' option: 45\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Error: An illegal value was specified for 'box' option: paper\n"),
              std::string::npos);
    EXPECT_EQ(r.files, std::vector<std::string>{Path("in.png")});
    // At verbosity 1 nothing is said, also of an overprint mode (which at verbosity 2 ends the
    // run, see RefusedValuesAndInputsFailTheRun).
    const auto quiet = Run({"--op", "xyz", "--rotate", "45", "in.pdf"});
    EXPECT_EQ(quiet.out.find("illegal"), std::string::npos);
    EXPECT_EQ(quiet.code, 0);
}

TEST_F(DriverTest, ProfileAndConfigurationFailuresAreReportedAndTheRunGoesOn)
{
    Write("in.pdf", LetterPages(1));
    Write("bad.icc", "not a profile");
    const auto r = Run({"--icc_rgb", "missing.icc", "--icc_cmyk", "bad.icc", "--config",
                        "missing.xml", "--nocms", "in.pdf"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("\nUsing cms color management system", 0), 0u) << r.out;
    // Colour management is off: the profiles are not even looked at.
    EXPECT_EQ(r.out.find("profile"), std::string::npos);
    // Each message ends its line: the next one starts on a line of its own.
    EXPECT_NE(r.out.find("\nUsing cms color management system\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFailed to load Quintrel xml configuration file.\nProcessing... \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.files.size(), 1u);

    mvn::Quintrel::SetColorManagement(0);  // the start-up switches it on once per process
    const auto cms = Run({"--icc_rgb", "missing.icc", "--icc_cmyk", "bad.icc", "in.pdf"});
    EXPECT_NE(cms.out.find("\nFailed to set RGB profile. Default device RGB profile is not set.\n"),
              std::string::npos);
    EXPECT_NE(
        cms.out.find("\nFailed to set CMYK profile. Default device CMYK profile is not set.\n"),
        std::string::npos);
    EXPECT_EQ(cms.code, 0);
}

// A value that the options refuse, and an input that does not open, fail the run with a
// message naming the option or the file; nothing is written for them.
TEST_F(DriverTest, RefusedValuesAndInputsFailTheRun)
{
    Write("in.pdf", LetterPages(2));
    Write("second.pdf", LetterPages(1));
    Write("notes.txt", "not a PDF");
    Write("fourteen.pdf", LetterPages(14));
    Write("empty.pdf", mvn::test::MakePdf({}));
    Write("a/x.pdf", LetterPages(1));
    Write("b/x.pdf", LetterPages(1));
    Write("c/in.pdf", LetterPages(2));
    Write("p/docs/y.pdf", LetterPages(1));
    Write("q/docs/y.pdf", LetterPages(1));
    mvn::test::PageSpec flat;
    flat.media = "0 0 0 0";
    Write("flat.pdf", mvn::test::MakePdf({flat}));
    const std::string illegal = "Error: An illegal value was specified for ";
    const std::string wrong = "Error: Wrong input filename or path: ";
    const std::string none = "Error: The page list ";
    const std::string bound = " pixels, larger than the converter's size bound of 268435455 pixels";
    const std::string twice = "Error: The output file ";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string error;               // the one error line, or none
        std::vector<std::string> files;  // written, in the output folder "o"
    } cases[] = {
        // Page lists that select nothing.
        {{"-a", "0", "in.pdf"}, 1, illegal + "'pages' option: 0", {}},
        {{"-a", "abc", "in.pdf"}, 1, illegal + "'pages' option: abc", {}},
        {{"-a", "1-e,abc", "in.pdf"}, 1, illegal + "'pages' option: 1-e,abc", {}},
        // The pages read before the bad piece are converted, and the run still fails.
        {{"-a", "2,abc", "in.pdf"}, 1, illegal + "'pages' option: 2,abc", {"in.png"}},
        // Clip boxes that cannot be read: the page is not drawn whole instead.
        {{"-c", "abc", "in.pdf"}, 1, illegal + "'clip' option: abc", {}},
        {{"-c", "0 0 100 100", "in.pdf"}, 1, illegal + "'clip' option: 0 0 100 100", {}},
        {{"-c", "1,2,3", "in.pdf"}, 1, illegal + "'clip' option: 1,2,3", {}},
        // The overprint mode reported at verbosity 2 ends the run: the next input is not tried.
        {{"--op", "xyz", "--verb", "2", "in.pdf", "second.pdf"},
         1,
         illegal + "overprint preview mode: xyz",
         {}},
        // A file named on the command line is tried whatever its extension.
        {{"notes.txt"}, 4, "Error: notes.txt: Header not found", {}},
        {{"--extension", "xyz", "second.pdf"}, 0, "", {"second.png"}},
        // A list that reads well but selects no page the document has: the document is named.
        {{"-a", "15-20", "fourteen.pdf"},
         6,
         none + "15-20 selects no page of " + Path("fourteen.pdf") + ", which has 14 pages",
         {}},
        {{"-a", "20", "fourteen.pdf"},
         6,
         none + "20 selects no page of " + Path("fourteen.pdf") + ", which has 14 pages",
         {}},
        {{"-f", "tif", "-m", "-a", "15-16", "fourteen.pdf"},
         6,
         none + "15-16 selects no page of " + Path("fourteen.pdf") + ", which has 14 pages",
         {}},
        {{"-a", "e", "second.pdf"},
         6,
         none + "e selects no page of " + Path("second.pdf") + ", which has 1 page",
         {}},
        {{"empty.pdf"}, 6, "Error: " + Path("empty.pdf") + " has no pages", {}},
        // An unknown format is refused once, before anything is converted.
        {{"-f", "gif", "in.pdf"}, 1, illegal + "output image format: gif", {}},
        {{"-f", "Png", "in.pdf", "second.pdf"}, 1, illegal + "output image format: Png", {}},
        // No input, or an empty one (not the working folder).
        {{}, 1, "Error: No input files specified.", {}},
        {{""}, 4, wrong + "the name is empty", {}},
        // Missing inputs, with the system's reason.
        {{"missing.pdf"}, 4, wrong + "missing.pdf: No such file or directory", {}},
        {{"missing"}, 4, wrong + "missing: No such file or directory", {}},
        {{"in.pdf/x.pdf"}, 4, wrong + "in.pdf/x.pdf: Not a directory", {}},
        // Pages larger than the renderer draws, by size or resolution.
        {{"--hres", "20000", "--vres", "20000", "second.pdf"},
         6,
         "Error: Page 1 of " + Path("second.pdf") + " would be 20000 x 20000" + bound,
         {}},
        // The toolkit's report of a page that cannot be drawn ends with the message's line.
        {{"--verb", "2", "flat.pdf"}, 6, "Error: A PDF error occurred during conversion", {}},
        {{"-d", "20000", "second.pdf"},
         6,
         "Error: Page 1 of " + Path("second.pdf") + " would be 170000 x 220000" + bound,
         {}},
        {{"--vres", "200000", "second.pdf"},
         6,
         "Error: Page 1 of " + Path("second.pdf") + " would be 154546 x 200000" + bound,
         {}},
        // Inputs that map to one output file: the first one's image stays.
        {{"a/x.pdf", "b/x.pdf"},
         3,
         twice + Path("o/x.png") + " was already written from " + Path("a/x.pdf") + "; " +
             Path("b/x.pdf") + " is not converted",
         {"x.png"}},
        {{"second.pdf", "second.pdf"},
         3,
         twice + Path("o/second.png") + " was already written from " + Path("second.pdf") + "; " +
             Path("second.pdf") + " is not converted",
         {"second.png"}},
        {{"-f", "tif", "-m", "in.pdf", "c/in.pdf"},
         3,
         twice + Path("o/in.tif") + " was already written from " + Path("in.pdf") + "; " +
             Path("c/in.pdf") + " is not converted",
         {"in.tif"}},
        {{"p/docs", "q/docs"},
         3,
         twice + Path("o/docs/y.png") + " was already written from " + Path("p/docs/y.pdf") + "; " +
             Path("q/docs/y.pdf") + " is not converted",
         {"docs/y.png"}},
    };
    for (const auto& c : cases) {
        boost::filesystem::remove_all(m_dir / "o");
        std::vector<std::string> args = {"-o", "o"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.out;
        std::vector<std::string> errors;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
            EXPECT_FALSE(line.empty()) << what << "\n" << r.out;  // no empty line after an error
        }
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector{c.error})
            << what;
        std::vector<std::string> written;
        for (const std::string& f : c.files) written.push_back(Path("o/" + f));
        EXPECT_EQ(r.files, written) << what;
    }
}

}  // namespace
