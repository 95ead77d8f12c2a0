// The table trace: TABLE lines on standard error while FOLIVANE_TABLE_TRACE
// is present in the environment.
#include "pdf_engine/tables/trace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <variant>

#include "pdf_engine/tables/vetoes.hpp"
#include "text/char_props.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::table_trace {

namespace {

namespace chars = pdf_engine::text::chars;
using pdf_engine::tables::Lines;
using pdf_engine::tables::Row;
using pdf_engine::text::TextSpan;

// Smallest positive normal double. emit_candidate raises its em to this floor, so rows whose sizes
// are all 0 still give a positive em.
constexpr double TINY = std::numeric_limits<double>::min();
constexpr double INF = std::numeric_limits<double>::infinity();

using pdf_engine::text::layout_detail::fmax2;  // a NaN operand loses
using pdf_engine::text::layout_detail::fmin2;

// Grows a box by another; NaN coordinates are ignored.
void unite(Box& acc, const Box& b) {
    acc[0] = fmin2(acc[0], b[0]);
    acc[1] = fmin2(acc[1], b[1]);
    acc[2] = fmax2(acc[2], b[2]);
    acc[3] = fmax2(acc[3], b[3]);
}
// The neutral start for unite: the first real box replaces it whole. If no usable left edge is
// ever united, [0] stays infinite, which is what callers test with isfinite.
constexpr Box EMPTY_UNION{INF, INF, -INF, -INF};

// A width that is zero, negative or NaN is replaced by an estimate of half the font size per
// character: four characters at size 10 give a width of 20.
Box span_box(const TextSpan& s) {
    const double w = s.width > 0.0 ? s.width : s.font_size * 0.5 * static_cast<double>(chars::count(s.text));
    return {s.x, s.y, s.x + w, s.y + s.height};
}

// The union of the spans' boxes; zero when there is no span or no finite
// left edge.
Box spans_box(std::span<const TextSpan* const> spans) {
    Box b = EMPTY_UNION;
    for (const TextSpan* s : spans) unite(b, span_box(*s));
    if (spans.empty() || !std::isfinite(b[0])) return {0.0, 0.0, 0.0, 0.0};
    return b;
}

// A box needs a positive width but may have zero height. A NaN edge makes a comparison false, so
// such a box is rejected as well.
bool valid(const Box& b) { return std::isfinite(b[0]) && b[0] < b[2] && b[1] <= b[3]; }

// covered adds up cell areas, not distinct slots, so overlapping cells count twice and it can
// exceed rows * cols.
struct Grid {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t covered = 0;
};

// A row span of 0 is read as 1, but a column span of 0 stays 0 and covers nothing. Cells without
// column spans in column 0 therefore give cols == 0, which callers must rule out before dividing
// by the area. A cell at row 2 with row span 3 makes the grid 5 rows high.
Grid grid_of(std::span<const CellView> cells) {
    Grid g;
    for (const CellView& c : cells) {
        const std::size_t rs = std::max<std::size_t>(c.row_span, 1);
        g.rows = std::max(g.rows, std::size_t{c.row} + rs);
        g.cols = std::max(g.cols, std::size_t{c.col} + c.col_span);
        g.covered += rs * c.col_span;
    }
    return g;
}

// The element at count / 2 of the sorted alphanumeric counts.
std::size_t median_alnum_of(std::span<const CellView> cells, std::vector<std::size_t>& counts) {
    // counts is an output too: it is left filled and sorted, and short_counts depends on that
    // order. Any earlier content is discarded.
    counts.clear();
    for (const CellView& c : cells) counts.push_back(c.alnum());
    std::sort(counts.begin(), counts.end());
    return counts.empty() ? 0 : counts[counts.size() / 2];
}

// Needs counts in ascending order. The sum for an even size avoids a division: middle values 3 and
// 3 give 6 and pass, 3 and 4 give 7 and fail. An empty list is not short.
bool short_counts(const std::vector<std::size_t>& sorted) {
    const std::size_t n = sorted.size();
    if (n == 0) return false;
    if (n % 2 == 1) return sorted[n / 2] < 4;
    return sorted[n / 2 - 1] + sorted[n / 2] < 7;
}

std::size_t continu_total(std::span<const CellView> cells) {
    std::size_t n = 0;
    for (const CellView& c : cells) n += c.continu();
    return n;
}

bool continu_outside_row0(std::span<const CellView> cells) {
    return std::any_of(cells.begin(), cells.end(), [](const CellView& c) { return c.row != 0 && c.continu() > 0; });
}

// Strict on both sides, so boxes that merely touch at an edge do not overlap, and a NaN edge gives
// false.
bool horizontally_over(const Box& cap, const Box& b) { return cap[0] < b[2] && cap[2] > b[0]; }

// 0 when the caption and the box share height; else the white space between.
double vertical_gap(const Box& cap, const Box& b) {
    if (cap[3] < b[1]) return b[1] - cap[3];
    if (cap[1] > b[3]) return cap[1] - b[3];
    return 0.0;
}

// An empty verdict means the test passed; otherwise the text names the condition that failed. The
// conditions go from coarse to fine: a caption exists, one overlaps the box sideways, and one that
// does so lies within 12 em. With an em of 10, a gap of 120 still passes and 121 does not.
Verdict caption_test(const Box& b, std::span<const CaptionMarker> captions, double em) {
    if (captions.empty()) return "no_caption_marker";
    const auto sideways = [&](const Box& cap) {
        return std::isfinite(cap[0]) && cap[0] < cap[2] && horizontally_over(cap, b);
    };
    if (std::none_of(captions.begin(), captions.end(), [&](const CaptionMarker& c) { return sideways(c.second); }))
        return "not_sideways";
    for (const auto& [text, cap] : captions) {
        // The height check has to come before the gap: with a NaN height both comparisons in
        // vertical_gap are false, and the caption would count as 0 away.
        if (sideways(cap) && cap[1] <= cap[3] && vertical_gap(cap, b) <= 12.0 * em) return std::nullopt;
    }
    return "no_caption_within_12em";
}

// The common body of region_verdict and demote_verdict. The first rule that fails gives the
// reason, so reordering the rules changes what the trace reports. facts is taken as given and must
// come from the same cells.
Verdict region_rules(std::span<const CellView> cells, const CellFacts& facts, const Box& b,
                     std::span<const CaptionMarker> captions, double em, bool demote) {
    if (cells.empty()) return "no_cells";
    // Two or more "continu" hits settle the verdict here: neither the caption nor the short-cell
    // rule is consulted, and demote makes no difference.
    if (continu_total(cells) >= 2) {
        if (continu_outside_row0(cells)) return "continu_not_in_row0";
        // Either condition is enough. A dense grid still passes with a median of 6 letters and
        // digits per cell; with a median of 7 it has to be sparse.
        if (facts.sparse || facts.median_alnum < 7) return std::nullopt;
        return "dense_and_long";
    }
    if (demote && !facts.sparse) return "not_sparse";
    if (!facts.short_cells) return "median>3";
    if (facts.long_word) return "alpha_run>=4";
    return caption_test(b, captions, em);
}

// NaN is spelled by hand because fmt would print it in lower case, with a minus sign when the sign
// bit is set.
std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    return fmt::format("{:.{}f}", v, digits);
}

