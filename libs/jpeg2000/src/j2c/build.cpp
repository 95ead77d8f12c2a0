/*
 * Lays out one tile for decoding: for each component it computes the sub-bands of its resolutions,
 * cuts them into precincts and code-blocks, and appends all of it to flat arrays in the storage.
 * Records refer to one another by index ranges into those arrays, so the order of appending is
 * part of the format. build() bounds and charges the sample count, then runs one Builder over the
 * components in order; component() derives the band rectangles and add_sub_band() fills in a band.
 * Index limits and budget charges come before the growth they cover, and a failure leaves the
 * storage partly filled.
 */
#include "folivane_jpeg2000/j2c/build.hpp"

#include <algorithm>
#include <limits>

#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/math.hpp"

namespace folivane_jpeg2000::j2c::build {

using error::DecodingError;
using error::ValidationError;
using tile::Rect;

namespace {

// Stored indices are 32 bits wide, so array sizes are held to this limit before they are narrowed
// with a cast.
constexpr std::uint64_t MAX_INDEX = std::numeric_limits<std::uint32_t>::max();

std::unexpected<DecodeError> too_large() { return std::unexpected(DecodeError(ValidationError::ImageTooLarge)); }

std::uint32_t half_floor(std::uint32_t v) { return v / 2; }
// Widened to 64 bits because v + 1 would wrap to 0 for the largest 32-bit value.
std::uint32_t half_ceil(std::uint32_t v) { return static_cast<std::uint32_t>((std::uint64_t{v} + 1) / 2); }

struct Builder {
    const tile::Tile& tile;
    decode::DecompositionStorage& s;
    ByteBudget& budget;
    // Running total over all bands of all components in one build() call. It starts at 0, so
    // coefficient ranges are relative to the tile, while the other indices continue from whatever
    // the storage already holds.
    std::size_t coefficients = 0;

