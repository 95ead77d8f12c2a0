/*
 * Small conversions around the table stage: extraction options become its context, a table
 * decision becomes a hint about heading cells, and a list of block positions is searched for table
 * measures.
 */
#include "pdf_engine/learned/tables.hpp"

#include <algorithm>

#include "learned/support.hpp"

namespace pdf_engine::learned::tables {

TatrContext tatr_context(const blocks::TatrOptions& options) {
    TatrContext c;
    if (options.test_cells) c.outcome = *options.test_cells;
    c.detector_regions_only = options.detector_regions_only;
    c.setting_a = options.setting_a;
    c.setting_b = options.setting_b;
    return c;
}

// The probability is the plain mean: 0.9 and 0.6 give 0.75. An empty list leaves the field at its
// initial value and avoids dividing by zero.
CellHint cell_hint(const Decision& d) {
    CellHint h;
    if (!d.heading_probabilities.empty()) {
        double sum = 0.0;
        for (const double p : d.heading_probabilities) sum += p;
        h.heading_probability = sum / static_cast<double>(d.heading_probabilities.size());
    }
    // The search finds no false flag in an empty list either, so emptiness is tested first.
    h.all_heading = !d.heading_flags.empty() &&
                    std::find(d.heading_flags.begin(), d.heading_flags.end(), false) == d.heading_flags.end();
    return h;
}

// The first position in list order whose block has measures wins. A position past the blocks
// throws PageFailure.
std::optional<blocks::TableMeasures> weakness_of(std::span<const std::size_t> positions,
                                                 std::span<const blocks::Block> blocks) {
    for (const std::size_t p : positions) {
        const auto& b = checked_at(blocks, p, "weakness lookup");
        if (b.table_measures) return b.table_measures;
    }
    return std::nullopt;
}

}  // namespace pdf_engine::learned::tables
