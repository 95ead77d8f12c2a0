#include "pdf_engine/text/page_turn.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "text/total_order.hpp"

namespace pdf_engine::text {
namespace {

struct Cluster {
    Vec2 direction;
    std::size_t weight = 0;
};

// Adds a weighted direction to the first cluster it lies within half a
// degree of, or opens a new one. Cluster directions are never averaged.
void add_to_clusters(std::vector<Cluster>& clusters, Vec2 d, std::size_t weight) {
    for (Cluster& c : clusters) {
        if (within_angle(c.direction, d, SAME_DIRECTION)) {
            c.weight += weight;
            return;
        }
    }
    clusters.push_back({d, weight});
}

const Cluster* heaviest(const std::vector<Cluster>& clusters) {
    const Cluster* best = nullptr;
    for (const Cluster& c : clusters)
        if (!best || c.weight > best->weight) best = &c;
    return best;
}

Vec2 rotate(Vec2 p, double cos, double sin) { return {cos * p[0] - sin * p[1], sin * p[0] + cos * p[1]}; }

// A glyph of a curved line turns by this much at most from the one before.
constexpr double CURVE_TURN_COS = 0.5;  // 60 degrees

// How far, in font sizes, a span of a curved line may start from where the
// span before it ends: along the way between the two (before it, where
// glyphs are set close on the inside of a bend; after it by a word space)
// and across it.
constexpr double CURVE_BACK = 0.3;
constexpr double CURVE_AHEAD = 0.6;
constexpr double CURVE_ACROSS = 0.3;

// How far b starts from where a ends, when b may come next on one curved
// line with a; none when it cannot.
std::optional<double> curve_step(const TextSpan& a, const TextSpan& b) {
    const auto step = curved_line_step(a, b);
    if (!step) return std::nullopt;
    return std::hypot(step->along, step->across);
}

// Calls found(i, j, distance) for each span from[i] that to[j], another
// span, may come next after on one curved line. Only spans about where
// from[i] ends are measured: a page of many turned labels has many
// candidates, nearly all far apart.
template <class Found>
void curve_steps(const std::vector<const TextSpan*>& from, const std::vector<const TextSpan*>& to, Found found) {
    std::vector<std::size_t> by_x;
    by_x.reserve(to.size());
    for (std::size_t j = 0; j < to.size(); ++j)
        if (std::isfinite(to[j]->x)) by_x.push_back(j);
    std::sort(by_x.begin(), by_x.end(), [&](std::size_t p, std::size_t q) { return to[p]->x < to[q]->x; });
    for (std::size_t i = 0; i < from.size(); ++i) {
        const TextSpan& a = *from[i];
        const bool boxed = !a.char_bounds.empty();
        const double end_x = boxed ? a.char_bounds.back()[0] : a.x;
        const double end_y = boxed ? a.char_bounds.back()[1] : a.y;
        const double advance = boxed ? a.char_bounds.back()[2] - a.char_bounds.back()[0] : a.width;
        const double size = std::max(a.font_size, 0.0);
        const double reach = std::abs(advance) + 2.0 * 1.25 * size;
        if (!std::isfinite(end_x) || !std::isfinite(reach)) continue;
        auto k = std::lower_bound(by_x.begin(), by_x.end(), end_x - reach,
                                  [&](std::size_t j, double x) { return to[j]->x < x; });
        for (; k != by_x.end() && to[*k]->x <= end_x + reach; ++k)
            if (to[*k] != &a && std::abs(to[*k]->y - end_y) <= reach)
                if (const auto d = curve_step(a, *to[*k])) found(i, *k, *d);
    }
}

// The curved lines among the spans (a label set along a path, one span to a
// glyph or to a few that turn little): chains of spans each starting where
// the one before ends, turning from span to span. Each chain holds two
// spans or more, in order along the line, and turns somewhere (a straight
// line is grouped by its baseline). Each span is in one chain at most.
std::vector<std::vector<std::size_t>> curved_lines(const std::vector<const TextSpan*>& spans) {
    struct Step {
        double distance;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Step> steps;
    curve_steps(spans, spans, [&](std::size_t i, std::size_t j, double d) { steps.push_back({d, i, j}); });
    if (steps.empty()) return {};
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return less_nan_last(a.distance, b.distance); });
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(spans.size(), NONE);
    std::vector<std::size_t> previous(spans.size(), NONE);
    const auto first_of = [&](std::size_t k) {
        while (previous[k] != NONE) k = previous[k];
        return k;
    };
    for (const Step& s : steps) {
        if (next[s.from] != NONE || previous[s.to] != NONE) continue;
        // No ring: the step's end must not already lead to its start.
        if (first_of(s.from) == s.to) continue;
        next[s.from] = s.to;
        previous[s.to] = s.from;
    }
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        if (previous[k] != NONE || next[k] == NONE) continue;
        std::vector<std::size_t> line;
        bool turns = false;
        const Vec2 first = baseline_direction(*spans[k]);
        for (std::size_t at = k; at != NONE; at = next[at]) {
            line.push_back(at);
            turns = turns || !within_angle(first, baseline_direction(*spans[at]), SAME_DIRECTION);
        }
        if (turns) lines.push_back(std::move(line));
    }
    return lines;
}

