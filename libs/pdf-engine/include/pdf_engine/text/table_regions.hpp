// Table regions of a page found from its text alone: rows whose column gaps
// line up, ruled (booktabs) tables, label–value pairs and dot-leader lists.
// The table-aware cut keeps every region whole.
//
// Coordinates are page space in points with y growing upwards.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// One recognised table region. top and bottom are baselines (of the first and
// last band), not box edges.
struct TableRegion {
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    // Table rows counted by the detector that found it.
    std::size_t rows = 0;
    // False for a region found by column alignment alone; true for booktabs,
    // pair and leader regions, whose cue is explicit.
    bool explicit_cue = false;

    bool operator==(const TableRegion&) const = default;
};

// A region as one detector saw it, with the detector's label: "aligned",
// "booktabs", "pair" or "leader".
using SeenRegion = std::pair<TableRegion, std::string_view>;

// The table regions of the spans (a page or one column of it): aligned
// regions in scan order, then booktabs, pair and leader regions. With `seen`
// every region each detector saw (down to two rows) is appended to it,
// labelled. body_size and line_pitch are the page's median font size and
// line pitch. Fewer than 6 spans give no region and leave `seen` alone.
[[nodiscard]] std::vector<TableRegion> table_regions_seen(std::span<const TextSpan> spans,
                                                          std::span<const HorizontalRule> rules,
                                                          std::vector<SeenRegion>* seen, double body_size,
                                                          double line_pitch);

// The column gaps (right of run k, left of run k + 1) between neighbouring
// runs of one band.
struct RunGap {
    double start = 0.0;
    double end = 0.0;
};
[[nodiscard]] std::vector<RunGap> run_gaps(std::span<const InkRun> runs);

}  // namespace pdf_engine::text
