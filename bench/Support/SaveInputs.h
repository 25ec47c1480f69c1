/*
 * Supplies PDF inputs in two ways: composed in memory, or picked from a folder on disk.
 * ThousandPages collects object bodies in a vector, compresses each page's content through
 * Deflate, and passes the vector to AssemblePdf, which numbers objects by their position in it.
 * Every reference written into a body therefore depends on the order in which objects are added.
 * LargestCorpusFiles returns paths only, and ReadFile turns a path into bytes. The functions keep
 * no state between calls.
 */
#pragma once
// The inputs of the saving benchmarks: a generated 1000-page file and the largest files of the
// corpus.

#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Support/AssemblePdf.h"

namespace mvn::bench {

namespace fs = std::filesystem;

inline std::string Deflate(const std::string& data)
{
    // compressBound gives the worst-case size, so compress has room for any input. The call then
    // overwrites size with the length really used, and the resize cuts off the unused tail. The
    // result is a zlib stream, which is what /FlateDecode expects.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// A file of 1000 pages under ten intermediate nodes, each page with its own content stream
// and resources naming one shared font, and an outline entry per page; with `thumbnails`, each
// page also has a small grey thumbnail image.
inline std::string ThousandPages(bool thumbnails = false)
{
    std::vector<std::string> objects;  // object n + 1 at index n
    // Returns the new object's number, one more than its index. Callers keep numbers and not
    // references to the strings, since a later push_back may move them.
    auto add = [&objects](const std::string& body) {
        objects.push_back(body);
        return static_cast<int>(objects.size());
    };
    // The catalog has to be added first, because AssemblePdf's trailer names object 1 as the root.
    // These three bodies stay empty until the numbers they refer to are known; adding them now
    // fixes their own numbers as 1, 2 and 3.
    const int catalog = add("");
    const int pages = add("");
    const int outlines = add("");
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string root_kids;
    std::vector<int> items;
    for (int node = 0; node < 10; ++node) {
        // Reserved before its pages, which need its number for /Parent; the body is filled in
        // after the inner loop, once the list of kids is complete. The first node is object 5, and
        // without thumbnails its first page has content 6, page 7 and outline entry 8.
        const int node_num = add("");
        root_kids += std::to_string(node_num) + " 0 R ";
        std::string kids;
        for (int p = 0; p < 100; ++p) {
            // The page number runs on across nodes: node 3 with p 41 gives 3 * 100 + 41 + 1 = 342.
            // This makes every content stream different.
            const std::string text = "BT /F1 12 Tf 72 720 Td (Page " +
                                     std::to_string(node * 100 + p + 1) +
                                     ") Tj ET 0 0 m 612 792 l S";
            const std::string z = Deflate(text);
            // /Length counts the compressed bytes, so it is taken from z and not from text.
            const int content = add("<< /Length " + std::to_string(z.size()) +
                                    " /Filter /FlateDecode >>\nstream\n" + z + "\nendstream");
            std::string thumb;
            if (thumbnails) {
                // One byte per pixel, 8 by 10, which must agree with the /Length 80 written below.
                // The grey level is p * 2, at most 198, so it fits in a byte and differs between
                // the pages of a node.
                const std::string pixels(8 * 10, static_cast<char>(p * 2));
                thumb = " /Thumb " +
                        std::to_string(add("<< /Width 8 /Height 10 /ColorSpace /DeviceGray "
                                           "/BitsPerComponent 8 /Length 80 >>\nstream\n" +
                                           pixels + "\nendstream")) +
                        " 0 R";
            }
            const int page = add("<< /Type /Page /Parent " + std::to_string(node_num) +
                                 " 0 R /MediaBox [0 0 612 792] /Contents " +
                                 std::to_string(content) + " 0 R /Resources << /Font << /F1 " +
                                 std::to_string(font) + " 0 R >> >>" + thumb + " >>");
            kids += std::to_string(page) + " 0 R ";
            items.push_back(add("<< /Title (Page " + std::to_string(page) + ") /Parent " +
                                std::to_string(outlines) + " 0 R /Dest [" + std::to_string(page) +
                                " 0 R /Fit] >>"));
        }
        // Object n sits at index n - 1. The /Count of 100 here and the 1000 in the root are
        // literals that must follow the two loop bounds.
        objects[node_num - 1] = "<< /Type /Pages /Parent " + std::to_string(pages) +
                                " 0 R /Kids [" + kids + "] /Count 100 >>";
    }
    objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Outlines " +
                           std::to_string(outlines) + " 0 R >>";
    objects[pages - 1] = "<< /Type /Pages /Kids [" + root_kids + "] /Count 1000 >>";
    objects[outlines - 1] = "<< /Type /Outlines /First " + std::to_string(items.front()) +
                            " 0 R /Last " + std::to_string(items.back()) + " 0 R /Count 1000 >>";
    return AssemblePdf(objects, "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

inline std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps line-end translation from altering the bytes. A file that cannot be opened
    // yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest unencrypted files of the corpus.
inline std::vector<fs::path> LargestCorpusFiles(const char* corpus_dir, std::size_t count)
{
    std::vector<std::pair<std::uintmax_t, fs::path>> files;
    const fs::path dir = fs::path(corpus_dir) / "pdfs";
    // Without a pdfs folder the result is empty, so a caller must be ready for no files at all.
    // Subfolders are not searched.
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().extension() == ".pdf") {
                files.push_back({e.file_size(), e.path()});
            }
        }
    }
    // Sorting through reverse iterators puts the largest size first; files of equal size come in
    // descending path order, so the choice does not depend on the order of the directory listing.
    std::sort(files.rbegin(), files.rend());
    std::vector<fs::path> out;
    // Returns fewer than count paths when the folder holds fewer files.
    for (std::size_t i = 0; i < files.size() && out.size() < count; ++i) {
        out.push_back(files[i].second);
    }
    return out;
}

}  // namespace mvn::bench
