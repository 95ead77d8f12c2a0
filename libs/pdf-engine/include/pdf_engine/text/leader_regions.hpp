// Table regions with an explicit cue (ruled tables, label–value pairs, dot
// leaders) and the split of a span at its dot leader.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/table_regions.hpp"

namespace pdf_engine::text {

// A vertical stretch (low y, high y) that a new region may not reach into: a
// band whose baseline lies within it (inclusive) belongs to no new region.
struct ExcludedSpan {
    double low = 0.0;
    double high = 0.0;
};

// bands top first; runs hold one list of ink runs per band (wide runs join
// spans closer than 2 × size, narrow runs closer than size).

// Rows between two horizontal rules of similar width.
[[nodiscard]] std::vector<TableRegion> booktabs_regions(std::span<const TextBand> bands,
                                                        std::span<const std::vector<InkRun>> wide_runs,
                                                        std::span<const HorizontalRule> rules, double pitch,
                                                        double size);

// Rows of a short label and a value whose labels and values start at the same x.
[[nodiscard]] std::vector<TableRegion> pair_regions(std::span<const TextBand> bands,
                                                    std::span<const std::vector<InkRun>> narrow_runs,
                                                    std::span<const ExcludedSpan> excluded, double pitch,
                                                    double tolerance, std::size_t row_minimum);

// Rows joined to their last cell by a dot leader (contents and price lists).
[[nodiscard]] std::vector<TableRegion> leader_regions(std::span<const TextBand> bands,
                                                      std::span<const std::vector<InkRun>> wide_runs,
                                                      std::span<const ExcludedSpan> excluded, double pitch,
                                                      std::size_t row_minimum);

// Splits a span at its last dot leader of at least four dots into the label
// with its dots and the value after them (when the value is short), so that
// the value becomes a run of its own; otherwise the span alone.
[[nodiscard]] std::vector<TextSpan> split_at_leader(TextSpan span);

}  // namespace pdf_engine::text
