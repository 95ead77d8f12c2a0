// Two document passes of block extraction around figures: table cells that
// are only the labels of a chart (or a header-only continuation stub) go
// back to paragraphs, and the figure regions of each page join the block
// list at their place in the reading order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown_images.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "pdf_engine/tables/vetoes.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::document {

using blocks::Block;
using blocks::TableCell;
using text::Box;

namespace {

namespace chars = text::chars;

// A cell of the table under test, as the fragment rule sees it.
struct RegionCell {
    std::string_view text;
    Box bbox{};
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t row_span = 0;
    std::uint16_t col_span = 0;
};

std::size_t alphanumerics(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        if (chars::is_alphanumeric(d.c)) ++n;
        pos += d.len;
    }
    return n;
}

bool is_run_letter(char32_t c) {
    return (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || (c >= 0xAA && chars::is_alphabetic(c));
}

// More than three letters in a row: a word, which chart labels rarely hold.
bool has_word(std::string_view text) {
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        run = is_run_letter(d.c) ? run + 1 : 0;
        if (run > 3) return true;
        pos += d.len;
    }
    return false;
}

// Non-overlapping occurrences of "continu", ASCII letters lower-cased.
std::size_t continu_count(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::size_t n = 0;
    for (std::size_t at = lower.find("continu"); at != std::string::npos; at = lower.find("continu", at + 7)) ++n;
    return n;
}

// The blocks of every page, by index, so the caption search of a table looks
// at its own page only.
class PageIndex {
public:
    explicit PageIndex(std::span<const Block> list) : list_(list) {}

    std::span<const std::size_t> on(std::size_t page) {
        if (!built_) build();
        if (page >= by_page_.size()) return {};
        return by_page_[page];
    }

private:
    void build() {
        built_ = true;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const std::size_t page = list_[i].page;
            if (page >= by_page_.size()) by_page_.resize(page + 1);
            by_page_[page].push_back(i);
        }
    }

    std::span<const Block> list_;
    std::vector<std::vector<std::size_t>> by_page_;
    bool built_ = false;
};

// A block reading as a figure caption on the same page that overlaps the
// table horizontally and stands within `reach` of it vertically.
bool caption_near(std::span<const Block> list, std::span<const std::size_t> candidates, const Box& table,
                  double reach) {
    for (std::size_t i : candidates) {
        const Block& b = list[i];
        const Box& c = b.bbox;
        if (!std::isfinite(c[0]) || !(c[2] > c[0]) || !(c[3] >= c[1])) continue;
        if (!(table[0] < c[2] && c[0] < table[2])) continue;
        double gap = 0.0;
        if (c[3] < table[1])
            gap = table[1] - c[3];
        else if (c[1] > table[3])
            gap = c[1] - table[3];
        if (!(gap <= reach)) continue;
        if (pdf_engine::tables::is_figure_caption(b.text)) return true;
    }
    return false;
}

// Whether the table of cells [first, end) is a fragment to turn back into
// paragraphs.
bool is_fragment_table(std::span<const Block> list, std::size_t first, std::size_t end, PageIndex& pages) {
    std::vector<RegionCell> cells;
    cells.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const auto& cell = std::get<TableCell>(list[i].kind);
        cells.push_back({list[i].text, list[i].bbox, cell.row, cell.col, cell.row_span, cell.col_span});
    }
    const std::size_t n = cells.size();

    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t covered = 0;
    for (const auto& c : cells) {
        const std::uint64_t rs = std::max<std::uint16_t>(c.row_span, 1);
        rows = std::max(rows, c.row + rs);
        cols = std::max<std::uint64_t>(cols, std::uint64_t{c.col} + c.col_span);
        covered += rs * c.col_span;
    }
    if (cols == 0) return false;
    const std::uint64_t area = rows * cols;
    const bool sparse = covered < area && 3 * (area - covered) > area;

    std::vector<std::size_t> counts;
    counts.reserve(n);
    for (const auto& c : cells) counts.push_back(alphanumerics(c.text));
    std::sort(counts.begin(), counts.end());
    const std::size_t upper = counts[n / 2];
    const bool short_cells = n % 2 == 1 ? counts[n / 2] < 4 : counts[n / 2 - 1] + counts[n / 2] < 7;

    bool fragment = short_cells;
    if (fragment) {
        const bool worded =
            std::any_of(cells.begin(), cells.end(), [](const RegionCell& c) { return has_word(c.text); });
        fragment = !worded && sparse;
    }

    std::size_t continued = 0;
    bool header_only = true;
    for (const auto& c : cells) {
        const std::size_t hits = continu_count(c.text);
        continued += hits;
        if (hits > 0 && c.row != 0) header_only = false;
    }

    Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    std::vector<double> heights;
    heights.reserve(n);
    for (const auto& c : cells) {
        box[0] = std::min(box[0], c.bbox[0]);
        box[1] = std::min(box[1], c.bbox[1]);
        box[2] = std::max(box[2], c.bbox[2]);
        box[3] = std::max(box[3], c.bbox[3]);
        heights.push_back(c.bbox[3] - c.bbox[1]);
    }
    text::sort_total(heights);
    const double median = heights[n / 2];
    if (!std::isfinite(box[0]) || !(box[2] > box[0]) || box[3] < box[1] || !std::isfinite(median) || !(median > 0))
        return false;

    if (continued >= 2 && header_only) return sparse || upper < 7;
    if (!fragment) return false;
    return caption_near(list, pages.on(list[first].page), box, 12.0 * median);
}

}  // namespace

void PdfDocument::demote_fragment_tables(std::vector<Block>& list) {
    PageIndex pages(list);
    const auto is_cell = [](const Block& b) { return std::holds_alternative<TableCell>(b.kind); };
    std::size_t i = 0;
    while (i < list.size()) {
        if (!is_cell(list[i])) {
            ++i;
            continue;
        }
        // One table: consecutive cells of one page.
        std::size_t end = i + 1;
        while (end < list.size() && is_cell(list[end]) && list[end].page == list[i].page) ++end;
        if (is_fragment_table(list, i, end, pages)) {
            const std::span<const Block> run(list.data() + i, end - i);
            table_trace::emit_run(list[i].page, run, list, std::nullopt);
            for (std::size_t k = i; k < end; ++k) {
                Block& b = list[k];
                b.kind = blocks::Paragraph{};
                b.table_measures.reset();
                b.score.reset();
                b.table_origin = 0;
                b.continues_previous = false;
            }
        }
        i = end;
    }
}

std::vector<Block> PdfDocument::finish_blocks_with_figures(std::vector<Block> list,
                                                           std::span<const std::vector<Box>> image_boxes,
                                                           std::span<const std::vector<Box>> drawn_regions,
                                                           bool drop_text_over_images) {
    const std::size_t pages = std::max(image_boxes.size(), drawn_regions.size());
    std::vector<std::uint8_t> has_blocks(pages, 0);
    for (const Block& b : list)
        if (b.page < pages) has_blocks[b.page] = 1;
    if (drop_text_over_images) list = markdown_images::drop_text_over_images(std::move(list), image_boxes);
    return markdown_images::merge_figures(std::move(list), image_boxes, drawn_regions, has_blocks);
}

}  // namespace pdf_engine::document
