// Candidate table regions of a page for the learned table judge.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// One candidate: the detector's label and the region's box; y1 is its top
// baseline raised by the tallest span inside it.
struct TableProposal {
    std::string_view kind;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    // At least 3 rows, the row minimum of the heuristic regions.
    bool enough_rows = false;

    bool operator==(const TableProposal&) const = default;
};

// Every region any detector saw on the page and inside each side of a
// vertical cut, once each; none for a page without spans or with turned text.
[[nodiscard]] std::vector<TableProposal> table_proposals(std::span<const TextSpan> spans,
                                                         std::span<const HorizontalRule> rules);

}  // namespace pdf_engine::text
