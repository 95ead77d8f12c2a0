/*
 * Decides from position, origin and the network's score whether a block runs on the list item
 * before it, and merges the two when it does. The pass compares each block with the last output
 * block, which may already have taken in earlier ones, so the order of the input matters.
 * text_left supplies the item's text edge when the plain left edges leave the indent undecided.
 */
#include "learned/joins.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "learned/markers.hpp"
#include "learned/support.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace {

namespace chars = text::chars;

bool letter_or_digit_here(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
    // U+00AA is the first alphabetic character beyond ASCII and U+00B2 the first numeric one, so
    // the bounds only spare the property lookups for characters that would fail them.
    return (c >= 0xAA && chars::is_alphabetic(c)) || (c >= 0xB2 && chars::is_numeric(c));
}

bool all_white_space(std::string_view text) {
    for (const char32_t c : chars::decode(text))
        if (!chars::is_whitespace(c)) return false;
    return true;
}

// The span y values' extreme, NaN ignored; `none` without any.
template <class Better>
double extreme_y(const blocks::Block& b, double none, Better better) {
    double m = none;
    for (const auto& s : b.spans)
        if (!std::isnan(s.y) && better(s.y, m)) m = s.y;
    return m;
}

bool joinable_item(const blocks::Block& b) { return std::holds_alternative<blocks::ListItem>(b.kind); }
bool joinable_paragraph(const blocks::Block& b) { return std::holds_alternative<blocks::Paragraph>(b.kind); }

}  // namespace

double text_left(const blocks::Block& item, double s) {
    const double top = extreme_y(item, -std::numeric_limits<double>::infinity(), std::greater<>());
    std::vector<const text::TextSpan*> top_line;
    // y grows upwards, so the greatest y is the first line. A NaN y fails the comparison and
    // leaves its span out.
    for (const auto& span : item.spans)
        if (std::abs(span.y - top) <= 0.5 * s && !all_white_space(span.text)) top_line.push_back(&span);
    std::stable_sort(top_line.begin(), top_line.end(),
                     [](const text::TextSpan* a, const text::TextSpan* b) { return total_order_less(a->x, b->x); });
    if (top_line.empty()) return item.bbox[0];
    const auto& f = *top_line.front();
    const double after_first = top_line.size() >= 2 ? top_line[1]->x : f.x;
    const std::string_view t = chars::trim(f.text);
    const auto cs = chars::decode(t);
    // A lone bullet such as "•" stands in a span of its own, so the text starts at the next span;
    // without one, the bullet's own x is the answer.
    if (cs.size() <= 2 && std::none_of(cs.begin(), cs.end(), letter_or_digit_here)) return after_first;
    const auto marker = leading_marker(t);
    if (!marker) return f.x;
    // Characters of f's text before the marker's end: those of t before it
    // and the white space that leads f's text (trailing white space comes
    // after the marker and moves nothing).
    const std::size_t k = chars::count(t.substr(0, marker->end));
    const std::size_t lead = chars::count(f.text) - chars::count(chars::trim_start(f.text));
    // The marker's end is a byte offset but character boxes count characters. For " 1. Foo" with
    // the marker ending at byte 3 of the trimmed text, k is 3, lead is 1, and box 4 is that of
    // "F".
    const std::size_t idx = k + lead;
    // The marker fills the whole span, so the text begins in the next one.
    if (idx >= chars::count(f.text)) return after_first;
    if (idx >= f.char_bounds.size()) return f.x;
    return f.char_bounds[idx][0];
}

Joined join_continuations(std::vector<blocks::Block> blocks, std::span<const std::size_t> origins,
                          const std::vector<bool>& was_item, std::span<const Decision> decisions,
                          const std::optional<tables::JudgedRegions>& judged) {
    if (origins.size() != blocks.size()) throw PageFailure("one origin per block");
    Joined r;
    r.blocks.reserve(blocks.size());
    r.origins.reserve(blocks.size());
    // The origin of the input block last taken into each output block.
    std::vector<std::size_t> working;
    working.reserve(blocks.size());
    std::vector<double> scratch;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        auto& cur = blocks[k];
        const std::size_t o = origins[k];
        bool join = false;
        if (!r.blocks.empty()) {
            auto& prev = r.blocks.back();
            // Origins must be consecutive, so a block dropped or moved in between prevents a join.
            // A block that was an item in the input never joins, whatever kind it has now.
            const bool candidate = joinable_item(prev) && (joinable_paragraph(cur) || joinable_item(cur)) &&
                                   o == working.back() + 1 &&
                                   !checked_at(was_item, o, "was_item of a block's origin") &&
                                   !(judged && joinable_paragraph(cur) && judged->table_of(o)) && prev.page == cur.page;
            if (candidate) {
                double s = blocks::dominant_font_size(prev.spans, scratch);
                // Written as a negation so that a NaN size also becomes 1.
                if (!(s >= 1.0)) s = 1.0;
                const double low = extreme_y(prev, std::numeric_limits<double>::infinity(), std::less<>());
                const double high = extreme_y(cur, -std::numeric_limits<double>::infinity(), std::greater<>());
                // If either block has no usable y, the gap is infinite and fails the upper bound
                // below.
                const double gap = low - high;
                const double indent = cur.bbox[0] - prev.bbox[0];
                // With s = 10 and the item's left edge at 100, a block at 108 or more hangs and
                // one at 103 or less does not. Between them, say at 105, it must lie within 3.5 of
                // the item's text.
                bool hangs;
                if (cur.bbox[0] >= prev.bbox[0] + 0.8 * s)
                    hangs = true;
                else if (cur.bbox[0] <= prev.bbox[0] + 0.3 * s)
                    hangs = false;
                else
                    hangs = std::abs(cur.bbox[0] - text_left(prev, s)) <= 0.35 * s;
                const bool near = gap > 0.0 && gap <= 2.2 * s && prev.bbox[2] > cur.bbox[0];
                bool placed;
                // A wide item may also continue flush with its marker. With s = 10, an item from
                // 100 to 300 accepts a near block from 100 to 290, although it does not hang.
                if (std::abs(indent) <= 0.35 * s && prev.bbox[2] - prev.bbox[0] >= 18.0 * s)
                    placed = near && (hangs || cur.bbox[2] <= prev.bbox[2] + 0.5 * s);
                else
                    placed = near && hangs;
                join = placed && o < decisions.size() && cur.bbox[2] - 3.0 * s <= prev.bbox[2] &&
                       decisions[o].continues && *decisions[o].continues >= 0.6;
            }
        }
        if (join) {
            auto& prev = r.blocks.back();
            const std::string texts[] = {prev.text, cur.text};
            prev.text = blocks::join_lines(texts);
            prev.spans.insert(prev.spans.end(), std::make_move_iterator(cur.spans.begin()),
                              std::make_move_iterator(cur.spans.end()));
            blocks::recompute_bbox(prev);
            // Moving on to the block just taken lets the next one follow: after item 4 takes block
            // 5, block 6 can join too. r.origins still says 4.
            working.back() = o;
            continue;
        }
        r.blocks.push_back(std::move(cur));
        r.origins.push_back(o);
        working.push_back(o);
    }
    return r;
}

}  // namespace pdf_engine::learned