// An empty verdict prints as "fired"; a reason such as "dense" prints as "no:dense".
std::string verdict_text(Verdict v) { return v ? fmt::format("no:{}", *v) : std::string("fired"); }

// The origin number indexes this table, so the order of the words is fixed; table_line also tests
// for 4, "learned-forced". Numbers past the end read as "other".
std::string_view origin_word(std::uint8_t origin) {
    static constexpr std::string_view WORDS[] = {"other",          "find",   "find_whole",        "learned-refine",
                                                 "learned-forced", "region", "engine-grid-match", "tatr"};
    return origin < std::size(WORDS) ? WORDS[origin] : WORDS[0];
}

// Floating-point values get two decimals and other types print as they are. The choice is made at
// compile time because fixed takes a double.
template <class T>
std::string or_dash(const std::optional<T>& v) {
    if (!v) return "-";
    if constexpr (std::is_floating_point_v<T>) {
        return fixed(*v, 2);
    } else {
        return fmt::format("{}", *v);
    }
}

}  // namespace

// Even an empty value switches the trace on. The environment is read again on each call, with no
// cached answer.
bool enabled() { return std::getenv("FOLIVANE_TABLE_TRACE") != nullptr; }

// Gives one view per cell, in the order of the cells. A cell whose span references all fail to
// resolve keeps its view, with a zero box from spans_box.
std::vector<CellView> views_of_candidate(std::span<const pdf_engine::tables::Cell> cells, Lines lines) {
    std::vector<CellView> out;
    out.reserve(cells.size());
    std::vector<const TextSpan*> spans;
    for (const auto& cell : cells) {
        spans.clear();
        for (const auto& [li, si] : cell.spans) {
            // Span references are pairs of line index and span index. Both are checked, and null
            // lines passed over, before a pointer is taken. The pointers lead into lines, which
            // must stay alive while they are used.
            if (li < lines.size() && lines[li] != nullptr && si < lines[li]->spans.size())
                spans.push_back(&lines[li]->spans[si]);
        }
        out.push_back(CellView::of(pdf_engine::tables::cell_text(lines, cell.spans), cell.row, cell.col, cell.row_span,
                                   cell.col_span, spans_box(spans), spans));
    }
    return out;
}

