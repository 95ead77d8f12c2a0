/*
 * Undoes the predictors applied to data before LZW or Flate compression and does the size
 * arithmetic that goes with them. Dictionary values are first brought into narrow types with
 * defaults; from these follow the row layout, the expected size and the cap on bytes before the
 * predictor. The finishing step runs the predictor over decompressed bytes and only then tests the
 * caller's limit. PNG rows build on the decoded row above and so must be undone from top to
 * bottom, while each TIFF row stands alone.
 */
#include "pdf_syntax/filter/lzw_flate.hpp"

#include <cstdlib>
#include <cstring>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace pdf_syntax::filter::lzw_flate {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter::lzw_flate";

// A missing value and one that does not fit T both give the fallback: 300 colors do not fit eight
// bits and become 1.
template <class T>
T fit_or(const std::optional<std::int64_t>& v, T fallback) {
    if (!v) return fallback;
    return folivane_support::num::checked_cast<T>(*v).value_or(fallback);
}

// Each input row is a type byte followed by row_bytes bytes; the output has no type bytes. `out`
// may equal `in`: row r is read from r * stride + 1 and written at r * row_bytes, so writing
// trails reading by r + 1 bytes and never reaches a row not yet read. With 4-byte rows, row 2 is
// read from offset 11 and written at 8.
void png_rows(const std::uint8_t* in, std::size_t rows, std::size_t row_bytes, std::size_t bpp, std::uint8_t* out,
              const std::uint8_t* zero_row) {
    const std::size_t stride = row_bytes + 1;
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* o = out + r * row_bytes;
        png_row(in[r * stride], in + r * stride + 1, r == 0 ? zero_row : o - row_bytes, row_bytes, bpp, o);
    }
}

// TIFF predictor 2 over every whole pixel of the row's bits (padding bits
// included when they make up a whole pixel); a final partial pixel stays 0.
void tiff_rows(const std::uint8_t* in, std::size_t rows, std::size_t row_bytes, std::size_t colors, unsigned bits,
               std::uint8_t* out) {
    // With 2-byte rows of 4-bit values and 3 colors there are 4 values, of which 3 are used. The
    // last four bits are not written, so the caller must pass a zeroed buffer.
    const std::size_t values = row_bytes * 8 / bits;
    const std::size_t used = values / colors * colors;
    for (std::size_t r = 0; r < rows; ++r) tiff_row(in + r * row_bytes, used, colors, bits, out + r * row_bytes);
}

}  // namespace