// The spans of the page's way that a curved line runs through (a glyph at
// the top of a bend lies level): each comes after a span of another way on
// one curved line and goes on to a third. They belong to the line, not to
// the blocks of level text they were grouped with. Sorted by address.
std::vector<const TextSpan*> curve_bridges(const std::vector<TextBlock>& blocks, Vec2 direction) {
    std::vector<const TextSpan*> others;
    std::vector<const TextSpan*> level;
    for (const TextBlock& b : blocks)
        for (const TextSpan& s : b.spans)
            (within_angle(direction, baseline_direction(s), SAME_DIRECTION) ? level : others).push_back(&s);
    if (others.size() < 2 || level.empty()) return {};
    std::vector<std::optional<std::size_t>> after(level.size());
    curve_steps(others, level, [&](std::size_t i, std::size_t j, double) {
        if (!after[j]) after[j] = i;
    });
    std::vector<const TextSpan*> candidates;
    std::vector<std::size_t> from;
    for (std::size_t j = 0; j < level.size(); ++j)
        if (after[j]) {
            candidates.push_back(level[j]);
            from.push_back(*after[j]);
        }
    std::vector<const TextSpan*> bridges;
    std::vector<bool> taken(candidates.size(), false);
    curve_steps(candidates, others, [&](std::size_t i, std::size_t j, double) {
        if (!taken[i] && j != from[i]) {
            taken[i] = true;
            bridges.push_back(candidates[i]);
        }
    });
    std::sort(bridges.begin(), bridges.end(), std::less<const TextSpan*>{});
    return bridges;
}

}  // namespace

void gather_curved_lines(std::span<std::vector<TextBlock>> groups, Vec2 direction) {
    if (groups.size() < 2) return;
    struct Place {
        std::size_t group;
        std::size_t block;
        std::size_t span;
    };
    std::vector<const TextSpan*> others;
    std::vector<Place> places;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t b = 0; b < groups[g].size(); ++b)
            for (std::size_t k = 0; k < groups[g][b].spans.size(); ++k) {
                const TextSpan& s = groups[g][b].spans[k];
                if (within_angle(direction, baseline_direction(s), SAME_DIRECTION)) continue;
                others.push_back(&s);
                places.push_back({g, b, k});
            }
    if (others.size() < 2) return;
    struct Gathered {
        Place after;
        TextBlock block;
    };
    std::vector<Gathered> gathered;
    std::vector<Place> taken;
    for (const auto& line : curved_lines(others)) {
        const Place first = places[line.front()];
        if (std::all_of(line.begin(), line.end(), [&](std::size_t k) { return places[k].group == first.group; }))
            continue;
        Gathered g{first, {}};
        for (std::size_t k : line) {
            const Place& p = places[k];
            g.block.spans.push_back(std::move(groups[p.group][p.block].spans[p.span]));
            taken.push_back(p);
        }
        gathered.push_back(std::move(g));
    }
    if (gathered.empty()) return;
    // Spans taken out go from the last, so that the places of the others
    // hold; blocks left empty are dropped by the regrouping after.
    std::sort(taken.begin(), taken.end(), [](const Place& a, const Place& b) {
        return std::tie(a.group, a.block, a.span) > std::tie(b.group, b.block, b.span);
    });
    for (const Place& p : taken) {
        auto& spans = groups[p.group][p.block].spans;
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(p.span));
    }
    std::stable_sort(gathered.begin(), gathered.end(), [](const Gathered& a, const Gathered& b) {
        return std::tie(a.after.group, a.after.block) > std::tie(b.after.group, b.after.block);
    });
    for (Gathered& g : gathered) {
        auto& blocks = groups[g.after.group];
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(g.after.block + 1), std::move(g.block));
    }
}

