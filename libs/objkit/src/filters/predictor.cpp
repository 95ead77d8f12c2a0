// Predictors: TIFF predictor 2 and the PNG row filters, reversed after
// FlateDecode and LZWDecode.
#include <fmt/format.h>

#include <algorithm>

#include "filters/decoders.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/filter/lzw_flate.hpp"

namespace folivane_objkit {

namespace filters::png {

// Works in place: current is both source and destination. Only the length common to both rows is
// reversed, so with 4 previous bytes and 6 current ones the last 2 stay as they were. The filter
// type is passed on unchecked, unlike in decode_frame_stride.
void decode_row(std::uint8_t filter_type, std::size_t bpp, std::span<const std::uint8_t> previous,
                std::span<std::uint8_t> current) {
    pdf_syntax::filter::lzw_flate::png_row(filter_type, current.data(), previous.data(),
                                           std::min(previous.size(), current.size()), bpp, current.data());
}

// Each input row is one filter type byte and then row_size bytes; the output keeps only the row
// bytes. With row_size 4, 10 input bytes give two rows and 8 output bytes.
std::expected<std::vector<std::uint8_t>, error::IoError> decode_frame_stride(std::span<const std::uint8_t> data,
                                                                             std::size_t bpp, std::size_t row_size) {
    using error::IoError;
    std::vector<std::uint8_t> out;
    if (data.empty()) return out;
    auto bad_type = [](std::uint8_t t) {
        return IoError::make(IoError::Kind::InvalidData, fmt::format("invalid PNG filter type ({})", t));
    };
    const IoError short_row = IoError::make(IoError::Kind::UnexpectedEof, "failed to fill whole buffer");
    // The row size comes from /Columns: check it against the data before
    // making row buffers of that size.
    if (data[0] > 4) return std::unexpected(bad_type(data[0]));
    // The data is not empty here, so the subtraction cannot wrap; comparing this way also avoids
    // adding 1 to a huge row_size.
    if (row_size > data.size() - 1) return std::unexpected(short_row);
    // The filters refer to the row above, and for the first row that is all zeros.
    const std::vector<std::uint8_t> zero_row(row_size, 0);
    out.reserve(data.size() / (row_size + 1) * row_size);
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::uint8_t type = data[offset];
        if (type > 4) return std::unexpected(bad_type(type));
        // A tail shorter than a row fails the whole call, and the rows decoded so far are dropped
        // with it.
        if (data.size() - offset - 1 < row_size) return std::unexpected(short_row);
        const std::size_t at = out.size();
        // Growing the vector may move it, so the pointers to the previous and the new row are
        // taken after this.
        out.resize(at + row_size);
        pdf_syntax::filter::lzw_flate::png_row(type, data.data() + offset + 1,
                                               at == 0 ? zero_row.data() : out.data() + at - row_size, row_size, bpp,
                                               out.data() + at);
        offset += row_size + 1;
    }
    return out;
}

}  // namespace filters::png

