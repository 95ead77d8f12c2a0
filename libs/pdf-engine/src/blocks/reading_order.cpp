#include "pdf_engine/blocks/reading_order.hpp"

#include <algorithm>
#include <cmath>

#include "pdf_engine/text/span.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::reading_order {

using blocks::Block;

namespace {

bool is_paragraph(const Block& b) { return std::holds_alternative<blocks::Paragraph>(b.kind); }

using text::layout_detail::chars_of;
using text::layout_detail::is_lowercase;
using text::layout_detail::trim_end;
using text::layout_detail::trim_start;

// The last and first characters that are not white space; 0 when none.
char32_t last_inked(std::string_view s) {
    const std::u32string chars = chars_of(trim_end(s));
    return chars.empty() ? 0 : chars.back();
}

char32_t first_inked(std::string_view s) {
    const std::u32string chars = chars_of(trim_start(s));
    return chars.empty() ? 0 : chars.front();
}

// b opens the next column of a's page: it stands wholly right of a and
// starts higher up than a does, or level with it (within half a line of
// type of size m) when a is three lines deep at least: a paragraph that
// fills a column of a balanced section starts level with the next column,
// where labels of a figure side by side are no columns.
// `carried`: a is itself the continuation of the page before, the end of
// a section carried over to the top of this page, whose balanced columns
// may hold a line or two each; level tops are then columns however short.
bool tops_the_next_column(const Block& a, const Block& b, double m, bool carried) {
    if (b.page != a.page || b.bbox[0] < a.bbox[2]) return false;
    if (b.bbox[3] > a.bbox[3]) return true;
    return b.bbox[3] >= a.bbox[3] - 0.5 * m && (carried || a.bbox[3] - a.bbox[1] >= 3.0 * m);
}

bool continues(const Block& a, const Block& b, bool carried = false) {
    if (b.page != a.page + 1 && b.page != a.page) return false;
    if (!is_paragraph(a) || !is_paragraph(b)) return false;
    const char32_t end = last_inked(a.text);
    if (end == 0 || is_closing_char(end)) return false;
    const char32_t start = first_inked(b.text);
    if (start == 0 || !is_lowercase(start)) return false;
    const double m = blocks::dominant_font_size(a.spans);
    const double o = blocks::dominant_font_size(b.spans);
    if (!(m > 0) || !(o > 0)) return false;
    if (b.page == a.page && !tops_the_next_column(a, b, m, carried)) return false;
    return std::fabs(m - o) <= 0.1 * std::max(m, o);
}

// Blocks [k, i) of `list`, the last ones of their page, are footnotes to
// the paragraph k − 1 above them: each in type at most nine tenths of its
// size, lying wholly below it, and a rule drawn between the paragraph and
// the highest of them, across them.
bool are_footnotes(std::span<const Block> list, std::size_t k, std::size_t i,
                   std::span<const std::vector<text::HorizontalRule>> rules) {
    const Block& a = list[k - 1];
    if (a.page >= rules.size() || rules[a.page].empty()) return false;
    const double m = blocks::dominant_font_size(a.spans);
    if (!(m > 0)) return false;
    double top = -INFINITY;
    double left = INFINITY;
    double right = -INFINITY;
    for (std::size_t j = k; j < i; ++j) {
        const Block& n = list[j];
        if (n.page != a.page || !is_paragraph(n)) return false;
        const double o = blocks::dominant_font_size(n.spans);
        if (!(o > 0) || !(o <= 0.9 * m) || !(n.bbox[3] <= a.bbox[1])) return false;
        top = std::max(top, n.bbox[3]);
        left = std::min(left, n.bbox[0]);
        right = std::max(right, n.bbox[2]);
    }
    return std::any_of(rules[a.page].begin(), rules[a.page].end(), [&](const text::HorizontalRule& r) {
        return r.y >= top && r.y <= a.bbox[1] && r.x0 < right && r.x1 > left;
    });
}

// At most this many footnote blocks are looked through at a page foot.
constexpr std::size_t MAX_FOOTNOTE_BLOCKS = 12;

}  // namespace

bool is_closing_char(char32_t c) {
    switch (c) {
        case U'!':
        case U'"':
        case U'\'':
        case U')':
        case U'.':
        case U':':
        case U';':
        case U'?':
        case U']':
        case U'\u00BB':
        case U'\u2019':
        case U'\u201D':
        case U'\u3002':
        case U'\uFF01':
        case U'\uFF1F':
            return true;
        default:
            return false;
    }
}

std::vector<Block> arrange(std::vector<Block> blocks, std::size_t first) {
    std::vector<Block> body;
    std::vector<Block> furniture;
    body.reserve(blocks.size());
    for (auto& b : blocks) (blocks::is_page_furniture(b.kind) ? furniture : body).push_back(std::move(b));
    for (std::size_t i = 1; i < body.size(); ++i)
        if (continues(body[i - 1], body[i])) body[i].continues_previous = true;
    for (auto& f : furniture) body.push_back(std::move(f));
    for (std::size_t i = 0; i < body.size(); ++i) body[i].reading_index = first + i;
    return body;
}

void continue_past_footnotes(std::vector<Block>& list, std::span<const std::vector<text::HorizontalRule>> rules) {
    bool moved = false;
    for (std::size_t i = 1; i < list.size(); ++i) {
        Block& b = list[i];
        if (b.continues_previous || blocks::is_page_furniture(b.kind) || b.page != list[i - 1].page + 1) continue;
        const std::size_t page = list[i - 1].page;
        for (std::size_t k = i - 1; k >= 1 && i - k <= MAX_FOOTNOTE_BLOCKS && list[k - 1].page == page; --k) {
            if (!continues(list[k - 1], b) || !are_footnotes(list, k, i, rules)) continue;
            b.continues_previous = true;
            std::rotate(list.begin() + static_cast<std::ptrdiff_t>(k), list.begin() + static_cast<std::ptrdiff_t>(i),
                        list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            moved = true;
            // The paragraph may run on into the next columns of a section
            // carried over to the page's top: those pieces go up with it,
            // or the footnotes would stand between its columns.
            std::size_t last = k;
            for (std::size_t j = i + 1; j < list.size() && list[j].page == list[last].page; ++j) {
                if (!continues(list[last], list[j], true)) break;
                list[j].continues_previous = true;
                std::rotate(list.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                            list.begin() + static_cast<std::ptrdiff_t>(j),
                            list.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                ++last;
            }
            break;
        }
    }
    if (!moved) return;
    const std::size_t first = list.front().reading_index;
    for (std::size_t i = 0; i < list.size(); ++i) list[i].reading_index = first + i;
}

}  // namespace pdf_engine::reading_order
