// Glyph outlines: every glyph of the 14 standard fonts and of the embedded fonts of the shared
// corpus, through the toolkit (FontImpl::GetGlyphPath by glyph index: lock, load unscaled,
// decompose into path data) and through FreeType's own loop on the same program bytes
// (FT_Load_Glyph + FT_Outline_Decompose into the same vectors). The two runs alternate in one
// program; the toolkit should stay within 1.1 times FreeType's time.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/Type1Font.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "PDF/StreamData.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

// One program: the toolkit's font that draws it and the decoded bytes for FreeType.
struct Program {
    // Not owned. For a font taken from a document, Corpus keeps a PDF::Font handle and the open
    // document beside this pointer.
    PDF::FontImpl* font;
    // FreeType reads a memory face straight from this buffer without copying it, so the bytes must
    // stay in place until the faces opened on them are closed.
    std::vector<std::uint8_t> bytes;
    // Taken from FreeType's own face, so the toolkit loop visits the same indexes, 0 to glyphs -
    // 1, as FreeType's loop.
    long glyphs = 0;
};

// Members are destroyed in reverse order: programs first, then the handles, then the documents, so
// docs must stay declared above handles. The unique_ptr elements make the struct move-only, and a
// move leaves the documents at their addresses.
struct Corpus {
    std::vector<std::unique_ptr<PDF::PDFDoc>> docs;
    std::vector<PDF::Font> handles;
    std::vector<Program> programs;
    FT_Library library = nullptr;
};

// The decoded program of a font with a loadable one.
bool AddProgram(Corpus& corpus, PDF::FontImpl* font)
{
    if (font == nullptr || !font->IsEmbedded()) return false;
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    font->GetGlyphPath(0, ops, points, false, nullptr, true);  // loads the program
    // Asked again after the load, so that a font that stops counting as embedded once its program
    // has been tried is left out.
    if (!font->IsEmbedded()) return false;
    Program p{font, {}};
    try {
        PDF::ReadStreamData(font->GetEmbeddedFont(), p.bytes);
    } catch (const Common::Exception&) {
        return false;
    }
    FT_Face face = nullptr;
    // A program FreeType refuses is dropped here, before it is listed, so both sides work through
    // the same list.
    if (FT_New_Memory_Face(corpus.library, p.bytes.data(), static_cast<FT_Long>(p.bytes.size()), 0,
                           &face) != 0)
        return false;
    p.glyphs = face->num_glyphs;
    // This face only served for the glyph count; the benchmarks open their own outside the timed
    // loop.
    FT_Done_Face(face);
    corpus.programs.push_back(std::move(p));
    return true;
}

// Built once, on the first call, and then shared. The benchmarks call it before their timed loops,
// so opening documents and loading programs is not measured.
Corpus& GetCorpus()
{
    static Corpus corpus = [] {
        Corpus c;
        // Has to come before the first AddProgram, which opens a face on this library.
        FT_Init_FreeType(&c.library);
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        for (int i = 0; i < 14; ++i) AddProgram(c, PDF::Fnt::StdFontSingleton::GetFont(i));
        const fs::path dir = fs::path(MVN_CORPUS_DIR) / "pdfs";
        // Without this folder the corpus is just the standard fonts.
        if (fs::is_directory(dir)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().extension() == ".pdf") files.push_back(e.path());
            // Directory iteration has no specified order; sorting keeps the order of the programs
            // the same from run to run.
            std::sort(files.begin(), files.end());
            for (const fs::path& path : files) {
                // The document stays open as long as its fonts are drawn.
                try {
                    // The document is constructed before push_back runs, so one that throws leaves
                    // no entry behind and docs.back() below is the one just opened.
                    c.docs.push_back(std::make_unique<PDF::PDFDoc>(
                        UString(path.string(), UString::e_utf8_bytes)));
                } catch (const Common::Exception&) {
                    continue;
                }
                SDF::SDFDoc* sdf = c.docs.back()->GetSDFDoc();
                // Object 0 heads the free list in a PDF cross-reference table and is never a real
                // object, hence the start at 1.
                for (std::uint32_t n = 1; n < sdf->XRefSize(); ++n) {
                    // The try sits inside the loop so that a broken object costs only itself and
                    // the scan goes on with the next number.
                    try {
                        SDF::Obj* obj = sdf->GetObj(n);
                        if (obj == nullptr || !obj->IsDict()) continue;
                        SDF::Obj* type = obj->FindObj("Type");
                        SDF::Obj* subtype = obj->FindObj("Subtype");
                        if (!type || !type->IsName() || std::string(type->GetName()) != "Font" ||
                            !subtype || !subtype->IsName())
                            continue;
                        const std::string kind = subtype->GetName();
                        // A Type0 font draws through its descendant, which has its own font
                        // dictionary and is met by this scan; taking both would count one program
                        // twice. Type3 glyphs are content streams, with no program for FreeType.
                        if (kind == "Type0" || kind == "Type3") continue;  // descendants alone
                        PDF::Font font(obj);
                        // The local font ends with this pass, while the listed program keeps its
                        // FontImpl pointer, so a copy of the handle is stored. Fonts that share a
                        // program are listed once each.
                        if (AddProgram(c, font.GetImpl())) c.handles.push_back(font);
                    } catch (const Common::Exception&) {
                    }
                }
            }
        }
        return c;
    }();
    return corpus;
}