std::optional<SpanStep> curved_line_step(const TextSpan& a, const TextSpan& b) {
    const double size = std::max(a.font_size, b.font_size);
    if (!(size > 0.0) || !(std::abs(a.font_size - b.font_size) <= 0.2 * size)) return std::nullopt;
    const auto step = step_between(a, b);
    if (!step || !(step->turn_cos >= CURVE_TURN_COS)) return std::nullopt;
    if (!(step->along >= -CURVE_BACK * size && step->along <= CURVE_AHEAD * size &&
          std::abs(step->across) <= CURVE_ACROSS * size))
        return std::nullopt;
    return step;
}

std::optional<Vec2> page_direction(std::span<const std::vector<TextSpan>> groups) {
    std::vector<Cluster> clusters;
    for (const std::vector<TextSpan>& g : groups)
        for (const TextSpan& s : g) add_to_clusters(clusters, baseline_direction(s), span_weight(s));
    if (const Cluster* best = heaviest(clusters)) return best->direction;
    return std::nullopt;
}

std::optional<Vec2> page_direction(std::span<const TextBlock> groups) {
    std::vector<Cluster> clusters;
    for (const TextBlock& g : groups)
        for (const TextSpan& s : g.spans) add_to_clusters(clusters, baseline_direction(s), span_weight(s));
    if (const Cluster* best = heaviest(clusters)) return best->direction;
    return std::nullopt;
}

std::optional<Vec2> main_direction(std::span<const TextSpan> spans) {
    std::size_t total = 0;
    std::vector<Cluster> clusters;
    for (const TextSpan& s : spans) {
        const std::size_t w = span_weight(s);
        total += w;
        // Mirrored text counts in the total but does not vote.
        if (is_unmirrored(s)) add_to_clusters(clusters, baseline_direction(s), w);
    }
    if (total == 0) return std::nullopt;
    const Cluster* best = heaviest(clusters);
    if (!best) return std::nullopt;
    if (!(static_cast<double>(best->weight) / static_cast<double>(total) > 0.5)) return std::nullopt;
    return best->direction;
}

PageTurn page_turn_of(std::span<const TextSpan> spans) {
    const auto best = main_direction(spans);
    if (!best) return PageTurn::Upright;
    if (within_angle({0.0, 1.0}, *best, SAME_DIRECTION)) return PageTurn::Turned90;
    if (within_angle({-1.0, 0.0}, *best, SAME_DIRECTION)) return PageTurn::Turned180;
    if (within_angle({0.0, -1.0}, *best, SAME_DIRECTION)) return PageTurn::Turned270;
    return PageTurn::Upright;
}

Vec2 normalise_rotation(PageTurn turn) {
    switch (turn) {
        case PageTurn::Turned90:
            return {0.0, -1.0};
        case PageTurn::Turned180:
            return {-1.0, 0.0};
        case PageTurn::Turned270:
            return {0.0, 1.0};
        case PageTurn::Upright:
            break;
    }
    return {1.0, 0.0};
}

Vec2 turn_back_rotation(PageTurn turn) {
    switch (turn) {
        case PageTurn::Turned90:
            return {0.0, 1.0};
        case PageTurn::Turned180:
            return {-1.0, 0.0};
        case PageTurn::Turned270:
            return {0.0, -1.0};
        case PageTurn::Upright:
            break;
    }
    return {1.0, 0.0};
}