// Adds to each value the decoded value one pixel, that is `colors` values, to its left, dropping
// any carry beyond `bits`; the first pixel is taken as it is. `values` counts components, not
// bytes. `o` may be the same pointer as `x`, because each value is read before its place is
// written. Widths other than 1, 2, 4, 8 and 16 must be kept out by the caller.
void tiff_row(const std::uint8_t* x, std::size_t values, std::size_t colors, unsigned bits, std::uint8_t* o) {
    if (bits == 8) {
        const std::size_t lead = colors < values ? colors : values;
        if (o != x) std::memcpy(o, x, lead);
        for (std::size_t i = lead; i < values; ++i) o[i] = static_cast<std::uint8_t>(x[i] + o[i - colors]);
    } else if (bits == 16) {
        for (std::size_t i = 0; i < values; ++i) {
            // Values are big-endian and added whole, because a carry has to pass between the
            // bytes: 0x00FF + 0x0001 gives 0x0100.
            unsigned v = unsigned{x[2 * i]} << 8 | x[2 * i + 1];
            if (i >= colors) v += unsigned{o[2 * (i - colors)]} << 8 | o[2 * (i - colors) + 1];
            o[2 * i] = static_cast<std::uint8_t>(v >> 8);
            o[2 * i + 1] = static_cast<std::uint8_t>(v);
        }
    } else {
        // 1, 2 or 4 bits: values never straddle a byte.
        const unsigned mask = (1u << bits) - 1;
        auto get = [&](const std::uint8_t* p, std::size_t i) {
            const std::size_t bit = i * bits;
            // The first value sits in the highest bits: with 2-bit values, value 1 is found at
            // shift 4.
            return (unsigned{p[bit / 8]} >> (8 - bits - bit % 8)) & mask;
        };
        for (std::size_t i = 0; i < values; ++i) {
            unsigned v = get(x, i);
            if (i >= colors) v += get(o, i - colors);
            const std::size_t bit = i * bits;
            const unsigned shift = static_cast<unsigned>(8 - bits - bit % 8);
            // Replaces only this value's bits, so that neighbours in the same byte survive,
            // whether already decoded or, in place, still to be read. The mask drops the carry:
            // with 2 bits, 3 + 2 becomes 1.
            o[bit / 8] = static_cast<std::uint8_t>((o[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
        }
    }
}

// The filters work byte by byte over the whole row, each byte against the
// byte one pixel (`bpp` bytes) to its left, as PNG defines them; rows whose
// length is not a whole number of pixels are filtered to their last byte all
// the same. `o` may also lie before `x` in the same buffer (the rows moving
// down over their type bytes): every byte is read before it is written.
void png_row(std::uint8_t type, const std::uint8_t* x, const std::uint8_t* up, std::size_t row_bytes, std::size_t bpp,
             std::uint8_t* o) {
    // The first pixel has no left neighbour and is handled apart, which keeps i - bpp from going
    // below 0. A row shorter than one pixel is all lead.
    const std::size_t lead = bpp < row_bytes ? bpp : row_bytes;
    switch (type) {
        case 1:  // Sub
            if (o != x) std::memmove(o, x, lead);
            for (std::size_t i = lead; i < row_bytes; ++i) o[i] = static_cast<std::uint8_t>(x[i] + o[i - bpp]);
            break;
        case 2:  // Up
            for (std::size_t i = 0; i < row_bytes; ++i) o[i] = static_cast<std::uint8_t>(x[i] + up[i]);
            break;
        case 3:  // Average
            // The missing left byte counts as 0, so the average is half the byte above, rounded
            // down.
            for (std::size_t i = 0; i < lead; ++i) o[i] = static_cast<std::uint8_t>(x[i] + (up[i] >> 1));
            for (std::size_t i = lead; i < row_bytes; ++i)
                o[i] = static_cast<std::uint8_t>(x[i] + ((unsigned{o[i - bpp]} + unsigned{up[i]}) >> 1));
            break;
        case 4:  // Paeth
            // With nothing to the left the prediction is the byte above.
            for (std::size_t i = 0; i < lead; ++i) o[i] = static_cast<std::uint8_t>(x[i] + up[i]);
            for (std::size_t i = lead; i < row_bytes; ++i) {
                const int l = o[i - bpp];
                const int u = up[i];
                const int d = up[i - bpp];
                // The distances of l + u - d to l, u and d, as selects
                // rather than branches: the choice follows the image.
                const int dl = std::abs(u - d);
                const int du = std::abs(l - d);
                const int dd = std::abs(l + u - 2 * d);
                // With p = l + u - d, the distances reduce to u - d, l - d and l + u - 2d. For l =
                // 10, u = 20, d = 12 they are 8, 2 and 6, so u is taken. The order of the tests
                // settles ties as PNG demands: left, then up, then diagonal.
                const int pred = dl <= du && dl <= dd ? l : du <= dd ? u : d;
                o[i] = static_cast<std::uint8_t>(x[i] + pred);
            }
            break;
        default:  // 0 and every unknown type: the row as it is
            if (o != x) std::memmove(o, x, row_bytes);
            break;
    }
}

LzwFlateParams LzwFlateParams::from(const DecodeParms& params) {
    LzwFlateParams p;
    p.predictor = fit_or<std::uint8_t>(params.predictor, 1);
    p.colors = fit_or<std::uint8_t>(params.colors, 1);
    p.bits_per_component = fit_or<std::uint8_t>(params.bits_per_component, 8);
    p.columns = fit_or<std::size_t>(params.columns, 1);
    const auto early =
        params.early_change ? folivane_support::num::checked_cast<std::uint8_t>(*params.early_change) : std::nullopt;
    // Only an explicit 0 turns it off; a missing value or one that does not fit eight bits leaves
    // it on.
    p.early_change = !(early && *early == 0);
    return p;
}

// Size of the decompressed data before the predictor is undone, or 0 when it is unknown or
// overflows. With a predictor the row comes from its own parameters, not the image width: 3 colors
// of 8 bits in 100 columns give 300 bytes, 301 with the PNG type byte, and 15050 over 50 rows.
std::uint64_t image_data_size(const LzwFlateParams& params, const ImageDecodeParams& image) {
    using folivane_support::num::checked_mul;
    if (image.height == 0) return 0;
    std::optional<std::uint64_t> row_bits;
    if (params.predictor == 2 || params.predictor >= 10) {
        row_bits = checked_mul<std::uint64_t>(std::uint64_t{params.colors} * params.bits_per_component,
                                              static_cast<std::uint64_t>(params.columns));
    } else if (image.width != 0 && image.num_components && image.bits_per_component) {
        row_bits = std::uint64_t{image.width} * *image.num_components * *image.bits_per_component;
    }
    if (!row_bits) return 0;
    const std::uint64_t row_bytes = (*row_bits + 7) / 8 + (params.predictor >= 10 ? 1 : 0);
    return checked_mul<std::uint64_t>(row_bytes, image.height).value_or(0);
}

// An empty optional means the data or parameters were refused. Predictor 1 returns the data before
// the other parameters are looked at, so bad values there do no harm.
std::optional<std::vector<std::uint8_t>> apply_predictor(std::vector<std::uint8_t> data, const LzwFlateParams& params) {
    using folivane_support::num::checked_mul;
    const unsigned p = params.predictor;
    if (p == 1) return data;

    const auto bits_per_row = checked_mul<std::uint64_t>(std::uint64_t{params.colors} * params.bits_per_component,
                                                         static_cast<std::uint64_t>(params.columns));
    if (!bits_per_row) return std::nullopt;
    // Rounds up without first adding 7, which could wrap for a bit count near the 64-bit maximum.
    const std::uint64_t row_bytes = *bits_per_row / 8 + (*bits_per_row % 8 != 0);
    if (row_bytes > PREDICTOR_LIMIT) return std::nullopt;
    const std::uint64_t stride = p >= 10 ? row_bytes + 1 : row_bytes;
    // Guards the division below. Colors, bits or columns of 0 lead here unless a PNG type byte
    // keeps the stride at 1.
    if (stride == 0) return std::nullopt;
    // Whole rows only: 1003 bytes in strides of 301 give 3 rows, and the last 100 bytes are
    // dropped.
    const std::uint64_t rows = data.size() / stride;
    const std::uint64_t total = rows * row_bytes;  // cannot overflow: at most data.size()
    if (total > PREDICTOR_LIMIT) {
        folivane_support::log::warn(TARGET, "predictor output size {} exceeds limit {}, skipping", total,
                                    PREDICTOR_LIMIT);
        return std::nullopt;
    }
    const unsigned b = params.bits_per_component;
    // This test and the one on colors must come before tiff_rows, which divides by both values and
    // relies on these widths.
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
        folivane_support::log::warn(TARGET, "invalid bits per component {}", b);
        return std::nullopt;
    }
    if (params.colors == 0) return std::nullopt;

    // An undefined predictor is an error only if there is at least one whole row to undo;
    // otherwise the result is empty.
    if (p == 0 || (p >= 3 && p <= 9)) {
        if (rows == 0) return std::vector<std::uint8_t>{};
        folivane_support::log::warn(TARGET, "unknown predictor {}", p);
        return std::nullopt;
    }
    if (rows == 0 || total == 0) return std::vector<std::uint8_t>(static_cast<std::size_t>(total), 0);
    if (p == 2) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(total), 0);
        tiff_rows(data.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(row_bytes), params.colors, b,
                  out.data());
        return out;
    }
    // PNG rows are undone where they lie, each moving down over the type
    // bytes before it: no second image-sized buffer.
    const std::vector<std::uint8_t> zero_row(static_cast<std::size_t>(row_bytes), 0);
    // Rounded up, so it is at least 1: a 1-bit gray pixel counts as one byte, and 3 colors of 4
    // bits as two.
    const std::size_t bpp = (std::size_t{params.colors} * b + 7) / 8;
    png_rows(data.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(row_bytes), bpp, data.data(),
             zero_row.data());
    // Cuts off what the shifted rows left behind, along with any partial row at the end.
    data.resize(static_cast<std::size_t>(total));
    return data;
}

}  // namespace pdf_syntax::filter::lzw_flate

