/*
 * Builds raw paragraph blocks from groups of text spans. Font factors give each span a tall box,
 * and the tall boxes, text direction and horizontal gaps of neighbouring spans decide where lines
 * break. Those line numbers place the newlines in the joined text, while the block's bounding box
 * comes from the spans' own x, y, width and height. Span order is taken as given; nothing here
 * sorts.
 */
#include "pdf_engine/text/raw_blocks.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "layout_chars.hpp"
#include "pdf_engine/blocks/records.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

struct Factors {
    double ascent;
    double descent;
};

// Ascent and descent in em units. The plain "Helvetica" factors are the
// single-precision values of the standard font's ascent and descent.
Factors factors_of(const TextSpan& s) {
    constexpr Factors narrow{0.718, -0.207};
    constexpr Factors standard{1.075, -0.299};
    if (s.font_name && *s.font_name == "Helvetica") return {static_cast<double>(1.075f), static_cast<double>(-0.299f)};
    if (s.font_name && *s.font_name == "Helvetica-Bold") return {1.07, -0.307};
    // Metrics are in thousandths of an em, so an ascent of 718 becomes 0.718.
    if (s.font_metrics) return {s.font_metrics->ascent / 1000.0, s.font_metrics->descent / 1000.0};
    if (!s.font_name) return narrow;
    const std::string_view name = *s.font_name;
    if (name.size() >= 9 && name.starts_with("Helvetica")) return standard;
    if (name.size() < 5) return narrow;
    if (name.starts_with("Times") || name.starts_with("Courier") || name.starts_with("Symbol") ||
        name.starts_with("ZapfDingbats"))
        return standard;
    return narrow;
}

// The larger of the first two matrix entries picks the quarter turn, with ties going to
// horizontal: (0, 12) gives 1, (-12, 0) gives 2. A span without a transform counts as upright.
unsigned quadrant_of(const TextSpan& s) {
    if (!s.transform) return 0;
    const double a = (*s.transform)[0];
    const double b = (*s.transform)[1];
    if (std::abs(a) >= std::abs(b)) return a >= 0.0 ? 0 : 2;
    return b >= 0.0 ? 1 : 3;
}

}  // namespace

Box raw_tall_box(const TextSpan& span) {
    const auto f = factors_of(span);
    return {span.x, span.y + f.descent * span.font_size, span.x + span.width, span.y + f.ascent * span.font_size};
}

// Returns one line number per span, starting at 0 and never decreasing. A span is compared with
// its direct predecessor only.
std::vector<std::size_t> raw_line_of(std::span<const TextSpan> spans) {
    std::vector<std::size_t> lines;
    lines.reserve(spans.size());
    double prev_bottom = -INF;
    double prev_top = -INF;
    double prev_right = -INF;
    double prev_size = 0.0;
    unsigned prev_quadrant = 0;
    std::size_t line = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        const auto quadrant = quadrant_of(s);
        const auto box = raw_tall_box(s);
        const double bottom = box[1];
        const double top = box[3];
        if (i > 0) {
            bool new_line = prev_top < bottom;
            if (!new_line) {
                // Sizes 10 and 12 give 7.2: after a right edge of 100, a start at 108 or at 92
                // breaks the line, one at 95 does not.
                const double tolerance = 0.6 * fmax2(s.font_size, prev_size);
                new_line = quadrant != prev_quadrant || top < prev_bottom || s.x - prev_right > tolerance ||
                           prev_right - tolerance > s.x;
            }
            if (new_line) ++line;
        }
        lines.push_back(line);
        prev_bottom = bottom;
        prev_top = top;
        prev_right = s.x + s.width;
        prev_size = s.font_size;
        prev_quadrant = quadrant;
    }
    return lines;
}

RawTextAndBox raw_text_and_box(std::span<const TextSpan> spans) {
    // Inverted infinities let the first span set all four edges; with no spans the box stays
    // inverted.
    RawTextAndBox out{{}, {INF, INF, -INF, -INF}};
    const auto lines = raw_line_of(spans);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        if (i > 0 && lines[i] != lines[i - 1]) out.text += '\n';
        out.text += s.text;
        out.box[0] = fmin2(out.box[0], s.x);
        out.box[1] = fmin2(out.box[1], s.y);
        out.box[2] = fmax2(out.box[2], s.x + s.width);
        out.box[3] = fmax2(out.box[3], s.y + s.height);
    }
    return out;
}

void push_raw_block(std::vector<blocks::Block>& blocks, TextBlock group, std::size_t page, std::size_t reading_index) {
    // Keeps the inverted box of an empty group out of the block list.
    if (group.spans.empty()) return;
    auto tb = raw_text_and_box(group.spans);
    blocks::Block block;
    block.kind = blocks::Paragraph{};
    block.text = std::move(tb.text);
    block.bbox = tb.box;
    // Moved only after the text and box have been computed from these spans.
    block.spans = std::move(group.spans);
    block.page = page;
    block.reading_index = reading_index;
    blocks.push_back(std::move(block));
}

}  // namespace pdf_engine::text
