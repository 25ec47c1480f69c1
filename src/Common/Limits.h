#pragma once
// What a file can make the toolkit spend. Each bound guards one resource (stack, memory, time)
// against damaged or hostile input; real files stay far below all of them. One line and one
// reason each; code that enforces a bound names it from here.

#include <cstddef>
#include <cstdint>

namespace mvn::Limits {

// --- Object layer ---------------------------------------------------------------------------

// Arrays and dictionaries nested inside each other (stack depth of the parser).
inline constexpr int kMaxNesting = 400;
// Object loads nested inside loads (a Length inside an object stream whose N is a reference).
inline constexpr int kMaxLoadDepth = 64;
// Object numbers, cross-reference Size and subsection counts (memory of the object table).
inline constexpr std::uint32_t kMaxObjNum = 1048576;
// Object numbers a repair accepts: below this base plus so many per byte of the file (memory of
// the rebuilt table, whose every slot gets an entry: a few bytes naming a huge number would
// otherwise fill the table up to kMaxObjNum). Real files number their objects densely.
inline constexpr std::uint32_t kRepairObjNumBase = 65536;
inline constexpr std::uint32_t kRepairObjNumPerByte = 8;
// Decode filters on one stream (each adds a frame to every read and to the chain's teardown).
inline constexpr std::size_t kMaxStreamFilters = 32;
// Page-tree levels walked below the root (stack and time of the page walk).
inline constexpr int kMaxPageTreeDepth = 4096;
// Levels of an optional-content visibility expression (stack of its evaluation; expressions
// may nest through references, even into themselves). A deeper one does not evaluate.
inline constexpr int kMaxVisibilityExpressionDepth = 32;
// Levels of a form's field tree ("Parent" and "Kids" links) walked from one node (stack and
// time of field lookups, names and iteration; a cycle ends the walk earlier).
inline constexpr int kMaxFieldTreeDepth = 4096;
// Resources (functions, colour spaces) built inside the construction of one another (stack).
inline constexpr std::size_t kMaxResourceNesting = 64;
// Levels of a name or number tree walked below its root (stack of lookups and insertions; real
// trees have a handful).
inline constexpr int kMaxNameTreeDepth = 64;

// --- Decoders -------------------------------------------------------------------------------

// Memory libjpeg may hold for one image.
inline constexpr long kMaxJpegMemory = 1L << 30;
// Bytes of one predictor row (Columns x Colors x BitsPerComponent).
inline constexpr std::uint64_t kMaxPredictorRowBytes = std::uint64_t(64) << 20;
// Colors and BitsPerComponent of a predictor (the size of one pixel).
inline constexpr int kMaxPredictorColors = 256;
inline constexpr int kMaxPredictorBitsPerComponent = 32;
// Columns of a CCITT fax image (memory of its reference and coding rows).
inline constexpr int kMaxCcittColumns = 65535;
// JBIG2 symbols of one dictionary and patterns of one pattern dictionary.
inline constexpr std::uint64_t kMaxJbig2Symbols = std::uint64_t(1) << 22;
inline constexpr std::uint64_t kMaxJbig2Patterns = std::uint64_t(1) << 20;
// Samples (all components) of one JPEG 2000 image, checked from its size marker before the
// decoder reads the header (memory of the decode).
inline constexpr std::uint64_t kMaxJpxSamples = std::uint64_t(1) << 28;
// Tiles x components of one JPEG 2000 codestream: its decoder sets up about 10 KB of records
// for each while it reads the header, before any pixel (memory and time of the header). Tiles
// of 256 x 256 at the sample bound stay within it.
inline constexpr std::uint64_t kMaxJpxTileComponents = std::uint64_t(1) << 12;

// --- Colour and functions -------------------------------------------------------------------

// Components of one colour value: 2^29 doubles (4 GiB) and more is not a colour.
inline constexpr int kMaxColorants = (1 << 29) - 1;
// Colorant planes of a page under overprint simulation: each costs a byte per pixel of the
// page, so colours that would need more are drawn through their alternate space.
inline constexpr std::size_t kMaxColorantPlanes = 32;
// Colorant components of one colour painted into planes: the source pixel of a fill holds at
// most this many colorant bytes; a colour with more is drawn through its alternate space.
inline constexpr int kMaxPlaneComponents = 31;
// Inputs and outputs of any function (memory of its Domain, Range and results).
inline constexpr int kMaxFunctionCardinality = 1024;
// Inputs of a sampled function (2^m corners are visited per evaluation).
inline constexpr int kMaxSampledInputs = 16;
// Samples (grid points x outputs) of one sampled function.
inline constexpr std::uint64_t kMaxSampledValues = std::uint64_t(1) << 24;

// --- Content, fonts and rendering -----------------------------------------------------------

// Content levels (forms, patterns, Type 3 glyphs, soft masks, annotation appearances) nested
// inside one page render: the one recursion budget of a page (stack, and the buffers that soft
// masks, groups and tiling patterns hold while their content draws). Levels past it are skipped.
inline constexpr int kMaxContentNesting = 64;
// Type 3 glyph procedures one page render runs in all, its annotations included (time: every
// glyph of a procedure may show further glyphs, so fonts that show each other fan out
// exponentially with the depth even when no procedure repeats on the way down; each run costs
// microseconds). Real pages run a few thousand; past the bound the remaining glyphs are skipped.
inline constexpr std::uint64_t kMaxType3Procedures = std::uint64_t(1) << 16;
// Graphics states saved (q) and not yet restored, per content level.
inline constexpr int kMaxGStateDepth = 4096;
// Operators of one content stream that fail while it is drawn; each is reported and skipped,
// and past this the rest of the stream is given up (time and report volume).
inline constexpr int kMaxContentErrors = 10000;
// Content levels open in one element reader (the page, forms, patterns, glyph procedures, soft
// masks): its element objects, inputs and resource entries. The page or stream, the levels a
// render nests, and as many again that the collection of a Type 3 text clip may open below a
// glyph.
inline constexpr int kMaxContentLevels = 2 * kMaxContentNesting + 1;
// Bytes of the data of one inline image (memory of the element's buffer).
inline constexpr std::uint64_t kMaxInlineImageBytes = std::uint64_t(256) << 20;
// Colour components of one inline image.
inline constexpr int kMaxInlineImageComponents = 32;
// Image pixels (width x height) of one image before any buffer is sized for it.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 31;
// Width or height in samples of an image the renderer draws (its span generators address
// samples and the bytes of a row with 32-bit integers).
inline constexpr std::int64_t kMaxImageSide = std::int64_t(1) << 24;
// Decoded sample bytes of one image the second rasterizer draws (the built-in one reads larger
// images in bands).
inline constexpr std::uint64_t kMaxImageLayoutBytes = std::uint64_t(1) << 31;
// Sample bytes the renderer reserves for one image at once; larger images are drawn in bands
// (the system's overcommit never refuses a large reservation, so the cap has to be explicit).
inline constexpr std::size_t kMaxImageReservation = std::size_t(256) << 20;
// Bytes of the decoded pixels of one imported image file (memory of the decode).
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t(1) << 30;
// Metadata directories (EXIF, GPS, interoperability) of an HD Photo file that its decoder walks
// while it opens the file: it follows every link, depth first, with no end for a cycle (stack
// and time). Real files have three at most.
inline constexpr int kMaxHDPhotoMetadataDirs = 64;
// Time an HD Photo file's header read or pixel decode may take in its child process before it
// is stopped (a decoder looping on damaged data): a base, plus a share per decoded pixel far
// below the decoder's real speed (tens of millions of pixels a second).
inline constexpr int kHDPhotoChildBaseMs = 10000;
inline constexpr std::uint64_t kHDPhotoChildPixelsPerMs = 2000;
// Time the child process that decodes HD Photo files waits for the next file before it leaves
// (while it lives it holds a copy of the program's memory as it was when it started).
inline constexpr int kHDPhotoWorkerIdleMs = 5000;
// Colour samples of an axial or radial shading (its device length in pixels): more than a
// sample per device pixel adds nothing, and sample positions are 1/16 units in 32 bits.
inline constexpr int kMaxShadingSamples = 65536;
// Cell step of a tiling pattern in the tile's pixels: a longer step never repeats inside a
// page and counts as no step (every position reads the first cell).
inline constexpr double kMaxTileStep = 2147483648.0;
// Tiles of one tiling pattern drawn for one fill (time: a BBox far larger than the step, or a
// step far smaller than a pixel, asks for billions of nested drawings).
inline constexpr int kMaxPatternTiles = 65536;
// Tiles of tiling patterns drawn inside other patterns' tiles, for one page (time: a cell that
// shows the pattern below it several times over, through a form or directly, multiplies the
// tiles of every level under it; each fill is bounded by kMaxPatternTiles as well). Past it
// those tiles are skipped and reported as content nested too deeply.
inline constexpr std::uint64_t kMaxNestedTiles = std::uint64_t(1) << 16;
// Pattern cells one pattern fill keeps for the fills nested in it, and their pixel bytes
// (memory; past them a cell is drawn again where it is met).
inline constexpr std::size_t kMaxPatternCells = 256;
inline constexpr std::size_t kMaxPatternCellBytes = std::size_t(64) << 20;
// Points of one round cap or join of a stroke (time and memory; only absurd widths reach it).
inline constexpr int kMaxArcSteps = 65536;
// Points the curves of one stroked or filled path are flattened into (time of the path and
// memory of a dashed stroke: curves that reach far beyond the page, or a path of countless
// curves). Past it the remaining curves of the path are flattened coarsely, 16 chords each.
inline constexpr std::size_t kMaxStrokeCurveSegments = std::size_t(1) << 22;
// Dashes of one stroked path inside the drawn area (time: a fine pattern along a long path);
// a path that would give more is stroked solid.
inline constexpr double kMaxStrokeDashes = 1048576;
// Device coordinate (pixels from the origin) a point of the second rasterizer's paths is held
// within: its drawing library keeps coordinates in 24.8 fixed point, which wraps beyond 2^23.
inline constexpr double kMaxDeviceCoordinate = 4194304.0;
// Rows above the drawn area an edge of the second rasterizer's paths starts at, times the
// columns it runs across (device pixels), that its drawing library places exactly: its
// anti-aliasing scan converter finds an edge's column on the first row drawn from the edge's
// top point with a product of those rows (in fifteenths of a pixel) and columns (in 256ths)
// that goes wrong from 2^46, about 1.83e10 square pixels (a 45-degree edge starting 135,000
// pixels above the page). A quarter of that, as a margin: about 67,700 pixels square.
inline constexpr double kMaxEdgeRiseTimesRun = 17592186044416.0 / (15 * 256);
// Image bitmaps the second rasterizer keeps for reuse (memory; the oldest dropped first).
inline constexpr std::size_t kMaxCachedBitmaps = 31;
// Pixel bytes of the bitmaps the second rasterizer keeps (memory; the oldest dropped first).
inline constexpr std::size_t kMaxCachedBitmapBytes = 52428800;
// Pixels of one bitmap the second rasterizer makes (memory: four bytes a pixel).
inline constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t(1) << 28;
// Bytes the second rasterizer holds for one image converted whole (its converted samples and
// the bitmap drawn of them, or the bitmap an image is laid into under its mask with the mask's
// own): time and memory of images far larger than the pixels they are drawn on. A larger image
// is read row by row into the pixels its placement shows.
inline constexpr std::uint64_t kMaxWholeImageBytes = std::uint64_t(64) << 20;
// Glyph outlines the renderer keeps per font (memory of the glyph cache; oldest dropped).
inline constexpr std::size_t kMaxCachedGlyphs = 257;
// Fonts whose outlines the renderer keeps (memory of the glyph cache; least recently used
// dropped).
inline constexpr std::size_t kMaxCachedFonts = 31;

// --- Shadings -------------------------------------------------------------------------------

// Vertices of one free-form or lattice-form mesh (memory of the mesh; a stream with more is
// read up to here).
inline constexpr std::int32_t kMaxMeshVertices = std::int32_t(1) << 21;
// Patches of one Coons or tensor-product shading (memory of the patch list; a stream with
// more is read up to here).
inline constexpr std::int32_t kMaxShadingPatches = std::int32_t(1) << 17;
// Pieces one patch edge is cut into (time of edge cutting when a surface never gets straight).
inline constexpr std::int32_t kMaxEdgePieces = 4096;
// Quads of one patch after colour refinement and fold splitting (time and memory per patch).
inline constexpr std::int32_t kMaxPatchQuads = 65536;
// Quads of all patches of one shading together.
inline constexpr std::int32_t kMaxShadingQuads = std::int32_t(1) << 20;
// Pairs of quads the overlap pass of folded patches examines for one request of a shading
// (time of quads piled on each other).
inline constexpr std::int64_t kMaxOverlapTests = std::int64_t(1) << 22;

// --- Fonts ----------------------------------------------------------------------------------

// Bytes reserved up front for a font program from its Length1/2/3 entries (memory reserved
// before a byte is read).
inline constexpr std::size_t kMaxFontProgramHint = std::size_t(64) << 20;
// Bytes of one decoded font program (memory; a larger program is refused as unloadable).
inline constexpr std::size_t kMaxFontProgram = std::size_t(256) << 20;
// Entries of a CIDToGIDMap (memory; CIDs end at 65535).
inline constexpr std::size_t kMaxCIDToGIDEntries = 65536;
// The highest CID kept from W and W2 ranges (memory and time of the width tables).
inline constexpr std::uint32_t kMaxCID = 65535;
// CMaps named by usecmap or UseCMap above one CMap (stack; a CMap naming itself or a cycle).
inline constexpr int kMaxCMapParents = 8;
// Code-space ranges kept of one CMap (time: a code that no mapping holds is matched against
// each; real CMaps have a handful).
inline constexpr std::size_t kMaxCMapCodeSpaces = 256;
// Rankings of the installed faces kept for reuse, one per distinct system-font request (memory:
// each holds the sorted list of every installed face, and a file may name any number of fonts).
// When full they are made again as needed.
inline constexpr std::size_t kMaxSystemFaceRankings = 64;
// Fonts of one TrueType collection looked through by name (time: each search walks a font's
// table records and name records; real collections hold a few dozen fonts at most).
inline constexpr std::uint32_t kMaxCollectionFonts = 1024;
// UTF-16 units one glyph contributes to extracted text (stack buffer of the lookup; a ToUnicode
// entry names a letter, a ligature or at most a short word; the rest of a longer one is cut).
inline constexpr int kMaxGlyphUnicodeUnits = 10;

// --- Linearized files -----------------------------------------------------------------------

// Pages a linearization dictionary may claim (memory of the per-page hint arrays).
inline constexpr std::uint32_t kMaxLinearPages = 1048576;
// Shared object groups of a shared object hint table (memory of the group arrays).
inline constexpr std::uint32_t kMaxSharedGroups = 1048576;
// Shared group references of all pages together (memory: a reference may take no bits at all).
inline constexpr std::uint64_t kMaxSharedReferences = std::uint64_t(1) << 24;
// Decoded bytes of the hint streams together (memory; real tables are a few bytes per page).
inline constexpr std::size_t kMaxHintData = std::size_t(64) << 20;

// --- Downloads ------------------------------------------------------------------------------

// Bytes one HTTP range request asks for when the receiver joins neighbouring requests into it
// (time: a cut or stalled answer holds back every request joined into it until it resumes). A
// single request longer than this still goes as it is.
inline constexpr std::uint64_t kMaxJoinedRangeBytes = std::uint64_t(1) << 20;

// --- Annotation appearances ------------------------------------------------------------------

// Pieces of one Squiggly wave (time and content size: a quad of almost no height asks for a
// wave count as large as its length allows).
inline constexpr int kMaxSquigglyPieces = 4096;
// Steps of shrinking a caption or stamp text until it fits (time: a box of no size never fits).
inline constexpr int kMaxCaptionFitSteps = 200;
// Shaped runs of an appearance's text kept for measuring and writing its lines again (memory: a
// long text laid out line by line shapes a stretch for every line tried).
inline constexpr std::size_t kMaxShapedRunsKept = 4096;
// "Parent" links followed to find a form field's inherited type (time: a loop of parents).
inline constexpr int kMaxFieldParents = 64;
// Bisection steps of a field's automatic size for multi-line text (time: a size that never
// settles within the tolerance).
inline constexpr int kMaxFieldSizeBisectionSteps = 100;
// Five-percent steps of a field's automatic size for single-line text (time: text that never
// fits).
inline constexpr int kMaxFieldShrinkSteps = 200;
// Cell dividers of a comb field's frame (content size: a "MaxLen" as large as a number allows);
// a comb of more cells gets none, its cells being too narrow to show apart.
inline constexpr int kMaxCombDividers = 4096;
// Rounds of growing "Rect" until it holds a content rectangle (time: a coordinate that is not a
// finite number never fits).
inline constexpr int kMaxContentRectFit = 4;

// --- Viewer ---------------------------------------------------------------------------------

// Side of a page box in the viewer's layout (units): pixel positions stay within 32 bits at
// the largest zoom, 500.
inline constexpr double kMaxLayoutPageSide = 200000;

// --- Settings files -------------------------------------------------------------------------

// Bytes of an ICC profile file made the default profile of a device colour space (memory and
// time of reading it; a larger file is refused as one that cannot be opened). Real profiles,
// large lookup tables included, take a few megabytes.
inline constexpr std::uint64_t kMaxProfileFileBytes = std::uint64_t(64) << 20;
// Bytes of a configuration file of font substitutions (memory and time of reading it; a larger
// file is refused). A real one names a few dozen font files in a few kilobytes.
inline constexpr std::uint64_t kMaxConfigFileBytes = std::uint64_t(4) << 20;

// --- Converter ------------------------------------------------------------------------------

// Bytes of the buffer of one rendered page, 4 a pixel (memory of a render): a larger image
// size or resolution is refused.
inline constexpr std::uint64_t kMaxPageImageBytes = std::uint64_t(1) << 30;
// Folder levels the converter walks below an input folder (stack; a deep or looping tree).
inline constexpr int kMaxFolderDepth = 256;

}  // namespace mvn::Limits
