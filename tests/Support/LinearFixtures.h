#pragma once
// Linearized test documents: a source document of any number of pages (shared font, optional
// outline and named destinations), linearized by qpdf, and qpdf's own reading of them.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Support/PdfBuilder.h"

namespace mvn::test {

inline std::string RunCommand(const std::string& command)
{
    std::string out;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    return out;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// A document of `pages` pages whose pages share one font; optionally an outline and named
// destinations, and `padding` bytes of comment in each page's content.
inline std::string SourceDocument(int pages, bool outline_and_names, std::size_t padding = 0)
{
    PdfBuilder b;
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(10 + 2 * p) + " 0 R ";
    std::string catalog = "<</Type/Catalog/Pages 2 0 R";
    if (outline_and_names) {
        catalog += "/Outlines 4 0 R/Names <</Dests 6 0 R>>";
        b.Obj(4, "<</Type/Outlines/First 5 0 R/Last 5 0 R/Count 1>>");
        b.Obj(5, "<</Title (One)/Parent 4 0 R/Dest [10 0 R /Fit]>>");
        b.Obj(6, "<</Names [(one) [10 0 R /Fit]]>>");
    }
    b.Obj(1, catalog + ">>");
    b.Obj(2, "<</Type/Pages/Kids [" + kids + "]/Count " + std::to_string(pages) + ">>");
    b.Obj(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
        if (padding) {
            // Letters that do not compress, so that the file keeps its size through qpdf.
            content += "\n%";
            std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(p);
            for (std::size_t i = 0; i < padding; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                content += static_cast<char>('a' + x % 26);
            }
        }
        b.Obj(10 + 2 * p,
              "<</Type/Page/Parent 2 0 R/MediaBox [0 0 612 792]/Resources <</Font "
              "<</F1 3 0 R>>>>/Contents " +
                  std::to_string(11 + 2 * p) + " 0 R>>");
        b.Obj(11 + 2 * p, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content +
                              "\nendstream");
    }
    return b.Build();
}

// A scratch folder removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// `source` run through "qpdf <options>"; empty when qpdf fails.
inline std::string QpdfOutput(const std::string& source, const std::string& options)
{
    const ScratchDir dir("mvn-qpdf");
    const auto in = dir.Path() / "source.pdf";
    const auto out = dir.Path() / "out.pdf";
    std::ofstream(in, std::ios::binary) << source;
    const std::string command =
        "qpdf " + options + " " + in.string() + " " + out.string() + " 2>/dev/null";
    const int rc = std::system(command.c_str());
    // qpdf exits 3 for warnings, with its output written.
    if (rc != 0 && !(WIFEXITED(rc) && WEXITSTATUS(rc) == 3)) return {};
    return ReadFile(out);
}

// `source` run through "qpdf --linearize <options>"; empty when qpdf fails.
inline std::string QpdfLinearize(const std::string& source, const std::string& options = "")
{
    return QpdfOutput(source, "--linearize " + options);
}

// What "qpdf <command>" prints about `bytes`.
inline std::string QpdfShow(const std::string& bytes, const std::string& command)
{
    const ScratchDir dir("mvn-qpdf-show");
    const auto in = dir.Path() / "file.pdf";
    std::ofstream(in, std::ios::binary) << bytes;
    return RunCommand("qpdf " + command + " " + in.string() + " 2>&1");
}

}  // namespace mvn::test
