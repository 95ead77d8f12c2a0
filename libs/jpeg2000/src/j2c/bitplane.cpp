#include "folivane_jpeg2000/j2c/bitplane.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "simd.hpp"

namespace folivane_jpeg2000::j2c::bitplane {

using arithmetic_decoder::ArithmeticDecoder;
using build::SubBandType;
using reader::BitReader;

namespace {

// Table D.1 from the neighbour counts; `type` 0 serves LowLow and LowHigh.
constexpr std::uint8_t significance_context(unsigned type, unsigned h, unsigned v, unsigned d) {
    if (type == 1) std::swap(h, v);  // HighLow: the same table with the directions exchanged
    if (type == 3) {
        const unsigned hv = h + v;
        if (d >= 3) return 8;
        if (d == 2) return hv >= 1 ? 7 : 6;
        if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

constexpr unsigned table_of(std::uint8_t sub_band_type) {
    return sub_band_type == static_cast<std::uint8_t>(SubBandType::LowHigh) ? 0 : sub_band_type;
}

// Indexed by the neighbour byte: 0x04, 0x10 horizontal; 0x01, 0x40 vertical; the rest diagonal.
constexpr auto make_byte_tables() {
    std::array<std::array<std::uint8_t, 256>, 4> t{};
    for (unsigned type = 0; type < 4; ++type)
        for (unsigned n = 0; n < 256; ++n) {
            const unsigned h = ((n >> 2) & 1) + ((n >> 4) & 1);
            const unsigned v = (n & 1) + ((n >> 6) & 1);
            const unsigned d = ((n >> 1) & 1) + ((n >> 3) & 1) + ((n >> 5) & 1) + ((n >> 7) & 1);
            t[type][n] = significance_context(type, h, v, d);
        }
    return t;
}
constexpr auto SIGNIFICANCE_BYTE = make_byte_tables();

// Indexed by the fast path's 9-bit window: 3, 5 horizontal; 1, 7 vertical; 0, 2, 6, 8 diagonal.
constexpr auto make_window_tables() {
    std::array<std::array<std::uint8_t, 512>, 4> t{};
    for (unsigned type = 0; type < 4; ++type)
        for (unsigned w = 0; w < 512; ++w) {
            const unsigned h = ((w >> 3) & 1) + ((w >> 5) & 1);
            const unsigned v = ((w >> 1) & 1) + ((w >> 7) & 1);
            const unsigned d = (w & 1) + ((w >> 2) & 1) + ((w >> 6) & 1) + ((w >> 8) & 1);
            t[type][w] = significance_context(type, h, v, d);
        }
    return t;
}
constexpr auto SIGNIFICANCE_WINDOW = make_window_tables();

struct SignEntry {
    std::uint8_t context = 0;
    std::uint8_t xor_bit = 0;
};

// Table D.3 from the horizontal and vertical contributions (-1, 0, 1 each).
constexpr SignEntry sign_entry(int h, int v) {
    h = std::clamp(h, -1, 1);
    v = std::clamp(v, -1, 1);
    if (h == 0 && v == 0) return {9, 0};
    if (h == 0) return {10, static_cast<std::uint8_t>(v < 0)};
    const std::uint8_t flip = h < 0;
    const int vv = h < 0 ? -v : v;
    return {static_cast<std::uint8_t>(vv == 1 ? 13 : vv == 0 ? 12 : 11), flip};
}

// Two bits per direct neighbour: below 0-1, right 2-3, left 4-5, above 6-7; 01 positive, 10 negative.
constexpr auto make_sign_byte_table() {
    std::array<SignEntry, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto pair = [&](unsigned shift) -> int {
            const unsigned p = (i >> shift) & 3;
            return p == 1 ? 1 : p == 2 ? -1 : p == 0 ? 0 : 99;
        };
        const int below = pair(0), right = pair(2), left = pair(4), above = pair(6);
        if (below == 99 || right == 99 || left == 99 || above == 99) continue;
        t[i] = sign_entry(left + right, above + below);
    }
    return t;
}
constexpr auto SIGN_BYTE = make_sign_byte_table();

// Fast-path index: bit 0 sign left, 1 sig above, 2 sign right, 3 sig left, 4 sign above,
// 5 sig right, 6 sign below, 7 sig below.
constexpr auto make_sign_window_table() {
    std::array<SignEntry, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto dir = [&](unsigned sign_bit, unsigned sig_bit) -> int {
            if (!((i >> sig_bit) & 1)) return 0;
            return (i >> sign_bit) & 1 ? -1 : 1;
        };
        t[i] = sign_entry(dir(0, 3) + dir(2, 5), dir(4, 1) + dir(6, 7));
    }
    return t;
}
constexpr auto SIGN_WINDOW = make_sign_window_table();

// The two sources of the generic passes: a failed raw read decodes as 1.
struct MqSource {
    ArithmeticDecoder& decoder;
    std::uint8_t* contexts;
    std::uint32_t bit(std::uint8_t cx) { return decoder.decode(contexts[cx]); }
    std::uint32_t sign(std::uint8_t index) {
        const SignEntry e = SIGN_BYTE[index];
        return decoder.decode(contexts[e.context]) ^ e.xor_bit;
    }
};

struct RawSource {
    BitReader& reader;
    std::uint32_t bit(std::uint8_t) {
        auto b = reader.read_bit();
        return b ? *b : 1;
    }
    std::uint32_t sign(std::uint8_t) { return bit(0); }
};

// Generic passes over the neighbour bytes.
template <class Source>
struct Passes {
    BitPlaneContext& c;
    Source& src;

