// Laying a run of rows out on a grid of columns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "pdf_engine/tables/tables.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::tables {

namespace {

using pdf_engine::text::layout_detail::TINY;

using pdf_engine::text::layout_detail::fmax2;  // a NaN operand loses
using pdf_engine::text::layout_detail::fmin2;

// The wide gaps between consecutive segments of a row, measured with the
// row's own type size.
std::vector<Interval> gutters(const Row& row, std::span<const Segment> segs) {
    std::vector<Interval> out;
    const double wide = 3.0 * fmax2(row.size, TINY);
    for (std::size_t k = 0; k + 1 < segs.size(); ++k) {
        if (segs[k + 1].x0 - segs[k].x1 >= wide) out.emplace_back(segs[k].x1, segs[k + 1].x0);
    }
    return out;
}

// A column whose words are set flush left and whose figures flush right
// shows white down its middle wherever no row holds both: each row has a
// text on one side of that white or the other, hardly ever on both, while
// neighbouring columns hold texts side by side in most rows. Such a split
// is closed again, the clearest first, when it shows that setting: the
// texts alone on the left start at one edge and those alone on the right
// end at one edge (two stacked tables with other columns do not).
void merge_split_columns(std::vector<Column>& cols, std::span<const std::vector<Segment>> segs) {
    // A segment reaches a column it overlaps by more than a point; reaching
    // only one of the two, it counts there when it mostly lies there (a
    // text of a column further out may run a little way in).
    constexpr double TOUCH = 1.0;
    const auto overlap = [](const Segment& s, const Column& c) { return fmin2(s.x1, c.second) - fmax2(s.x0, c.first); };
    // At least half of the values lie within a point of one of them: a
    // centred header cell among them does not move the edge.
    const auto flush = [](std::vector<double>& xs) {
        if (xs.empty()) return false;
        std::sort(xs.begin(), xs.end());
        std::size_t best = 0;
        for (std::size_t i = 0, j = 0; i < xs.size(); ++i) {
            while (xs[i] - xs[j] > 1.0) ++j;
            best = std::max(best, i - j + 1);
        }
        return 2 * best >= xs.size();
    };
    while (cols.size() >= 2) {
        std::optional<std::size_t> worst;
        double worst_share = 1.0;
        for (std::size_t k = 0; k + 1 < cols.size(); ++k) {
            std::size_t both = 0;
            std::vector<double> starts;
            std::vector<double> ends;
            for (const auto& row : segs) {
                const Segment* l = nullptr;
                const Segment* r = nullptr;
                bool across = false;
                for (const Segment& s : row) {
                    const double oa = overlap(s, cols[k]);
                    const double ob = overlap(s, cols[k + 1]);
                    const bool a = oa > TOUCH;
                    const bool b = ob > TOUCH;
                    const double half = 0.5 * (s.x1 - s.x0);
                    if (a && b) {
                        // A text set flush left that runs past the split
                        // is a text of the left side; one reaching beyond
                        // both columns says nothing of them.
                        if (s.x0 >= cols[k].first - TOUCH && s.x1 <= cols[k + 1].second + TOUCH) {
                            if (l == nullptr) l = &s;
                        } else {
                            across = true;
                        }
                        continue;
                    }
                    if (a && oa >= half && l == nullptr) l = &s;
                    if (b && ob >= half) r = &s;
                }
                if (across) continue;
                if (l != nullptr && r != nullptr) {
                    ++both;
                } else if (l != nullptr) {
                    starts.push_back(l->x0);
                } else if (r != nullptr) {
                    ends.push_back(r->x1);
                }
            }
            const std::size_t left_only = starts.size();
            const std::size_t right_only = ends.size();
            const std::size_t rows = both + left_only + right_only;
            if (left_only < 2 || right_only < 2 || rows == 0) continue;
            if (!flush(starts) || !flush(ends)) continue;
            const double share = static_cast<double>(both) / static_cast<double>(rows);
            if (share <= 0.15 && (!worst || share < worst_share)) {
                worst = k;
                worst_share = share;
            }
        }
        if (!worst) return;
        cols[*worst].second = cols[*worst + 1].second;
        cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(*worst) + 1);
    }
}

}  // namespace

