// Reading an encrypted Flate stream with a PNG predictor through the whole chain (file, AES or
// RC4 decryption, Flate, predictor) against each of those parts alone over data in memory.
// The chain should cost little more than the sum of its parts: Chain_vs_Parts runs the chain and
// the parts (file, decryption, Flate, predictor, one after the other) alternately
// (Support/Alternate.h), and DocChain_vs_Parts does the same for the chain a document builds (an
// AES-encrypted stream object of a PDF file read through GetDecodedStream).

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"
#include "Filters/PNGPredictorDecode.h"
#include "Filters/StdFile.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDecode.h"
#include "SDF/V2CryptHandler.h"
#include "Support/Alternate.h"

using namespace mvn;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kColumns = 2000;
constexpr int kColors = 3;
constexpr std::size_t kRowBytes = kColumns * kColors;
constexpr std::size_t kRows = (50u << 20) / kRowBytes + 1;  // 50 MB of pixels
constexpr std::uint32_t kObjNum = 12;

const std::uint8_t kKey[16] = {0x47, 0x42, 0x58, 0xb0, 0x04, 0xf2, 0xce, 0x00,
                               0x17, 0xad, 0xeb, 0x6e, 0x79, 0x57, 0x43, 0x57};

struct Data {
    Bytes pixels;     // the decoded image
    Bytes predicted;  // PNG Up rows
    Bytes deflated;
    Bytes aes;  // deflated, AES-encrypted (IV in front)
    Bytes rc4;  // deflated, RC4-encrypted
    std::string aes_path;
    std::string rc4_path;
    std::string pdf_path;  // a document holding the AES data as object 12
};

Bytes ReadAllOf(Filters::Filter* f)
{
    std::unique_ptr<Filters::Filter> owned(f);
    Bytes out;
    for (std::size_t n; (n = owned->Size()) != 0;) {
        out.insert(out.end(), owned->Begin(), owned->Begin() + n);
        owned->Consume(n);
    }
    return out;
}