// Looks at rows [first, end), clipped to the rows that exist, for one whose text opens with
// "continu" after spaces, hyphens and em dashes, as in "- Continued". An empty range gives false.
bool continu_lead_nearby(std::span<const Row> rows, std::size_t first, std::size_t end, Lines lines) {
    for (std::size_t r = first; r < end && r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::string text;
        // A row that reaches past the lines contributes no text and then fails the length test
        // below.
        if (row.end <= lines.size()) {
            bool lead = true;
            for (std::size_t li = row.start; li < row.end; ++li) {
                if (lines[li] == nullptr) continue;
                for (const TextSpan& s : lines[li]->spans) {
                    if (!lead) text += ' ';
                    lead = false;
                    text += chars::trim(s.text);
                }
            }
        }
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto d = chars::decode_at(rest, 0);
            if (!chars::is_whitespace(d.c) && d.c != U'-' && d.c != U'\u2014') break;
            // Removes a whole decoded character, since an em dash takes several bytes.
            rest.remove_prefix(d.len);
        }
        if (rest.size() < 7) continue;
        // The cut is by bytes and may split a multi-byte character. That does no harm, because the
        // result is compared with plain ASCII.
        std::string head(rest.substr(0, 7));
        for (char& c : head) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (head == "continu") return true;
    }
    return false;
}