namespace object {

namespace detail {

// Returns null for missing params, a missing key or a value that is not an integer, so callers
// treat all three as "use the default". The pointer refers into the dictionary.
const std::int64_t* int_param(const Dictionary* params, std::string_view key) {
    if (!params) return nullptr;
    const Object* v = params->find(key);
    return v ? v->if_integer() : nullptr;
}

const bool* bool_param(const Dictionary* params, std::string_view key) {
    if (!params) return nullptr;
    const Object* v = params->find(key);
    return v ? v->if_bool() : nullptr;
}

namespace {

// The fallback is for an absent value only; zero and negative values become 1. So 0 and -3 give 1,
// and 5 stays 5. This keeps row sizes from being zero.
std::uint64_t at_least_one(const std::int64_t* v, std::uint64_t fallback) {
    if (!v) return fallback;
    return *v < 2 ? 1 : static_cast<std::uint64_t>(*v);
}

// Rounds up without adding 7 first, which would wrap for a saturated bit count: 9 bits give 2
// bytes, 16 bits give 2.
std::uint64_t ceil_div8(std::uint64_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

// The writable model predicts every whole sample of a row's data, padding
// bits of small samples excepted, and a last row cut short as far as it goes.
void tiff_row(std::span<std::uint8_t> row, std::uint64_t colors, std::uint64_t samples_per_row, unsigned bpc) {
    const std::uint64_t n = row.size();
    // With 16 bits, 5 bytes hold 2 whole samples and the odd byte is left alone. With 4 bits and 3
    // samples a row, 2 bytes could hold 4 samples, but the cap of 3 leaves the padding half-byte
    // out.
    const std::uint64_t values = bpc == 8    ? n
                                 : bpc == 16 ? n / 2
                                             : std::min<std::uint64_t>(n * 8 / bpc, samples_per_row);
    pdf_syntax::filter::lzw_flate::tiff_row(row.data(), static_cast<std::size_t>(values),
                                            static_cast<std::size_t>(colors), bpc, row.data());
}

}  // namespace

// Strict mode refuses unknown predictors, unsupported depths and partial rows. Lenient mode
// returns the data unreversed with a note for the first two, though a PNG row that is cut short or
// has a bad filter type is an error in both modes.
std::expected<Bytes, Error> decode_predictor(Bytes data, const Dictionary* params, bool strict, DecodeNotes& notes) {
    using folivane_support::num::saturating_mul;
    if (!params) return data;
    const std::int64_t* predictor_param = int_param(params, "Predictor");
    const std::int64_t predictor = predictor_param ? *predictor_param : 1;
    const std::uint64_t columns = at_least_one(int_param(params, "Columns"), 1);
    const std::uint64_t colors = at_least_one(int_param(params, "Colors"), 1);
    const std::int64_t* bpc_param = int_param(params, "BitsPerComponent");
    if (predictor == 0 || predictor == 1) return data;
    if (predictor == 2) {
        const std::int64_t bpc = bpc_param ? *bpc_param : 8;
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
            if (strict) {
                return std::unexpected(error::InvalidStream{fmt::format(
                    "TIFF predictor 2 does not support {} bits per component", static_cast<std::uint64_t>(bpc))});
            }
            notes.lose("the TIFF predictor's bit depth is not supported; the prediction was not reversed");
            return data;
        }
        const std::uint64_t samples_per_row = saturating_mul<std::uint64_t>(colors, columns);
        // One colour, 10 columns and 1 bit make 10 bits, so a row is 2 bytes. Colours, columns and
        // depth are each at least 1, so the row size is never zero and the remainder below is
        // defined.
        const std::uint64_t row_size = ceil_div8(saturating_mul<std::uint64_t>(samples_per_row, bpc));
        if (strict && data.size() % row_size != 0) {
            return std::unexpected(error::InvalidStream{"TIFF predictor data is not a whole number of rows"});
        }
        // Rows are reversed in place, each on its own; the last one may be shorter in lenient
        // mode.
        for (std::uint64_t start = 0; start < data.size(); start += row_size) {
            const std::uint64_t len = std::min<std::uint64_t>(row_size, data.size() - start);
            tiff_row(std::span<std::uint8_t>(data).subspan(start, len), colors, samples_per_row,
                     static_cast<unsigned>(bpc));
            if (len < row_size) break;
        }
        return data;
    }
    // These values are handled alike, because each row's own type byte selects the filter.
    if (predictor >= 10 && predictor <= 15) {
        const std::uint64_t bpc = at_least_one(bpc_param, 8);
        // The distance to the matching byte of the pixel on the left, at least one byte: 3 colours
        // of 16 bits give 6, one colour of 1 bit gives 1.
        const std::uint64_t bpp = ceil_div8(saturating_mul<std::uint64_t>(bpc, colors));
        // Saturating, so absurd parameters give a row no data can fill.
        const std::uint64_t row_size =
            ceil_div8(saturating_mul<std::uint64_t>(saturating_mul<std::uint64_t>(columns, colors), bpc));
        // The added 1 is the row's filter type byte: 5 columns of one 8-bit colour need a multiple
        // of 6 bytes.
        if (strict && (row_size == UINT64_MAX || data.size() % (row_size + 1) != 0)) {
            return std::unexpected(error::InvalidStream{"PNG predictor data is not a whole number of rows"});
        }
        auto out =
            filters::png::decode_frame_stride(data, static_cast<std::size_t>(bpp), static_cast<std::size_t>(row_size));
        if (!out) return std::unexpected(Error(out.error()));
        return std::move(*out);
    }
    if (strict) return std::unexpected(error::InvalidStream{fmt::format("unknown /Predictor value {}", predictor)});
    notes.lose(fmt::format("unknown /Predictor value {}; the prediction was not reversed", predictor));
    return data;
}

}  // namespace detail

// The notes live only for this call, so a lenient caller gets the data but not the record of what
// was lost.
std::expected<Bytes, Error> Stream::decompress_predictor(Bytes data, const Dictionary* params, bool strict) {
    detail::DecodeNotes notes;
    return detail::decode_predictor(std::move(data), params, strict, notes);
}

}  // namespace object

}  // namespace folivane_objkit
