/*
 * Decodes bitmaps that are coded as corrections to a reference bitmap. parse reads the header and
 * keeps the rest of the segment as coded data; decode makes the region bitmap and hands it to
 * decode_into, which works out where the reference lies relative to the region and prepares
 * contexts and decoder. decode_bitmap then picks one of three instances of decode_rows, the loop
 * that settles the pixels. Symbol decoding enters at decode_bitmap with its own decoder and
 * contexts, so adaptive state can run on from one bitmap to the next.
 */
#include "folivane_jbig2/decode/generic_refinement.hpp"

namespace folivane_jbig2::decode::generic_refinement {

using arithmetic_decoder::ArithmeticDecoder;
using bitmap::Bitmap;

// One state byte per context value: template 1 packs 10 pixels (2^10 = 1024) and template 0 packs
// 13 (2^13 = 8192), as laid out in decode_rows.
std::size_t context_size(bool template_) { return template_ ? 1024 : 8192; }

std::expected<RefinementRegionHeader, DecodeError> parse(Reader& reader) {
    RefinementRegionHeader h;
    auto info = parse_region_segment_info(reader);
    if (!info) return std::unexpected(info.error());
    h.region = *info;
    auto flags = reader.read_u8();
    if (!flags) return std::unexpected(flags.error());
    h.template_ = *flags & 1;
    h.typical_prediction = *flags & 2;
    if (!h.template_) {
        // This check covers the four single byte reads below, which are dereferenced without a
        // test of their own.
        if (reader.bytes_left() < 4) return std::unexpected(DecodeError::unexpected_eof());
        for (int i = 0; i < 2; ++i) {
            const std::int8_t x = *reader.read_i8();
            const std::int8_t y = *reader.read_i8();
            h.adaptive_template_pixels.push_back({x, y});
        }
    }
    h.data = reader.tail();
    return h;
}

namespace {

inline unsigned pixel_of(const std::uint32_t* row, std::uint32_t width, std::int64_t x) {
    // A negative x turns into a huge unsigned value, so one comparison covers both edges; pixels
    // outside, or in a missing row, read as 0. Bit 31 is the leftmost pixel: x = 33 is bit 30 of
    // word 1.
    if (!row || static_cast<std::uint64_t>(x) >= width) return 0;
    const auto ux = static_cast<std::uint32_t>(x);
    return (row[ux >> 5] >> (31 - (ux & 31))) & 1;
}

inline const std::uint32_t* row_or_null(const Bitmap& b, std::int64_t y) {
    return static_cast<std::uint64_t>(y) < b.height() ? b.row(static_cast<std::uint32_t>(y)) : nullptr;
}

// Windows hold column c + 1 of their row in bit 0 (c + 1 - k in bit k),
// where c is the current column in that bitmap's own coordinates.
template <int MODE>  // 0: template 0 nominal, 1: template 0 general, 2: template 1
void decode_rows(ArithmeticDecoder& decoder_in, std::uint8_t* cx, Bitmap& target, const Bitmap& reference,
                 std::int32_t dx, std::int32_t dy, std::span<const AtPixel> at, bool tpgron) {
    // Works on a local copy; the write back at the end lets the caller go on decoding from where
    // this bitmap stopped.
    ArithmeticDecoder d = decoder_in;
    const std::uint32_t width = target.width();
    const std::uint32_t rwidth = reference.width();
    // The SLTP decision shares its state with the pixel context in which
    // only the reference pixel at the current position is set, in both
    // templates (bit 4 of template 0's layout, bit 3 of template 1's). The
    // standard draws both the same way; jbig2dec 0.19 takes the pixel right
    // of it (0x0004) for template 1, so its pages differ there.
    const std::uint32_t sltp = MODE == 2 ? 0x0008 : 0x0010;
    unsigned ltp = 0;
    for (std::uint32_t y = 0; y < target.height(); ++y) {
        // The decoded bit toggles ltp rather than setting it, so a row that decodes a 0 keeps the
        // mode of the row above.
        if (tpgron) ltp ^= d.decode(cx[sltp]);
        std::uint32_t* row = target.row(y);
        const std::uint32_t* up = y > 0 ? target.row(y - 1) : nullptr;
        const std::int64_t ry = std::int64_t{y} - dy;
        const std::uint32_t* rt = row_or_null(reference, ry - 1);
        const std::uint32_t* rm = row_or_null(reference, ry);
        const std::uint32_t* rb = row_or_null(reference, ry + 1);
        // Reference column of region column 0.
        const std::int64_t rx0 = -std::int64_t{dx};
        auto load = [&](const std::uint32_t* r, std::uint32_t w, std::int64_t c) {
            return pixel_of(r, w, c + 1) | pixel_of(r, w, c) << 1 | pixel_of(r, w, c - 1) << 2;
        };
        std::uint32_t wt = load(rt, rwidth, rx0), wm = load(rm, rwidth, rx0), wb = load(rb, rwidth, rx0);
        std::uint32_t wu = load(up, width, 0);
        std::uint32_t cur = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned bit;
            // Older pixels stay in the windows above bit 2, hence the mask with 7. When the nine
            // reference pixels around the position agree, a row under ltp takes their value and
            // reads nothing from the decoder.
            const std::uint32_t any = (wt | wm | wb) & 7, all = wt & wm & wb & 7;
            if (ltp && (any == 0 || all == 7)) {
                bit = any ? 1 : 0;
            } else {
                std::uint32_t c;
                if constexpr (MODE == 2) {
                    c = (wb & 3) | (wm & 7) << 2 | ((wt >> 1) & 1) << 5 | (cur & 1) << 6 | (wu & 7) << 7;
                } else {
                    c = (wb & 7) | (wm & 7) << 3 | (wt & 3) << 6 | (cur & 1) << 9 | (wu & 3) << 10;
                    if constexpr (MODE == 0) {
                        // Both adaptive pixels at (-1, -1) already sit in bit 2 of their windows;
                        // the general mode has to fetch them one by one.
                        c |= ((wt >> 2) & 1) << 8 | ((wu >> 2) & 1) << 12;
                    } else {
                        c |= reference.pixel(rx0 + x + at[1].x, ry + at[1].y) << 8;
                        c |= target.pixel(std::int64_t{x} + at[0].x, std::int64_t{y} + at[0].y) << 12;
                    }
                }
                bit = d.decode(cx[c]);
            }
            // Only ones are written, so the target has to come in cleared.
            if (bit) row[x >> 5] |= 0x80000000u >> (x & 31);
            cur = cur << 1 | bit;
            const std::int64_t next = rx0 + x + 1;
            // Moves the windows on to column x + 1, whose right neighbour becomes the new bit 0;
            // in the target's row above that is x + 2.
            wt = wt << 1 | pixel_of(rt, rwidth, next + 1);
            wm = wm << 1 | pixel_of(rm, rwidth, next + 1);
            wb = wb << 1 | pixel_of(rb, rwidth, next + 1);
            wu = wu << 1 | pixel_of(up, width, std::int64_t{x} + 2);
        }
    }
    decoder_in = d;
}

}  // namespace

