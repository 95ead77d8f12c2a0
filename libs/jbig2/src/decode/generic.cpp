#include "folivane_jbig2/decode/generic.hpp"

#include <algorithm>
#include <cstring>

#include "folivane_ccitt/ccitt.hpp"

namespace folivane_jbig2 {

std::expected<RegionSegmentInfo, DecodeError> parse_region_segment_info(Reader& reader) {
    if (reader.bytes_left() < 17) return std::unexpected(DecodeError::unexpected_eof());
    RegionSegmentInfo info;
    info.width = *reader.read_u32();
    info.height = *reader.read_u32();
    info.x = *reader.read_u32();
    info.y = *reader.read_u32();
    const std::uint8_t flags = *reader.read_u8();
    if ((flags & 7) > 4 || (flags & 0xF0)) return std::unexpected(RegionError::InvalidFlags);
    info.combination_operator = static_cast<bitmap::CombinationOperator>(flags & 7);
    info.colour_extension = flags & 8;
    return info;
}

}  // namespace folivane_jbig2

namespace folivane_jbig2::decode::generic {

using arithmetic_decoder::ArithmeticDecoder;
using bitmap::Bitmap;

AtPixels nominal_pixels(std::uint8_t template_) {
    switch (template_) {
        case 0:
            return {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
        case 1:
            return {{{3, -1}, {0, 0}, {0, 0}, {0, 0}}};
        default:
            return {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}};
    }
}

std::size_t context_size(std::uint8_t template_) { return template_ == 0 ? 65536 : template_ == 1 ? 8192 : 1024; }

std::expected<AtPixels, DecodeError> parse_adaptive_template_pixels(Reader& reader, std::uint8_t template_) {
    AtPixels at{};
    const int pairs = template_ == 0 ? 4 : 1;
    for (int i = 0; i < pairs; ++i) {
        auto x = reader.read_i8();
        if (!x) return std::unexpected(x.error());
        auto y = reader.read_i8();
        if (!y) return std::unexpected(y.error());
        // Only pixels decoded before the current one can be used.
        if (!(*y < 0 || (*y == 0 && *x < 0))) return std::unexpected(TemplateError::InvalidAtPixel);
        at[static_cast<std::size_t>(i)] = {*x, *y};
    }
    return at;
}

std::expected<GenericRegionHeader, DecodeError> parse(Reader& reader, bool unknown_length) {
    GenericRegionHeader h;
    auto info = parse_region_segment_info(reader);
    if (!info) return std::unexpected(info.error());
    h.region = *info;
    auto flags = reader.read_u8();
    if (!flags) return std::unexpected(flags.error());
    h.mmr = *flags & 1;
    h.template_ = (*flags >> 1) & 3;
    h.typical_prediction = *flags & 8;
    if (!h.mmr) {
        auto at = parse_adaptive_template_pixels(reader, h.template_);
        if (!at) return std::unexpected(at.error());
        h.adaptive_template_pixels = *at;
    }
    h.data = reader.tail();
    if (unknown_length) {
        // The row count closes the data. When the end marker was found among
        // the adaptive pixel bytes, fewer than four bytes are left here.
        if (h.data.size() < 4) return std::unexpected(DecodeError::unexpected_eof());
        const std::uint8_t* p = h.data.data() + h.data.size() - 4;
        const std::uint32_t rows =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        if (rows > h.region.height) return std::unexpected(RegionError::InvalidSize);
        h.region.height = rows;
        h.data = h.data.first(h.data.size() - 4);
    }
    return h;
}

namespace {

inline unsigned pixel_of(const std::uint32_t* row, std::uint32_t width, std::int64_t x) {
    if (!row || static_cast<std::uint64_t>(x) >= width) return 0;
    const auto ux = static_cast<std::uint32_t>(x);
    return (row[ux >> 5] >> (31 - (ux & 31))) & 1;
}

constexpr std::uint16_t SLTP_CONTEXT[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The context of the nominal templates from the windows described below.
template <int T>
[[gnu::always_inline]] inline std::uint32_t nominal_context(std::uint32_t cur, std::uint32_t w1, std::uint32_t w2) {
    if constexpr (T == 0) {
        return (cur & 0xF) | ((w1 >> 1) & 0x1F) << 5 | ((w2 >> 1) & 7) << 12 | (w1 & 1) << 4 | ((w1 >> 6) & 1) << 10 |
               (w2 & 1) << 11 | ((w2 >> 4) & 1) << 15;
    } else if constexpr (T == 1) {
        return (cur & 7) | ((w1 >> 1) & 0x1F) << 4 | (w2 & 0xF) << 9 | (w1 & 1) << 3;
    } else if constexpr (T == 2) {
        return (cur & 3) | ((w1 >> 2) & 0xF) << 3 | ((w2 >> 1) & 7) << 7 | ((w1 >> 1) & 1) << 2;
    } else {
        return (cur & 0xF) | ((w1 >> 2) & 0x1F) << 5 | ((w1 >> 1) & 1) << 4;
    }
}

// One template's loop. Windows: w1 holds row y - 1 with column x + 3 in bit
// 0 (x + 3 - k in bit k), w2 row y - 2 with column x + 2 in bit 0, cur the
// current row with column x - 1 in bit 0. With the nominal adaptive pixels
// those are window bits too; otherwise each is read from the bitmap.
template <int T, bool NOMINAL, bool SKIP = false>
void decode_rows(Bitmap& bm, ArithmeticDecoder& decoder_in, std::uint8_t* cx, bool tpgdon, const AtPixels& at,
                 const Bitmap* skip = nullptr) {
    ArithmeticDecoder d = decoder_in;
    const std::uint32_t width = bm.width();
    const std::uint32_t height = bm.height();
    const std::size_t stride = bm.stride();
    const std::uint32_t last_mask = (width & 31) ? ~(0xFFFFFFFFu >> (width & 31)) : 0xFFFFFFFFu;
    unsigned ltp = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t* row = bm.row(y);
        if (tpgdon) {
            ltp ^= d.decode(cx[SLTP_CONTEXT[T]]);
            if (ltp) {
                if (y > 0) std::memcpy(row, row - stride, stride * 4);
                continue;
            }
        }
        const std::uint32_t* r1 = y >= 1 ? row - stride : nullptr;
        const std::uint32_t* r2 = y >= 2 ? row - 2 * stride : nullptr;
        std::uint32_t w1 = pixel_of(r1, width, 3) | pixel_of(r1, width, 2) << 1 | pixel_of(r1, width, 1) << 2 |
                           pixel_of(r1, width, 0) << 3;
        std::uint32_t w2 = pixel_of(r2, width, 2) | pixel_of(r2, width, 1) << 1 | pixel_of(r2, width, 0) << 2;
        std::uint32_t cur = 0;
        // The pixels entering the windows, 32 at a time: for the columns
        // x = 32 i .. 32 i + 31, row y - 1 brings in column x + 4 and row
        // y - 2 column x + 3. Bits beyond the width read 0 (padding masked).
        auto word_at = [&](const std::uint32_t* r, std::size_t i) -> std::uint32_t {
            if (!r || i >= stride) return 0;
            return i + 1 == stride ? r[i] & last_mask : r[i];
        };
        if constexpr (NOMINAL) {
            // A word of the row at a time: the pixel loop keeps only the
            // windows, the coder and the context array live, and the row's
            // pixels go out together (`cur` holds the last 32 of them).
            const std::size_t words = (std::size_t{width} + 31) / 32;
            for (std::size_t i = 0; i < words; ++i) {
                std::uint32_t in1 = word_at(r1, i) << 4 | word_at(r1, i + 1) >> 28;
                std::uint32_t in2 = word_at(r2, i) << 3 | word_at(r2, i + 1) >> 29;
                const unsigned n = i + 1 < words || (width & 31) == 0 ? 32 : (width & 31);
                std::uint32_t skipped = 0;
                if constexpr (SKIP) skipped = skip->row(y)[i];
                unsigned k = 0;
                while (k < n) {
                    const std::uint32_t c = nominal_context<T>(cur, w1, w2);
                    if (!SKIP && c == 0) {
                        // White surroundings (most of a text page): context
                        // 0 again and again, its state held in a register
                        // instead of stored and reloaded for every pixel.
                        std::uint8_t state = cx[0];
                        do {
                            const unsigned bit = d.decode(state);
                            cur = cur << 1 | bit;
                            w1 = w1 << 1 | in1 >> 31;
                            w2 = w2 << 1 | in2 >> 31;
                            in1 <<= 1;
                            in2 <<= 1;
                            ++k;
                        } while (k < n && nominal_context<T>(cur, w1, w2) == 0);
                        cx[0] = state;
                        continue;
                    }
                    unsigned bit;
                    if constexpr (SKIP) {
                        // A skipped pixel is not coded; it stays 0 and later
                        // contexts see that 0.
                        bit = (skipped << k) & 0x80000000u ? 0 : d.decode(cx[c]);
                    } else {
                        bit = d.decode(cx[c]);
                    }
                    cur = cur << 1 | bit;
                    w1 = w1 << 1 | in1 >> 31;
                    w2 = w2 << 1 | in2 >> 31;
                    in1 <<= 1;
                    in2 <<= 1;
                    ++k;
                }
                row[i] |= n == 32 ? cur : cur << (32 - n);
            }
            continue;
        }
        std::uint32_t in1 = 0, in2 = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            if ((x & 31) == 0) {
                const std::size_t i = x >> 5;
                in1 = word_at(r1, i) << 4 | word_at(r1, i + 1) >> 28;
                in2 = word_at(r2, i) << 3 | word_at(r2, i + 1) >> 29;
            }
            std::uint32_t c;
            auto at_pixel = [&](int i) -> std::uint32_t {
                return bm.pixel(std::int64_t{x} + at[static_cast<std::size_t>(i)].x,
                                std::int64_t{y} + at[static_cast<std::size_t>(i)].y);
            };
            if constexpr (T == 0) {
                c = (cur & 0xF) | ((w1 >> 1) & 0x1F) << 5 | ((w2 >> 1) & 7) << 12;
                if constexpr (NOMINAL) {
                    c |= (w1 & 1) << 4 | ((w1 >> 6) & 1) << 10 | (w2 & 1) << 11 | ((w2 >> 4) & 1) << 15;
                } else {
                    c |= at_pixel(0) << 4 | at_pixel(1) << 10 | at_pixel(2) << 11 | at_pixel(3) << 15;
                }
            } else if constexpr (T == 1) {
                c = (cur & 7) | ((w1 >> 1) & 0x1F) << 4 | (w2 & 0xF) << 9;
                if constexpr (NOMINAL) {
                    c |= (w1 & 1) << 3;
                } else {
                    c |= at_pixel(0) << 3;
                }
            } else if constexpr (T == 2) {
                c = (cur & 3) | ((w1 >> 2) & 0xF) << 3 | ((w2 >> 1) & 7) << 7;
                if constexpr (NOMINAL) {
                    c |= ((w1 >> 1) & 1) << 2;
                } else {
                    c |= at_pixel(0) << 2;
                }
            } else {
                c = (cur & 0xF) | ((w1 >> 2) & 0x1F) << 5;
                if constexpr (NOMINAL) {
                    c |= ((w1 >> 1) & 1) << 4;
                } else {
                    c |= at_pixel(0) << 4;
                }
            }
            unsigned bit;
            if constexpr (SKIP) {
                // A skipped pixel is not coded; it stays 0 and later
                // contexts see that 0.
                bit = skip->row(y)[x >> 5] & (0x80000000u >> (x & 31)) ? 0 : d.decode(cx[c]);
            } else {
                bit = d.decode(cx[c]);
            }
            if (bit) row[x >> 5] |= 0x80000000u >> (x & 31);
            cur = cur << 1 | bit;
            w1 = w1 << 1 | in1 >> 31;
            w2 = w2 << 1 | in2 >> 31;
            in1 <<= 1;
            in2 <<= 1;
        }
    }
    decoder_in = d;
}

}  // namespace

