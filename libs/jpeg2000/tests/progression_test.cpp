/*
 * Runs TileProgression over parsed tiles and compares the packets it yields, in order, with
 * hand-written lists. Each test writes a main header, passes it through parse_tiles and hands the
 * first tile to all_packets, which drains the iterator. The expected entries come from pkt or are
 * checked by component number. Packet contents play no part, only their sequence.
 */
#include <gtest/gtest.h>

#include "decoding_fixture.hpp"
#include "folivane_jpeg2000/j2c/progression.hpp"

namespace progression_test {

namespace {

using namespace jpx_fixture;
using j2k::j2c::progression::ProgressionData;
using j2k::j2c::progression::TileProgression;

// If the iterator cannot be made, the failure is recorded and an empty list returned, so the
// caller's comparison fails too instead of dereferencing nothing.
std::vector<ProgressionData> all_packets(const j2k::j2c::tile::Tile& tile) {
    j2k::j2c::ByteBudget budget(std::uint64_t{1} << 30);
    auto it = TileProgression::make(tile, budget);
    EXPECT_TRUE(it);
    std::vector<ProgressionData> out;
    if (!it) return out;
    while (auto d = it->next()) out.push_back(*d);
    return out;
}

// (precinct, layer, resolution, component)
ProgressionData pkt(unsigned l, unsigned r, unsigned c = 0, unsigned p = 0) {
    // Arguments run layer, resolution, component, precinct, while the struct starts with the
    // precinct. The component keeps 16 bits, since 299 cut to 8 bits would become 43.
    return {p, static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(r), static_cast<std::uint16_t>(c)};
}

// Two layers and two resolutions give four packets; only the nesting of the two loops differs,
// which swaps the middle pair.
TEST(Progression, LayerAndResolutionFirstOrders) {
    const Geometry g;
    auto lrcp = parse_tiles(header_with(g, 1, 2, 0).append(tile_part(0)).append(eoc()));
    ASSERT_TRUE(lrcp);
    EXPECT_EQ(all_packets(lrcp->tiles[0]), (std::vector{pkt(0, 0), pkt(0, 1), pkt(1, 0), pkt(1, 1)}));
    auto rlcp = parse_tiles(header_with(g, 1, 2, 1).append(tile_part(0)).append(eoc()));
    ASSERT_TRUE(rlcp);
    EXPECT_EQ(all_packets(rlcp->tiles[0]), (std::vector{pkt(0, 0), pkt(1, 0), pkt(0, 1), pkt(1, 1)}));
}

// Component 1 has no decomposition (COC): it has packets at resolution 0
// only, while component 0's three resolutions bound the loop.
TEST(Progression, ComponentsWithDifferentResolutionCounts) {
    Geometry g;
    g.components = {Component{}, Component{}};
    Bytes coc;
    coc.u8(1).u8(0).append(coding_params(0));
    for (unsigned order : {0u, 1u}) {
        auto p =
            parse_tiles(header_with(g, 2, 2, order, 0, Bytes().segment(0x53, coc)).append(tile_part(0)).append(eoc()));
        ASSERT_TRUE(p);
        const auto got = all_packets(p->tiles[0]);
        // Four packets per layer: both components at resolution 0, then component 0 alone at 1 and
        // 2.
        const std::vector<ProgressionData> lrcp = {pkt(0, 0, 0), pkt(0, 0, 1), pkt(0, 1, 0), pkt(0, 2, 0),
                                                   pkt(1, 0, 0), pkt(1, 0, 1), pkt(1, 1, 0), pkt(1, 2, 0)};
        const std::vector<ProgressionData> rlcp = {pkt(0, 0, 0), pkt(0, 0, 1), pkt(1, 0, 0), pkt(1, 0, 1),
                                                   pkt(0, 1, 0), pkt(1, 1, 0), pkt(0, 2, 0), pkt(1, 2, 0)};
        EXPECT_EQ(got, order == 0 ? lrcp : rlcp) << "order " << order;
    }
}

// Component numbers are 16-bit: 256 and 300 components give one packet each.
TEST(Progression, MoreThan255Components) {
    for (unsigned n : {256u, 300u}) {
        Geometry g;
        g.components.assign(n, Component{});
        // With one packet per component, all five orders must reduce to plain component order.
        for (unsigned order = 0; order < 5; ++order) {
            auto p = parse_tiles(jp2_file({}, header_with(g, 0, 1, order).append(tile_part(0)).append(eoc())));
            ASSERT_TRUE(p);
            const auto got = all_packets(p->tiles[0]);
            // Must stop the test on a mismatch, as the loop below indexes got up to n - 1.
            ASSERT_EQ(got.size(), n) << "order " << order;
            for (unsigned c = 0; c < n; ++c) EXPECT_EQ(got[c].component, c);
        }
    }
}

// Position-driven orders: at equal positions by component; 2x2 precincts of 8 samples.
TEST(Progression, PositionOrdersVisitPrecinctsByPosition) {
    Geometry g;
    g.components = {Component{}, Component{}};
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body(g));
    b.segment(0x52, cod_body(0, 2, 2, {0x33}));  // RPCL, precincts 2^3
    b.segment(0x5C, qcd_body(0));
    auto p = parse_tiles(b.append(tile_part(0)).append(eoc()));
    ASSERT_TRUE(p);
    const auto got = all_packets(p->tiles[0]);
    // 4 precincts x 2 components x 2 layers = 16 packets. With a single resolution, position is
    // the outermost loop that varies and the layer the innermost.
    std::vector<ProgressionData> want;
    for (unsigned prec = 0; prec < 4; ++prec)
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned l = 0; l < 2; ++l) want.push_back(pkt(l, 0, c, prec));
    EXPECT_EQ(got, want);
}

// Two progression volumes: the second passes over the packets the first read.
TEST(Progression, ProgressionVolumesSkipPacketsAlreadyRead) {
    const Geometry g;
    Bytes poc;
    // RSpoc CSpoc LYEpoc REpoc CEpoc Ppoc: layer 0 of resolution 0, then everything in RLCP.
    poc.raw({0, 0}).u16(1).raw({1, 1, 0});
    // End values are exclusive: layers below 2, resolutions below 2, component 0. This volume
    // covers four packets, but (0, 0) was already given by the first, so the total is four, not
    // five. The header's own order 0 would have put (0, 1) second.
    poc.raw({0, 0}).u16(2).raw({2, 1, 1});
    auto p = parse_tiles(header_with(g, 1, 2, 0, 0, Bytes().segment(0x5F, poc)).append(tile_part(0)).append(eoc()));
    ASSERT_TRUE(p);
    EXPECT_EQ(all_packets(p->tiles[0]), (std::vector{pkt(0, 0), pkt(1, 0), pkt(0, 1), pkt(1, 1)}));
}

}  // namespace

}  // namespace progression_test
