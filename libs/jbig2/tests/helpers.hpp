// Shared helpers of the JBIG2 tests: test images, streams made by the test
// encoder, our decoder's page as pixels, and jbig2dec as an independent
// decoder (run as a program, when installed).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "encoder/encoder.hpp"
#include "folivane_jbig2/jbig2.hpp"

namespace jbig2_test {

// Text-like content: strokes and blobs on white, rows that repeat (so that
// typical prediction has work), and some noise.
inline Pixels text_like(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    Pixels p(w, h);
    std::mt19937 rng(seed);
    for (int n = 0; n < static_cast<int>(w * h / 300) + 1; ++n) {
        const std::uint32_t x0 = rng() % w, y0 = rng() % h, bw = 1 + rng() % 12, bh = 1 + rng() % 9;
        for (std::uint32_t y = y0; y < std::min(h, y0 + bh); ++y)
            for (std::uint32_t x = x0; x < std::min(w, x0 + bw); ++x)
                if (rng() % 7) p.set(x, y, 1);
    }
    return p;
}

inline Pixels from_page(const folivane_jbig2::bitmap::Bitmap& b) {
    Pixels p(b.width(), b.height());
    for (std::uint32_t y = 0; y < b.height(); ++y)
        for (std::uint32_t x = 0; x < b.width(); ++x) p.set(x, y, b.pixel(x, y));
    return p;
}

// A whole page stream: page information, then the given segments, then
// end of page.
inline std::vector<std::uint8_t> page_stream(std::uint32_t w, std::uint32_t h, unsigned default_pixel,
                                             std::vector<SegmentOut> regions) {
    std::vector<SegmentOut> all;
    all.push_back({0, 48, {}, 1, false, page_information(w, h, default_pixel)});
    for (auto& r : regions) all.push_back(std::move(r));
    all.push_back({static_cast<std::uint32_t>(all.size() + 10), 49, {}, 1, false, {}});
    return write_segments(all);
}

// Our page, or none on failure.
inline std::optional<Pixels> decode_ours(std::span<const std::uint8_t> stream,
                                         std::optional<std::span<const std::uint8_t>> globals = {},
                                         bool direct = true) {
    auto image = folivane_jbig2::Image::new_embedded(stream, globals);
    if (!image) return std::nullopt;
    folivane_jbig2::DecoderContext context;
    context.direct_drawing = direct;
    if (!folivane_jbig2::decode_segments(image->segments(), image->stripe_height(), context)) return std::nullopt;
    return from_page(context.page);
}

// With JBIG2_SEED_DIR set, writes the stream there in the input layout of
// fuzz_jbig2 (4-byte globals length, globals, stream) under `name`; the
// comparison script reads the same directory.
void save_seed(const std::string& name, const std::vector<std::uint8_t>& globals,
               const std::vector<std::uint8_t>& stream);

// Ours (both with and without direct drawing) and, when installed and
// `peer`, jbig2dec give `expected`.
void expect_round_trip(const std::string& name, const std::vector<std::uint8_t>& stream,
                       const std::vector<std::uint8_t>& globals, const Pixels& expected, bool peer = true);

bool have_jbig2dec();
// jbig2dec -e -t pbm of the stream (and globals); none when it fails.
std::optional<Pixels> decode_jbig2dec(const std::vector<std::uint8_t>& stream,
                                      const std::vector<std::uint8_t>* globals = nullptr);

}  // namespace jbig2_test