    std::uint8_t masked(std::uint32_t y, std::size_t i) const {
        const std::uint8_t n = c.neighbours[i];
        if (c.style.vertically_causal_context && y % 4 == 3 && y + 1 < c.height) return n & 0xF4;
        return n;
    }

    void become_significant(std::size_t i, std::uint8_t n) {
        const std::size_t s = c.stride;
        auto pair = [&](std::uint8_t bit, std::size_t j) -> unsigned {
            if (!(n & bit)) return 0;
            return c.coefficients[j] >> 31 ? 2u : 1u;
        };
        const unsigned index =
            pair(0x01, i + s) | pair(0x04, i + 1) << 2 | pair(0x10, i - 1) << 4 | pair(0x40, i - s) << 6;
        const std::uint32_t negative = src.sign(static_cast<std::uint8_t>(index));
        c.coefficients[i] |= (std::uint32_t{1} << c.k) | (negative << 31);
        c.states[i] = static_cast<std::uint8_t>((c.states[i] & (REFINED | VISITED)) | SIGNIFICANT | c.k);
        c.neighbours[i - s] |= 0x01;
        c.neighbours[i - s - 1] |= 0x02;
        c.neighbours[i - 1] |= 0x04;
        c.neighbours[i - s + 1] |= 0x08;
        c.neighbours[i + 1] |= 0x10;
        c.neighbours[i + s - 1] |= 0x20;
        c.neighbours[i + s] |= 0x40;
        c.neighbours[i + s + 1] |= 0x80;
    }

    const std::uint8_t* table() const { return SIGNIFICANCE_BYTE[table_of(c.sub_band_type)].data(); }

    void significance_propagation() {
        const auto* t = table();
        for (std::uint32_t y0 = 0; y0 < c.height; y0 += 4) {
            const std::uint32_t y1 = std::min(y0 + 4, c.height);
            for (std::uint32_t x = 0; x < c.width; ++x)
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const std::size_t i = c.index(x, y);
                    if (c.states[i] & SIGNIFICANT) continue;
                    const std::uint8_t n = masked(y, i);
                    if (!n) continue;
                    const std::uint32_t d = src.bit(t[n]);
                    c.states[i] |= VISITED;
                    if (d) become_significant(i, n);
                }
        }
    }

