/*
 * Turns one filter name and its parameters into a decoding filter placed on top of the input, so
 * that a chain can be built by passing each result in as the next input. StreamCreateDecodeFilter
 * matches the name, reads the parameters with their defaults and, for Flate and LZW, hands the new
 * filter on to StreamCreatePredictorFilter. Both functions take over the input at once and answer
 * a filter the caller owns, which may be the input itself. The component counter is shared by the
 * threads, while the depth of JBIG2 globals is kept for each thread.
 */
#include "SDF/StreamDecode.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Common/ScopeGuard.h"
#include "Filters/ASCII85Decode.h"
#include "Filters/ASCIIHexDecode.h"
#include "Filters/CCITTFaxDecode.h"
#include "Filters/DCTDecode.h"
#include "Filters/FlateDecode.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/JPXDecode.h"
#include "Filters/LZWDecode.h"
#include "Filters/PNGPredictorDecode.h"
#include "Filters/RunLengthDecode.h"
#include "Filters/TIFFPredictorDecode.h"
#include "SDF/DictRead.h"
#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

namespace {

// Atomic because one thread may set the counter while another builds a JPX filter; null means that
// none is set.
std::atomic<ImageComponentCounter> g_component_counter{nullptr};

// JBIG2Globals chains being built on this thread: a globals stream whose own chain asks for
// globals again is given none, so that a stream naming itself cannot recurse without end.
thread_local int g_globals_depth = 0;

// Null parameters count as lacking the key, so callers need not test them first.
bool Has(Obj* parms, const char* key) { return parms && parms->Find(key) != parms->DictEnd(); }

// A null abbreviation means the filter has no short name. The match is exact, upper and lower case
// included.
bool Is(const char* text, const char* full, const char* abbreviation)
{
    return std::strcmp(text, full) == 0 || (abbreviation && std::strcmp(text, abbreviation) == 0);
}

}  // namespace

void SetImageComponentCounter(ImageComponentCounter counter) { g_component_counter.store(counter); }

Filters::Filter* StreamCreatePredictorFilter(Obj* parms, Filters::Filter* input)
{
    // Owns the input until a new filter takes it over, so it is freed if reading a parameter
    // throws.
    std::unique_ptr<Filters::Filter> guard(input);
    const int predictor = GetIntOr(parms, "Predictor", 1);
    // No prediction: the input goes back unchanged, with no filter added.
    if (predictor <= 1) {
        return guard.release();
    }
    const int columns = GetIntOr(parms, "Columns", 1);
    const int colors = GetIntOr(parms, "Colors", 1);
    const int bpc = GetIntOr(parms, "BitsPerComponent", 8);
    if (predictor == 2) {
        return new Filters::TIFFPredictorDecode(guard.release(), columns, colors, bpc);
    }
    // The values 10 to 15 share one decoder, since in PNG prediction each row starts with a byte
    // naming its own algorithm. Values 3 to 9 and those above 15 end in the assertion below.
    if (predictor >= 10 && predictor <= 15) {
        return new Filters::PNGPredictorDecode(guard.release(), columns, colors, bpc, 256);
    }
    MVN_ASSERT(false, "mvn::SDF::StreamCreatePredictorFilter", "Unknown predictor function.");
}

