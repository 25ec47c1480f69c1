// pagecmp: compares a rendered page with the same page from one or more peers.
//
//   pagecmp [--levels N] [--share S] OURS.ppm PEER.ppm [PEER.ppm...]
//
// Reads binary PPM (P6) or PGM (P5) files of 8 bits per sample. A pixel differs when any of its
// channels differs by more than N levels (64 unless given); a page is close to a peer when at
// most the share S of its pixels differ (0.01 unless given). Pages whose sizes differ by one pixel
// in either direction are compared over their common area; larger differences make the page not
// close to that peer.
//
// Prints one line per peer: "<differing share> <close|far|size WxH vs WxH|unreadable>" and exits
// 0 when the page is close to at least one peer, 1 when it is close to none, 2 on bad usage or
// when our file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
};

bool ReadToken(std::istream& in, std::string& token)
{
    token.clear();
    int c;
    while ((c = in.get()) != EOF) {
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n') {
            }
        } else if (!std::isspace(c)) {
            token.push_back(static_cast<char>(c));
            break;
        }
    }
    while ((c = in.peek()) != EOF && !std::isspace(c)) token.push_back(static_cast<char>(in.get()));
    return !token.empty();
}

bool ReadPnm(const char* path, Image& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic, w, h, maxval;
    if (!ReadToken(in, magic) || !ReadToken(in, w) || !ReadToken(in, h) || !ReadToken(in, maxval))
        return false;
    if (magic == "P6")
        image.channels = 3;
    else if (magic == "P5")
        image.channels = 1;
    else
        return false;
    image.width = std::atoi(w.c_str());
    image.height = std::atoi(h.c_str());
    if (image.width <= 0 || image.height <= 0 || maxval != "255") return false;
    in.get();  // the one white-space byte before the samples
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    return in.gcount() == static_cast<std::streamsize>(image.pixels.size());
}

// The RGB value of a pixel whatever the file's channel count.
inline void Rgb(const Image& image, int x, int y, int out[3])
{
    const unsigned char* p =
        &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * image.channels];
    for (int c = 0; c < 3; ++c) out[c] = image.channels == 3 ? p[c] : p[0];
}

double DifferingShare(const Image& a, const Image& b, int levels)
{
    const int w = std::min(a.width, b.width);
    const int h = std::min(a.height, b.height);
    std::size_t differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int pa[3], pb[3];
            Rgb(a, x, y, pa);
            Rgb(b, x, y, pb);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(pa[c] - pb[c]) > levels) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(w) * h);
}

}  // namespace

int main(int argc, char** argv)
{
    int levels = 64;
    double limit = 0.01;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        const std::string option = argv[first];
        if (option == "--levels")
            levels = std::atoi(argv[first + 1]);
        else if (option == "--share")
            limit = std::atof(argv[first + 1]);
        else
            break;
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: pagecmp [--levels N] [--share S] OURS.ppm PEER.ppm [PEER.ppm...]\n");
        return 2;
    }
    Image ours;
    if (!ReadPnm(argv[first], ours)) {
        std::fprintf(stderr, "pagecmp: cannot read %s\n", argv[first]);
        return 2;
    }
    bool close = false;
    for (int i = first + 1; i < argc; ++i) {
        Image peer;
        if (!ReadPnm(argv[i], peer)) {
            std::printf("- unreadable\n");
            continue;
        }
        if (std::abs(peer.width - ours.width) > 1 || std::abs(peer.height - ours.height) > 1) {
            std::printf("- size %dx%d vs %dx%d\n", ours.width, ours.height, peer.width,
                        peer.height);
            continue;
        }
        const double share = DifferingShare(ours, peer, levels);
        const bool is_close = share <= limit;
        close = close || is_close;
        std::printf("%.5f %s\n", share, is_close ? "close" : "far");
    }
    return close ? 0 : 1;
}
