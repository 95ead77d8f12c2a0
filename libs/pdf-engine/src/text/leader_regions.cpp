/*
 * Finds table regions on a page from three cues: horizontal rules enclosing rows, label and value
 * pairs that keep two left edges, and rows with dot leaders. The three searches walk bands beside
 * a parallel list of ink runs, stop at the shorter of the two, and expect bands from top to bottom
 * with y falling. The pair and leader searches grow a region greedily from a starting row, skip
 * excluded heights and share one box builder, while the rule search pairs an upper rule with the
 * lowest rule that still fits. A separate step cuts a single span holding label, leader and value
 * into two spans, carrying over what character boxes it can.
 */
#include "pdf_engine/text/leader_regions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Both ends of a range count as excluded, and a NaN baseline matches no range.
bool excluded_at(std::span<const ExcludedSpan> excluded, double y) {
    for (const auto& e : excluded)
        if (e.low <= y && y <= e.high) return true;
    return false;
}

// The box shared by pair and leader regions over bands first..=last.
TableRegion region_over(std::span<const TextBand> bands, std::size_t first, std::size_t last, std::size_t rows) {
    TableRegion r;
    r.left = INF;
    r.right = -INF;
    for (std::size_t k = first; k <= last; ++k) {
        for (const auto& s : bands[k].spans) r.left = fmin2(r.left, s.x);
        r.right = fmax2(r.right, bands[k].right());
    }
    // The vertical extent comes from the first and last band alone, so it is right only while
    // bands run from top to bottom. The horizontal extent above takes in the bands between them
    // too, wrapped or plain lines included.
    r.top = highest_baseline(bands[first]);
    r.bottom = lowest_baseline(bands[last]);
    r.rows = rows;
    r.explicit_cue = true;
    return r;
}

// A run with real text (more than two inked characters) reaching beyond the
// rule's ends widened by size.
bool run_outside(const std::vector<InkRun>& runs, const HorizontalRule& rule, double size) {
    for (const auto& r : runs)
        if (r.ink > 2 && (r.left < rule.x0 - size || r.right > rule.x1 + size)) return true;
    return false;
}

// A label that is a list marker: "1.", "a)", "(iv" and the like.
bool is_list_marker_label(std::string_view label) {
    // The cap of five characters keeps a longer label that ends in a stop: "Total." has six and
    // passes as a label, while "12." is taken for a list marker. The empty test must come first,
    // because back() and front() need a character.
    if (label.empty() || char_count(label) > 5) return false;
    return label.back() == ')' || label.back() == '.' || label.front() == '(';
}

// A row of a label and its value: two runs, neither a bullet, with at most 16 inked characters in
// the label. The value's length is not limited. List items are refused because a marker and its
// text would otherwise look like a pair.
bool is_pair_row(const std::vector<InkRun>& runs) {
    if (runs.size() != 2 || runs[0].bullet || runs[1].bullet) return false;
    if (runs[0].ink > 16) return false;
    return !is_list_marker_label(trim(runs[0].text));
}

bool is_leader_char(char32_t c) { return c == U'.' || c == U' ' || c == U'\u00B7' || c == U'\u2026'; }

// Counts leader marks per span in two ways. A span of nothing but leader characters counts its
// marks, so a lone ellipsis character adds one; any other span counts only the full stops at its
// end, spaces skipped. "Intro . . . ." adds 4 and "Intro" adds 0. A blank span passes the first
// test but adds nothing.
std::size_t leader_dots(const TextBand& band) {
    std::size_t dots = 0;
    for (const auto& s : band.spans) {
        const auto t = trim(s.text);
        const auto cs = decode(t);
        const bool only_leader = std::all_of(cs.begin(), cs.end(), [](const Char& c) { return is_leader_char(c.c); });
        if (only_leader) {
            for (const auto& c : cs)
                if (!is_white_space(c.c)) ++dots;
            continue;
        }
        // The dots of a leader that ends the span's text.
        for (std::size_t k = t.size(); k-- > 0;) {
            if (t[k] == '.') {
                ++dots;
            } else if (t[k] != ' ') {
                break;
            }
        }
    }
    return dots;
}

// The run count is tested first so that back() has an element, and the dots last because counting
// them decodes the text. Four dots are needed, so the full stop of an ordinary sentence does not
// make a leader row.
bool is_leader_row(const TextBand& band, const std::vector<InkRun>& runs) {
    return runs.size() >= 2 && runs.back().ink < 17 && leader_dots(band) > 3;
}

}  // namespace