void turn_span(TextSpan& span, double cos, double sin) {
    const Vec2 origin = rotate({span.x, span.y}, cos, sin);
    span.x = origin[0];
    span.y = origin[1];
    if (span.transform) {
        Matrix& m = *span.transform;
        for (std::size_t k = 0; k < 6; k += 2) {
            const Vec2 v = rotate({m[k], m[k + 1]}, cos, sin);
            m[k] = v[0];
            m[k + 1] = v[1];
        }
    }
    for (Box& b : span.char_bounds) {
        const Vec2 corner = rotate({b[0], b[1]}, cos, sin);
        b = {corner[0], corner[1], b[2] - b[0] + corner[0], b[3] - b[1] + corner[1]};
    }
}

std::optional<double> reach_along_baseline(const TextSpan& span, std::size_t boxes) {
    const Vec2 d = baseline_direction(span);
    double far = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < std::min(boxes, span.char_bounds.size()); ++k) {
        const Box& b = span.char_bounds[k];
        const double w = (b[0] - span.x) * d[0] + (b[1] - span.y) * d[1] + (b[2] - b[0]);
        if (!std::isnan(w)) far = std::max(far, w);
    }
    if (!std::isfinite(far)) return std::nullopt;
    return far;
}

std::vector<pdf_engine::blocks::Block> back_blocks(PageTurn turn, std::vector<pdf_engine::blocks::Block> blocks) {
    if (turn == PageTurn::Upright) return blocks;
    return back_blocks(turn_back_rotation(turn), std::move(blocks));
}

std::vector<pdf_engine::blocks::Block> back_blocks(Vec2 r, std::vector<pdf_engine::blocks::Block> blocks) {
    for (pdf_engine::blocks::Block& block : blocks) {
        for (TextSpan& s : block.spans) {
            turn_span(s, r[0], r[1]);
            // All NaN: the width stays what it was.
            if (const auto far = reach_along_baseline(s, s.char_bounds.size())) s.width = *far;
        }
        pdf_engine::blocks::recompute_bbox(block);
    }
    return blocks;
}

