/*
 * Reads the tile-parts that follow the main header and gathers them into tiles, then derives the
 * geometry of their components, resolutions and precincts. parse runs a loop that takes one
 * tile-part at a time, merges its header markers into the tile's settings and keeps a reader over
 * its packet data. Settings start as a copy of the main header's and are recomputed when a
 * tile-part overrides them. ResolutionTile::make therefore has to wait until parsing is done.
 * Growth driven by the input is charged to a ByteBudget along the way.
 */
#include "folivane_jpeg2000/j2c/tile.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "folivane_jpeg2000/math.hpp"

namespace folivane_jpeg2000::j2c::tile {

using codestream::CodingStyleComponent;
using codestream::CodingStyleDefault;
using codestream::ComponentInfo;
using codestream::Header;
using codestream::QuantizationInfo;
using error::DecodingError;
using error::MarkerError;
using error::TileError;
using error::ValidationError;

// Both edges are rounded up, so neighbouring tiles meet without gap or overlap: with xs = 2, a
// tile spanning 5 to 10 covers component columns 3 to 4, and the next one starts at 5.
Rect component_rect(const Rect& t, std::uint32_t xs, std::uint32_t ys) {
    return {static_cast<std::uint32_t>(math::ceil_div(t.x0, xs)), static_cast<std::uint32_t>(math::ceil_div(t.y0, ys)),
            static_cast<std::uint32_t>(math::ceil_div(t.x1, xs)), static_cast<std::uint32_t>(math::ceil_div(t.y1, ys))};
}

// r must not exceed nl, or the unsigned shift wraps. r = nl gives the full component, and each
// step down halves it, rounding up: an edge at 13 with nl = 2 and r = 0 becomes 4.
Rect resolution_rect(const Rect& c, unsigned nl, unsigned r) {
    const unsigned shift = nl - r;
    return {static_cast<std::uint32_t>(math::ceil_shr(c.x0, shift)),
            static_cast<std::uint32_t>(math::ceil_shr(c.y0, shift)),
            static_cast<std::uint32_t>(math::ceil_shr(c.x1, shift)),
            static_cast<std::uint32_t>(math::ceil_shr(c.y1, shift))};
}

// The resolution must be at most the component's number of decomposition levels and have an entry
// in precinct_exponents; neither is checked here.
ResolutionTile ResolutionTile::make(const Tile& tile, std::uint32_t component, std::uint8_t resolution) {
    const auto& info = tile.component_infos[component];
    const auto& p = info.coding_style.parameters;
    ResolutionTile rt;
    rt.resolution = resolution;
    rt.num_decomposition_levels = p.num_decomposition_levels;
    rt.precinct_exponent_x = p.precinct_exponents[resolution].first;
    rt.precinct_exponent_y = p.precinct_exponents[resolution].second;
    rt.horizontal_separation = info.size_info.horizontal_separation;
    rt.vertical_separation = info.size_info.vertical_separation;
    rt.tile_rect = tile.rect;
    rt.rect = resolution_rect(component_rect(tile.rect, rt.horizontal_separation, rt.vertical_separation),
                              rt.num_decomposition_levels, resolution);
    return rt;
}

std::uint32_t ResolutionTile::num_precincts_x() const {
    // Precincts lie on a grid anchored at 0, not at the rectangle. Columns 100 to 300 with
    // exponent 7 touch 3 - 0 = 3 of them. An empty rectangle needs its own answer, because x0 = x1
    // = 100 would otherwise count as 1.
    if (rect.empty()) return 0;
    return static_cast<std::uint32_t>(math::ceil_shr(rect.x1, precinct_exponent_x) -
                                      math::floor_shr(rect.x0, precinct_exponent_x));
}

std::uint32_t ResolutionTile::num_precincts_y() const {
    if (rect.empty()) return 0;
    return static_cast<std::uint32_t>(math::ceil_shr(rect.y1, precinct_exponent_y) -
                                      math::floor_shr(rect.y0, precinct_exponent_y));
}

std::uint64_t ResolutionTile::num_precincts() const { return std::uint64_t{num_precincts_x()} * num_precincts_y(); }

// Lists the precincts row by row with their start on the reference grid, which is where
// position-based progression orders compare them. A resolution without samples gives an empty
// list, not an error.
std::expected<std::vector<ResolutionTile::Precinct>, DecodeError> ResolutionTile::precincts(ByteBudget& budget) const {
    const unsigned ppx = precinct_exponent_x;
    const unsigned ppy = precinct_exponent_y;
    // Above resolution 0 a precinct covers half its size in each subband, so an exponent of 0
    // leaves nothing to halve.
    if (resolution > 0 && (ppx == 0 || ppy == 0)) return std::unexpected(DecodingError::InvalidPrecinct);
    const unsigned levels = num_decomposition_levels - resolution;
    // Bounds the shifts below, so the 64-bit products cannot overflow before they are compared
    // with the 32-bit limit.
    if (ppx + levels >= 32 || ppy + levels >= 32) return std::unexpected(DecodingError::InvalidPrecinct);
    // The precinct width in reference grid units: a separation of 2, exponent 7 and one level
    // still to go give 2 << 8 = 512.
    const std::uint64_t step_x = std::uint64_t{horizontal_separation} << (ppx + levels);
    const std::uint64_t step_y = std::uint64_t{vertical_separation} << (ppy + levels);
    if (step_x > std::numeric_limits<std::uint32_t>::max() || step_y > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(DecodingError::InvalidPrecinct);

    std::vector<Precinct> out;
    const std::uint64_t count = num_precincts();
    if (count == 0) return out;
    // Charged before the reserve, because the count comes from header values and may be huge.
    if (auto ok = budget.charge_items<Precinct>(count); !ok) return std::unexpected(ok.error());
    out.reserve(count);
    const std::uint64_t first_x = math::floor_shr(rect.x0, ppx);
    const std::uint64_t first_y = math::floor_shr(rect.y0, ppy);
    const std::uint32_t nx = num_precincts_x();
    const std::uint32_t ny = num_precincts_y();
    std::uint64_t index = 0;
    for (std::uint32_t j = 0; j < ny; ++j) {
        // A first row or column that the tile cuts starts where the tile starts.
        const std::uint64_t y = std::max<std::uint64_t>((first_y + j) * step_y, tile_rect.y0);
        for (std::uint32_t i = 0; i < nx; ++i) {
            const std::uint64_t x = std::max<std::uint64_t>((first_x + i) * step_x, tile_rect.x0);
            // The narrowing loses nothing for a rectangle built by make: the last precinct counted
            // still starts before the tile's right and bottom edges, which are 32-bit.
            out.push_back({index++, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
        }
    }
    return out;
}

namespace {

constexpr std::uint32_t MIN_TILE_PART = 14;  // SOT segment (12) and SOD (2)

// What one tile's headers override, gathered over its tile-parts.
struct TileOverrides {
    // One record per tile, kept in step with the tiles vector. A later marker of the same kind,
    // and for COC and QCC the same component, replaces the earlier one.
    std::optional<CodingStyleDefault> cod;
    std::optional<QuantizationInfo> qcd;
    std::map<std::uint16_t, CodingStyleComponent> coc;
    std::map<std::uint16_t, QuantizationInfo> qcc;
    // Set once the tile's own POC has replaced the main header's progression list, so that further
    // POC markers append to it.
    bool has_poc = false;
};

std::unexpected<DecodeError> parse_failure(std::string_view name) {
    return std::unexpected(DecodeError(MarkerError::ParseFailure, name));
}

// Places the tile on its grid and clips it to the image area. With 3 tiles per row, index 5 is
// column 2 of row 1; at tile width 256, no offsets and a grid width of 700 it spans columns 512 to
// 700. The sums are 64-bit because the unclipped edge may pass 32 bits.
Rect tile_rect(const codestream::SizeData& s, std::uint32_t index) {
    const std::uint32_t nx = s.num_x_tiles();
    const std::uint64_t p = index % nx;
    const std::uint64_t q = index / nx;
    const std::uint64_t x0 = std::max<std::uint64_t>(s.tile_x_offset + p * s.tile_width, s.image_x_offset);
    const std::uint64_t y0 = std::max<std::uint64_t>(s.tile_y_offset + q * s.tile_height, s.image_y_offset);
    const std::uint64_t x1 = std::min<std::uint64_t>(s.tile_x_offset + (p + 1) * s.tile_width, s.reference_grid_width);
    const std::uint64_t y1 =
        std::min<std::uint64_t>(s.tile_y_offset + (q + 1) * s.tile_height, s.reference_grid_height);
    return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1),
            static_cast<std::uint32_t>(y1)};
}

// Approximate memory of one copied ComponentInfo, counting what its two vectors hold; a precinct
// exponent pair counts as 2 bytes.
std::uint64_t component_info_bytes(const ComponentInfo& info) {
    return sizeof(ComponentInfo) + info.coding_style.parameters.precinct_exponents.size() * 2 +
           info.quantization_info.step_sizes.size() * sizeof(codestream::StepSize);
}

// The tile's component infos: tile-part COC, then tile-part COD, then the
// main header's choice; likewise QCC, QCD.
std::expected<void, DecodeError> assemble(Tile& tile, const TileOverrides& o, const Header& header,
                                          ByteBudget& budget) {
    // Runs after each tile-part header that changed something, and works from all overrides
    // gathered so far. A COC from an earlier tile-part thus still wins over a COD from a later
    // one.
    const auto& main_cod = header.global_coding_style;
    // These three settings belong to the whole tile and appear only in COD, so a COC cannot change
    // them.
    if (o.cod) {
        tile.multiple_component_transform = o.cod->multiple_component_transform;
        tile.progression_order = o.cod->progression_order;
        tile.num_layers = o.cod->num_layers;
    }
    const std::uint8_t cod_flags = o.cod ? o.cod->coding_style.flags : main_cod.coding_style.flags;
    for (std::size_t c = 0; c < tile.component_infos.size(); ++c) {
        auto& info = tile.component_infos[c];
        const auto key = static_cast<std::uint16_t>(c);
        const auto coc = o.coc.find(key);
        if (coc != o.coc.end()) {
            info.coding_style = coc->second;
            // The use of SOP and EPH markers is signalled in COD alone, so a component with its
            // own COC still needs the COD's flags.
            info.coding_style.flags |= cod_flags;
        } else if (o.cod) {
            info.coding_style = o.cod->coding_style;
        }
        const auto qcc = o.qcc.find(key);
        if (qcc != o.qcc.end())
            info.quantization_info = qcc->second;
        else if (o.qcd)
            info.quantization_info = *o.qcd;
        // Only the vectors' contents are charged, since the struct itself was paid for when the
        // tile was created.
        if (auto ok = budget.charge(component_info_bytes(info) - sizeof(ComponentInfo)); !ok) return ok;
        // Levels a reduced-size decode skips must exist in every tile-component.
        if (info.coding_style.parameters.num_decomposition_levels < header.skipped_resolution_levels)
            return std::unexpected(TileError::InvalidTilePart);
    }
    // Overrides can combine into settings that no single marker showed to be invalid, so the
    // merged result is checked as a whole.
    return codestream::validate(tile.component_infos);
}

// Expects the reader at the first SOT marker and leaves it behind the last tile-part. Tile-parts
// of different tiles may be interleaved; each is added to its own tile in the order found.
std::expected<std::vector<Tile>, DecodeError> parse_inner(BitReader& reader, const Header& header, ByteBudget& budget) {
    const auto& s = header.size_data;
    auto num_tiles = s.num_tiles();
    if (!num_tiles) return std::unexpected(num_tiles.error());
    const auto num_components = static_cast<std::uint32_t>(header.component_infos.size());
    const auto data = reader.data();

    std::vector<Tile> tiles;
    std::vector<TileOverrides> overrides;
    // Maps a tile index to its position in both `tiles` and `overrides`, which grow together.
    std::map<std::uint32_t, std::size_t> by_index;
    std::size_t tile_part_count = 0;
    // Every new tile copies all component infos, so their size is summed once and charged per
    // tile.
    std::uint64_t infos_bytes = 0;
    for (const auto& info : header.component_infos) infos_bytes += component_info_bytes(info);

    // Running out of data ends the loop like any other non-SOT bytes, because an empty peek does
    // not equal 0xFF.
    while (reader.peek_u8(0) == 0xFF && reader.peek_u8(1) == 0x90) {
        // Points at the marker itself, since Psot counts from the marker's first byte.
        const std::size_t start = reader.byte_pos();
        reader.skip_bytes(2);
        auto lsot = reader.read_u16();
        auto isot = reader.read_u16();
        auto psot = reader.read_u32();
        auto tpsot = reader.read_u8();
        auto tnsot = reader.read_u8();
        if (!tnsot || *lsot != 10) return std::unexpected(TileError::InvalidTilePart);
        if (*isot >= *num_tiles) return std::unexpected(TileError::InvalidTileIndex);
        std::size_t end;
        if (*psot == 0) {
            // The last tile-part may run up to EOC.
            end = data.size();
            // Leaves EOC out of the packet data and in place for the strict check after the loop.
            if (end >= start + 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9) end -= 2;
        } else {
            if (*psot < MIN_TILE_PART) return std::unexpected(TileError::InvalidTilePart);
            end = start + *psot;
            if (end > data.size()) {
                // A truncated last tile-part keeps what is there, unless strict.
                if (header.strict) return std::unexpected(TileError::InvalidTilePart);
                end = data.size();
            }
        }
        // Can happen with a Psot of 0 when the SOT segment ends the data and its own last two
        // bytes are FF D9. The header reader would then start beyond its end.
        if (end < reader.byte_pos()) return std::unexpected(TileError::InvalidTilePart);

        // For an index already seen nothing is inserted and `it` gives the existing tile. For a
        // new one the stored position is right only because exactly one tile and one override
        // record are added below.
        auto [it, fresh] = by_index.try_emplace(*isot, tiles.size());
        if (fresh) {
            if (auto ok = budget.charge(sizeof(Tile) + sizeof(TileOverrides) + infos_bytes + num_components); !ok)
                return std::unexpected(ok.error());
            Tile t;
            t.index = *isot;
            t.rect = tile_rect(s, *isot);
            t.component_infos = header.component_infos;
            t.multiple_component_transform = header.global_coding_style.multiple_component_transform;
            t.progression_order = header.global_coding_style.progression_order;
            t.num_layers = header.global_coding_style.num_layers;
            t.progression_order_changes = header.progression_order_changes;
            t.roi_shifts = header.roi_shifts;
            tiles.push_back(std::move(t));
            overrides.emplace_back();
        }
        // Taken after the additions, which may move the elements, and not kept beyond this pass of
        // the loop.
        Tile& tile = tiles[it->second];
        TileOverrides& o = overrides[it->second];

        // The tile-part header, bounded by the tile-part's end.
        BitReader header_reader(data.first(end));
        // The view starts at the beginning of the data, not at the tile-part, so its byte
        // positions are also valid offsets into `data` further down.
        header_reader.set_byte_pos(reader.byte_pos());
        std::vector<std::pair<std::uint8_t, std::span<const std::uint8_t>>> ppt;
        // Set by the four markers that assemble merges. RGN and POC write straight to the tile and
        // need no merging.
        bool changed = false;
        for (;;) {
            auto m0 = header_reader.read_u8();
            auto m1 = header_reader.read_u8();
            // Also ends the loop when the header runs out before SOD. That is an error even when
            // not strict; only packet data may be cut short.
            if (!m1 || *m0 != 0xFF) return std::unexpected(MarkerError::Invalid);
            if (*m1 == 0x93) break;  // SOD
            switch (*m1) {
                case 0x52: {
                    auto v = codestream::cod_marker(header_reader);
                    if (!v) return parse_failure("COD");
                    o.cod = std::move(*v);
                    changed = true;
                    break;
                }
                case 0x53: {
                    auto v = codestream::coc_marker(header_reader, num_components);
                    if (!v) return parse_failure("COC");
                    // An index past the last component would sit in the map unused, so it is
                    // rejected here.
                    if (v->first >= num_components) return std::unexpected(ValidationError::InvalidComponentMetadata);
                    o.coc[v->first] = std::move(v->second);
                    changed = true;
                    break;
                }
                case 0x5C: {
                    auto v = codestream::qcd_marker(header_reader);
                    if (!v) return parse_failure("QCD");
                    o.qcd = std::move(*v);
                    changed = true;
                    break;
                }
                case 0x5D: {
                    auto v = codestream::qcc_marker(header_reader, num_components);
                    if (!v) return parse_failure("QCC");
                    if (v->first >= num_components) return std::unexpected(ValidationError::InvalidComponentMetadata);
                    o.qcc[v->first] = std::move(v->second);
                    changed = true;
                    break;
                }
                case 0x5E: {
                    auto v = codestream::rgn_marker(header_reader, num_components);
                    if (!v) return parse_failure("RGN");
                    // Here the index is a vector subscript on the next line, so the check must
                    // come first.
                    if (v->first >= num_components) return std::unexpected(ValidationError::InvalidComponentMetadata);
                    tile.roi_shifts[v->first] = v->second;
                    break;
                }
                case 0x5F: {
                    auto v = codestream::poc_marker(header_reader, num_components);
                    if (!v) return parse_failure("POC");
                    // Only the tile's first POC drops the inherited list. Later ones, in this
                    // tile-part or another, extend it.
                    if (!o.has_poc) tile.progression_order_changes.clear();
                    o.has_poc = true;
                    tile.progression_order_changes.insert(tile.progression_order_changes.end(), v->begin(), v->end());
                    break;
                }
                case 0x61: {
                    // Packet headers may be packed in the main header or in tile-parts, but not
                    // both.
                    if (!header.ppm_packets.empty()) return std::unexpected(TileError::PpmPptConflict);
                    auto length = header_reader.read_u16();
                    // The length counts its own two bytes and must leave at least the index byte.
                    // A length of 10 gives a body of 8: one index byte and 7 bytes of packet
                    // headers.
                    if (!length || *length < 3) return parse_failure("PPT");
                    auto body = header_reader.read_bytes(*length - 2u);
                    if (!body) return parse_failure("PPT");
                    ppt.emplace_back((*body)[0], body->subspan(1));
                    break;
                }
                case 0x58:
                    if (!codestream::skip_marker_segment(header_reader)) return parse_failure("PLT");
                    break;
                case 0x64:
                    if (!codestream::skip_marker_segment(header_reader)) return parse_failure("COM");
                    break;
                default:
                    // The standard reserves this range for markers without a segment, so there is
                    // no length to read and the loop goes on at the next marker.
                    if (*m1 >= 0x30 && *m1 <= 0x3F) break;
                    return std::unexpected(MarkerError::Unsupported);
            }
        }
        // Done once the whole header is read, so the order of COD and COC, or QCD and QCC, within
        // it makes no difference.
        if (changed)
            if (auto ok = assemble(tile, o, header, budget); !ok) return std::unexpected(ok.error());

        TilePart part;
        part.offset = start;
        // The raw Psot, which can be 0 or more than the bytes present. The extent of `data` gives
        // the real size.
        part.length = *psot;
        part.part_index = *tpsot;
        part.num_parts = *tnsot;
        // Starts right after SOD and stops at this tile-part's end, so packet reading cannot run
        // into the next one.
        part.data = BitReader(data.subspan(header_reader.byte_pos(), end - header_reader.byte_pos()));
        if (!ppt.empty()) {
            // PPT segments may come in any order and are joined by index. The stable sort keeps
            // file order where two indexes are equal.
            std::stable_sort(ppt.begin(), ppt.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [z, body] : ppt) part.packet_headers.emplace_back(body);
        } else if (!header.ppm_packets.empty()) {
            // PPM entries are matched by the position of the tile-part in the codestream, across
            // all tiles, which is why tile_part_count is not kept per tile.
            if (tile_part_count >= header.ppm_packets.size()) return std::unexpected(TileError::InvalidTilePart);
            part.packet_headers.emplace_back(header.ppm_packets[tile_part_count].data);
        }
        if (auto ok = budget.charge(sizeof(TilePart) + part.packet_headers.size() * sizeof(BitReader)); !ok)
            return std::unexpected(ok.error());
        tile.tile_parts.push_back(std::move(part));
        ++tile_part_count;
        // Jumps over the packet data, which is left undecoded, to where the next SOT should be.
        reader.set_byte_pos(end);
    }

    // Without strict, whatever follows the last tile-part is ignored, including a missing EOC.
    if (header.strict) {
        auto m0 = reader.peek_u8(0);
        auto m1 = reader.peek_u8(1);
        if (!m1 || *m0 != 0xFF) return std::unexpected(MarkerError::Invalid);
        if (*m1 != 0xD9) return std::unexpected(DecodeError(MarkerError::Expected, "EOC"));
    }

    std::vector<Tile> sorted;
    sorted.reserve(tiles.size());
    // The map iterates by rising index, so tiles come out in index order however they arrived. A
    // tile without any tile-part has no entry, so a position in the result can differ from
    // Tile::index.
    for (const auto& [index, at] : by_index) sorted.push_back(std::move(tiles[at]));
    return sorted;
}

}  // namespace

std::expected<std::vector<Tile>, DecodeError> parse(BitReader& reader, const Header& header, ByteBudget& budget) {
    // Sizes come from the input, so an allocation can fail although the budget allowed it. That is
    // reported as an ordinary error instead of an exception leaving the parser.
    try {
        return parse_inner(reader, header, budget);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace folivane_jpeg2000::j2c::tile
