/*
 * Narrows a block list to what the options ask for. Heading overrides come first because they
 * match a block's exact text, which the removal of invisible spans may rewrite. Blocks outside the
 * chosen pages are then dropped, and a block whose predecessor was dropped no longer counts as a
 * continuation. Reading indices are left as they were.
 */
#include "pdf_engine/blocks/window.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "pdf_engine/text/raw_blocks.hpp"
#include "pdf_engine/text/words_join.hpp"

namespace pdf_engine::blocks {

namespace {

void apply_overrides(std::vector<Block>& blocks, const std::vector<HeadingOverride>& overrides) {
    if (overrides.empty()) return;
    for (auto& b : blocks) {
        // A cell renamed into a heading would cut its table in two for every
        // later pass and in Markdown: cells stay cells.
        if (std::holds_alternative<TableCell>(b.kind)) continue;
        const auto it = std::find_if(overrides.begin(), overrides.end(),
                                     [&](const HeadingOverride& o) { return o.text == b.text; });
        if (it == overrides.end()) continue;
        if (it->level) {
            // The clamp comes before the narrowing to eight bits: level 0 becomes 1 and level 7
            // becomes 3.
            b.kind = Heading{static_cast<std::uint8_t>(std::clamp<int>(*it->level, 1, 3))};
        } else {
            b.kind = Paragraph{};
        }
    }
}

// Text joined word-wise and the union of the spans' boxes.
void rebuild_by_words(Block& b) {
    std::string text;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t i = 0; i < b.spans.size(); ++i) {
        const TextSpan& s = b.spans[i];
        if (i > 0 && !words_join::spans_join(b.spans[i - 1], s)) text.push_back(' ');
        text += s.text;
        // NaN edges are skipped; a side with no usable value stays infinite.
        const double vals[4] = {s.x, s.y, s.x + s.width, s.y + s.height};
        if (!std::isnan(vals[0])) x0 = std::min(x0, vals[0]);
        if (!std::isnan(vals[1])) y0 = std::min(y0, vals[1]);
        if (!std::isnan(vals[2])) x1 = std::max(x1, vals[2]);
        if (!std::isnan(vals[3])) y1 = std::max(y1, vals[3]);
    }
    b.text = std::move(text);
    b.bbox = {x0, y0, x1, y1};
}

// Drops invisible spans only on pages where some block has a visible one, so a page of wholly
// invisible text keeps it. Spans marked ocr_layer stay on every page.
void filter_invisible(std::vector<Block>& blocks, bool raw) {
    std::set<std::size_t> visible_pages;
    for (const auto& b : blocks)
        if (std::any_of(b.spans.begin(), b.spans.end(), [](const TextSpan& s) { return !is_invisible(s); }))
            visible_pages.insert(b.page);
    std::vector<Block> out;
    out.reserve(blocks.size());
    for (auto& b : blocks) {
        if (!visible_pages.contains(b.page)) {
            out.push_back(std::move(b));
            continue;
        }
        const std::size_t before = b.spans.size();
        std::erase_if(b.spans, [](const TextSpan& s) { return is_invisible(s) && !s.ocr_layer; });
        // A block that lost nothing keeps its text and box as built; only one that lost spans is
        // rebuilt.
        if (b.spans.size() == before) {
            out.push_back(std::move(b));
            continue;
        }
        if (b.spans.empty()) continue;
        if (raw) {
            auto rebuilt = text::raw_text_and_box(b.spans);
            b.text = std::move(rebuilt.text);
            b.bbox = rebuilt.box;
        } else {
            rebuild_by_words(b);
        }
        out.push_back(std::move(b));
    }
    blocks = std::move(out);
}

bool selected(std::size_t page, const ExtractOptions& o) {
    if (o.pages) return std::find(o.pages->begin(), o.pages->end(), page) != o.pages->end();
    // Testing this first keeps the unsigned subtraction below from wrapping. With first_page 3 and
    // a count of 2, page 4 gives 1 < 2 and is kept; page 5 gives 2 and is not.
    if (page < o.first_page) return false;
    return !o.page_count || page - o.first_page < *o.page_count;
}

}  // namespace

bool is_invisible(const TextSpan& span) {
    return (span.render_mode && *span.render_mode == 3) || (span.color && (*span.color)[3] == 0);
}

std::vector<Block> window(std::vector<Block> blocks, const ExtractOptions& options) {
    apply_overrides(blocks, options.heading_overrides);
    if (!options.window_pages_only) filter_invisible(blocks, options.raw);
    if (options.first_page == 0 && !options.page_count && !options.pages) return blocks;
    std::vector<Block> out;
    out.reserve(blocks.size());
    bool previous_kept = false;
    for (auto& b : blocks) {
        if (!selected(b.page, options)) {
            previous_kept = false;
            continue;
        }
        // With pages 0 and 2 chosen, the first block of page 2 has lost the block it continued.
        if (!previous_kept) b.continues_previous = false;
        previous_kept = true;
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace pdf_engine::blocks
