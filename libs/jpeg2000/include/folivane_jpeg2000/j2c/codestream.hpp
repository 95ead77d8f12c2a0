// The main header of a codestream: from SIZ up to the first SOT marker.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"
#include "folivane_jpeg2000/reader.hpp"

namespace folivane_jpeg2000::j2c::codestream {

using reader::BitReader;

struct ComponentSizeInfo {
    std::uint8_t precision = 0;  // (Ssiz & 0x7F) + 1
    std::uint8_t horizontal_separation = 0;
    std::uint8_t vertical_separation = 0;
    // Bit 7 of Ssiz. Samples are decoded as unsigned whatever it says; kept
    // so that tools can show the header as written.
    bool is_signed = false;
};

struct SizeData {
    std::vector<ComponentSizeInfo> component_sizes;
    std::uint32_t reference_grid_width = 0;
    std::uint32_t reference_grid_height = 0;
    std::uint32_t image_x_offset = 0;
    std::uint32_t image_y_offset = 0;
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::uint32_t tile_x_offset = 0;
    std::uint32_t tile_y_offset = 0;
    std::uint32_t x_subsampling = 1;
    std::uint32_t y_subsampling = 1;
    std::uint32_t x_shrink_factor = 1;
    std::uint32_t y_shrink_factor = 1;

    std::uint32_t image_width() const;
    std::uint32_t image_height() const;
    std::uint32_t num_x_tiles() const;
    std::uint32_t num_y_tiles() const;
    std::expected<std::uint32_t, DecodeError> num_tiles() const;
};

enum class WaveletTransform : std::uint8_t { Irreversible97 = 0, Reversible53 = 1 };
enum class ProgressionOrder : std::uint8_t { LRCP = 0, RLCP = 1, RPCL = 2, PCRL = 3, CPRL = 4 };
enum class QuantizationStyle : std::uint8_t { NoQuantization = 0, ScalarDerived = 1, ScalarExpounded = 2 };

struct CodingStyleParameters {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> precinct_exponents;  // (PPx, PPy), lowest resolution first
    bool selective_arithmetic_coding_bypass = false;
    bool reset_context_probabilities = false;
    bool termination_on_each_pass = false;
    bool vertically_causal_context = false;
    bool segmentation_symbols = false;
    WaveletTransform transformation = WaveletTransform::Irreversible97;
    std::uint8_t num_decomposition_levels = 0;
    std::uint8_t num_resolution_levels = 1;
    std::uint8_t code_block_width_exponent = 0;
    std::uint8_t code_block_height_exponent = 0;
    // The code-block style byte as coded (for tools that show the header).
    std::uint8_t code_block_style = 0;
};

struct CodingStyleComponent {
    std::uint8_t flags = 0;  // bit 0 precincts given, bit 1 SOP may occur, bit 2 EPH used
    CodingStyleParameters parameters;
};

struct CodingStyleDefault {
    CodingStyleComponent coding_style;
    ProgressionOrder progression_order = ProgressionOrder::LRCP;
    std::uint8_t num_layers = 1;
    bool multiple_component_transform = false;
};

struct StepSize {
    std::uint16_t mantissa = 0;
    std::uint16_t exponent = 0;
};

struct QuantizationInfo {
    QuantizationStyle quantization_style = QuantizationStyle::NoQuantization;
    std::uint8_t guard_bits = 0;
    std::vector<StepSize> step_sizes;
};

struct ComponentInfo {
    CodingStyleComponent coding_style;
    QuantizationInfo quantization_info;
    ComponentSizeInfo size_info;
};

// One progression of a POC segment; the packet iterators apply them.
struct ProgressionOrderChange {
    std::uint8_t resolution_start = 0;  // RSpoc
    std::uint16_t component_start = 0;  // CSpoc
    std::uint16_t layer_end = 0;        // LYEpoc (exclusive)
    std::uint8_t resolution_end = 0;    // REpoc (exclusive)
    std::uint16_t component_end = 0;    // CEpoc (exclusive; 0 in one byte means 256)
    ProgressionOrder progression_order = ProgressionOrder::LRCP;
};

struct PpmMarkerData {
    std::uint8_t sequence_index = 0;
    std::vector<std::span<const std::uint8_t>> chunks;
};

// The packet headers of one tile-part, packed into the main header.
struct PpmPacket {
    std::span<const std::uint8_t> data;
};

struct Header {
    SizeData size_data;
    CodingStyleDefault global_coding_style;
    std::vector<ComponentInfo> component_infos;
    std::vector<PpmPacket> ppm_packets;
    // POC segments of the main header, in codestream order.
    std::vector<ProgressionOrderChange> progression_order_changes;
    // Region-of-interest max-shift (SPrgn) per component from main-header RGN; 0 without.
    std::vector<std::uint8_t> roi_shifts;
    bool strict = false;
    std::uint8_t skipped_resolution_levels = 0;
};

// A marker-segment body failed; the caller names the marker.
struct SegmentFailure {};

template <class T>
using SegmentResult = std::expected<T, SegmentFailure>;

// Reads the main header; the reader stands on the first byte after SOC and ends on the SOT marker.
std::expected<Header, DecodeError> read_header(BitReader& reader, const DecodeOptions& options, ByteBudget& budget);

// Marker-segment readers (the caller checks component indices): each expects the reader on the segment's length field
// and leaves it at the end the length gives.
SegmentResult<CodingStyleDefault> cod_marker(BitReader& reader);
SegmentResult<std::pair<std::uint16_t, CodingStyleComponent>> coc_marker(BitReader& reader,
                                                                         std::uint32_t num_components);
SegmentResult<QuantizationInfo> qcd_marker(BitReader& reader);
SegmentResult<std::pair<std::uint16_t, QuantizationInfo>> qcc_marker(BitReader& reader, std::uint32_t num_components);
// (component index, SPrgn) of an RGN segment with the max-shift style.
SegmentResult<std::pair<std::uint16_t, std::uint8_t>> rgn_marker(BitReader& reader, std::uint32_t num_components);
SegmentResult<std::vector<ProgressionOrderChange>> poc_marker(BitReader& reader, std::uint32_t num_components);
bool skip_marker_segment(BitReader& reader);

SegmentResult<CodingStyleParameters> coding_style_parameters(BitReader& reader, std::uint8_t flags);
SegmentResult<QuantizationInfo> quantization_parameters(BitReader& reader, std::uint8_t style,
                                                        std::uint32_t byte_count);

std::expected<void, DecodeError> validate(std::span<const ComponentInfo> component_infos);

}  // namespace folivane_jpeg2000::j2c::codestream
