// Text set with wide line spacing leaves the page segmentation as one
// paragraph per line; runs of such lines that share their left edge, size
// and a regular gap are joined back into paragraphs.
#pragma once

#include <cstddef>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::document {

// The blocks with each double-spaced run joined, lines that clearly open
// something new (a list or reference marker, a numbered heading, a sentence
// after a finished one, a short line without closing punctuation) starting a
// block of their own; reading indices numbered from `base`.
[[nodiscard]] std::vector<blocks::Block> join_double_spaced_runs(std::vector<blocks::Block> blocks, std::size_t base);

}  // namespace pdf_engine::document
