#include <gtest/gtest.h>

#include <random>
#include <string>

#include "folivane_jpeg2000/j2c/tag_tree.hpp"
#include "folivane_jpeg2000/reader.hpp"

namespace tag_tree_test {

namespace {

namespace j2k = folivane_jpeg2000;
using j2k::j2c::tag_tree::TagNode;
using j2k::reader::BitReader;

std::vector<std::uint8_t> pack(const std::string& bits) {
    std::vector<std::uint8_t> out((bits.size() + 7) / 8 + 1, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
}

TEST(TagTree, HandMadeBitStrings) {
    // Leaves 1 and 3 under a root of 1: "01" brings the root to 1, "1" ends leaf 0
    // at the root's value, "001" raises leaf 1 from 1 to 3.
    std::vector<TagNode> nodes;
    const auto root = j2k::j2c::tag_tree::build(2, 1, nodes);
    EXPECT_EQ(nodes.size(), 3u);
    auto bytes = pack(
        "011"
        "001");
    BitReader r(bytes);
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 0, 0, r, 0, 100, nodes), 1u);
    EXPECT_EQ(r.bit_pos(), 3u);
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 1, 0, r, 0, 100, nodes), 3u);
    EXPECT_EQ(r.bit_pos(), 6u);
}

TEST(TagTree, ResumedCallsWithHigherThresholds) {
    // Inclusion-style use: threshold 1 reads one 0 bit and stops at the root
    // (value 1, not final); threshold 2 finishes root and leaf with "11".
    std::vector<TagNode> nodes;
    const auto root = j2k::j2c::tag_tree::build(2, 1, nodes);
    auto bytes = pack(
        "0"
        "11"
        "1");
    BitReader r(bytes);
    auto v = j2k::j2c::tag_tree::read_tag_node(root, 0, 0, r, 0, 1, nodes);
    ASSERT_TRUE(v);
    EXPECT_GE(*v, 1u);
    EXPECT_EQ(r.bit_pos(), 1u);
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 0, 0, r, 0, 2, nodes), 1u);
    EXPECT_EQ(r.bit_pos(), 3u);
    // Asking again reads nothing: both nodes are final.
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 0, 0, r, 0, 5, nodes), 1u);
    EXPECT_EQ(r.bit_pos(), 3u);
    // Leaf 1 starts from its parent's value 1; "1" makes it final there.
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 1, 0, r, 0, 5, nodes), 1u);
    EXPECT_EQ(r.bit_pos(), 4u);
}

TEST(TagTree, LowerBoundRaisesEveryNodeOnThePath) {
    std::vector<TagNode> nodes;
    const auto root = j2k::j2c::tag_tree::build(1, 1, nodes);
    auto bytes = pack("01");
    BitReader r(bytes);
    EXPECT_EQ(j2k::j2c::tag_tree::read_tag_node(root, 0, 0, r, 4, 100, nodes), 5u);
}

TEST(TagTree, FailsWhenBitsRunOut) {
    std::vector<TagNode> nodes;
    const auto root = j2k::j2c::tag_tree::build(3, 3, nodes);
    std::vector<std::uint8_t> none;
    BitReader r(none);
    EXPECT_FALSE(j2k::j2c::tag_tree::read_tag_node(root, 2, 2, r, 0, 3, nodes));
}

// An encoder written from the definition: each node's value is the minimum of
// its children; a node sends (value - parent value) zeros then a one.
struct Encoder {
    std::vector<std::vector<std::uint32_t>> levels;  // leaves first
    std::vector<std::uint32_t> widths, heights;
    std::vector<std::vector<std::uint32_t>> sent;  // how far each node was sent
    std::vector<std::vector<bool>> done;
    std::string bits;