std::vector<TextBlock> reassemble_with_direction(std::vector<TextBlock> blocks, Vec2 direction) {
    struct Aside {
        TextSpan span;
        std::size_t tag;
    };
    std::vector<TextBlock> kept;
    std::vector<Aside> aside;
    // The place of the first of a run of blocks each holding, beside its
    // spans of the page's way, others that lie before or after them along
    // it: a picture's label drawn turned or along a curve beside a listing
    // is cut into the listing's lines where its glyphs stand level with
    // them. Each block's others placed before it put the label's pieces
    // between the listing's lines, so a selection over the listing also
    // took the label; placed before the run they stay together, and so do
    // the lines. Others among a line's own spans (a mirrored letter of a
    // logo) stay just before their line.
    std::optional<std::size_t> run;
    const auto along = [&](const TextSpan& s) { return s.x * direction[0] + s.y * direction[1]; };
    const std::vector<const TextSpan*> bridges = curve_bridges(blocks, direction);
    const auto runs_the_way = [&](const TextSpan& s) {
        return within_angle(direction, baseline_direction(s), SAME_DIRECTION) &&
               !std::binary_search(bridges.begin(), bridges.end(), &s, std::less<const TextSpan*>{});
    };
    for (TextBlock& block : blocks) {
        const std::size_t tag = kept.size();
        // A block whose spans all run the page's way stays as it is.
        if (!block.spans.empty() && std::all_of(block.spans.begin(), block.spans.end(), runs_the_way)) {
            kept.push_back(std::move(block));
            run.reset();
            continue;
        }
        double first = std::numeric_limits<double>::infinity();
        double last = -std::numeric_limits<double>::infinity();
        for (const TextSpan& s : block.spans) {
            if (!runs_the_way(s)) continue;
            first = std::min(first, along(s));
            last = std::max(last, along(s) + s.width);
        }
        const auto beside = [&](const TextSpan& s) { return along(s) < first || along(s) > last; };
        const bool mixed = first <= last;
        if (mixed) {
            if (std::none_of(block.spans.begin(), block.spans.end(),
                             [&](const TextSpan& s) { return !runs_the_way(s) && beside(s); }))
                run.reset();
            else if (!run)
                run = tag;
        }
        TextBlock stays;
        for (TextSpan& s : block.spans) {
            if (runs_the_way(s))
                stays.spans.push_back(std::move(s));
            else
                aside.push_back({std::move(s), mixed && beside(s) ? run.value_or(tag) : tag});
        }
        if (!stays.spans.empty()) kept.push_back(std::move(stays));
    }
    if (aside.empty()) return kept;
    struct NewBlock {
        TextBlock block;
        std::size_t tag;
    };
    std::vector<NewBlock> made;
    // A curved line is one line, in order along it, placed where its first
    // piece was: grouped by direction, its glyphs fell into lines of one
    // glyph each, the glyphs of a label set upside down along a bend came
    // between a listing's lines beside it and before the label's start, and
    // a word on the bend ("path") was cut into letters.
    std::vector<bool> curved(aside.size(), false);
    {
        std::vector<const TextSpan*> pointers;
        pointers.reserve(aside.size());
        for (const Aside& a : aside) pointers.push_back(&a.span);
        for (const auto& line : curved_lines(pointers)) {
            NewBlock nb{{}, aside[line.front()].tag};
            for (std::size_t k : line) {
                nb.tag = std::min(nb.tag, aside[k].tag);
                nb.block.spans.push_back(std::move(aside[k].span));
                curved[k] = true;
            }
            made.push_back(std::move(nb));
        }
    }

    struct DirCluster {
        Vec2 direction;
        std::vector<std::size_t> members;  // indices into aside
    };
    std::vector<DirCluster> clusters;
    for (std::size_t k = 0; k < aside.size(); ++k) {
        if (curved[k]) continue;
        const Vec2 d = baseline_direction(aside[k].span);
        auto it = std::find_if(clusters.begin(), clusters.end(),
                               [&](const DirCluster& c) { return within_angle(c.direction, d, SAME_DIRECTION); });
        if (it == clusters.end())
            clusters.push_back({d, {k}});
        else
            it->members.push_back(k);
    }

    for (const DirCluster& c : clusters) {
        const double cx = c.direction[0];
        const double cy = c.direction[1];
        struct Line {
            double offset;
            std::size_t tag;
            std::vector<std::size_t> members;
        };
        std::vector<Line> lines;
        for (std::size_t k : c.members) {
            const TextSpan& s = aside[k].span;
            const double p = s.y * cx - s.x * cy;
            const double product = 0.3 * s.height;
            const double tolerance = std::isnan(product) ? 5.0 : std::max(product, 5.0);
            auto it = std::find_if(lines.begin(), lines.end(),
                                   [&](const Line& l) { return std::abs(l.offset - p) <= tolerance; });
            if (it == lines.end()) {
                lines.push_back({p, aside[k].tag, {k}});
            } else {
                it->tag = std::min(it->tag, aside[k].tag);
                it->members.push_back(k);
            }
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            if (a.tag != b.tag) return a.tag < b.tag;
            return less_nan_last(b.offset, a.offset);
        });
        for (Line& l : lines) {
            const auto along = [&](std::size_t k) { return aside[k].span.x * cx + aside[k].span.y * cy; };
            std::stable_sort(l.members.begin(), l.members.end(),
                             [&](std::size_t a, std::size_t b) { return less_nan_last(along(a), along(b)); });
            NewBlock nb{{}, l.tag};
            for (std::size_t k : l.members) nb.block.spans.push_back(std::move(aside[k].span));
            made.push_back(std::move(nb));
        }
    }
    std::stable_sort(made.begin(), made.end(), [](const NewBlock& a, const NewBlock& b) { return a.tag < b.tag; });
    for (std::size_t k = made.size(); k-- > 0;) {
        const std::size_t at = std::min(made[k].tag, kept.size());
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(made[k].block));
    }
    return kept;
}

}  // namespace pdf_engine::text
