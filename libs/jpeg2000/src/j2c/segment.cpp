/*
 * Reads one packet: the header bits tell which code-blocks contribute, with how many passes and
 * bytes, and the body supplies the bytes. read_packet sweeps twice over the same sub-bands and
 * code-blocks, first to parse the header and append pieces with their lengths, then to attach body
 * data to those pieces. Code-blocks carry their pass count, Lblock and inclusion state from packet
 * to packet, so the packets of a precinct must be read in layer order. A false return can leave
 * this state partly updated.
 */
#include "folivane_jpeg2000/j2c/segment.hpp"

#include <bit>

#include "folivane_jpeg2000/j2c/decode.hpp"

namespace folivane_jpeg2000::j2c::segment {

using reader::BitReader;

// Each field with all bits set leads on to a longer one: 0 gives 1, 10 gives 2, two more bits give
// 3 to 5, five more 6 to 36, and seven more 37 to 164. The bits 1111 00010 give 6 + 2 = 8.
std::optional<std::uint32_t> read_pass_count(BitReader& r) {
    auto bit = r.read_bit();
    if (!bit) return std::nullopt;
    if (*bit == 0) return 1;
    if (!(bit = r.read_bit())) return std::nullopt;
    if (*bit == 0) return 2;
    auto two = r.read_bits(2);
    if (!two) return std::nullopt;
    if (*two < 3) return 3 + *two;
    auto five = r.read_bits(5);
    if (!five) return std::nullopt;
    if (*five < 31) return 6 + *five;
    auto seven = r.read_bits(7);
    if (!seven) return std::nullopt;
    return 37 + *seven;
}

namespace {

// The codeword segment of pass `pass` (counted over the code-block).
std::uint32_t segment_of(std::uint32_t pass, std::uint32_t inclusion_count,
                         const codestream::CodingStyleParameters& style) {
    // Tested first because it overrides the bypass pattern: every pass then has a segment of its
    // own.
    if (style.termination_on_each_pass) return pass;
    if (style.selective_arithmetic_coding_bypass) {
        if (pass < 10) return 0;
        const std::uint32_t d = pass - 10;
        // From pass 10 on, segments hold two passes and one pass in turn: passes 10 and 11 give 1,
        // 12 gives 2, 13 and 14 give 3, 15 gives 4.
        return 1 + 2 * (d / 3) + (d % 3 == 2 ? 1 : 0);
    }
    // The count is fixed during one call, so all new passes of a packet fall into one segment.
    return inclusion_count;
}

}  // namespace

// Splits the new passes into runs of equal segment and reads one length per run. With bypass only,
// first_pass 8, count 5 and l_block 3, the runs are 8-9, 10-11 and 12, with length fields of 4, 4
// and 3 bits.
bool resolve_segments(std::uint32_t first_pass, std::uint32_t count, std::uint32_t inclusion_count,
                      std::uint32_t l_block, const codestream::CodingStyleParameters& style, BitReader& header,
                      std::vector<Piece>& pieces) {
    std::uint32_t pass = first_pass;
    const std::uint32_t end = first_pass + count;
    while (pass < end) {
        const std::uint32_t segment = segment_of(pass, inclusion_count, style);
        std::uint32_t passes = 1;
        while (pass + passes < end && segment_of(pass + passes, inclusion_count, style) == segment) ++passes;
        // B.10.7.2: Lblock + floor(log2(passes)) bits; wider than 32 is no valid length.
        const std::uint32_t bits = l_block + static_cast<std::uint32_t>(std::bit_width(passes) - 1);
        if (bits > 32) return false;
        std::uint32_t length = 0;
        for (std::uint32_t i = 0; i < bits; ++i) {
            auto bit = header.read_bit();
            if (!bit) return false;
            length = length << 1 | *bit;
        }
        // The data member stays empty here; read_packet sets it once the whole header has been
        // parsed.
        pieces.push_back(Piece{{}, length, static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(passes)});
        pass += passes;
    }
    return true;
}

namespace {

// The sub-bands of a packet: LL at resolution 0, else HL, LH, HH of its level.
std::uint32_t packet_sub_bands(const decode::DecompositionStorage& s, std::uint16_t component, std::uint8_t resolution,
                               std::uint32_t out[3]) {
    const auto& td = s.tile_decompositions[component];
    if (resolution == 0) {
        out[0] = td.ll_sub_band;
        return 1;
    }
    // Resolution 0 has no decomposition of its own, so resolution 1 maps to the first entry.
    const auto& d = s.decompositions[td.decompositions_start + resolution - 1u];
    for (int i = 0; i < 3; ++i) out[i] = d.sub_bands[i];
    return 3;
}

bool read_code_block(build::CodeBlock& cb, const build::Precinct& precinct, std::uint8_t layer,
                     const codestream::CodingStyleParameters& style, BitReader& header,
                     decode::DecompositionStorage& s) {
    // Inclusion: one bit once included, else the inclusion tag tree up to this layer.
    bool included;
    if (cb.has_been_included) {
        auto bit = header.read_bit();
        if (!bit) return false;
        included = *bit != 0;
    } else {
        auto value = tag_tree::read_tag_node(precinct.code_block_inclusion_tree, cb.x_idx, cb.y_idx, header, 0,
                                             std::uint32_t{layer} + 1, s.tag_tree_nodes);
        if (!value) return false;
        included = *value <= layer;
    }
    // Absence from a layer is a valid result, and the code-block stays unchanged.
    if (!included) return true;
    if (!cb.has_been_included) {
        // Read only at the first inclusion, before the flag is set; later packets reuse the stored
        // value.
        auto zero = tag_tree::read_tag_node(precinct.zero_bitplane_tree, cb.x_idx, cb.y_idx, header, 0, 0xFFFFFFFFu,
                                            s.tag_tree_nodes);
        if (!zero) return false;
        cb.missing_bit_planes = static_cast<std::uint8_t>(*zero);
        cb.has_been_included = true;
    }
    auto passes = read_pass_count(header);
    if (!passes) return false;
    // Lblock grows by the 1 bits before the first 0 (B.10.7.1).
    std::uint32_t l_block = cb.l_block;
    for (;;) {
        auto bit = header.read_bit();
        if (!bit) return false;
        if (*bit == 0) break;
        // No valid length field needs an Lblock of 256 or more.
        if (++l_block > 255) return false;
    }
    cb.l_block = static_cast<std::uint8_t>(l_block);
    // Tested before any length is read, so an excessive total adds no pieces.
    if (cb.number_of_coding_passes + *passes > MAX_CODING_PASSES) return false;
    // The pieces of one code-block in one layer lie next to each other, so a start and an end
    // index describe them.
    const auto first_piece = static_cast<std::uint32_t>(s.pieces.size());
    if (!resolve_segments(cb.number_of_coding_passes, *passes, cb.non_empty_layer_count, cb.l_block, style, header,
                          s.pieces))
        return false;
    auto& contribution = s.layers[cb.layers_start + layer];
    contribution.segments_start = first_piece;
    contribution.segments_end = static_cast<std::uint32_t>(s.pieces.size());
    // Both counters change only now, because resolve_segments needs their values from before this
    // packet.
    cb.number_of_coding_passes = static_cast<std::uint8_t>(cb.number_of_coding_passes + *passes);
    ++cb.non_empty_layer_count;
    return true;
}

}  // namespace

bool read_packet(const progression::ProgressionData& label, BitReader& header, BitReader& body,
                 const codestream::ComponentInfo& info, decode::DecompositionStorage& s) {
    const std::uint8_t flags = info.coding_style.flags;
    const auto& style = info.coding_style.parameters;
    // With flag 0x02 the FF 91 marker may be present or absent; if found, it is skipped with the
    // four bytes after it.
    if ((flags & 0x02) && body.peek_u8(0) == 0xFF && body.peek_u8(1) == 0x91) {
        body.skip_bytes(2);
        if (!body.skip_bytes(4)) return false;
    }
    if (label.component >= s.tile_decompositions.size()) return false;
    std::uint32_t bands[3];
    const std::uint32_t num_bands = packet_sub_bands(s, label.component, label.resolution, bands);

    auto first = header.read_bit();
    if (!first) return false;
    // An empty packet has no code-block data, yet its header is still aligned and its end marker
    // still checked.
    const bool empty = *first == 0;
    if (!empty) {
        for (std::uint32_t b = 0; b < num_bands; ++b) {
            const auto& band = s.sub_bands[bands[b]];
            // The body sweep uses the same index without another test, so this one has to cover
            // each band.
            if (label.precinct_index >= band.precincts_end - band.precincts_start) return false;
            const auto& precinct = s.precincts[band.precincts_start + label.precinct_index];
            for (auto i = precinct.code_blocks_start; i < precinct.code_blocks_end; ++i)
                if (!read_code_block(s.code_blocks[i], precinct, label.layer, style, header, s)) return false;
        }
    }
    header.align();
    if (flags & 0x04) {
        // Unlike the marker at the start, FF 92 is mandatory once flag 0x04 is set.
        if (header.peek_u8(0) != 0xFF || header.peek_u8(1) != 0x92) return false;
        header.skip_bytes(2);
    }
    if (empty) return true;
    // Body bytes follow header order, so this sweep must visit bands, code-blocks and pieces
    // exactly as the first did.
    for (std::uint32_t b = 0; b < num_bands; ++b) {
        const auto& band = s.sub_bands[bands[b]];
        const auto& precinct = s.precincts[band.precincts_start + label.precinct_index];
        for (auto i = precinct.code_blocks_start; i < precinct.code_blocks_end; ++i) {
            const auto& contribution = s.layers[s.code_blocks[i].layers_start + label.layer];
            for (auto p = contribution.segments_start; p < contribution.segments_end; ++p) {
                auto bytes = body.read_bytes(s.pieces[p].length);
                if (!bytes) return false;
                s.pieces[p].data = *bytes;
            }
        }
    }
    return true;
}

}  // namespace folivane_jpeg2000::j2c::segment
