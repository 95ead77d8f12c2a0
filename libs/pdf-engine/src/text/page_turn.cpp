#include "pdf_engine/text/page_turn.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "text/char_props.hpp"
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

// The most a curved line's own glyph gap moves the bounds of its steps, in
// sizes: before, as far as the bound itself; after, a word of letter-spaced
// text starts at most 0.6 + 2 sizes on.
constexpr double TYPICAL_BACK = CURVE_BACK;
constexpr double TYPICAL_AHEAD = 1.0;
// The widest word space, in sizes, over which two chains of a curved line
// run on into each other.
constexpr double CURVE_WIDE_WORD = 1.0;
// Glyphs standing this far apart, in sizes, or more are letter-spaced.
constexpr double LETTER_SPACED = 0.1;

// How far b starts from where a ends, when b may come next on one curved
// line with a; none when it cannot.
std::optional<double> curve_step(const TextSpan& a, const TextSpan& b, double typical = 0.0) {
    const auto step = curved_line_step(a, b, typical);
    if (!step) return std::nullopt;
    return std::hypot(step->along, step->across);
}

// A span of one glyph: along a tight curve each glyph is a span of its own,
// and the steps between such spans are the line's glyph gaps.
bool single_glyph(const TextSpan& s) { return s.char_bounds.size() == 1 && chars::count(s.text) == 1; }

// The lower median of a line's glyph gaps, of two at least.
std::optional<double> typical_of(std::vector<double>& gaps) {
    if (gaps.size() < 2) return std::nullopt;
    sort_total(gaps);
    const double t = gaps[(gaps.size() - 1) / 2];
    if (!std::isfinite(t)) return std::nullopt;
    return t;
}

// The glyph gap of a step from a to b, where both are single glyphs that
// chain without a gap of their own counted (curved_line_step).
std::optional<double> glyph_gap(const TextSpan& a, const TextSpan& b) {
    if (!single_glyph(a) || !single_glyph(b)) return std::nullopt;
    if (const auto step = curved_line_step(a, b)) return step->along;
    return std::nullopt;
}

// A word space along a curved line, in sizes beyond its own glyph gap, as
// the text join takes one.
constexpr double CURVE_WORD_SPACE = 0.15;

// Glyphs overlapping along their baselines by this much, in sizes, or more
// are set tight (on the inside of a tight ring).
constexpr double SET_TIGHT = 0.05;

// The glyph gap of a curved line in order, where it is letter-spaced or
// set tight.
std::optional<double> own_glyph_gap(const std::vector<TextSpan>& line) {
    std::vector<double> gaps;
    for (std::size_t k = 0; k + 1 < line.size(); ++k)
        if (const auto g = glyph_gap(line[k], line[k + 1])) gaps.push_back(*g);
    const auto t = typical_of(gaps);
    const double size = line.front().font_size;
    if (!t || !(*t >= LETTER_SPACED * size || *t <= -SET_TIGHT * size)) return std::nullopt;
    return t;
}

// A span of several glyphs on a letter-spaced or tight curved line (glyphs
// near the level top or bottom of a circle are taken into one span) holds
// the spaces the glyph intake put between them by a plain word space:
// letter-spaced, every glyph gap was wider than one ("h i s"); set tight, a
// word gap was narrower ("arbitrarypath"). Its spaces stand where a gap is
// a word space beyond the line's own. Each glyph keeps its box; a space
// put in has none, as those of the glyph intake.
void respace_along_curve(TextSpan& s, double typical) {
    if (s.char_bounds.size() < 2) return;
    const std::vector<char32_t> cs = chars::decode(s.text);
    const std::size_t glyphs =
        static_cast<std::size_t>(std::count_if(cs.begin(), cs.end(), [](char32_t c) { return c != U' '; }));
    if (glyphs != s.char_bounds.size()) return;
    std::vector<char32_t> out;
    out.reserve(cs.size() + glyphs);
    std::size_t glyph = 0;
    bool pending = false;
    for (const char32_t c : cs) {
        if (c == U' ') {
            pending = true;
            continue;
        }
        if (glyph > 0) {
            const Box& a = s.char_bounds[glyph - 1];
            const Box& b = s.char_bounds[glyph];
            const double gap = std::hypot(b[0] - a[0], b[1] - a[1]) - (a[2] - a[0]);
            // A gap not measured keeps what the glyph intake put.
            const bool space = std::isfinite(gap) ? gap - typical > CURVE_WORD_SPACE * s.font_size : pending;
            if (space) out.push_back(U' ');
        } else if (pending) {
            out.push_back(U' ');
        }
        pending = false;
        out.push_back(c);
        ++glyph;
    }
    if (pending) out.push_back(U' ');
    s.text = chars::encode(out);
}

