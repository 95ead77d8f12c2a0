// Turned text (a quarter, half or three-quarter turn) that arrives as many
// small spans is joined into one span per run, so that sideways labels,
// margin notes and rotated table headings enter the segmentation as whole
// lines. Upright and skewed spans pass through untouched.
#pragma once

#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// The page's spans with each merged run replaced by one span standing at the
// place of the run's first member; the list order is kept otherwise.
[[nodiscard]] std::vector<TextSpan> merge_rotated_runs(std::vector<TextSpan> spans);

}  // namespace pdf_engine::text
