// Code-block decoding: the three coding passes over the bit-planes of a
// code-block, with arithmetic or raw (bypass) codeword segments, and the hand
// over of the dequantised coefficients to the sub-band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c/arithmetic_decoder.hpp"
#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/segment.hpp"

namespace folivane_jpeg2000::j2c::bitplane {

struct CodeBlockStyle {
    bool selective_arithmetic_coding_bypass = false;
    bool reset_context_probabilities = false;
    bool termination_on_each_pass = false;
    bool vertically_causal_context = false;
    bool segmentation_symbols = false;
};

// Sample state byte.
inline constexpr std::uint8_t SIGNIFICANT = 0x80;
inline constexpr std::uint8_t REFINED = 0x40;
inline constexpr std::uint8_t VISITED = 0x20;

inline constexpr std::uint8_t RUN_LENGTH_CONTEXT = 17;
inline constexpr std::uint8_t UNIFORM_CONTEXT = 18;

// The working state of one code-block, reused from block to block.
struct BitPlaneContext {
    std::vector<std::uint8_t> states;         // (W + 2) x (H + 2)
    std::vector<std::uint32_t> flags;         // (W + 2) x (H / 4 + 2), fast path only
    std::vector<std::uint8_t> neighbours;     // (W + 2) x (H + 2)
    std::vector<std::uint32_t> coefficients;  // (W + 2) x (H + 2): bit 31 sign, bits 0-30 magnitude
    std::uint32_t width = 0;
    std::uint32_t stride = 2;
    std::uint32_t height = 0;
    CodeBlockStyle style;
    std::uint8_t sub_band_type = 0;
    std::uint8_t nbp = 0;
    std::uint8_t max_passes = 0;
    std::uint8_t contexts[19] = {};
    std::uint8_t k = 0;
    // Set by the fast path when every significant sample was last decided
    // at bit-plane k (its last pass was a cleanup or refinement pass): the
    // state bytes are then not written, and the values are reconstructed
    // from k alone.
    bool states_uniform = false;

    std::size_t index(std::uint32_t x, std::uint32_t y) const { return std::size_t{y + 1} * stride + x + 1; }
    void reset_contexts();

    // Sizes and clears the buffers for the code-block; `mb` is the band's
    // bit-plane count (with any region-of-interest shift). Strict mode refuses
    // more missing bit-planes than `mb` (InvalidBitPlaneCount) and more passes
    // than the bit-planes allow (TooManyCodingPasses); lenient mode decodes
    // what fits. More than 31 coded bit-planes would reach the sign bit of
    // the coefficient word: TooManyBitPlanes in both modes.
    std::expected<void, error::DecodingError> prepare(const build::CodeBlock& code_block, build::SubBandType type,
                                                      std::uint8_t mb, const CodeBlockStyle& style, bool strict);
};

// The bytes of a code-block's codeword segments, gathered from its pieces.
struct SegmentBuffers {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> starts;        // segment starts, then the total length
    std::vector<std::uint8_t> pass_counts;  // passes before each segment, then the total
};

enum class PassRoute : std::uint8_t { Auto, Generic };

// Decodes every included pass the limits allow. Never fails. With
// PassRoute::Generic the single-segment fast path is not taken (for
// comparisons of the two).
void decode_inner(const build::CodeBlock& code_block, std::span<const build::Layer> layers,
                  std::span<const segment::Piece> pieces, BitPlaneContext& ctx, SegmentBuffers& buffers,
                  PassRoute route = PassRoute::Auto);

// Writes the code-block's reconstructed values into its sub-band's samples
// (row length = band width). `roi_shift` is the component's max-shift.
void store_coefficients(const BitPlaneContext& ctx, const build::CodeBlock& code_block, const build::SubBand& band,
                        std::span<float> band_samples, float step, bool reversible, std::uint8_t roi_shift = 0);
// The same into a band whose first sample sits at `band_origin`, its rows
// `stride` samples apart (a band inside a larger buffer).
void store_coefficients(const BitPlaneContext& ctx, const build::CodeBlock& code_block, const build::SubBand& band,
                        float* band_origin, std::size_t stride, float step, bool reversible,
                        std::uint8_t roi_shift = 0);

// Runs the generic passes first .. end - 1 over an arithmetic segment or a raw one.
void handle_coding_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx,
                          arithmetic_decoder::ArithmeticDecoder& source);
void handle_coding_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx, reader::BitReader& source);

// Both take the decoder's bytes as `data`: the decoder was made over
// data[0 .. n - 1], and data[n] and data[n + 1] must be readable and 0xFF.
namespace fast_path {
void cleanup_pass(BitPlaneContext& ctx, arithmetic_decoder::ArithmeticDecoder& decoder, const std::uint8_t* data);
// The passes first .. end - 1 of one arithmetic segment on the fast path
// (no vertically causal contexts; a last stripe may have fewer than four rows).
void decode_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx,
                   arithmetic_decoder::ArithmeticDecoder& decoder, const std::uint8_t* data);
}  // namespace fast_path

}  // namespace folivane_jpeg2000::j2c::bitplane