// Gives nothing without cells or columns. Past those checks the area is at least 1, as grid_of
// counts at least one row for any cell, so the division is defined. Caption distances are measured
// from the bbox passed in, not from the cell union stored in s.bbox.
std::optional<TableStats> table_stats(std::span<const CellView> cells, Box bbox,
                                      std::span<const CaptionMarker> captions, double em) {
    if (cells.empty()) return std::nullopt;
    const Grid g = grid_of(cells);
    if (g.cols == 0) return std::nullopt;
    TableStats s;
    s.rows = g.rows;
    s.cols = g.cols;
    s.cells = cells.size();
    const double area = static_cast<double>(g.rows) * static_cast<double>(g.cols);
    // A grid of 4 by 3 with 9 slots covered gives 0.25. Overlapping cells can push covered past
    // the area, hence the floor at 0.
    s.empty_frac = std::max(area - static_cast<double>(g.covered), 0.0) / area;

    Box u = EMPTY_UNION;
    for (const CellView& c : cells) unite(u, c.bbox);
    s.bbox = valid(u) ? u : bbox;

    std::vector<std::size_t> counts;
    s.median_alnum = median_alnum_of(cells, counts);
    // A set, so that several labels in one row count as one row, while continu_row0 adds up the
    // hits themselves.
    std::set<std::uint16_t> continu_rows;
    for (const CellView& c : cells) {
        std::size_t run = 0;
        for (const char32_t ch : chars::decode(c.text)) {
            // Anything that is not a letter ends the run, so "ab1cde" yields 3. The run also
            // starts afresh in each cell.
            run = chars::is_alphabetic(ch) ? run + 1 : 0;
            s.max_alpha_run = std::max(s.max_alpha_run, run);
        }
        const std::size_t k = c.continu();
        if (c.row == 0) s.continu_row0 += k;
        if (k != 0) continu_rows.insert(c.row);
    }
    s.continu_rows = continu_rows.size();

    if (!captions.empty()) {
        std::size_t best = 0;
        double best_gap = vertical_gap(captions[0].second, bbox);
        for (std::size_t k = 1; k < captions.size(); ++k) {
            const double gap = vertical_gap(captions[k].second, bbox);
            // The comparison is strict, so of several captions at the same distance the first one
            // is kept.
            if (gap < best_gap || (std::isnan(best_gap) && !std::isnan(gap))) {
                best = k;
                best_gap = gap;
            }
        }
        const Box& cap = captions[best].second;
        // dx runs from centre to centre and is positive when the caption lies to the right. dy
        // runs between the facing edges: negative when the caption lies below the box's lower y
        // edge, positive above the upper one, 0 when they share height.
        const double dx = (cap[0] + cap[2]) / 2.0 - (bbox[0] + bbox[2]) / 2.0;
        double dy = 0.0;
        if (cap[3] < bbox[1]) {
            dy = cap[3] - bbox[1];
        } else if (cap[1] > bbox[3]) {
            dy = cap[1] - bbox[3];
        }
        s.caption_marker = std::array{dx, dy, em};
    }
    return s;
}

CellFacts cell_facts(std::span<const CellView> cells) {
    const Grid g = grid_of(cells);
    const std::size_t area = g.rows * g.cols;
    CellFacts f;
    // Sparse means that less than two thirds of the slots are covered, worked out in whole
    // numbers. Of 12 slots, 7 covered is sparse (21 < 24) and 8 is not (24 < 24 fails).
    f.sparse = g.covered < area && 3 * g.covered < 2 * area;
    std::vector<std::size_t> counts;
    // Has to run before short_counts, as it is what fills and sorts counts.
    f.median_alnum = median_alnum_of(cells, counts);
    f.short_cells = short_counts(counts);
    f.long_word = std::any_of(cells.begin(), cells.end(), [](const CellView& c) { return c.long_word; });
    return f;
}

// The number of rows comes from the caller and may exceed what the cells reach, so rows without
// cells count as holes. The limits for holes and short cells equal those in
// tables::fragmentary_cells; changing one side alone makes the trace disagree with the veto.
Verdict fig_verdict(std::span<const CellView> cells, std::size_t rows, Box bbox,
                    std::span<const CaptionMarker> captions, double em, bool continued) {
    if (cells.empty() || rows == 0) return "no_cells";
    const Grid g = grid_of(cells);
    if (g.cols == 0) return "no_columns";
    const std::size_t slots = rows * g.cols;
    if (g.covered >= slots) return "dense";
    // With 6 rows and 3 columns there are 18 slots: 12 covered stops here (36 >= 36), while 11
    // goes on.
    if (3 * g.covered >= 2 * slots) return "holes<=third";
    // The median call below is made for its side effect of filling and sorting counts; its result
    // is not needed.
    std::vector<std::size_t> counts;
    (void)median_alnum_of(cells, counts);
    if (!short_counts(counts)) return "median>3";
    // The caption result is held back, because a failure is waived when continued is set or when
    // two or more labels all sit in row 0.
    const Verdict reason = caption_test(bbox, captions, em);
    // Continued-panel labels make the veto fire even without a caption.
    if (reason && !continued && (continu_total(cells) < 2 || continu_outside_row0(cells))) return reason;
    return std::nullopt;
}