// Two cuts at least each stand in the white between two segments of each
// of two neighbouring rows: columns that the cuts found where white space
// is too narrow to show them. One such boundary alone is too often a
// column of markers, line numbers or section numbers before their text.
bool cuts_agree(std::span<const std::vector<Segment>> segs, std::span<const double> cuts) {
    // How far a segment may reach past the cut: cuts stand just before the
    // edge they were found at.
    constexpr double TOUCH = 0.5;
    const auto parted = [&](std::span<const Segment> row, double x) {
        for (std::size_t k = 0; k + 1 < row.size(); ++k)
            if (row[k].x1 <= x + TOUCH && x - TOUCH <= row[k + 1].x0) return true;
        return false;
    };
    std::size_t agreeing = 0;
    for (const double x : cuts) {
        for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
            if (parted(segs[i], x) && parted(segs[i + 1], x)) {
                ++agreeing;
                break;
            }
        }
        if (agreeing >= 2) return true;
    }
    return false;
}

// Two neighbouring rows with overlapping wide gaps are the first sign of
// columns.
bool gutters_agree(std::span<const Row> rows, std::span<const std::vector<Segment>> segs) {
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const auto upper = gutters(rows[i], segs[i]);
        if (upper.empty()) continue;
        const auto lower = gutters(rows[i + 1], segs[i + 1]);
        for (const auto& [p0, p1] : upper) {
            for (const auto& [q0, q1] : lower) {
                if (q1 > p0 && p1 > q0) return true;
            }
        }
    }
    return false;
}

