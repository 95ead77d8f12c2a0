/*
 * Turns a JPEG 2000 codestream into one float plane per component, left in the decoder context.
 * The entry point parses the tile-parts, allocates zeroed planes, then handles the tiles one after
 * another: build the band layout, read packets into it, decode code-blocks, run the inverse
 * wavelet, place the samples and undo the tile's component transform. The level shift comes last,
 * once over the whole planes. Storage and scratch buffers in the context are reused from tile to
 * tile, so each tile clears the storage before building, and packets must be read before
 * code-blocks are decoded. A second per-tile path stops after the code-blocks and leaves the band
 * coefficients in the storage.
 */
#include "folivane_jpeg2000/j2c/decode.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>

#include "folivane_jpeg2000/j2c/mct.hpp"
#include "folivane_jpeg2000/math.hpp"
#include "folivane_support/huge_pages.hpp"
#include "simd.hpp"

namespace folivane_jpeg2000::j2c::decode {

using build::SubBandType;
using codestream::QuantizationStyle;
using codestream::WaveletTransform;
using error::ColorError;
using error::DecodingError;
using error::TileError;
using error::ValidationError;

// Counts CPU time of the calling thread only, so time spent blocked, or work done on other
// threads, is not charged to a stage. The zeroed `timespec` makes a failed clock call read as
// zero.
StageTimes::Duration StageTimes::thread_cpu_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Sets `samples` to `length` zeros, reusing the allocation when it is already large enough.
void assign_zeros(std::vector<float>& samples, std::size_t length) {
    // Swapping with an empty vector frees the old block before the new one is requested, so the
    // two never exist together and no old samples are copied. `reserve` does not write to the
    // memory, which lets the huge-page advice reach the pages before `assign` first touches them.
    if (samples.capacity() < length) {
        std::vector<float>().swap(samples);
        samples.reserve(length);
        folivane_support::advise_huge_pages(samples.data(), length * sizeof(float));
    }
    samples.assign(length, 0.0f);
}

// Gives the number of coded bit-planes and the dequantization step for one sub-band. `r` is the
// resolution, 0 being the LL band; for higher resolutions `type` picks one of three bands, so r =
// 2 with type value 1 reads entry 3 * 1 + 1 = 4.
std::expected<BandQuantization, DecodeError> band_quantization(const codestream::ComponentInfo& info, std::uint8_t r,
                                                               SubBandType type) {
    const auto& q = info.quantization_info;
    const unsigned nl = info.coding_style.parameters.num_decomposition_levels;
    // SPqcd order: LL, then HL, LH, HH per level from the coarsest.
    const std::size_t index = r == 0 ? 0 : 3 * (r - 1u) + static_cast<unsigned>(type);
    std::uint32_t exponent;
    std::uint32_t mantissa = 0;
    // The derived style signals one step size, for the LL band, and the other exponents follow
    // from it. With nl = 5 and e0 = 10, r = 0 and r = 1 both have nb = 5 and exponent 10, r = 2
    // gets 9 and r = 5 gets 6. Rejecting e0 < nl keeps the unsigned subtraction from wrapping.
    if (q.quantization_style == QuantizationStyle::ScalarDerived) {
        if (q.step_sizes.empty()) return std::unexpected(ValidationError::MissingBandStepSize);
        const unsigned e0 = q.step_sizes[0].exponent;
        if (e0 < nl) return std::unexpected(ValidationError::InvalidDerivedExponent);
        const unsigned nb = r == 0 ? nl : nl + 1 - r;
        exponent = e0 - nl + nb;
        mantissa = q.step_sizes[0].mantissa;
    } else {
        if (index >= q.step_sizes.size()) return std::unexpected(ValidationError::MissingBandStepSize);
        exponent = q.step_sizes[index].exponent;
        mantissa = q.step_sizes[index].mantissa;
    }
    // Bit-planes are guard bits plus exponent minus one: 2 guard bits and exponent 8 give 9. The
    // zero test has to come before the subtraction, which would otherwise wrap to a huge count.
    const std::uint32_t g_plus_e = q.guard_bits + exponent;
    if (g_plus_e == 0 || g_plus_e > 0xFFFF) return std::unexpected(DecodingError::InvalidBitPlaneCount);
    const std::uint32_t mb = g_plus_e - 1;
    if (mb > 32) return std::unexpected(DecodingError::TooManyBitPlanes);
    BandQuantization out;
    out.bit_planes = static_cast<std::uint8_t>(mb);
    // Without quantization the coefficients are used as coded; the exponent then serves only the
    // bit-plane count.
    if (q.quantization_style == QuantizationStyle::NoQuantization) {
        out.step = 1.0f;
    } else {
        // Base-2 gain of each band type, added to the precision to get the band's nominal range.
        // An 8-bit HH band has rb = 10; with exponent 10 and mantissa 1024 the step is (1 + 0.5) *
        // 2^0 = 1.5.
        static constexpr int GAIN[4] = {0, 1, 1, 2};
        const int rb = info.size_info.precision + GAIN[static_cast<unsigned>(type)];
        // Any exponent: extreme headers give zeros or infinities, which the output clamps.
        out.step = (1.0f + static_cast<float>(mantissa) / 2048.0f) * std::ldexp(1.0f, rb - static_cast<int>(exponent));
    }
    return out;
}

namespace {

// Charges the time since the last lap to one stage; reads no clock without a sink.
class StageClock {
public:
    // Construction starts the first lap. `sink` is borrowed and must outlive the clock; null turns
    // every call into a no-op.
    explicit StageClock(StageTimes* sink) : sink_(sink) {
        if (sink_) last_ = StageTimes::thread_cpu_time();
    }
    // `stage` is a pointer to the field that receives the time. It is added to what is there, so
    // totals build up over tiles and components, and one clock reading ends this lap and starts
    // the next, leaving no gap between them.
    void lap(StageTimes::Duration StageTimes::*stage) {
        if (!sink_) return;
        const auto now = StageTimes::thread_cpu_time();
        sink_->*stage += now - last_;
        last_ = now;
    }

private:
    StageTimes* sink_;
    StageTimes::Duration last_{};
};

bitplane::CodeBlockStyle style_of(const codestream::CodingStyleParameters& p) {
    return {p.selective_arithmetic_coding_bypass, p.reset_context_probabilities, p.termination_on_each_pass,
            p.vertically_causal_context, p.segmentation_symbols};
}

// Feeds the tile's packets into the storage. `progression` is carried across the tile-parts, so a
// later part goes on with the packet after the last one taken.
std::expected<void, DecodeError> read_packets(const tile::Tile& tile, const codestream::Header& header,
                                              progression::TileProgression& progression, DecompositionStorage& s) {
    for (const auto& part : tile.tile_parts) {
        // The tile is const, so reading advances copies of its readers.
        reader::BitReader data = part.data;
        std::vector<reader::BitReader> headers = part.packet_headers;
        std::size_t current = 0;
        for (;;) {
            // Without separate packet headers, header and body come from the same reader: the body
            // starts where the header ended. Otherwise headers are read from their own list and
            // only bodies from `data`.
            reader::BitReader* header_reader = &data;
            if (!headers.empty()) {
                // Moves to the next header reader once the current one is used up, but stays on
                // the last, whose end then stops the loop below.
                if (headers[current].at_end() && current + 1 < headers.size()) ++current;
                header_reader = &headers[current];
            }
            if (header_reader->at_end()) break;
            auto label = progression.next();
            const bool ok =
                label && segment::read_packet(*label, *header_reader, data, tile.component_infos[label->component], s);
            // Also reached when data remains but the progression has no packet left. In strict
            // mode that fails the tile; otherwise the rest of this tile-part is dropped and the
            // next one is tried with what was read so far kept.
            if (!ok) {
                if (header.strict) return std::unexpected(TileError::InvalidTilePart);
                break;
            }
        }
    }
    return {};
}

// Decodes the code-blocks of tile-component `c`; `target(band, sub_band_index)`
// gives where each band's samples go: {first sample, row stride}.
template <class Target>
std::expected<void, DecodeError> decode_component_code_blocks(const tile::Tile& tile, const codestream::Header& header,
                                                              DecoderContext& ctx, std::uint32_t c, Target&& target) {
    auto& s = ctx.storage;
    const auto& info = tile.component_infos[c];
    const auto& params = info.coding_style.parameters;
    const unsigned resolutions = params.num_resolution_levels;
    // Nothing remains to decode when all levels are skipped. The callers zero the lowest band in
    // that case, and the early return also keeps the subtraction below from wrapping.
    if (resolutions <= header.skipped_resolution_levels) return {};
    const unsigned decoded = resolutions - header.skipped_resolution_levels;
    const auto style = style_of(params);
    const bool reversible = params.transformation == WaveletTransform::Reversible53;
    const std::uint8_t roi = c < tile.roi_shifts.size() ? tile.roi_shifts[c] : 0;
    const auto& td = s.tile_decompositions[c];
    for (unsigned r = 0; r < decoded; ++r) {
        std::uint32_t bands[3];
        unsigned count = 1;
        const build::Decomposition* d = nullptr;
        // Resolution 0 is the LL band alone and has no decomposition, so `d` stays null.
        // Resolution r > 0 adds the three bands of decomposition r - 1, counted from the coarsest.
        if (r == 0) {
            bands[0] = td.ll_sub_band;
        } else {
            d = &s.decompositions[td.decompositions_start + r - 1];
            std::copy(std::begin(d->sub_bands), std::end(d->sub_bands), bands);
            count = 3;
        }
        for (unsigned b = 0; b < count; ++b) {
            const auto& band = s.sub_bands[bands[b]];
            // Checked before the empty-band test, so invalid quantization is an error even for a
            // band without samples.
            auto q = band_quantization(info, static_cast<std::uint8_t>(r), band.sub_band_type);
            if (!q) return std::unexpected(q.error());
            // A max-shift region adds its shift to the coded bit-planes.
            const std::uint32_t bit_planes = std::uint32_t{q->bit_planes} + roi;
            // The sum is formed in 32 bits because it is narrowed to 8 below: 32 planes plus a
            // shift of 240 is 272, which would silently become 16.
            if (bit_planes > 0xFF) return std::unexpected(DecodingError::TooManyBitPlanes);
            // An empty band has no code-blocks, and its place may lie outside an empty buffer.
            if (band.width() == 0 || band.height() == 0) continue;
            const auto [origin, stride] = target(band, d, static_cast<int>(b));
            for (auto p = band.precincts_start; p < band.precincts_end; ++p) {
                const auto& precinct = s.precincts[p];
                for (auto i = precinct.code_blocks_start; i < precinct.code_blocks_end; ++i) {
                    const auto& cb = s.code_blocks[i];
                    // `bit_plane_context` carries one code-block's state through these three
                    // calls: prepare it, decode into it, then write the result out. The next
                    // code-block reuses the same context, so the coefficients must be stored
                    // before the loop goes on.
                    auto ok = ctx.bit_plane_context.prepare(
                        cb, band.sub_band_type, static_cast<std::uint8_t>(bit_planes), style, header.strict);
                    if (!ok) return std::unexpected(ok.error());
                    bitplane::decode_inner(cb, s.layers, s.pieces, ctx.bit_plane_context, ctx.segment_buffers);
                    bitplane::store_coefficients(ctx.bit_plane_context, cb, band, origin, stride, q->step, reversible,
                                                 roi);
                }
            }
        }
    }
    return {};
}

// Right and bottom edges are exclusive. The default is an empty area, which makes the component
// transform touch no rows.
struct PlaneArea {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in plane coordinates
};

// Copies the reconstructed tile-component into its plane; returns the plane
// area it covered.
PlaneArea place(const float* data, const tile::Rect& r, const codestream::Header& header,
                const codestream::ComponentInfo& info, ComponentData& plane) {
    const auto& sd = header.size_data;
    const std::uint32_t W = sd.image_width(), H = sd.image_height();
    const unsigned R = header.skipped_resolution_levels;
    // Plane coordinates start at the image offset, brought to the reduced grid and rounded up:
    // offset 5 with subsampling 1 and one skipped level gives ceil(5 / 2) = 3.
    const std::uint64_t ox = math::ceil_div(sd.image_x_offset, std::uint64_t{sd.x_subsampling} << R);
    const std::uint64_t oy = math::ceil_div(sd.image_y_offset, std::uint64_t{sd.y_subsampling} << R);
    const std::uint32_t w = r.width();
    PlaneArea area;
    if (r.empty() || W == 0 || H == 0) return area;
    const std::uint32_t xr = info.size_info.horizontal_separation, yr = info.size_info.vertical_separation;
    const std::uint32_t sx = sd.x_subsampling, sy = sd.y_subsampling;
    // A separation every component shares is the plane's own grid: one sample
    // per pixel, copied a row at a time.
    if (xr == sx && yr == sy) {
        // The tile-component may stick out of the image, so it is first clipped to the plane.
        // Source positions below are relative to `r`, destination positions to (ox, oy).
        const std::uint64_t x0 = std::max<std::uint64_t>(r.x0, ox), x1 = std::min<std::uint64_t>(r.x1, ox + W);
        const std::uint64_t y0 = std::max<std::uint64_t>(r.y0, oy), y1 = std::min<std::uint64_t>(r.y1, oy + H);
        if (x0 >= x1 || y0 >= y1) return area;
        for (std::uint64_t y = y0; y < y1; ++y) {
            const float* src = data + (y - r.y0) * w + (x0 - r.x0);
            std::copy(src, src + (x1 - x0), plane.samples.data() + (y - oy) * W + (x0 - ox));
        }
        return {static_cast<std::uint32_t>(x0 - ox), static_cast<std::uint32_t>(y0 - oy),
                static_cast<std::uint32_t>(x1 - ox), static_cast<std::uint32_t>(y1 - oy)};
    }
    // Nearest neighbour: each sample fills the plane pixels of its own position
    // up to the next sample's, so no sample reaches into a neighbouring tile's
    // area (which a later tile would have to overwrite).
    std::uint64_t ax0 = UINT64_MAX, ay0 = UINT64_MAX, ax1 = 0, ay1 = 0;
    for (std::uint32_t y = r.y0; y < r.y1; ++y) {
        // The next sample's start is this one's end, so the ranges neither overlap nor leave gaps.
        // With separation 3 on subsampling 2, samples 0, 1 and 2 cover pixels [0, 1), [1, 3) and
        // [3, 4). A range can be empty, and then the sample is skipped.
        const std::uint64_t py0 = std::uint64_t{y} * yr / sy, py1 = (std::uint64_t{y} + 1) * yr / sy;
        const std::uint64_t py_lo = std::max<std::uint64_t>(py0, oy), py_hi = std::min<std::uint64_t>(py1, oy + H);
        if (py_lo >= py_hi) continue;
        for (std::uint32_t x = r.x0; x < r.x1; ++x) {
            const std::uint64_t px0 = std::uint64_t{x} * xr / sx, px1 = (std::uint64_t{x} + 1) * xr / sx;
            const std::uint64_t px_lo = std::max<std::uint64_t>(px0, ox), px_hi = std::min<std::uint64_t>(px1, ox + W);
            if (px_lo >= px_hi) continue;
            const float v = data[std::size_t{y - r.y0} * w + (x - r.x0)];
            for (std::uint64_t py = py_lo; py < py_hi; ++py)
                std::fill(plane.samples.data() + (py - oy) * W + (px_lo - ox),
                          plane.samples.data() + (py - oy) * W + (px_hi - ox), v);
            // Grows the bounding box of the pixels written. It starts inverted, so if nothing was
            // written ax0 >= ax1 still holds and the empty area is returned.
            ax0 = std::min(ax0, px_lo - ox);
            ax1 = std::max(ax1, px_hi - ox);
            ay0 = std::min(ay0, py_lo - oy);
            ay1 = std::max(ay1, py_hi - oy);
        }
    }
    if (ax0 >= ax1) return area;
    return {static_cast<std::uint32_t>(ax0), static_cast<std::uint32_t>(ay0), static_cast<std::uint32_t>(ax1),
            static_cast<std::uint32_t>(ay1)};
}

// The tile's own component transform over the tile's own area, with its own flag and filter.
std::expected<void, DecodeError> tile_component_transform(const tile::Tile& tile, const codestream::Header& header,
                                                          std::vector<ComponentData>& planes, const PlaneArea& area) {
    if (!tile.multiple_component_transform) return {};
    // Too few components is an error only in strict mode; otherwise the samples stay
    // untransformed. The mismatches tested below fail in both modes.
    if (planes.size() < 3 || tile.component_infos.size() < 3) {
        if (header.strict) return std::unexpected(ColorError::InvalidMctComponents);
        return {};
    }
    const auto t = tile.component_infos[0].coding_style.parameters.transformation;
    if (tile.component_infos[1].coding_style.parameters.transformation != t ||
        tile.component_infos[2].coding_style.parameters.transformation != t ||
        planes[1].samples.size() != planes[0].samples.size() || planes[2].samples.size() != planes[0].samples.size())
        return std::unexpected(ColorError::InvalidMctComponents);
    const std::size_t W = header.size_data.image_width();
    // Only this tile's rectangle is transformed, in place, since neighbouring tiles may have the
    // flag off or use the other filter. With W = 100 and columns 10 to 20, row 3 starts at sample
    // 310 and has n = 10.
    for (std::uint32_t y = area.y0; y < area.y1; ++y) {
        const std::size_t at = y * W + area.x0, n = area.x1 - area.x0;
        mct::apply_inner(std::span(planes[0].samples).subspan(at, n), std::span(planes[1].samples).subspan(at, n),
                         std::span(planes[2].samples).subspan(at, n), t);
    }
    return {};
}

}  // namespace

// Decodes one tile as far as its sub-band coefficients, with no wavelet, placement or component
// transform. The result stays in `ctx.storage` until the storage is next cleared.
std::expected<void, DecodeError> decode_tile_coefficients(const tile::Tile& tile, const codestream::Header& header,
                                                          progression::TileProgression& progression,
                                                          DecoderContext& ctx, ByteBudget& budget) {
    StageClock clock(ctx.stage_times);
    ctx.storage.clear();
    if (auto ok = build::build(tile, ctx.storage, header.skipped_resolution_levels, budget); !ok) return ok;
    auto& s = ctx.storage;
    // The band-after-band list; build() charged its samples.
    std::size_t total = 0;
    for (const auto& band : s.sub_bands) total = std::max(total, band.coefficients_end);
    s.coefficients.resize(total);
    for (std::uint32_t c = 0; c < tile.component_infos.size() && c < s.tile_decompositions.size(); ++c) {
        // Components with all levels skipped get no code-block decoding, so their LL band is set
        // to zero here.
        if (tile.component_infos[c].coding_style.parameters.num_resolution_levels > header.skipped_resolution_levels)
            continue;
        const auto& ll = s.sub_bands[s.tile_decompositions[c].ll_sub_band];
        std::fill(s.coefficients.begin() + static_cast<std::ptrdiff_t>(ll.coefficients_start),
                  s.coefficients.begin() + static_cast<std::ptrdiff_t>(ll.coefficients_end), 0.0f);
    }
    if (auto ok = read_packets(tile, header, progression, s); !ok) return ok;
    clock.lap(&StageTimes::packets);
    for (std::uint32_t c = 0; c < tile.component_infos.size() && c < s.tile_decompositions.size(); ++c) {
        auto ok = decode_component_code_blocks(
            tile, header, ctx, c, [&](const build::SubBand& band, const build::Decomposition*, int) {
                // Each band is a tightly packed block of its own, so the row stride is the band
                // width.
                return std::pair{s.coefficients.data() + band.coefficients_start, std::size_t{band.width()}};
            });
        if (!ok) return ok;
    }
    clock.lap(&StageTimes::code_blocks);
    return {};
}

// Decodes one tile into the planes of `ctx.components`, which must already have the full image
// size. The component transform waits until every component is in place, because it combines three
// planes.
std::expected<void, DecodeError> decode_tile(const tile::Tile& tile, const codestream::Header& header,
                                             progression::TileProgression& progression, DecoderContext& ctx,
                                             ByteBudget& budget) {
    StageClock clock(ctx.stage_times);
    auto& s = ctx.storage;
    s.clear();
    if (auto ok = build::build(tile, s, header.skipped_resolution_levels, budget); !ok) return ok;
    if (auto ok = read_packets(tile, header, progression, s); !ok) return ok;
    clock.lap(&StageTimes::packets);
    const auto& sd = header.size_data;
    const std::uint32_t W = sd.image_width(), H = sd.image_height();
    const unsigned R = header.skipped_resolution_levels;
    const std::uint64_t ox = math::ceil_div(sd.image_x_offset, std::uint64_t{sd.x_subsampling} << R);
    const std::uint64_t oy = math::ceil_div(sd.image_y_offset, std::uint64_t{sd.y_subsampling} << R);
    PlaneArea first_area;
    for (std::uint32_t c = 0;
         c < tile.component_infos.size() && c < ctx.components.size() && c < s.tile_decompositions.size(); ++c) {
        const auto& info = tile.component_infos[c];
        const tile::Rect r = idwt::top_rect(s, c, R);
        // A tile-component on the plane's own grid and inside it is decoded
        // and reconstructed where its samples belong; any other goes through
        // a buffer of its own and is placed afterwards.
        const bool direct = info.size_info.horizontal_separation == sd.x_subsampling &&
                            info.size_info.vertical_separation == sd.y_subsampling && r.x0 >= ox && r.y0 >= oy &&
                            r.x1 <= ox + W && r.y1 <= oy + H;
        float* data;
        std::size_t stride;
        if (direct) {
            stride = W;
            data = ctx.components[c].samples.data() + (r.y0 - oy) * stride + (r.x0 - ox);
        } else {
            stride = r.width();
            const std::size_t need = stride * r.height();
            // The buffer is kept between components and tiles, so only growth is charged: a need
            // of 1500 floats with capacity for 1000 costs 500. Charging comes before `reserve`, so
            // an exhausted budget stops the tile before the memory is taken.
            if (need > ctx.tile_buffer.capacity()) {
                if (auto ok = budget.charge_items<float>(need - ctx.tile_buffer.capacity()); !ok) return ok;
                ctx.tile_buffer.reserve(need);
                folivane_support::advise_huge_pages(ctx.tile_buffer.data(), need * sizeof(float));
            }
            ctx.tile_buffer.resize(need);
            // Taken after `reserve` and `resize`, since growing may move the buffer.
            data = ctx.tile_buffer.data();
        }
        // Wavelet scratch is budgeted the same way, by growth only, before the reconstruction that
        // uses it.
        const std::uint64_t scratch = idwt::scratch_samples(s, c, R);
        if (scratch > ctx.idwt_scratch.capacity())
            if (auto ok = budget.charge_items<float>(scratch - ctx.idwt_scratch.capacity()); !ok) return ok;
        const auto& td = s.tile_decompositions[c];
        // The shared buffer may still hold another component's samples, and decoding returns at
        // once for such a component, so its band must be cleared here.
        if (info.coding_style.parameters.num_resolution_levels <= R) {
            // No level left to decode: the lowest band reads as zeros.
            const auto& ll = s.sub_bands[td.ll_sub_band];
            for (std::uint32_t y = 0; y < ll.height(); ++y) std::fill_n(data + y * stride, ll.width(), 0.0f);
        }
        auto ok = decode_component_code_blocks(tile, header, ctx, c,
                                               [&](const build::SubBand&, const build::Decomposition* d, int b) {
                                                   // All bands of the component share one destination
                                                   // and stride. LL goes to its top-left corner; the
                                                   // others start at their band origin, column `o[0]`
                                                   // and row `o[1]`, where the wavelet step then finds
                                                   // them.
                                                   if (!d) return std::pair{data, stride};
                                                   const auto o = idwt::band_origin(*d, b);
                                                   return std::pair{data + std::size_t{o[1]} * stride + o[0], stride};
                                               });
        if (!ok) return ok;
        clock.lap(&StageTimes::code_blocks);
        // Runs on the same `data` and `stride` the code-blocks were written to, so in the direct
        // case the samples are already in the plane afterwards.
        idwt::reconstruct(s, c, R, info.coding_style.parameters.transformation, data, stride, ctx.idwt_scratch);
        clock.lap(&StageTimes::wavelet);
        PlaneArea area;
        if (direct) {
            if (!r.empty())
                area = {static_cast<std::uint32_t>(r.x0 - ox), static_cast<std::uint32_t>(r.y0 - oy),
                        static_cast<std::uint32_t>(r.x1 - ox), static_cast<std::uint32_t>(r.y1 - oy)};
        } else {
            area = place(data, r, header, info, ctx.components[c]);
        }
        clock.lap(&StageTimes::placement);
        // Component 0's area stands for the tile in the component transform below.
        if (c == 0) first_area = area;
    }
    auto ok = tile_component_transform(tile, header, ctx.components, first_area);
    clock.lap(&StageTimes::component_transform);
    return ok;
}

// Adds half the sample range to each plane: 2^7 = 128 for 8-bit samples. It has to follow the
// component transform of every tile, which works on unshifted values.
void apply_sign_shift(std::vector<ComponentData>& planes, const codestream::Header& header) {
    const std::size_t n = std::min(planes.size(), header.component_infos.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float shift = std::ldexp(1.0f, header.component_infos[i].size_info.precision - 1);
        auto& samples = planes[i].samples;
        // Handles whole groups of eight. Planes made by `decode` have a length divisible by eight,
        // so no pixel is left out, and the padding samples are shifted too.
        simd::add_constant(samples.data(), samples.size() / 8 * 8, shift);
    }
}

// On success `ctx.components` holds one plane per component; on an error it may be empty or partly
// decoded. Earlier contents are discarded once the tile-parts have parsed.
std::expected<void, DecodeError> decode(std::span<const std::uint8_t> codestream, const codestream::Header& header,
                                        DecoderContext& ctx, ByteBudget& budget) {
    try {
        StageClock clock(ctx.stage_times);
        reader::BitReader reader(codestream);
        auto tiles = tile::parse(reader, header, budget);
        if (!tiles) return std::unexpected(tiles.error());
        if (tiles->empty()) return std::unexpected(TileError::InvalidTilePart);
        ctx.storage.clear();
        ctx.components.clear();
        // The product is widened to 64 bits, as two 32-bit sides can overflow 32.
        const std::uint64_t n = std::uint64_t{header.size_data.image_width()} * header.size_data.image_height();
        // Rounds up to a multiple of eight that is strictly above n: 10 pixels give 16 samples, 16
        // give 24. `pixel_count` keeps the true number.
        const std::uint64_t length = 8 * (n / 8 + 1);
        // All planes are charged together before the first one is allocated.
        if (auto ok = budget.charge_items<float>(length * header.component_infos.size()); !ok) return ok;
        for (const auto& info : header.component_infos) {
            ComponentData plane;
            // Pixels that no tile covers keep this zero and end up at the level shift value,
            // mid-range for their precision.
            assign_zeros(plane.samples, length);
            plane.pixel_count = n;
            plane.bit_depth = info.size_info.precision;
            ctx.components.push_back(std::move(plane));
        }
        clock.lap(&StageTimes::tile_parts);
        for (const auto& t : *tiles) {
            // Packet order is a property of the tile, so each one starts its own progression.
            auto progression = progression::TileProgression::make(t, budget);
            if (!progression) return std::unexpected(progression.error());
            if (auto ok = decode_tile(t, header, *progression, ctx, budget); !ok) return ok;
        }
        // Restarts the clock: `decode_tile` times its own stages, and a lap from the old start
        // would count all of them again as level shift.
        clock = StageClock(ctx.stage_times);
        apply_sign_shift(ctx.components, header);
        clock.lap(&StageTimes::level_shift);
        return {};
    } catch (const std::bad_alloc&) {
        // Allocation failures in the vectors arrive as exceptions; here they become an ordinary
        // error result, so callers need only check the return value.
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace folivane_jpeg2000::j2c::decode
