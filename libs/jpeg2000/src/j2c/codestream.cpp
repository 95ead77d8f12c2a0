/*
 * Parses the main header of a JPEG 2000 codestream, from the SIZ marker up to the first SOT, into
 * a Header with settings resolved per component. Each marker function cuts its segment out as a
 * separate reader, checks the fields and reports a bare failure, to which the header loop adds the
 * marker's name. Defaults and per-component overrides are collected first and merged after the
 * loop, since they may come in any order. Reduction for a target size, ordering of packed packet
 * headers and the step size check follow the merge. Storage that grows with the component count is
 * charged to the budget.
 */
#include "folivane_jpeg2000/j2c/codestream.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "folivane_jpeg2000/math.hpp"

namespace folivane_jpeg2000::j2c::codestream {

using error::MarkerError;
using error::TileError;
using error::ValidationError;

namespace {

std::unexpected<SegmentFailure> fail() { return std::unexpected(SegmentFailure{}); }

// The body of a marker segment as its own reader: the fields are read from it
// and the outer reader moves to the end the length gives, so a segment longer
// than its fields (spare bytes, an odd byte of expounded step sizes) is passed
// over whole and a length shorter than the fields fails.
std::optional<BitReader> segment_body(BitReader& reader) {
    // The length field counts its own two bytes, so a value of 12 means a body of 10 and anything
    // below 2 is malformed.
    auto length = reader.read_u16();
    if (!length || *length < 2) return std::nullopt;
    auto body = reader.read_bytes(*length - 2u);
    if (!body) return std::nullopt;
    return BitReader(*body);
}

std::optional<std::uint16_t> read_component_index(BitReader& body, std::uint32_t num_components) {
    // Up to 256 components, indices 0 to 255 fit one byte; from 257 on the field takes two. The
    // result may still be beyond the component count, so callers that use it as an index have to
    // check it.
    if (num_components < 257) {
        auto b = body.read_u8();
        if (!b) return std::nullopt;
        return *b;
    }
    return body.read_u16();
}

std::uint64_t component_info_bytes(const ComponentInfo& info) {
    // Counts the record plus the contents of its two vectors, with two bytes for each pair of
    // precinct exponents.
    return sizeof(ComponentInfo) + info.coding_style.parameters.precinct_exponents.size() * 2 +
           info.quantization_info.step_sizes.size() * sizeof(StepSize);
}

}  // namespace

std::uint32_t SizeData::image_width() const {
    // The divisor is computed in 64 bits so that the product cannot wrap. A grid width of 1001
    // with offset 0, subsampling 2 and shrink factor 4 gives 1001 / 8 rounded up, 126. A zero
    // divisor or an offset at or past the grid's end yields 0.
    const std::uint64_t div = std::uint64_t{x_subsampling} * x_shrink_factor;
    if (div == 0 || reference_grid_width <= image_x_offset) return 0;
    return static_cast<std::uint32_t>(math::ceil_div(reference_grid_width - image_x_offset, div));
}

std::uint32_t SizeData::image_height() const {
    const std::uint64_t div = std::uint64_t{y_subsampling} * y_shrink_factor;
    if (div == 0 || reference_grid_height <= image_y_offset) return 0;
    return static_cast<std::uint32_t>(math::ceil_div(reference_grid_height - image_y_offset, div));
}

std::uint32_t SizeData::num_x_tiles() const {
    // Counts a partial last tile as well: a grid of 1000 with tile offset 0 and tile width 256
    // gives 4 columns.
    if (tile_width == 0 || reference_grid_width <= tile_x_offset) return 0;
    return static_cast<std::uint32_t>(math::ceil_div(reference_grid_width - tile_x_offset, tile_width));
}

std::uint32_t SizeData::num_y_tiles() const {
    if (tile_height == 0 || reference_grid_height <= tile_y_offset) return 0;
    return static_cast<std::uint32_t>(math::ceil_div(reference_grid_height - tile_y_offset, tile_height));
}

std::expected<std::uint32_t, DecodeError> SizeData::num_tiles() const {
    // Each factor fits 32 bits but the product may not, so it is formed in 64 bits and rejected
    // when it cannot be narrowed.
    const std::uint64_t count = std::uint64_t{num_x_tiles()} * num_y_tiles();
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(ValidationError::ImageTooLarge);
    return static_cast<std::uint32_t>(count);
}

bool skip_marker_segment(BitReader& reader) {
    auto length = reader.read_u16();
    if (!length || *length < 2) return false;
    return reader.skip_bytes(*length - 2u);
}

// Shared by COD and COC, whose segments end in the same fields. Bit 0 of the flags tells whether
// precinct sizes follow; without it no more bytes are read.
SegmentResult<CodingStyleParameters> coding_style_parameters(BitReader& reader, std::uint8_t flags) {
    CodingStyleParameters p;
    auto nl = reader.read_u8();
    auto xcb = reader.read_u8();
    auto ycb = reader.read_u8();
    auto style = reader.read_u8();
    auto transform = reader.read_u8();
    // These are five single-byte reads in a row, so if the last one succeeded the earlier ones did
    // too.
    if (!transform) return fail();
    // The limit of 254 protects the additions below: 253 + 2 still fits a byte, 254 + 2 would wrap
    // to 0. With at most 32 levels the resolution count stays at 33 or less.
    if (*nl > 32 || *xcb >= 254 || *ycb >= 254 || *transform >= 2) return fail();
    p.num_decomposition_levels = *nl;
    p.num_resolution_levels = static_cast<std::uint8_t>(*nl + 1);
    p.code_block_width_exponent = static_cast<std::uint8_t>(*xcb + 2);
    p.code_block_height_exponent = static_cast<std::uint8_t>(*ycb + 2);
    p.code_block_style = *style;
    // Bit 0x10 has no flag of its own here and can be read only from code_block_style.
    p.selective_arithmetic_coding_bypass = *style & 0x01;
    p.reset_context_probabilities = *style & 0x02;
    p.termination_on_each_pass = *style & 0x04;
    p.vertically_causal_context = *style & 0x08;
    p.segmentation_symbols = *style & 0x20;
    p.transformation = static_cast<WaveletTransform>(*transform);
    p.precinct_exponents.reserve(p.num_resolution_levels);
    for (unsigned r = 0; r < p.num_resolution_levels; ++r) {
        if (flags & 1) {
            auto b = reader.read_u8();
            if (!b) return fail();
            // The low four bits are the horizontal exponent and the high four the vertical one:
            // 0x87 means 128 wide and 256 high. One byte is read per resolution, lowest first. An
            // exponent of 0 passes here, and the tile layout rejects it above resolution 0.
            p.precinct_exponents.emplace_back(static_cast<std::uint8_t>(*b & 0x0F), static_cast<std::uint8_t>(*b >> 4));
        } else {
            // Exponent 15 is the largest four bits can hold and stands for the default precinct
            // size of 32768 by 32768.
            p.precinct_exponents.emplace_back(15, 15);
        }
    }
    return p;
}

// Reads the step sizes that follow the style byte; byte_count is what is left of the segment. The
// guard bits sit in the style byte and are filled in by the caller. A count of 0 can yield an
// empty list, which validate() refuses later.
SegmentResult<QuantizationInfo> quantization_parameters(BitReader& reader, std::uint8_t style,
                                                        std::uint32_t byte_count) {
    QuantizationInfo q;
    switch (style) {
        case 0:
            q.quantization_style = QuantizationStyle::NoQuantization;
            for (std::uint32_t i = 0; i < byte_count; ++i) {
                auto b = reader.read_u8();
                if (!b) return fail();
                // Without quantization only an exponent is stored, in the top five bits: 0x48
                // gives exponent 9, and the mantissa is 0.
                q.step_sizes.push_back({0, static_cast<std::uint16_t>(*b >> 3)});
            }
            break;
        case 1:
        case 2: {
            q.quantization_style = style == 1 ? QuantizationStyle::ScalarDerived : QuantizationStyle::ScalarExpounded;
            // The derived style carries one value from which the other bands are worked out; the
            // expounded style carries one for each band, two bytes apiece.
            const std::uint32_t count = style == 1 ? 1 : byte_count / 2;
            for (std::uint32_t i = 0; i < count; ++i) {
                auto v = reader.read_u16();
                if (!v) return fail();
                // Eleven bits of mantissa below five bits of exponent: 0x4A10 splits into mantissa
                // 528 and exponent 9.
                q.step_sizes.push_back({static_cast<std::uint16_t>(*v & 0x7FF), static_cast<std::uint16_t>(*v >> 11)});
            }
            break;
        }
        default:
            return fail();
    }
    return q;
}

SegmentResult<CodingStyleDefault> cod_marker(BitReader& reader) {
    auto body = segment_body(reader);
    if (!body) return fail();
    auto scod = body->read_u8();
    auto order = body->read_u8();
    auto layers = body->read_u16();
    auto mct = body->read_u8();
    if (!mct) return fail();
    // Five progression orders exist, numbered 0 to 4. The layer count is held to 1 to 32, which
    // also makes the cast to a byte below lossless.
    if (*order >= 5 || *layers == 0 || *layers > 32) return fail();
    auto params = coding_style_parameters(*body, *scod);
    if (!params) return fail();
    CodingStyleDefault cod;
    cod.coding_style = {*scod, std::move(*params)};
    cod.progression_order = static_cast<ProgressionOrder>(*order);
    cod.num_layers = static_cast<std::uint8_t>(*layers);
    cod.multiple_component_transform = *mct == 1;
    return cod;
}

SegmentResult<std::pair<std::uint16_t, CodingStyleComponent>> coc_marker(BitReader& reader,
                                                                         std::uint32_t num_components) {
    auto body = segment_body(reader);
    if (!body) return fail();
    auto index = read_component_index(*body, num_components);
    auto scoc = body->read_u8();
    if (!index || !scoc) return fail();
    auto params = coding_style_parameters(*body, *scoc);
    if (!params) return fail();
    // The index is passed on unchecked against the component count; the header loop does that
    // before it stores the parameters.
    return std::pair{*index, CodingStyleComponent{*scoc, std::move(*params)}};
}

SegmentResult<QuantizationInfo> qcd_marker(BitReader& reader) {
    auto body = segment_body(reader);
    if (!body || body->len() < 1) return fail();
    auto sqcd = body->read_u8();
    // The low five bits select the style and the top three hold the guard bits, so 0x42 means
    // style 2 with 2 guard bits.
    if ((*sqcd & 0x1F) > 2) return fail();
    auto q = quantization_parameters(*body, *sqcd & 0x1F, static_cast<std::uint32_t>(body->len() - 1));
    if (!q) return fail();
    q->guard_bits = static_cast<std::uint8_t>(*sqcd >> 5);
    return q;
}

SegmentResult<std::pair<std::uint16_t, QuantizationInfo>> qcc_marker(BitReader& reader, std::uint32_t num_components) {
    auto body = segment_body(reader);
    if (!body) return fail();
    auto index = read_component_index(*body, num_components);
    auto sqcc = body->read_u8();
    if (!index || !sqcc || (*sqcc & 0x1F) > 2) return fail();
    // The index is one or two bytes wide, so the size of the step list is taken from what remains,
    // not from a fixed offset.
    auto q = quantization_parameters(*body, *sqcc & 0x1F, static_cast<std::uint32_t>(body->remaining_bytes()));
    if (!q) return fail();
    q->guard_bits = static_cast<std::uint8_t>(*sqcc >> 5);
    return std::pair{*index, std::move(*q)};
}

SegmentResult<std::pair<std::uint16_t, std::uint8_t>> rgn_marker(BitReader& reader, std::uint32_t num_components) {
    auto body = segment_body(reader);
    if (!body) return fail();
    auto index = read_component_index(*body, num_components);
    auto style = body->read_u8();
    auto shift = body->read_u8();
    // Only the implicit (max-shift) style exists.
    if (!shift || *style != 0) return fail();
    return std::pair{*index, *shift};
}

SegmentResult<std::vector<ProgressionOrderChange>> poc_marker(BitReader& reader, std::uint32_t num_components) {
    auto body = segment_body(reader);
    if (!body) return fail();
    const bool wide = num_components >= 257;
    // One byte each for the two resolutions and the order, two for the layer end, and one or two
    // for each of the two component fields: 7 or 9 in total. Spare bytes after the last whole
    // entry are ignored.
    const std::size_t entry = wide ? 9 : 7;
    const std::size_t count = body->len() / entry;
    if (count == 0) return fail();
    std::vector<ProgressionOrderChange> changes;
    changes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ProgressionOrderChange c;
        auto rs = body->read_u8();
        auto cs = read_component_index(*body, num_components);
        auto lye = body->read_u16();
        auto re = body->read_u8();
        auto ce = read_component_index(*body, num_components);
        auto order = body->read_u8();
        if (!rs || !cs || !lye || !re || !ce || !order || *order >= 5) return fail();
        c.resolution_start = *rs;
        c.component_start = *cs;
        c.layer_end = *lye;
        c.resolution_end = *re;
        // A one-byte end cannot express 256, so 0 stands for it. In the wide form 0 is kept as it
        // is.
        c.component_end = (!wide && *ce == 0) ? 256 : *ce;
        c.progression_order = static_cast<ProgressionOrder>(*order);
        changes.push_back(c);
    }
    return changes;
}

