#include "pdf_engine/tables/regrid.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::blocks {

namespace chars = text::chars;

namespace {

// Inside the anonymous namespace so that argument-dependent lookup of these
// names on a Block, from any other file, does not find them.
using table_cells::cell_of;
using table_cells::is_filled;
using table_cells::span_of;
using table_cells::trimmed;
using table_cells::union_into;

}  // namespace

namespace {

constexpr double ANCHOR_TOLERANCE = 6.0;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

double right_of(const TextSpan& s) { return s.x + std::max(s.width, 0.0); }

// The running right edge: a NaN edge leaves it as it was.
void reach_to(double& reach, const TextSpan& s) {
    const double r = right_of(s);
    if (!std::isnan(r) && !(reach >= r)) reach = r;
}

using Groups = std::vector<std::vector<std::size_t>>;

// The cell's text-bearing spans, left to right, split where the gap from
// the text so far exceeds twice the span's type size.
Groups groups_of(const Block& cell) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < cell.spans.size(); ++i)
        if (!trimmed(cell.spans[i].text).empty()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strong_order(cell.spans[a].x, cell.spans[b].x) == std::strong_ordering::less;
    });
    Groups groups;
    double reach = NEG_INF;
    for (std::size_t i : order) {
        const auto& s = cell.spans[i];
        if (!groups.empty() && s.x - reach < 2.0 * std::max(s.font_size, 1.0))
            groups.back().push_back(i);
        else
            groups.push_back({i});
        reach_to(reach, s);
    }
    return groups;
}

struct Extent {
    double left = std::numeric_limits<double>::infinity();
    double right = NEG_INF;
};

Extent extent_of(const Block& cell, const std::vector<std::size_t>& group) {
    Extent e;
    for (std::size_t i : group) {
        const auto& s = cell.spans[i];
        if (!std::isnan(s.x)) e.left = std::min(e.left, s.x);
        const double r = right_of(s);
        if (!std::isnan(r)) e.right = std::max(e.right, r);
    }
    return e;
}

bool straddles(const Block& cell, const Groups& groups, const std::vector<double>& anchors) {
    if (groups.size() != 1) return false;
    const auto e = extent_of(cell, groups.front());
    return std::any_of(anchors.begin() + 1, anchors.end(),
                       [&](double a) { return e.right > a && e.left < a - ANCHOR_TOLERANCE; });
}

Block piece_of(const Block& cell, const std::vector<std::size_t>& group, std::uint16_t row,
               const std::vector<double>& anchors) {
    Block b = cell;
    b.spans.clear();
    std::string text;
    double reach = NEG_INF;
    for (std::size_t i : group) {
        const auto& s = cell.spans[i];
        if (!text.empty() && s.x - reach > 0.15 * std::max(s.font_size, 1.0)) text.push_back(' ');
        text.append(s.text);
        reach_to(reach, s);
        b.spans.push_back(s);
    }
    b.text = std::string(trimmed(text));
    const auto e = extent_of(cell, group);
    b.bbox[0] = e.left;
    b.bbox[2] = e.right;
    const double x = cell.spans[group.front()].x;
    std::uint16_t col = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (x >= anchors[i] - ANCHOR_TOLERANCE) col = static_cast<std::uint16_t>(i);
    b.kind = TableCell{row == 0, row, col, 1, 1};
    return b;
}

bool ends_sentence(std::string_view t) {
    if (t.empty()) return false;
    const char c = t.back();
    return c == '.' || c == '!' || c == '?' || c == ':';
}

}  // namespace

