/*
 * Cuts a paragraph block in two or more where the gap between two lines is at least one and a half
 * times the block's median gap and both lines start at about the same x. Spans are grouped into
 * lines, baseline gaps are measured, and each run of lines becomes a block. Number-heavy, stacked
 * or mostly rotated blocks stay whole, as do those whose pieces do not add up to the original
 * text. Once a block is cut, the whole list is renumbered from 0; otherwise the list stays as it
 * was.
 */
#include "pdf_engine/blocks/step_splits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "pdf_engine/blocks/heading_joins.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks {

namespace chars = pdf_engine::text::chars;

namespace {

bool is_number_like(char32_t c) {
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case U'$':
        case U'%':
        case U'(':
        case U')':
        case U',':
        case U'-':
        case U'.':
        case U'\u00A3':
        case U'\u2013':
        case U'\u20AC':
            return true;
        default:
            return false;
    }
}

// Half or more of the visible characters are digits, signs and separators.
bool is_number_block(std::string_view text) {
    std::size_t total = 0;
    std::size_t numeric = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = chars::decode_at(text, at);
        at += d.len;
        if (chars::is_whitespace(d.c)) continue;
        ++total;
        if (is_number_like(d.c)) ++numeric;
    }
    // For "(1,234.50) USD" 10 of 13 visible characters are number-like, and 20 >= 13 makes it a
    // number block. Without the test on total, blank text would pass as 0 >= 0.
    return total > 0 && 2 * numeric >= total;
}

// The larger font size; the first when the other is not a number.
double larger(double first, double other) { return std::isnan(other) || other < first ? first : other; }

// The spans grouped into lines, top line first; within a line the spans in
// the order the top-down walk met them.
std::vector<std::vector<std::size_t>> lines_of(const Block& b) {
    std::vector<std::size_t> order(b.spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Highest baseline first; a baseline that is not a number goes last.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) {
        const double ya = b.spans[a].y;
        const double yc = b.spans[c].y;
        if (std::isnan(ya)) return false;
        if (std::isnan(yc)) return true;
        return ya > yc;
    });
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t i : order) {
        if (!lines.empty()) {
            const TextSpan& head = b.spans[lines.back().front()];
            const TextSpan& s = b.spans[i];
            // The comparison is with the line's first span, not the neighbour, so small steps
            // cannot add up. With 10-point type headed at y 700, a span at 695.5 joins and one at
            // 694 opens a new line. A NaN baseline fails the test and gets its own line.
            if (std::fabs(head.y - s.y) <= 0.5 * larger(head.font_size, s.font_size)) {
                lines.back().push_back(i);
                continue;
            }
        }
        lines.push_back({i});
    }
    return lines;
}

// The y of the line's span with the most visible characters (the last of
// them on a tie).
double baseline_of(const Block& b, const std::vector<std::size_t>& line) {
    std::size_t best = line.front();
    std::size_t most = 0;
    bool any = false;
    for (std::size_t i : line) {
        const std::size_t n = char_count(b.spans[i]);
        if (!any || n >= most) {
            best = i;
            most = n;
            any = true;
        }
    }
    return b.spans[best].y;
}

// The line's left edge, skipping NaN positions; infinity when none is usable, which makes the
// alignment test in split fail.
double least_x(const Block& b, const std::vector<std::size_t>& line) {
    double x = INFINITY;
    for (std::size_t i : line)
        if (!std::isnan(b.spans[i].x)) x = std::min(x, b.spans[i].x);
    return x;
}

// Rotated means that m[1] or m[2] exceeds a tenth of m[0]. When m[0] is 0, any non-zero value is
// enough; a span without a transform counts as upright.
bool is_rotated(const TextSpan& s) {
    if (!s.transform) return false;
    const auto& m = *s.transform;
    return std::fabs(m[1]) > 0.1 * std::fabs(m[0]) || std::fabs(m[2]) > 0.1 * std::fabs(m[0]);
}

// The pieces of the block, or none when it stays whole.
std::optional<std::vector<Block>> split(const Block& b) {
    if (is_number_block(b.text)) {
        step_split_trace("number-block", b);
        return std::nullopt;
    }
    if (b.spans.empty()) return std::nullopt;
    const auto lines = lines_of(b);
    if (lines.size() < 3) return std::nullopt;
    if (step_split_stacked(b, lines)) {
        step_split_trace("stacked-glyphs", b);
        return std::nullopt;
    }
    const auto rotated = std::count_if(b.spans.begin(), b.spans.end(), is_rotated);
    // Strictly more than half: two rotated spans of four let the block through, three stop it.
    if (2 * static_cast<std::size_t>(rotated) > b.spans.size()) {
        step_split_trace("rotated-spans", b);
        return std::nullopt;
    }
    std::vector<double> baselines;
    baselines.reserve(lines.size());
    for (const auto& line : lines) baselines.push_back(baseline_of(b, line));
    std::vector<double> positive;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        const double gap = baselines[k] - baselines[k + 1];
        if (gap > 0) positive.push_back(gap);
    }
    if (positive.empty()) return std::nullopt;
    text::sort_total(positive);
    // Upper median: gaps 12, 12, 20 give 12, so the bar is 18 and the 20 cuts. Gaps 12 and 20 give
    // 20, a bar of 30, and no cut.
    const double median = positive[positive.size() / 2];
    if (!std::isfinite(median) || !(median > 0)) return std::nullopt;
    double size = median_span_size(b.spans);
    // The size is the tolerance for left edges below; the negated test sends NaN to the fallback
    // too.
    if (!(size > 0)) size = 10.0;

    std::vector<std::size_t> cuts;  // a piece ends after each of these lines
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        const double gap = baselines[k] - baselines[k + 1];
        // A wide gap is not enough: both lines must also start within one font size of each other.
        // A NaN gap or an infinite edge makes the test false, which keeps the lines together.
        if (gap >= 1.5 * median && std::fabs(least_x(b, lines[k]) - least_x(b, lines[k + 1])) <= size)
            cuts.push_back(k + 1);
    }
    if (cuts.empty()) return std::nullopt;
    cuts.push_back(lines.size());

    std::vector<Block> pieces;
    std::u32string joined;
    std::size_t first = 0;
    for (std::size_t end : cuts) {
        pieces.push_back(piece_of(b, lines, first, end));
        joined += step_split_reassembles(pieces.back().text);
        first = end;
    }
    // This catches a cut inside a hyphenated word. If the block reads "exam- ple", it reduces to
    // "example", while the pieces "exam-" and "ple" give "exam-ple", so the block stays whole.
    if (joined != step_split_reassembles(b.text)) {
        step_split_trace("words-changed", b);
        return std::nullopt;
    }
    return pieces;
}

}  // namespace