// Takes rules in turn as the upper edge and looks down for a matching lower edge. The search goes
// on after a match, so the lowest fitting rule wins and a rule under the header does not close the
// table early.
std::vector<TableRegion> booktabs_regions(std::span<const TextBand> bands,
                                          std::span<const std::vector<InkRun>> wide_runs,
                                          std::span<const HorizontalRule> rules, double pitch, double size) {
    std::vector<HorizontalRule> sorted(rules.begin(), rules.end());
    // Top to bottom, then left to right: the merge below compares a stroke only with the last
    // merged rule, so strokes of one line must arrive next to each other.
    std::stable_sort(sorted.begin(), sorted.end(), [](const HorizontalRule& a, const HorizontalRule& b) {
        if (a.y != b.y) return greater_nan_last(a.y, b.y);
        return less_nan_last(a.x0, b.x0);
    });
    // Pieces of one rule drawn as several strokes become one rule.
    std::vector<HorizontalRule> merged;
    for (const auto& r : sorted) {
        // Strokes at one height running 50 to 200 and 201 to 400 become one rule from 50 to 400.
        // fmax2 keeps the longer end when the new stroke lies inside the rule.
        if (!merged.empty() && std::abs(r.y - merged.back().y) <= 2.0 && r.x0 <= merged.back().x1 + 2.0) {
            merged.back().x1 = fmax2(merged.back().x1, r.x1);
            continue;
        }
        merged.push_back(r);
    }
    // Written as a negated comparison so that a rule with a NaN length is dropped too. With a size
    // of 10, rules shorter than 100 go.
    std::erase_if(merged, [&](const HorizontalRule& r) { return !(r.x1 - r.x0 >= 10.0 * size); });
    std::stable_sort(merged.begin(), merged.end(),
                     [](const HorizontalRule& a, const HorizontalRule& b) { return greater_nan_last(a.y, b.y); });

    const std::size_t nb = std::min(bands.size(), wide_runs.size());
    std::vector<TableRegion> out;
    std::size_t i = 0;
    while (i < merged.size()) {
        const HorizontalRule& j = merged[i];
        std::optional<TableRegion> found;
        std::size_t found_at = i;
        for (std::size_t l_at = i + 1; l_at < merged.size(); ++l_at) {
            const HorizontalRule& l = merged[l_at];
            const double wj = j.x1 - j.x0;
            const double wl = l.x1 - l.x0;
            const double shorter = std::min(wj, wl);
            const double longer = std::max(wj, wl);
            const double overlap = std::min(j.x1, l.x1) - std::max(j.x0, l.x0);
            // The two rules must be similar in width and lie above one another. Widths of 400 and
            // 330 pass the second test (330 against 320) and then need an overlap of 297. A
            // mismatch only skips this lower rule.
            if (!(overlap >= 0.9 * shorter && shorter >= 0.8 * longer)) continue;

            std::vector<std::size_t> between;
            for (std::size_t b = 0; b < nb; ++b)
                if (bands[b].y > l.y && bands[b].y < j.y && !wide_runs[b].empty()) between.push_back(b);
            bool spread = false;
            for (std::size_t k = 1; k < between.size(); ++k)
                if (bands[between[k - 1]].y - bands[between[k]].y > 4.0 * pitch) spread = true;
            // A wide gap or text outside the rule ends the search, since a lower rule would
            // enclose the same bands and more. Too few rows, tested further down, only moves on,
            // because a lower rule may still bring enough.
            if (spread) break;
            bool outside = false;
            for (const auto b : between) outside = outside || run_outside(wide_runs[b], j, size);
            if (outside) break;
            const auto multi =
                std::count_if(between.begin(), between.end(), [&](std::size_t b) { return wide_runs[b].size() >= 2; });
            if (between.size() < 3 || multi < 2) continue;

            // Rows just below the lower rule join the region while they have two or more runs and
            // stay within 2.5 pitches of both the last row and the rule. With a pitch of 12,
            // nothing more than 30 below the rule is taken.
            std::size_t last = between.back();
            for (std::size_t b = last + 1; b < nb; ++b) {
                if (wide_runs[b].empty()) continue;
                if (run_outside(wide_runs[b], j, size)) break;
                if (wide_runs[b].size() == 1) break;
                if (bands[last].y - bands[b].y > 2.5 * pitch || l.y - bands[b].y > 2.5 * pitch) break;
                last = b;
            }
            TableRegion r;
            r.left = fmin2(j.x0, l.x0);
            r.right = fmax2(j.x1, l.x1);
            r.top = highest_baseline(bands[between.front()]);
            r.bottom = lowest_baseline(bands[last]);
            // Rows taken from below the lower rule extend the box but are not counted here.
            r.rows = between.size();
            r.explicit_cue = true;
            found = r;
            found_at = l_at;
        }
        if (found) {
            out.push_back(*found);
            // Resumes after the lower rule, so the rule that closes one region cannot open the
            // next.
            i = found_at + 1;
        } else {
            ++i;
        }
    }
    return out;
}