    void magnitude_refinement() {
        for (std::uint32_t y0 = 0; y0 < c.height; y0 += 4) {
            const std::uint32_t y1 = std::min(y0 + 4, c.height);
            for (std::uint32_t x = 0; x < c.width; ++x)
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const std::size_t i = c.index(x, y);
                    const std::uint8_t st = c.states[i];
                    if (!(st & SIGNIFICANT) || (st & VISITED)) continue;
                    const std::uint8_t cx = st & REFINED ? 16 : masked(y, i) ? 15 : 14;
                    if (src.bit(cx)) c.coefficients[i] |= std::uint32_t{1} << c.k;
                    c.states[i] = static_cast<std::uint8_t>(SIGNIFICANT | REFINED | c.k);
                }
        }
    }

    void cleanup() {
        const auto* t = table();
        for (std::uint32_t y0 = 0; y0 < c.height; y0 += 4) {
            const std::uint32_t y1 = std::min(y0 + 4, c.height);
            const bool full = y0 + 4 <= c.height;
            for (std::uint32_t x = 0; x < c.width; ++x) {
                std::uint32_t y = y0;
                if (full) {
                    const std::size_t i = c.index(x, y0);
                    const std::size_t s = c.stride;
                    if (!(c.neighbours[i] | c.neighbours[i + s] | c.neighbours[i + 2 * s] |
                          masked(y0 + 3, i + 3 * s)) &&
                        !(c.states[i] & (SIGNIFICANT | VISITED))) {
                        if (!src.bit(RUN_LENGTH_CONTEXT)) continue;
                        std::uint32_t r = src.bit(UNIFORM_CONTEXT) << 1;
                        r |= src.bit(UNIFORM_CONTEXT);
                        const std::size_t j = c.index(x, y0 + r);
                        become_significant(j, masked(y0 + r, j));
                        y = y0 + r + 1;
                    }
                }
                for (; y < y1; ++y) {
                    const std::size_t i = c.index(x, y);
                    if (c.states[i] & (SIGNIFICANT | VISITED)) continue;
                    const std::uint8_t n = masked(y, i);
                    if (src.bit(t[n])) become_significant(i, n);
                }
            }
        }
    }

    void run(std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t p = first; p < end; ++p) {
            const std::uint32_t kind = p % 3;
            c.k = static_cast<std::uint8_t>(kind == 0 ? c.nbp - 1 - p / 3 : c.nbp - 2 - p / 3);
            if (c.width != 0 && c.height != 0) {
                if (kind == 1)
                    significance_propagation();
                else if (kind == 2)
                    magnitude_refinement();
                else
                    cleanup();
            }
            if (kind == 0) {
                if (c.style.segmentation_symbols)
                    for (int i = 0; i < 4; ++i) (void)src.bit(UNIFORM_CONTEXT);
                for (auto& st : c.states) st &= static_cast<std::uint8_t>(~VISITED);
            }
            if (c.style.reset_context_probabilities) c.reset_contexts();
        }
    }
};

}  // namespace

void BitPlaneContext::reset_contexts() {
    std::fill(std::begin(contexts), std::end(contexts), std::uint8_t{0});
    contexts[0] = 4;
    contexts[RUN_LENGTH_CONTEXT] = 3;
    contexts[UNIFORM_CONTEXT] = 46;
}

