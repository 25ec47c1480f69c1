// httpserve FILE: serves FILE with byte ranges on 127.0.0.1 at an ephemeral port (the test
// server of the download tests), prints its URL on one line, and serves until standard input
// ends. Used by the mvntool smoke test and the fetch benchmark.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Support/HttpTestServer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: httpserve FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Error: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mvn::test::HttpTestServer server(std::move(bytes));
    if (!server.IsListening()) {
        std::fprintf(stderr, "Error: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", server.Url().c_str());
    std::fflush(stdout);
    char c;
    while (std::cin.get(c)) {
    }
    return 0;
}