Verdict region_verdict(std::span<const CellView> cells, const CellFacts& facts, Box bbox,
                       std::span<const CaptionMarker> captions, double em) {
    return region_rules(cells, facts, bbox, captions, em, false);
}

// Differs from region_verdict in one rule: with fewer than two "continu" hits the grid must also
// be sparse.
Verdict demote_verdict(std::span<const CellView> cells, const CellFacts& facts, Box bbox,
                       std::span<const CaptionMarker> captions, double em) {
    return region_rules(cells, facts, bbox, captions, em, true);
}

// Builds the line as key=value fields separated by spaces, without a newline, which emit adds.
// Absent optional values print as "-", except the caption marker, which prints "none".
std::string table_line(std::size_t page, const TableStats& s, std::uint8_t origin, Verdict fig, Verdict region,
                       Verdict demote, const TableFeatures& f) {
    std::string line = fmt::format("TABLE page={} bbox=[{} {} {} {}] rows={} cols={} cells={} origin={}", page,
                                   fixed(s.bbox[0], 1), fixed(s.bbox[1], 1), fixed(s.bbox[2], 1), fixed(s.bbox[3], 1),
                                   s.rows, s.cols, s.cells, origin_word(origin));
    line += fmt::format(" median_alnum={} max_alpha_run={} empty_frac={} continu_row0={} continu_rows={}",
                        s.median_alnum, s.max_alpha_run, fixed(s.empty_frac, 2), s.continu_row0, s.continu_rows);
    line += " caption_marker=";
    if (s.caption_marker) {
        const auto& m = *s.caption_marker;
        line += fmt::format("{},{},{}", fixed(m[0], 1), fixed(m[1], 1), fixed(m[2], 1));
    } else {
        line += "none";
    }
    line += fmt::format(" fig_veto={} region_veto={} demote={}", verdict_text(fig), verdict_text(region),
                        verdict_text(demote));
    std::string_view forced = "-";
    // Origin 4 is the place of "learned-forced" in origin_word, and the two have to move together.
    // Other origins print "-".
    if (origin == 4) {
        forced = f.forced == 0 ? "lattice" : (f.forced == 2 || f.forced == 255) ? "other" : "judged-not-one-table";
    }
    line += fmt::format(" judge_p={} forced={} rules_h={} rules_v={} ruled_frac={}", or_dash(f.judge_p), forced,
                        or_dash(f.rules_h), or_dash(f.rules_v), or_dash(f.ruled_frac));
    line += fmt::format(" ocr_text={} fonts={} num_frac={} word_frac={} cols_aligned={} page_tables={} drawing_ops={}",
                        fixed(f.ocr_text, 2), f.fonts, fixed(f.num_frac, 2), fixed(f.word_frac, 2),
                        fixed(f.cols_aligned, 2), or_dash(f.page_tables), or_dash(f.drawing_ops));
    line += fmt::format(
        " cand_forced_noruling={} cand_forced_lowjudge={} cand_ocr_drawings={} cand_unaligned_cols={}"
        " cand_drawing_dense={} cand_single_strip={} cand_wordless={} cand_ocr_only={}",
        f.cand_forced_noruling, f.cand_forced_lowjudge, f.cand_ocr_drawings, f.cand_unaligned_cols,
        f.cand_drawing_dense, f.cand_single_strip, f.cand_wordless, f.cand_ocr_only);
    // Words the outcome of the rule; nothing is withdrawn here. Without the cand_drawing_dense
    // trigger the table is kept, and so it is when ruled_frac is unknown. With both, a fraction of
    // 0.59 prints "withdrawn" and 0.6 prints "kept:ruled".
    std::string_view rule_a;
    if (f.cand_drawing_dense == 0) {
        rule_a = "kept:no-trigger";
    } else if (!f.ruled_frac) {
        rule_a = "kept:ruled-unknown";
    } else {
        rule_a = *f.ruled_frac < 0.6 ? "withdrawn" : "kept:ruled";
    }
    line += fmt::format(" rule_a={}", rule_a);
    return line;
}

