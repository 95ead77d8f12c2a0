/*
 * Proposes table boxes on an upright page, each labelled with the kind of detector that found it.
 * Spans are split at leaders, then the region detectors run over the whole page and again over
 * each piece of a vertical cut, with the same page-wide type size and line pitch. The regions
 * gather in one list, from which the boxes are built.
 */
#include "pdf_engine/text/table_proposals.hpp"

#include <algorithm>
#include <cmath>

#include "layout_chars.hpp"
#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/leader_regions.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "pdf_engine/text/table_regions.hpp"
#include "pdf_engine/text/vertical_cut.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

std::vector<TableProposal> table_proposals(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules) {
    if (spans.empty() || page_turn_of(spans) != PageTurn::Upright) return {};
    const PageStats stats = PageStats::from_spans(spans);
    std::vector<TextSpan> split;
    split.reserve(spans.size());
    for (const auto& s : spans)
        for (auto& part : split_at_leader(s)) split.push_back(std::move(part));

    std::vector<SeenRegion> seen;
    (void)table_regions_seen(split, rules, &seen, stats.median_font_size, stats.line_pitch);
    // Regions inside each column of a cut, once each.
    if (const auto cut = try_vertical_cut(split, rules, stats.median_font_size)) {
        for (const auto& piece : cut->pieces) {
            std::vector<SeenRegion> local;
            (void)table_regions_seen(piece, rules, &local, stats.median_font_size, stats.line_pitch);
            for (auto& entry : local) {
                // Only an entry equal to a listed one is skipped; a region whose edges differ
                // inside its column is proposed as well.
                const bool known = std::find(seen.begin(), seen.end(), entry) != seen.end();
                if (!known) seen.push_back(entry);
            }
        }
    }

    std::vector<TableProposal> out;
    out.reserve(seen.size());
    for (const auto& [region, kind] : seen) {
        double tallest = 0.0;
        for (const auto& s : split) {
            const double centre = (s.x + right_of(s)) / 2.0;
            if (s.y >= region.bottom && s.y <= region.top && centre >= region.left && centre <= region.right)
                tallest = fmax2(tallest, s.height);
        }
        // The region's top is a baseline, so the tallest span inside is added to cover the
        // letters: 700 and 12 give 712. The last value is false for two-row regions.
        out.push_back({kind, region.left, region.bottom, region.right, region.top + tallest, region.rows > 2});
    }
    return out;
}

}  // namespace pdf_engine::text
