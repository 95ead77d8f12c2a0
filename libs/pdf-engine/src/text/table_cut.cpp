#include "pdf_engine/text/table_cut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout_chars.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_engine/text/rotated_runs.hpp"
#include "pdf_engine/text/table_regions.hpp"
#include "pdf_engine/text/table_rows.hpp"
#include "pdf_engine/text/vertical_cut.hpp"
#include "pdf_engine/text/xy_cut.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Each accepted cut leaves fewer spans on every side; the bound only guards
// against a cut that hands back the whole region.
constexpr std::size_t MAX_CUT_DEPTH = 64;

bool lies_in(const TextSpan& s, const TableRegion& r) {
    const double centre = s.x + (right_of(s) - s.x) / 2.0;
    return r.top >= s.y && s.y >= r.bottom && r.left <= centre && centre <= r.right;
}

// How many of the pieces hold a span lying in the region.
std::size_t pieces_holding(const std::vector<std::vector<TextSpan>>& pieces, const TableRegion& r) {
    return static_cast<std::size_t>(std::count_if(pieces.begin(), pieces.end(), [&](const auto& piece) {
        return std::any_of(piece.begin(), piece.end(), [&](const TextSpan& s) { return lies_in(s, r); });
    }));
}

bool is_dot_leader_text(std::string_view trimmed) {
    if (trimmed.empty()) return false;
    for (const auto& c : decode(trimmed))
        if (c.c != U' ' && c.c != U'.' && c.c != U'\u2026' && c.c != U'\u00B7') return false;
    return true;
}

// The glyph entries (of `entries`, in drawing order) of the characters of
// `from` that `kept` (a trimmed piece of its text) holds, each once.
std::vector<std::size_t> kept_entries(const TextSpan& from, std::string_view kept, std::size_t entries) {
    std::vector<char32_t> chars;
    for (const auto& c : decode(from.text)) chars.push_back(c.c);
    const std::size_t lead =
        decode(from.text.substr(0, static_cast<std::size_t>(kept.data() - from.text.data()))).size();
    const std::size_t count = decode(kept).size();
    const auto mapping = ligatures::align_chars_to_glyphs(chars, entries);
    std::vector<std::size_t> owned;
    for (std::size_t i = lead; i < lead + count && i < mapping.size(); ++i)
        if (mapping[i] && (owned.empty() || owned.back() != *mapping[i])) owned.push_back(*mapping[i]);
    return owned;
}

// Appends the per-glyph entries of the characters of `from` that `kept`
// (a trimmed piece of its text) holds: white space trimmed off the text
// takes its boxes with it, so the lists stay in step with the text.
void append_kept_glyph_lists(TextSpan& to, const TextSpan& from, std::string_view kept) {
    const std::size_t entries = from.char_bounds.size();
    for (std::size_t e : kept_entries(from, kept, entries)) {
        to.char_bounds.push_back(from.char_bounds[e]);
        if (from.ink_bounds.size() == entries) to.ink_bounds.push_back(from.ink_bounds[e]);
        if (from.advances.size() == entries) to.advances.push_back(from.advances[e]);
        if (from.bounds_sources.size() == entries) to.bounds_sources.push_back(from.bounds_sources[e]);
    }
}

// The boxes of every glyph of a span, as the learned page words read them:
// those a leader cut or fold keeps apart from the layout's, else its own.
const std::vector<Box>& all_glyph_boxes(const TextSpan& s) {
    return s.leader_part_bounds.empty() ? s.char_bounds : s.leader_part_bounds;
}

// Whether a span runs along the band's level lines: leaders and their
// labels do. The glyphs of a label set along a curve fall into bands too,
// and a dot of one (an ellipsis at its end) is no leader of the glyph of
// another bend that happens to stand in its band.
bool runs_level(const TextSpan& s) { return within_angle({1.0, 0.0}, baseline_direction(s), SAME_DIRECTION); }

// A label and its leader dots become one span.
void fold_leaders(TextBand& band, bool join_leader_glyphs) {
    if (band.spans.size() < 2) return;
    std::vector<TextSpan> out;
    out.reserve(band.spans.size());
    for (auto& s : band.spans) {
        const std::string_view trimmed = trim(s.text);
        if (out.empty() || !is_dot_leader_text(trimmed) || !runs_level(s) || !runs_level(out.back())) {
            out.push_back(std::move(s));
            continue;
        }
        TextSpan& p = out.back();
        // Where the layout's boxes leave out some glyphs (the leader's, when
        // they are not joined, or the label's, when a leader cut took them
        // off), every glyph's box is kept apart for the learned page words;
        // without them each word of a contents row took the row's box.
        const bool label_boxed = !all_glyph_boxes(p).empty();
        const std::size_t label_boxes = p.char_bounds.size();
        double x0 = INF, x1 = -INF, y0 = INF, y1 = -INF;
        for (const auto& b : s.char_bounds) {
            x0 = fmin2(x0, b[0]);
            y0 = fmin2(y0, b[1]);
            x1 = fmax2(x1, b[2]);
            y1 = fmax2(y1, b[3]);
        }
        const bool touches = x0 <= p.x + p.width + 1e-6 && y1 > p.y && y0 < p.y + p.height;
        if (touches) {
            p.text.append(trimmed);
            append_kept_glyph_lists(p, s, trimmed);
            p.width = fmax2(fmax2(x1 - p.x, p.width), 0.0);
        } else {
            p.text.push_back(' ');
            p.text.append(trimmed);
            if (join_leader_glyphs) append_kept_glyph_lists(p, s, trimmed);
        }
        const bool joined = touches || join_leader_glyphs;
        if (label_boxed && (!p.leader_part_bounds.empty() || !s.leader_part_bounds.empty() || !joined)) {
            std::vector<Box> every =
                p.leader_part_bounds.empty()
                    ? std::vector<Box>(p.char_bounds.begin(),
                                       p.char_bounds.begin() + static_cast<std::ptrdiff_t>(label_boxes))
                    : p.leader_part_bounds;
            const auto& theirs = all_glyph_boxes(s);
            for (std::size_t e : kept_entries(s, trimmed, theirs.size())) every.push_back(theirs[e]);
            if (every != p.char_bounds) p.leader_part_bounds = std::move(every);
        }
    }
    band.spans = std::move(out);
}

