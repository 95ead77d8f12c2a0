/*
 * Builds pattern dictionary and halftone region data, and also paints the bitmap that such a
 * region describes. Grey samples become one pattern index per grid cell in quantise(); the same
 * row-by-row index list then goes to halftone_region_data() for coding and to render_halftone()
 * for painting. All three place cells through cell_position(), so they agree on the grid. Coded
 * data passes through the generic region and MMR coders of the base encoder.
 */
#include "halftone_encoder.hpp"

#include <algorithm>

namespace jbig2_test {

namespace {

// The 16 x 16 Bayer matrix: M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1].
std::vector<std::uint32_t> bayer16() {
    // Doubles the matrix from 1 x 1 to 16 x 16, so it ends up holding each of 0 to 255 once. The
    // first round turns {0} into the rows 0 2 and 3 1.
    std::vector<std::uint32_t> m = {0};
    std::uint32_t n = 1;
    while (n < 16) {
        std::vector<std::uint32_t> next(std::size_t{4} * n * n);
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                const std::uint32_t v = 4 * m[y * n + x];
                // next is 2n wide: adding n to x selects the right half, adding n to y the lower
                // half.
                next[y * 2 * n + x] = v;
                next[y * 2 * n + x + n] = v + 2;
                next[(y + n) * 2 * n + x] = v + 3;
                next[(y + n) * 2 * n + x + n] = v + 1;
            }
        m = std::move(next);
        n *= 2;
    }
    return m;
}

// The smallest number of bits that can hold every index, but at least one: 16 patterns need 4, 17
// need 5, and a single pattern still gets 1.
std::uint32_t bits_per_value(std::size_t patterns) {
    std::uint32_t b = 0;
    while ((std::size_t{1} << b) < patterns) ++b;
    return std::max<std::uint32_t>(1, b);
}

}  // namespace

