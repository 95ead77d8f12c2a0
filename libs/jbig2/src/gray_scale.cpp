/*
 * Decodes a grid of whole numbers stored as a stack of one-bit planes in Gray code, top bit first.
 * Both decoders set up the value list and two planes through `start`, then decode one plane per
 * round into the same bitmap and hand it to `accumulate`, which turns it into binary and shifts it
 * into the values. They differ in how a round finds its data: the MMR one moves a byte offset
 * along, the arithmetic one keeps a single decoder and context set for the whole stack.
 */
#include "folivane_jbig2/gray_scale.hpp"

#include <cstring>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/decode/generic.hpp"

namespace folivane_jbig2::gray_scale {

using bitmap::Bitmap;

namespace {

// The value list and the two planes, all charged before they exist.
struct Work {
    GrayScaleImage image;
    Bitmap plane, previous;
};

std::expected<Work, DecodeError> start(const GrayScaleParameters& p, Budget* budget) {
    if (p.width > bitmap::MAX_SIDE || p.height > bitmap::MAX_SIDE) return std::unexpected(OverflowError::ImageTooLarge);
    Work w;
    // Widened before multiplying, so the product cannot wrap in 32 bits; each cell then costs four
    // bytes.
    const std::uint64_t cells = std::uint64_t{p.width} * p.height;
    if (!w.image.charge.add(budget, cells * 4)) return std::unexpected(OverflowError::ImageTooLarge);
    if (p.bits_per_value > 0) {
        auto plane = Bitmap::create(p.width, p.height, budget);
        if (!plane) return std::unexpected(plane.error());
        auto previous = Bitmap::create(p.width, p.height, budget);
        if (!previous) return std::unexpected(previous.error());
        w.plane = std::move(*plane);
        w.previous = std::move(*previous);
    }
    // With zero bits per value no plane is made, and these zeros are the final result.
    w.image.values.assign(static_cast<std::size_t>(cells), 0);
    return w;
}

// Gray code to binary against the previous plane (all but the first),
// then the plane's bits shifted into the values; planes come from the
// most significant down, so each value takes one bit per plane.
void accumulate(Work& w, bool first) {
    std::vector<std::uint32_t>& cur = w.plane.words();
    if (!first) {
        const std::vector<std::uint32_t>& prev = w.previous.words();
        // Three planes with bits 1, 1, 0 at one cell become 1, 1^1 = 0, 0^0 = 0, so its value
        // grows 1, 2, 4.
        for (std::size_t i = 0; i < cur.size(); ++i) cur[i] ^= prev[i];
    }
    const std::uint32_t width = w.plane.width();
    std::uint32_t* value = w.image.values.data();
    for (std::uint32_t y = 0; y < w.plane.height(); ++y) {
        const std::uint32_t* row = w.plane.row(y);
        for (std::uint32_t x = 0; x < width; x += 32) {
            std::uint32_t word = row[x >> 5];
            // The last word of a row may be part padding: at width 40 the second word gives 8
            // pixels. `value` runs on from row to row without a gap, so padding must not advance
            // it.
            const std::uint32_t n = width - x < 32 ? width - x : 32;
            for (std::uint32_t k = 0; k < n; ++k, word <<= 1, ++value) *value = *value << 1 | word >> 31;
        }
    }
    // Keeps the converted bits, not the Gray ones, since the next plane is XORed with binary
    // digits.
    if (!cur.empty()) std::memcpy(w.previous.words().data(), cur.data(), cur.size() * 4);
}

}  // namespace

std::expected<GrayScaleImage, DecodeError> decode_mmr(std::span<const std::uint8_t> data, const GrayScaleParameters& p,
                                                      Budget* budget) {
    auto w = start(p, budget);
    if (!w) return std::unexpected(w.error());
    std::size_t offset = 0;
    for (std::uint32_t j = p.bits_per_value; j-- > 0;) {
        std::fill(w->plane.words().begin(), w->plane.words().end(), 0u);
        // `subspan` needs a start within the data, so an offset past the end is cut back and gives
        // an empty span.
        auto used = decode::generic::decode_bitmap_mmr(w->plane, data.subspan(std::min(offset, data.size())));
        if (!used) return std::unexpected(used.error());
        offset += *used;
        accumulate(*w, j + 1 == p.bits_per_value);
    }
    return std::move(w->image);
}

std::expected<GrayScaleImage, DecodeError> decode_arithmetic(std::span<const std::uint8_t> data,
                                                             const GrayScaleParameters& p, ContextBuffer& buffer,
                                                             Budget* budget) {
    auto w = start(p, budget);
    if (!w) return std::unexpected(w.error());
    if (p.bits_per_value == 0) return std::move(w->image);
    const std::uint8_t t = p.template_ & 3;
    const decode::generic::AtPixels at = decode::generic::nominal_pixels(t);
    auto contexts = buffer.reset(decode::generic::context_size(t));
    if (!contexts) return std::unexpected(contexts.error());
    // Created once, like the contexts: the planes form one coded stream, and the adaptive state
    // carries over from each plane to the next.
    arithmetic_decoder::ArithmeticDecoder decoder(data);
    for (std::uint32_t j = p.bits_per_value; j-- > 0;) {
        std::fill(w->plane.words().begin(), w->plane.words().end(), 0u);
        decode::generic::decode_bitmap_arithmetic_coding(w->plane, decoder, *contexts, t, false, at, false, p.skip);
        accumulate(*w, j + 1 == p.bits_per_value);
    }
    return std::move(w->image);
}

}  // namespace folivane_jbig2::gray_scale