void decode_bitmap_arithmetic_coding(Bitmap& target, ArithmeticDecoder& decoder, std::span<std::uint8_t> contexts,
                                     std::uint8_t template_, bool typical_prediction, const AtPixels& at,
                                     bool force_general, const Bitmap* skip) {
    if (target.width() == 0 || target.height() == 0) return;
    if (contexts.size() < context_size(template_)) return;
    const AtPixels nominal = nominal_pixels(template_);
    const bool is_nominal = !force_general && (template_ == 0 ? at == nominal : at[0] == nominal[0]);
    std::uint8_t* cx = contexts.data();
    // Gray-scale planes come with the pixels to skip: their adaptive pixels
    // are at the nominal places, and typical prediction is never on.
    const Bitmap* const skipped =
        skip && skip->width() >= target.width() && skip->height() >= target.height() ? skip : nullptr;
    auto run = [&]<int T>() {
        if (skipped) {
            if (is_nominal)
                decode_rows<T, true, true>(target, decoder, cx, typical_prediction, at, skipped);
            else
                decode_rows<T, false, true>(target, decoder, cx, typical_prediction, at, skipped);
        } else if (is_nominal) {
            decode_rows<T, true>(target, decoder, cx, typical_prediction, at);
        } else {
            decode_rows<T, false>(target, decoder, cx, typical_prediction, at);
        }
    };
    switch (template_) {
        case 0:
            run.template operator()<0>();
            break;
        case 1:
            run.template operator()<1>();
            break;
        case 2:
            run.template operator()<2>();
            break;
        default:
            run.template operator()<3>();
            break;
    }
}

