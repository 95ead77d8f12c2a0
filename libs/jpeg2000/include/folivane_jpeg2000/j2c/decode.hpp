// The reusable working storage of a tile decode.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "folivane_jpeg2000/j2c/bitplane.hpp"
#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/codestream.hpp"
#include "folivane_jpeg2000/j2c/idwt.hpp"
#include "folivane_jpeg2000/j2c/progression.hpp"
#include "folivane_jpeg2000/j2c/segment.hpp"
#include "folivane_jpeg2000/j2c/tag_tree.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"

namespace folivane_jpeg2000::j2c::decode {

struct TileDecompositions {
    std::uint32_t decompositions_start = 0, decompositions_end = 0;
    // The lowest resolution's LowLow band.
    std::uint32_t ll_sub_band = 0;
};

// An allocator whose resize leaves new floats uninitialised: the coefficient
// list of a large tile runs to hundreds of megabytes, every sample of a
// decoded level is written by its code-block, and the levels a reduced-size
// decode skips are never read, so their pages need never be touched.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct DecompositionStorage {
    std::vector<segment::Piece> pieces;
    std::vector<build::Layer> layers;
    std::vector<build::CodeBlock> code_blocks;
    std::vector<build::Precinct> precincts;
    std::vector<tag_tree::TagNode> tag_tree_nodes;
    std::vector<build::SubBand> sub_bands;
    std::vector<build::Decomposition> decompositions;
    std::vector<TileDecompositions> tile_decompositions;
    // The band-after-band coefficient list of decode_tile_coefficients only.
    std::vector<float, DefaultInitAllocator<float>> coefficients;

    // Empties the lists, keeping their allocations.
    void clear() {
        pieces.clear();
        layers.clear();
        code_blocks.clear();
        precincts.clear();
        tag_tree_nodes.clear();
        sub_bands.clear();
        decompositions.clear();
        tile_decompositions.clear();
    }
};

// Where the time of decodes goes, stage by stage, for benchmarks: the CPU time
// of the decoding thread (user and system), so that the waits of a busy
// machine stay out of the figures. A decode adds to these only when
// `DecoderContext::stage_times` points at one; without it no clock is read.
struct StageTimes {
    using Duration = std::chrono::nanoseconds;
    Duration tile_parts{};           // tile-part headers, plane allocation
    Duration packets{};              // code-block lists, packet headers and bodies
    Duration code_blocks{};          // bit-plane decoding and dequantization
    Duration wavelet{};              // inverse wavelet transform
    Duration placement{};            // copying (and upsampling) into the planes
    Duration component_transform{};  // inverse RCT or ICT
    Duration level_shift{};

    // The CPU time the calling thread has used so far.
    static Duration thread_cpu_time();
};

// The working storage of decodes; every list keeps its capacity from tile to
// tile and from decode to decode.
struct DecoderContext {
    // Null unless a benchmark wants the stage times.
    StageTimes* stage_times = nullptr;
    // A tile-component that is not decoded straight into its plane (another
    // sampling grid, or reaching outside the image) is reconstructed here.
    std::vector<float> tile_buffer;
    // Rows and column strips of the inverse wavelet transform.
    std::vector<float> idwt_scratch;
    bitplane::BitPlaneContext bit_plane_context;
    bitplane::SegmentBuffers segment_buffers;
    // The planes of the last decode, one per component.
    std::vector<ComponentData> components;
    DecompositionStorage storage;
};

// `length` zeros in `samples`, in new memory advised for huge pages when it
// must grow (`folivane_support::advise_huge_pages`).
void assign_zeros(std::vector<float>& samples, std::size_t length);

// The step size and bit-plane count of one sub-band.
struct BandQuantization {
    float step = 1.0f;
    std::uint8_t bit_planes = 0;  // Mb
};

// Mb and the step size of a band of resolution `resolution` (E.1).
std::expected<BandQuantization, DecodeError> band_quantization(const codestream::ComponentInfo& info,
                                                               std::uint8_t resolution, build::SubBandType type);

// Decodes the tiles of `codestream` (from its first SOT marker on) into one
// plane per component, transformed back to colour and level-shifted.
std::expected<void, DecodeError> decode(std::span<const std::uint8_t> codestream, const codestream::Header& header,
                                        DecoderContext& ctx, ByteBudget& budget);

// One tile: packets, code-blocks, inverse wavelet transform and placement
// into the planes of `ctx.components`, then the tile's component transform.
std::expected<void, DecodeError> decode_tile(const tile::Tile& tile, const codestream::Header& header,
                                             progression::TileProgression& progression, DecoderContext& ctx,
                                             ByteBudget& budget);

// The packet and code-block phases only, for benchmarks and tests: afterwards
// every decoded band's coefficients are in `ctx.storage.coefficients`, band
// after band (decode_tile itself puts them where they are reconstructed).
std::expected<void, DecodeError> decode_tile_coefficients(const tile::Tile& tile, const codestream::Header& header,
                                                          progression::TileProgression& progression,
                                                          DecoderContext& ctx, ByteBudget& budget);

// Adds 2^(B - 1) to every sample of every plane, the tail included.
void apply_sign_shift(std::vector<ComponentData>& planes, const codestream::Header& header);

}  // namespace folivane_jpeg2000::j2c::decode
