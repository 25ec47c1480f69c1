// Progressive download over HTTP against a plain libcurl fetch: a 50 MB file of random bytes is
// served from memory by the download tests' server on 127.0.0.1. Our side asks the downloader
// for every chunk through the HTTP range receiver (five ranges at a time) and waits until every
// chunk is present in its mapped temporary file; the reference is what `curl -o` does, one GET
// of the whole file written to a temporary file. The two sides alternate (Support/Alternate.h).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "PDF/Download/Downloader.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "Support/Alternate.h"
#include "Support/HttpTestServer.h"

namespace {

using mvn::PDF::Download::Downloader;
using mvn::Platform::Http::HttpRangeReceiver;

constexpr std::size_t kFileSize = 50u * 1000 * 1000;

std::string RandomBytes(std::size_t n)
{
    std::string s(n, '\0');
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void FetchWithDownloader(const std::string& url)
{
    HttpRangeReceiver receiver(url);
    const std::uint32_t length = receiver.FetchLength();
    Downloader d(length, &HttpRangeReceiver::Request, &receiver);
    d.RequestRange(0, length - 1);
    d.WaitForAll();
}

// One GET of the whole file into a new temporary file, removed again.
void FetchWithCurl(const std::string& url)
{
    std::string path = (std::filesystem::temp_directory_path() / "mvn-bench-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    std::FILE* out = ::fdopen(fd, "wb");
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, out);
    const CURLcode rc = curl_easy_perform(easy.get());
    std::fclose(out);
    ::unlink(path.c_str());
    if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
}

void Downloader_vs_CurlGet(benchmark::State& state)
{
    static const std::string file = RandomBytes(kFileSize);
    mvn::test::HttpTestServer server(file);
    if (!server.IsListening()) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    const std::string url = server.Url();
    mvn::bench::Alternate(
        state, [&] { FetchWithDownloader(url); }, [&] { FetchWithCurl(url); });
}
BENCHMARK(Downloader_vs_CurlGet)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