namespace {

// The fax decoder's sink for MMR data: black runs are set in the bitmap,
// white runs only move the column; rows past the bitmap are dropped. It
// never reports itself full: the row limit ends the decoding, and only
// then is an EOFB right after the last row taken as part of the data, so
// the bytes consumed include it (gray-scale planes follow one another).
class BitmapDecoder {
public:
    explicit BitmapDecoder(Bitmap& target) : target_(target) {}

    void push_pixels(bool black, std::uint32_t count) {
        if (rows_ >= target_.height()) return;
        const std::uint32_t width = target_.width();
        const std::uint32_t end =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{column_} + count, width));
        if (black && end > column_) {
            std::uint32_t* row = target_.row(rows_);
            std::uint32_t first = column_ >> 5, last = (end - 1) >> 5;
            const std::uint32_t head = 0xFFFFFFFFu >> (column_ & 31);
            const unsigned tail_bits = ((end - 1) & 31) + 1;
            const std::uint32_t tail = tail_bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> tail_bits);
            if (first == last) {
                row[first] |= head & tail;
            } else {
                row[first] |= head;
                for (std::uint32_t w = first + 1; w < last; ++w) row[w] = 0xFFFFFFFFu;
                row[last] |= tail;
            }
        }
        column_ = end;
    }
    void next_line() {
        if (rows_ < target_.height()) ++rows_;
        column_ = 0;
    }