void Toolkit(benchmark::State& state)
{
    Corpus& corpus = GetCorpus();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        for (const Program& p : corpus.programs) {
            for (long g = 0; g < p.glyphs; ++g) {
                p.font->GetGlyphPath(static_cast<std::uint32_t>(g), ops, points, false, nullptr,
                                     true);
                benchmark::DoNotOptimize(points.data());
            }
            glyphs += static_cast<std::size_t>(p.glyphs);
        }
    }
    // kIsRate divides the sum by the measured time, giving glyph indexes per second.
    state.counters["glyphs"] =
        benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// Passed as the user pointer of FT_Outline_Decompose, so the callbacks append to the caller's
// vectors.
struct Sink {
    std::vector<std::uint8_t>* ops;
    std::vector<double>* points;
};

// FreeType reports no end of a contour, so each later move first closes the one before with a 6,
// and the caller adds the last 6. A contour of two lines followed by one of a single cubic gives 1
// 2 2 6 1 3 6. The y is negated, so (100, 700) is stored as 100, -700. A nonzero return would stop
// the decomposition.
int Move(const FT_Vector* to, void* user)
{
    auto* s = static_cast<Sink*>(user);
    if (!s->ops->empty()) s->ops->push_back(6);
    s->ops->push_back(1);
    s->points->push_back(static_cast<double>(to->x));
    s->points->push_back(-static_cast<double>(to->y));
    return 0;
}
int Line(const FT_Vector* to, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->ops->push_back(2);
    s->points->push_back(static_cast<double>(to->x));
    s->points->push_back(-static_cast<double>(to->y));
    return 0;
}
// Quadratic curves keep their own operator with two points, without being raised to cubics.
int Conic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->ops->push_back(4);
    s->points->push_back(static_cast<double>(c->x));
    s->points->push_back(-static_cast<double>(c->y));
    s->points->push_back(static_cast<double>(to->x));
    s->points->push_back(-static_cast<double>(to->y));
    return 0;
}
int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->ops->push_back(3);
    for (const FT_Vector* v : {c1, c2, to}) {
        s->points->push_back(static_cast<double>(v->x));
        s->points->push_back(-static_cast<double>(v->y));
    }
    return 0;
}

