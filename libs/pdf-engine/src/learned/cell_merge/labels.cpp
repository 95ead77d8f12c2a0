// Whether a text starts like a row label, whether a stub is one label with
// leader dots, whether a row is a section row, and whether one line runs on
// into the next.
#include <cmath>
#include <limits>

#include "cell_grid.hpp"
#include "pdf_engine/learned/cell_merge.hpp"

namespace pdf_engine::learned::cell_merge {

using namespace detail;

// A capital letter, a leading '-', a single letter or digit in brackets, or a single digit with a
// full stop counts as a label start. "(a) Cash" and "1. Cash" pass, while "(12) Cash" and "12.
// Cash" fail because a marker may hold just one character. Blank text is refused.
bool starts_labelled(std::string_view text) {
    const std::string_view t = chars::trim_start(text);
    if (t.empty()) return false;
    const char32_t c = first_char(t);
    if (c >= U'A' && c <= U'Z') return true;
    if (c >= 0xC0) return chars::is_uppercase(c);
    if (c == U'-') return true;
    if (c == U'(') {
        if (t.size() == 1) return false;
        const auto second = static_cast<char32_t>(static_cast<unsigned char>(t[1]));
        return (is_ascii_letter(second) || is_ascii_digit(second)) && t.size() > 2 && t[2] == ')';
    }
    if (t.size() == 1 || !is_ascii_digit(c)) return false;
    return t[1] == '.';
}

bool is_single_label_stub(std::string_view text) {
    std::string_view t = chars::trim(text);
    std::size_t dots = 0;
    while (!t.empty() && t.back() == '.') {
        t.remove_suffix(1);
        ++dots;
    }
    // Only an unbroken run of dots at the end is counted: "Cash ....." gives five and leaves
    // "Cash", but "Cash . . . ." stops at the first space with a count of one and is refused.
    if (dots < 4) return false;
    t = chars::trim_end(t);
    const auto words = chars::words(t);
    return words.size() == 1 && starts_labelled(words[0]);
}

bool is_section_row(std::span<const Block> blocks, std::uint16_t row) {
    if (blocks.empty()) return false;
    std::optional<std::uint16_t> first_row;
    for (const auto& b : blocks)
        if (const auto* c = cell_of(b)) first_row = first_row ? std::min(*first_row, c->row) : c->row;
    if (!first_row || row == *first_row) return false;
    std::size_t filled = 0;
    const Block* filled_cell = nullptr;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) continue;
        if (c->row == row && c->header) return false;
        // A cell that starts higher up and spans down into this row ties it to the rows above, so
        // the row can't stand as a section of its own.
        if (c->row < row && std::uint32_t{row} < std::uint32_t{c->row} + span_of(c->row_span)) return false;
        if (c->row != row) continue;
        if (c->row_span > 1) return false;
        if (!chars::trim(b.text).empty()) {
            ++filled;
            filled_cell = &b;
        }
    }
    // Exactly one filled cell is allowed, and it must start in column 0. span_section_rows relies
    // on this when it drops the row's other cells: they hold no text.
    if (filled != 1 || cell_of(*filled_cell)->col != 0) return false;
    const Block* label = nullptr;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (c && c->row == row && c->col == 0) {
            label = &b;
            break;
        }
    }
    const std::string_view text = chars::trim(label->text);
    if (has_byte(text, '=')) return false;
    if (const auto colon = text.find(':');
        colon != std::string_view::npos && !chars::trim(text.substr(colon + 1)).empty())
        return false;
    if (cell_of(*label)->col_span > 1) return true;
    // A one-column label must overrun its column: its right edge has to pass the leftmost left
    // edge among the filled one-column cells of column 1, over the whole table. With those at 150
    // and 162, a label ending at 170 passes and one ending at 140 doesn't. If column 1 offers no
    // usable edge, the value stays infinite and the answer is false.
    double edge = std::numeric_limits<double>::infinity();
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c || c->col != 1 || c->col_span > 1 || chars::trim(b.text).empty() || std::isnan(b.bbox[0])) continue;
        edge = std::min(edge, b.bbox[0]);
    }
    if (!std::isfinite(edge)) return false;
    return label->bbox[2] > edge;
}

bool runs_on(std::string_view upper, std::string_view lower, bool figure_guard) {
    if (figure_guard && is_complete_figure_line(upper) && is_complete_figure_line(lower)) return false;
    const std::string_view up = chars::trim(upper);
    const std::string_view low = chars::trim(lower);
    if (low.empty() || up.empty()) return false;
    const char32_t c = first_char(low);
    if ((c >= U'a' && c <= U'z') || chars::is_lowercase(c)) return true;
    // The range test must come before the narrowing cast: without it U+0128 would be cut to 0x28,
    // which is '('.
    if (c < 0x80 && std::string_view("(,;&/-").find(static_cast<char>(c)) != std::string_view::npos) return true;
    const char32_t last = last_char(up);
    if (last < 0x80 && std::string_view(",-/(&").find(static_cast<char>(last)) != std::string_view::npos) return true;
    const auto words = chars::words(up);
    static constexpr std::string_view CONNECTORS[] = {"a",  "&",  "or",  "of",  "in",  "to",
                                                      "by", "an", "and", "the", "for", "with"};
    // The match is case-sensitive and on the whole last word: "Cost of" over "Sales" runs on
    // through "of", while "Total" over "Assets" matches nothing and stays apart.
    const std::string_view word = words.back();
    return std::find(std::begin(CONNECTORS), std::end(CONNECTORS), word) != std::end(CONNECTORS);
}

}  // namespace pdf_engine::learned::cell_merge