std::vector<TableRegion> pair_regions(std::span<const TextBand> bands, std::span<const std::vector<InkRun>> narrow_runs,
                                      std::span<const ExcludedSpan> excluded, double pitch, double tolerance,
                                      std::size_t row_minimum) {
    const std::size_t nb = std::min(bands.size(), narrow_runs.size());
    std::vector<TableRegion> out;
    std::size_t s = 0;
    while (s < nb) {
        if (!is_pair_row(narrow_runs[s]) || excluded_at(excluded, bands[s].y)) {
            ++s;
            continue;
        }
        // Later rows are compared with the first row's edges, not with the row before, so small
        // shifts cannot add up to a drift beyond the tolerance.
        const double label_x = narrow_runs[s][0].left;
        const double value_x = narrow_runs[s][1].left;
        std::size_t rows = 1;
        std::size_t last = s;
        std::size_t loose = 0;
        double previous_y = bands[s].y;
        for (std::size_t j = s + 1; j < nb; ++j) {
            const auto& runs = narrow_runs[j];
            if (runs.empty()) continue;
            if (previous_y - bands[j].y > 2.5 * pitch || excluded_at(excluded, bands[j].y)) break;
            if (runs.size() == 1) {
                // A value wrapped onto a line of its own.
                if (!(std::abs(runs[0].left - value_x) <= tolerance)) break;
                // Five wrapped lines in a row are accepted and the sixth ends the region; a full
                // pair row resets the count.
                if (++loose > 5) break;
            } else if (runs.size() == 2) {
                if (!is_pair_row(runs) || !(std::abs(runs[0].left - label_x) <= tolerance) ||
                    !(std::abs(runs[1].left - value_x) <= tolerance))
                    break;
                ++rows;
                // Only a full pair row moves the end, so wrapped lines after the last pair stay
                // outside the box, though they do move previous_y.
                last = j;
                loose = 0;
            } else {
                break;
            }
            previous_y = bands[j].y;
        }
        if (rows >= row_minimum) out.push_back(region_over(bands, s, last, rows));
        // Even a run with too few rows is stepped over, and the band that broke it can start a
        // region of its own.
        s = last + 1;
    }
    return out;
}

std::vector<TableRegion> leader_regions(std::span<const TextBand> bands, std::span<const std::vector<InkRun>> wide_runs,
                                        std::span<const ExcludedSpan> excluded, double pitch, std::size_t row_minimum) {
    const std::size_t nb = std::min(bands.size(), wide_runs.size());
    std::vector<TableRegion> out;
    std::size_t start = 0;
    while (start < nb) {
        if (!is_leader_row(bands[start], wide_runs[start]) || excluded_at(excluded, bands[start].y)) {
            ++start;
            continue;
        }
        std::size_t leader_rows = 1;
        std::size_t last = start;
        std::size_t plain = 0;
        double previous_y = bands[start].y;
        for (std::size_t m = start + 1; m < nb; ++m) {
            if (wide_runs[m].empty()) continue;
            if (previous_y - bands[m].y > 2.5 * pitch || excluded_at(excluded, bands[m].y)) break;
            if (is_leader_row(bands[m], wide_runs[m])) {
                ++leader_rows;
                last = m;
                // Up to two single-run lines in a row may stand between leader rows, such as a
                // heading or a wrapped title. They are neither rows nor a valid end, so last stays
                // on the latest leader row.
                plain = 0;
            } else if (wide_runs[m].size() == 1 && plain <= 1) {
                ++plain;
            } else {
                break;
            }
            previous_y = bands[m].y;
        }
        if (leader_rows >= row_minimum) out.push_back(region_over(bands, start, last, leader_rows));
        start = last + 1;
    }
    return out;
}