std::expected<void, error::DecodingError> BitPlaneContext::prepare(const build::CodeBlock& cb, SubBandType type,
                                                                   std::uint8_t mb, const CodeBlockStyle& s,
                                                                   bool strict) {
    width = cb.x1 - cb.x0;
    height = cb.y1 - cb.y0;
    stride = width + 2;
    const std::size_t cells = std::size_t{stride} * (height + 2);
    states.assign(cells, 0);
    coefficients.assign(cells, 0);
    // The neighbour bytes serve the generic passes and the flag words the
    // fast path: each is zeroed when its passes first run on the block.
    neighbours.clear();
    flags.clear();
    sub_band_type = static_cast<std::uint8_t>(type);
    style = s;
    reset_contexts();
    k = 0;
    states_uniform = false;
    if (cb.missing_bit_planes > mb) {
        if (strict) return std::unexpected(error::DecodingError::InvalidBitPlaneCount);
        nbp = 0;
    } else {
        nbp = static_cast<std::uint8_t>(mb - cb.missing_bit_planes);
    }
    if (nbp > 31) return std::unexpected(error::DecodingError::TooManyBitPlanes);
    max_passes = nbp == 0 ? 0 : static_cast<std::uint8_t>(3 * nbp - 2);
    if (max_passes < cb.number_of_coding_passes && strict)
        return std::unexpected(error::DecodingError::TooManyCodingPasses);
    return {};
}

// After prepare() the arrays are empty; the first passes of the block that
// need one give it its size and zeros, later segments keep what it holds.
static void ensure_neighbours(BitPlaneContext& ctx) {
    const std::size_t cells = std::size_t{ctx.stride} * (ctx.height + 2);
    if (ctx.neighbours.size() != cells) ctx.neighbours.assign(cells, 0);
}

static void ensure_flags(BitPlaneContext& ctx) {
    const std::size_t words = std::size_t{ctx.stride} * ((ctx.height + 3) / 4 + 2);
    if (ctx.flags.size() != words) ctx.flags.assign(words, 0);
}

void handle_coding_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx, ArithmeticDecoder& source) {
    ensure_neighbours(ctx);
    MqSource src{source, ctx.contexts};
    Passes<MqSource>{ctx, src}.run(first, end);
}

void handle_coding_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx, BitReader& source) {
    ensure_neighbours(ctx);
    RawSource src{source};
    Passes<RawSource>{ctx, src}.run(first, end);
}

namespace fast_path {

namespace {

constexpr std::uint32_t VISITED_BITS = (1u << 21) | (1u << 24) | (1u << 27) | (1u << 30);
// Each row's own significance; a row's visited bit lies 17 bits above it.
constexpr std::uint32_t SIGNIFICANT_BITS = (1u << 4) | (1u << 7) | (1u << 10) | (1u << 13);

// The passes keep every pointer, the pass's bit-plane and the arithmetic
// decoder's registers in their own members rather than behind references:
// the context and flag stores below are byte and word stores that the
// compiler must otherwise assume to overwrite any of them, reloading them
// from memory after every decision. For the same reason every pass is
// inlined into a caller that holds the Fast in a local whose address never
// leaves it: a pass called out of line would reach its members through
// `this`, and they would live in memory again. The state bytes are not written per
// decision: fill_states() sets them once after the last pass.
struct Fast {
    std::uint32_t* flags;
    std::uint32_t* coefficients;
    // The block's contexts in the MQ decoder's word form (Qe at hand without
    // a table lookup), taken from and handed back to the context bytes.
    std::uint32_t contexts[19];
    arithmetic_decoder::PaddedArithmeticDecoder dec;
    const std::uint8_t* table;
    std::size_t fstride;
    std::size_t stride;
    std::uint32_t width;
    std::uint32_t stripes;
    // The significance bits of the rows the last stripe has (all four when
    // the height is a multiple of 4): rows past the block's end are never
    // decided and never significant, so they add nothing to any context.
    std::uint32_t last_rows;
    std::uint8_t k = 0;

    std::uint32_t rows_of(std::uint32_t s) const { return s + 1 == stripes ? last_rows : SIGNIFICANT_BITS; }

    std::uint32_t window(std::uint32_t word, unsigned r) const { return (word >> (3 * r)) & 0x1EF; }

