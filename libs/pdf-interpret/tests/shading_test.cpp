// Shading dictionaries, mesh and patch reading, and the colours the prepared
// shadings give at sample points.
#include "pdf_interpret/shading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <folivane_support/log.hpp>

#include "pdf_interpret/encode.hpp"
#include "pdf_interpret/pattern.hpp"
#include "shading_test_util.hpp"

namespace shading_test {

using namespace pdf_interpret;
using namespace pdf_interpret::shading;
using shading_test::Doc;
using shading_test::stream_body;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads object 1 with a fresh cache and a default warning sink, so no case can influence another.
// The document is gone on return, and an empty result means the shading was rejected.
std::optional<Shading> shading_of(const std::string& body) {
    Doc doc({{1, body}});
    return Shading::from_object(doc.get(1), cache::Cache(), interpret::WarningSink());
}

// The colour a shading gives at a point of the space its pattern is painted
// in (identity pattern matrix unless given).
std::optional<encode::Rgba> color_at(const Shading& s, double x, double y,
                                     geometry::Affine matrix = geometry::Affine::identity()) {
    // Follows the route a painter takes: encode the pattern, bring the point into the shading's
    // own frame with base_transform, then evaluate there. With a matrix that scales by 2, the
    // point (10, 0) is looked up at shading x = 5.
    pattern::ShadingPattern p;
    p.shading = std::make_shared<const Shading>(s);
    p.matrix = matrix;
    const encode::EncodedShadingPattern e = p.encode();
    const geometry::Point q = e.base_transform.apply({x, y});
    return e.eval(q.x, q.y);
}

void expect_rgba(const std::optional<encode::Rgba>& got, encode::Rgba want, const char* what) {
    // A failed ASSERT leaves just this helper; the calling test carries on with its next check.
    // The tolerance of 2.5 / 255 allows about two and a half steps of an 8-bit channel.
    ASSERT_TRUE(got) << what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], want[i], 2.5 / 255) << what << " channel " << i;
}

// Returns its input unchanged, so a sampled gray can be read directly as the gradient parameter.
const std::string GRAY_RAMP = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Type 4 vertices: flag, x, y and three colour bytes.
Bytes vertex(std::uint8_t flag, std::uint8_t x, std::uint8_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {flag, x, y, r, g, b};
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Decoding 0..255 onto 0..255 makes a coordinate byte its own value, and a colour byte c becomes c
// / 255. With three components a free-form vertex takes six bytes, as vertex() builds them.
const std::string MESH_RGB =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1 0 1 0 1]";

// The border of the square 0..99 in stream order, evenly spaced: the Coons
// patch over it is the plain square (x = 99u, y = 99v).
const std::vector<std::pair<int, int>> SQUARE_BORDER = {{0, 0},   {0, 33},  {0, 66},  {0, 99}, {33, 99}, {66, 99},
                                                        {99, 99}, {99, 66}, {99, 33}, {99, 0}, {66, 0},  {33, 0}};
// The four inner control points that a tensor patch stores after its twelve border points. They
// sit on the even grid too, so the tensor patch covers the same plain square as the Coons patch.
const std::vector<std::pair<int, int>> SQUARE_INSIDE = {{33, 33}, {33, 66}, {66, 66}, {66, 33}};

// One full patch: 1 flag byte, 24 bytes of points and 4 colours make 29 bytes, or 37 with the
// inner points. `dx` shifts the patch in x and must keep x within a byte: 99 + 99 = 198 fits. The
// layout is that of a patch with flag 0, as continuing patches carry fewer points and colours.
Bytes patch_bytes(bool tensor, std::uint8_t flag = 0, int dx = 0) {
    Bytes out{flag};
    for (auto [x, y] : SQUARE_BORDER) {
        out.push_back(static_cast<std::uint8_t>(x + dx));
        out.push_back(static_cast<std::uint8_t>(y));
    }
    // The inner points have to come between the border and the colours; a reader takes the bytes
    // strictly in sequence.
    if (tensor) {
        for (auto [x, y] : SQUARE_INSIDE) {
            out.push_back(static_cast<std::uint8_t>(x + dx));
            out.push_back(static_cast<std::uint8_t>(y));
        }
    }
    // Gray 0 at p00 and p03, 1 at p33 and p30: the colour is u = x / 99.
    for (std::uint8_t c : {0, 0, 255, 255}) out.push_back(c);
    return out;
}

}  // namespace