// The columns of a run: x intervals that most rows leave empty and that are
// wide enough become the boundaries between columns. Empty when the run
// does not split into at least two columns.
std::vector<Column> column_bounds(std::span<const Row> rows, std::span<const std::vector<Segment>> segs,
                                  std::span<const double> cuts) {
    const std::size_t n = rows.size();
    double size = 0.0;
    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    for (const Row& row : rows) {
        size = fmax2(size, row.size);
        left = fmin2(left, row.x0);
        right = fmax2(right, row.x1);
    }
    if (!std::isfinite(left) || !(right > left)) return {};

    std::vector<double> raw{left, right};
    for (const auto& row_segs : segs) {
        for (const Segment& s : row_segs) {
            raw.push_back(fmax2(s.x0, left));
            raw.push_back(fmin2(s.x1, right));
        }
    }
    std::erase_if(raw, [&](double v) { return !(left <= v && v <= right); });
    std::sort(raw.begin(), raw.end());
    std::vector<double> edges;
    for (const double v : raw) {
        if (edges.empty() || !(v - edges.back() < 1e-6)) edges.push_back(v);
    }
    if (edges.size() < 2) return {};

    const std::size_t required =
        std::min(n, std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(0.75 * static_cast<double>(n)))));
    const double min_gap = 1.5 * fmax2(size, TINY);
    // hits[k]: rows with a segment overlapping the interval between edges k
    // and k + 1 (segment x0 < e[k+1] and x1 > e[k]). A segment overlaps a
    // contiguous range of intervals, found by binary search, so a run costs
    // a sort per row instead of intervals × segments.
    const std::size_t intervals = edges.size() - 1;
    std::vector<std::ptrdiff_t> delta(intervals + 1, 0);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& row_segs : segs) {
        ranges.clear();
        for (const Segment& s : row_segs) {
            if (std::isnan(s.x0) || std::isnan(s.x1)) continue;
            // First interval whose right edge lies beyond x0, one past the
            // last whose left edge lies before x1.
            const auto above = std::upper_bound(edges.begin(), edges.end(), s.x0) - edges.begin();
            const std::size_t lo = above == 0 ? 0 : static_cast<std::size_t>(above - 1);
            const auto below = std::lower_bound(edges.begin(), edges.end(), s.x1) - edges.begin();
            const std::size_t hi = std::min(static_cast<std::size_t>(below), intervals);
            if (lo < hi) ranges.emplace_back(lo, hi);
        }
        std::sort(ranges.begin(), ranges.end());
        // Each row counts once per interval, however many of its segments
        // overlap it.
        std::size_t covered_to = 0;
        for (const auto& [lo, hi] : ranges) {
            const std::size_t from = std::max(lo, covered_to);
            if (from >= hi) continue;
            ++delta[from];
            --delta[hi];
            covered_to = hi;
        }
    }
    std::vector<Interval> gaps;
    // The first interval of the white run being followed; NO_RUN when none is.
    constexpr std::size_t NO_RUN = static_cast<std::size_t>(-1);
    std::size_t run_start = NO_RUN;
    std::ptrdiff_t hits = 0;
    for (std::size_t k = 0; k < intervals; ++k) {
        hits += delta[k];
        const std::size_t empty_rows = n - static_cast<std::size_t>(hits);
        const bool white = empty_rows >= required;
        if (white && run_start == NO_RUN) run_start = k;
        const bool closes = run_start != NO_RUN && (!white || k + 2 == edges.size());
        if (closes) {
            const std::size_t last = white ? k + 1 : k;
            const double g0 = edges[run_start];
            const double g1 = edges[last];
            const bool cut = std::any_of(cuts.begin(), cuts.end(), [&](double x) { return g0 <= x && x <= g1; });
            if (g1 - g0 >= min_gap || cut) gaps.emplace_back(g0, g1);
            run_start = NO_RUN;
        }
    }

    std::vector<Column> cols;
    double cur = left;
    for (const auto& [a, b] : gaps) {
        if (cur >= a) {
            cur = fmax2(cur, b);
        } else if (b >= right) {
            break;
        } else {
            // A cut in the white marks where the boundary runs: the white
            // beside a flush-right figure reaches far into the next column.
            double mid = (a + b) / 2.0;
            for (const double x : cuts) {
                if (a <= x && x <= b) mid = x;
            }
            cols.emplace_back(cur, mid);
            cur = mid;
        }
    }
    if (right > cur) cols.emplace_back(cur, right);
    merge_split_columns(cols, segs);
    if (cols.size() < 2) return {};
    return cols;
}

// The columns a lone segment overlaps, as (first, count); none when it
// overlaps no column.
std::optional<std::pair<std::size_t, std::size_t>> covered(const Segment& seg, std::span<const Column> cols) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (cols[c].second > seg.x0 && seg.x1 > cols[c].first) {
            if (!first) first = c;
            last = c;
        }
    }
    if (!first) return std::nullopt;
    return std::pair{*first, last - *first + 1};
}

namespace {

// Column claims of the segments of one row, by overlap; with `centres`,
// a column in which some segment's centre lies goes to one of those (the
// one overlapping it most), and only the others by overlap alone.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> claims_of(std::span<const Segment> segs,
                                                                          std::span<const Column> cols, bool centres) {
    std::vector<std::optional<std::size_t>> claims(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) {
        double best = 0.0;
        bool centred = false;
        for (std::size_t k = 0; k < segs.size(); ++k) {
            const double overlap = fmin2(segs[k].x1, cols[c].second) - fmax2(segs[k].x0, cols[c].first);
            const double mid = (segs[k].x0 + segs[k].x1) / 2.0;
            const bool in = centres && cols[c].first <= mid && mid < cols[c].second;
            if (!(overlap > 0.0)) continue;
            // A segment covering half of a column it is not centred in is
            // no header reaching into it but holds it: nothing to rescue.
            if (centres && !in && overlap >= 0.5 * (cols[c].second - cols[c].first)) return std::nullopt;
            if (centred && !in) continue;
            if (!claims[c] || overlap > best || (in && !centred)) {
                claims[c] = k;
                best = overlap;
                centred = in;
            }
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(segs.size());
    for (std::size_t k = 0; k < segs.size(); ++k) {
        std::optional<std::size_t> first;
        std::size_t count = 0;
        std::size_t last = 0;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (claims[c] != k) continue;
            if (!first) first = c;
            last = c;
            ++count;
        }
        if (!first || last - *first + 1 != count) return std::nullopt;
        out.emplace_back(*first, count);
    }
    return out;
}

}  // namespace

