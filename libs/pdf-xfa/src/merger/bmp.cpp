/*
 * Decodes a BMP image into top-down RGBA pixels and can re-encode it as PNG. decode_bmp() checks
 * the header, size, masks, palette and data length before it allocates the image, then fills it
 * from run-length codes or from stored rows. Palette images go through put_index and direct-colour
 * ones through a Field per channel. Unsupported or inconsistent input gives nullopt, which
 * bmp_to_png() passes on.
 */
#include "pdf_xfa/merger/bmp.hpp"

#include <bit>
#include <cstring>

#include "folivane_extract/png.hpp"

namespace pdf_xfa::merger {

namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Little-endian reads at absolute offsets. u16 and u32 do not check the range, so has() must have
// covered the bytes first.
struct Reader {
    std::span<const std::uint8_t> data;
    // Subtracts instead of adding, so a huge offset cannot wrap around and pass the test.
    bool has(std::size_t at, std::size_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
               static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    }
};

// One channel of a bit-field pixel, widened to 8 bits by repeating its bits
// (5 bits abcde become abcdeabc), as other readers widen them.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(std::uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        // The width runs from the lowest to the highest set bit of the mask: 0x07E0 gives shift 5
        // and 6 bits.
        bits = std::bit_width(m >> shift);
    }
    std::uint8_t get(std::uint32_t pixel, std::uint8_t absent) const {
        if (!mask) return absent;
        const std::uint32_t v = (pixel & mask) >> shift;
        // A channel wider than 8 bits keeps its top 8.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        std::uint32_t r = v << (8 - bits);
        // Each round doubles the filled bits. The 5-bit value 10110 is first moved up to 10110000,
        // and one round makes it 10110101; a single bit takes three rounds to become 11111111, so
        // full intensity reaches 255.
        for (int have = bits; have < 8; have *= 2) r |= r >> have;
        return static_cast<std::uint8_t>(r);
    }
};

}  // namespace