    void load_contexts(const BitPlaneContext& ctx) {
        for (int i = 0; i < 19; ++i) contexts[i] = folivane_support::mq::word_of(ctx.contexts[i]);
    }
    void store_contexts(BitPlaneContext& ctx) const {
        for (int i = 0; i < 19; ++i) ctx.contexts[i] = folivane_support::mq::byte_of(contexts[i]);
    }

    // Sample in row r of the stripe whose column word sits at `f`; sample index `i`.
    [[gnu::always_inline]] void become_significant(std::uint32_t& word, std::size_t f, std::size_t i, unsigned r) {
        const std::uint32_t w = window(word, r);
        const std::uint32_t sign_row = 19 + 3 * r;
        std::uint32_t index = w & 0xAA;
        index |= (flags[f - 1] >> sign_row) & 1;
        index |= ((flags[f + 1] >> sign_row) & 1) << 2;
        index |= ((word >> (r == 0 ? 18 : 16 + 3 * r)) & 1) << 4;
        index |= ((word >> (r == 3 ? 31 : 22 + 3 * r)) & 1) << 6;
        const SignEntry e = SIGN_WINDOW[index];
        // Signs come at near even odds: decided without a branch.
        const std::uint32_t negative = dec.decode_even(contexts[e.context]) ^ e.xor_bit;
        coefficients[i] |= (std::uint32_t{1} << k) | (negative << 31);
        word |= (negative << sign_row) | (1u << (4 + 3 * r));
        flags[f - 1] |= 1u << (5 + 3 * r);
        flags[f + 1] |= 1u << (3 + 3 * r);
        if (r == 0) {
            flags[f - fstride] |= (1u << 16) | (negative << 31);
            flags[f - fstride - 1] |= 1u << 17;
            flags[f - fstride + 1] |= 1u << 15;
        } else if (r == 3) {
            flags[f + fstride] |= (1u << 1) | (negative << 18);
            flags[f + fstride - 1] |= 1u << 2;
            flags[f + fstride + 1] |= 1u << 0;
        }
    }

    // Each pass walks the stripes column by column: `f` is the column's flag
    // word, `i0` the index of its top sample. The loops are written out in
    // every pass so that nothing stands between them and the decoder.
    [[gnu::always_inline]] void significance_propagation() {
        for (std::uint32_t s = 0; s < stripes; ++s) {
            const std::size_t f0 = std::size_t{s + 1} * fstride + 1;
            const std::size_t i00 = (std::size_t{4} * s + 1) * stride + 1;
            const std::uint32_t rows = rows_of(s);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t f = f0 + x, i0 = i00 + x;
                std::uint32_t word = flags[f];
                // The rows this pass decides: not yet significant (none is
                // visited before this pass). Deciding one row changes no
                // other row's membership, so the set holds for the column.
                const std::uint32_t left = ~word & rows;
                if (!word || !left) continue;
                    // Unrolled: every shift and mask of a row becomes a constant.
#pragma GCC unroll 4
                for (unsigned r = 0; r < 4; ++r) {
                    if (!(left & (1u << (4 + 3 * r)))) continue;
                    const std::uint32_t w = window(word, r);
                    if (!w) continue;
                    // In the low bit-planes of lossless images these come
                    // near even odds as well; where they do not, working out
                    // both sides costs about what the mispredictions save.
                    const std::uint32_t d = dec.decode_even(contexts[table[w]]);
                    word |= 1u << (21 + 3 * r);
                    if (d) become_significant(word, f, i0 + r * stride, r);
                }
                flags[f] = word;
            }
        }
    }

