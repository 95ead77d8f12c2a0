#include <gtest/gtest.h>

#include "fixture.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace tile_test {

namespace {

using namespace jpx_fixture;
namespace j2k = folivane_jpeg2000;
using j2k::error::TileError;

// The image and tiles view the bytes, so the result owns them (a moved
// vector keeps its buffer).
struct Parsed {
    std::vector<std::uint8_t> bytes;
    j2k::Image image;
    std::vector<j2k::j2c::tile::Tile> tiles;
};

std::expected<Parsed, j2k::DecodeError> parse(const Bytes& b, j2k::j2c::DecodeOptions o = {}) {
    Parsed p;
    p.bytes = b.v;
    auto image = j2k::j2c::parse(p.bytes, o);
    if (!image) return std::unexpected(image.error());
    j2k::reader::BitReader r(image->codestream);
    j2k::j2c::ByteBudget budget(o.byte_budget);
    auto tiles = j2k::j2c::tile::parse(r, image->header, budget);
    if (!tiles) return std::unexpected(tiles.error());
    p.image = std::move(*image);
    p.tiles = std::move(*tiles);
    return p;
}

Geometry grid(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    Geometry g;
    g.xsiz = w, g.ysiz = h, g.xtsiz = tw, g.ytsiz = th;
    return g;
}

TEST(TileParts, OnlyTilesWithTilePartsSortedByIndex) {
    // A 2^32 - 1 tile grid made of few header bytes keeps no record per grid cell.
    Geometry g = grid(0xFFFFFFFF, 1, 1, 1);
    Bytes b = main_header(g, 0);
    b.append(tile_part(60000)).append(tile_part(5)).append(tile_part(60000, {}, {1, 2, 3}, 1, 2)).append(eoc());
    auto p = parse(b);
    ASSERT_TRUE(p) << j2k::error::to_string(p.error());
    ASSERT_EQ(p->tiles.size(), 2u);
    EXPECT_EQ(p->tiles[0].index, 5u);
    EXPECT_EQ(p->tiles[1].index, 60000u);
    ASSERT_EQ(p->tiles[1].tile_parts.size(), 2u);
    EXPECT_EQ(p->tiles[1].tile_parts[1].data.len(), 3u);
    EXPECT_EQ(p->tiles[1].tile_parts[1].part_index, 1);
    EXPECT_EQ(p->tiles[1].rect, (j2k::j2c::tile::Rect{60000, 0, 60001, 1}));
}

TEST(TileParts, TileRectanglesClippedToTheImage) {
    Geometry g = grid(100, 60, 40, 30);
    g.xosiz = 13, g.yosiz = 7, g.xtosiz = 5, g.ytosiz = 2;
    Bytes b = main_header(g, 0);
    for (unsigned t = 0; t < 6; ++t) b.append(tile_part(t));
    auto p = parse(b.append(eoc()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->tiles.size(), 6u);
    EXPECT_EQ(p->tiles[0].rect, (j2k::j2c::tile::Rect{13, 7, 45, 32}));
    EXPECT_EQ(p->tiles[5].rect, (j2k::j2c::tile::Rect{85, 32, 100, 60}));
}

TEST(TileParts, HeaderOverridesFollowThePrecedenceOfTheStandard) {
    Geometry g;
    g.components = {{7, 1, 1}, {7, 1, 1}, {7, 1, 1}};
    Bytes main_extra;
    main_extra.segment(0x53, Bytes().u8(2).u8(0).append(coding_params(1, 1, 1)));
    Bytes b = main_header(g, 1, main_extra);
    // Tile 0: COD with 3 levels (and a progression, layers and MCT), COC for component 1,
    // QCD with 10 step sizes, RGN for component 0, a POC.
    Bytes th;
    th.segment(0x52, cod_body(3, 4, 2, {}, 0x02));
    th.segment(0x53, Bytes().u8(1).u8(0).append(coding_params(2)));
    th.segment(0x5C, qcd_body(3, 3));
    th.segment(0x5E, Bytes().u8(0).u8(0).u8(5));
    th.segment(0x5F, Bytes().raw({0, 0}).u16(2).raw({3, 3, 1}));
    th.segment(0x58, Bytes().u8(0).u8(0x05));  // PLT is passed over
    b.append(tile_part(0, th));
    g.xsiz = 16;
    auto p = parse(b.append(eoc()));
    ASSERT_TRUE(p) << j2k::error::to_string(p.error());
    const auto& t = p->tiles[0];
    EXPECT_EQ(t.num_layers, 4);
    EXPECT_EQ(t.progression_order, j2k::j2c::codestream::ProgressionOrder::RPCL);
    // Tile COC > tile COD > main COC > main COD.
    EXPECT_EQ(t.component_infos[0].coding_style.parameters.num_decomposition_levels, 3);
    EXPECT_EQ(t.component_infos[1].coding_style.parameters.num_decomposition_levels, 2);
    EXPECT_EQ(t.component_infos[1].coding_style.flags, 0x02);  // SOP of the tile's COD
    EXPECT_EQ(t.component_infos[2].coding_style.parameters.num_decomposition_levels, 3);
    EXPECT_EQ(t.component_infos[2].quantization_info.step_sizes.size(), 10u);
    EXPECT_EQ(t.component_infos[2].quantization_info.guard_bits, 3);
    EXPECT_EQ(t.roi_shifts, (std::vector<std::uint8_t>{5, 0, 0}));
    ASSERT_EQ(t.progression_order_changes.size(), 1u);
    EXPECT_EQ(t.progression_order_changes[0].component_end, 3);
    // The main header is unchanged.
    EXPECT_EQ(p->image.header.component_infos[0].coding_style.parameters.num_decomposition_levels, 1);
}

TEST(TileParts, PackedPacketHeaders) {
    // PPT segments are sorted by Zppt within their tile-part.
    Bytes th;
    th.segment(0x61, Bytes().u8(1).raw({0xB0, 0xB1}));
    th.segment(0x61, Bytes().u8(0).raw({0xA0}));
    auto p = parse(main_header().append(tile_part(0, th, {7, 7, 7})).append(eoc()));
    ASSERT_TRUE(p) << j2k::error::to_string(p.error());
    const auto& part = p->tiles[0].tile_parts[0];
    ASSERT_EQ(part.packet_headers.size(), 2u);
    EXPECT_EQ(part.packet_headers[0].data()[0], 0xA0);
    EXPECT_EQ(part.packet_headers[1].len(), 2u);
    EXPECT_EQ(part.data.len(), 3u);
    // PPM: each tile-part takes the next packet-header run in codestream order.
    Bytes ppm;
    ppm.segment(0x60, Bytes().u8(0).u32(1).raw({0xC0}).u32(2).raw({0xC1, 0xC2}));
    Geometry g = grid(32, 16, 16, 16);
    auto q = parse(main_header(g, 1, ppm).append(tile_part(1)).append(tile_part(0)).append(eoc()));
    ASSERT_TRUE(q) << j2k::error::to_string(q.error());
    EXPECT_EQ(q->tiles[0].tile_parts[0].packet_headers[0].len(), 2u);
    EXPECT_EQ(q->tiles[1].tile_parts[0].packet_headers[0].data()[0], 0xC0);
    // A tile-part beyond the PPM runs is inconsistent.
    auto r = parse(main_header(g, 1, ppm).append(tile_part(1)).append(tile_part(0)).append(tile_part(0)).append(eoc()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), j2k::DecodeError(TileError::InvalidTilePart));
}

TEST(TileParts, LastTilePartLengthZeroAndTruncation) {
    Bytes b = main_header();
    b.raw({0xFF, 0x90}).u16(10).u16(0).u32(0).u8(0).u8(1).raw({0xFF, 0x93, 1, 2, 3, 4});
    b.append(eoc());
    auto p = parse(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tiles[0].tile_parts[0].data.len(), 4u);
    // Psot past the end: lenient keeps what is there.
    Bytes cut = main_header();
    cut.raw({0xFF, 0x90}).u16(10).u16(0).u32(500).u8(0).u8(1).raw({0xFF, 0x93, 1, 2});
    auto lenient = parse(cut);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->tiles[0].tile_parts[0].data.len(), 2u);
    // Lenient mode ignores what follows the last tile-part.
    auto junk = parse(main_header().append(tile_part(0)).append(Bytes().raw({1, 2, 3})));
    EXPECT_TRUE(junk);
}

TEST(TileParts, ReducedDecodeNeedsTheSkippedLevelsInEveryTile) {
    // Main header NL 3 and a target that skips 2 levels; a tile-part COC with 1 level is refused.
    Geometry g = grid(64, 64, 64, 64);
    Bytes th;
    th.segment(0x53, Bytes().u8(0).u8(0).append(coding_params(1)));
    j2k::j2c::DecodeOptions o;
    o.target_size = std::pair{16u, 16u};
    auto p = parse(main_header(g, 3).append(tile_part(0, th)).append(eoc()), o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), j2k::DecodeError(TileError::InvalidTilePart));
    // At full size the same codestream is fine.
    EXPECT_TRUE(parse(main_header(g, 3).append(tile_part(0, th)).append(eoc())));
}

}  // namespace

}  // namespace tile_test