    // Adds one sub-band with its precincts and their code-blocks.
    std::expected<std::uint32_t, DecodeError> add_sub_band(const Rect& band, SubBandType type,
                                                           const tile::ResolutionTile& res, std::uint8_t cb_w,
                                                           std::uint8_t cb_h) {
        if (s.sub_bands.size() >= MAX_INDEX) return too_large();
        if (auto ok = budget.charge_items<SubBand>(1); !ok) return std::unexpected(ok.error());
        SubBand sb;
        sb.x0 = band.x0;
        sb.y0 = band.y0;
        // Clamping the far edges keeps width() and height() from wrapping when a rectangle is
        // inverted; such a band simply becomes empty.
        sb.x1 = std::max(band.x1, band.x0);
        sb.y1 = std::max(band.y1, band.y0);
        sb.sub_band_type = type;
        sb.resolution = res.resolution;

        // Precincts in band coordinates are half the resolution's size above resolution 0.
        const unsigned ppx = res.resolution == 0 ? res.precinct_exponent_x : res.precinct_exponent_x - 1u;
        // The subtraction above resolution 0 needs a non-zero exponent, which component() has
        // checked for all resolutions before the first band is built.
        const unsigned ppy = res.resolution == 0 ? res.precinct_exponent_y : res.precinct_exponent_y - 1u;
        // A code-block may not be larger than its precinct in the band. With a code-block exponent
        // of 6 and a band precinct exponent of 5, blocks are 32 wide, not 64.
        const unsigned xcb = std::min<unsigned>(cb_w, ppx);
        const unsigned ycb = std::min<unsigned>(cb_h, ppy);
        sb.code_block_width_exponent = static_cast<std::uint8_t>(xcb);
        sb.code_block_height_exponent = static_cast<std::uint8_t>(ycb);

        const std::uint64_t area = std::uint64_t{sb.width()} * sb.height();
        // Bands occupy consecutive coefficient ranges in the order they are added, so each starts
        // where the previous one ended.
        sb.coefficients_start = coefficients;
        coefficients += area;
        sb.coefficients_end = coefficients;
        if (coefficients > MAX_INDEX) return too_large();

        const std::uint32_t nx = res.num_precincts_x();
        const std::uint32_t ny = res.num_precincts_y();
        const std::uint64_t np = std::uint64_t{nx} * ny;
        if (s.precincts.size() + np > MAX_INDEX) return too_large();
        if (auto ok = budget.charge_items<Precinct>(np); !ok) return std::unexpected(ok.error());
        sb.precincts_start = static_cast<std::uint32_t>(s.precincts.size());
        // The precinct grid is anchored at coordinate 0 of the resolution, not at its corner, so
        // the first column is found from the resolution's own exponent. The band reuses these
        // column numbers with its halved precinct size.
        const std::uint64_t px0 = math::floor_shr(res.rect.x0, res.precinct_exponent_x);
        const std::uint64_t py0 = math::floor_shr(res.rect.y0, res.precinct_exponent_y);
        const std::uint32_t layers = tile.num_layers;
        for (std::uint32_t j = 0; j < ny; ++j) {
            for (std::uint32_t i = 0; i < nx; ++i) {
                Precinct p;
                p.code_blocks_start = p.code_blocks_end = static_cast<std::uint32_t>(s.code_blocks.size());
                // The precinct's area inside the band.
                const std::uint64_t rx0 = std::max<std::uint64_t>((px0 + i) << ppx, sb.x0);
                const std::uint64_t ry0 = std::max<std::uint64_t>((py0 + j) << ppy, sb.y0);
                const std::uint64_t rx1 = std::min<std::uint64_t>((px0 + i + 1) << ppx, sb.x1);
                const std::uint64_t ry1 = std::min<std::uint64_t>((py0 + j + 1) << ppy, sb.y1);
                // A precinct of the resolution can miss the band altogether. It then gets no
                // code-blocks and no trees but is still stored, so that precinct j * nx + i of the
                // band stays at that offset.
                if (rx0 < rx1 && ry0 < ry1) {
                    // Code-blocks also lie on a grid anchored at 0. For x from 5 to 17 and xcb 3,
                    // cx0 is 0 and cx1 is 3, giving three blocks: 5 to 8, 8 to 16 and 16 to 17.
                    const std::uint64_t cx0 = rx0 >> xcb, cy0 = ry0 >> ycb;
                    const std::uint64_t cx1 = math::ceil_shr(rx1, xcb), cy1 = math::ceil_shr(ry1, ycb);
                    const std::uint64_t ncx = cx1 - cx0, ncy = cy1 - cy0;
                    const std::uint64_t ncb = ncx * ncy;
                    // Counted twice because the inclusion tree and the zero bit-plane tree have
                    // the same shape and are both built below.
                    const std::uint64_t nodes =
                        2 * tag_tree::node_count(static_cast<std::uint32_t>(ncx), static_cast<std::uint32_t>(ncy));
                    if (s.code_blocks.size() + ncb > MAX_INDEX || s.layers.size() + ncb * layers > MAX_INDEX ||
                        s.tag_tree_nodes.size() + nodes > MAX_INDEX)
                        return too_large();
                    if (auto ok = budget.charge_items<CodeBlock>(ncb); !ok) return std::unexpected(ok.error());
                    if (auto ok = budget.charge_items<Layer>(ncb * layers); !ok) return std::unexpected(ok.error());
                    if (auto ok = budget.charge_items<tag_tree::TagNode>(nodes); !ok)
                        return std::unexpected(ok.error());
                    p.code_blocks_x = static_cast<std::uint32_t>(ncx);
                    p.code_blocks_y = static_cast<std::uint32_t>(ncy);
                    for (std::uint64_t y = 0; y < ncy; ++y) {
                        for (std::uint64_t x = 0; x < ncx; ++x) {
                            CodeBlock cb;
                            cb.x0 = static_cast<std::uint32_t>(std::max<std::uint64_t>((cx0 + x) << xcb, rx0));
                            cb.y0 = static_cast<std::uint32_t>(std::max<std::uint64_t>((cy0 + y) << ycb, ry0));
                            cb.x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>((cx0 + x + 1) << xcb, rx1));
                            cb.y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>((cy0 + y + 1) << ycb, ry1));
                            cb.x_idx = static_cast<std::uint32_t>(x);
                            cb.y_idx = static_cast<std::uint32_t>(y);
                            // Each code-block owns a run of num_layers consecutive entries,
                            // reserved here so that the range stays fixed while later blocks
                            // append theirs.
                            cb.layers_start = static_cast<std::uint32_t>(s.layers.size());
                            s.layers.resize(s.layers.size() + layers);
                            cb.layers_end = static_cast<std::uint32_t>(s.layers.size());
                            s.code_blocks.push_back(cb);
                        }
                    }
                    p.code_blocks_end = static_cast<std::uint32_t>(s.code_blocks.size());
                    p.code_block_inclusion_tree = tag_tree::build(p.code_blocks_x, p.code_blocks_y, s.tag_tree_nodes);
                    p.zero_bitplane_tree = tag_tree::build(p.code_blocks_x, p.code_blocks_y, s.tag_tree_nodes);
                }
                s.precincts.push_back(p);
            }
        }
        sb.precincts_end = static_cast<std::uint32_t>(s.precincts.size());
        s.sub_bands.push_back(sb);
        return static_cast<std::uint32_t>(s.sub_bands.size() - 1);
    }