    [[gnu::always_inline]] void magnitude_refinement() {
        for (std::uint32_t s = 0; s < stripes; ++s) {
            const std::size_t f0 = std::size_t{s + 1} * fstride + 1;
            const std::size_t i00 = (std::size_t{4} * s + 1) * stride + 1;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t f = f0 + x, i0 = i00 + x;
                std::uint32_t word = flags[f];
                // The rows to refine: significant and not visited in this bit-plane.
                const std::uint32_t left = word & SIGNIFICANT_BITS & ~(word >> 17);
                if (!left) continue;
                    // Unrolled: every shift and mask of a row becomes a constant.
#pragma GCC unroll 4
                for (unsigned r = 0; r < 4; ++r) {
                    if (!(left & (1u << (4 + 3 * r)))) continue;
                    const std::uint8_t cx = word & (1u << (20 + 3 * r)) ? 16 : window(word, r) ? 15 : 14;
                    // Refinement bits come at near even odds: no branch on them.
                    coefficients[i0 + r * stride] |= dec.decode_even(contexts[cx]) << k;
                    word |= 1u << (20 + 3 * r);
                }
                flags[f] = word;
            }
        }
    }

    // Also clears the visited marks of every column for the next bit-plane.
    [[gnu::always_inline]] void cleanup() {
        for (std::uint32_t s = 0; s < stripes; ++s) {
            const std::size_t f0 = std::size_t{s + 1} * fstride + 1;
            const std::size_t i00 = (std::size_t{4} * s + 1) * stride + 1;
            const std::uint32_t rows = rows_of(s);
            // A run needs a whole column of four rows.
            const bool whole = rows == SIGNIFICANT_BITS;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t f = f0 + x, i0 = i00 + x;
                std::uint32_t word = flags[f];
                unsigned r = 0;
                if (!word && whole) {
                    if (!dec.decode(contexts[RUN_LENGTH_CONTEXT])) continue;
                    // The run's first row: two bits at even odds, with no branch on them.
                    r = dec.decode_even(contexts[UNIFORM_CONTEXT]) << 1;
                    r |= dec.decode_even(contexts[UNIFORM_CONTEXT]);
                    become_significant(word, f, i0 + r * stride, r);
                    ++r;
                }
                // The rows left to decide: neither significant nor visited.
                const std::uint32_t left = ~word & rows & ~(word >> 17);
                if (!left) {
                    flags[f] = word & ~VISITED_BITS;
                    continue;
                }
#pragma GCC unroll 4
                for (; r < 4; ++r) {
                    if (!(left & (1u << (4 + 3 * r)))) continue;
                    if (dec.decode(contexts[table[window(word, r)]])) become_significant(word, f, i0 + r * stride, r);
                }
                flags[f] = word & ~VISITED_BITS;
            }
        }
    }
};

Fast make_fast(BitPlaneContext& ctx, const ArithmeticDecoder& decoder, const std::uint8_t* data) {
    Fast f{ctx.flags.data(),
           ctx.coefficients.data(),
           {},
           arithmetic_decoder::PaddedArithmeticDecoder(decoder, data),
           SIGNIFICANCE_WINDOW[table_of(ctx.sub_band_type)].data(),
           std::size_t{ctx.stride},
           std::size_t{ctx.stride},
           ctx.width,
           (ctx.height + 3) / 4,
           ctx.height % 4 == 0 ? SIGNIFICANT_BITS : SIGNIFICANT_BITS & ((1u << (4 + 3 * (ctx.height % 4))) - 1),
           ctx.k};
    f.load_contexts(ctx);
    return f;
}

// Bits 0 to 4 of the state bytes as the generic passes leave them: the
// bit-plane of each significant sample's last decision. Every significant
// sample is decided in each refinement pass after the one that made it
// significant, so after a cleanup or refinement pass at k that is k for all
// of them; after a significance propagation pass at k it is k for those
// that pass visited (they became significant in it) and k + 1 for the rest.
void fill_states(BitPlaneContext& ctx, bool after_significance_pass) {
    const std::size_t stride = ctx.stride;
    // Rows past the end of a last, partial stripe are never significant.
    const std::uint32_t stripes = (ctx.height + 3) / 4;
    for (std::uint32_t s = 0; s < stripes; ++s) {
        const std::uint32_t* words = ctx.flags.data() + std::size_t{s + 1} * stride + 1;
        std::uint8_t* states = ctx.states.data() + (std::size_t{4} * s + 1) * stride + 1;
        for (std::uint32_t x = 0; x < ctx.width; ++x) {
            const std::uint32_t word = words[x];
            if (!word) continue;
            for (unsigned r = 0; r < 4; ++r) {
                if (!(word & (1u << (4 + 3 * r)))) continue;
                const bool older = after_significance_pass && !(word & (1u << (21 + 3 * r)));
                states[r * stride + x] = static_cast<std::uint8_t>(ctx.k + (older ? 1 : 0));
            }
        }
    }
}

}  // namespace