void decode_bitmap(ArithmeticDecoder& decoder, std::span<std::uint8_t> contexts, Bitmap& target,
                   const Bitmap& reference, std::int32_t dx, std::int32_t dy, bool template_,
                   std::span<const AtPixel> at, bool typical_prediction, bool force_general) {
    // Too few contexts leave target and decoder as they were and the caller gets no error, so the
    // span has to be sized with context_size.
    if (contexts.size() < context_size(template_)) return;
    if (template_) {
        decode_rows<2>(decoder, contexts.data(), target, reference, dx, dy, at, typical_prediction);
        return;
    }
    static constexpr AtPixel NOMINAL{-1, -1};
    AtPixel pairs[2] = {NOMINAL, NOMINAL};
    // Missing pairs keep the nominal position and surplus ones are ignored.
    for (std::size_t i = 0; i < 2 && i < at.size(); ++i) pairs[i] = at[i];
    if (!force_general && pairs[0] == NOMINAL && pairs[1] == NOMINAL) {
        decode_rows<0>(decoder, contexts.data(), target, reference, dx, dy, pairs, typical_prediction);
    } else {
        decode_rows<1>(decoder, contexts.data(), target, reference, dx, dy, pairs, typical_prediction);
    }
}

std::expected<void, DecodeError> decode_into(const RefinementRegionHeader& header, const Bitmap& reference,
                                             Bitmap& target, ContextBuffer& buffer) {
    if (header.region.width > target.width() || header.region.height > target.height())
        return std::unexpected(RegionError::InvalidSize);
    const auto region_x = static_cast<std::int32_t>(header.region.x);
    const auto region_y = static_cast<std::int32_t>(header.region.y);
    // Coordinates from 2^31 up come out negative in the casts and are refused here. With all four
    // values at 0 or more, the two subtractions below cannot overflow.
    if (reference.x < 0 || reference.y < 0 || region_x < 0 || region_y < 0)
        return std::unexpected(OverflowError::ReferenceOffsetOverflow);
    const std::int32_t dx = reference.x - region_x;
    const std::int32_t dy = reference.y - region_y;
    auto contexts = buffer.reset(context_size(header.template_));
    if (!contexts) return std::unexpected(contexts.error());
    ArithmeticDecoder decoder(header.data);
    decode_bitmap(decoder, *contexts, target, reference, dx, dy, header.template_, header.adaptive_template_pixels,
                  header.typical_prediction);
    return {};
}

std::expected<bitmap::RegionBitmap, DecodeError> decode(const RefinementRegionHeader& header, const Bitmap& reference,
                                                        ContextBuffer& buffer, Budget* budget) {
    // Made in the region's exact size, so the size check in decode_into passes.
    auto bm = Bitmap::create(header.region.width, header.region.height, budget);
    if (!bm) return std::unexpected(bm.error());
    bm->x = static_cast<std::int32_t>(header.region.x);
    bm->y = static_cast<std::int32_t>(header.region.y);
    if (auto r = decode_into(header, reference, *bm, buffer); !r) return std::unexpected(r.error());
    return bitmap::RegionBitmap{std::move(*bm), header.region.combination_operator};
}

}  // namespace folivane_jbig2::decode::generic_refinement