// Each column goes to the segment of the row that overlaps it most (the
// earlier one on a tie). Returns (first column, count) per segment; none
// when a segment claims nothing or claims columns that are not neighbours.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> claim_columns(std::span<const Segment> segs,
                                                                              std::span<const Column> cols) {
    // A header cell centred over its column can reach further into the
    // next one than that column's own short text does, and then take it;
    // when overlap alone leaves a segment without a column, each segment
    // first keeps the column its centre lies in.
    // A text over half the table's width (a contents line up to its page
    // number) is no such header.
    if (auto claims = claims_of(segs, cols, false)) return claims;
    if (cols.empty()) return std::nullopt;
    const double width = cols.back().second - cols.front().first;
    if (std::any_of(segs.begin(), segs.end(), [&](const Segment& s) { return !(s.x1 - s.x0 <= 0.5 * width); }))
        return std::nullopt;
    return claims_of(segs, cols, true);
}

std::optional<BorderedGrid> bordered_columns(std::span<const Row> rows, std::span<const std::vector<Segment>> segs,
                                             Walls walls) {
    constexpr double SLACK = 1.0;
    const std::size_t n = rows.size();
    if (walls.size() != n || segs.size() != n) return std::nullopt;
    // The column edges: every row's borders, those within SLACK of each
    // other taken as one.
    std::vector<double> all;
    for (std::size_t r = 0; r < n; ++r) {
        if (segs[r].empty()) continue;
        if (walls[r].empty()) return std::nullopt;
        all.insert(all.end(), walls[r].begin(), walls[r].end());
    }
    std::sort(all.begin(), all.end());
    std::vector<double> edges;
    for (const double x : all) {
        if (edges.empty() || x - edges.back() > SLACK) edges.push_back(x);
    }
    if (edges.size() < 3 || edges.size() - 1 > MAX_CELL_INDEX) return std::nullopt;
    const auto edge_of = [&](double x) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < edges.size(); ++k) {
            if (std::abs(edges[k] - x) < std::abs(edges[best] - x)) best = k;
        }
        return best;
    };

    BorderedGrid out;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) out.columns.emplace_back(edges[k], edges[k + 1]);
    out.claims.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        const auto& row_walls = walls[r];
        std::size_t prev_first = 0;
        std::size_t prev_end = 0;
        for (std::size_t k = 0; k < segs[r].size(); ++k) {
            const Segment& s = segs[r][k];
            // The borders closing the segment in: the last at or left of its
            // start and the first at or right of its end.
            std::optional<double> lw;
            std::optional<double> rw;
            for (const double w : row_walls) {
                if (w <= s.x0 + SLACK) lw = w;
                if (!rw && w >= s.x1 - SLACK) rw = w;
            }
            if (!lw || !rw) return std::nullopt;
            const std::size_t a = edge_of(*lw);
            const std::size_t b = edge_of(*rw);
            if (b <= a) return std::nullopt;
            // Segments of one box share its cell; boxes never overlap.
            if (k > 0 && a == prev_first && b == prev_end) {
                out.claims[r].emplace_back(a, b - a, std::get<2>(out.claims[r].back()));
                continue;
            }
            if (k > 0 && a < prev_end) return std::nullopt;
            out.claims[r].emplace_back(a, b - a, k);
            prev_first = a;
            prev_end = b;
        }
    }
    return out;
}

