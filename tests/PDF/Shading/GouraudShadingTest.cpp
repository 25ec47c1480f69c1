/*
 * Checks how mesh shadings of types 4 and 5 are read from a PDF stream into vertices, triangles
 * and edges, and which dictionaries are refused. Mesh joins dictionary text and packed sample
 * bytes into a shading, a test requests the mesh from it, and Tri and Edge flatten the mesh's
 * records into arrays that compare in one step. Parameters are judged when the mesh is requested,
 * so the error tests wrap that call, and one test changes an entry between requests. The bit
 * widths in the dictionary text must agree with the way the test packs its bytes, because the
 * helpers do not compare the two.
 */
#include "PDF/Shading/GouraudShading.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "PDF/Shading.h"
#include "PDF/Shading/ShadingTestUtil.h"
#include "SDF/Number.h"

using mvn::PDF::Shading;
using mvn::PDF::Shd::GouraudMesh;
using mvn::test::BitWriter;
using mvn::test::Catch;
using mvn::test::MakeStream;
using mvn::test::TestShading;

namespace {

// A type 4 or 5 stream with the entries given after ShadingType.
TestShading Mesh(int type, const std::string& entries, const std::vector<std::uint8_t>& data)
{
    // The entries are pasted in as raw PDF syntax, so a test can leave out a required key or give
    // a malformed value simply by changing the text.
    return TestShading(
        MakeStream("<< /ShadingType " + std::to_string(type) + " " + entries + " >>", data));
}

// Free-form vertices of one byte each for flag, x, y and gray.
const char* k_bytes4 =
    "/ColorSpace /DeviceGray /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 "
    "/Decode [0 255 0 255 0 1]";

// Packs one vertex per flag, four bytes each as k_bytes4 declares. The vertex index serves as x,
// while y and gray stay 0, so all triangles are flat and only their vertex numbers mean anything.
// The index has to fit in 8 bits.
std::vector<std::uint8_t> FreeForm(const std::vector<int>& flags)
{
    BitWriter w;
    for (std::size_t i = 0; i < flags.size(); ++i)
        w.Put(flags[i], 8).Put(static_cast<std::uint32_t>(i), 8).Put(0, 8).Put(0, 8);
    return w.Bytes();
}

// Keeps the stored vertex order, so a triangle with the right corners in another order fails the
// comparison.
std::array<int, 3> Tri(const GouraudMesh& m, int i)
{
    const auto& t = m.GetTriangle(i);
    return {t.v[0], t.v[1], t.v[2]};
}

// Returns the two vertices, then the two triangles beside the edge, where -1 means that no
// triangle lies on that side. The vertex order counts too: 3, 2 is not equal to 2, 3.
std::array<int, 4> Edge(const GouraudMesh& m, int i)
{
    const auto& e = m.GetEdge(i);
    // Runs for every edge a test looks at, and reports a failure without stopping the caller's own
    // comparison.
    EXPECT_EQ(e.opposite, -1);
    return {e.v1, e.v2, e.triangle1, e.triangle2};
}

TEST(GouraudShading, FreeFormFlagsShareEdges)
{
    auto sh = Mesh(4, k_bytes4, FreeForm({0, 0, 0, 1, 2, 0}));
    EXPECT_EQ(sh.Get().GetType(), Shading::e_free_gouraud_shading);
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    // The sixth vertex has flag 0 and opens a triangle that the data never completes. It is
    // counted as a vertex but adds no triangle and no edge.
    ASSERT_EQ(m.GetVertexCount(), 6);
    ASSERT_EQ(m.GetTriangleCount(), 3);
    EXPECT_EQ(Tri(m, 0), (std::array<int, 3>{0, 1, 2}));
    // Flag 1 continues from the last two vertices of the previous triangle: 0, 1, 2 followed by
    // vertex 3 gives 1, 2, 3.
    EXPECT_EQ(Tri(m, 1), (std::array<int, 3>{1, 2, 3}));
    // Flag 2 continues from the first and last vertices: 1, 2, 3 followed by vertex 4 gives 1, 3,
    // 4.
    EXPECT_EQ(Tri(m, 2), (std::array<int, 3>{1, 3, 4}));
    EXPECT_EQ(m.GetIndexCount(), 0);
    // Each triangle's new edges, and the shared edge learning its second triangle.
    ASSERT_EQ(m.GetEdgeCount(), 7);
    EXPECT_EQ(Edge(m, 0), (std::array<int, 4>{0, 1, 0, -1}));
    EXPECT_EQ(Edge(m, 1), (std::array<int, 4>{1, 2, 0, 1}));
    EXPECT_EQ(Edge(m, 2), (std::array<int, 4>{2, 0, 0, -1}));
    EXPECT_EQ(Edge(m, 3), (std::array<int, 4>{3, 2, 1, -1}));
    EXPECT_EQ(Edge(m, 4), (std::array<int, 4>{1, 3, 1, 2}));
    EXPECT_EQ(Edge(m, 5), (std::array<int, 4>{3, 4, 2, -1}));
    EXPECT_EQ(Edge(m, 6), (std::array<int, 4>{4, 1, 2, -1}));

    // The flag of the first vertex, and of the two that complete a new triangle, is not used.
    auto odd = Mesh(4, k_bytes4, FreeForm({2, 1, 1, 0, 5, 1}));
    const GouraudMesh o = odd.Get().GetGouraudMesh();
    // Vertex 3 has flag 0 and starts afresh, so the 5 after it, which is no valid flag, does no
    // harm, and the final 1 does not attach vertex 5 to the first triangle.
    ASSERT_EQ(o.GetTriangleCount(), 2);
    EXPECT_EQ(Tri(o, 0), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(Tri(o, 1), (std::array<int, 3>{3, 4, 5}));

    // The mesh is read once; later requests hand out the same arrays.
    EXPECT_EQ(&sh.Get().GetGouraudMesh().GetVertex(0), &m.GetVertex(0));
}

TEST(GouraudShading, VerticesBeginOnByteBoundaries)
{
    // 2 + 4 + 4 + 4 bits: each vertex is padded to two bytes.
    BitWriter w;
    // Each vertex has 14 bits of data, and Align adds the last two. A reader that did not skip
    // them would take the second vertex's flag from the padding and shift every later value by two
    // bits.
    for (std::uint32_t i = 0; i < 3; ++i)
        w.Put(0, 2).Put(i + 1, 4).Put(15 - i, 4).Put(i * 5, 4).Align();
    // Checks the test's own packing first, so that a wrong value below points to the reader.
    ASSERT_EQ(w.Bytes().size(), 6u);
    auto sh = Mesh(4,
                   "/ColorSpace /DeviceGray /BitsPerFlag 2 /BitsPerCoordinate 4 "
                   "/BitsPerComponent 4 /Decode [0 15 0 30 0 1]",
                   w.Bytes());
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    ASSERT_EQ(m.GetVertexCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(m.GetVertex(i).x, i + 1);
        // Decode stretches the 4-bit y range 0 to 15 onto 0 to 30, so raw 15, 14 and 13 become 30,
        // 28 and 26.
        EXPECT_DOUBLE_EQ(m.GetVertex(i).y, 2 * (15 - i));
        EXPECT_DOUBLE_EQ(m.GetVertex(i).color.Get(0), i * 5 / 15.0);
    }
    EXPECT_EQ(m.GetTriangleCount(), 1);
}

TEST(GouraudShading, LatticeRowsMakeTwoTrianglesPerCell)
{
    BitWriter w;
    // With three vertices per row, seven vertices make the rows 0 1 2 and 3 4 5, plus a lone
    // vertex 6.
    for (std::uint32_t i = 0; i < 7; ++i) w.Put(i, 8).Put(i, 8).Put(i, 8);
    auto sh = Mesh(5,
                   "/ColorSpace /DeviceGray /VerticesPerRow 3 /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /Decode [0 255 0 255 0 1]",
                   w.Bytes());
    EXPECT_EQ(sh.Get().GetType(), Shading::e_lattice_gouraud_shading);
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    // The seventh vertex is read; a partial row makes no cells.
    EXPECT_EQ(m.GetVertexCount(), 7);
    // Two full rows of three enclose two cells, each cut in two. The first has corners 0, 1, 3 and
    // 4 and is cut from 1 to 3.
    ASSERT_EQ(m.GetTriangleCount(), 4);
    EXPECT_EQ(Tri(m, 0), (std::array<int, 3>{0, 1, 3}));
    EXPECT_EQ(Tri(m, 1), (std::array<int, 3>{1, 3, 4}));
    EXPECT_EQ(Tri(m, 2), (std::array<int, 3>{1, 2, 4}));
    EXPECT_EQ(Tri(m, 3), (std::array<int, 3>{2, 4, 5}));
    // Four edges run along the rows, three join the rows, and two are the cuts through the cells.
    ASSERT_EQ(m.GetEdgeCount(), 9);
    // Unlike the free-form edges above, a border edge here may have its -1 in either slot: edge 0
    // to 1 has its triangle in the second, edge 0 to 3 in the first.
    EXPECT_EQ(Edge(m, 0), (std::array<int, 4>{0, 1, -1, 0}));
    EXPECT_EQ(Edge(m, 1), (std::array<int, 4>{1, 3, 1, 0}));
    // The diagonal's right neighbour is the next cell's first triangle.
    EXPECT_EQ(Edge(m, 2), (std::array<int, 4>{1, 4, 2, 1}));
    EXPECT_EQ(Edge(m, 3), (std::array<int, 4>{0, 3, 0, -1}));
    EXPECT_EQ(Edge(m, 4), (std::array<int, 4>{3, 4, 1, -1}));
    EXPECT_EQ(Edge(m, 7), (std::array<int, 4>{2, 5, -1, 3}));
    EXPECT_EQ(Edge(m, 8), (std::array<int, 4>{4, 5, 3, -1}));

    // One row makes no triangles.
    BitWriter one;
    for (std::uint32_t i = 0; i < 3; ++i) one.Put(i, 8).Put(i, 8).Put(i, 8);
    auto row = Mesh(5,
                    "/ColorSpace /DeviceGray /VerticesPerRow 3 /BitsPerCoordinate 8 "
                    "/BitsPerComponent 8 /Decode [0 255 0 255 0 1]",
                    one.Bytes());
    EXPECT_EQ(row.Get().GetGouraudMesh().GetTriangleCount(), 0);
}

TEST(GouraudShading, VertexValuesFollowDecode)
{
    // Type 5 has no flag, so three bytes make a whole vertex. One vertex is less than a row, yet
    // it is still read.
    auto sh = Mesh(5,
                   "/ColorSpace /DeviceGray /VerticesPerRow 2 /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /Decode [0 255 0 255 0 1]",
                   {0x00, 0xFF, 0x80});
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    ASSERT_EQ(m.GetVertexCount(), 1);
    EXPECT_EQ(m.GetVertex(0).x, 0);
    EXPECT_EQ(m.GetVertex(0).y, 255);
    EXPECT_DOUBLE_EQ(m.GetVertex(0).color.Get(0), 128 / 255.0);

    // 32-bit coordinates map the whole range.
    BitWriter w;
    // The largest 32-bit sample must land exactly on the upper Decode limit: -10 + 20 * 1 = 10.
    // This needs a divisor of 2^32 - 1, which a plain 32-bit shift by 32 cannot produce.
    w.Put(0xFFFFFFFF, 32).Put(0, 32).Put(0xFFFF, 16);
    auto wide = Mesh(5,
                     "/ColorSpace /DeviceGray /VerticesPerRow 2 /BitsPerCoordinate 32 "
                     "/BitsPerComponent 16 /Decode [-10 10 0 1 0 1]",
                     w.Bytes());
    const GouraudMesh wm = wide.Get().GetGouraudMesh();
    ASSERT_EQ(wm.GetVertexCount(), 1);
    EXPECT_DOUBLE_EQ(wm.GetVertex(0).x, 10);
    EXPECT_DOUBLE_EQ(wm.GetVertex(0).y, 0);
    EXPECT_DOUBLE_EQ(wm.GetVertex(0).color.Get(0), 1);
}

TEST(GouraudShading, FunctionsColourTheVertices)
{
    // Three functions of t, one per RGB component; Decode maps the sample to t.
    auto sh = Mesh(4,
                   "/ColorSpace /DeviceRGB /BitsPerFlag 8 /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /Decode [0 255 0 255 0 1] /Function [ "
                   "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >> "
                   "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >> "
                   "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0.5] /C1 [0.5] >> ]",
                   {0, 0, 0, 51});
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    ASSERT_EQ(m.GetVertexCount(), 1);
    EXPECT_DOUBLE_EQ(m.GetVertex(0).color.Get(0), 0.2);
    EXPECT_DOUBLE_EQ(m.GetVertex(0).color.Get(1), 0.8);
    EXPECT_DOUBLE_EQ(m.GetVertex(0).color.Get(2), 0.5);
}

TEST(GouraudShading, IndexedVerticesTakeTheBaseColourOfAClampedIndex)
{
    struct Case {
        const char* decode;
        int sample;
        double red;  // palette entry 0 is red, entry 1 blue
    };
    // The sample goes through Decode first and is then limited to 0..1, the palette's range.
    // Sample 200 with "0 2550" gives 2000 and ends at entry 1; sample 0 with "-5 5" gives -5 and
    // ends at entry 0.
    const Case cases[] = {
        {"0 255", 0, 1},    {"0 255", 1, 0}, {"0 255", 128, 0},
        {"0 2550", 200, 0}, {"-5 5", 0, 1},  {"0 1", 255, 0},
    };
    for (const Case& c : cases) {
        auto sh = Mesh(5,
                       std::string("/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                                   "/VerticesPerRow 2 /BitsPerCoordinate 8 /BitsPerComponent 8 "
                                   "/Decode [0 1 0 1 ") +
                           c.decode + "]",
                       {0, 0, static_cast<std::uint8_t>(c.sample)});
        const GouraudMesh m = sh.Get().GetGouraudMesh();
        ASSERT_EQ(m.GetVertexCount(), 1);
        EXPECT_EQ(m.GetVertex(0).color.Get(0), c.red) << c.decode << " " << c.sample;
        // Each palette entry is pure red or pure blue, so blue is the complement of red. Reading
        // component 2 also shows that the vertex holds the RGB base colour and not the index.
        EXPECT_EQ(m.GetVertex(0).color.Get(2), 1 - c.red) << c.decode << " " << c.sample;
    }
}

TEST(GouraudShading, EntriesThatCannotBeReadAreRefused)
{
    struct Case {
        int type;
        std::string entries;
        const char* message;
        const char* condition;
    };
    const std::string gray = "/ColorSpace /DeviceGray ";
    const std::string rgb = "/ColorSpace /DeviceRGB ";
    const std::string bits = "/BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 ";
    const std::string lattice = "/BitsPerCoordinate 8 /BitsPerComponent 8 ";
    // Ranges for x, y and one colour value. Joined with rgb and no function, it falls short of
    // three components, which is one of the refused cases.
    const std::string d1 = "/Decode [0 1 0 1 0 1] ";
    const char* invalid4 = "Invalid parameter in type 4 shading";
    // Rows with empty strings expect no error and mark the accepted side of a limit:
    // VerticesPerRow 1 is refused and 2 is not, a Decode of five numbers is refused and one of
    // seven is not. A single function must yield as many outputs as the colour space has
    // components, while each function of an array must yield exactly one, so the two-output
    // function in the middle of the array is refused.
    const Case cases[] = {
        {5, gray + lattice + "/VerticesPerRow 1 " + d1, "VerticesPerRow must be greater than 2",
         "vertices_per_row>=2"},
        {5, gray + lattice + "/VerticesPerRow 2 " + d1, "", ""},
        {4, gray + bits + "/Decode [0 1 0 1 0]", "Bad Decode array", "dec->IsArray() && dec_sz>=6"},
        {4, gray + bits + "/Decode 5", "Bad Decode array", "dec->IsArray() && dec_sz>=6"},
        {4, gray + bits + "/Decode [0 1 0 1 0 1 0]", "", ""},
        {4, gray + bits + d1 + "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>", "", ""},
        {4,
         "/ColorSpace [/Indexed /DeviceRGB 0 <FF0000>] " + bits + d1 +
             "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>",
         "Indexed color space is not allowed if evaluation function is present", "!indexed_color"},
        {4,
         rgb + bits +
             "/Decode [0 1 0 1 0 1 0 1] /Function << /FunctionType 2 /Domain [0 1] /N 1 >>",
         "Bad Function entry in Type 4 shading",
         "funct.GetInputCardinality() == 1 && funct.GetOutputCardinality() == "
         "cs.GetComponentNum()"},
        {5,
         rgb + lattice + "/VerticesPerRow 2 " + d1 +
             "/Function [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
             "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >> "
             "<< /FunctionType 2 /Domain [0 1] /N 1 >>]",
         "Bad Function entry in Type 5 shading",
         "funct.GetInputCardinality() == 1 && funct.GetOutputCardinality() == 1"},
        // Colour values that would not fit the vertex colour.
        {4, rgb + bits + d1, invalid4, "comps==cs.GetComponentNum()"},
        {4, gray + bits + "/Decode [0 1 0 1 0 1 0 1]", invalid4, "comps==cs.GetComponentNum()"},
        {4, "/ColorSpace [/Indexed /DeviceRGB 0 <FF0000>] " + bits + "/Decode [0 1 0 1 0 1 0 1]",
         invalid4, "comps==1"},
        // Sample widths that no reader takes or that divide by zero.
        {4, gray + "/BitsPerFlag 8 /BitsPerCoordinate 0 /BitsPerComponent 8 " + d1, invalid4,
         "bits_per_coord>=1 && bits_per_coord<=32"},
        {4, gray + "/BitsPerFlag 8 /BitsPerCoordinate 33 /BitsPerComponent 8 " + d1, invalid4,
         "bits_per_coord>=1 && bits_per_coord<=32"},
        {4, gray + "/BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 0 " + d1, invalid4,
         "bits_per_comp>=1 && bits_per_comp<=16"},
        {4, gray + "/BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 17 " + d1, invalid4,
         "bits_per_comp>=1 && bits_per_comp<=16"},
        {4, gray + "/BitsPerFlag 1 /BitsPerCoordinate 8 /BitsPerComponent 8 " + d1, invalid4,
         "bits_per_flag==2 || bits_per_flag==4 || bits_per_flag==8"},
        {4, gray + "/BitsPerFlag 0 /BitsPerCoordinate 8 /BitsPerComponent 8 " + d1, invalid4,
         "bits_per_flag==2 || bits_per_flag==4 || bits_per_flag==8"},
        {5, gray + "/BitsPerCoordinate 8 /BitsPerComponent 99 /VerticesPerRow 2 " + d1,
         "Invalid parameter in type 5 shading", "bits_per_comp>=1 && bits_per_comp<=16"},
    };
    for (const Case& c : cases) {
        // The stream is empty, so an error can only come from the parameters, and the accepted
        // rows also show that a mesh without data is no error.
        auto sh = Mesh(c.type, c.entries, {});
        const auto raised = Catch([&] { sh.Get().GetGouraudMesh(); });
        EXPECT_EQ(raised.message, c.message) << c.entries;
        EXPECT_EQ(raised.condition, c.condition) << c.entries;
    }

    // Required entries.
    auto no_flag = Mesh(4, gray + lattice + d1, {});
    EXPECT_EQ(Catch([&] { no_flag.Get().GetGouraudMesh(); }).message,
              "The dictionary does not contain required key: BitsPerFlag");
    auto no_rows = Mesh(5, gray + lattice + d1, {});
    EXPECT_EQ(Catch([&] { no_rows.Get().GetGouraudMesh(); }).message,
              "The dictionary does not contain required key: VerticesPerRow");
}

TEST(GouraudShading, AFailedReadIsReadAgainFromEmpty)
{
    // Three byte-wide vertices read as if components had 16 bits: the third vertex runs out.
    auto sh = Mesh(4, k_bytes4, FreeForm({0, 0, 0}));
    sh.obj->Put("BitsPerComponent", new mvn::SDF::Number(16));
    const auto raised = Catch([&] { sh.Get().GetGouraudMesh(); });
    EXPECT_EQ(raised.message, "BitsPerSample per sample is not valid.");
    // The second request must fail in the same way; a half-read mesh kept from the first would be
    // returned here without an error.
    EXPECT_EQ(Catch([&] { sh.Get().GetGouraudMesh(); }).message,
              "BitsPerSample per sample is not valid.");

    sh.obj->Put("BitsPerComponent", new mvn::SDF::Number(8));
    const GouraudMesh m = sh.Get().GetGouraudMesh();
    // Two vertices were read before each failure, so a reader that kept them would now count more
    // than three.
    EXPECT_EQ(m.GetVertexCount(), 3);
    EXPECT_EQ(m.GetTriangleCount(), 1);
    EXPECT_EQ(m.GetEdgeCount(), 3);
}

}  // namespace
