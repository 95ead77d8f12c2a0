// The leaf of the XY cut: a region becomes blocks band by band, runs of bands
// whose column gaps line up column by column.
#pragma once

#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

[[nodiscard]] std::vector<TextBlock> band_based_blocks(std::vector<TextSpan> spans,
                                                       std::span<const HorizontalRule> rules, double body_size);

}  // namespace pdf_engine::text