std::vector<double> column_anchors(std::vector<double> lefts, std::size_t min_count) {
    std::stable_sort(lefts.begin(), lefts.end(),
                     [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    std::vector<double> anchors;
    std::size_t i = 0;
    while (i < lefts.size()) {
        std::size_t j = i + 1;
        while (j < lefts.size() && lefts[j] - lefts[i] <= ANCHOR_TOLERANCE) ++j;
        if (j - i >= min_count) anchors.push_back(lefts[i]);
        i = j;
    }
    return anchors;
}

Regridded regrid_one_column(std::vector<Block> cells) {
    const bool one_column = cells.size() >= 4 && std::all_of(cells.begin(), cells.end(), [](const Block& b) {
                                const auto* c = cell_of(b);
                                return c && c->col == 0 && c->col_span == 1;
                            });
    if (!one_column) return {{}, std::move(cells), {}};

    std::vector<Groups> groups;
    groups.reserve(cells.size());
    std::size_t multi = 0;
    for (const auto& c : cells) {
        groups.push_back(groups_of(c));
        if (groups.back().size() >= 2) ++multi;
    }
    if (multi < 4 || static_cast<double>(multi) < 0.5 * static_cast<double>(cells.size()))
        return {{}, std::move(cells), {}};

    std::vector<double> lefts;
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (groups[k].size() >= 2)
            for (const auto& g : groups[k]) lefts.push_back(cells[k].spans[g.front()].x);
    const std::size_t min_count = std::max<std::size_t>(3, (multi + 1) / 2);
    const auto anchors = column_anchors(std::move(lefts), min_count);
    if (anchors.size() < 2) return {{}, std::move(cells), {}};

    std::size_t first = 0;
    while (first < cells.size() && straddles(cells[first], groups[first], anchors)) ++first;
    std::size_t end = cells.size();
    while (end - 1 > first && straddles(cells[end - 1], groups[end - 1], anchors)) --end;
    const std::int64_t row0 = cell_of(cells[first])->row;

    std::vector<Block> grid;
    for (std::size_t k = first; k < end; ++k) {
        const auto row = static_cast<std::uint16_t>(std::max<std::int64_t>(0, cell_of(cells[k])->row - row0));
        for (const auto& g : groups[k]) grid.push_back(piece_of(cells[k], g, row, anchors));
    }
    std::stable_sort(grid.begin(), grid.end(), [](const Block& a, const Block& b) {
        return std::pair{cell_of(a)->row, cell_of(a)->col} < std::pair{cell_of(b)->row, cell_of(b)->col};
    });
    std::vector<Block> merged;
    for (auto& b : grid) {
        if (!merged.empty()) {
            auto& last = merged.back();
            const auto* lc = cell_of(last);
            const auto* bc = cell_of(b);
            if (lc->row == bc->row && lc->col == bc->col) {
                last.text.push_back(' ');
                last.text.append(b.text);
                if (!std::isnan(b.bbox[0]) && !(last.bbox[0] <= b.bbox[0])) last.bbox[0] = b.bbox[0];
                if (!std::isnan(b.bbox[2]) && !(last.bbox[2] >= b.bbox[2])) last.bbox[2] = b.bbox[2];
                last.spans.insert(last.spans.end(), std::make_move_iterator(b.spans.begin()),
                                  std::make_move_iterator(b.spans.end()));
                continue;
            }
        }
        merged.push_back(std::move(b));
    }

    std::vector<Block> head(std::make_move_iterator(cells.begin()),
                            std::make_move_iterator(cells.begin() + static_cast<std::ptrdiff_t>(first)));
    std::vector<Block> tail(std::make_move_iterator(cells.begin() + static_cast<std::ptrdiff_t>(end)),
                            std::make_move_iterator(cells.end()));
    return {join_as_paragraphs(std::move(head)), std::move(merged), join_as_paragraphs(std::move(tail))};
}

namespace {

// Per column number, the extreme value of one box edge over its
// single-column cells: the smallest left edge or the largest right edge.
enum class Edge { Left, Right };
std::vector<std::optional<double>> column_edges(std::span<const Block> blocks, Edge edge) {
    std::vector<std::optional<double>> edges;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c || span_of(c->col_span) != 1) continue;
        if (edges.size() <= c->col) edges.resize(std::size_t{c->col} + 1);
        const double x = edge == Edge::Left ? b.bbox[0] : b.bbox[2];
        const bool unset = b.bbox == text::Box{0.0, 0.0, 0.0, 0.0};
        if (!std::isfinite(x) || unset) continue;
        auto& entry = edges[c->col];
        entry = !entry ? x : edge == Edge::Left ? std::min(*entry, x) : std::max(*entry, x);
    }
    return edges;
}

}  // namespace

std::vector<std::optional<double>> column_lefts(std::span<const Block> blocks) {
    return column_edges(blocks, Edge::Left);
}