std::expected<void, DecodeError> validate(std::span<const ComponentInfo> component_infos) {
    for (const auto& info : component_infos) {
        const auto& q = info.quantization_info;
        if (q.step_sizes.empty()) return std::unexpected(ValidationError::MissingStepSizes);
        const std::uint32_t nl = info.coding_style.parameters.num_decomposition_levels;
        // One step size is needed for the LowLow band and three for each level, so 5 levels need
        // 16. The derived style gets by with one, as does a component without decomposition. Extra
        // step sizes are accepted.
        if (nl > 0 && q.quantization_style != QuantizationStyle::ScalarDerived && q.step_sizes.size() < 3 * nl + 1)
            return std::unexpected(ValidationError::TooFewStepSizes);
    }
    return {};
}

namespace {

std::expected<SizeData, DecodeError> read_siz(BitReader& reader, ByteBudget& budget) {
    const auto siz_failure = std::unexpected(DecodeError(MarkerError::ParseFailure, "SIZ"));
    auto body = segment_body(reader);
    if (!body) return siz_failure;
    SizeData s;
    // Read only to move past it; the value is not used.
    auto rsiz = body->read_u16();
    auto xsiz = body->read_u32();
    auto ysiz = body->read_u32();
    auto xosiz = body->read_u32();
    auto yosiz = body->read_u32();
    auto xtsiz = body->read_u32();
    auto ytsiz = body->read_u32();
    auto xtosiz = body->read_u32();
    auto ytosiz = body->read_u32();
    auto csiz = body->read_u16();
    (void)rsiz;
    if (!csiz) return siz_failure;
    // The image area must not be empty, and at least one component is needed because the header
    // code later takes the first one.
    if (*xosiz >= *xsiz || *yosiz >= *ysiz || *csiz == 0) return siz_failure;
    s.reference_grid_width = *xsiz;
    s.reference_grid_height = *ysiz;
    s.image_x_offset = *xosiz;
    s.image_y_offset = *yosiz;
    s.tile_width = *xtsiz;
    s.tile_height = *ytsiz;
    s.tile_x_offset = *xtosiz;
    s.tile_y_offset = *ytosiz;
    // Charged before the reserve, because the count comes from the file and the component data has
    // not been read yet.
    if (auto ok = budget.charge_items<ComponentSizeInfo>(*csiz); !ok) return std::unexpected(ok.error());
    s.component_sizes.reserve(*csiz);
    for (unsigned i = 0; i < *csiz; ++i) {
        auto ssiz = body->read_u8();
        auto xr = body->read_u8();
        auto yr = body->read_u8();
        if (!yr || (*ssiz & 0x7F) > 30) return siz_failure;
        // The low seven bits hold the precision minus one and the top bit marks signed samples:
        // 0x87 is 8 bits, signed. The check above limits the precision to 31. Zero separations
        // pass here and are refused by check_geometry().
        s.component_sizes.push_back({static_cast<std::uint8_t>((*ssiz & 0x7F) + 1), *xr, *yr, (*ssiz & 0x80) != 0});
    }
    return s;
}

std::expected<void, DecodeError> check_geometry(const SizeData& s) {
    if (s.tile_width == 0 || s.tile_height == 0 || s.reference_grid_width == 0 || s.reference_grid_height == 0 ||
        s.tile_x_offset >= s.reference_grid_width || s.tile_y_offset >= s.reference_grid_height)
        return std::unexpected(ValidationError::InvalidDimensions);
    // Summed in 64 bits so that an offset plus a huge tile size cannot wrap and slip past the
    // limit test.
    const std::uint64_t tile_x_end = std::uint64_t{s.tile_x_offset} + s.tile_width;
    const std::uint64_t tile_y_end = std::uint64_t{s.tile_y_offset} + s.tile_height;
    // The first tile has to contain the image's top-left corner. With tile offset 0 and tile width
    // 100, an image offset of 150 fails, as the first column of tiles would hold nothing.
    if (s.tile_x_offset > s.image_x_offset || s.tile_y_offset > s.image_y_offset ||
        tile_x_end > std::numeric_limits<std::uint32_t>::max() || tile_x_end <= s.image_x_offset ||
        tile_y_end > std::numeric_limits<std::uint32_t>::max() || tile_y_end <= s.image_y_offset)
        return std::unexpected(TileError::InvalidTileGrid);
    for (const auto& c : s.component_sizes)
        if (c.precision == 0 || c.horizontal_separation == 0 || c.vertical_separation == 0)
            return std::unexpected(ValidationError::InvalidComponentMetadata);
    if (auto n = s.num_tiles(); !n) return std::unexpected(n.error());
    return {};
}

// Position of the highest set bit, so 10 gives 3. Zero is mapped to 0 because it has no logarithm.
unsigned floor_log2(std::uint64_t v) { return v == 0 ? 0 : 63u - static_cast<unsigned>(std::countl_zero(v)); }

std::expected<Header, DecodeError> read_header_inner(BitReader& reader, const DecodeOptions& options,
                                                     ByteBudget& budget) {
    // The reader must stand on the SIZ marker, which has to come before the others: its component
    // count sets the field widths and array sizes used by the rest.
    auto b0 = reader.read_u8();
    if (!b0 || *b0 != 0xFF) return std::unexpected(MarkerError::Invalid);
    auto b1 = reader.read_u8();
    if (!b1) return std::unexpected(MarkerError::Invalid);
    if (*b1 != 0x51) return std::unexpected(DecodeError(MarkerError::Expected, "SIZ"));

    Header header;
    auto siz = read_siz(reader, budget);
    if (!siz) return std::unexpected(siz.error());
    header.size_data = std::move(*siz);
    SizeData& s = header.size_data;
    const std::uint32_t num_components = static_cast<std::uint32_t>(s.component_sizes.size());

    const auto& first = s.component_sizes.front();
    const bool common = std::all_of(s.component_sizes.begin(), s.component_sizes.end(), [&](const auto& c) {
        return c.horizontal_separation == first.horizontal_separation &&
               c.vertical_separation == first.vertical_separation;
    });
    // Only when all components share the same separation can it be divided out of the image size;
    // otherwise the subsampling factors keep their initial values.
    if (common) {
        s.x_subsampling = first.horizontal_separation;
        s.y_subsampling = first.vertical_separation;
    }
    if (auto ok = check_geometry(s); !ok) return std::unexpected(ok.error());

    if (auto ok = budget.charge(std::uint64_t{num_components} * (sizeof(std::optional<CodingStyleComponent>) +
                                                                 sizeof(std::optional<QuantizationInfo>) + 2));
        !ok)
        return std::unexpected(ok.error());
    // Overrides wait here, indexed by component, until the loop ends, since a COC or QCC may come
    // before the COD or QCD it refines. A repeated marker for the same component replaces the
    // earlier one.
    std::vector<std::optional<CodingStyleComponent>> coc(num_components);
    std::vector<std::optional<QuantizationInfo>> qcc(num_components);
    header.roi_shifts.assign(num_components, 0);
    std::optional<CodingStyleDefault> cod;
    std::optional<QuantizationInfo> qcd;
    std::vector<PpmMarkerData> ppm;

    for (;;) {
        auto m0 = reader.read_u8();
        if (!m0 || *m0 != 0xFF) return std::unexpected(MarkerError::Invalid);
        // Only peeked, so that on SOT a single step back puts the reader on the marker's first
        // byte again.
        auto m1 = reader.peek_u8();
        if (!m1) return std::unexpected(MarkerError::Invalid);
        if (*m1 == 0x90) {
            // Leave the reader on the SOT marker for the tile-part parser.
            reader.set_byte_pos(reader.byte_pos() - 1);
            break;
        }
        reader.read_u8();
        switch (*m1) {
            case 0x52: {
                auto v = cod_marker(reader);
                if (!v) return std::unexpected(DecodeError(MarkerError::ParseFailure, "COD"));
                cod = std::move(*v);
                break;
            }
            case 0x53: {
                auto v = coc_marker(reader, num_components);
                if (!v || v->first >= num_components)
                    return std::unexpected(DecodeError(MarkerError::ParseFailure, "COC"));
                if (auto ok = budget.charge(v->second.parameters.precinct_exponents.size() * 2); !ok)
                    return std::unexpected(ok.error());
                coc[v->first] = std::move(v->second);
                break;
            }
            case 0x5C: {
                auto v = qcd_marker(reader);
                if (!v) return std::unexpected(DecodeError(MarkerError::ParseFailure, "QCD"));
                qcd = std::move(*v);
                break;
            }
            case 0x5D: {
                auto v = qcc_marker(reader, num_components);
                if (!v || v->first >= num_components)
                    return std::unexpected(DecodeError(MarkerError::ParseFailure, "QCC"));
                if (auto ok = budget.charge_items<StepSize>(v->second.step_sizes.size()); !ok)
                    return std::unexpected(ok.error());
                qcc[v->first] = std::move(v->second);
                break;
            }
            case 0x5E: {
                auto v = rgn_marker(reader, num_components);
                if (!v || v->first >= num_components)
                    return std::unexpected(DecodeError(MarkerError::ParseFailure, "RGN"));
                header.roi_shifts[v->first] = v->second;
                break;
            }
            case 0x5F: {
                auto v = poc_marker(reader, num_components);
                if (!v) return std::unexpected(DecodeError(MarkerError::ParseFailure, "POC"));
                // Appended, not replaced, so changes from several POC segments keep their order in
                // the codestream.
                header.progression_order_changes.insert(header.progression_order_changes.end(), v->begin(), v->end());
                break;
            }
            case 0x55:
                if (!skip_marker_segment(reader)) return std::unexpected(DecodeError(MarkerError::ParseFailure, "TLM"));
                break;
            case 0x57:
                if (!skip_marker_segment(reader)) return std::unexpected(DecodeError(MarkerError::ParseFailure, "PLM"));
                break;
            case 0x64:
                if (!skip_marker_segment(reader)) return std::unexpected(DecodeError(MarkerError::ParseFailure, "COM"));
                break;
            case 0x63:
                // Damage here is tolerated: reading goes on after what could be read.
                (void)skip_marker_segment(reader);
                break;
            case 0x60: {
                auto body = segment_body(reader);
                if (!body || body->len() == 0) return std::unexpected(DecodeError(MarkerError::ParseFailure, "PPM"));
                PpmMarkerData data;
                // The sequence index is read first and used after the loop for sorting. The empty
                // body was refused just above, so this read has a byte to take.
                data.sequence_index = *body->read_u8();
                while (!body->at_end()) {
                    auto n = body->read_u32();
                    if (!n) return std::unexpected(DecodeError(MarkerError::ParseFailure, "PPM"));
                    auto chunk = body->read_bytes(*n);
                    if (!chunk) return std::unexpected(DecodeError(MarkerError::ParseFailure, "PPM"));
                    data.chunks.push_back(*chunk);
                }
                ppm.push_back(std::move(data));
                break;
            }
            default:
                // Markers 0x30 to 0x3F have no length field or body, so there is nothing to skip.
                if (*m1 >= 0x30 && *m1 <= 0x3F) break;
                return std::unexpected(MarkerError::Unsupported);
        }
    }

    // Both defaults are required, even if each component has its own override.
    if (!cod) return std::unexpected(DecodeError(MarkerError::Missing, "COD"));
    if (!qcd) return std::unexpected(DecodeError(MarkerError::Missing, "QCD"));
    header.global_coding_style = *cod;

    if (auto ok = budget.charge_items<ComponentInfo>(num_components); !ok) return std::unexpected(ok.error());
    header.component_infos.reserve(num_components);
    for (std::uint32_t i = 0; i < num_components; ++i) {
        ComponentInfo info;
        if (coc[i]) {
            info.coding_style = *coc[i];
            // Adds the COD's flags, which include settings a COC does not carry, such as the use
            // of packet markers. The precinct sizes were already parsed under the COC's own flag
            // and are not changed by this.
            info.coding_style.flags |= cod->coding_style.flags;
        } else {
            info.coding_style = cod->coding_style;
        }
        if (qcc[i]) {
            info.quantization_info = *qcc[i];
        } else {
            info.quantization_info = *qcd;
        }
        info.size_info = s.component_sizes[i];
        // The fixed part of the record was charged before the reserve, so only the vector contents
        // copied into this component are added here.
        if (auto ok = budget.charge(component_info_bytes(info) - sizeof(ComponentInfo)); !ok)
            return std::unexpected(ok.error());
        header.component_infos.push_back(std::move(info));
    }

    if (options.target_size) {
        const auto [tw, th] = *options.target_size;
        // Must be read before the shrink factors are set below, as both sizes divide by them.
        const std::uint32_t w = s.image_width();
        const std::uint32_t h = s.image_height();
        // Finds the largest power of two that keeps the image at or above the target. From 4000 by
        // 3000 to a target of 500 by 600, the ratios 8 and 5 give 3 and 2, so 2 levels are skipped
        // and the result is 1000 by 750. A target of zero or larger than the image skips none.
        const unsigned rx = (tw >= 1 && tw <= w) ? floor_log2(w / tw) : 0;
        const unsigned ry = (th >= 1 && th <= h) ? floor_log2(h / th) : 0;
        // The smaller value wins, then the component with the fewest levels limits it, since a
        // component cannot drop more resolutions than it has. A 32-bit size gives at most 31,
        // which keeps the shift below in range.
        unsigned r = std::min(rx, ry);
        for (const auto& info : header.component_infos)
            r = std::min<unsigned>(r, info.coding_style.parameters.num_decomposition_levels);
        header.skipped_resolution_levels = static_cast<std::uint8_t>(r);
        s.x_shrink_factor = s.y_shrink_factor = std::uint32_t{1} << r;
    }

    // Segments may be stored out of order. A stable sort keeps those with equal indices in the
    // order they were read.
    std::stable_sort(ppm.begin(), ppm.end(), [](const PpmMarkerData& a, const PpmMarkerData& b) {
        return a.sequence_index < b.sequence_index;
    });
    for (const auto& segment : ppm)
        for (auto chunk : segment.chunks)
            if (!chunk.empty()) header.ppm_packets.push_back({chunk});
    header.strict = options.strict;

    // Runs last because the number of step sizes a component needs depends on its merged coding
    // style, not on either marker alone.
    if (auto ok = validate(header.component_infos); !ok) return std::unexpected(ok.error());
    return header;
}

}  // namespace

// Turns a failed allocation into an ordinary error, so callers have one way to learn of failure.
// The reader is left on the first SOT only on success.
std::expected<Header, DecodeError> read_header(BitReader& reader, const DecodeOptions& options, ByteBudget& budget) {
    try {
        return read_header_inner(reader, options, budget);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace folivane_jpeg2000::j2c::codestream
