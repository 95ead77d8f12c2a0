/*
 * Builds codestreams in memory, splits their tiles with build::build and compares the resulting
 * rectangles, precincts and code-blocks with numbers worked out here by separate arithmetic.
 * make() turns a Case into bytes, j2c::parse reads the header, tile::parse the tiles, and
 * build::build fills a DecompositionStorage whose start and end indices link sub-bands, precincts
 * and code-blocks. The tests call no packet reader, so they see the storage as build leaves it.
 * The later tests also use altered or hand-made tiles to reach the grid limits and the ByteBudget
 * refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace partition_test {

namespace {

using namespace jpx_fixture;
namespace j2k = folivane_jpeg2000;
namespace build = j2k::j2c::build;

// Needs b > 0. C++ division truncates towards zero, which already rounds a negative quotient up:
// ceil_div(-1, 2) is -(1 / 2) = 0. Negative numerators arise when a band offset is subtracted from
// a tile that starts at 0.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// The negative branch rounds the magnitude up before negating: floor_div(-3, 2) is -((3 + 1) / 2)
// = -2, where plain division would give -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Case {
    std::string name;
    Geometry g;
    unsigned nl;
    unsigned xcb, ycb;                // coded exponents (size 2^(x+2))
    // One byte per resolution, lowest first, so a non-empty list needs nl + 1 entries; 0x21 means
    // PPx 1 and PPy 2. Above resolution 0 both halves must be at least 1, since the test subtracts
    // 1 from them as unsigned values.
    std::vector<unsigned> precincts;  // PPx | PPy << 4 per resolution, empty for the default 15
};

std::vector<Case> cases() {
    std::vector<Case> c;
    auto geo = [](std::uint32_t xsiz, std::uint32_t ysiz, std::uint32_t xo, std::uint32_t yo, std::uint32_t tw,
                  std::uint32_t th, std::uint32_t to_x, std::uint32_t to_y, unsigned xr = 1, unsigned yr = 1) {
        Geometry g;
        g.xsiz = xsiz, g.ysiz = ysiz, g.xosiz = xo, g.yosiz = yo, g.xtsiz = tw, g.ytsiz = th, g.xtosiz = to_x,
        g.ytosiz = to_y;
        g.components = {{7, xr, yr}};
        return g;
    };
    c.push_back({"plain", geo(64, 64, 0, 0, 64, 64, 0, 0), 3, 2, 2, {}});
    c.push_back({"odd offsets", geo(20, 17, 3, 5, 20, 17, 0, 0), 2, 0, 0, {0x11, 0x22, 0x33}});
    // 6 x 7 tiles: (301 - 7) / 50 and (203 - 5) / 30, both rounded up. The image offset cuts the
    // first row and column.
    c.push_back({"odd offsets and tiles", geo(301, 203, 13, 7, 50, 30, 7, 5), 4, 2, 1, {0x11, 0x32, 0x33, 0x44, 0x55}});
    c.push_back({"precinct exponent 0 at resolution 0", geo(37, 29, 5, 4, 37, 29, 0, 0), 2, 1, 1, {0x00, 0x11, 0x22}});
    // The coded 64-sample code-blocks are cut to the precinct: 4 samples at resolution 0, and 2 in
    // the bands of resolution 1, where a precinct covers half as much.
    c.push_back(
        {"code-blocks larger than precincts", geo(64, 48, 0, 0, 64, 48, 0, 0), 3, 4, 4, {0x22, 0x22, 0x33, 0x33}});
    // The tile is the single sample (3,3)-(4,4). Halving gives 2 to 2, then 1 to 1, so resolutions
    // 0 to 2 are empty, and at resolution 3 only the band with offsets (1, 1) holds the sample.
    c.push_back({"empty resolutions", geo(4, 4, 3, 3, 4, 4, 0, 0), 3, 0, 0, {}});
    // A tile at x 0 keeps one column at each resolution, while the one at x 1 to 2 is already
    // empty after one halving (1 to 1).
    c.push_back({"one-pixel-wide tiles", geo(9, 40, 0, 0, 1, 7, 0, 0), 5, 0, 0, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11}});
    c.push_back({"subsampled component", geo(67, 45, 1, 3, 67, 45, 0, 0, 2, 3), 2, 1, 3, {0x21, 0x32, 0x43}});
    // The x range crosses 65536, so coordinates held in 16 bits would wrap.
    c.push_back({"big offsets", geo(70000, 30, 65531, 3, 70000, 30, 0, 0), 4, 3, 0, {0x11, 0x22, 0x33, 0x44, 0x55}});
    return c;
}

Bytes make(const Case& c) {
    Bytes cod;
    // The first byte's low bit announces the precinct bytes that coding_params appends, so it must
    // follow whether the list is empty. The 2 is the layer count that the code-block check below
    // relies on.
    cod.u8(c.precincts.empty() ? 0 : 1).u8(0).u16(2).u8(0).append(coding_params(c.nl, c.xcb, c.ycb, c.precincts));
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body(c.g)).segment(0x52, cod).segment(0x5C, qcd_body(c.nl));
    // Tiles are counted from the tile grid's origin, not the image offset, and a partial last tile
    // counts as one.
    const std::uint64_t nx = (c.g.xsiz - c.g.xtosiz + c.g.xtsiz - 1) / c.g.xtsiz;
    const std::uint64_t ny = (c.g.ysiz - c.g.ytosiz + c.g.ytsiz - 1) / c.g.ytsiz;
    for (std::uint32_t t = 0; t < nx * ny; ++t) b.append(tile_part(t));
    return b.append(eoc());
}

// ISO/IEC 15444-1 B.5 to B.7 written out directly: tile-component,
// resolution and sub-band rectangles by their own equations, precinct and
// code-block counts by walking the partitions.
TEST(Partition, CountsFollowTheStandardsFormulas) {
    for (const auto& c : cases()) {
        j2k::j2c::DecodeOptions o;
        const Bytes bytes = make(c);
        auto image = j2k::j2c::parse(bytes.v, o);
        ASSERT_TRUE(image) << c.name << ": " << j2k::error::to_string(image.error());
        j2k::reader::BitReader r(image->codestream);
        // One budget serves the tile parser and the builds of all tiles in the case.
        j2k::j2c::ByteBudget budget(o.byte_budget);
        auto tiles = j2k::j2c::tile::parse(r, image->header, budget);
        ASSERT_TRUE(tiles) << c.name;
        const auto& comp = c.g.components[0];
        for (const auto& t : *tiles) {
            // Fresh storage for each tile, so indices and coefficient offsets start at 0.
            j2k::j2c::decode::DecompositionStorage s;
            ASSERT_TRUE(build::build(t, s, 0, budget)) << c.name;
            ASSERT_EQ(s.tile_decompositions.size(), 1u);
            const auto& td = s.tile_decompositions[0];
            ASSERT_EQ(td.decompositions_end - td.decompositions_start, c.nl);
            const std::int64_t tcx0 = ceil_div(t.rect.x0, comp.xr), tcx1 = ceil_div(t.rect.x1, comp.xr);
            const std::int64_t tcy0 = ceil_div(t.rect.y0, comp.yr), tcy1 = ceil_div(t.rect.y1, comp.yr);
            // Running total over the bands in build order; it shows that their coefficient ranges
            // follow each other without gap or overlap.
            std::size_t coefficients = 0;
            for (unsigned res = 0; res <= c.nl; ++res) {
                const unsigned ppx = c.precincts.empty() ? 15 : c.precincts[res] & 15;
                const unsigned ppy = c.precincts.empty() ? 15 : c.precincts[res] >> 4;
                const std::int64_t div = std::int64_t{1} << (c.nl - res);
                const std::int64_t rx0 = ceil_div(tcx0, div), rx1 = ceil_div(tcx1, div);
                const std::int64_t ry0 = ceil_div(tcy0, div), ry1 = ceil_div(tcy1, div);
                const auto rt = j2k::j2c::tile::ResolutionTile::make(t, 0, static_cast<std::uint8_t>(res));
                EXPECT_EQ(rt.rect, (j2k::j2c::tile::Rect{std::uint32_t(rx0), std::uint32_t(ry0), std::uint32_t(rx1),
                                                         std::uint32_t(ry1)}));
                std::int64_t npx = 0, npy = 0;
                // An empty resolution has no precincts, but the formula alone could report one:
                // for 1 to 1 with exponent 15 it gives 1 - 0 = 1.
                if (rx1 > rx0 && ry1 > ry0) {
                    // Precincts are anchored at coordinate 0, not at the tile, so both ends round
                    // outwards: 1 to 5 with exponent 1 gives 3 - 0 = 3 columns.
                    npx = ceil_div(rx1, std::int64_t{1} << ppx) - floor_div(rx0, std::int64_t{1} << ppx);
                    npy = ceil_div(ry1, std::int64_t{1} << ppy) - floor_div(ry0, std::int64_t{1} << ppy);
                }
                ASSERT_EQ(rt.num_precincts(), std::uint64_t(npx * npy)) << c.name << " res " << res;

                // The bands of this resolution with their (xob, yob) and level nb.
                struct Band {
                    std::uint32_t index;
                    int xob, yob;
                };
                std::vector<Band> bands;
                // Resolutions 0 and 1 share the deepest level, because both come from the last
                // split. With two levels, nb is 2, 2, 1 for resolutions 0, 1, 2.
                const unsigned nb = res == 0 ? c.nl : c.nl - res + 1;
                if (res == 0) {
                    bands.push_back({td.ll_sub_band, 0, 0});
                } else {
                    // Resolution 0 has no decomposition of its own, hence the - 1. The
                    // decomposition's rectangle is that of the resolution it rebuilds, not of its
                    // bands.
                    const auto& d = s.decompositions[td.decompositions_start + res - 1];
                    EXPECT_EQ(d.x0, rx0);
                    EXPECT_EQ(d.x1, rx1);
                    bands.push_back({d.sub_bands[0], 1, 0});
                    bands.push_back({d.sub_bands[1], 0, 1});
                    bands.push_back({d.sub_bands[2], 1, 1});
                }
                // Precinct exponents are given in resolution samples. The bands above resolution 0
                // have half that density, so the same precinct spans half as many band samples.
                const unsigned bppx = res == 0 ? ppx : ppx - 1, bppy = res == 0 ? ppy : ppy - 1;
                const unsigned xcb = std::min(c.xcb + 2, bppx), ycb = std::min(c.ycb + 2, bppy);
                for (const auto& band : bands) {
                    const auto& sb = s.sub_bands[band.index];
                    // Without decomposition levels nb is 0, and nb - 1 would wrap to an invalid
                    // shift count.
                    const std::int64_t half = nb == 0 ? 0 : std::int64_t{1} << (nb - 1);
                    const std::int64_t full = std::int64_t{1} << nb;
                    // With x from 3 to 20 at level 1, offset 0 gives 2 to 10 and offset 1 gives 1
                    // to 10: 8 + 9 columns, the 17 of the tile.
                    const std::int64_t bx0 = ceil_div(tcx0 - half * band.xob, full),
                                       bx1 = ceil_div(tcx1 - half * band.xob, full);
                    const std::int64_t by0 = ceil_div(tcy0 - half * band.yob, full),
                                       by1 = ceil_div(tcy1 - half * band.yob, full);
                    EXPECT_EQ(sb.x0, bx0) << c.name;
                    EXPECT_EQ(sb.x1, bx1) << c.name;
                    EXPECT_EQ(sb.y0, by0) << c.name;
                    EXPECT_EQ(sb.y1, by1) << c.name;
                    EXPECT_EQ(sb.coefficients_start, coefficients);
                    coefficients += std::size_t((bx1 - bx0) * (by1 - by0));
                    EXPECT_EQ(sb.coefficients_end, coefficients);
                    // Each band has an entry for every precinct of its resolution, even where the
                    // band is empty, so one precinct number fits all three bands.
                    ASSERT_EQ(sb.precincts_end - sb.precincts_start, std::uint64_t(npx * npy));
                    // Walk the precincts of the band and count code-block cells in each.
                    const std::int64_t p0x = floor_div(rx0, std::int64_t{1} << ppx),
                                       p0y = floor_div(ry0, std::int64_t{1} << ppy);
                    for (std::int64_t j = 0; j < npy; ++j) {
                        for (std::int64_t i = 0; i < npx; ++i) {
                            // Precincts are stored row by row; the counts asserted above keep this
                            // index in range.
                            const auto& p = s.precincts[sb.precincts_start + j * npx + i];
                            // The precinct's absolute cell in band coordinates, clipped to the
                            // band. For 1 to 5 with exponent 1, the three columns are 1 to 2, 2 to
                            // 4 and 4 to 5.
                            const std::int64_t ax0 = std::max((p0x + i) << bppx, bx0),
                                               ax1 = std::min((p0x + i + 1) << bppx, bx1);
                            const std::int64_t ay0 = std::max((p0y + j) << bppy, by0),
                                               ay1 = std::min((p0y + j + 1) << bppy, by1);
                            std::int64_t count = 0;
                            // A precinct can miss a band altogether; the rounded difference is
                            // only a cell count when the clipped range is not empty.
                            if (ax0 < ax1 && ay0 < ay1)
                                count =
                                    (ceil_div(ax1, std::int64_t{1} << xcb) - floor_div(ax0, std::int64_t{1} << xcb)) *
                                    (ceil_div(ay1, std::int64_t{1} << ycb) - floor_div(ay0, std::int64_t{1} << ycb));
                            ASSERT_EQ(p.code_blocks_end - p.code_blocks_start, count) << c.name << " res " << res;
                            std::uint64_t area = 0;
                            for (auto k = p.code_blocks_start; k < p.code_blocks_end; ++k) {
                                const auto& cb = s.code_blocks[k];
                                ASSERT_LT(cb.x0, cb.x1);
                                ASSERT_LT(cb.y0, cb.y1);
                                ASSERT_LE(cb.x1 - cb.x0, 1u << xcb);
                                // Two layers come from the COD segment in make(), and 3 is the
                                // length-field state before any packet has changed it.
                                EXPECT_EQ(cb.layers_end - cb.layers_start, 2u);
                                EXPECT_EQ(cb.l_block, 3);
                                area += std::uint64_t(cb.x1 - cb.x0) * (cb.y1 - cb.y0);
                            }
                            // The code-blocks tile the precinct's part of the band exactly.
                            if (count) {
                                EXPECT_EQ(area, std::uint64_t((ax1 - ax0) * (ay1 - ay0)));
                            }
                        }
                    }
                }
            }
            // The last stored band must also be the last one checked, so no band with coefficients
            // follows it.
            EXPECT_EQ(s.sub_bands.back().coefficients_end, coefficients) << c.name;
        }
    }
}

TEST(Partition, HandCountedOddOffsets) {
    // Tile (3,5)-(20,17), two levels, 4x4 code-blocks, PP (1,1) at resolution 0:
    // resolution 0 is (1,2)-(5,5): 3 x 2 precincts of 2 x 2, each holding one code-block.
    const Case c{"",
                 [] {
                     Geometry g;
                     g.xsiz = 20, g.ysiz = 17, g.xosiz = 3, g.yosiz = 5, g.xtsiz = 20, g.ytsiz = 17;
                     return g;
                 }(),
                 2,
                 0,
                 0,
                 {0x11, 0x22, 0x33}};
    const Bytes bytes = make(c);
    j2k::j2c::DecodeOptions o;
    auto image = j2k::j2c::parse(bytes.v, o);
    ASSERT_TRUE(image);
    j2k::reader::BitReader r(image->codestream);
    j2k::j2c::ByteBudget budget(o.byte_budget);
    auto tiles = j2k::j2c::tile::parse(r, image->header, budget);
    ASSERT_TRUE(tiles);
    const auto rt = j2k::j2c::tile::ResolutionTile::make((*tiles)[0], 0, 0);
    EXPECT_EQ(rt.num_precincts_x(), 3u);
    EXPECT_EQ(rt.num_precincts_y(), 2u);
    j2k::j2c::decode::DecompositionStorage s;
    ASSERT_TRUE(build::build((*tiles)[0], s, 0, budget));
    const auto& ll = s.sub_bands[s.tile_decompositions[0].ll_sub_band];
    EXPECT_EQ(ll.precincts_end - ll.precincts_start, 6u);
    for (auto p = ll.precincts_start; p < ll.precincts_end; ++p)
        EXPECT_EQ(s.precincts[p].code_blocks_end - s.precincts[p].code_blocks_start, 1u);
    // Precinct starts on the reference grid: the first column, which the tile
    // cuts (1 * 4 is not a multiple of 8), starts where the tile does; the
    // first row is aligned (2 * 4) and starts at its own multiple of 8.
    auto positions = rt.precincts(budget);
    ASSERT_TRUE(positions);
    // Three columns per row, so index 3 opens the second row.
    ASSERT_EQ(positions->size(), 6u);
    EXPECT_EQ((*positions)[0].x, 3u);
    EXPECT_EQ((*positions)[0].y, 8u);
    EXPECT_EQ((*positions)[1].x, 8u);   // column 1 of 2^(1+2) on the grid
    EXPECT_EQ((*positions)[3].y, 16u);  // row 2 (absolute) of 8
}

TEST(Partition, PrecinctGridsThatCannotBeFormed) {
    j2k::j2c::tile::Tile t;
    t.rect = {0, 0, 64, 64};
    j2k::j2c::codestream::ComponentInfo info;
    info.size_info = {8, 1, 1, false};
    info.coding_style.parameters.num_decomposition_levels = 20;
    info.coding_style.parameters.num_resolution_levels = 21;
    info.coding_style.parameters.precinct_exponents.assign(21, {15, 15});
    t.component_infos = {info};
    j2k::j2c::ByteBudget budget(1 << 20);
    // 15 + 20 - 3 reaches 32.
    EXPECT_FALSE(j2k::j2c::tile::ResolutionTile::make(t, 0, 3).precincts(budget));
    // 15 + 20 - 4 = 31 still fits a 32-bit shift.
    EXPECT_TRUE(j2k::j2c::tile::ResolutionTile::make(t, 0, 4).precincts(budget));
    // Above resolution 0 an exponent of 0 cannot be halved for the bands. The sum 0 + 20 - 5 stays
    // far below 32, so the size limit is not what fails here.
    t.component_infos[0].coding_style.parameters.precinct_exponents[5] = {0, 3};
    auto bad = j2k::j2c::tile::ResolutionTile::make(t, 0, 5).precincts(budget);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), j2k::DecodeError(j2k::error::DecodingError::InvalidPrecinct));
}

TEST(Partition, BuildChargesTheBudget) {
    // A 1024 x 1024 tile in 4 x 4 code-blocks: about 65,000 code-blocks.
    const Case c{"",
                 [] {
                     Geometry g;
                     g.xsiz = g.ysiz = g.xtsiz = g.ytsiz = 1024;
                     return g;
                 }(),
                 1,
                 0,
                 0,
                 {}};
    const Bytes bytes = make(c);
    j2k::j2c::DecodeOptions o;
    auto image = j2k::j2c::parse(bytes.v, o);
    ASSERT_TRUE(image);
    j2k::reader::BitReader r(image->codestream);
    j2k::j2c::ByteBudget budget(o.byte_budget);
    auto tiles = j2k::j2c::tile::parse(r, image->header, budget);
    ASSERT_TRUE(tiles);
    j2k::j2c::decode::DecompositionStorage s;
    // 1 MiB leaves 16 bytes for each of the 65,536 code-blocks; the 64 MiB below leave 1024.
    j2k::j2c::ByteBudget small(1 << 20);
    auto built = build::build((*tiles)[0], s, 0, small);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), j2k::DecodeError(j2k::error::ValidationError::ImageTooLarge));
    j2k::j2c::ByteBudget enough(64 << 20);
    EXPECT_TRUE(build::build((*tiles)[0], s, 0, enough));

    // A 45 x 4e9 tile is refused before any code-block is made.
    j2k::j2c::tile::Tile huge = (*tiles)[0];
    // About 12 billion 4 x 4 code-blocks, far beyond 256 MiB.
    huge.rect = {0, 0, 45, 0xFF020021};
    // Drops the successful build's code-blocks; otherwise the final check for an empty list would
    // fail whatever the refused build did.
    s.clear();
    j2k::j2c::ByteBudget budget256(256 << 20);
    auto refused = build::build(huge, s, 0, budget256);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), j2k::DecodeError(j2k::error::ValidationError::ImageTooLarge));
    EXPECT_TRUE(s.code_blocks.empty());
}

}  // namespace

}  // namespace partition_test