// Whether the group begins below the region's top and overlaps it
// horizontally.
bool stands_below(const BlockGroup& group, const TableRegion& r) {
    double top = -INF, left = INF, right = -INF;
    bool any = false;
    for (const auto& b : group.blocks) {
        for (const auto& s : b.spans) {
            any = true;
            top = fmax2(top, s.y);
            left = fmin2(left, s.x);
            right = fmax2(right, right_of(s));
        }
    }
    return any && top < r.top && left < r.right && right > r.left;
}

std::vector<BlockGroup> plain_groups(std::vector<TextSpan> spans, const PageStats& stats,
                                     std::span<const HorizontalRule> rules) {
    std::vector<BlockGroup> out;
    for (auto& blocks : xy_cut_recursive(std::move(spans), 0, stats, rules)) out.push_back({std::move(blocks), false});
    return out;
}

std::vector<BlockGroup> cut_round_tables(std::vector<TextSpan> spans, const PageStats& stats,
                                         std::span<const HorizontalRule> rules, bool merge_rotated,
                                         bool join_leader_glyphs, std::size_t depth) {
    const std::vector<TableRegion> regions =
        table_regions_seen(spans, rules, nullptr, stats.median_font_size, stats.line_pitch);
    if (merge_rotated) spans = merge_rotated_runs(std::move(spans));
    if (regions.empty()) return plain_groups(std::move(spans), stats, rules);

    if (depth < MAX_CUT_DEPTH) {
        if (auto cut = try_vertical_cut(spans, rules, stats.median_font_size)) {
            bool refused = false;
            for (const auto& r : regions)
                if (r.explicit_cue && pieces_holding(cut->pieces, r) >= 2) refused = true;
            if (!refused) {
                // A gutter may run on below the section it parts, past a
                // heading into the next section or down a section whose
                // other column stands empty: cut down the whole region, the
                // lower section's first column would be read before the
                // upper section's second one. The XY cut weighs the gutter
                // against cutting across (a horizontal gap, lines between
                // sections); where it would cut across first, and no table
                // region lies on both sides of that cut, the region is cut
                // across.
                if (auto across = first_cut_across(spans, stats, rules);
                    across && std::none_of(regions.begin(), regions.end(),
                                           [&](const TableRegion& r) { return pieces_holding(*across, r) >= 2; }))
                    cut->pieces = std::move(*across);
                std::vector<BlockGroup> out;
                for (auto& piece : cut->pieces) {
                    auto part =
                        cut_round_tables(std::move(piece), stats, rules, merge_rotated, join_leader_glyphs, depth + 1);
                    for (auto& g : part) out.push_back(std::move(g));
                }
                return out;
            }
        }
    }

    std::vector<std::vector<TextSpan>> buckets(regions.size());
    std::vector<TextSpan> rest;
    for (auto& s : spans) {
        const auto at =
            std::find_if(regions.begin(), regions.end(), [&](const TableRegion& r) { return lies_in(s, r); });
        if (at == regions.end()) {
            rest.push_back(std::move(s));
        } else {
            buckets[static_cast<std::size_t>(at - regions.begin())].push_back(std::move(s));
        }
    }
    std::vector<BlockGroup> groups = plain_groups(std::move(rest), stats, rules);
    for (std::size_t k = 0; k < regions.size(); ++k) {
        if (buckets[k].empty()) continue;
        const auto place = std::find_if(groups.begin(), groups.end(),
                                        [&](const BlockGroup& g) { return stands_below(g, regions[k]); });
        std::vector<TextBand> bands = group_spans_into_bands_with_stats(std::move(buckets[k]), stats.median_font_size);
        for (auto& band : bands) fold_leaders(band, join_leader_glyphs);
        BlockGroup table{{}, true};
        for (std::size_t i = 0; i < bands.size();) i = push_row(bands, i, table.blocks);
        groups.insert(place, std::move(table));
    }
    return groups;
}

}  // namespace

std::vector<BlockGroup> xy_cut_round_tables(std::vector<TextSpan> spans, const PageStats& stats,
                                            std::span<const HorizontalRule> rules, bool merge_rotated,
                                            bool join_leader_glyphs) {
    return cut_round_tables(std::move(spans), stats, rules, merge_rotated, join_leader_glyphs, 0);
}

}  // namespace pdf_engine::text
