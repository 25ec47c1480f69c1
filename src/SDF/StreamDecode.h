#pragma once
// The decode filters of stream data: one decoder per entry of a stream's Filter, each taking
// over the previous filter as its input, so that the outermost filter delivers the decoded
// data. The inline-image reader calls StreamCreateDecodeFilter directly (without a stream)
// for the abbreviated filter names of inline images.

namespace mvn {
namespace Filters {
class Filter;
}

namespace SDF {

class Obj;

// The decoder for the filter `name` (a Name, long or abbreviated form) over `input` (taken
// over; deleted when the call fails), with the decode parameters `parms` (read only when they
// are a dictionary) of the stream `stream` (or null). A Crypt filter passes the data on: the
// stream's raw data is already decrypted as it names. Throws "Unknown filter" for a name it
// does not decode.
Filters::Filter* StreamCreateDecodeFilter(Obj* name, Filters::Filter* input, Obj* parms,
                                          Obj* stream);

// A predictor after a Flate or LZW decoder when the parameters ask for one; otherwise the
// input itself. Throws "Unknown predictor function." for predictors other than 2 and 10 to 15.
Filters::Filter* StreamCreatePredictorFilter(Obj* parms, Filters::Filter* input);

// The colour component count of an image stream as the image layer resolves it, which the
// JPEG 2000 decoder uses to choose its strategy. The image layer installs it; without it the
// count is unknown (-1), as for inline images.
using ImageComponentCounter = int (*)(Obj* image_stream);
void SetImageComponentCounter(ImageComponentCounter counter);

}  // namespace SDF
}  // namespace mvn
