// Fuzzes the JPEG 2000 decoder: the JP2 box parser or the raw codestream
// parser (chosen by the first bytes, as the PDF filter chooses), the box
// listing, tile-part parsing, the precinct positions of every resolution and
// the partition of every tile, then the whole decode (packets, code-blocks,
// inverse wavelet transform, placement, component transform), and the MQ
// decoder on its own.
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
#include "folivane_jpeg2000/lib.hpp"

namespace j2k = folivane_jpeg2000;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    constexpr std::uint64_t BUDGET = 32u << 20;
    for (bool strict : {false, true}) {
        j2k::j2c::DecodeOptions options;
        options.strict = strict;
        options.byte_budget = BUDGET;
        // A reduced-size request on every other input exercises skipped levels.
        if (size % 2) options.target_size = std::pair{static_cast<std::uint32_t>(size % 97), static_cast<std::uint32_t>(size % 89)};
        auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
        if (j2k::is_jp2(bytes)) (void)j2k::jp2::list_boxes(bytes);
        if (!image) continue;
        j2k::reader::BitReader reader(image->codestream);
        j2k::j2c::ByteBudget budget(BUDGET);
        auto tiles = j2k::j2c::tile::parse(reader, image->header, budget);
        if (!tiles) continue;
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
        j2k::j2c::decode::DecoderContext ctx;
        j2k::j2c::ByteBudget decode_budget(BUDGET);
        (void)j2k::j2c::decode::decode(image->codestream, image->header, ctx, decode_budget);
    }
    // The MQ decoder over the whole input as one codeword segment.
    j2k::j2c::arithmetic_decoder::ArithmeticDecoder mq(bytes);
    std::uint8_t contexts[19] = {};
    for (std::size_t i = 0; i < 1024; ++i) (void)mq.decode(contexts[i % 19]);
    return 0;
}