std::optional<BmpImage> decode_bmp(std::span<const std::uint8_t> bytes) {
    const Reader r{bytes};
    // These 18 bytes cover the file header and the header size that is read next; the remaining
    // fields wait for the check against that size.
    if (!r.has(0, 18) || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const std::uint32_t offset = r.u32(10);
    const std::uint32_t header = r.u32(14);
    if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return std::nullopt;
    if (!r.has(14, header)) return std::nullopt;
    const auto width_raw = static_cast<std::int32_t>(r.u32(18));
    const auto height_raw = static_cast<std::int32_t>(r.u32(22));
    const std::uint16_t bpp = r.u16(28);
    const std::uint32_t compression = r.u32(30);
    const std::uint32_t colors_used = r.u32(46);
    // INT32_MIN is refused along with zero sizes; a negative height means rows stored top-down.
    if (width_raw <= 0 || height_raw == 0 || height_raw == INT32_MIN) return std::nullopt;
    const bool top_down = height_raw < 0;
    const std::uint64_t width = static_cast<std::uint64_t>(width_raw);
    const std::uint64_t height =
        static_cast<std::uint64_t>(top_down ? -static_cast<std::int64_t>(height_raw) : height_raw);
    // Refused before any allocation.
    if (width * height > BMP_MAX_PIXELS) return std::nullopt;

    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    const bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    if (compression == BI_RLE8 && bpp != 8) return std::nullopt;
    if (compression == BI_RLE4 && bpp != 4) return std::nullopt;
    if (fields && bpp != 16 && bpp != 32) return std::nullopt;
    if (compression != BI_RGB && !rle && !fields) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    if (rle && top_down) return std::nullopt;

    // Masks: inside a V2-V5 header, or after a plain one.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::size_t palette_at = 14 + header;
    if (fields) {
        if (header >= 52) {
            // A header of 52 bytes or more holds the masks itself, at byte 54; the alpha mask
            // exists from 56 bytes on.
            for (int i = 0; i < (header >= 56 ? 4 : 3); ++i) masks[i] = r.u32(54 + 4 * i);
        } else {
            const int n = compression == BI_ALPHABITFIELDS ? 4 : 3;
            if (!r.has(palette_at, 4 * n)) return std::nullopt;
            for (int i = 0; i < n; ++i) masks[i] = r.u32(palette_at + 4 * i);
            // Masks that follow a plain header push the palette start behind them.
            palette_at += 4 * n;
        }
    } else if (bpp == 16) {
        // The default 16-bit layout is 5 bits per channel. The alpha mask stays 0 in these
        // defaults, so such pixels come out opaque.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 24 || bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    std::vector<std::uint8_t> palette;  // RGB triples
    if (bpp <= 8) {
        const std::uint32_t count = colors_used ? std::min<std::uint32_t>(colors_used, 1u << bpp) : 1u << bpp;
        // Entries are four bytes, blue first, and the list ends early at the end of the file or
        // where the pixel data begins. A short palette is accepted, an empty one is not.
        for (std::uint32_t i = 0; i < count && r.has(palette_at + 4 * i, 4) && palette_at + 4 * i + 4 <= offset; ++i) {
            const std::size_t at = palette_at + 4 * i;
            palette.insert(palette.end(), {bytes[at + 2], bytes[at + 1], bytes[at]});
        }
        if (palette.empty()) return std::nullopt;
    }
    if (offset > bytes.size()) return std::nullopt;
    // The pixel data must be there before the image is allocated: stored
    // rows in full, and for RLE enough codes to reach every row (one code
    // ends a row, a delta moves at most 255 rows down).
    const std::uint64_t stride = ((width * bpp + 31) / 32) * 4;
    const std::uint64_t data_size = bytes.size() - offset;
    if (rle ? height > (data_size / 2 + 1) * 255 : stride * height > data_size) return std::nullopt;

    BmpImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.assign(width * height * 4, 0);
    const auto put_index = [&](std::uint64_t x, std::uint64_t row, unsigned index) {
        // Rows are stored bottom-up unless the height is negative.
        const std::uint64_t y = top_down ? row : height - 1 - row;
        std::uint8_t* p = &image.rgba[(y * width + x) * 4];
        const std::size_t at = 3 * static_cast<std::size_t>(index);
        // An index past the palette leaves the colour already there: black in a fresh image, the
        // first palette colour in an RLE one.
        if (at + 3 <= palette.size()) std::memcpy(p, &palette[at], 3);
        p[3] = 255;
    };

    if (rle) {
        // Pixels an RLE stream skips keep the first palette colour.
        for (std::uint64_t row = 0; row < height; ++row)
            for (std::uint64_t x = 0; x < width; ++x) put_index(x, row, 0);
        std::size_t at = offset;
        std::uint64_t x = 0, row = 0;
        const bool four = compression == BI_RLE4;
        // Stops at the end of the data, at an end code, or once the row passes the image, so a
        // delta that jumps too far down writes nothing.
        while (r.has(at, 2) && row < height) {
            const unsigned count = bytes[at], value = bytes[at + 1];
            at += 2;
            if (count > 0) {
                // In RLE4 the two halves of the value alternate: count 3 with value 0x12 writes 1,
                // 2, 1. Pixels past the right edge are dropped.
                for (unsigned i = 0; i < count && x < width; ++i, ++x)
                    put_index(x, row, four ? (i % 2 ? value & 0xF : value >> 4) : value);
                continue;
            }
            if (value == 0) {
                x = 0;
                ++row;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (!r.has(at, 2)) return std::nullopt;
                x += bytes[at];
                row += bytes[at + 1];
                at += 2;
            } else {
                const std::size_t n = value;
                // Literal pixels in RLE4 are packed two to a byte, so 5 pixels take 3 bytes.
                const std::size_t stored = four ? (n + 1) / 2 : n;
                if (!r.has(at, stored)) return std::nullopt;
                for (std::size_t i = 0; i < n && x < width; ++i, ++x) {
                    const unsigned byte = bytes[at + (four ? i / 2 : i)];
                    put_index(x, row, four ? (i % 2 ? byte & 0xF : byte >> 4) : byte);
                }
                // Literal runs are padded to an even length: 3 stored bytes advance by 4. The
                // pixels dropped at the right edge are skipped as well, which keeps the next code
                // aligned.
                at += (stored + 1) & ~std::size_t{1};
            }
        }
        return image;
    }

    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::uint8_t* line = bytes.data() + offset + row * stride;
        for (std::uint64_t x = 0; x < width; ++x) {
            if (bpp <= 8) {
                const std::uint64_t bit = x * bpp;
                const unsigned byte = line[bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 0, the low half.
                const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                put_index(x, row, index);
                continue;
            }
            std::uint32_t pixel = 0;
            const std::uint8_t* p = line + x * (bpp / 8);
            for (unsigned k = 0; k < bpp / 8u; ++k) pixel |= static_cast<std::uint32_t>(p[k]) << (8 * k);
            const std::uint64_t y = top_down ? row : height - 1 - row;
            std::uint8_t* out = &image.rgba[(y * width + x) * 4];
            out[0] = red.get(pixel, 0);
            out[1] = green.get(pixel, 0);
            out[2] = blue.get(pixel, 0);
            // Without an alpha mask the pixel is fully opaque, while a missing colour channel
            // above counts as 0.
            out[3] = alpha.get(pixel, 255);
        }
    }
    return image;
}

std::optional<std::vector<std::uint8_t>> bmp_to_png(std::span<const std::uint8_t> bytes) {
    const auto image = decode_bmp(bytes);
    if (!image) return std::nullopt;
    auto png = folivane_extract::png::encode_png(image->rgba, image->width, image->height,
                                                 folivane_extract::png::PngColor::Rgba);
    if (!png) return std::nullopt;
    return std::move(*png);
}

}  // namespace pdf_xfa::merger
