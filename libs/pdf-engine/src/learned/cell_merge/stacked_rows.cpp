// Stacked row splits: a grid row whose cells each hold the same number of
// level lines is really several rows, one per line.
#include <algorithm>
#include <limits>
#include <map>

#include "cell_grid.hpp"

namespace pdf_engine::learned::cell_merge {

using namespace detail;

namespace {

constexpr std::uint32_t MAX_ROW = 0xFFFF;

bool text_bearing(const TextSpan& span) { return !chars::trim(span.text).empty(); }

// Text found only in the spans counts too. A cell with text but no spans also passes, yet has no
// line bands, which makes split_count refuse its row.
bool has_text(const Block& block) {
    return is_filled(block) || std::any_of(block.spans.begin(), block.spans.end(), text_bearing);
}

double centre(const TextSpan& s) { return s.y + 0.5 * s.height; }

// NaN keys sort last so the orders stay strict.
bool before_nan_last(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// A NaN operand is ignored, and the result is NaN only if both are. This lets the running minimum
// and maximum start from NaN instead of an artificial limit.
double nan_min(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
double nan_max(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double band_bottom(const std::vector<TextSpan>& band) {
    double v = std::numeric_limits<double>::quiet_NaN();
    for (const auto& s : band) v = nan_min(v, s.y);
    return v;
}
double band_top(const std::vector<TextSpan>& band) {
    double v = std::numeric_limits<double>::quiet_NaN();
    for (const auto& s : band) v = nan_max(v, s.y + s.height);
    return v;
}

struct Taken {
    std::size_t index;
    std::vector<std::vector<TextSpan>> bands;
};

// The number of lines row `r` splits into, or none.
std::optional<std::size_t> split_count(const std::vector<Block>& blocks, std::uint16_t r, bool figure_guard) {
    std::vector<Taken> taken;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* c = cell_of(blocks[i]);
        if (!c || c->row != r) continue;
        if (c->row_span > 1) return std::nullopt;
        if (!has_text(blocks[i])) continue;
        auto bands = line_bands(blocks[i]);
        // All cells with text must have the same number of lines, at least two; one that differs
        // rules out the whole row. Blank cells were passed over before and don't count.
        if (bands.size() < 2 || (!taken.empty() && bands.size() != taken.front().bands.size())) return std::nullopt;
        taken.push_back({i, std::move(bands)});
    }
    if (taken.size() < 2) return std::nullopt;
    const std::size_t n = taken.front().bands.size();
    for (std::size_t k = 0; k < n; ++k) {
        double lowest_top = std::numeric_limits<double>::quiet_NaN();
        double highest_bottom = std::numeric_limits<double>::quiet_NaN();
        for (const auto& t : taken) {
            lowest_top = nan_min(lowest_top, band_top(t.bands[k]));
            highest_bottom = nan_max(highest_bottom, band_bottom(t.bands[k]));
        }
        // The k-th lines of all cells must share some height. Lines at 100 to 110 and 104 to 114
        // do, as the lowest top 110 exceeds the highest bottom 104; with the second at 112 to 122
        // they don't. The negated form also refuses NaN.
        if (!(lowest_top > highest_bottom)) return std::nullopt;
    }
    std::vector<std::vector<std::string>> stacks;
    for (const auto& t : taken) {
        std::vector<std::string> lines;
        for (const auto& band : t.bands) lines.push_back(line_text(band));
        stacks.push_back(std::move(lines));
    }
    // If any line runs on into the next, the cell holds wrapped text and not separate entries, so
    // splitting would cut a phrase in two.
    for (const auto& lines : stacks)
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (runs_on(lines[i - 1], lines[i], figure_guard)) return std::nullopt;
    if (!figure_guard) return n;
    // Repeats the test with the guard off. Since the guarded test found nothing, a hit here can
    // only come from a pair of figure lines that the guard had held back.
    bool loose = false;
    for (const auto& lines : stacks)
        for (std::size_t i = 1; i < lines.size() && !loose; ++i) loose = runs_on(lines[i - 1], lines[i], false);
    if (!loose || !is_statistics_stack(stacks)) return n;
    // Figures over their spreads: split only when the stub labels each line.
    const auto stub = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) {
        const auto* c = cell_of(b);
        return c && c->row == r && c->col == 0;
    });
    if (stub == blocks.end() || !has_text(*stub)) return std::nullopt;
    const auto stub_bands = line_bands(*stub);
    if (stub_bands.size() < 2) return std::nullopt;
    for (const auto& band : stub_bands)
        if (!starts_labelled(line_text(band))) return std::nullopt;
    return n;
}

// Row numbers are 16-bit: a split that would move or grow any cell past the
// last row number is skipped, so no row number wraps.
bool split_fits(const std::vector<Block>& blocks, std::uint16_t r, std::uint32_t extra) {
    // The last new row is r + extra. A split of row 65534 into three needs row 65536, so it is
    // refused.
    if (std::uint32_t{r} + extra > MAX_ROW) return false;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) continue;
        const std::uint32_t span = span_of(c->row_span);
        const bool moves = c->row > r;
        const bool grows = c->row < r && std::uint32_t{r} < std::uint32_t{c->row} + span;
        if (moves && std::uint32_t{c->row} + extra > MAX_ROW) return false;
        if (grows && span + extra > MAX_ROW) return false;
    }
    return true;
}