void emit(std::size_t page, const TableStats& stats, std::uint8_t origin, Verdict fig, Verdict region, Verdict demote,
          const TableFeatures& features) {
    // Tested here as well as in the callers, so a direct call also prints nothing while the trace
    // is off.
    if (!enabled()) return;
    std::string line = table_line(page, stats, origin, fig, region, demote, features);
    line += '\n';
    // One write, so that lines of different threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Keeps the order of the blocks, which decides between equally near captions in table_stats.
std::vector<CaptionMarker> markers_of(std::span<const pdf_engine::blocks::Block> blocks, std::size_t page) {
    std::vector<CaptionMarker> out;
    for (const auto& b : blocks) {
        if (b.page == page && pdf_engine::tables::is_figure_caption(b.text)) out.emplace_back(b.text, b.bbox);
    }
    return out;
}

void emit_run(std::size_t page, std::span<const pdf_engine::blocks::Block> run,
              std::span<const pdf_engine::blocks::Block> blocks, std::optional<PageEvidence> evidence) {
    if (!enabled()) return;
    // The run has one origin if all its cells agree, and 0 ("other") if they differ: 4, 4, 5 gives
    // 0. Once reset it stays 0, since a later nonzero origin differs from 0 and resets it again.
    std::uint8_t origin = run.empty() ? 0 : run.front().table_origin;
    for (const auto& b : run) {
        if (b.table_origin != origin) origin = 0;
    }
    std::vector<const pdf_engine::blocks::Block*> refs;
    refs.reserve(run.size());
    for (const auto& b : run) refs.push_back(&b);
    emit_cells(page, refs, blocks, origin, evidence);
}

void emit_cells(std::size_t page, std::span<const pdf_engine::blocks::Block* const> cells,
                std::span<const pdf_engine::blocks::Block> blocks, std::uint8_t origin,
                std::optional<PageEvidence> evidence) {
    if (!enabled()) return;
    const std::vector<CellView> views = views_of_blocks(cells);
    Box box = EMPTY_UNION;
    for (const CellView& v : views) unite(box, v.bbox);
    // Without cells the box is still EMPTY_UNION and the function ends here, so heights below has
    // at least one element to index.
    if (!std::isfinite(box[0]) || !(box[2] > box[0]) || box[3] < box[1]) return;
    const Grid g = grid_of(views);

    // The em: the upper median of the cell heights, in total order.
    std::vector<double> heights;
    for (const CellView& v : views) heights.push_back(v.bbox[3] - v.bbox[1]);
    // std::sort requires a strict weak ordering, which a bare < does not provide once a height is
    // NaN.
    std::sort(heights.begin(), heights.end(), [](double a, double b) {
        // NaN sorts above everything, like a total order over positive NaNs.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    // For heights 8, 10, 12 and 14 this picks 12.
    const double em = heights[heights.size() / 2];

    const std::vector<CaptionMarker> captions = markers_of(blocks, page);
    const auto stats = table_stats(views, box, captions, em);
    if (!stats) return;
    // The last argument is false because no neighbouring rows are searched here; labels inside the
    // cells can still stand in for a caption.
    const Verdict fig = fig_verdict(views, g.rows, box, captions, em, false);
    const CellFacts facts = cell_facts(views);
    const Verdict region = region_verdict(views, facts, box, captions, em);
    const Verdict demote = demote_verdict(views, facts, box, captions, em);

    // Counts table starts on the page. A cell opens a new table unless the block before it was a
    // cell with a smaller (row, col): (0,0), (0,1), (1,0), (0,0) makes two tables. Any other block
    // resets prev to null and so ends a table; blocks of other pages are passed over without
    // ending one.
    std::size_t page_tables = 0;
    const pdf_engine::blocks::TableCell* prev = nullptr;
    for (const auto& b : blocks) {
        if (b.page != page) continue;
        const auto* cell = std::get_if<pdf_engine::blocks::TableCell>(&b.kind);
        if (cell != nullptr && !(prev != nullptr && std::pair{prev->row, prev->col} < std::pair{cell->row, cell->col}))
            ++page_tables;
        prev = cell;
    }

    const TableFeatures features =
        table_features(views, {}, g.rows, g.cols, stats->bbox, origin, page_tables, evidence, std::nullopt);
    emit(page, *stats, origin, fig, region, demote, features);
}

void emit_candidate(std::uint8_t origin, const pdf_engine::tables::Table& table, Lines lines, std::span<const Row> rows,
                    pdf_engine::tables::Rules rules) {
    // A candidate carries no page number of its own, so it is taken from TRACE_PAGE, and nothing
    // is printed while that is unset.
    if (!enabled() || !TRACE_PAGE) return;
    const std::size_t page = *TRACE_PAGE;
    const std::vector<CellView> views = views_of_candidate(table.cells, lines);
    // Guards the indexing of rows below. An empty range passes, but leaves the box unset and ends
    // at the box check.
    if (table.end_row < table.first_row || table.end_row > rows.size()) return;

    Box box{INF, INF, -INF, -INF};
    double em = 0.0;
    for (std::size_t r = table.first_row; r < table.end_row; ++r) {
        const Row& row = rows[r];
        box[0] = fmin2(box[0], row.x0);
        box[2] = fmax2(box[2], row.x1);
        // top and bottom are taken in either order, so the box comes out upright whichever is
        // larger.
        box[1] = fmin2(box[1], fmin2(row.top, row.bottom));
        box[3] = fmax2(box[3], fmax2(row.top, row.bottom));
        // The em is the largest row size here, while emit_cells takes a median of cell heights, so
        // the 12 em reach can differ between the two for the same table.
        em = fmax2(em, row.size);
    }
    em = fmax2(em, TINY);
    if (!std::isfinite(box[0]) || !(box[2] > box[0]) || box[3] < box[1]) return;

    std::vector<CaptionMarker> captions;
    std::vector<const TextSpan*> spans;
    for (const auto* line : lines) {
        if (line == nullptr) continue;
        std::string text = line->text();
        if (!pdf_engine::tables::is_figure_caption(text)) continue;
        spans.clear();
        for (const TextSpan& s : line->spans) spans.push_back(&s);
        captions.emplace_back(std::move(text), spans_box(spans));
    }

    const auto stats = table_stats(views, box, captions, em);
    if (!stats) return;

    const std::size_t n = rows.size();
    // Looks at up to two rows on either side. A table on rows [5, 9) checks rows 3 and 4, then 9
    // and 10; at the edges of the page the ranges shrink.
    const bool continued =
        !table.cells.empty() &&
        (continu_lead_nearby(rows, table.first_row >= 2 ? table.first_row - 2 : 0, table.first_row, lines) ||
         continu_lead_nearby(rows, table.end_row, std::min(table.end_row + 2, n), lines));

    // Taken from the table's row range rather than from its cells, so a row without cells still
    // adds empty slots to the verdict.
    const std::size_t nrows = table.end_row - table.first_row;
    const Verdict fig = fig_verdict(views, nrows, box, captions, em, continued);
    const CellFacts facts = views.empty() ? CellFacts{} : cell_facts(views);
    const Verdict region = region_verdict(views, facts, box, captions, em);
    const Verdict demote = demote_verdict(views, facts, box, captions, em);

    const std::size_t cols = grid_of(views).cols;
    const Box& b = stats->bbox;
    std::size_t rules_given = 0;
    for (const auto& rule : rules) {
        // A rule may lie up to half a unit outside the box: with a lower edge at 100, a rule at
        // 99.6 counts and one at 99.4 does not. Its ends may come in either order, hence the min
        // and max.
        const bool level = b[1] - 0.5 <= rule.y && rule.y <= b[3] + 0.5;
        const bool across = std::min(rule.x0, rule.x1) < b[2] && std::max(rule.x0, rule.x1) > b[0];
        rules_given += level && across ? 1 : 0;
    }
    const TableFeatures features =
        table_features(views, {}, nrows, cols, b, origin, std::nullopt, std::nullopt, rules_given);
    emit(page, *stats, origin, fig, region, demote, features);
}

}  // namespace pdf_engine::table_trace
