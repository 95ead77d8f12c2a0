#include <gtest/gtest.h>

#include <optional>

#include "decoding_fixture.hpp"
#include "folivane_jpeg2000/j2c/segment.hpp"

namespace packet_test {

namespace {

using namespace jpx_fixture;
using j2k::j2c::segment::Piece;
using j2k::reader::BitReader;

TEST(PacketHeader, PassCountCodewords) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> passes;
    };
    const Case cases[] = {
        {bits("0"), 1},
        {bits("10"), 2},
        {bits("1100"), 3},
        {bits("1101"), 4},
        {bits("1110"), 5},
        {bits("1111 00000"), 6},
        {bits("1111 11110"), 36},
        {bits("1111 11111 0000000"), 37},
        {bits("1111 11111 1111111"), 164},
        // 0xFF then a stuffed 0: the next bits come from bit 6 of 0x7F.
        {{0xFF, 0x7F, 0xFF, 0x00}, 164},
        // 0xFF then a marker: the read fails.
        {{0xFF, 0x90}, std::nullopt},
        {{0xF0}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        BitReader r(c.bytes);
        EXPECT_EQ(j2k::j2c::segment::read_pass_count(r), c.passes) << testing::PrintToString(c.bytes);
    }
}

// Codeword segments by code-block style (passes numbered over the code-block).
TEST(PacketHeader, PassesGroupIntoPiecesByStyle) {
    j2k::j2c::codestream::CodingStyleParameters bypass;
    bypass.selective_arithmetic_coding_bypass = true;
    // Passes 0-12 with bypass: 0-9, 10-11, 12; Lblock 3 gives 3 + floor(log2 m) bits each.
    auto header = bits("101010 1011 011");
    BitReader r(header);
    std::vector<Piece> pieces;
    ASSERT_TRUE(j2k::j2c::segment::resolve_segments(0, 13, 0, 3, bypass, r, pieces));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].passes, 10);
    EXPECT_EQ(pieces[0].length, 42u);  // 6 bits
    EXPECT_EQ(pieces[1].length, 11u);  // 4 bits
    EXPECT_EQ(pieces[2].length, 3u);   // 3 bits
    EXPECT_EQ(pieces[1].segment, 1);
    EXPECT_EQ(pieces[1].passes, 2);
    EXPECT_EQ(pieces[2].segment, 2);
    EXPECT_EQ(pieces[2].passes, 1);

    j2k::j2c::codestream::CodingStyleParameters terminated;
    terminated.termination_on_each_pass = true;
    auto three = bits("001 010 011");
    BitReader t(three);
    pieces.clear();
    ASSERT_TRUE(j2k::j2c::segment::resolve_segments(4, 3, 0, 3, terminated, t, pieces));
    ASSERT_EQ(pieces.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].segment, 4 + i);
        EXPECT_EQ(pieces[i].length, i + 1);
    }

    // Plain style: the segment is the code-block's inclusion count.
    auto plain = bits("00111");
    BitReader p(plain);
    pieces.clear();
    ASSERT_TRUE(j2k::j2c::segment::resolve_segments(7, 2, 1, 4, {}, p, pieces));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].segment, 1);
    EXPECT_EQ(pieces[0].length, 7u);
}

// One 16x16 tile, no decomposition, one code-block; packet headers come from
// their own reader, as with packed headers.
class OnePacket : public testing::Test {
protected:
    void SetUp() override { make(0); }
    void make(unsigned scod) {
        decodable = parse_tiles(header_with(Geometry{}, 0, 2, 0, scod).append(tile_part(0)).append(eoc()));
        ASSERT_TRUE(decodable);
        decodable->build();
    }
    bool read(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& body, unsigned layer = 0) {
        header_bytes = header;
        body_bytes = body;
        h = BitReader(header_bytes);
        b = BitReader(body_bytes);
        j2k::j2c::progression::ProgressionData label{0, static_cast<std::uint8_t>(layer), 0, 0};
        return j2k::j2c::segment::read_packet(label, h, b, decodable->tiles[0].component_infos[0],
                                              decodable->ctx.storage);
    }
    const j2k::j2c::build::CodeBlock& block() const { return decodable->ctx.storage.code_blocks.at(0); }
    const std::vector<Piece>& pieces() const { return decodable->ctx.storage.pieces; }

    std::unique_ptr<Decodable> decodable;
    std::vector<std::uint8_t> header_bytes, body_bytes;
    BitReader h, b;
};

// 1: not empty; 1: included (inclusion tree); 001: two zero bit-planes.
constexpr std::string_view FIRST = "1 1 001 ";

