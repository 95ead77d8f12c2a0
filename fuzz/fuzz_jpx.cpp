// Fuzzes the JPEG 2000 decoder: the JP2 box parser or the raw codestream
// parser (chosen by the first bytes, as the PDF filter chooses), the box
// listing, tile-part parsing, the precinct positions of every resolution and
// the partition of every tile, then the whole decode through Image::decode
// (packets, code-blocks, inverse wavelet transform, placement, component
// transform, palette, channel definitions, colour conversion) and the 8-bit
// output of data_u8, then the same bytes through the PDF bridge (which turns
// Lab and other non-RGB profiles into sRGB), and the MQ decoder on its own.
//
// The decode options come from the last three bytes, so the fuzzer steers
// them: bit 0 of the last byte strict mode, bit 1 palette application, bit 2
// a target size of (byte[-2] + 1) x (byte[-3] + 1); for the PDF filter, bit 3
// a declared colour space and bit 7 a declared depth; the fourth byte from
// the end picks the vector level of the decode (the processor's, SSE4 or
// portable code). The bytes stay part of the input, where they are trailing
// data after the codestream.
//
// The byte budget is 32 MiB: it bounds the work of one input (a tile of a
// few million samples is legitimate and would take seconds under ASan), and
// with -rss_limit_mb=2048 any allocation the budget does not see shows.
#include <cstddef>
#include <cstdint>
#include <span>

#include "folivane_jpeg2000/j2c/arithmetic_decoder.hpp"
#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/j2c/vector_level.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"

namespace j2k = folivane_jpeg2000;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    constexpr std::uint64_t BUDGET = 32u << 20;
    const std::uint8_t flags = size ? data[size - 1] : 0;
    const bool strict = flags & 1;
    j2k::j2c::DecodeOptions options;
    options.strict = strict;
    options.apply_palette = flags & 2;
    options.byte_budget = BUDGET;
    if ((flags & 4) && size >= 3)
        options.target_size =
            std::pair{static_cast<std::uint32_t>(data[size - 2]) + 1, static_cast<std::uint32_t>(data[size - 3]) + 1};
    auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
    if (j2k::is_jp2(bytes)) (void)j2k::jp2::list_boxes(bytes);
    if (image) {
        j2k::reader::BitReader reader(image->codestream);
        j2k::j2c::ByteBudget budget(BUDGET);
        auto tiles = j2k::j2c::tile::parse(reader, image->header, budget);
        if (tiles) {
            j2k::j2c::decode::DecompositionStorage storage;
            for (const auto& tile : *tiles) {
                // Precinct positions are asked for by tile decoding only after the
                // partition was built (which charges the tile's samples first).
                storage.clear();
                j2k::j2c::ByteBudget build_budget(BUDGET);
                if (!j2k::j2c::build::build(tile, storage, image->header.skipped_resolution_levels, build_budget))
                    continue;
                for (std::uint32_t c = 0; c < tile.component_infos.size(); ++c) {
                    const auto levels = tile.component_infos[c].coding_style.parameters.num_resolution_levels;
                    for (std::uint8_t r = 0; r < levels; ++r)
                        (void)j2k::j2c::tile::ResolutionTile::make(tile, c, r).precincts(build_budget);
                }
            }
        }
        namespace simd = j2k::j2c::simd;
        const std::uint8_t pick = size >= 4 ? data[size - 4] % 3 : 0;
        if (pick != 0) simd::force_level(pick == 1 ? simd::Level::Sse4 : simd::Level::Portable);
        j2k::j2c::decode::DecoderContext ctx;
        if (auto decoded = image->decode(ctx)) {
            const auto& planes = *decoded->components;
            const auto u8 = decoded->data_u8();
            // The output holds one byte per plane and pixel of the first plane.
            if (!planes.empty() && u8.size() != planes.size() * planes[0].pixel_count) std::abort();
        }
        simd::force_level(std::nullopt);
    }
    // The PDF read side's road: the JPXDecode filter with the real decoder
    // behind its hook, with and without a declared colour space and depth.
    {
        static const bool installed = [] {
            j2k::install_pdf_backend();
            return true;
        }();
        (void)installed;
        pdf_syntax::filter::ImageDecodeParams params;
        params.target_dimension = options.target_size;
        params.max_pixels = 1u << 20;
        if (flags & 8) params.num_components = static_cast<std::uint8_t>(1 + (flags >> 4) % 4);
        if (flags & 0x80) params.bits_per_component = static_cast<std::uint8_t>(1 + (flags >> 4) % 8);
        (void)pdf_syntax::filter::jpx::decode(bytes, params, pdf_syntax::filter::OutputLimit{std::uint64_t{BUDGET}});
    }
    // The MQ decoder over the whole input as one codeword segment.
    j2k::j2c::arithmetic_decoder::ArithmeticDecoder mq(bytes);
    std::uint8_t contexts[19] = {};
    for (std::size_t i = 0; i < 1024; ++i) (void)mq.decode(contexts[i % 19]);
    return 0;
}