    // The skipped count is only checked against the component's levels; bands are still laid out
    // for all resolutions from 0 to nl.
    std::expected<void, DecodeError> component(std::uint32_t c, std::uint8_t skipped) {
        const auto& params = tile.component_infos[c].coding_style.parameters;
        const unsigned nl = params.num_decomposition_levels;
        if (nl < skipped) return std::unexpected(error::TileError::InvalidTilePart);
        // Every resolution's precinct grid must be formable before anything is built.
        for (unsigned r = 0; r <= nl; ++r) {
            const auto res = tile::ResolutionTile::make(tile, c, static_cast<std::uint8_t>(r));
            if (res.resolution > 0 && (res.precinct_exponent_x == 0 || res.precinct_exponent_y == 0))
                return std::unexpected(DecodingError::InvalidPrecinct);
        }
        if (auto ok = budget.charge_items<decode::TileDecompositions>(1); !ok) return ok;
        if (auto ok = budget.charge_items<Decomposition>(nl); !ok) return ok;

        decode::TileDecompositions td;
        const auto res0 = tile::ResolutionTile::make(tile, c, 0);
        auto ll = add_sub_band(res0.rect, SubBandType::LowLow, res0, params.code_block_width_exponent,
                               params.code_block_height_exponent);
        if (!ll) return std::unexpected(ll.error());
        td.ll_sub_band = *ll;
        // Taken after the LowLow band, which belongs to no decomposition. A component with zero
        // levels ends up with an empty range here and just that one band.
        td.decompositions_start = static_cast<std::uint32_t>(s.decompositions.size());
        for (unsigned r = 1; r <= nl; ++r) {
            const auto res = tile::ResolutionTile::make(tile, c, static_cast<std::uint8_t>(r));
            const Rect& t = res.rect;
            // The high-pass direction takes odd positions and rounds down, the low-pass direction
            // takes even ones and rounds up. For x from 5 to 13 the odd positions 5, 7, 9 and 11
            // give 2 to 6 and the even ones 6, 8, 10 and 12 give 3 to 7, eight columns together.
            const Rect hl{half_floor(t.x0), half_ceil(t.y0), half_floor(t.x1), half_ceil(t.y1)};
            const Rect lh{half_ceil(t.x0), half_floor(t.y0), half_ceil(t.x1), half_floor(t.y1)};
            const Rect hh{half_floor(t.x0), half_floor(t.y0), half_floor(t.x1), half_floor(t.y1)};
            // Holds the rectangle of the whole resolution, the area its three bands and the next
            // lower resolution combine into.
            Decomposition d{t.x0, t.y0, t.x1, t.y1, {}};
            const Rect* rects[3] = {&hl, &lh, &hh};
            constexpr SubBandType types[3] = {SubBandType::HighLow, SubBandType::LowHigh, SubBandType::HighHigh};
            for (int b = 0; b < 3; ++b) {
                auto index = add_sub_band(*rects[b], types[b], res, params.code_block_width_exponent,
                                          params.code_block_height_exponent);
                if (!index) return std::unexpected(index.error());
                d.sub_bands[b] = *index;
            }
            s.decompositions.push_back(d);
        }
        td.decompositions_end = static_cast<std::uint32_t>(s.decompositions.size());
        // Pushed once per component and in component order, so a component's entry is found by its
        // index from where this tile began.
        s.tile_decompositions.push_back(td);
        return {};
    }
};

}  // namespace

std::expected<void, DecodeError> build(const tile::Tile& tile, decode::DecompositionStorage& storage,
                                       std::uint8_t skipped_resolution_levels, ByteBudget& budget) {
    try {
        // The bands of a tile-component hold exactly its samples, and every
        // code-block and precinct covers at least one of them: charging the
        // coefficients first bounds the work of everything built after.
        std::uint64_t samples = 0;
        for (const auto& info : tile.component_infos) {
            const auto rect = tile::component_rect(tile.rect, info.size_info.horizontal_separation,
                                                   info.size_info.vertical_separation);
            samples += std::uint64_t{rect.width()} * rect.height();
        }
        if (samples > MAX_INDEX) return too_large();
        if (auto ok = budget.charge_items<float>(samples); !ok) return ok;
        // One Builder serves all components, which lets the coefficient offsets run on from one
        // component to the next.
        Builder b{tile, storage, budget};
        for (std::uint32_t c = 0; c < tile.component_infos.size(); ++c)
            if (auto ok = b.component(c, skipped_resolution_levels); !ok) return ok;
        return {};
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace folivane_jpeg2000::j2c::build