// Builds a block from lines [first, last) with copies of their spans; `block` is not changed. The
// reading index stays 0 until split_paragraphs_on_steps renumbers the list.
Block piece_of(const Block& block, std::span<const std::vector<std::size_t>> lines, std::size_t first,
               std::size_t last) {
    Block piece;
    std::vector<std::size_t> indices;
    std::vector<std::string> texts;
    for (std::size_t k = first; k < last; ++k) {
        std::vector<std::size_t> line = lines[k];
        // Lines arrive in top-down order, where a slightly raised span may come before its left
        // neighbour; sorting the indices restores the block's own span order before the text is
        // built.
        std::sort(line.begin(), line.end());
        text::TextBlock tb;
        tb.spans.reserve(line.size());
        for (std::size_t i : line) tb.spans.push_back(block.spans[i]);
        texts.push_back(tb.text());
        indices.insert(indices.end(), line.begin(), line.end());
    }
    std::sort(indices.begin(), indices.end());
    piece.spans.reserve(indices.size());
    for (std::size_t i : indices) piece.spans.push_back(block.spans[i]);
    piece.text = join_lines(texts);
    piece.kind = block.kind;
    piece.page = block.page;
    piece.score = block.score;
    piece.table_measures = block.table_measures;
    piece.provenance = block.provenance;
    piece.table_origin = block.table_origin;
    piece.reading_index = 0;
    // Only the piece that holds the first line can continue an earlier block.
    piece.continues_previous = first == 0 && block.continues_previous;
    recompute_bbox(piece);
    return piece;
}

std::string step_split_trace_line(std::string_view reason, const Block& block) {
    std::string line = "STEP-SPLIT ";
    line += reason;
    line += " | ";
    std::string_view rest = block.text;
    for (std::size_t n = 0; n < 80 && !rest.empty(); ++n) {
        const auto d = chars::decode_at(rest, 0);
        line += rest.substr(0, d.len);
        rest.remove_prefix(d.len);
    }
    line += '\n';
    return line;
}

void step_split_trace(std::string_view reason, const Block& block) {
    if (!tracing()) return;
    const std::string line = step_split_trace_line(reason, block);
    // One write, so that lines of concurrent extractions do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Tells blocks whose lines mostly hold one or two characters, by the upper median of the counts:
// 1, 1, 2, 9 give 2, under 3, so one long line does not hide the stack.
bool step_split_stacked(const Block& block, std::span<const std::vector<std::size_t>> lines) {
    if (lines.empty()) return false;
    std::vector<std::size_t> counts;
    counts.reserve(lines.size());
    for (const auto& line : lines) {
        std::size_t n = 0;
        for (std::size_t i : line) n += char_count(block.spans[i]);
        counts.push_back(n);
    }
    std::sort(counts.begin(), counts.end());
    return counts[counts.size() / 2] < 3;
}

// Reduces text for comparing a block with its pieces: a hyphen followed by a space goes, then all
// white space. "re- use" becomes "reuse", but "re-use" and a hyphen at the very end stay.
std::u32string step_split_reassembles(std::string_view text) {
    std::string without;
    without.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == ' ') {
            ++i;
            continue;
        }
        without.push_back(text[i]);
    }
    std::u32string out;
    for (char32_t c : chars::decode(without))
        if (!chars::is_whitespace(c)) out.push_back(c);
    return out;
}

void split_paragraphs_on_steps(std::vector<Block>& blocks) {
    std::vector<Block> out;
    bool any = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::optional<std::vector<Block>> pieces;
        if (std::holds_alternative<Paragraph>(blocks[i].kind)) pieces = split(blocks[i]);
        if (!pieces) {
            if (any) out.push_back(std::move(blocks[i]));
            continue;
        }
        if (!any) {
            // The first split: everything before it moves over unchanged.
            out.reserve(blocks.size() + pieces->size());
            std::move(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(i), std::back_inserter(out));
            any = true;
        }
        std::move(pieces->begin(), pieces->end(), std::back_inserter(out));
    }
    if (!any) return;
    for (std::size_t i = 0; i < out.size(); ++i) out[i].reading_index = i;
    blocks = std::move(out);
}

}  // namespace pdf_engine::blocks
