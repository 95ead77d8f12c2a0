/*
 * Decodes a pattern dictionary, whose patterns are coded side by side in one wide collective
 * bitmap. parse reads the fixed header; decode sizes the collective bitmap, decodes it by MMR or
 * arithmetic coding and cuts it into patterns of equal width. For patterns of at most 32 by 32
 * pixels it also stores their rows at the 32 possible bit offsets, which the halftone drawing
 * reads instead of shifting.
 */
#include "folivane_jbig2/decode/pattern.hpp"

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/decode/generic.hpp"

namespace folivane_jbig2::decode::pattern {

using bitmap::Bitmap;

std::expected<PatternDictionaryHeader, DecodeError> parse(Reader& reader) {
    // 7 is 1 flag byte, 2 size bytes and 4 bytes of gray_max; the unchecked dereferences below
    // depend on it.
    if (reader.bytes_left() < 7) return std::unexpected(DecodeError::unexpected_eof());
    PatternDictionaryHeader h;
    const std::uint8_t flags = *reader.read_u8();
    h.mmr = flags & 1;
    h.template_ = (flags >> 1) & 3;
    h.pattern_width = *reader.read_u8();
    h.pattern_height = *reader.read_u8();
    h.gray_max = *reader.read_u32();
    if (h.pattern_width == 0 || h.pattern_height == 0) return std::unexpected(DecodeError::unexpected_eof());
    h.data = reader.tail();
    return h;
}

std::expected<PatternDictionary, DecodeError> decode(const PatternDictionaryHeader& h, ContextBuffer& buffer,
                                                     Budget* budget) {
    if (h.gray_max == 0xFFFFFFFFu) return std::unexpected(OverflowError::ImageTooLarge);
    const std::uint64_t count = std::uint64_t{h.gray_max} + 1;
    const std::uint64_t width = count * h.pattern_width;
    // Makes the cast to 32 bits below lossless. As parse refuses a width of 0, it bounds the
    // number of patterns too.
    if (width > bitmap::MAX_SIDE) return std::unexpected(OverflowError::ImageTooLarge);

    auto collective = Bitmap::create(static_cast<std::uint32_t>(width), h.pattern_height, budget);
    if (!collective) return std::unexpected(collective.error());
    if (h.mmr) {
        auto r = generic::decode_bitmap_mmr(*collective, h.data);
        if (!r) return std::unexpected(r.error());
    } else {
        // The first adaptive pixel sits one pattern to the left, so each
        // pattern is coded in the context of the one before it.
        generic::AtPixels at{};
        at[0] = {static_cast<std::int16_t>(-static_cast<int>(h.pattern_width)), 0};
        if (h.template_ == 0) {
            at[1] = {-3, -1};
            at[2] = {2, -2};
            at[3] = {-2, -2};
        }
        auto contexts = buffer.reset(generic::context_size(h.template_));
        if (!contexts) return std::unexpected(contexts.error());
        arithmetic_decoder::ArithmeticDecoder decoder(h.data);
        generic::decode_bitmap_arithmetic_coding(*collective, decoder, *contexts, h.template_, false, at);
    }

    PatternDictionary d;
    d.pattern_width = h.pattern_width;
    d.pattern_height = h.pattern_height;
    const bool shifted = h.pattern_width <= 32 && h.pattern_height <= 32;
    // 32 shifts of 2 words for a row: 16 patterns of height 4 take 16 * 64 * 4 = 4096 words.
    const std::uint64_t shifted_words = shifted ? count * 64 * h.pattern_height : 0;
    if (!d.charge.add(budget, count * sizeof(Bitmap) + shifted_words * 4))
        return std::unexpected(OverflowError::ImageTooLarge);
    d.patterns.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t g = 0; g < count; ++g) {
        auto p = Bitmap::create(h.pattern_width, h.pattern_height, budget);
        if (!p) return std::unexpected(p.error());
        // Pattern g starts at column g * pattern_width: with a width of 4, pattern 3 is columns 12
        // to 15.
        bitmap::extract_columns(*collective, static_cast<std::uint32_t>(g * h.pattern_width), *p);
        d.patterns.push_back(std::move(*p));
    }
    if (shifted) {
        d.shifted_rows.resize(static_cast<std::size_t>(shifted_words));
        std::uint32_t* out = d.shifted_rows.data();
        for (const Bitmap& p : d.patterns)
            for (unsigned s = 0; s < 32; ++s)
                for (std::uint32_t r = 0; r < h.pattern_height; ++r) {
                    // One word holds the whole row, as the width is at most 32. For w = 0xF0000000
                    // and s = 30 the pair is 0x00000003 and 0xC0000000. draw_shifted depends on
                    // the two words of a row, and the rows of one shift, lying next to each other.
                    const std::uint32_t w = p.row(r)[0];
                    *out++ = w >> s;
                    *out++ = s ? w << (32 - s) : 0;
                }
    }
    return d;
}

}  // namespace folivane_jbig2::decode::pattern