// For n = 3, row 5 becomes rows 5 to 7, row 6 becomes row 8, and a cell from row 4 spanning three
// rows grows to span five. Callers must check split_fits first, because the casts back to 16 bits
// would wrap silently.
void split_row(std::vector<Block>& blocks, std::uint16_t r, std::size_t n) {
    const auto extra = static_cast<std::uint32_t>(n - 1);
    std::vector<Block> out;
    out.reserve(blocks.size() + n);
    for (auto& b : blocks) {
        auto* c = cell_of(b);
        if (!c) {
            out.push_back(std::move(b));
            continue;
        }
        if (c->row > r) {
            c->row = static_cast<std::uint16_t>(c->row + extra);
            if (c->row_span == 0) c->row_span = 1;
        } else if (c->row < r && std::uint32_t{r} < std::uint32_t{c->row} + span_of(c->row_span)) {
            c->row_span = static_cast<std::uint16_t>(span_of(c->row_span) + extra);
        } else if (c->row == r && c->row_span < 2 && has_text(b)) {
            auto bands = line_bands(b);
            // A cell that doesn't have n lines, such as a blank one, isn't divided and stays in
            // the first of the new rows.
            if (bands.size() == n) {
                for (std::size_t k = 0; k < n; ++k) {
                    // Each piece starts as a full copy, so it keeps the column, header mark and
                    // other fields, and b must stay intact until the last piece is made. The box
                    // keeps the cell's left and right edges and takes its height from the line.
                    Block piece = b;
                    auto* pc = cell_of(piece);
                    pc->row = static_cast<std::uint16_t>(r + k);
                    pc->row_span = 1;
                    piece.text = line_text(bands[k]);
                    piece.bbox = {b.bbox[0], band_bottom(bands[k]), b.bbox[2], band_top(bands[k])};
                    piece.spans = std::move(bands[k]);
                    out.push_back(std::move(piece));
                }
                continue;
            }
        }
        out.push_back(std::move(b));
    }
    blocks = std::move(out);
}

}  // namespace

std::vector<std::vector<TextSpan>> line_bands(const Block& block) {
    std::vector<TextSpan> spans;
    for (const auto& s : block.spans)
        if (text_bearing(s)) spans.push_back(s);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const TextSpan& a, const TextSpan& b) { return before_nan_last(centre(b), centre(a)); });
    std::vector<std::vector<TextSpan>> bands;
    for (auto& s : spans) {
        if (!bands.empty()) {
            const TextSpan& first = bands.back().front();
            // A span joins the current line if its centre is nearer to that of the line's first
            // span than half the smaller height. With heights 10 and 8 the limit is 4: centres 100
            // and 97 share a line, 100 and 95 don't. Comparing with the first span, not the
            // latest, keeps a line from drifting downwards. A NaN centre fails the test and gets a
            // band of its own.
            if (0.5 * nan_min(first.height, s.height) > std::fabs(centre(first) - centre(s))) {
                bands.back().push_back(std::move(s));
                continue;
            }
        }
        bands.push_back({std::move(s)});
    }
    // Spans were gathered by height, so each line still has to be put into left-to-right order
    // before its text is read.
    for (auto& band : bands)
        std::stable_sort(band.begin(), band.end(),
                         [](const TextSpan& a, const TextSpan& b) { return before_nan_last(a.x, b.x); });
    return bands;
}

std::string line_text(std::span<const TextSpan> spans) {
    text::TextBlock block;
    block.spans.assign(spans.begin(), spans.end());
    return block.text();
}

void split_stacked_rows(std::vector<Block>& blocks, bool figure_guard) {
    std::set<std::uint16_t> rows;
    for (const auto& b : blocks)
        if (const auto* c = cell_of(b)) rows.insert(c->row);
    // All decisions are made on the unchanged table and applied from the bottom up, so that a
    // split doesn't shift the row numbers stored for splits above it.
    std::vector<std::pair<std::uint16_t, std::size_t>> splits;
    for (const auto r : rows)
        if (auto n = split_count(blocks, r, figure_guard)) splits.emplace_back(r, *n);
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        // Checked just before each split, because splits further down have already moved cells
        // towards the last row number. A split that doesn't fit is left out, and the others still
        // go ahead.
        if (!split_fits(blocks, it->first, static_cast<std::uint32_t>(it->second - 1))) continue;
        split_row(blocks, it->first, it->second);
    }
    // split_row puts the pieces of one cell next to each other in the list, which mixes the new
    // rows, so the cells are sorted again. This also happens when nothing was split.
    in_row_major_order(blocks);
}

}  // namespace pdf_engine::learned::cell_merge