std::vector<Pixels> dither_patterns(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    static const std::vector<std::uint32_t> m = bayer16();
    std::vector<Pixels> out;
    for (std::uint32_t g = 0; g < levels; ++g) {
        Pixels p(width, height);
        // Runs from 0 to 256, so the first pattern is blank and the last solid, matrix entries
        // being at most 255. Five levels give 0, 64, 128, 192 and 256. A single level would divide
        // by zero and gets a blank pattern instead.
        const std::uint64_t threshold = levels > 1 ? std::uint64_t{g} * 256 / (levels - 1) : 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (m[(y % 16) * 16 + x % 16] < threshold) p.set(x, y, 1);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::uint8_t> pattern_dictionary_data(const std::vector<Pixels>& patterns, bool mmr, int template_) {
    // Needs at least one pattern, and the first one's size is taken for all. Width and height are
    // stored in one byte each, which limits them to 255.
    const std::uint32_t w = patterns.front().width, h = patterns.front().height;
    // HDTEMPLATE is 0 with MMR (T.88 7.4.4.1.1).
    std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(mmr ? 1 : template_ << 1), static_cast<std::uint8_t>(w),
                                   static_cast<std::uint8_t>(h)};
    // Stores the largest index, not the count: 17 patterns give 16.
    for (auto b : u32(static_cast<std::uint32_t>(patterns.size() - 1))) d.push_back(b);
    // All patterns are coded as one bitmap, side by side, with pattern g starting at column g * w.
    Pixels collective(static_cast<std::uint32_t>(w * patterns.size()), h);
    for (std::size_t g = 0; g < patterns.size(); ++g)
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                collective.set(static_cast<std::uint32_t>(g * w + x), y, patterns[g].at(x, y));
    std::vector<std::uint8_t> coded;
    if (mmr) {
        coded = encode_mmr(collective, true);
    } else {
        // The first adaptive pixel looks at the same spot in the pattern to the left, which is
        // usually similar. These offsets are not written to the data, as they follow from the
        // width and template.
        std::vector<At> at = {{-static_cast<int>(w), 0}};
        if (template_ == 0) at.insert(at.end(), {{-3, -1}, {2, -2}, {-2, -2}});
        coded = encode_generic(collective, template_, false, at);
    }
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// Grid offset and vector are in 1/256 pixel; mg counts rows and ng columns. With rx = 2048, ry = 0
// and no offset, each column moves 8 pixels right and each row 8 pixels down.
void cell_position(const HalftoneOptions& o, std::int64_t mg, std::int64_t ng, std::int64_t& x, std::int64_t& y) {
    const std::int64_t sx = std::int64_t{o.grid_x} + mg * o.ry + ng * o.rx;
    const std::int64_t sy = std::int64_t{o.grid_y} + mg * o.rx - ng * o.ry;
    // Floor division by 256.
    x = sx >= 0 ? sx / 256 : -((-sx + 255) / 256);
    // Plain division rounds toward zero and would shift cells above or left of the origin: -1 has
    // to give -1, not 0, while -256 still gives -1.
    y = sy >= 0 ? sy / 256 : -((-sy + 255) / 256);
}

std::vector<std::uint8_t> halftone_region_data(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                               std::int32_t y, unsigned op, const std::vector<std::uint32_t>& values,
                                               const std::vector<Pixels>& patterns, const HalftoneOptions& o) {
    std::vector<std::uint8_t> d = region_info(width, height, x, y, op);
    d.push_back(static_cast<std::uint8_t>((o.mmr ? 1 : 0) | o.template_ << 1 | (o.enable_skip ? 8 : 0) | o.combop << 4 |
                                          (o.default_pixel ? 0x80 : 0)));
    for (std::uint32_t v :
         {o.grid_width, o.grid_height, static_cast<std::uint32_t>(o.grid_x), static_cast<std::uint32_t>(o.grid_y)})
        for (auto b : u32(v)) d.push_back(b);
    for (std::uint16_t v : {o.rx, o.ry}) {
        d.push_back(static_cast<std::uint8_t>(v >> 8));
        d.push_back(static_cast<std::uint8_t>(v));
    }
    const std::uint32_t pw = patterns.front().width, ph = patterns.front().height;
    Pixels skip(o.grid_width, o.grid_height);
    if (o.enable_skip)
        for (std::uint32_t mg = 0; mg < o.grid_height; ++mg)
            for (std::uint32_t ng = 0; ng < o.grid_width; ++ng) {
                std::int64_t px, py;
                cell_position(o, mg, ng, px, py);
                // Marks cells whose pattern lies wholly outside the region. With 8-pixel patterns
                // and width 64, px = -8 and px = 64 are skipped, but px = -7 still shows one
                // column.
                if (py >= height || py + ph <= 0 || px >= width || px + pw <= 0) skip.set(ng, mg, 1);
            }
    // MMR codes whole planes, so the mask takes effect only with arithmetic coding.
    const bool skipping = o.enable_skip && !o.mmr;
    const std::uint32_t bpp = bits_per_value(patterns.size());
    // One coder and one context array serve all planes, so the statistics carry over and finish()
    // must wait until the last plane.
    MqEncoder enc;
    std::vector<std::uint8_t> cx(65536, 0), coded;
    // Runs from the highest bit plane down to plane 0; testing before the decrement keeps the
    // unsigned counter from wrapping.
    for (std::uint32_t j = bpp; j-- > 0;) {
        Pixels plane(o.grid_width, o.grid_height);
        for (std::uint32_t mg = 0; mg < o.grid_height; ++mg)
            for (std::uint32_t ng = 0; ng < o.grid_width; ++ng) {
                // Skipped cells become 0 in every plane, as encode_generic_into() requires of
                // pixels it leaves out.
                const std::uint32_t v = skipping && skip.at(ng, mg) ? 0 : values[std::size_t{mg} * o.grid_width + ng];
                // Takes plane j of the Gray code, in which neighbouring values differ in a single
                // plane: 3 becomes 010 and 4 becomes 110.
                plane.set(ng, mg, ((v ^ (v >> 1)) >> j) & 1);
            }
        if (o.mmr) {
            // Each MMR plane is a complete code of its own with EOFB; an empty grid adds no bytes.
            if (o.grid_width && o.grid_height) {
                const auto bytes = encode_mmr(plane, true);
                coded.insert(coded.end(), bytes.begin(), bytes.end());
            }
        } else {
            encode_generic_into(enc, cx, plane, o.template_, false, nominal_at(o.template_),
                                skipping ? &skip : nullptr);
        }
    }
    if (!o.mmr) coded = enc.finish();
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

Pixels render_halftone(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& values,
                       const std::vector<Pixels>& patterns, const HalftoneOptions& o) {
    Pixels r(width, height);
    std::fill(r.p.begin(), r.p.end(), static_cast<std::uint8_t>(o.default_pixel ? 1 : 0));
    for (std::uint32_t mg = 0; mg < o.grid_height; ++mg)
        for (std::uint32_t ng = 0; ng < o.grid_width; ++ng) {
            // An index beyond the pattern list throws std::out_of_range.
            const Pixels& p = patterns.at(values[std::size_t{mg} * o.grid_width + ng]);
            std::int64_t px, py;
            cell_position(o, mg, ng, px, py);
            for (std::uint32_t j = 0; j < p.height; ++j)
                for (std::uint32_t i = 0; i < p.width; ++i) {
                    const std::int64_t x = px + i, y = py + j;
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    const unsigned s = p.at(i, j), t = r.at(x, y);
                    // Cells may overlap, so the row-by-row order counts: each pattern pixel s is
                    // combined with what earlier cells left in t. Operator 3 is XNOR, and values
                    // above 3 replace.
                    const unsigned v = o.combop == 0   ? (s | t)
                                       : o.combop == 1 ? (s & t)
                                       : o.combop == 2 ? (s ^ t)
                                       : o.combop == 3 ? 1 - (s ^ t)
                                                       : s;
                    r.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), v);
                }
        }
    return r;
}

std::vector<std::uint32_t> quantise(const std::vector<std::uint8_t>& grey, std::uint32_t gw, std::uint32_t gh,
                                    const HalftoneOptions& o, std::uint32_t pw, std::uint32_t ph,
                                    std::uint32_t levels) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t mg = 0; mg < o.grid_height; ++mg)
        for (std::uint32_t ng = 0; ng < o.grid_width; ++ng) {
            std::int64_t px, py;
            cell_position(o, mg, ng, px, py);
            // Samples the grey image at the cell's centre. Cells reaching past the edge take the
            // nearest edge sample, which needs a grey image of at least one pixel.
            const std::int64_t cx = std::clamp<std::int64_t>(px + pw / 2, 0, gw - 1);
            const std::int64_t cy = std::clamp<std::int64_t>(py + ph / 2, 0, gh - 1);
            const std::uint32_t g = grey[static_cast<std::size_t>(cy) * gw + static_cast<std::size_t>(cx)];
            // Dark samples get high indices, matching the denser patterns of dither_patterns().
            // Dividing by 256 keeps the result below levels: with 17 levels, grey 255 gives 0, 128
            // gives 8 and 0 gives 16.
            out.push_back((255 - g) * levels / 256);
        }
    return out;
}

}  // namespace jbig2_test