void cleanup_pass(BitPlaneContext& ctx, ArithmeticDecoder& decoder, const std::uint8_t* data) {
    ensure_flags(ctx);
    Fast fast = make_fast(ctx, decoder, data);
    fast.cleanup();
    fast.dec.hand_back(decoder, data);
    fast.store_contexts(ctx);
    fill_states(ctx, false);
}

void decode_passes(std::uint32_t first, std::uint32_t end, BitPlaneContext& ctx, ArithmeticDecoder& decoder,
                   const std::uint8_t* data) {
    ensure_flags(ctx);
    Fast fast = make_fast(ctx, decoder, data);
    for (std::uint32_t p = first; p < end; ++p) {
        const std::uint32_t kind = p % 3;
        fast.k = static_cast<std::uint8_t>(kind == 0 ? ctx.nbp - 1 - p / 3 : ctx.nbp - 2 - p / 3);
        if (kind == 1) {
            fast.significance_propagation();
        } else if (kind == 2) {
            fast.magnitude_refinement();
        } else {
            fast.cleanup();
            if (ctx.style.segmentation_symbols)
                for (int i = 0; i < 4; ++i) (void)fast.dec.decode(fast.contexts[UNIFORM_CONTEXT]);
        }
        if (ctx.style.reset_context_probabilities) {
            ctx.reset_contexts();
            fast.load_contexts(ctx);
        }
    }
    ctx.k = fast.k;
    fast.dec.hand_back(decoder, data);
    fast.store_contexts(ctx);
    if (end <= first) return;
    // After a cleanup or refinement pass every significant sample was last
    // decided at k; only after a significance pass do the state bytes differ.
    if ((end - 1) % 3 == 1)
        fill_states(ctx, true);
    else
        ctx.states_uniform = true;
}

}  // namespace fast_path

void decode_inner(const build::CodeBlock& cb, std::span<const build::Layer> layers,
                  std::span<const segment::Piece> pieces, BitPlaneContext& ctx, SegmentBuffers& b, PassRoute route) {
    b.data.clear();
    b.starts.assign(1, 0);
    b.pass_counts.assign(1, 0);
    std::uint32_t current = 0;
    std::uint8_t total = 0;
    for (std::uint32_t l = cb.layers_start; l < cb.layers_end; ++l) {
        const auto& layer = layers[l];
        for (std::uint32_t p = layer.segments_start; p < layer.segments_end; ++p) {
            const auto& piece = pieces[p];
            if (piece.segment != current) {
                b.starts.push_back(b.data.size());
                b.pass_counts.push_back(total);
                current = piece.segment;
            }
            b.data.insert(b.data.end(), piece.data.begin(), piece.data.end());
            total = static_cast<std::uint8_t>(total + piece.passes);
        }
    }
    b.starts.push_back(b.data.size());
    b.pass_counts.push_back(total);

    const std::span<const std::uint8_t> bytes(b.data);
    if (ctx.style.selective_arithmetic_coding_bypass || ctx.style.termination_on_each_pass) {
        for (std::size_t i = 0; i + 1 < b.starts.size(); ++i) {
            const std::uint32_t first = b.pass_counts[i];
            const std::uint32_t end = std::min<std::uint32_t>(b.pass_counts[i + 1], ctx.max_passes);
            if (first >= end) continue;
            const auto segment = bytes.subspan(b.starts[i], b.starts[i + 1] - b.starts[i]);
            if (ctx.style.selective_arithmetic_coding_bypass && first >= 10 && first % 3 != 0) {
                BitReader raw(segment);
                handle_coding_passes(first, end, ctx, raw);
            } else {
                ArithmeticDecoder decoder(segment);
                handle_coding_passes(first, end, ctx, decoder);
            }
        }
        return;
    }
    const std::uint32_t end = std::min<std::uint32_t>(total, ctx.max_passes);
    if (route == PassRoute::Auto && !ctx.style.vertically_causal_context) {
        // The fast path's decoder reads the two 0xFF bytes after the data.
        b.data.push_back(0xFF);
        b.data.push_back(0xFF);
        ArithmeticDecoder decoder(std::span<const std::uint8_t>(b.data).first(b.data.size() - 2));
        fast_path::decode_passes(0, end, ctx, decoder, b.data.data());
    } else {
        ArithmeticDecoder decoder(bytes);
        handle_coding_passes(0, end, ctx, decoder);
    }
}

