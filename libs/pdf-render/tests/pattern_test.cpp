// Shading and tiling pattern paints: placement, repetition, opacity, the
// colours of uncoloured patterns, and the bounds on hostile patterns.
#include <gtest/gtest.h>

#include "render_test_util.hpp"

namespace pattern_test {

namespace {

using namespace render_test;

std::string tiling_doc(const std::string& entries, const std::string& cell, const std::string& use,
                       const std::string& extra_resources = "") {
    PdfBuilder b;
    const auto pattern = b.add_stream("/Type /Pattern /PatternType 1 /TilingType 1 /Resources << >> " + entries, cell);
    return finish(b, PageSpec{use, "/Pattern << /P " + PdfBuilder::ref(pattern) + " >> " + extra_resources});
}

std::string shading_doc(const std::string& shading, const std::string& use, const std::string& gs = "") {
    PdfBuilder b;
    const auto sh = b.add("<< " + shading + " >>");
    const auto pattern = b.add("<< /Type /Pattern /PatternType 2 /Shading " + PdfBuilder::ref(sh) + " >>");
    std::string res =
        "/Pattern << /P " + PdfBuilder::ref(pattern) + " >> /Shading << /S " + PdfBuilder::ref(sh) + " >>";
    if (!gs.empty()) res += " /ExtGState << /G " + PdfBuilder::ref(b.add(gs)) + " >>";
    return finish(b, PageSpec{use, res});
}

const std::array<int, 4> WHITE{255, 255, 255, 255};
const std::array<int, 4> RED{255, 0, 0, 255};

TEST(TilingPattern, ScaledCellRepeatsEveryStepInDevicePixels) {
    // BBox [0 0 10 10], steps of 10, scaled by 2: a 20-pixel cell whose
    // lower left quarter is red, repeated every 20 device pixels.
    const Image img = render(tiling_doc("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [2 0 0 2 0 0]",
                                        "1 0 0 rg 0 0 5 5 re f", "/Pattern cs /P scn 0 0 100 100 re f"));
    ASSERT_EQ(img.width, 100);
    for (int cell = 0; cell < 5; ++cell) {
        SCOPED_TRACE(cell);
        // Device y grows downwards: the red quarter of each cell is its
        // lower left, pixels 0..9 of the cell's columns and 10..19 of its rows
        // counted from the top of the cell.
        EXPECT_EQ(img.at(cell * 20 + 5, 95), RED);
        EXPECT_EQ(img.at(cell * 20 + 15, 95), WHITE);
        EXPECT_EQ(img.at(cell * 20 + 5, 85), WHITE);
        EXPECT_EQ(img.at(5, 95 - cell * 20), RED);
    }
}

TEST(TilingPattern, ContentBeyondTheFirstStepWrapsIntoEveryCell) {
    // BBox [0 0 20 20] with steps of 10: a square drawn at (12, 12), in the
    // next step, shows in every repetition at (2, 2).
    const Image img = render(tiling_doc("/PaintType 1 /BBox [0 0 20 20] /XStep 10 /YStep 10", "1 0 0 rg 12 12 4 4 re f",
                                        "/Pattern cs /P scn 0 0 100 100 re f"));
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(img.at(i * 10 + 3, 100 - (i * 10 + 3) - 1), RED);
        EXPECT_EQ(img.at(i * 10 + 8, 100 - (i * 10 + 3) - 1), WHITE);
    }
}

TEST(TilingPattern, UncolouredPatternTakesTheFillOrStrokeColour) {
    const Image img = render(tiling_doc("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", "0 0 10 10 re f",
                                        "/C cs 0 0 1 /P scn 0 0 100 50 re f /C CS 0 1 0 /P SCN 20 w 0 75 m 100 75 l S",
                                        "/ColorSpace << /C [/Pattern /DeviceRGB] >>"));
    EXPECT_EQ(img.at(50, 75), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(img.at(50, 25), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(TilingPattern, HostileGeometryIsBounded) {
    struct Case {
        const char* name;
        std::string entries;
    };
    const Case cases[] = {
        // A BBox a hundred thousand steps wide would ask for 10^10 copies.
        {"copies", "/PaintType 1 /BBox [0 0 100000 100000] /XStep 1 /YStep 1"},
        // A step of a million pixels would ask for a 65535-pixel cell.
        {"cell size", "/PaintType 1 /BBox [0 0 10 10] /XStep 1000000 /YStep 1000000"},
        {"zero step", "/PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 0"},
        {"empty box", "/PaintType 1 /BBox [0 0 0 0] /XStep 10 /YStep 10"},
        {"negative step", "/PaintType 1 /BBox [0 0 10 10] /XStep -10 /YStep -10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = render(tiling_doc(c.entries, "1 0 0 rg 0 0 5 5 re f", "/Pattern cs /P scn 0 0 100 100 re f"));
        ASSERT_EQ(img.width, 100);
    }
    // With a negative step the cells still tile with the absolute step.
    const Image neg = render(tiling_doc("/PaintType 1 /BBox [0 0 10 10] /XStep -10 /YStep -10",
                                        "1 0 0 rg 0 0 10 10 re f", "/Pattern cs /P scn 0 0 100 100 re f"));
    EXPECT_EQ(neg.at(55, 45), RED);
}

TEST(TilingPattern, StepLargerThanThePageShowsEachCopyWhereItFalls) {
    // Steps of 300 on a 100-unit page: only a window of the tiling is drawn,
    // and it straddles a step boundary at (50, 50). The square at the
    // cell's upper right corner ends at the boundary, the next copy's lower
    // left square starts there.
    const Image img =
        render(tiling_doc("/PaintType 1 /BBox [0 0 300 300] /XStep 300 /YStep 300 /Matrix [1 0 0 1 -250 -250]",
                          "1 0 0 rg 0 0 20 20 re f 280 280 20 20 re f", "/Pattern cs /P scn 0 0 100 100 re f"));
    ASSERT_EQ(img.width, 100);
    auto at = [&](int x, int y) { return img.at(x, 100 - y - 1); };
    EXPECT_EQ(at(60, 60), RED);
    EXPECT_EQ(at(40, 40), RED);
    EXPECT_EQ(at(60, 40), WHITE);
    EXPECT_EQ(at(20, 20), WHITE);
    EXPECT_EQ(at(80, 80), WHITE);
    // The same tiling seen through a small rectangle far from the boundary.
    const Image part =
        render(tiling_doc("/PaintType 1 /BBox [0 0 300 300] /XStep 300 /YStep 300 /Matrix [1 0 0 1 -250 -250]",
                          "1 0 0 rg 0 0 20 20 re f 280 280 20 20 re f", "/Pattern cs /P scn 55 55 10 10 re f"));
    EXPECT_EQ(part.at(60, 100 - 60 - 1), RED);
    EXPECT_EQ(part.at(70, 100 - 70 - 1), WHITE);
}

TEST(ShadingPattern, UndefinedAreasLeaveThePageAndOpacityHalvesAlpha) {
    // An axial shading from x = 40 to 60 without extension: black to black,
    // so painted pixels are black and the rest of the page stays white.
    const std::string axial =
        "/ShadingType 2 /ColorSpace /DeviceGray /Coords [40 0 60 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [0] /C1 [0] /N 1 >>";
    const Image img = render(shading_doc(axial, "/Pattern cs /P scn 0 0 100 100 re f"));
    EXPECT_EQ(img.at(20, 50), WHITE);
    EXPECT_EQ(img.at(50, 50), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(img.at(80, 50), WHITE);
    // With fill alpha 0.5 black paints grey.
    const Image half = render(shading_doc(axial, "/G gs /Pattern cs /P scn 0 0 100 100 re f", "<< /ca 0.5 >>"));
    EXPECT_NEAR(half.at(50, 50)[0], 128, 1);
}

TEST(ShadingPattern, ShPaintsTheClipAndTheBBoxClipsIt) {
    const std::string radial =
        "/ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 200] /BBox [0 0 50 100] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >>";
    const Image img = render(shading_doc(radial, "q 0 0 100 100 re W n /S sh Q"));
    EXPECT_EQ(img.at(25, 50), RED);
    EXPECT_EQ(img.at(75, 50), WHITE);
}

TEST(ShadingPattern, MeshFarBeyondTheCanvasIsSampledOnlyOverIt) {
    // A triangle with coordinates of millions of points: only the canvas
    // is sampled, so this renders at once and covers the page.
    PdfBuilder b;
    std::string d;
    auto vertex = [&](double x, double y) {
        d.push_back(0);
        for (double v : {x, y}) {
            const auto n = static_cast<std::uint32_t>((v + 1e7) / 2e7 * 4294967295.0);
            for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<char>((n >> s) & 255));
        }
        d.push_back(static_cast<char>(255));
    };
    vertex(-1e7, -1e7);
    vertex(1e7, -1e7);
    vertex(0, 1e7);
    const auto sh = b.add_stream(
        "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 32 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [-10000000 10000000 -10000000 10000000 0 1]",
        d);
    const Image img =
        render(finish(b, PageSpec{"0 0 1 rg 0 0 100 100 re f /S sh", "/Shading << /S " + PdfBuilder::ref(sh) + " >>"}));
    ASSERT_EQ(img.width, 100);
    EXPECT_EQ(img.at(50, 50), WHITE);
}

}  // namespace

}  // namespace pattern_test
