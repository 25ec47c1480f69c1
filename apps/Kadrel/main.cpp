// vistrel: renders the pages of PDF files into image files.
#include <cstdio>
#include <cstring>

#ifndef MVN_VERSION
#define MVN_VERSION "0.0.0"
#endif

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::printf("vistrel %s\n", MVN_VERSION);
            return 0;
        }
    }
    std::printf("vistrel %s\n", MVN_VERSION);
    if (argc > 1) std::printf("Page conversion is not available in this build yet.\n");
    return 0;
}