std::optional<std::vector<Interval>> row_rule(const Row& upper, const Row& lower, Rules rules) {
    std::vector<const pdf_engine::text::HorizontalRule*> between;
    for (const auto& rule : rules) {
        if (lower.top <= rule.y && rule.y <= upper.bottom && rule.x1 > rule.x0) between.push_back(&rule);
    }
    if (between.empty()) return std::nullopt;
    std::stable_sort(between.begin(), between.end(), [](const auto* a, const auto* b) { return a->y < b->y; });

    const double tolerance = fmax2(fmax2(upper.size, lower.size), TINY) * 0.25;
    const double t = fmin2(upper.x0, lower.x0);
    const double l = fmax2(upper.x1, lower.x1);
    const double width = fmax2(l - t, TINY);

    std::optional<std::vector<Interval>> best;
    double best_coverage = 0.0;
    std::size_t k = 0;
    while (k < between.size()) {
        std::size_t end = k + 1;
        while (end < between.size() && between[end]->y - between[end - 1]->y <= tolerance) ++end;
        std::vector<Interval> spans;
        for (std::size_t m = k; m < end; ++m) spans.emplace_back(between[m]->x0, between[m]->x1);
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Interval& a, const Interval& b) { return a.first < b.first; });
        std::vector<Interval> merged;
        for (const auto& [x0, x1] : spans) {
            if (!merged.empty() && x0 <= merged.back().second) {
                merged.back().second = fmax2(merged.back().second, x1);
            } else {
                merged.emplace_back(x0, x1);
            }
        }
        double coverage = 0.0;
        for (const auto& [s, e] : merged) coverage += fmax2(fmin2(e, l) - fmax2(s, t), 0.0);
        if (!best || coverage > best_coverage) {
            best = std::move(merged);
            best_coverage = coverage;
        }
        k = end;
    }
    if (best_coverage / width >= 0.5) return best;
    return std::nullopt;
}

void merge_rows(std::vector<Cell>& cells, std::span<const Row> rows, std::span<const Column> columns, Rules rules) {
    if (rows.size() < 2) return;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto rule = row_rule(rows[i - 1], rows[i], rules);
        if (!rule) continue;
        const auto row = static_cast<std::uint16_t>(i);
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const auto [c0, c1] = columns[j];
            double ruled = 0.0;
            for (const auto& [s, e] : *rule) ruled += fmax2(fmin2(e, c1) - fmax2(s, c0), 0.0);
            if (ruled / fmax2(c1 - c0, TINY) >= 0.75) continue;
            const auto covers = [j](const Cell& cell) {
                return cell.col <= j && j < std::size_t{cell.col} + cell.col_span;
            };
            if (std::any_of(cells.begin(), cells.end(), [&](const Cell& c) { return c.row == row && covers(c); }))
                continue;
            for (Cell& cell : cells) {
                if (static_cast<std::uint16_t>(cell.row + cell.row_span) == row && covers(cell)) {
                    cell.row_span = static_cast<std::uint16_t>(cell.row_span + 1);
                    break;
                }
            }
        }
    }
}

void mark_header(std::vector<Cell>& cells, std::span<const Row> rows, Rules rules) {
    const std::size_t n = rows.size();
    if (n < 3) return;
    bool sole = row_rule(rows[0], rows[1], rules).has_value();
    for (std::size_t i = 1; sole && i + 1 < n; ++i) sole = !row_rule(rows[i], rows[i + 1], rules).has_value();
    std::size_t bold = 0;
    for (std::size_t i = 1; i < n; ++i) bold += rows[i].bold ? 1 : 0;
    const bool mark = rows[0].bold ? (sole || static_cast<double>(n - 1) * 0.5 > static_cast<double>(bold)) : sole;
    if (!mark) return;
    for (Cell& cell : cells) {
        if (cell.row == 0) cell.header = true;
    }
}