// Calls found(i, j, distance) for each span from[i] that to[j], another
// span, may come next after on one curved line, as measure(i, j) finds
// (a distance or none). Only spans about where from[i] ends are measured:
// a page of many turned labels has many candidates, nearly all far apart.
template <class Found, class Measure>
void curve_steps(const std::vector<const TextSpan*>& from, const std::vector<const TextSpan*>& to, Found found,
                 Measure measure) {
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
        const double reach = std::abs(advance) + (CURVE_AHEAD + 2.0 * TYPICAL_AHEAD + CURVE_ACROSS) * size;
        if (!std::isfinite(end_x) || !std::isfinite(reach)) continue;
        auto k = std::lower_bound(by_x.begin(), by_x.end(), end_x - reach,
                                  [&](std::size_t j, double x) { return to[j]->x < x; });
        for (; k != by_x.end() && to[*k]->x <= end_x + reach; ++k)
            if (to[*k] != &a && std::abs(to[*k]->y - end_y) <= reach)
                if (const auto d = measure(i, *k)) found(i, *k, *d);
    }
}

template <class Found>
void curve_steps(const std::vector<const TextSpan*>& from, const std::vector<const TextSpan*>& to, Found found) {
    curve_steps(from, to, found, [&](std::size_t i, std::size_t j) { return curve_step(*from[i], *to[j]); });
}

// The place of a span in the page's drawing order, when known.
std::optional<std::size_t> drawn_place(std::span<const DrawnAt> order, const TextSpan& s) {
    const auto at = std::lower_bound(order.begin(), order.end(), s, [](const DrawnAt& d, const TextSpan& t) {
        return d.x < t.x || (d.x == t.x && d.y < t.y);
    });
    if (at == order.end() || at->x != s.x || at->y != s.y) return std::nullopt;
    return at->place;
}