private:
    Bitmap& target_;
    std::uint32_t column_ = 0;
    std::uint32_t rows_ = 0;
};

}  // namespace

std::expected<std::size_t, DecodeError> decode_bitmap_mmr(Bitmap& target, std::span<const std::uint8_t> data) {
    // A bitmap without rows holds nothing to decode; the fax decoder would
    // take a row count of 0 as "no limit".
    if (target.height() == 0 || target.width() == 0) return 0;
    folivane_ccitt::DecoderContext context;
    context.mode = folivane_ccitt::EncodingMode::Group4;
    context.k = -1;
    context.columns = target.width();
    context.rows = target.height();
    context.end_of_block = true;
    context.encoded_byte_align = false;
    context.black_is_1 = true;
    BitmapDecoder sink(target);
    const auto result = folivane_ccitt::decode(data, sink, context);
    if (!result) return std::unexpected(RegionError::MmrFailed);
    return *result;
}

std::expected<void, DecodeError> decode_into(const GenericRegionHeader& header, Bitmap& target, ContextBuffer& buffer) {
    if (header.mmr) {
        auto r = decode_bitmap_mmr(target, header.data);
        if (!r) return std::unexpected(r.error());
        return {};
    }
    auto contexts = buffer.reset(context_size(header.template_));
    if (!contexts) return std::unexpected(contexts.error());
    ArithmeticDecoder decoder(header.data);
    decode_bitmap_arithmetic_coding(target, decoder, *contexts, header.template_, header.typical_prediction,
                                    header.adaptive_template_pixels);
    return {};
}

std::expected<bitmap::RegionBitmap, DecodeError> decode(const GenericRegionHeader& header, ContextBuffer& buffer,
                                                        Budget* budget) {
    auto bm = Bitmap::create(header.region.width, header.region.height, budget);
    if (!bm) return std::unexpected(bm.error());
    bm->x = static_cast<std::int32_t>(header.region.x);
    bm->y = static_cast<std::int32_t>(header.region.y);
    if (auto r = decode_into(header, *bm, buffer); !r) return std::unexpected(r.error());
    return bitmap::RegionBitmap{std::move(*bm), header.region.combination_operator};
}

}  // namespace folivane_jbig2::decode::generic
