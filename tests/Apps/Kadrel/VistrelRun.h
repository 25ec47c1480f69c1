#pragma once
// Runs of the converter in the test process, with its messages collected as the console would
// print them, and small PDF files written for it into a scratch folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "Driver.h"
#include "Support/PdfBuilder.h"
#include "VistrelOptions.h"

namespace mvn::test {

// One page of a test document.
struct PageSpec {
    std::string media = "0 0 612 792";
    std::string crop;  // empty: none
    int rotate = 0;
    // A red rectangle at the bottom left, 100 x 50 points.
    std::string content = "1 0 0 rg 0 0 100 50 re f";
};

// A document of the given pages, each with its own content stream.
inline std::string MakePdf(const std::vector<PageSpec>& pages)
{
    PdfWriter w("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageSpec& p = pages[i];
        const int num = static_cast<int>(3 + 2 * i);
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media + "]";
        if (!p.crop.empty()) page += " /CropBox [" + p.crop + "]";
        if (p.rotate != 0) page += " /Rotate " + std::to_string(p.rotate);
        page += " /Contents " + std::to_string(num + 1) + " 0 R >>";
        w.Object(num, page);
        w.Stream(num + 1, "", p.content);
    }
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// n US-letter pages.
inline std::string LetterPages(int n)
{
    return MakePdf(std::vector<PageSpec>(static_cast<std::size_t>(n)));
}

// What a run printed and wrote.
struct VistrelResult {
    int code = -1;
    std::string out;                 // "Error: " + text + "\n" for errors, information as is
    std::vector<std::string> files;  // paths of the output files written, in order
};

// A scratch folder and runs of the converter from inside it.
class VistrelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (boost::filesystem::temp_directory_path() / "vistrel-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_saved_cwd = boost::filesystem::current_path();
        boost::filesystem::current_path(m_dir);
    }
    void TearDown() override
    {
        boost::filesystem::current_path(m_saved_cwd);
        boost::filesystem::remove_all(m_dir);
    }

    // Writes a file (and its folders) below the scratch folder; returns its path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const boost::filesystem::path path = m_dir / name;
        boost::filesystem::create_directories(path.parent_path());
        std::ofstream(path.string(), std::ios::binary) << bytes;
        return path.string();
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    bool Exists(const std::string& name) const { return boost::filesystem::exists(m_dir / name); }
    // The names in a folder below the scratch folder, sorted.
    std::vector<std::string> List(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : boost::filesystem::directory_iterator(m_dir / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the converter on the arguments (after the program name) from the scratch folder.
    VistrelResult Run(const std::vector<std::string>& args)
    {
        std::vector<const char*> argv = {"vistrel"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        vistrel::VistrelOptions opt;
        opt.m_callback = &Callback;
        opt.m_user_data = this;
        m_result = VistrelResult{};
        m_result.code = vistrel::RunVistrel(opt, boost::filesystem::path(m_dir),
                                            static_cast<int>(argv.size()), argv.data());
        return m_result;
    }

    // Lines answered to the converter's reads, in order; when none is left the input has ended.
    std::deque<std::string> m_input;
    boost::filesystem::path m_dir;

private:
    static const char* Callback(int kind, const char* text, void* data)
    {
        auto* self = static_cast<VistrelTest*>(data);
        switch (kind) {
        case vistrel::e_error: self->m_result.out += std::string("Error: ") + text + "\n"; break;
        case vistrel::e_info: self->m_result.out += text; break;
        case vistrel::e_read_line:
            if (self->m_input.empty()) return nullptr;
            self->m_line = self->m_input.front();
            self->m_input.pop_front();
            return self->m_line.c_str();
        case vistrel::e_file_written: self->m_result.files.push_back(text); break;
        }
        return nullptr;
    }

    VistrelResult m_result;
    std::string m_line;
    boost::filesystem::path m_saved_cwd;
};

}  // namespace mvn::test