// Returns the span whole, or a first part holding label and leader, followed by the value when
// there is one. In "Intro . . . . 12", 16 characters, the leader covers characters 6 to 12, s is
// 6, e is 13 and the value starts at 14.
std::vector<TextSpan> split_at_leader(TextSpan span) {
    const std::vector<Char> cs = decode(span.text);
    const std::size_t n = cs.size();
    // The last run of at least four dots (single spaces between dots belong
    // to the run).
    std::optional<std::pair<std::size_t, std::size_t>> leader;
    std::size_t k = 0;
    while (k < n) {
        if (cs[k].c != U'.') {
            ++k;
            continue;
        }
        const std::size_t start = k;
        std::size_t dots = 0;
        std::size_t end = k;
        while (k < n) {
            if (cs[k].c == U'.') {
                ++dots;
                ++k;
                end = k;
            } else if (cs[k].c == U' ' && k + 1 < n && cs[k + 1].c == U'.') {
                ++k;
            } else {
                break;
            }
        }
        if (dots >= 4) leader = std::pair{start, end};
    }
    if (!leader) return {std::move(span)};
    const auto [s, e] = *leader;
    // Turns a character index into a byte offset. The index n is allowed, since a leader may end
    // the text.
    const auto byte_at = [&](std::size_t i) { return i < n ? cs[i].at : span.text.size(); };
    const std::string_view text = span.text;
    const std::string_view label = text.substr(0, byte_at(s));
    const std::string_view value = trim(text.substr(byte_at(e)));
    // A leader with no label before it, or with more than 16 characters after it, is not split.
    if (trim(label).empty() || char_count(value) > 16) return {std::move(span)};

    // Characters up to the label's end, leading spaces included, so a - 1 indexes the label's last
    // character. Without one box per character the edge is estimated: for 5 of 16 characters and a
    // width of 160, it lies 50 from x.
    const std::size_t a = std::max<std::size_t>(char_count(trim_end(label)), 1);
    const double kk = static_cast<double>(std::max<std::size_t>(n, 1));
    const bool one_to_one = span.char_bounds.size() == n;
    const double label_end =
        one_to_one ? span.char_bounds[a - 1][2] : span.x + (static_cast<double>(a) / kk) * span.width;

    // The boxes of characters [from, to) when they can be told: one box per
    // character, or one per character outside white space (word spaces the
    // extraction inserted have none); otherwise none. A part cut before
    // brings its kept boxes.
    const std::vector<Box> source = span.char_bounds.empty() ? span.leader_part_bounds : span.char_bounds;
    const std::size_t nb = source.size();
    std::size_t inked = 0;
    for (const Char& c : cs) inked += is_white_space(c.c) ? 0 : 1;
    const auto boxes_of = [&source, &cs, n, nb, inked](std::size_t from, std::size_t to) {
        std::vector<Box> out;
        if (nb == n) {
            out.assign(source.begin() + static_cast<std::ptrdiff_t>(from),
                       source.begin() + static_cast<std::ptrdiff_t>(to));
        } else if (nb == inked && nb < n) {
            // Walks from the text's start even for a later part, because j must count the inked
            // characters before it. For the "12" above, nine precede it, so its boxes are
            // source[9] and source[10].
            std::size_t j = 0;
            for (std::size_t k = 0; k < to; ++k) {
                if (is_white_space(cs[k].c)) continue;
                if (k >= from) out.push_back(source[j]);
                ++j;
            }
        }
        return out;
    };
    // These lists are parallel to the whole text and would not match a part's characters. The
    // boxes that can be kept go to leader_part_bounds, where a later split looks for them.
    const auto bare = [](TextSpan& part) {
        part.char_bounds.clear();
        part.ink_bounds.clear();
        part.advances.clear();
        part.bounds_sources.clear();
    };
    std::vector<TextSpan> out;
    std::optional<TextSpan> second;
    if (!value.empty()) {
        std::size_t v = e;
        while (v < n && is_white_space(cs[v].c)) ++v;
        TextSpan part = span;
        bare(part);
        part.text = std::string(value);
        part.leader_part_bounds = boxes_of(v, v + char_count(value));
        part.x = one_to_one ? span.char_bounds[v][0] : span.x + (static_cast<double>(v) / kk) * span.width;
        part.width = fmax2(span.x + span.width - part.x, 0.0);
        second = std::move(part);
    }
    // The offset and boxes must be taken before the move below, since byte_at reads the span's
    // text when the leader ends it.
    const std::size_t first_end = byte_at(e);
    std::vector<Box> first_boxes = boxes_of(0, e);
    TextSpan first = std::move(span);
    first.text.resize(first_end);
    // The width stops at the label's last character although the text and boxes still include the
    // leader, so the dots can still be counted but do not widen the label.
    first.width = fmax2(label_end - first.x, 0.0);
    bare(first);
    first.leader_part_bounds = std::move(first_boxes);
    out.push_back(std::move(first));
    if (second) out.push_back(std::move(*second));
    return out;
}

}  // namespace pdf_engine::text