std::optional<Table> grid(std::span<const Row> rows, std::span<const std::vector<Segment>> segs, std::size_t first_row,
                          Rules rules, Walls walls, std::span<const double> cuts) {
    const std::size_t n = rows.size();
    if (n < 2 || segs.size() != n) return std::nullopt;
    // Cells count rows and columns in 16 bits; a larger grid cannot be
    // written down faithfully.
    if (n > MAX_CELL_INDEX) return std::nullopt;

    if (!gutters_agree(rows, segs) && !cuts_agree(segs, cuts)) {
        bool ruled = false;
        for (std::size_t i = 0; i + 1 < n && !ruled; ++i) ruled = row_rule(rows[i], rows[i + 1], rules).has_value();
        if (!ruled) return std::nullopt;
    }

    // Drawn cell borders around every row say where the columns are; the
    // white space between texts cannot tell a left-set label from a figure
    // set right in the same column.
    const std::optional<BorderedGrid> bordered = walls.empty() ? std::nullopt : bordered_columns(rows, segs, walls);
    const std::vector<Column> cols = bordered ? bordered->columns : column_bounds(rows, segs, cuts);
    if (cols.size() < 2 || cols.size() > MAX_CELL_INDEX) return std::nullopt;
    const std::size_t ncols = cols.size();

    std::vector<Cell> cells;
    for (std::size_t r = 0; r < n && bordered; ++r) {
        const auto& claims = bordered->claims[r];
        for (std::size_t k = 0; k < segs[r].size(); ++k) {
            const auto [col, span, box] = claims[k];
            if (box != k) {
                // A further segment of the box: its spans join the box's cell.
                auto& spans = cells.back().spans;
                spans.insert(spans.end(), segs[r][k].spans.begin(), segs[r][k].spans.end());
                continue;
            }
            cells.push_back(Cell{segs[r][k].spans, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(col), 1,
                                 static_cast<std::uint16_t>(span), false});
        }
    }
    for (std::size_t r = 0; r < n && !bordered; ++r) {
        const auto& row_segs = segs[r];
        if (row_segs.empty()) continue;
        const auto make = [&](const Segment& seg, std::size_t col, std::size_t span) {
            cells.push_back(Cell{seg.spans, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(col), 1,
                                 static_cast<std::uint16_t>(span), false});
        };
        if (row_segs.size() == 1) {
            const auto hit = covered(row_segs.front(), cols);
            if (!hit) return std::nullopt;
            make(row_segs.front(), hit->first, hit->second);
            continue;
        }
        const auto claims = claim_columns(row_segs, cols);
        if (!claims) return std::nullopt;
        for (std::size_t k = 0; k < row_segs.size(); ++k) make(row_segs[k], (*claims)[k].first, (*claims)[k].second);
    }

    std::size_t total = 0;
    for (const Cell& cell : cells) total += cell.col_span;
    const double slots = static_cast<double>(ncols) * static_cast<double>(n);
    if (static_cast<double>(total) < std::ceil(0.5 * slots)) return std::nullopt;
    if (std::all_of(cells.begin(), cells.end(), [&](const Cell& c) { return c.col_span == ncols; }))
        return std::nullopt;

    merge_rows(cells, rows, cols, rules);
    mark_header(cells, rows, rules);
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return std::pair{a.row, a.col} < std::pair{b.row, b.col};
    });

    std::vector<std::size_t> per_row(n, 0);
    for (const Cell& cell : cells) per_row[cell.row] += cell.col_span;
    const auto full = static_cast<std::size_t>(
        std::count_if(per_row.begin(), per_row.end(), [&](std::size_t s) { return s >= ncols; }));

    Table table;
    table.cells = std::move(cells);
    table.first_row = first_row;
    table.end_row = first_row + n;
    table.lone_rows = 0;
    table.fill = static_cast<double>(total) / std::max(slots, 1.0);
    table.skipped_rows = 0;
    table.full_rows = full;
    table.columns = ncols;
    table.source = 0;
    return table;
}

}  // namespace pdf_engine::tables
