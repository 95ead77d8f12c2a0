// Ruled grids from a page's drawn segments.
#include "pdf_engine/tables/drawn_lattice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace pdf_engine::tables::drawn_lattice {

namespace {

using pdf_engine::text::Ruling;

// How far a line end or crossing may miss the line it meets.
constexpr double NEAR = 1.5;
// A grid larger than this (boxes) is no table anyone reads as one; it
// bounds the work of a page drawn in fine hatching.
constexpr std::size_t MAX_BOXES = 1u << 20;

class Sets {
public:
    explicit Sets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> parent_;
};

// Ascending values within NEAR of the one before them become one position,
// their mean.
std::vector<double> merged(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    std::size_t k = 0;
    while (k < xs.size()) {
        std::size_t end = k + 1;
        double sum = xs[k];
        while (end < xs.size() && xs[end] - xs[end - 1] <= NEAR) sum += xs[end++];
        out.push_back(sum / static_cast<double>(end - k));
        k = end;
    }
    return out;
}

// Values of `sorted` within NEAR of x.
std::size_t near_count(const std::vector<double>& sorted, double x) {
    const auto lo = std::lower_bound(sorted.begin(), sorted.end(), x - NEAR);
    const auto hi = std::upper_bound(sorted.begin(), sorted.end(), x + NEAR);
    return static_cast<std::size_t>(hi - lo);
}

// Line positions of one axis: the candidates that a crossing line stands
// at, or that two lines of the other axis end at.
std::vector<double> positions(const std::vector<double>& crossing, const std::vector<double>& ends) {
    std::vector<double> sorted_crossing = crossing;
    std::sort(sorted_crossing.begin(), sorted_crossing.end());
    std::vector<double> sorted_ends = ends;
    std::sort(sorted_ends.begin(), sorted_ends.end());
    std::vector<double> kept;
    for (const double x : crossing) kept.push_back(x);
    for (const double x : ends) {
        if (near_count(sorted_crossing, x) > 0 || near_count(sorted_ends, x) >= 2) kept.push_back(x);
    }
    return merged(std::move(kept));
}

// The index of the position within NEAR of x, if any.
std::optional<std::size_t> index_near(const std::vector<double>& xs, double x) {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (std::abs(xs[k] - x) <= NEAR && (!best || std::abs(xs[k] - x) < std::abs(xs[*best] - x))) best = k;
    }
    return best;
}

// Merged intervals, sorted by start.
using Intervals = std::vector<std::pair<double, double>>;
Intervals merge_intervals(Intervals v) {
    std::sort(v.begin(), v.end());
    Intervals out;
    for (const auto& [a, b] : v) {
        if (!out.empty() && a <= out.back().second) {
            out.back().second = std::max(out.back().second, b);
        } else {
            out.emplace_back(a, b);
        }
    }
    return out;
}

// Whether the intervals draw at least half of [a, b].
bool drawn(const Intervals& v, double a, double b) {
    double covered = 0.0;
    for (const auto& [s, e] : v) covered += std::max(std::min(e, b) - std::max(s, a), 0.0);
    return covered >= 0.5 * (b - a);
}

}  // namespace

std::vector<Lattice> lattices(std::span<const Ruling> rulings) {
    std::vector<Ruling> hs;
    std::vector<Ruling> vs;
    for (const Ruling& r : rulings) {
        if (!std::isfinite(r.x0) || !std::isfinite(r.x1) || !std::isfinite(r.y0) || !std::isfinite(r.y1)) continue;
        if (r.y0 == r.y1 && r.x1 >= r.x0) {
            hs.push_back(r);
        } else if (r.x0 == r.x1 && r.y0 != r.y1) {
            Ruling v = r;
            if (v.y1 < v.y0) std::swap(v.y0, v.y1);
            vs.push_back(v);
        }
    }
    if (hs.empty() || vs.empty()) return {};

    // A horizontal and a vertical segment that cross or touch belong to one
    // drawing. Verticals sorted by x, so each horizontal looks only at those
    // within its own extent.
    std::stable_sort(vs.begin(), vs.end(), [](const Ruling& a, const Ruling& b) { return a.x0 < b.x0; });
    Sets sets(hs.size() + vs.size());
    for (std::size_t h = 0; h < hs.size(); ++h) {
        const Ruling& a = hs[h];
        auto it =
            std::lower_bound(vs.begin(), vs.end(), a.x0 - NEAR, [](const Ruling& v, double x) { return v.x0 < x; });
        for (; it != vs.end() && it->x0 <= a.x1 + NEAR; ++it) {
            if (it->y0 - NEAR <= a.y0 && a.y0 <= it->y1 + NEAR)
                sets.join(h, hs.size() + static_cast<std::size_t>(it - vs.begin()));
        }
    }

    std::vector<std::vector<std::size_t>> members(hs.size() + vs.size());
    for (std::size_t k = 0; k < hs.size() + vs.size(); ++k) members[sets.find(k)].push_back(k);

    std::vector<Lattice> out;
    for (const auto& group : members) {
        if (group.size() < 4) continue;
        Lattice l;
        for (const std::size_t k : group) {
            if (k < hs.size()) {
                l.horizontal.push_back(hs[k]);
            } else {
                l.vertical.push_back(vs[k - hs.size()]);
            }
        }
        if (l.horizontal.empty() || l.vertical.empty()) continue;
        std::vector<double> xs;
        std::vector<double> x_ends;
        for (const Ruling& v : l.vertical) xs.push_back(v.x0);
        for (const Ruling& h : l.horizontal) {
            x_ends.push_back(h.x0);
            x_ends.push_back(h.x1);
        }
        std::vector<double> ys;
        std::vector<double> y_ends;
        for (const Ruling& h : l.horizontal) ys.push_back(h.y0);
        for (const Ruling& v : l.vertical) {
            y_ends.push_back(v.y0);
            y_ends.push_back(v.y1);
        }
        l.columns = positions(xs, x_ends);
        l.rows = positions(ys, y_ends);
        std::reverse(l.rows.begin(), l.rows.end());
        if (l.columns.size() < 2 || l.rows.size() < 2) continue;
        out.push_back(std::move(l));
    }
    // Top to bottom, then left to right, as a reader meets them.
    std::stable_sort(out.begin(), out.end(), [](const Lattice& a, const Lattice& b) {
        if (a.rows.front() != b.rows.front()) return a.rows.front() > b.rows.front();
        return a.columns.front() < b.columns.front();
    });
    return out;
}

