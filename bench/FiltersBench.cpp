// Throughput of the byte streams: reading a file through StdFile + FilterReader against plain
// fread and getc_unlocked, and byte-wise Get from memory against a bare pointer loop, the two
// sides alternating (Support/Alternate.h); byte-wise writing, block writing and number spelling
// alone.
//
// The 100 MB input file is made in a fresh temporary folder and removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Filters/CountFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "Support/Alternate.h"

using namespace mvn::Filters;

namespace {

constexpr std::size_t kFileSize = 100u * 1024 * 1024;
std::string g_dir;
std::string g_file;

bool MakeInput()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "mvn-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        return false;
    }
    g_dir = tmpl;
    g_file = g_dir + "/input.bin";
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) {
        return false;
    }
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
    }
    bool ok = true;
    for (std::size_t done = 0; done < kFileSize && ok; done += block.size()) {
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    return std::fclose(f) == 0 && ok;
}

void RemoveInput()
{
    std::error_code ec;
    if (!g_dir.empty()) {
        std::filesystem::remove_all(g_dir, ec);
    }
}

// Plain fread of the whole file in blocks of `block` bytes.
void FreadBlocks(std::vector<unsigned char>& buf)
{
    std::FILE* f = std::fopen(g_file.c_str(), "rb");
    std::size_t n;
    unsigned sum = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sum += buf[n - 1];
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
}

// StdFile + FilterReader::Read in blocks of the same size.
void StdFileReadBlocks(std::vector<std::uint8_t>& buf)
{
    StdFile f(mvn::UString(g_file, mvn::UString::e_utf8_bytes));
    FilterReader r(f);
    std::size_t n;
    unsigned sum = 0;
    while ((n = r.Read(buf.data(), buf.size())) > 0) sum += buf[n - 1];
    benchmark::DoNotOptimize(sum);
}

// Argument: the block size.
void StdFileRead_vs_Fread(benchmark::State& state)
{
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> ours(block), ref(block);
    mvn::bench::Alternate(
        state, [&] { StdFileReadBlocks(ours); }, [&] { FreadBlocks(ref); });
}
BENCHMARK(StdFileRead_vs_Fread)
    ->Arg(4096)
    ->Arg(64 * 1024)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Every byte of the filter's data through FilterReader::Get, summed.
void SumBytes(Filter& f)
{
    FilterReader r(f);
    unsigned sum = 0;
    int c;
    while ((c = r.Get()) >= 0) sum += static_cast<unsigned>(c);
    benchmark::DoNotOptimize(sum);
}

// The whole file byte by byte through FilterReader::Get, against getc_unlocked.
void StdFileGet_vs_GetcUnlocked(benchmark::State& state)
{
    const mvn::UString path(g_file, mvn::UString::e_utf8_bytes);
    mvn::bench::Alternate(
        state,
        [&] {
            StdFile f(path);
            SumBytes(f);
        },
        [&] {
            std::FILE* f = std::fopen(g_file.c_str(), "rb");
            unsigned sum = 0;
            int c;
            while ((c = getc_unlocked(f)) != EOF) sum += static_cast<unsigned>(c);
            std::fclose(f);
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(StdFileGet_vs_GetcUnlocked)->Iterations(15)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t>& MemoryData()
{
    static std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(16u << 20);
        for (std::size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<std::uint8_t>(i * 7);
        }
        return v;
    }();
    return data;
}

// Byte-wise reading from memory: the reader against a bare pointer loop.
void ExtBufGet_vs_PointerLoop(benchmark::State& state)
{
    const auto& data = MemoryData();
    mvn::bench::Alternate(
        state,
        [&] {
            ExtBufInputFilter f(data.data(), data.size());
            SumBytes(f);
        },
        [&] {
            unsigned sum = 0;
            const std::uint8_t* p = data.data();
            const std::uint8_t* end = p + data.size();
            benchmark::DoNotOptimize(p);
            while (p < end) sum += *p++;
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(ExtBufGet_vs_PointerLoop)->Iterations(100)->Unit(benchmark::kMillisecond);

// Byte-wise writing through FilterWriter::WriteUChar into a counting filter (2 KB windows).
void BM_WriteUCharBytes(benchmark::State& state)
{
    const std::size_t n = 16u << 20;
    for (auto _ : state) {
        CountFilter sink;
        FilterWriter w(sink);
        for (std::size_t i = 0; i < n; ++i) {
            w.WriteUChar(static_cast<std::uint8_t>(i));
        }
        w.Flush();
        benchmark::DoNotOptimize(sink.Count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Writing a 100 MB file through StdFile + FilterWriter in 64 KB blocks.
void BM_StdFileWriteBlocks(benchmark::State& state)
{
    const std::size_t block = 64 * 1024;
    std::vector<std::uint8_t> buf(block, 0x5A);
    const mvn::UString path(g_dir + "/output.bin", mvn::UString::e_utf8_bytes);
    for (auto _ : state) {
        StdFile f(path, StdFile::e_open_write);
        FilterWriter w(f);
        for (std::size_t done = 0; done < kFileSize; done += block) {
            w.WriteBuffer(buf.data(), block);
        }
        w.Flush();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// PDF number spelling.
void BM_FormatReal(benchmark::State& state)
{
    char buf[64];
    double v = 0.1234567;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatReal(v, buf, sizeof(buf)));
        v += 1.37;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WriteUCharBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdFileWriteBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatReal);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!MakeInput()) {
        std::fprintf(stderr, "cannot create the input file\n");
        RemoveInput();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveInput();
    return 0;
}
