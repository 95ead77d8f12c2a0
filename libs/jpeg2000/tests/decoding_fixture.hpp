// Parsed tiles and their partition, and packet-header bit strings, for the
// decoding tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "fixture.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace jpx_fixture {

namespace j2k = folivane_jpeg2000;

// The image and tiles view the bytes, so the object owns them and never moves.
struct Decodable {
    std::vector<std::uint8_t> bytes;
    j2k::Image image;
    std::vector<j2k::j2c::tile::Tile> tiles;
    j2k::j2c::decode::DecoderContext ctx;

    // Builds tile `t`'s partition into ctx.storage.
    void build(std::size_t t = 0) {
        ctx.storage.clear();
        j2k::j2c::ByteBudget budget(std::uint64_t{1} << 30);
        ASSERT_TRUE(j2k::j2c::build::build(tiles.at(t), ctx.storage, image.header.skipped_resolution_levels, budget));
    }
};

inline std::unique_ptr<Decodable> parse_tiles(const Bytes& b, j2k::j2c::DecodeOptions o = {}) {
    auto p = std::make_unique<Decodable>();
    p->bytes = b.v;
    auto image = j2k::j2c::parse(p->bytes, o);
    if (!image) {
        ADD_FAILURE() << j2k::error::to_string(image.error());
        return nullptr;
    }
    p->image = std::move(*image);
    j2k::reader::BitReader r(p->image.codestream);
    j2k::j2c::ByteBudget budget(o.byte_budget);
    auto tiles = j2k::j2c::tile::parse(r, p->image.header, budget);
    if (!tiles) {
        ADD_FAILURE() << j2k::error::to_string(tiles.error());
        return nullptr;
    }
    p->tiles = std::move(*tiles);
    return p;
}

// SOC SIZ COD QCD + extra, with the layer count, order and Scod flags given.
inline Bytes header_with(const Geometry& g, unsigned nl, unsigned layers, unsigned order, unsigned scod = 0,
                         const Bytes& extra = {}) {
    Bytes b;
    b.raw({0xFF, 0x4F});
    b.segment(0x51, siz_body(g));
    b.segment(0x52, cod_body(nl, layers, order, {}, scod));
    b.segment(0x5C, qcd_body(nl));
    b.append(extra);
    return b;
}

// "1 10 0011" -> bytes, most significant bit first, zero-padded; spaces
// ignored. After a 0xFF byte a 0 bit is stuffed, as an encoder does.
inline std::vector<std::uint8_t> bits(std::string_view s) {
    std::vector<std::uint8_t> out;
    unsigned n = 0;
    auto put = [&](bool one) {
        if (n % 8 == 0) {
            const bool stuff = !out.empty() && out.back() == 0xFF;
            out.push_back(0);
            if (stuff) ++n;
        }
        if (one) out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    };
    for (char c : s)
        if (c != ' ') put(c == '1');
    return out;
}

}  // namespace jpx_fixture
