// Text queries of the open document: the span records of a page, the texts
// under areas, and the pages a search term occurs on.
#include <algorithm>
#include <cmath>

#include "folivane_lib/open_document.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/geometry.hpp"

namespace folivane_lib::pdf_session {

using pdf_engine::text_info::TextSpanInfo;

namespace {

// The characters of the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The next character of UTF-8 text starting at `i` and its length; an
// invalid byte counts as one character that is not white space.
std::pair<char32_t, std::size_t> next_char(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (cont & 0x3F);
    }
    return {c, len};
}

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto [c, len] = next_char(text, start);
        if (!is_white_space(c)) break;
        start += len;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        auto [c, len] = next_char(text, i);
        i += len;
        if (!is_white_space(c)) end = i;
    }
    return text.substr(start, end - start);
}

// A record's glyph box: from a quarter of the font size below its baseline
// to 0.85 of it above (the record's height is its font size), from its
// start along the baseline over its width. A span that runs another way
// than level (a page turned by /Rotate, a turned heading, a slanted label)
// has its box turned with its baseline, as the text layer lays it: judged
// by its level bounds, a line running up the page from its start was taken
// for a strip running right of that start, so an area or the page's edge
// beside it was said to hold it, and one over it not.
struct GlyphBox {
    // The start on the baseline, the baseline's unit direction and the unit
    // direction up from it.
    double x, y;
    double along[2];
    double up[2];
    double width, below, above;

    static GlyphBox of(const TextSpanInfo& record) {
        double d0 = 1.0, d1 = 0.0;
        if (record.transform) {
            const double a = (*record.transform)[0];
            const double b = (*record.transform)[1];
            const double len = std::hypot(a, b);
            if (std::isfinite(len) && len > 1e-9) d0 = a / len, d1 = b / len;
        }
        return {record.x, record.y, {d0, d1}, {-d1, d0}, record.width, -0.25 * record.height, 0.85 * record.height};
    }

    // Whether the box and an upright rectangle share more than an edge:
    // their extents overlap across each of the four sides' directions.
    [[nodiscard]] bool overlaps(double left, double bottom, double right, double top) const {
        double xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            const double t = (i & 1) ? width : 0.0;
            const double u = (i & 2) ? above : below;
            xs[i] = x + t * along[0] + u * up[0];
            ys[i] = y + t * along[1] + u * up[1];
        }
        const auto [x_lo, x_hi] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
        const auto [y_lo, y_hi] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
        if (!(x_lo < right && left < x_hi && y_lo < top && bottom < y_hi)) return false;
        // The rectangle seen along the box's own sides.
        const double cx[4] = {left, right, left, right};
        const double cy[4] = {bottom, bottom, top, top};
        const auto extent = [&](const double* dir) {
            double lo = INFINITY, hi = -INFINITY;
            for (int i = 0; i < 4; ++i) {
                const double p = (cx[i] - x) * dir[0] + (cy[i] - y) * dir[1];
                lo = std::min(lo, p);
                hi = std::max(hi, p);
            }
            return std::pair{lo, hi};
        };
        const auto [t_lo, t_hi] = extent(along);
        const auto [u_lo, u_hi] = extent(up);
        return t_lo < width && 0.0 < t_hi && u_lo < above && below < u_hi;
    }
};

}  // namespace

std::expected<std::vector<TextSpanInfo>, pdf_engine::EngineError> page_text_span_records(
    const pdf_engine::document::PdfDocument& engine, std::uint32_t page) {
    auto blocks = engine.extract_text_blocks(page);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    return span_records_of(engine, page, std::move(*blocks));
}

std::vector<TextSpanInfo> span_records_of(const pdf_engine::document::PdfDocument& engine, std::uint32_t page,
                                          std::vector<pdf_engine::text::TextBlock> blocks) {
    // Spans are in the page's displayed space, whose visible part is the
    // crop box clipped to the media box: text outside it is not shown, and
    // offering it for an edit would change nothing the user can see.
    const auto [width, height] = pdf_engine::geometry::page_size(engine.pdf().pages()[page]);
    std::vector<TextSpanInfo> records;
    for (auto& block : blocks) {
        for (auto& span : block.spans) {
            if (trim_white_space(span.text).empty()) continue;
            TextSpanInfo record = TextSpanInfo::from(std::move(span));
            // The glyph box as span_texts_in judges it.
            if (GlyphBox::of(record).overlaps(0.0, 0.0, width, height)) records.push_back(std::move(record));
        }
    }
    return records;
}

std::uint64_t word_count(const pdf_engine::document::PdfDocument& engine) {
    std::uint64_t words = 0;
    for (std::size_t page = 0; page < engine.page_count(); ++page) {
        auto blocks = engine.extract_text_blocks(page);
        if (!blocks) continue;
        for (const auto& block : *blocks) {
            for (const auto& span : block.spans) {
                bool in_word = false;
                for (std::size_t i = 0; i < span.text.size();) {
                    auto [c, len] = next_char(span.text, i);
                    i += len;
                    const bool blank = is_white_space(c);
                    if (!blank && !in_word) ++words;
                    in_word = !blank;
                }
            }
        }
    }
    return words;
}

std::expected<std::vector<TextSpanInfo>, pdf_engine::EngineError> OpenDocument::extract_page_text_spans(
    std::uint32_t page) const {
    return page_text_span_records(*engine_, page);
}

std::vector<std::string> span_texts_in(std::span<const TextSpanInfo> records,
                                       std::span<const std::array<float, 4>> areas) {
    std::vector<std::string> texts;
    for (const TextSpanInfo& record : records) {
        const GlyphBox box = GlyphBox::of(record);
        bool under = false;
        for (const auto& area : areas) {
            if (box.overlaps(std::min(area[0], area[2]), std::min(area[1], area[3]), std::max(area[0], area[2]),
                             std::max(area[1], area[3]))) {
                under = true;
                break;
            }
        }
        if (!under) continue;
        const std::string_view text = trim_white_space(record.text);
        if (!text.empty()) texts.emplace_back(text);
    }
    return texts;
}

std::expected<std::vector<std::string>, pdf_engine::EngineError> OpenDocument::span_texts_under(
    std::uint32_t page, std::span<const std::array<float, 4>> areas) const {
    if (areas.empty()) return std::vector<std::string>{};
    auto records = extract_page_text_spans(page);
    if (!records) return std::unexpected(std::move(records.error()));
    return span_texts_in(*records, areas);
}

std::vector<std::uint32_t> OpenDocument::search_text(std::string_view query) const {
    std::vector<std::uint32_t> pages;
    // The pages as they are shown and counted (an XFA form's laid-out
    // pages), so that each index found is a page the viewer has.
    const SharedEngine& shown = render_doc_ ? render_doc_ : engine_;
    for (std::size_t index : shown->search_text(query))
        pages.push_back(folivane_support::num::saturating_cast<std::uint32_t>(index));
    return pages;
}

}  // namespace folivane_lib::pdf_session