bool same_columns(std::span<const Block> a, std::span<const Block> b) {
    const auto la = column_lefts(a);
    const auto lb = column_lefts(b);
    if (la.size() < 2 || la.size() != lb.size()) return false;
    std::size_t known = 0;
    for (std::size_t i = 0; i < la.size(); ++i) {
        if (!la[i] || !lb[i]) continue;
        if (!(std::fabs(*la[i] - *lb[i]) <= ANCHOR_TOLERANCE)) return false;
        ++known;
    }
    return known >= 2;
}

namespace {

// Rows a table's cells take, spans read with 0 as 1; the top of its
// highest cell and the bottom of its lowest (NaN edges skipped).
struct TableExtent {
    std::uint32_t rows = 0;
    double top = NEG_INF;
    double bottom = std::numeric_limits<double>::infinity();
    bool header = false;
};

using Edges = std::vector<std::optional<double>>;

// Column by column the left edges or the right edges agree: a column of
// figures set flush right keeps its right edge while its widest entry, and
// so its left edge, changes from page to page.
bool edges_agree(const Edges& la, const Edges& ra, const Edges& lb, const Edges& rb) {
    if (la.size() < 2 || la.size() != lb.size()) return false;
    auto agree = [](const Edges& x, const Edges& y, std::size_t i) {
        return i < x.size() && i < y.size() && x[i] && y[i] && std::fabs(*x[i] - *y[i]) <= ANCHOR_TOLERANCE;
    };
    std::size_t known = 0;
    for (std::size_t i = 0; i < la.size(); ++i) {
        const bool measured = (la[i] && lb[i]) || (i < ra.size() && i < rb.size() && ra[i] && rb[i]);
        if (!measured) continue;
        if (!agree(la, lb, i) && !agree(ra, rb, i)) return false;
        ++known;
    }
    return known >= 2;
}

bool same_column_edges(std::span<const Block> a, std::span<const Block> b) {
    return edges_agree(column_lefts(a), column_edges(a, Edge::Right), column_lefts(b), column_edges(b, Edge::Right));
}

// Two parts of one table whose columns differ by one: a column split on
// one page only, or a column that one page leaves empty. When the wider
// part's columns, with exactly one boundary taken out, agree with the
// narrower part's, both are brought onto one grid: the wider part loses
// the boundary when a cell of its header (or of its first row, where no
// header is marked) spans it (the header repeated
// over the pages shows the two as one column), else the narrower part
// gains it, each of its cells in the column that boundary divides going to
// the side its box stands on. Returns whether the parts now share a grid;
// nothing changes otherwise. Where taking the boundary out would put two
// cells of a row in one column, the narrower part gains it instead.
bool regrid_extra_column(std::span<Block> a, std::span<Block> b) {
    // Each boundary is tried by taking it out of a copy of the edges, so
    // the search costs columns squared; no page holds a table of more
    // columns than this (under two points each on the widest paper), and a
    // malformed grid of tens of thousands would hold the pass for minutes.
    constexpr std::size_t MAX_COLUMNS = 512;
    const Edges la = column_lefts(a);
    const Edges lb = column_lefts(b);
    if (la.size() > MAX_COLUMNS || lb.size() > MAX_COLUMNS) return false;
    if (la.size() + 1 != lb.size() && lb.size() + 1 != la.size()) return false;
    const bool a_wider = la.size() > lb.size();
    const std::span<Block> wide = a_wider ? a : b;
    const std::span<Block> narrow = a_wider ? b : a;
    const Edges wl = a_wider ? la : lb;
    const Edges wr = column_edges(wide, Edge::Right);
    const Edges nl = a_wider ? lb : la;
    const Edges nr = column_edges(narrow, Edge::Right);
    if (nl.size() < 2) return false;

    // The boundary before wide column e, taken out.
    const auto without = [](Edges edges, std::size_t e, bool left) {
        if (e >= edges.size()) return edges;
        const auto& x = edges[e - 1];
        const auto& y = edges[e];
        if (x && y) {
            edges[e - 1] = left ? std::min(*x, *y) : std::max(*x, *y);
        } else if (y) {
            edges[e - 1] = y;
        }
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(e));
        return edges;
    };
    // The wide part's header, or its first row where no header is marked
    // (the header repeated at the top of a page).
    const bool marked = std::any_of(wide.begin(), wide.end(), [](const Block& blk) {
        const auto* c = cell_of(blk);
        return c && c->header;
    });
    std::optional<std::uint16_t> top_row;
    for (const Block& blk : wide) {
        if (const auto* c = cell_of(blk); c && (!top_row || c->row < *top_row)) top_row = c->row;
    }
    const auto header_over = [&](std::size_t e) {
        return std::any_of(wide.begin(), wide.end(), [&](const Block& blk) {
            const auto* c = cell_of(blk);
            return c && (marked ? c->header : c->row == top_row) && c->col < e &&
                   std::size_t{c->col} + span_of(c->col_span) > e;
        });
    };