// The curved lines among the spans (a label set along a path, one span to a
// glyph or to a few that turn little): chains of spans each starting where
// the one before ends, turning from span to span. Each chain holds two
// spans or more, in order along the line, and turns somewhere (a straight
// line is grouped by its baseline). Each span is in one chain at most.
//
// Text letter-spaced along a curve chains word by word at first, a word
// gap there being wider than a step; the words of such a line (glyph gaps
// of a tenth of the size or more) chain on over the wider steps its own
// gap allows. A ring (text around a whole circle) is cut before its first
// glyph drawn, where known, else at its longest step.
std::vector<std::vector<std::size_t>> curved_lines(const std::vector<const TextSpan*>& spans,
                                                   std::span<const DrawnAt> drawing_order = {}) {
    struct Step {
        double distance;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Step> steps;
    curve_steps(spans, spans, [&](std::size_t i, std::size_t j, double d) { steps.push_back({d, i, j}); });
    if (steps.empty()) return {};
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(spans.size(), NONE);
    std::vector<std::size_t> previous(spans.size(), NONE);
    // The step that would close a chain into a ring, from its last span.
    std::vector<std::size_t> closes(spans.size(), NONE);
    const auto first_of = [&](std::size_t k) {
        while (previous[k] != NONE) k = previous[k];
        return k;
    };
    const auto link = [&](std::vector<Step>& found) {
        std::stable_sort(found.begin(), found.end(),
                         [](const Step& a, const Step& b) { return less_nan_last(a.distance, b.distance); });
        for (const Step& s : found) {
            if (next[s.from] != NONE || previous[s.to] != NONE) continue;
            // No ring: the step's end must not already lead to its start.
            if (first_of(s.from) == s.to) {
                if (closes[s.from] == NONE) closes[s.from] = s.to;
                continue;
            }
            next[s.from] = s.to;
            previous[s.to] = s.from;
        }
    };
    link(steps);
    // The steps `measure` allows from a span to another, linked as above.
    const auto link_by = [&](auto&& measure) {
        std::vector<Step> found;
        curve_steps(
            spans, spans,
            [&](std::size_t i, std::size_t j, double d) {
                found.push_back({d, i, j});
            },
            measure);
        link(found);
    };

    // Each chain's own glyph gap, kept at its first span. A chain too short
    // to show one (a word of two glyphs, one glyph) takes that of the chain
    // it runs on into, so the chains grow over a few rounds.
    std::vector<std::optional<double>> typical(spans.size());
    std::vector<std::size_t> chain(spans.size());
    for (int round = 0; round < 4; ++round) {
        bool spaced = false;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            chain[k] = first_of(k);
            typical[k].reset();
            if (previous[k] != NONE || next[k] == NONE) continue;
            std::vector<double> gaps;
            for (std::size_t at = k; next[at] != NONE; at = next[at])
                if (const auto g = glyph_gap(*spans[at], *spans[next[at]])) gaps.push_back(*g);
            typical[k] = typical_of(gaps);
            spaced = spaced || (typical[k] && *typical[k] >= LETTER_SPACED * spans[k]->font_size);
        }
        if (!spaced) break;
        // The letter spacing a step from the end of one chain to the start
        // of another may take: that of either where one is letter-spaced
        // and the other shows none; where both show one both must be
        // letter-spaced (a plain curved line does not run on into a spaced
        // one), and the wider is taken (a spaced word may stand closer than
        // the rest: a kerned logo).
        const auto spacing = [&](std::size_t i, std::size_t j) -> std::optional<double> {
            const auto& a = typical[chain[i]];
            const auto& b = typical[chain[j]];
            const double size = std::max(spans[i]->font_size, spans[j]->font_size);
            const auto letter_spaced = [&](const std::optional<double>& t) { return t && *t >= LETTER_SPACED * size; };
            if (a && b) {
                if (!letter_spaced(a) || !letter_spaced(b)) return std::nullopt;
                return std::max(*a, *b);
            }
            if (letter_spaced(a)) return *a;
            if (letter_spaced(b)) return *b;
            return std::nullopt;
        };
        const auto linked = [&] {
            return static_cast<std::size_t>(
                std::count_if(next.begin(), next.end(), [](std::size_t n) { return n != NONE; }));
        };
        const std::size_t before = linked();
        link_by([&](std::size_t i, std::size_t j) -> std::optional<double> {
            if (next[i] != NONE || previous[j] != NONE) return std::nullopt;
            const auto t = spacing(i, j);
            if (!t) return std::nullopt;
            return curve_step(*spans[i], *spans[j], *t);
        });
        if (linked() == before) break;
    }

    // A label whose words the path spreads ("Does it" and "work ok?" most
    // of a size apart on the crest of a tight bend) chains word by word up
    // to that gap: two chains that each show the bend run on into each
    // other over a word space up to a size wide, on the way of the bend
    // (across as for any step). A single glyph or a lone word stays apart.
    link_by([&](std::size_t i, std::size_t j) -> std::optional<double> {
        if (next[i] != NONE || previous[j] != NONE || previous[i] == NONE || next[j] == NONE) return std::nullopt;
        const double size = std::max(spans[i]->font_size, spans[j]->font_size);
        // Ahead up to CURVE_WIDE_WORD, the other bounds as they are:
        // a glyph gap of t moves only the bound after a word, by 2 t.
        return curve_step(*spans[i], *spans[j], 0.5 * (CURVE_WIDE_WORD - CURVE_AHEAD) * size);
    });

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
        if (!turns) continue;
        if (closes[line.back()] == k && !drawing_order.empty()) {
            std::optional<std::size_t> start;
            std::size_t earliest = 0;
            for (std::size_t p = 0; p < line.size(); ++p) {
                const auto place = drawn_place(drawing_order, *spans[line[p]]);
                if (place && (!start || *place < earliest)) {
                    start = p;
                    earliest = *place;
                }
            }
            if (start) std::rotate(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(*start), line.end());
        }
        lines.push_back(std::move(line));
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

std::vector<DrawnAt> drawing_order(std::span<const TextSpan> spans) {
    const bool level = std::all_of(spans.begin(), spans.end(), [](const TextSpan& s) {
        return !s.transform || ((*s.transform)[1] == 0.0 && (*s.transform)[0] > 0.0);
    });
    if (level) return {};
    std::vector<DrawnAt> order;
    order.reserve(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) order.push_back({spans[k].x, spans[k].y, k});
    // By origin, the first drawn first among spans at one origin; a NaN
    // origin is never looked up.
    std::stable_sort(order.begin(), order.end(),
                     [](const DrawnAt& a, const DrawnAt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::erase_if(order, [](const DrawnAt& d) { return std::isnan(d.x) || std::isnan(d.y); });
    return order;
}

void gather_curved_lines(std::span<std::vector<TextBlock>> groups, Vec2 direction,
                         std::span<const DrawnAt> drawing_order) {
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
    for (const auto& line : curved_lines(others, drawing_order)) {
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
    // Inserted from the last place back, so that the places before hold.
    // Lines whose first pieces share a block stand in the order of those
    // pieces in it: two labels along like bends side by side start in one
    // block, and read left one first.
    std::stable_sort(gathered.begin(), gathered.end(), [](const Gathered& a, const Gathered& b) {
        return std::tie(a.after.group, a.after.block, a.after.span) <
               std::tie(b.after.group, b.after.block, b.after.span);
    });
    for (auto g = gathered.rbegin(); g != gathered.rend(); ++g) {
        auto& blocks = groups[g->after.group];
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(g->after.block + 1), std::move(g->block));
    }
}

std::optional<SpanStep> curved_line_step(const TextSpan& a, const TextSpan& b, double typical) {
    const double size = std::max(a.font_size, b.font_size);
    if (!(size > 0.0) || !(std::abs(a.font_size - b.font_size) <= 0.2 * size)) return std::nullopt;
    const auto step = step_between(a, b);
    if (!step || !(step->turn_cos >= CURVE_TURN_COS)) return std::nullopt;
    const double t = std::isfinite(typical) ? std::clamp(typical, -TYPICAL_BACK * size, TYPICAL_AHEAD * size) : 0.0;
    if (!(step->along >= -CURVE_BACK * size + std::min(t, 0.0) &&
          step->along <= CURVE_AHEAD * size + 2.0 * std::max(t, 0.0) && std::abs(step->across) <= CURVE_ACROSS * size))
        return std::nullopt;
    return step;
}

std::vector<std::optional<double>> curved_line_gaps(std::span<const TextSpan> spans) {
    if (spans.size() < 2) return {};
    std::vector<Vec2> ways;
    ways.reserve(spans.size());
    bool any = false;
    for (const TextSpan& s : spans) {
        ways.push_back(baseline_direction(s));
        any = any || !within_angle(ways.front(), ways.back(), SAME_DIRECTION);
    }
    if (!any) return {};
    std::vector<std::optional<double>> gaps(spans.size() - 1);
    // Runs of spans in a row each turning from the one before and chaining
    // with it under the widest spacing allowed: each run's own glyph gap is
    // measured, and its steps taken against it.
    const auto chains = [&](std::size_t i) {
        return !within_angle(ways[i], ways[i + 1], SAME_DIRECTION) &&
               curved_line_step(spans[i], spans[i + 1], TYPICAL_AHEAD * std::max(spans[i].font_size, 0.0));
    };
    for (std::size_t i = 0; i + 1 < spans.size();) {
        if (!chains(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end + 1 < spans.size() && chains(end)) ++end;
        std::vector<double> glyphs;
        for (std::size_t k = i; k < end; ++k)
            if (const auto g = glyph_gap(spans[k], spans[k + 1])) glyphs.push_back(*g);
        const double t = typical_of(glyphs).value_or(0.0);
        for (std::size_t k = i; k < end; ++k)
            if (const auto step = curved_line_step(spans[k], spans[k + 1], t)) gaps[k] = step->along - t;
        i = end;
    }
    return gaps;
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

std::vector<TextBlock> reassemble_with_direction(std::vector<TextBlock> blocks, Vec2 direction,
                                                 std::span<const DrawnAt> drawing_order) {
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
    // logo) stay just before their line. (Two plain values rather than an
    // optional: g++ 12 at -O2 cannot see the optional's value written.)
    bool in_run = false;
    std::size_t run_start = 0;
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
            in_run = false;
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
                in_run = false;
            else if (!in_run) {
                in_run = true;
                run_start = tag;
            }
        }
        TextBlock stays;
        for (TextSpan& s : block.spans) {
            if (runs_the_way(s))
                stays.spans.push_back(std::move(s));
            else
                aside.push_back({std::move(s), mixed && beside(s) && in_run ? run_start : tag});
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
        for (const auto& line : curved_lines(pointers, drawing_order)) {
            NewBlock nb{{}, aside[line.front()].tag};
            for (std::size_t k : line) {
                nb.tag = std::min(nb.tag, aside[k].tag);
                nb.block.spans.push_back(std::move(aside[k].span));
                curved[k] = true;
            }
            if (const auto t = own_glyph_gap(nb.block.spans))
                for (TextSpan& s : nb.block.spans) respace_along_curve(s, *t);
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