TEST_F(OnePacket, LblockGrowsTheLengthField) {
    // One pass, Lblock 3 + 2 from "110", a 5-bit length 10101 = 21.
    ASSERT_TRUE(read(bits(std::string(FIRST) + "0 110 10101"), std::vector<std::uint8_t>(30, 7)));
    EXPECT_EQ(block().missing_bit_planes, 2);
    EXPECT_EQ(block().l_block, 5);
    EXPECT_EQ(block().number_of_coding_passes, 1);
    ASSERT_EQ(pieces().size(), 1u);
    EXPECT_EQ(pieces()[0].length, 21u);
    EXPECT_EQ(pieces()[0].data.size(), 21u);
    EXPECT_EQ(b.byte_pos(), 21u);
    // Five passes in one piece with Lblock 3: 3 + 2 bits.
    make(0);
    ASSERT_TRUE(read(bits(std::string(FIRST) + "1110 0 00011"), std::vector<std::uint8_t>(3, 7)));
    EXPECT_EQ(pieces()[0].length, 3u);
    EXPECT_EQ(block().number_of_coding_passes, 5);
}

TEST_F(OnePacket, RefusesWhatNoValidHeaderHolds) {
    // 164 passes pass the 94-pass limit.
    EXPECT_FALSE(read(bits(std::string(FIRST) + "1111 11111 1111111 0 000"), {}));
    // Lblock would reach 256.
    make(0);
    EXPECT_FALSE(read(bits(std::string(FIRST) + "0 " + std::string(253, '1') + "0"), {}));
    // A 33-bit length field (Lblock 33 for one pass); 32 bits still read.
    make(0);
    EXPECT_FALSE(read(bits(std::string(FIRST) + "0 " + std::string(30, '1') + "0" + std::string(33, '0')), {}));
    make(0);
    EXPECT_TRUE(read(bits(std::string(FIRST) + "0 " + std::string(29, '1') + "0" + std::string(32, '0')), {}));
    EXPECT_EQ(block().l_block, 32);
    // A body shorter than the declared length.
    make(0);
    EXPECT_FALSE(read(bits(std::string(FIRST) + "0 0 101"), std::vector<std::uint8_t>(4, 7)));
    EXPECT_EQ(pieces().size(), 1u);
    EXPECT_TRUE(pieces()[0].data.empty());
}

TEST_F(OnePacket, SecondLayerReadsOneInclusionBit) {
    ASSERT_TRUE(read(bits(std::string(FIRST) + "0 0 010"), std::vector<std::uint8_t>(2, 1)));
    // Layer 1: included (1), two passes (10), Lblock unchanged (0), length 3 + 1 bits.
    ASSERT_TRUE(read(bits("1 1 10 0 0011"), std::vector<std::uint8_t>(3, 2), 1));
    EXPECT_EQ(block().number_of_coding_passes, 3);
    EXPECT_EQ(block().non_empty_layer_count, 2u);
    ASSERT_EQ(pieces().size(), 2u);
    EXPECT_EQ(pieces()[1].segment, 1);  // plain style: a new segment per inclusion
    EXPECT_EQ(pieces()[1].length, 3u);
}

TEST_F(OnePacket, EmptyPacketsAndEph) {
    make(0x04);
    // An empty packet takes one header byte and the EPH marker, and no body byte.
    const std::vector<std::uint8_t> header = {0x00, 0xFF, 0x92, 0x55};
    BitReader same(header);
    j2k::j2c::progression::ProgressionData label{};
    ASSERT_TRUE(j2k::j2c::segment::read_packet(label, same, same, decodable->tiles[0].component_infos[0],
                                               decodable->ctx.storage));
    EXPECT_EQ(same.byte_pos(), 3u);
    // Without its EPH the packet fails.
    make(0x04);
    EXPECT_FALSE(read({0x00, 0x00, 0x00}, {}));
}

TEST_F(OnePacket, SopIsSkippedWhenPresentOnly) {
    make(0x02);
    const std::vector<std::uint8_t> with_sop = {0xFF, 0x91, 0x00, 0x04, 0x00, 0x00, 0x00};
    BitReader r(with_sop);
    j2k::j2c::progression::ProgressionData label{};
    ASSERT_TRUE(
        j2k::j2c::segment::read_packet(label, r, r, decodable->tiles[0].component_infos[0], decodable->ctx.storage));
    EXPECT_EQ(r.byte_pos(), 7u);
    const std::vector<std::uint8_t> without = {0x00, 0x12};
    BitReader s(without);
    ASSERT_TRUE(
        j2k::j2c::segment::read_packet(label, s, s, decodable->tiles[0].component_infos[0], decodable->ctx.storage));
    EXPECT_EQ(s.byte_pos(), 1u);
    // A marker cut short fails.
    const std::vector<std::uint8_t> cut = {0xFF, 0x91, 0x00};
    BitReader c(cut);
    EXPECT_FALSE(
        j2k::j2c::segment::read_packet(label, c, c, decodable->tiles[0].component_infos[0], decodable->ctx.storage));
}

}  // namespace

}  // namespace packet_test
