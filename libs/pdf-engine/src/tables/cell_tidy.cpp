/*
 * Rewrites the text of table cells in place so that dot leaders vanish and a lone currency sign
 * stands against its figure. tidy_cells sends each cell's text through tidy_text, which runs a
 * pass only when a character it acts on is present, so other texts keep even their odd spacing.
 * Leaders go first because the sign pass looks only at the very next piece. A cell's spans and box
 * are not touched.
 */
#include "pdf_engine/tables/cell_tidy.hpp"

#include "tables/cell_access.hpp"

namespace pdf_engine::cell_tidy {

using namespace table_cells;
namespace chars = text::chars;

namespace {

bool is_currency(char32_t c) { return c == U'$' || c == U'\u00A3' || c == U'\u00A5' || c == U'\u20AC'; }
bool is_dot(char32_t c) { return c == U'.' || c == U'\u2026'; }

// Runs of more than three dots (an ellipsis counting three, white space
// between them allowed) become one space; then white space is normalised.
std::string drop_leaders(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = chars::decode_at(text, i);
        if (!is_dot(d.c)) {
            out.append(text.substr(i, d.len));
            i += d.len;
            continue;
        }
        // The run ends after its last dot; white space after it stays outside.
        std::size_t j = i;
        std::size_t run_end = i;
        std::size_t dots = 0;
        while (j < text.size()) {
            const auto e = chars::decode_at(text, j);
            if (is_dot(e.c)) {
                dots += e.c == U'.' ? 1 : 3;
                run_end = j + e.len;
            } else if (!chars::is_whitespace(e.c)) {
                break;
            }
            j += e.len;
        }
        // Three full stops or one ellipsis stay as written; an ellipsis plus a full stop counts
        // four and goes. "Rent . . . . 40" ends as "Rent 40".
        if (dots > 3) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.append(text.substr(i, run_end - i));
        }
        // Going on from run_end rather than j keeps the white space after a short run: "a. b" must
        // not become "a.b".
        i = run_end;
    }
    std::string joined;
    for (const auto word : chars::words(out)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    return joined;
}

bool has_currency(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = chars::decode_at(text, i);
        if (is_currency(d.c)) return true;
        i += d.len;
    }
    return false;
}

bool is_lone_sign(std::string_view piece) {
    if (piece.empty()) return false;
    const auto d = chars::decode_at(piece, 0);
    // The sign has to fill the whole piece, so "US$" is not a lone sign.
    return d.len == piece.size() && is_currency(d.c);
}

// A lone sign before a figure is written against it.
std::string join_signs(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto space = text.find(' ', start);
        // Two spaces in a row give an empty piece, which stops a sign from joining across them.
        pieces.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!out.empty()) out.push_back(' ');
        if (is_lone_sign(pieces[k]) && k + 1 < pieces.size() && !pieces[k + 1].empty()) {
            const char next = pieces[k + 1].front();
            // "$ (40)" becomes "$(40)", while "$ each" stays apart.
            if (next == '(' || (next >= '0' && next <= '9')) {
                out.append(pieces[k]);
                out.append(pieces[k + 1]);
                ++k;
                continue;
            }
        }
        out.append(pieces[k]);
    }
    return out;
}

}  // namespace

std::string tidy_text(std::string_view text) {
    std::string out(text);
    // "$ ..... 5" becomes "$ 5" here and "$5" in the next step.
    if (out.find('.') != std::string::npos || out.find("\u2026") != std::string::npos) out = drop_leaders(out);
    if (has_currency(out)) out = join_signs(out);
    return out;
}

void tidy_cells(std::span<Block> blocks) {
    for (auto& b : blocks) {
        if (!is_cell(b)) continue;
        auto tidied = tidy_text(b.text);
        if (tidied != b.text) b.text = std::move(tidied);
    }
}

}  // namespace pdf_engine::cell_tidy