namespace {

// One row of a code-block's reconstructed values: the magnitude plus half of
// the last decoded bit-plane (none for an exact reversible value), times the
// step size.
void store_row(const BitPlaneContext& ctx, std::uint32_t y, float* out, std::size_t n, float step, bool reversible,
               std::uint8_t roi_shift, const float* half) {
    const std::size_t at0 = ctx.index(0, y);
    const std::uint32_t* words = ctx.coefficients.data() + at0;
    const std::uint8_t* states = ctx.states.data() + at0;
    if (roi_shift == 0) {
        if (ctx.states_uniform)
            simd::dequantize_uniform(words, out, n, step, reversible && ctx.k == 0 ? 0.0f : half[ctx.k]);
        else
            simd::dequantize(words, states, out, n, step, reversible);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = words[i];
        std::uint32_t m = v & 0x7FFFFFFFu;
        int k = ctx.states_uniform ? ctx.k : states[i] & 0x1F;
        // Max-shift: magnitudes from 2^s up are the region's, scaled up by s; smaller ones are background.
        if (roi_shift != 0 && m >> roi_shift != 0) {
            m >>= roi_shift;
            k = std::max(0, k - roi_shift);
        }
        float value = 0.0f;
        if (m != 0) {
            value = static_cast<float>(m);
            if (!reversible || k != 0) value += half[k];
            if (v >> 31) value = -value;
        }
        out[i] = value * step;
    }
}

}  // namespace

void store_coefficients(const BitPlaneContext& ctx, const build::CodeBlock& cb, const build::SubBand& band,
                        std::span<float> out, float step, bool reversible, std::uint8_t roi_shift) {
    const std::size_t row = band.width();
    const std::size_t x = cb.x0 - band.x0;
    for (std::uint32_t y = 0; y < ctx.height; ++y) {
        const std::size_t start = (std::size_t{cb.y0 - band.y0} + y) * row + x;
        if (start >= out.size()) break;
        const std::size_t n = std::min<std::size_t>(ctx.width, out.size() - start);
        store_row(ctx, y, out.data() + start, n, step, reversible, roi_shift, simd::HALF_STEPS.v);
    }
}

void store_coefficients(const BitPlaneContext& ctx, const build::CodeBlock& cb, const build::SubBand& band,
                        float* origin, std::size_t stride, float step, bool reversible, std::uint8_t roi_shift) {
    float* first = origin + std::size_t{cb.y0 - band.y0} * stride + (cb.x0 - band.x0);
    for (std::uint32_t y = 0; y < ctx.height; ++y)
        store_row(ctx, y, first + y * stride, ctx.width, step, reversible, roi_shift, simd::HALF_STEPS.v);
}

}  // namespace folivane_jpeg2000::j2c::bitplane