std::string WriteTemp(const Bytes& bytes, const char* name)
{
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       "/mvn-bench-" + name + "-" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// A document encrypted with AES-128 (empty user password; the Encrypt dictionary and file
// identifier of a file written by another program, whose document key is kKey) whose object
// 12 is the encrypted stream.
Bytes MakePdf(const Bytes& stream_data)
{
    std::string head = "%PDF-1.6\n";
    std::vector<std::size_t> offsets(13, 0);
    auto object = [&](int num, const std::string& body) {
        offsets[num] = head.size();
        head += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    object(3,
           "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 "
           "/O <36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b> "
           "/U <32c27288b9ec6a4fab94e6188828595c0122456a91bae5134273a6db134c87c4> "
           "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> "
           "/StmF /StdCF /StrF /StdCF >>");
    offsets[12] = head.size();
    head += "12 0 obj\n<< /Length " + std::to_string(stream_data.size()) +
            " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns " +
            std::to_string(kColumns) + " /Colors " + std::to_string(kColors) + " >> >>\nstream\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), stream_data.begin(), stream_data.end());
    std::string tail = "\nendstream\nendobj\n";
    const std::size_t xref = out.size() + tail.size();
    tail += "xref\n0 13\n";
    for (int n = 0; n <= 12; ++n) {
        char line[32];
        if (offsets[n] || n == 12) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[n]);
        } else {
            std::snprintf(line, sizeof line, "0000000000 %05d f\r\n", n ? 0 : 65535);
        }
        tail += line;
    }
    tail +=
        "trailer\n<< /Size 13 /Root 1 0 R /Encrypt 3 0 R /ID [<66d36a30a97e0f16f39955c6221e0c2a>"
        "<66d36a30a97e0f16f39955c6221e0c2a>] >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

const Data& GetData()
{
    static const Data data = [] {
        Data d;
        // A smooth picture with some noise: compresses about as well as a scanned photo.
        std::mt19937 rng(7);
        d.pixels.resize(kRows * kRowBytes);
        for (std::size_t r = 0; r < kRows; ++r) {
            for (std::size_t c = 0; c < kRowBytes; ++c) {
                d.pixels[r * kRowBytes + c] =
                    static_cast<std::uint8_t>((r / 8 + c / 24 + (c % 3) * 40 + (rng() & 7)) & 0xFF);
            }
        }
        d.predicted.reserve(kRows * (kRowBytes + 1));
        for (std::size_t r = 0; r < kRows; ++r) {
            d.predicted.push_back(2);
            for (std::size_t c = 0; c < kRowBytes; ++c) {
                const std::uint8_t above = r ? d.pixels[(r - 1) * kRowBytes + c] : 0;
                d.predicted.push_back(
                    static_cast<std::uint8_t>(d.pixels[r * kRowBytes + c] - above));
            }
        }
        uLongf size = compressBound(static_cast<uLong>(d.predicted.size()));
        d.deflated.resize(size);
        compress2(d.deflated.data(), &size, d.predicted.data(),
                  static_cast<uLong>(d.predicted.size()), 6);
        d.deflated.resize(size);

        SDF::AESV2CryptHandler aes(kKey);
        d.aes = ReadAllOf(aes.CreateEncryptFilter(
            new Filters::ExtBufInputFilter(d.deflated.data(), d.deflated.size()), kObjNum, 0));
        SDF::V2CryptHandler rc4;
        d.rc4 = ReadAllOf(rc4.CreateEncryptFilter(
            new Filters::ExtBufInputFilter(d.deflated.data(), d.deflated.size()), kObjNum, 0));
        d.aes_path = WriteTemp(d.aes, "aes");
        d.rc4_path = WriteTemp(d.rc4, "rc4");
        d.pdf_path = WriteTemp(MakePdf(d.aes), "pdf");
        std::atexit([] {
            std::remove(GetData().aes_path.c_str());
            std::remove(GetData().rc4_path.c_str());
            std::remove(GetData().pdf_path.c_str());
        });
        return d;
    }();
    return data;
}

// Reads everything the filter delivers through its windows; returns the byte count.
std::size_t Drain(Filters::Filter* f)
{
    std::unique_ptr<Filters::Filter> owned(f);
    std::size_t total = 0;
    for (std::size_t n; (n = owned->Size()) != 0;) {
        benchmark::DoNotOptimize(owned->Begin());
        owned->Consume(n);
        total += n;
    }
    return total;
}

Filters::Filter* FileOf(const std::string& path, std::size_t length)
{
    auto* file = new Filters::StdFile(path.c_str());
    file->SetStreamLength(length);
    return file;
}

Filters::Filter* Memory(const Bytes& bytes)
{
    return new Filters::ExtBufInputFilter(bytes.data(), bytes.size());
}

// The decoders of "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000
// /Colors 3 >>" over `input`.
Filters::Filter* Decoders(Filters::Filter* input)
{
    static SDF::Dict* parms = [] {
        auto* p = new SDF::Dict();
        p->PutNumber("Predictor", 12);
        p->PutNumber("Columns", kColumns);
        p->PutNumber("Colors", kColors);
        return p;
    }();
    SDF::Name name("FlateDecode");
    return SDF::StreamCreateDecodeFilter(&name, input, parms, nullptr);
}

Filters::Filter* DecryptOf(bool aes_cipher, Filters::Filter* input)
{
    if (aes_cipher) {
        SDF::AESV2CryptHandler aes(kKey);
        return aes.CreateDecryptFilter(input, kObjNum, 0);
    }
    SDF::V2CryptHandler rc4;
    return rc4.CreateDecryptFilter(input, kObjNum, 0);
}

// The five measured operations.
std::size_t ReadFile(bool aes)
{
    const Data& d = GetData();
    return Drain(aes ? FileOf(d.aes_path, d.aes.size()) : FileOf(d.rc4_path, d.rc4.size()));
}
std::size_t Decrypt(bool aes)
{
    const Data& d = GetData();
    return Drain(DecryptOf(aes, Memory(aes ? d.aes : d.rc4)));
}
std::size_t Inflate()
{
    return Drain(new Filters::FlateDecode(Memory(GetData().deflated), 4096, false));
}
std::size_t Unpredict()
{
    return Drain(
        new Filters::PNGPredictorDecode(Memory(GetData().predicted), kColumns, kColors, 8, 256));
}
std::size_t Chain(bool aes)
{
    const Data& d = GetData();
    Filters::Filter* file =
        aes ? FileOf(d.aes_path, d.aes.size()) : FileOf(d.rc4_path, d.rc4.size());
    return Drain(Decoders(DecryptOf(aes, file)));
}

// The same chain as a document builds it for the stream's GetDecodedStream.
std::size_t DocChain()
{
    SDF::SDFDoc doc(new Filters::StdFile(GetData().pdf_path.c_str()));
    return Drain(doc.GetObj(12)->GetDecodedStream());
}

void SetBytes(benchmark::State& state, std::size_t per_iteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(per_iteration));
}

void BM_File(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = ReadFile(state.range(0) != 0);
    SetBytes(state, n);
}
void BM_Decrypt(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = Decrypt(state.range(0) != 0);
    SetBytes(state, n);
}
void BM_Flate(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = Inflate();
    SetBytes(state, n);
}
void BM_Predictor(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = Unpredict();
    SetBytes(state, n);
}
void BM_Chain(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = Chain(state.range(0) != 0);
    if (n != GetData().pixels.size()) state.SkipWithError("chain delivered the wrong size");
    SetBytes(state, n);
}

void BM_DocChain(benchmark::State& state)
{
    GetData();
    std::size_t n = 0;
    for (auto _ : state) n = DocChain();
    if (n != GetData().pixels.size()) state.SkipWithError("chain delivered the wrong size");
    SetBytes(state, n);
}

// The parts one after the other, each over data in memory.
void Parts(bool aes)
{
    ReadFile(aes);
    Decrypt(aes);
    Inflate();
    Unpredict();
}

// The chain against the sum of its parts, alternating: "speed" is the parts' time over the
// chain's (1 when the chain costs exactly its parts, above 1 when it costs less).
void Chain_vs_Parts(benchmark::State& state)
{
    const bool aes = state.range(0) != 0;
    GetData();
    mvn::bench::Alternate(
        state, [&] { Chain(aes); }, [&] { Parts(aes); });
}

// The same for the chain a document builds over its AES-encrypted stream.
void DocChain_vs_Parts(benchmark::State& state)
{
    GetData();
    mvn::bench::Alternate(
        state, [] { DocChain(); }, [] { Parts(true); });
}

}  // namespace

// Argument: 1 for AES-128, 0 for RC4.
BENCHMARK(BM_File)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Predictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocChain)->Unit(benchmark::kMillisecond);
BENCHMARK(Chain_vs_Parts)->Arg(1)->Arg(0)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(DocChain_vs_Parts)->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