    Encoder(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& leaves) {
        levels.push_back(leaves);
        widths.push_back(w);
        heights.push_back(h);
        while (widths.back() > 1 || heights.back() > 1) {
            const auto pw = widths.back(), ph = heights.back();
            const auto nw = (pw + 1) / 2, nh = (ph + 1) / 2;
            std::vector<std::uint32_t> next(nw * nh, ~0u);
            for (std::uint32_t y = 0; y < ph; ++y)
                for (std::uint32_t x = 0; x < pw; ++x)
                    next[(y / 2) * nw + x / 2] = std::min(next[(y / 2) * nw + x / 2], levels.back()[y * pw + x]);
            levels.push_back(next);
            widths.push_back(nw);
            heights.push_back(nh);
        }
        for (auto& l : levels) {
            sent.emplace_back(l.size(), 0);
            done.emplace_back(l.size(), false);
        }
    }
    void encode(std::uint32_t x, std::uint32_t y, std::uint32_t threshold) {
        std::uint32_t low = 0;
        for (std::size_t l = levels.size(); l-- > 0;) {
            const std::size_t i = (y >> l) * widths[l] + (x >> l);
            if (sent[l][i] < low) sent[l][i] = low;
            while (!done[l][i]) {
                if (sent[l][i] >= threshold) return;
                if (sent[l][i] == levels[l][i]) {
                    bits += '1';
                    done[l][i] = true;
                } else {
                    bits += '0';
                    ++sent[l][i];
                }
            }
            low = sent[l][i];
        }
    }
};

// Packs bits as packet headers are coded: after a 0xFF byte the next byte
// carries a 0 in its top bit. Gives the bytes and the bit count written.
std::pair<std::vector<std::uint8_t>, std::size_t> pack_stuffed(const std::string& bits) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    auto put = [&](bool bit) {
        if (pos % 8 == 0) out.push_back(0);
        if (bit) out.back() |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
        ++pos;
        if (pos % 8 == 0 && out.back() == 0xFF) {
            out.push_back(0);  // the stuffed 0
            ++pos;
        }
    };
    for (char c : bits) put(c == '1');
    out.push_back(0);
    return {out, pos};
}

TEST(TagTree, AgreesWithAnEncoderOverRandomTreesAndThresholds) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t w = 1 + rng() % 9, h = 1 + rng() % 9;
        std::vector<std::uint32_t> leaves(w * h);
        for (auto& v : leaves) v = rng() % 6;
        Encoder enc(w, h, leaves);
        // Per layer, every leaf is asked with threshold layer + 1, as inclusion trees are.
        struct Ask {
            std::uint32_t x, y, t;
        };
        std::vector<Ask> asks;
        for (std::uint32_t t = 1; t <= 7; ++t)
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    if (rng() % 3) asks.push_back({x, y, t});
        for (const auto& a : asks) enc.encode(a.x, a.y, a.t);
        auto [bytes, written] = pack_stuffed(enc.bits);
        BitReader r(bytes);
        std::vector<TagNode> nodes(3);  // the tree need not start at index 0
        const auto root = j2k::j2c::tag_tree::build(w, h, nodes);
        for (const auto& a : asks) {
            auto v = j2k::j2c::tag_tree::read_tag_node(root, a.x, a.y, r, 0, a.t, nodes);
            ASSERT_TRUE(v);
            const auto leaf = leaves[a.y * w + a.x];
            if (leaf < a.t)
                ASSERT_EQ(*v, leaf) << "round " << round;
            else
                ASSERT_GE(*v, a.t) << "round " << round;
        }
        ASSERT_EQ(r.bit_pos(), written) << "round " << round;
    }
}

TEST(BitReader, StuffedBitAfterFF) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        unsigned reads;       // bits asked for
        bool ok;              // all of them read
        std::size_t end_pos;  // position afterwards
    };
    const Case cases[] = {
        {{0xFF, 0x7F}, 15, true, 16},  // 8 ones, stuffed 0 skipped, 7 ones
        {{0xFF, 0x80}, 8, false, 9},   // stuffed bit 1: a marker
        {{0xFF}, 8, false, 8},         // no byte after a final 0xFF
        {{0xFE}, 9, false, 8},         // plain end of data
        {{0xAB, 0xFF, 0x00}, 16, true, 17},
    };
    for (const auto& c : cases) {
        BitReader r(c.bytes);
        bool ok = true;
        for (unsigned i = 0; i < c.reads && ok; ++i) ok = r.read_bit().has_value();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(r.bit_pos(), c.end_pos);
    }
    std::vector<std::uint8_t> b = {0xFF, 0x7F};
    BitReader r(b);
    EXPECT_EQ(r.read_bits(8), 0xFFu);
    EXPECT_EQ(r.read_bits(7), 0x7Fu);
}

}  // namespace

}  // namespace tag_tree_test