Filters::Filter* StreamCreateDecodeFilter(Obj* name, Filters::Filter* input, Obj* parms,
                                          Obj* stream)
{
    std::unique_ptr<Filters::Filter> guard(input);
    const char* text = name->GetName();
    // Parameters that are not a dictionary are treated as absent: defaults apply, and no predictor
    // is added.
    Obj* dict = parms && parms->IsDict() ? parms : nullptr;

    if (Is(text, "FlateDecode", "Fl")) {
        // The predictor is put over the Flate filter because prediction was applied before
        // compression, so it has to be undone after decompression. From here the predictor
        // function owns flate.
        Filters::Filter* flate = new Filters::FlateDecode(guard.release(), 4096, false);
        return dict ? StreamCreatePredictorFilter(dict, flate) : flate;
    }
    if (Is(text, "ASCII85Decode", "A85")) {
        return new Filters::ASCII85Decode(guard.release(), 256);
    }
    if (Is(text, "ASCIIHexDecode", "AHx")) {
        return new Filters::ASCIIHexDecode(guard.release(), 256);
    }
    if (Is(text, "RunLengthDecode", "RL")) {
        return new Filters::RunLengthDecode(guard.release(), 256);
    }
    if (Is(text, "DCTDecode", "DCT")) {
        const int color_transform = GetIntOr(dict, "ColorTransform", -1);
        return new Filters::DCTDecode(guard.release(), color_transform);
    }
    if (Is(text, "CCITTFaxDecode", "CCF")) {
        const int k = GetIntOr(dict, "K", 0);
        const bool end_of_line = GetBoolOr(dict, "EndOfLine", false);
        const bool byte_align = GetBoolOr(dict, "EncodedByteAlign", false);
        const int columns = GetIntOr(dict, "Columns", 1728);
        int rows = GetIntOr(dict, "Rows", 0);
        // Height counts only when Rows is present: Rows 100 with Height 120 gives 120, and Rows
        // 100 with Height 80 stays 100. Without Rows the value remains 0 whatever Height says.
        if (Has(dict, "Rows") && stream) {
            // A Height larger than Rows wins.
            Obj* height = stream->FindObj("Height");
            if (height && height->IsNumber()) {
                const int h = Common::TruncToInt32(height->GetNumber());
                if (h > rows) {
                    rows = h;
                }
            }
        }
        const bool end_of_block = GetBoolOr(dict, "EndOfBlock", true);
        const bool black_is_1 = GetBoolOr(dict, "BlackIs1", false);
        const int damaged = GetIntOr(dict, "DamagedRowsBeforeError", 0);
        return new Filters::CCITTFaxDecode(guard.release(), k, end_of_line, byte_align, columns,
                                           rows, end_of_block, black_is_1, damaged);
    }
    if (Is(text, "LZWDecode", "LZW")) {
        const int early_change = GetIntOr(dict, "EarlyChange", 1);
        Filters::Filter* lzw = new Filters::LZWDecode(guard.release(), early_change, 256);
        return dict ? StreamCreatePredictorFilter(dict, lzw) : lzw;
    }
    if (Is(text, "JBIG2Decode", nullptr)) {
        std::unique_ptr<Filters::Filter> globals;
        Obj* entry = dict ? dict->FindObj("JBIG2Globals") : nullptr;
        if (entry && entry->IsStream() && g_globals_depth == 0) {
            // The increment covers just the building of this globals chain; a JBIG2 filter met
            // inside it sees a depth of 1 and gets no globals.
            Common::ScopedIncrement inside(g_globals_depth);
            globals.reset(entry->GetDecodedStream());
        }
        // The image's height: no region need be decoded below it.
        std::uint32_t rows = 0;
        Obj* height = stream ? stream->FindObj("Height") : nullptr;
        if (height && height->IsNumber()) {
            const int h = Common::TruncToInt32(height->GetNumber());
            // The test comes before the cast because a negative height would turn into a huge row
            // count: -5 would become 4294967291. Zero and negative heights leave rows at 0.
            if (h > 0) rows = std::uint32_t(h);
        }
        return new Filters::JBIG2Decode(guard.release(), globals.release(), rows);
    }
    if (Is(text, "JPXDecode", nullptr)) {
        int components = -1;
        if (stream) {
            // The pointer is loaded once, so the value tested is the value called even if another
            // thread replaces it in between. Without a stream or a counter, components stays -1.
            if (ImageComponentCounter counter = g_component_counter.load()) {
                components = counter(stream);
            }
        }
        return new Filters::JPXDecode(guard.release(), components, false);
    }
    if (Is(text, "Crypt", nullptr)) {
        // The decryption a Crypt filter names (none for Identity) is applied to the raw data,
        // as the document's default decryption is to other streams (FileStream::GetRawStream).
        return guard.release();
    }
    MVN_ASSERT(false, "mvn::SDF::StreamCreateDecodeFilter", "Unknown filter");
}

}  // namespace SDF
}  // namespace mvn