std::vector<LatticeCell> Lattice::cells() const {
    if (columns.size() < 2 || rows.size() < 2) return {};
    const std::size_t nr = rows.size() - 1;
    const std::size_t nc = columns.size() - 1;
    if (nr > MAX_BOXES / nc) return {};

    // The drawn extent of every line of the grid.
    std::vector<Intervals> along_column(columns.size());
    for (const Ruling& v : vertical) {
        if (const auto k = index_near(columns, v.x0)) along_column[*k].emplace_back(v.y0, v.y1);
    }
    std::vector<Intervals> along_row(rows.size());
    for (const Ruling& h : horizontal) {
        if (const auto k = index_near(rows, h.y0)) along_row[*k].emplace_back(h.x0, h.x1);
    }
    for (auto& v : along_column) v = merge_intervals(std::move(v));
    for (auto& v : along_row) v = merge_intervals(std::move(v));

    Sets boxes(nr * nc);
    for (std::size_t j = 0; j < nr; ++j) {
        for (std::size_t k = 0; k < nc; ++k) {
            // The line to the right of box (j, k), then the one below it.
            if (k + 1 < nc && !drawn(along_column[k + 1], rows[j + 1], rows[j])) boxes.join(j * nc + k, j * nc + k + 1);
            if (j + 1 < nr && !drawn(along_row[j + 1], columns[k], columns[k + 1]))
                boxes.join(j * nc + k, (j + 1) * nc + k);
        }
    }
    std::vector<std::optional<LatticeCell>> by_root(nr * nc);
    for (std::size_t j = 0; j < nr; ++j) {
        for (std::size_t k = 0; k < nc; ++k) {
            auto& cell = by_root[boxes.find(j * nc + k)];
            if (!cell) {
                cell = LatticeCell{j, j + 1, k, k + 1};
            } else {
                cell->r0 = std::min(cell->r0, j);
                cell->r1 = std::max(cell->r1, j + 1);
                cell->c0 = std::min(cell->c0, k);
                cell->c1 = std::max(cell->c1, k + 1);
            }
        }
    }
    std::vector<LatticeCell> out;
    for (const auto& cell : by_root) {
        if (cell) out.push_back(*cell);
    }
    std::sort(out.begin(), out.end(), [](const LatticeCell& a, const LatticeCell& b) {
        return std::pair{a.r0, a.c0} < std::pair{b.r0, b.c0};
    });
    return out;
}

double Lattice::row_line_share(std::size_t k) const {
    if (k >= rows.size() || columns.size() < 2) return 0.0;
    const double a = columns.front();
    const double b = columns.back();
    if (!(b > a)) return 0.0;
    Intervals along;
    for (const Ruling& h : horizontal) {
        if (index_near(rows, h.y0) == k) along.emplace_back(h.x0, h.x1);
    }
    double covered = 0.0;
    for (const auto& [s, e] : merge_intervals(std::move(along)))
        covered += std::max(std::min(e, b) - std::max(s, a), 0.0);
    return covered / (b - a);
}

bool clean_cells(const Lattice& lattice, std::span<const LatticeCell> cells) {
    if (lattice.columns.size() < 2 || lattice.rows.size() < 2) return false;
    const std::size_t nr = lattice.rows.size() - 1;
    const std::size_t nc = lattice.columns.size() - 1;
    if (nr > MAX_BOXES / nc) return false;
    std::vector<std::uint8_t> seen(nr * nc, 0);
    for (const LatticeCell& c : cells) {
        if (!(c.r0 < c.r1 && c.r1 <= nr && c.c0 < c.c1 && c.c1 <= nc)) return false;
        for (std::size_t j = c.r0; j < c.r1; ++j) {
            for (std::size_t k = c.c0; k < c.c1; ++k) {
                if (seen[j * nc + k]++ != 0) return false;
            }
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](std::uint8_t s) { return s == 1; });
}

}  // namespace pdf_engine::tables::drawn_lattice