    // Of the boundaries whose removal matches, those after which most single
    // edges agree; among equals the one a header cell spans, else the first
    // of two neighbours (a flush-right figure may stand at either), else
    // there is no telling which.
    const auto agreeing = [&](const Edges& l, const Edges& r) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nl.size(); ++i) {
            n += l[i] && nl[i] && std::fabs(*l[i] - *nl[i]) <= ANCHOR_TOLERANCE;
            n += i < r.size() && i < nr.size() && r[i] && nr[i] && std::fabs(*r[i] - *nr[i]) <= ANCHOR_TOLERANCE;
        }
        return n;
    };
    std::vector<std::size_t> best;
    std::size_t best_score = 0;
    Edges r = wr;
    r.resize(wl.size());
    for (std::size_t e = 1; e < wl.size(); ++e) {
        const Edges l2 = without(wl, e, true);
        const Edges r2 = without(r, e, false);
        if (!edges_agree(l2, r2, nl, nr)) continue;
        const std::size_t score = agreeing(l2, r2);
        if (best.empty() || score > best_score) {
            best = {e};
            best_score = score;
        } else if (score == best_score) {
            best.push_back(e);
        }
    }
    if (best.empty()) return false;
    std::vector<std::size_t> spanned;
    std::copy_if(best.begin(), best.end(), std::back_inserter(spanned), header_over);
    if (spanned.size() == 1) best = spanned;
    if (best.size() > 2 || (best.size() == 2 && best[1] != best[0] + 1)) return false;
    const std::size_t e = best.front();

    const auto spans_boundary = [e](const TableCell& c) {
        return c.col < e && std::size_t{c.col} + span_of(c.col_span) > e;
    };
    // Each row keeps at most one cell per column: where two cells would
    // meet, the narrow part is divided instead.
    bool meet = false;
    for (std::size_t k = 0; k + 1 < wide.size() && header_over(e) && !meet; ++k) {
        const auto* c = cell_of(wide[k]);
        const auto* d = cell_of(wide[k + 1]);
        meet = c && d && c->row == d->row && std::size_t{c->col} + span_of(c->col_span) == e && d->col == e;
    }
    if (header_over(e) && !meet) {
        for (Block& blk : wide) {
            auto* c = cell_of(blk);
            if (!c) continue;
            if (c->col >= e) {
                c->col = static_cast<std::uint16_t>(c->col - 1);
            } else if (spans_boundary(*c)) {
                c->col_span = static_cast<std::uint16_t>(span_of(c->col_span) - 1);
            }
        }
        return true;
    }
    if (!wl[e] || wl.size() > table_cells::MAX_ROW) return false;
    const double x = *wl[e];
    for (Block& blk : narrow) {
        auto* c = cell_of(blk);
        if (!c) continue;
        const std::size_t first = c->col;
        const std::size_t end = first + span_of(c->col_span);
        if (first >= e) {
            c->col = static_cast<std::uint16_t>(c->col + 1);
            continue;
        }
        if (end < e) continue;
        // The cell takes in the divided column: both halves when it runs on
        // past it or its box stands across the boundary, else the half its
        // box stands in.
        const bool across = blk.bbox[0] < x - ANCHOR_TOLERANCE && blk.bbox[2] > x + ANCHOR_TOLERANCE;
        if (end > e || across || (first + 1 < e && blk.bbox[2] > x + ANCHOR_TOLERANCE)) {
            c->col_span = static_cast<std::uint16_t>(span_of(c->col_span) + 1);
        } else if (first + 1 == e && blk.bbox[0] >= x - ANCHOR_TOLERANCE) {
            c->col = static_cast<std::uint16_t>(e);
        }
    }
    return true;
}

