// Tiles and tile-parts: the SOT segments after the main header, their
// headers' overrides, and the geometry of tile-components and resolutions.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"
#include "folivane_jpeg2000/j2c/codestream.hpp"
#include "folivane_jpeg2000/reader.hpp"

namespace folivane_jpeg2000::j2c::tile {

using reader::BitReader;

struct TilePart {
    // Packed packet headers (PPT segments sorted by Zppt, or this tile-part's
    // PPM share); empty when the headers sit in `data` with the bodies.
    std::vector<BitReader> packet_headers;
    // The tile-part's data after SOD.
    BitReader data;
    // Where the tile-part starts (its SOT marker) in the bytes given to `parse`,
    // and its index among the tile's parts as coded (TPsot) with TNsot.
    std::size_t offset = 0;
    std::uint32_t length = 0;  // Psot as coded (0: up to EOC)
    std::uint8_t part_index = 0;
    std::uint8_t num_parts = 0;

    bool has_packed_headers() const { return !packet_headers.empty(); }
};

struct Rect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t width() const { return x1 > x0 ? x1 - x0 : 0; }
    std::uint32_t height() const { return y1 > y0 ? y1 - y0 : 0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Tile {
    std::uint32_t index = 0;
    std::vector<TilePart> tile_parts;
    std::vector<codestream::ComponentInfo> component_infos;
    // The grid cell clipped to the image area, on the reference grid.
    Rect rect;
    bool multiple_component_transform = false;
    codestream::ProgressionOrder progression_order = codestream::ProgressionOrder::LRCP;
    std::uint8_t num_layers = 1;
    // The main header's progression changes, replaced by those of this tile's headers.
    std::vector<codestream::ProgressionOrderChange> progression_order_changes;
    // Region-of-interest max-shift per component (main header, then tile-part RGN).
    std::vector<std::uint8_t> roi_shifts;
};

// One resolution level of one tile-component.
struct ResolutionTile {
    Rect rect;                    // in this resolution's own coordinates (trx0, try0, trx1, try1)
    std::uint8_t resolution = 0;  // 0 = lowest
    std::uint8_t num_decomposition_levels = 0;
    std::uint8_t precinct_exponent_x = 15;
    std::uint8_t precinct_exponent_y = 15;
    std::uint8_t horizontal_separation = 1;
    std::uint8_t vertical_separation = 1;
    Rect tile_rect;  // the tile on the reference grid

    static ResolutionTile make(const Tile& tile, std::uint32_t component, std::uint8_t resolution);

    std::uint32_t num_precincts_x() const;
    std::uint32_t num_precincts_y() const;
    // 0 for an empty resolution.
    std::uint64_t num_precincts() const;

    struct Precinct {
        std::uint64_t index = 0;
        std::uint32_t x = 0;  // where it starts on the reference grid
        std::uint32_t y = 0;
    };
    // The precincts in raster order with their reference-grid start, or
    // DecodingError::InvalidPrecinct when the grid cannot be formed.
    std::expected<std::vector<Precinct>, DecodeError> precincts(ByteBudget& budget) const;
};

// The tile-component rectangle (tcx0, tcy0, tcx1, tcy1).
Rect component_rect(const Rect& tile_rect, std::uint32_t x_separation, std::uint32_t y_separation);
// A tile-component rectangle reduced to resolution `r` of `nl` levels.
Rect resolution_rect(const Rect& component, unsigned nl, unsigned r);

// Reads the tile-parts from the first SOT marker on. Only tiles that have
// tile-parts are returned, sorted by index; the others are empty.
std::expected<std::vector<Tile>, DecodeError> parse(BitReader& reader, const codestream::Header& header,
                                                    ByteBudget& budget);

}  // namespace folivane_jpeg2000::j2c::tile