void FreeTypeLoop(benchmark::State& state)
{
    Corpus& corpus = GetCorpus();
    std::vector<FT_Face> faces;
    for (const Program& p : corpus.programs) {
        FT_Face face = nullptr;
        FT_New_Memory_Face(corpus.library, p.bytes.data(), static_cast<FT_Long>(p.bytes.size()), 0,
                           &face);
        faces.push_back(face);
    }
    // The two zeros are shift and delta: coordinates reach the callbacks unchanged.
    static const FT_Outline_Funcs funcs = {Move, Line, Conic, Cubic, 0, 0};
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    Sink sink{&ops, &points};
    std::size_t glyphs = 0;
    for (auto _ : state) {
        for (FT_Face face : faces) {
            for (long g = 0; g < face->num_glyphs; ++g) {
                // clear() keeps the capacity, so after the largest glyphs have passed, the vectors
                // no longer allocate. Move also relies on ops being empty at the start of a glyph.
                ops.clear();
                points.clear();
                // NO_SCALE yields font units, so no size needs to be set on the face. The format
                // is looked at only after a successful load.
                if (FT_Load_Glyph(face, static_cast<FT_UInt>(g),
                                  FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                    face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                    continue;
                if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) == 0)
                    ops.push_back(6);
                benchmark::DoNotOptimize(points.data());
            }
            // Counts skipped glyphs too, as the toolkit's counter does, so the two rates compare.
            glyphs += static_cast<std::size_t>(face->num_glyphs);
        }
    }
    for (FT_Face face : faces) FT_Done_Face(face);
    state.counters["glyphs"] =
        benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// Both loops in one benchmark, alternating font by font, so that the load of the machine
// falls on both alike; the counter "ratio" is the toolkit's time over FreeType's.
void Paired(benchmark::State& state)
{
    Corpus& corpus = GetCorpus();
    std::vector<FT_Face> faces;
    for (const Program& p : corpus.programs) {
        FT_Face face = nullptr;
        FT_New_Memory_Face(corpus.library, p.bytes.data(), static_cast<FT_Long>(p.bytes.size()), 0,
                           &face);
        // One entry per program, in the same order, so faces[i] and corpus.programs[i] are the
        // same font.
        faces.push_back(face);
    }
    static const FT_Outline_Funcs funcs = {Move, Line, Conic, Cubic, 0, 0};
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    Sink sink{&ops, &points};
    using Clock = std::chrono::steady_clock;
    Clock::duration toolkit{};
    Clock::duration freetype{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Program& p = corpus.programs[i];
            const auto t0 = Clock::now();
            for (long g = 0; g < p.glyphs; ++g) {
                p.font->GetGlyphPath(static_cast<std::uint32_t>(g), ops, points, false, nullptr,
                                     true);
                benchmark::DoNotOptimize(points.data());
            }
            // Ends the toolkit's share and starts FreeType's, so nothing between the two goes
            // untimed.
            const auto t1 = Clock::now();
            FT_Face face = faces[i];
            for (long g = 0; g < face->num_glyphs; ++g) {
                ops.clear();
                points.clear();
                if (FT_Load_Glyph(face, static_cast<FT_UInt>(g),
                                  FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                    face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                    continue;
                if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) == 0)
                    ops.push_back(6);
                benchmark::DoNotOptimize(points.data());
            }
            const auto t2 = Clock::now();
            toolkit += t1 - t0;
            freetype += t2 - t1;
        }
    }
    for (FT_Face face : faces) FT_Done_Face(face);
    // A ratio of sums, so slow fonts weigh more: 10 over 5 and 90 over 95 give 100 / 100 = 1, not
    // the mean of the two ratios.
    state.counters["ratio"] =
        static_cast<double>(toolkit.count()) / static_cast<double>(freetype.count());
    // The size of one pass over the corpus, not a rate and not multiplied by the iterations.
    std::size_t glyphs = 0;
    for (const Program& p : corpus.programs) glyphs += static_cast<std::size_t>(p.glyphs);
    state.counters["programs"] = static_cast<double>(corpus.programs.size());
    state.counters["glyphs"] = static_cast<double>(glyphs);
}

// Alternating: each benchmark is registered several times in turn.
void RegisterAll()
{
    benchmark::RegisterBenchmark("Outlines/Paired", Paired)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3);
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("Outlines/Toolkit", Toolkit)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Outlines/FreeType", FreeTypeLoop)
            ->Unit(benchmark::kMillisecond);
    }
}

// Initialising this constant runs the registration before main, which must find the benchmarks
// already registered; the comma expression only supplies a value.
const int g_registered = (RegisterAll(), 0);

}  // namespace

BENCHMARK_MAIN();