TableExtent extent_of(std::span<const Block> cells) {
    TableExtent e;
    for (const auto& b : cells) {
        const auto* c = cell_of(b);
        if (!c) continue;
        e.rows = std::max(e.rows, std::uint32_t{c->row} + span_of(c->row_span));
        e.header = e.header || c->header;
        if (!std::isnan(b.bbox[3]) && !(e.top >= b.bbox[3])) e.top = b.bbox[3];
        if (!std::isnan(b.bbox[1]) && !(e.bottom <= b.bbox[1])) e.bottom = b.bbox[1];
    }
    return e;
}

}  // namespace

void join_cut_tables(std::span<Block> blocks) {
    // How far below the upper part the lower one may start, in the upper
    // part's mean row height.
    constexpr double ROW_GAP = 1.5;
    const auto runs = header_rows::tables_in(blocks);
    std::size_t open = 0;  // first block of the table the next part would join
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto [first, end] = runs[k];
        if (k == 0 || runs[k - 1].second != first || blocks[first].page != blocks[open].page) {
            open = first;
            continue;
        }
        const auto upper = blocks.subspan(open, first - open);
        const auto lower = blocks.subspan(first, end - first);
        const TableExtent a = extent_of(upper);
        const TableExtent b = extent_of(lower);
        const double pitch = a.rows > 0 ? (a.top - a.bottom) / static_cast<double>(a.rows) : 0.0;
        const double gap = a.bottom - b.top;
        const bool close = pitch > 0.0 && gap > -0.5 * pitch && gap <= ROW_GAP * pitch;
        if (b.header || !close || !(same_columns(upper, lower) || same_column_edges(upper, lower)) ||
            std::uint64_t{a.rows} + b.rows > table_cells::MAX_ROW + 1u) {
            open = first;
            continue;
        }
        for (auto& cell : lower) cell_of(cell)->row = static_cast<std::uint16_t>(cell_of(cell)->row + a.rows);
    }
}

namespace {

// The first block after `i` (inclusive) on the same page that is no page
// furniture, or the list's size.
std::size_t past_furniture(std::span<const Block> blocks, std::size_t i) {
    const std::size_t page = blocks[i].page;
    while (i < blocks.size() && blocks[i].page == page && is_page_furniture(blocks[i].kind)) ++i;
    return i < blocks.size() && blocks[i].page == page ? i : blocks.size();
}

// The last cell of a table closing the page before block `i`'s, walking
// back over page furniture of any page; none when something else is there.
std::optional<std::size_t> table_closing_page_before(std::span<const Block> blocks, std::size_t i) {
    std::size_t k = i;
    while (k > 0 && is_page_furniture(blocks[k - 1].kind)) --k;
    if (k == 0 || !cell_of(blocks[k - 1]) || blocks[k - 1].page + 1 != blocks[i].page) return std::nullopt;
    return k - 1;
}

// The end of the run of rising cells of one page that starts at `first`.
std::size_t part_end(std::span<const Block> blocks, std::size_t first) {
    std::size_t stop = first + 1;
    while (stop < blocks.size() && blocks[stop].page == blocks[first].page) {
        const auto* a = cell_of(blocks[stop - 1]);
        const auto* b = cell_of(blocks[stop]);
        if (!a || !b || !(std::pair(b->row, b->col) > std::pair(a->row, a->col))) break;
        ++stop;
    }
    return stop;
}

constexpr double HEAD_TOLERANCE = 2.0;       // points, for the top edges of a repeated head
constexpr std::size_t HEAD_MAX_BYTES = 120;  // longer text is no running head

struct HeadLine {
    std::size_t page = 0;
    double top = 0.0;
    bool header = false;
};

// Page headers and short lines outside tables by text, and the top of
// each page's highest block: what a running head can repeat.
struct HeadIndex {
    std::unordered_multimap<std::string, HeadLine> lines;
    std::unordered_map<std::size_t, double> page_tops;

