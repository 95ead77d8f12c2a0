// Text queries of the open document: the span records of a page, the texts
// under areas, and the pages a search term occurs on.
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
            // The glyph box as span_texts_in draws it, from a quarter of the
            // font size below the baseline to 0.85 of it above.
            const bool visible = record.x < width && record.x + record.width > 0 &&
                                 record.y - 0.25 * record.height < height && record.y + 0.85 * record.height > 0;
            if (visible) records.push_back(std::move(record));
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
        // From a quarter of the font size below the baseline to 0.85 of it
        // above: the record's height is its font size.
        const double left = record.x;
        const double right = record.x + record.width;
        const double bottom = record.y - 0.25 * record.height;
        const double top = record.y + 0.85 * record.height;
        bool under = false;
        for (const auto& area : areas) {
            const double area_left = std::min(area[0], area[2]);
            const double area_right = std::max(area[0], area[2]);
            const double area_bottom = std::min(area[1], area[3]);
            const double area_top = std::max(area[1], area[3]);
            if (left < area_right && right > area_left && top > area_bottom && bottom < area_top) {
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
