#include "pdf_engine/learned/tables.hpp"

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

std::optional<blocks::TableMeasures> weakness_of(std::span<const std::size_t> positions,
                                                 std::span<const blocks::Block> blocks) {
    for (const std::size_t p : positions) {
        const auto& b = checked_at(blocks, p, "weakness lookup");
        if (b.table_measures) return b.table_measures;
    }
    return std::nullopt;
}

}  // namespace pdf_engine::learned::tables