    explicit HeadIndex(std::span<const Block> blocks) {
        for (const auto& b : blocks) {
            if (!std::isnan(b.bbox[3])) {
                auto [it, fresh] = page_tops.try_emplace(b.page, b.bbox[3]);
                if (!fresh) it->second = std::max(it->second, b.bbox[3]);
            }
            if (cell_of(b)) continue;
            const auto t = trimmed(b.text);
            if (t.empty() || t.size() > HEAD_MAX_BYTES) continue;
            lines.emplace(std::string(t), HeadLine{b.page, b.bbox[3], std::holds_alternative<Header>(b.kind)});
        }
    }

    bool at_page_top(std::size_t page, double top) const {
        const auto it = page_tops.find(page);
        return it != page_tops.end() && top >= it->second - HEAD_TOLERANCE;
    }

    // The block's text stands at the same height on another page as a page
    // header, or as the highest line of a neighbouring page.
    bool repeats(const Block& b) const {
        const auto t = trimmed(b.text);
        if (t.empty() || t.size() > HEAD_MAX_BYTES || !at_page_top(b.page, b.bbox[3])) return false;
        const auto [from, to] = lines.equal_range(std::string(t));
        for (auto it = from; it != to; ++it) {
            const HeadLine& l = it->second;
            if (l.page == b.page || !(std::fabs(l.top - b.bbox[3]) <= HEAD_TOLERANCE)) continue;
            const bool neighbour = l.page + 1 == b.page || b.page + 1 == l.page;
            if (l.header || (neighbour && at_page_top(l.page, l.top))) return true;
        }
        return false;
    }
};

}  // namespace

void release_running_heads(std::span<Block> blocks) {
    std::optional<HeadIndex> index;  // built when a first candidate shows
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].page == blocks[i - 1].page || !table_closing_page_before(blocks, i)) continue;
        const std::size_t f = past_furniture(blocks, i);
        if (f + 1 >= blocks.size() || blocks[f + 1].page != blocks[f].page || !cell_of(blocks[f + 1])) continue;
        Block& head = blocks[f];
        const auto* cell = cell_of(head);
        const bool own_line = std::holds_alternative<Paragraph>(head.kind);
        // Taken in as a first row of its own: the next cell starts a later row.
        const bool first_row =
            cell && cell->row == 0 && span_of(cell->row_span) == 1 && cell_of(blocks[f + 1])->row >= 1;
        if (!own_line && !first_row) continue;
        if (!index) index.emplace(blocks);
        if (!index->repeats(head)) continue;
        const std::size_t stop = part_end(blocks, f + 1);
        if (first_row)
            for (std::size_t j = f + 1; j < stop; ++j) --cell_of(blocks[j])->row;
        head.kind = Header{};
        head.table_measures.reset();
        head.score.reset();
        head.continues_previous = false;
        std::vector<std::size_t> order;
        for (std::size_t j = f; j < stop; ++j) order.push_back(blocks[j].reading_index);
        std::rotate(blocks.begin() + static_cast<std::ptrdiff_t>(f),
                    blocks.begin() + static_cast<std::ptrdiff_t>(f + 1),
                    blocks.begin() + static_cast<std::ptrdiff_t>(stop));
        for (std::size_t j = f; j < stop; ++j) blocks[j].reading_index = order[j - f];
        i = stop - 1;
    }
}

namespace {

// The part on the next page opens with the part before's first row again,
// cell for cell (two cells at least, the same texts at the same columns and
// spans, over as many columns): a header repeated over the pages. Text set
// flush left in one row and flush right in the next moves a column's edges
// from page to page; a repeated header does not.
bool repeats_first_row(std::span<const Block> a, std::span<const Block> b) {
    const auto first_row = [](std::span<const Block> t) {
        std::vector<const Block*> out;
        for (const auto& x : t) {
            const auto* c = cell_of(x);
            if (c && c->row == 0) out.push_back(&x);
        }
        return out;
    };
    const auto width = [](std::span<const Block> t) {
        std::uint32_t w = 0;
        for (const auto& x : t)
            if (const auto* c = cell_of(x)) w = std::max(w, std::uint32_t{c->col} + span_of(c->col_span));
        return w;
    };
    const auto ra = first_row(a);
    const auto rb = first_row(b);
    if (ra.size() < 2 || ra.size() != rb.size() || width(a) != width(b)) return false;
    for (std::size_t k = 0; k < ra.size(); ++k) {
        const auto* ca = cell_of(*ra[k]);
        const auto* cb = cell_of(*rb[k]);
        if (ca->col != cb->col || span_of(ca->col_span) != span_of(cb->col_span)) return false;
        if (trimmed(ra[k]->text).empty() || trimmed(ra[k]->text) != trimmed(rb[k]->text)) return false;
    }
    return true;
}

}  // namespace

