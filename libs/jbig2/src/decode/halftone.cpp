/*
 * Paints a halftone region by placing small patterns from a dictionary on a grid that may be
 * slanted. parse reads the header, decode creates the region filled with the default pixel, and
 * decode_into checks the limits, decodes the gray values of the grid cells and draws the pattern
 * with that index at the cell's position. Grid serves both the skip bitmap and the drawing, so the
 * two agree on where a cell lies. A pattern that fits inside the target is drawn word by word from
 * the dictionary's preshifted rows if it has them; otherwise Bitmap::combine does the work.
 */
#include "folivane_jbig2/decode/halftone.hpp"

#include <bit>

#include "folivane_jbig2/gray_scale.hpp"

namespace folivane_jbig2::decode::halftone {

using bitmap::Bitmap;
using bitmap::CombinationOperator;

std::expected<HalftoneRegionHeader, DecodeError> parse(Reader& reader) {
    HalftoneRegionHeader h;
    auto info = parse_region_segment_info(reader);
    if (!info) return std::unexpected(info.error());
    h.region_info = *info;
    auto flags = reader.read_u8();
    if (!flags) return std::unexpected(flags.error());
    h.mmr = *flags & 1;
    h.template_ = (*flags >> 1) & 3;
    h.enable_skip = (*flags >> 3) & 1;
    const unsigned op = (*flags >> 4) & 7;
    // The field has three bits, so 5 to 7 can occur; they are refused before the cast because the
    // drawing switches handle five operators.
    if (op > 4) return std::unexpected(RegionError::InvalidFlags);
    h.combination_operator = static_cast<CombinationOperator>(op);
    h.default_pixel = (*flags >> 7) & 1;
    auto gw = reader.read_u32();
    if (!gw) return std::unexpected(gw.error());
    auto gh = reader.read_u32();
    if (!gh) return std::unexpected(gh.error());
    if (*gw > MAX_GRID_SIDE || *gh > MAX_GRID_SIDE) return std::unexpected(OverflowError::GridTooLarge);
    h.grid_width = *gw;
    h.grid_height = *gh;
    auto gx = reader.read_u32();
    if (!gx) return std::unexpected(gx.error());
    auto gy = reader.read_u32();
    if (!gy) return std::unexpected(gy.error());
    // The grid origin is signed with 8 fraction bits: 0xFFFFFF00 becomes -256, one pixel left of
    // the region's edge.
    h.grid_x = static_cast<std::int32_t>(*gx);
    h.grid_y = static_cast<std::int32_t>(*gy);
    auto rx = reader.read_u16();
    if (!rx) return std::unexpected(rx.error());
    auto ry = reader.read_u16();
    if (!ry) return std::unexpected(ry.error());
    h.grid_vector_x = *rx;
    h.grid_vector_y = *ry;
    h.data = reader.tail();
    return h;
}

namespace {

// One pattern row word into a target word under the coverage mask `m`.
template <CombinationOperator OP>
[[gnu::always_inline]] inline std::uint32_t apply(std::uint32_t t, std::uint32_t a, std::uint32_t m) {
    // Or, Xor and Replace rely on a having no ones outside m. And has to set the uncovered bits to
    // keep the target there: with four bits, t = 1011, a = 0100 and m = 1100 give 1011 & 0111 =
    // 0011, the last two bits unchanged.
    if constexpr (OP == CombinationOperator::Or)
        return t | a;
    else if constexpr (OP == CombinationOperator::Xor)
        return t ^ a;
    else if constexpr (OP == CombinationOperator::And)
        return t & (a | ~m);
    else if constexpr (OP == CombinationOperator::Xnor)
        return (t & ~m) | (~(t ^ a) & m);
    else
        return (t & ~m) | a;
}

template <CombinationOperator OP>
void draw_shifted(Bitmap& target, const pattern::PatternDictionary& d, std::uint32_t value, std::uint32_t px,
                  std::uint32_t py) {
    const unsigned s = px & 31;
    const std::uint32_t w = px >> 5;
    const std::uint32_t hpw = d.pattern_width;
    // A mask of hpw leading ones; shifting a 32 bit word by 32 is undefined, hence the separate
    // case.
    const std::uint32_t m = hpw >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> hpw);
    // The mask splits over two words as the pattern does: px = 30 with a width of 8 gives s = 30,
    // m1 = 0x00000003 and m2 = 0xFC000000, two columns in the first word and six in the next.
    const std::uint32_t m1 = m >> s;
    const std::uint32_t m2 = s ? m << (32 - s) : 0;
    // In the last word of a row, t[1] would be the first word of the next row or lie past the end.
    // fast_path_fits has made sure that no column of the pattern falls there.
    const bool second = s != 0 && w + 1 < target.stride();
    const std::uint32_t* rows = d.shifted(value, s);
    const std::size_t stride = target.stride();
    std::uint32_t* t = target.row(py) + w;
    for (std::uint32_t r = 0; r < d.pattern_height; ++r, rows += 2, t += stride) {
        t[0] = apply<OP>(t[0], rows[0], m1);
        if (second) t[1] = apply<OP>(t[1], rows[1], m2);
    }
}

bool fast_path_fits(const Bitmap& target, const pattern::PatternDictionary& d, std::uint32_t value, std::int32_t x,
                    std::int32_t y) {
    // The sums are done in 64 bits so that an x or y near the int32 limit cannot wrap and pass.
    return d.has_shifted_rows() && value < d.patterns.size() && x >= 0 && y >= 0 &&
           std::int64_t{x} + d.pattern_width <= target.width() && std::int64_t{y} + d.pattern_height <= target.height();
}

template <CombinationOperator OP>
void draw_one(Bitmap& target, const pattern::PatternDictionary& d, std::uint32_t value, std::int32_t x,
              std::int32_t y) {
    // The fallback indexes the patterns with value unchecked, so callers compare it with the
    // pattern count beforehand.
    if (fast_path_fits(target, d, value, x, y))
        draw_shifted<OP>(target, d, value, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    else
        Bitmap::combine(target, d.patterns[value], x, y, OP);
}

// The cell at grid column ng of row mg: its pattern's top left pixel.
struct Grid {
    // Origin and vectors count in 1/256 pixel. With gx = gy = 0, rx = 1024 and ry = 256, row 1 and
    // column 2 give x = (256 + 2048) >> 8 = 9 and y = (1024 - 512) >> 8 = 2.
    std::int64_t gx, gy, rx, ry;
    // Arithmetic shift: a negative sum rounds toward minus infinity.
    std::int32_t x(std::int64_t mg, std::int64_t ng) const {
        return static_cast<std::int32_t>((gx + mg * ry + ng * rx) >> 8);
    }
    std::int32_t y(std::int64_t mg, std::int64_t ng) const {
        return static_cast<std::int32_t>((gy + mg * rx - ng * ry) >> 8);
    }
};

template <CombinationOperator OP>
std::expected<void, DecodeError> draw_grid(Bitmap& target, const pattern::PatternDictionary& d,
                                           const HalftoneRegionHeader& h, const Grid& grid,
                                           const std::vector<std::uint32_t>& values) {
    const std::int64_t hbw = target.width(), hbh = target.height();
    const std::int64_t hpw = d.pattern_width, hph = d.pattern_height;
    const std::size_t count = d.patterns.size();
    const std::uint32_t* v = values.data();
    for (std::uint32_t mg = 0; mg < h.grid_height; ++mg)
        for (std::uint32_t ng = 0; ng < h.grid_width; ++ng, ++v) {
            // Checked before the visibility test, so a bad index fails the region even for a cell
            // outside it; cells drawn earlier stay in the target.
            if (*v >= count) return std::unexpected(RegionError::PatternIndexOutOfRange);
            const std::int32_t x = grid.x(mg, ng), y = grid.y(mg, ng);
            // A pattern wholly outside changes nothing.
            if (y >= hbh || y + hph <= 0 || x >= hbw || x + hpw <= 0) continue;
            draw_one<OP>(target, d, *v, x, y);
        }
    return {};
}

}  // namespace

void draw_pattern(Bitmap& target, const pattern::PatternDictionary& d, std::uint32_t value, std::int32_t x,
                  std::int32_t y, CombinationOperator op, bool force_general) {
    if (value >= d.patterns.size()) return;
    if (force_general) {
        Bitmap::combine(target, d.patterns[value], x, y, op);
        return;
    }
    // Turns the run time operator into a template argument, so the word loop has no branch on it.
    switch (op) {
        case CombinationOperator::Or:
            draw_one<CombinationOperator::Or>(target, d, value, x, y);
            break;
        case CombinationOperator::And:
            draw_one<CombinationOperator::And>(target, d, value, x, y);
            break;
        case CombinationOperator::Xor:
            draw_one<CombinationOperator::Xor>(target, d, value, x, y);
            break;
        case CombinationOperator::Xnor:
            draw_one<CombinationOperator::Xnor>(target, d, value, x, y);
            break;
        case CombinationOperator::Replace:
            draw_one<CombinationOperator::Replace>(target, d, value, x, y);
            break;
    }
}

std::expected<void, DecodeError> decode_into(const HalftoneRegionHeader& h, const pattern::PatternDictionary& d,
                                             Bitmap& target, ContextBuffer& buffer, Budget* budget) {
    const Grid grid{h.grid_x, h.grid_y, h.grid_vector_x, h.grid_vector_y};
    const std::int64_t hbw = target.width(), hbh = target.height();
    const std::int64_t hpw = d.pattern_width, hph = d.pattern_height;
    const std::size_t count = d.patterns.size();
    // Bits needed for the largest index: 5 patterns give bit_width(4) = 3. A single pattern still
    // takes 1 bit, and the test for count < 2 also keeps count - 1 from wrapping at 0.
    const std::uint32_t bpp = count < 2 ? 1 : static_cast<std::uint32_t>(std::bit_width(count - 1));
    const std::uint64_t cells = std::uint64_t{h.grid_width} * h.grid_height;
    // Everything the region needs at once (the skip bitmap, the values and
    // two planes) must fit before any of it is made: a small header must
    // not get a large skip bitmap allocated only to fail on the values.
    if (budget) {
        // Bytes of one plane with rows padded to whole words: a width of 33 takes 2 words, 8 bytes
        // a row.
        const std::uint64_t plane = (std::uint64_t{h.grid_width} + 31) / 32 * 4 * h.grid_height;
        const std::uint64_t need = cells * 4 + plane * (h.enable_skip ? 3 : 2);
        if (need > budget->limit() - budget->used()) return std::unexpected(OverflowError::ImageTooLarge);
    }
    // Bounds the total number of plane bits, also when there is no budget.
    if (cells * bpp > MAX_GRID_PLANE_CELLS) return std::unexpected(OverflowError::GridTooLarge);
    // Declared outside the block because p.skip points to it until the gray values are decoded.
    Bitmap skip;
    if (h.enable_skip) {
        auto made = Bitmap::create(h.grid_width, h.grid_height, budget);
        if (!made) return std::unexpected(made.error());
        skip = std::move(*made);
        for (std::uint32_t mg = 0; mg < h.grid_height; ++mg)
            for (std::uint32_t ng = 0; ng < h.grid_width; ++ng) {
                const std::int32_t x = grid.x(mg, ng), y = grid.y(mg, ng);
                // Marks cells whose pattern misses the region, by the same test as draw_grid: with
                // a width of 8, x = -8 is skipped while x = -7 still shows one column.
                if (y >= hbh || y + hph <= 0 || x >= hbw || x + hpw <= 0) skip.set_pixel(ng, mg);
            }
    }
    gray_scale::GrayScaleParameters p;
    p.skip = h.enable_skip ? &skip : nullptr;
    p.bits_per_value = bpp;
    p.width = h.grid_width;
    p.height = h.grid_height;
    p.template_ = h.template_;
    p.mmr = h.mmr;
    auto gray =
        h.mmr ? gray_scale::decode_mmr(h.data, p, budget) : gray_scale::decode_arithmetic(h.data, p, buffer, budget);
    if (!gray) return std::unexpected(gray.error());
    // Comes after the decoding, so errors from the gray decoder are passed on even for an empty
    // grid.
    if (h.grid_width == 0 || h.grid_height == 0) return {};
    switch (h.combination_operator) {
        case CombinationOperator::Or:
            return draw_grid<CombinationOperator::Or>(target, d, h, grid, gray->values);
        case CombinationOperator::And:
            return draw_grid<CombinationOperator::And>(target, d, h, grid, gray->values);
        case CombinationOperator::Xor:
            return draw_grid<CombinationOperator::Xor>(target, d, h, grid, gray->values);
        case CombinationOperator::Xnor:
            return draw_grid<CombinationOperator::Xnor>(target, d, h, grid, gray->values);
        case CombinationOperator::Replace:
            return draw_grid<CombinationOperator::Replace>(target, d, h, grid, gray->values);
    }
    return {};
}

std::expected<bitmap::RegionBitmap, DecodeError> decode(const HalftoneRegionHeader& h,
                                                        const pattern::PatternDictionary& d, ContextBuffer& buffer,
                                                        Budget* budget) {
    auto bm = Bitmap::create(h.region_info.width, h.region_info.height, budget, h.default_pixel ? 0xFFFFFFFFu : 0u);
    if (!bm) return std::unexpected(bm.error());
    bm->x = static_cast<std::int32_t>(h.region_info.x);
    bm->y = static_cast<std::int32_t>(h.region_info.y);
    if (auto r = decode_into(h, d, *bm, buffer, budget); !r) return std::unexpected(r.error());
    // This is the region's own operator, for combining it with the page; h.combination_operator
    // was used between the patterns and the region.
    return bitmap::RegionBitmap{std::move(*bm), h.region_info.combination_operator};
}

}  // namespace folivane_jbig2::decode::halftone