#include "lzw_flate_stage.hpp"

namespace pdf_syntax::filter::lzw_flate::detail {

// Converts a cap on the final output into one on the bytes before the predictor, which may be more
// because of PNG type bytes. The extra row covers a cap that falls inside a row: a cap of 1000
// with 300-byte PNG rows gives (3 + 1) * 301 = 1204. Without a usable row layout the cap is passed
// on unchanged, and a product that is too large saturates.
std::uint64_t input_cap(const LzwFlateParams& params, std::uint64_t final_cap) {
    using folivane_support::num::checked_mul;
    using folivane_support::num::saturating_mul;
    if (params.predictor != 2 && params.predictor < 10) return final_cap;
    const auto bits = checked_mul<std::uint64_t>(std::uint64_t{params.colors} * params.bits_per_component,
                                                 static_cast<std::uint64_t>(params.columns));
    if (!bits) return final_cap;
    const std::uint64_t row_bytes = *bits / 8 + (*bits % 8 != 0);
    if (row_bytes == 0) return final_cap;
    const std::uint64_t stride = params.predictor >= 10 ? row_bytes + 1 : row_bytes;
    return saturating_mul<std::uint64_t>(final_cap / row_bytes + 1, stride);
}

// The limit applies to what the caller receives, so it is tested after the type bytes are gone:
// one PNG row of 301 bytes passes a limit of 300.
Decoded<std::vector<std::uint8_t>> finish(std::vector<std::uint8_t> data, const LzwFlateParams& params,
                                          OutputLimit limit) {
    auto out = apply_predictor(std::move(data), params);
    if (!out) return std::unexpected(DecodeStop::invalid());
    if (limit.caller_set() && out->size() > *limit.max_bytes)
        return std::unexpected(DecodeStop::over_limit(out->size(), *limit.max_bytes));
    return std::move(*out);
}

}  // namespace pdf_syntax::filter::lzw_flate::detail