void tables_across_pages(std::span<Block> blocks) {
    release_running_heads(blocks);
    std::size_t i = 1;
    while (i < blocks.size()) {
        if (!cell_of(blocks[i])) {
            ++i;
            continue;
        }
        // Nothing but page furniture before the cell on its page, and a table
        // closing the page before.
        std::size_t top = i;
        while (top > 0 && blocks[top - 1].page == blocks[i].page && is_page_furniture(blocks[top - 1].kind)) --top;
        const auto last =
            top > 0 && blocks[top - 1].page != blocks[i].page ? table_closing_page_before(blocks, i) : std::nullopt;
        if (!last) {
            ++i;
            continue;
        }
        // Each part is one table: another table set straight under it on
        // its page starts where the cells' positions fall back.
        std::size_t start = *last;
        while (start > 0 && cell_of(blocks[start - 1]) && blocks[start - 1].page == blocks[*last].page &&
               part_end(blocks, start - 1) > start)
            --start;
        const std::size_t stop = part_end(blocks, i);
        const auto previous = blocks.subspan(start, *last + 1 - start);
        const auto current = blocks.subspan(i, stop - i);
        // A regrid moves the columns of every earlier part the table
        // continues from, with the page furniture between them, so that all
        // its parts keep one grid.
        std::size_t chain = start;
        while (blocks[chain].continues_previous) {
            const auto before = table_closing_page_before(blocks, chain);
            if (!before) break;
            std::size_t s = *before;
            while (s > 0 && cell_of(blocks[s - 1]) && blocks[s - 1].page == blocks[*before].page) --s;
            chain = s;
        }
        if (same_columns(previous, current) || same_column_edges(previous, current) ||
            repeats_first_row(previous, current) ||
            regrid_extra_column(blocks.subspan(chain, *last + 1 - chain), current)) {
            blocks[i].continues_previous = true;
            // A continued part's first row is a header only where it repeats
            // the header; otherwise it goes on with the rows before.
            if (!repeats_first_row(previous, current))
                for (auto& b : blocks.subspan(i, stop - i))
                    if (auto* c = cell_of(b); c && c->row == 0) c->header = false;
        }
        i = std::max(i + 1, stop);
    }
}

std::vector<Block> join_as_paragraphs(std::vector<Block> cells) {
    std::vector<Block> kept;
    for (auto& c : cells)
        if (is_filled(c)) kept.push_back(std::move(c));
    const std::size_t n = kept.size();
    std::vector<double> gaps;
    for (std::size_t j = 0; j + 1 < n; ++j) gaps.push_back(kept[j].bbox[1] - kept[j + 1].bbox[3]);
    double threshold = 0.75;
    if (n >= 2) {
        auto sorted = gaps;
        std::sort(sorted.begin(), sorted.end(),
                  [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
        threshold = 1.5 * std::max(sorted[sorted.size() / 2], 0.5);
    }
    std::vector<Block> out;
    for (std::size_t j = 0; j < n; ++j) {
        Block& c = kept[j];
        const bool opens = j == 0 || (gaps[j - 1] > threshold && ends_sentence(trimmed(kept[j - 1].text)));
        if (opens) {
            c.text = std::string(trimmed(c.text));
            table_cells::to_paragraph(c);
            c.continues_previous = false;
            out.push_back(std::move(c));
            continue;
        }
        Block& p = out.back();
        const auto more = trimmed(c.text);
        if (!p.text.empty() && p.text.back() == '-' && chars::is_lowercase(chars::decode_at(more, 0).c)) {
            p.text.pop_back();
        } else {
            p.text.push_back(' ');
        }
        p.text.append(more);
        union_into(p.bbox, c.bbox);
        p.spans.insert(p.spans.end(), std::make_move_iterator(c.spans.begin()), std::make_move_iterator(c.spans.end()));
    }
    return out;
}

}  // namespace pdf_engine::blocks