// Separates entries whose absence rejects the shading from geometry that is valid but has nothing
// to paint. The latter still yields a shading, of variant index 5, instead of a failure.
TEST(ShadingCreate, RequiredEntriesAndDegenerateGeometry) {
    struct Case {
        const char* name;
        std::string body;
        // -1: no shading; otherwise the variant index of the result.
        int kind;
    };
    const std::string f = " /Function " + GRAY_RAMP;
    // The limit for coinciding points is 1/256, about 0.0039: a distance of 0.003 collapses and
    // 0.01 does not. For radial shadings equal centres are fine as long as the radii differ. Axial
    // and radial share index 1, free-form and lattice meshes index 2, and a mesh without data is
    // an empty mesh, not an error.
    const Case cases[] = {
        {"type 0", "<< /ShadingType 0 /ColorSpace /DeviceGray" + f + " >>", -1},
        {"type 8", "<< /ShadingType 8 /ColorSpace /DeviceGray" + f + " >>", -1},
        {"type 300", "<< /ShadingType 300 /ColorSpace /DeviceGray" + f + " >>", -1},
        {"no colour space", "<< /ShadingType 2 /Coords [0 0 1 0]" + f + " >>", -1},
        {"no function", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >>", -1},
        {"axial within 1/256", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [10 10 10.003 10]" + f + " >>", 5},
        {"axial beyond 1/256", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [10 10 10.01 10]" + f + " >>", 1},
        {"five coords", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0 0]" + f + " >>", -1},
        {"radial radii differ", "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [5 5 0 5 5 5]" + f + " >>", 1},
        {"radial coincident", "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [5 5 2 5 5 2]" + f + " >>", 5},
        {"function based", "<< /ShadingType 1 /ColorSpace /DeviceGray /Function { } >>", -1},
        {"mesh as a dictionary", "<< /ShadingType 4 " + MESH_RGB + " >>", -1},
        {"lattice without VerticesPerRow",
         stream_body("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/Decode [0 255 0 255 0 1]",
                     {}),
         -1},
        {"mesh without Decode",
         stream_body("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8",
                     {}),
         -1},
        {"empty free-form mesh", stream_body("/ShadingType 4 " + MESH_RGB, {}), 2},
        {"empty lattice",
         stream_body("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/VerticesPerRow 0 /Decode [0 255 0 255 0 1]",
                     {1, 2, 3}),
         2},
    };
    for (const Case& c : cases) {
        auto s = shading_of(c.body);
        if (c.kind < 0) {
            EXPECT_FALSE(s) << c.name;
        } else {
            // A failed ASSERT here ends the whole test, so the dereference in the next check is
            // reached with a valid shading.
            ASSERT_TRUE(s) << c.name;
            EXPECT_EQ(static_cast<int>(s->shading_type->index()), c.kind) << c.name;
        }
    }
}

TEST(ShadingCreate, DefaultsBackgroundAndBBox) {
    auto s =
        shading_of("<< /ShadingType 1 /ColorSpace /DeviceCMYK /Function { } /Background [1 0 0] /BBox [0 0 10 20] >>");
    // A calculator stream is needed for a function: the dictionary form above has none.
    EXPECT_FALSE(s);
    // The /BBox lists its corners in reverse, (10, 20) before (0, 0), and must come out ordered.
    // /Domain and /Matrix are left out so that their defaults can be checked.
    Doc doc({{1, "<< /ShadingType 1 /ColorSpace /DeviceCMYK /Function 2 0 R /Background [1 0 0] /BBox [10 20 0 0] >>"},
             {2, stream_body("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                             Bytes{'{', '0', ' ', '0', '}'})}});
    auto shading = Shading::from_object(doc.get(1), cache::Cache(), interpret::WarningSink());
    ASSERT_TRUE(shading);
    const auto* fb = std::get_if<FunctionBased>(shading->shading_type.get());
    ASSERT_TRUE(fb);
    // Without /Domain the function covers the unit square, and without /Matrix its space is the
    // shading space itself.
    EXPECT_EQ(fb->domain, (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(fb->matrix, geometry::Affine::identity());
    // Three numbers are kept although the space has four components.
    ASSERT_TRUE(shading->background);
    EXPECT_EQ(shading->background->size(), 3u);
    ASSERT_TRUE(shading->clip_path);
    EXPECT_EQ(shading->clip_path->bounding_box(), (geometry::Rect{0, 0, 10, 20}));
}

// The number of functions in an array has to equal the number of components of the colour space. A
// mismatch is fatal where the function is the sole source of colour, but not for a mesh.
TEST(ShadingCreate, FunctionArraysMustMatchTheSpace) {
    const std::string three = "/Function [" + GRAY_RAMP + " " + GRAY_RAMP + " " + GRAY_RAMP + "]";
    folivane_support::log::ScopedCapture cap;
    // Three functions against the four components of DeviceCMYK.
    EXPECT_FALSE(shading_of("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] " + three + " >>"));
    EXPECT_TRUE(cap->contains("function array of shading has wrong size"));
    // A Pattern space counts its underlying space.
    EXPECT_TRUE(shading_of("<< /ShadingType 2 /ColorSpace [/Pattern /DeviceRGB] /Coords [0 0 1 0] " + three + " >>"));
    // A single function is not compared with the space.
    EXPECT_TRUE(
        shading_of("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function " + GRAY_RAMP + " >>"));
    // A mesh keeps going without the function: its data holds colour components.
    auto cmyk_mesh = shading_of(stream_body(
        "/ShadingType 4 /ColorSpace /DeviceCMYK /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 255 0 255 0 1 0 1 0 1 0 1] " +
            three,
        concat({Bytes{0, 0, 0, 255, 0, 0, 0}, Bytes{0, 10, 0, 0, 255, 0, 0}, Bytes{0, 0, 10, 0, 0, 255, 0}})));
    // Each vertex takes 7 bytes here: flag, x, y and four colour components. The three functions
    // do not match the four components, so the function is dropped and the data is read as direct
    // colours.
    ASSERT_TRUE(cmyk_mesh);
    const auto& m = std::get<TriangleMesh>(*cmyk_mesh->shading_type);
    EXPECT_FALSE(m.function);
    ASSERT_EQ(m.triangles.size(), 1u);
    // Four values per vertex show that the data was read without a function; with one, a vertex
    // would hold a single parameter.
    EXPECT_EQ(m.triangles[0].p0.colors.size(), 4u);
}

TEST(ShadingFunction, MultipleFailsWhenOneFails) {
    // Object 2 is a calculator function that discards its input and divides 1 by 0, so it can be
    // created but fails on evaluation.
    Doc doc({{1, GRAY_RAMP},
             {2, stream_body("/FunctionType 4 /Domain [0 1] /Range [0 1]",
                             Bytes{'{', 'p', 'o', 'p', ' ', '1', ' ', '0', ' ', 'i', 'd', 'i', 'v', '}'})}});
    auto ramp = function::Function::create(doc.get(1));
    auto failing = function::Function::create(doc.get(2));
    ASSERT_TRUE(ramp && failing);
    // Each function receives the same input and adds its output to the result, so two ramps at 0.5
    // give {0.5, 0.5}.
    ShadingFunction::Multiple m;
    m.functions.push_back(*ramp);
    m.functions.push_back(*ramp);
    const float half[1] = {0.5f};
    auto ok = ShadingFunction(m).eval(half);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (function::Values{0.5f, 0.5f}));
    // Division by zero in the second function: no colour at all.
    m.functions.push_back(*failing);
    // The two ramps still succeed, yet no partial result comes back. A caller therefore never sees
    // a colour with too few components from this failure.
    EXPECT_FALSE(ShadingFunction(m).eval(half));
}

TEST(MeshReading, FreeFormTriangles) {
    // Two numbers each for x and y, then one pair per colour component. The number of pairs left
    // after the first four values decides how many colour values a vertex has.
    const std::vector<float> decode{0, 255, 0, 255, 0, 1, 0, 1, 0, 1};
    // Vertex a has its blue byte at 51, which decodes to 51 / 255 = 0.2. Such an in-between value
    // shows that components are scaled and not just switched on or off.
    const Bytes a = vertex(0, 0, 0, 255, 0, 51), b = vertex(0, 10, 0, 0, 255, 0), c = vertex(0, 0, 10, 0, 0, 255);
    {
        auto t = read_free_form_triangles(concat({a, b, c}), 8, 8, 8, false, decode);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->size(), 1u);
        EXPECT_EQ((*t)[0].p1.point, (geometry::Point{10, 0}));
        EXPECT_FLOAT_EQ((*t)[0].p0.colors[2], 51.0f / 255.0f);
    }
    // The second vertex after a flag 0 is missing: the mesh fails.
    EXPECT_FALSE(read_free_form_triangles(concat({a, b}), 8, 8, 8, false, decode));
    // A first vertex with flag 1 has nothing to continue.
    EXPECT_FALSE(read_free_form_triangles(vertex(1, 0, 0, 0, 0, 0), 8, 8, 8, false, decode));
    // A flag 3 repeats the previous triangle; flags 1 and 2 continue it.
    {
        // Starting from (a, b, c), flag 3 yields (a, b, c) again, flag 1 yields (b, c, (20, 20)),
        // and flag 2 keeps the first and last points of that: (b, (20, 20), (30, 0)). Each of the
        // three extra vertices adds one triangle, giving 4.
        auto t = read_free_form_triangles(
            concat({a, b, c, vertex(3, 9, 9, 0, 0, 0), vertex(1, 20, 20, 0, 0, 0), vertex(2, 30, 0, 0, 0, 0)}), 8, 8, 8,
            false, decode);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->size(), 4u);
        // The vertex that carried flag 3 lies at (9, 9). Its point is read but not used, so the
        // repeated triangle still ends at c.
        EXPECT_EQ((*t)[1].p2.point, (geometry::Point{0, 10}));
        // Flag 1: (b, c, new); flag 2 then: (b, new, newer).
        EXPECT_EQ((*t)[2].p0.point, (geometry::Point{10, 0}));
        EXPECT_EQ((*t)[2].p2.point, (geometry::Point{20, 20}));
        EXPECT_EQ((*t)[3].p0.point, (geometry::Point{10, 0}));
        EXPECT_EQ((*t)[3].p1.point, (geometry::Point{20, 20}));
    }
    // A triangle whose first two points coincide within 1/256 is skipped.
    {
        // One step of the x byte is 0.255 / 255 = 0.001, so the bytes 0 and 1 are closer than
        // 1/256 and the first two points count as one.
        const std::vector<float> fine{0, 0.255f, 0, 255, 0, 1, 0, 1, 0, 1};
        auto t = read_free_form_triangles(
            concat({vertex(0, 0, 0, 0, 0, 0), vertex(0, 1, 0, 0, 0, 0), vertex(0, 255, 5, 0, 0, 0)}), 8, 8, 8, false,
            fine);
        ASSERT_TRUE(t);
        // Skipping a flat triangle is not a failure: the result is present and empty, unlike the
        // truncated mesh above.
        EXPECT_TRUE(t->empty());
    }
    // Two-bit flags: the x byte starts two bits into the vertex.
    {
        // flag 00, x = 0b10000001, y = 0b01000000, one colour byte 0xFF, then padding.
        const Bytes packed = {0b00100000, 0b01010000, 0b00111111, 0b11000000};
        // The fields run across byte borders: 00, 10000001, 01000000, 11111111. A reader that
        // aligned to a byte after the flag would get other values for x, y and the colour.
        BitReader reader(packed);
        auto helpers = InterpolationHelpers::create(8, 8, std::vector<float>{0, 255, 0, 255, 0, 1});
        ASSERT_TRUE(helpers);
        // The colour part of the decode list, one pair for one component. The coordinate ranges
        // went into `helpers` when it was created.
        const std::vector<float> ranges{0, 1};
        auto v = helpers->read_triangle_vertex(reader, 2, false, ranges);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->flag, 0u);
        EXPECT_EQ(v->point, (geometry::Point{129, 64}));
        EXPECT_FLOAT_EQ(v->colors[0], 1.0f);
        // The fields take 2 + 8 + 8 + 8 = 26 bits. The reader then moves on to the next byte
        // border, 32, so the following vertex starts on a whole byte.
        EXPECT_EQ(reader.bit_position(), 32u);
    }
}

TEST(MeshReading, LatticeAndPatches) {
    const std::vector<float> decode{0, 255, 0, 255, 0, 1};
    Bytes seven;
    // Seven vertices at three per row: two full rows at y = 0 and y = 10, and a third row that
    // holds just (0, 20). Each vertex is x, y and one gray byte; a lattice has no flags.
    for (int i = 0; i < 7; ++i) {
        seven.push_back(static_cast<std::uint8_t>(10 * (i % 3)));
        seven.push_back(static_cast<std::uint8_t>(10 * (i / 3)));
        seven.push_back(0);
    }
    auto lattice = read_lattice_triangles(seven, 8, 8, false, 3, decode);
    ASSERT_TRUE(lattice);
    // The incomplete third row is left out. Two rows of three vertices enclose two cells, and each
    // cell gives two triangles.
    EXPECT_EQ(lattice->size(), 4u);
    // The second corner of the first triangle comes from the next row, not from the next column,
    // which fixes the order in which a cell is split.
    EXPECT_EQ((*lattice)[0].p1.point, (geometry::Point{0, 10}));
    // Zero vertices per row is accepted and gives an empty mesh, even though there is data to
    // read.
    auto none = read_lattice_triangles(seven, 8, 8, false, 0, decode);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const Bytes one = patch_bytes(false);
    {
        // A flag 5 after one patch ends the mesh.
        Bytes data = one;
        data.push_back(5);
        auto patches = read_coons_patch_mesh(data, 8, 8, 8, false, decode);
        ASSERT_TRUE(patches);
        EXPECT_EQ(patches->size(), 1u);
        // The control points are evenly spaced on the square, so the patch maps (0.5, 0.5) to its
        // middle, 99 / 2 = 49.5 in both directions.
        const geometry::Point centre = (*patches)[0].map_coordinate(0.5, 0.5);
        EXPECT_NEAR(centre.x, 49.5, 1e-9);
        EXPECT_NEAR(centre.y, 49.5, 1e-9);
    }
    {
        // The second patch's data ends one byte into its points.
        Bytes data = one;
        data.push_back(0);
        data.push_back(7);
        // A truncated patch rejects the whole mesh, including the complete patch before it,
        // whereas an unknown flag ends reading and keeps the earlier patches.
        EXPECT_FALSE(read_coons_patch_mesh(data, 8, 8, 8, false, decode));
    }
    {
        // Flag 2 continues from the previous patch's points 6 to 9 and colours 2 and 3.
        Bytes data = one;
        data.push_back(2);
        // A continuing patch takes four points and two colours from its predecessor, so eight
        // points and two colours remain to be stored.
        for (int i = 0; i < 8; ++i) {
            data.push_back(200);
            data.push_back(200);
        }
        data.push_back(10);
        data.push_back(20);
        auto patches = read_coons_patch_mesh(data, 8, 8, 8, false, decode);
        ASSERT_TRUE(patches);
        ASSERT_EQ(patches->size(), 2u);
        // Point 6 of the square is (99, 99) and point 9 is (99, 0); they become points 0 and 3 of
        // the new patch.
        EXPECT_EQ((*patches)[1].control_points[0], (geometry::Point{99, 99}));
        EXPECT_EQ((*patches)[1].control_points[3], (geometry::Point{99, 0}));
        // Colour 0 is inherited from the previous patch's colour 2, the byte 255. The two stored
        // bytes, 10 and 20, fill colours 2 and 3.
        EXPECT_FLOAT_EQ((*patches)[1].colors[0][0], 1.0f);
        EXPECT_FLOAT_EQ((*patches)[1].colors[3][0], 20.0f / 255.0f);
    }
    // A function with only four Decode numbers: no colour can be read.
    EXPECT_FALSE(read_coons_patch_mesh(one, 8, 8, 8, true, std::vector<float>{0, 255, 0, 255}));
    // Without a colour range and without a function, a vertex is just flag, x and y. Nine bytes
    // therefore make one triangle, whose vertices have no colour values.
    auto colourless = read_free_form_triangles(Bytes{0, 0, 0, 0, 10, 0, 0, 0, 10}, 8, 8, 8, false,
                                               std::vector<float>{0, 255, 0, 255});
    ASSERT_TRUE(colourless);
    ASSERT_EQ(colourless->size(), 1u);
    EXPECT_TRUE((*colourless)[0].p0.colors.empty());
}

// Colours are stored in the order of the patch corners, which runs around the border. A mix-up of
// the u and v directions would swap two of them, so each corner gets its own value.
TEST(MeshReading, TessellationCornersTakeTheirColours) {
    CoonsPatch patch;
    for (std::size_t i = 0; i < 12; ++i) {
        patch.control_points[i] = {static_cast<double>(SQUARE_BORDER[i].first),
                                   static_cast<double>(SQUARE_BORDER[i].second)};
    }
    patch.colors = {ColorComponents{0.1f}, ColorComponents{0.2f}, ColorComponents{0.3f}, ColorComponents{0.4f}};
    std::vector<Triangle> out;
    patch.to_triangles(out);
    ASSERT_EQ(out.size(), 722u);
    // Compares points exactly, so a corner of the patch has to be met without rounding error. When
    // no vertex matches, -1 is returned, which is none of the four colours and fails the check
    // that asked.
    auto colour_at_point = [&](geometry::Point p) -> float {
        for (const Triangle& t : out) {
            for (const TriangleVertex* v : {&t.p0, &t.p1, &t.p2}) {
                if (v->point == p) return v->colors[0];
            }
        }
        return -1;
    };
    EXPECT_FLOAT_EQ(colour_at_point({0, 0}), 0.1f);    // u = 0, v = 0: colour 0
    EXPECT_FLOAT_EQ(colour_at_point({99, 0}), 0.4f);   // u = 1, v = 0: colour 3
    EXPECT_FLOAT_EQ(colour_at_point({99, 99}), 0.3f);  // u = 1, v = 1: colour 2
    EXPECT_FLOAT_EQ(colour_at_point({0, 99}), 0.2f);   // u = 0, v = 1: colour 1
}

// Each shading type gives the expected colours at sample points.
TEST(ShadingColors, EachType) {
    // Type 1: (x, y) → (x, y, 0) over the unit square, scaled by 10 by its Matrix.
    Doc doc1({{1, "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [10 0 0 10 0 0] /Function 2 0 R >>"},
              {2, stream_body("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", Bytes{'{', '0', '}'})}});
    auto type1 = Shading::from_object(doc1.get(1), cache::Cache(), interpret::WarningSink());
    ASSERT_TRUE(type1);
    // The matrix scales by 10, so (2.5, 7.5) is looked up at (0.25, 0.75); the program "{0}"
    // leaves x and y in place and adds a zero for blue.
    expect_rgba(color_at(*type1, 2.5, 7.5), {0.25f, 0.75f, 0, 1}, "type 1 inside");
    // The domain's upper bounds are exclusive.
    expect_rgba(color_at(*type1, 10, 5), {0, 0, 0, 0}, "type 1 at x1");
    // The lower bounds belong to the domain: the origin is opaque black, told apart from an
    // unpainted point by its alpha of 1.
    expect_rgba(color_at(*type1, 0, 0), {0, 0, 0, 1}, "type 1 at the origin");

    // Type 2: from (0, 0) to (10, 0).
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function " + GRAY_RAMP;
    // The string is left without its closing brackets so that the variant below can add more
    // entries to the same dictionary.
    auto type2 = shading_of(axial + " >>");
    ASSERT_TRUE(type2);
    expect_rgba(color_at(*type2, 5, 123), {0.5f, 0.5f, 0.5f, 1}, "type 2 halfway");
    expect_rgba(color_at(*type2, -10, 0), {0, 0, 0, 0}, "type 2 before the start");
    auto type2_ext = shading_of(axial + " /Extend [true true] /Background [0.5] >>");
    // With /Extend the parameter is held at the nearer end: x = -10 gives black and x = 30 white.
    // The /Background of 0.5 does not show, as the extended gradient covers both points.
    expect_rgba(color_at(*type2_ext, -10, 0), {0, 0, 0, 1}, "type 2 extended start");
    expect_rgba(color_at(*type2_ext, 30, 0), {1, 1, 1, 1}, "type 2 extended end");
    // The pattern matrix scales the gradient.
    expect_rgba(color_at(*type2, 10, 0, geometry::Affine::scale(2, 2)), {0.5f, 0.5f, 0.5f, 1}, "type 2 scaled");

    // Type 3: circles at the origin, radii 0 and 10.
    const std::string radial =
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 0 0 10] /Function " + GRAY_RAMP;
    auto type3 = shading_of(radial + " >>");
    ASSERT_TRUE(type3);
    // (3, 4) lies at distance 5 from the common centre, half of the end radius 10.
    expect_rgba(color_at(*type3, 3, 4), {0.5f, 0.5f, 0.5f, 1}, "type 3 at distance 5");
    expect_rgba(color_at(*type3, 12, 0), {0, 0, 0, 0}, "type 3 beyond the end");
    // The second /Extend value belongs to the end circle, so the point at distance 12 takes the
    // end colour even though the start is not extended.
    expect_rgba(color_at(*shading_of(radial + " /Extend [false true] >>"), 12, 0), {1, 1, 1, 1}, "type 3 extended");
    // Two circles side by side with no circle through the point: background.
    auto apart = shading_of(
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 10 0 1] /Background [0.2] "
        "/Function " +
        GRAY_RAMP + " >>");
    // Both circles have radius 1 and centres on y = 0, so the band they sweep reaches no further
    // than y = 1 and the point (5, 8) is outside it.
    expect_rgba(color_at(*apart, 5, 8), {0.2f, 0.2f, 0.2f, 1}, "type 3 on no circle");

    // Type 4: red, green and blue corners.
    auto type4 = shading_of(
        stream_body("/ShadingType 4 " + MESH_RGB,
                    concat({vertex(0, 0, 0, 255, 0, 0), vertex(0, 255, 0, 0, 255, 0), vertex(0, 0, 255, 0, 0, 255)})));
    ASSERT_TRUE(type4);
    // Colours are mixed by position in the triangle: green has the share x / 255 and blue y / 255,
    // and red keeps the rest, (255 - 10 - 10) / 255 = 235 / 255.
    expect_rgba(color_at(*type4, 10, 10), {235.0f / 255, 10.0f / 255, 10.0f / 255, 1}, "type 4");
    // The long edge is x + y = 255, and 200 + 200 lies beyond it.
    expect_rgba(color_at(*type4, 200, 200), {0, 0, 0, 0}, "type 4 outside");

    // Type 5: a 2 × 2 lattice whose gray is x / 100.
    auto type5 = shading_of(
        stream_body("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 2 "
                    "/Decode [0 255 0 255 0 1]",
                    Bytes{0, 0, 0, 100, 0, 255, 0, 100, 0, 100, 100, 255}));
    // The gray bytes are 0 at x = 0 and 255 at x = 100 in both rows, so (25, 60) gives 0.25
    // whichever of the two triangles covers it.
    ASSERT_TRUE(type5);
    expect_rgba(color_at(*type5, 25, 60), {0.25f, 0.25f, 0.25f, 1}, "type 5");

    // Types 6 and 7: the square 0..99 whose gray is x / 99; type 7 through a function.
    const std::string patch_dict =
        "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 255 0 255 0 1]";
    auto type6 = shading_of(stream_body("/ShadingType 6 " + patch_dict, patch_bytes(false)));
    ASSERT_TRUE(type6);
    expect_rgba(color_at(*type6, 50, 20), {50.0f / 99, 50.0f / 99, 50.0f / 99, 1}, "type 6");
    auto type7 = shading_of(stream_body("/ShadingType 7 " + patch_dict +
                                            " /Function << /FunctionType 2 /Domain [0 1] "
                                            "/C0 [1] /C1 [0] /N 1 >>",
                                        patch_bytes(true)));
    ASSERT_TRUE(type7);
    // The function runs backwards from 1 to 0 and is applied to the interpolated parameter: 1 - 50
    // / 99 = 49 / 99. Type 6 above gives 50 / 99 at the same point.
    expect_rgba(color_at(*type7, 50, 20), {49.0f / 99, 49.0f / 99, 49.0f / 99, 1}, "type 7");
}

TEST(ShadingEncode, GradientFramesAndBackground) {
    auto axial = shading_of(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Background [1 0 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>");
    ASSERT_TRUE(axial);
    pattern::ShadingPattern p;
    p.shading = std::make_shared<const Shading>(*axial);
    const auto e = p.encode();
    // (5, y) lands on s = 0.5 whatever y is.
    for (double y : {-100.0, 0.0, 42.0}) EXPECT_NEAR(e.base_transform.apply({5, y}).x, 0.5, 1e-12);
    // The frame itself does not clamp: x = -10 becomes -1. This leaves it to the evaluation to
    // tell a point before the start from one on the gradient.
    EXPECT_NEAR(e.base_transform.apply({-10, 0}).x, -1, 1e-12);
    EXPECT_EQ(e.background, (encode::Rgba{1, 0, 0, 1}));

    auto plain =
        shading_of("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function " + GRAY_RAMP + " >>");
    p.shading = std::make_shared<const Shading>(*plain);
    // Without /Background the fallback is fully transparent, not black. `p` is reused with a new
    // shading, and encode() has to reflect the one it holds at the time of the call.
    EXPECT_EQ(p.encode().background, (encode::Rgba{0, 0, 0, 0}));

    // An empty shading paints nothing anywhere.
    auto empty =
        shading_of("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [1 1 1 1] /Function " + GRAY_RAMP + " >>");
    p.shading = std::make_shared<const Shading>(*empty);
    // Start and end of the axis coincide, so the shading is the empty kind seen in the creation
    // cases. Evaluating it is allowed and gives a transparent result.
    EXPECT_EQ(p.encode().eval(3, 3), (encode::Rgba{0, 0, 0, 0}));
}

TEST(MeshSampling, PointsInsideAndLaterTrianglesWin) {
    // Gives the three corners the same colour, so a sampled value tells which triangle it came
    // from.
    auto tri = [](geometry::Point a, geometry::Point b, geometry::Point c, float color) {
        return Triangle::create(TriangleVertex{0, a, {color}}, TriangleVertex{0, b, {color}},
                                TriangleVertex{0, c, {color}});
    };
    const std::vector<Triangle> one{tri({0, 0}, {4, 0}, {0, 4}, 0.5f)};
    const auto samples = encode::sample_triangles(one, geometry::Affine::identity());
    // Every integer point of the closed triangle: 5 + 4 + 3 + 2 + 1.
    EXPECT_EQ(samples.len(), 15u);
    // (3, 1) lies on the slanted edge x + y = 4 and (4, 0) is a corner; both count as inside. (2,
    // 3) and (5, 0) are just past the edge.
    EXPECT_TRUE(samples.get(3, 1));
    EXPECT_TRUE(samples.get(4, 0));
    EXPECT_FALSE(samples.get(2, 3));
    EXPECT_FALSE(samples.get(5, 0));

    // The second triangle covers y <= x. The point (2, 1) is in both triangles and takes the later
    // colour, 0.75; (0, 2) is in the first alone and keeps 0.25.
    const std::vector<Triangle> two{tri({0, 0}, {4, 0}, {0, 4}, 0.25f), tri({0, 0}, {4, 0}, {4, 4}, 0.75f)};
    const auto both = encode::sample_triangles(two, geometry::Affine::identity());
    ASSERT_TRUE(both.get(2, 1));
    EXPECT_FLOAT_EQ((*both.get(2, 1))[0], 0.75f);
    EXPECT_FLOAT_EQ((*both.get(0, 2))[0], 0.25f);

    // Lookups round halves away from zero.
    const std::vector<Triangle> around{tri({0, -6}, {6, -6}, {6, 0}, 1)};
    // The triangle's slanted edge is y = x - 6, and (3, -3) lies right on it. Rounding 2.5 and
    // -2.5 to the even neighbour would look up (2, -2), which is outside, so the check depends on
    // the rounding rule. The empty first member means there is no function, and the samples are
    // gray values themselves.
    encode::EncodedShadingType sampled = encode::Sampled{
        std::nullopt,
        std::make_shared<const encode::SampleMap>(encode::sample_triangles(around, geometry::Affine::identity()))};
    const color::ColorSpace gray = color::ColorSpace::device_gray();
    const encode::Rgba none{0, 0, 0, 0};
    EXPECT_EQ(sampled.eval(2.5, -2.5, none, gray), (encode::Rgba{1, 1, 1, 1}));  // (3, -3): inside
    EXPECT_EQ(sampled.eval(1.4, -1.6, none, gray), none);                        // (1, -2): outside
}

// Adjacent patches whose shared edge lies on integer points leave no point
// unsampled between them, under any of these transforms.
TEST(MeshSampling, AdjacentPatchesMeetWithoutCracks) {
    const std::string patch_dict =
        "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 255 0 255 0 1]";
    // The second patch is the first moved by 99, so the two share the edge x = 99 and together
    // cover x from 0 to 198. At that edge the gray jumps from 1 back to 0, but this test looks
    // just at whether a point was sampled.
    const Bytes data = concat({patch_bytes(false), patch_bytes(false, 0, 99)});
    auto mesh = shading_of(stream_body("/ShadingType 6 " + patch_dict, data));
    ASSERT_TRUE(mesh);
    // The transforms scale by positive factors without turning, so the two corners mapped below
    // are still the lowest and highest points of the covered area.
    const geometry::Affine transforms[] = {geometry::Affine::identity(), geometry::Affine::scale(0.37, 0.37),
                                           geometry::Affine{0.1, 0, 0, 0.1, 0.3, 0.7}, geometry::Affine::scale(3, 3)};
    for (const auto& m : transforms) {
        pattern::ShadingPattern p;
        p.shading = std::make_shared<const Shading>(*mesh);
        p.matrix = m;
        const auto e = p.encode();
        const auto& samples = *std::get<encode::Sampled>(e.shading_type.value).samples;
        const geometry::Point lo = m.apply({0, 0}), hi = m.apply({198, 99});
        std::size_t missing = 0;
        // Ceil and floor keep the loop to integer points inside the mapped area. The third
        // transform gives x from 0.3 to 20.1 and y from 0.7 to 10.6, so x runs from 1 to 20 and y
        // from 1 to 10.
        for (int y = static_cast<int>(std::ceil(lo.y)); y <= static_cast<int>(std::floor(hi.y)); ++y) {
            for (int x = static_cast<int>(std::ceil(lo.x)); x <= static_cast<int>(std::floor(hi.x)); ++x) {
                if (!samples.get(x, y)) ++missing;
            }
        }
        EXPECT_EQ(missing, 0u) << "transform scale " << m.a;
    }
}

// A mesh far larger than any page is sampled within bounded memory and work.
TEST(HostileShadings, HugeMeshesStayBounded) {
    // The fourth vertex has flag 2 and joins the first and third points, which completes the
    // square 0..255. The scale below stretches it to 255 million units a side.
    auto mesh = shading_of(stream_body("/ShadingType 4 " + MESH_RGB,
                                       concat({vertex(0, 0, 0, 255, 0, 0), vertex(0, 255, 0, 0, 255, 0),
                                               vertex(0, 0, 255, 0, 0, 255), vertex(2, 255, 255, 0, 0, 0)})));
    ASSERT_TRUE(mesh);
    pattern::ShadingPattern p;
    p.shading = std::make_shared<const Shading>(*mesh);
    p.matrix = geometry::Affine::scale(1e6, 1e6);
    folivane_support::log::ScopedCapture cap;
    const auto whole = p.encode();
    const auto& samples = *std::get<encode::Sampled>(whole.shading_type.value).samples;
    // Each sample holds three values, red, green and blue, because the mesh has no function. The
    // limit counts values and not points, hence the factor.
    EXPECT_LE(samples.len() * 3, encode::MAX_SAMPLE_VALUES);
    EXPECT_TRUE(cap->contains("mesh shading too large to sample; it is not drawn"));
    // With the region being painted, only that region is sampled, in full.
    const auto region = p.encode(geometry::Rect{1000, 1000, 1100, 1050});
    const auto& part = *std::get<encode::Sampled>(region.shading_type.value).samples;
    // The region spans 1000 to 1100 by 1000 to 1050, which is 101 by 51 integer points with both
    // ends included. The upper bound leaves room for a margin of three more points in each
    // direction.
    EXPECT_GE(part.len(), 101u * 51u);
    EXPECT_LE(part.len(), 104u * 54u);

    // Many patches are tessellated more coarsely, within the triangle limit.
    const std::string patch_dict =
        "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 255 0 255 0 1]";
    // At the 722 triangles that to_triangles gives for one patch, 3000 patches would come to
    // 2,166,000, so the patches must be split into fewer pieces.
    Bytes many;
    const Bytes one = patch_bytes(false);
    for (int i = 0; i < 3000; ++i) many.insert(many.end(), one.begin(), one.end());
    auto patches = shading_of(stream_body("/ShadingType 6 " + patch_dict, many));
    ASSERT_TRUE(patches);
    // Reading keeps each patch; the reduction applies when the pattern is encoded and does not
    // drop data from the shading.
    EXPECT_EQ(std::get<CoonsPatchMesh>(*patches->shading_type).patches.size(), 3000u);
    pattern::ShadingPattern pp;
    pp.shading = std::make_shared<const Shading>(*patches);
    // The 99 wide square shrinks to just under 5 device units. The colour ramp is linear, so even
    // a coarse split has to give the right gray at the sample point.
    pp.matrix = geometry::Affine::scale(0.05, 0.05);
    // Device (2, 1) is the patch point (40, 20).
    expect_rgba(pp.encode().eval(2, 1), {40.0f / 99, 40.0f / 99, 40.0f / 99, 1}, "coarse tessellation");
}

}  // namespace shading_test
