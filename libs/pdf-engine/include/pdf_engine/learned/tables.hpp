// The records the learned table stages of a page pass each other: the
// verifier's choices, the judged regions with their trace, the page's table
// signals, the table-structure context, the cells of a rebuilt grid, and the
// trace lines of the rebuild.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned {

// What the decision step of a page says about one block, in block order.
// A field whose stage is switched off keeps its empty value.
enum class ItemVerdict : std::uint8_t { unset = 0, yes = 1, no = 2 };

struct Decision {
    // The line network's probability that the block's last line runs on.
    std::optional<double> continues;
    std::optional<double> item_probability;
    // Of the block's first line.
    std::optional<double> opening_probability;
    // Lines (from 1) at which a new list item opens inside the block.
    std::vector<std::size_t> opening_lines;
    std::vector<bool> heading_flags;
    std::vector<double> heading_probabilities;
    std::vector<std::array<double, 4>> line_classes;
    std::vector<bool> caption_flags;
    std::vector<double> caption_probabilities;
    // Lines (from 1) before which the block must be cut.
    std::vector<std::size_t> break_lines;
    // Entry k belongs to line k + 1.
    std::vector<double> later_opening_probabilities;
    bool opens_list = false;
    ItemVerdict item_verdict = ItemVerdict::unset;
    bool operator==(const Decision&) const = default;
};

namespace verifier {

// One table the verifier chose.
struct Choice {
    // Margin over the best unchosen candidate sharing a line; absent without
    // such a rival.
    std::optional<double> lead;
    // The table's lines, title rows removed.
    std::vector<std::size_t> lines;
    std::string kind;
    // Position in the proposal list.
    std::size_t proposal = 0;
    // Table judge probability.
    double probability = 0.0;
    // Raw verifier margin.
    double margin = 0.0;
    // The lines differ from the proposal's (title rows were removed).
    bool trimmed = false;
    bool operator==(const Choice&) const = default;
};

}  // namespace verifier

namespace grid {

// One cell of a rebuilt grid.
struct Cell {
    // Positions in the region's word list.
    std::vector<std::size_t> words;
    // Grid rows and columns covered, ascending; one entry when unspanned.
    std::vector<std::size_t> rows;
    std::vector<std::size_t> cols;
    blocks::Box bbox{};
    bool operator==(const Cell&) const = default;
};

}  // namespace grid

namespace tables {

// The heading hint the table passes read for a block, from the decision of
// the block it came from.
struct CellHint {
    // Mean of the heading probabilities; absent without any.
    std::optional<double> heading_probability;
    // At least one heading flag, and every one set.
    bool all_heading = false;
    bool operator==(const CellHint&) const = default;
};

[[nodiscard]] CellHint cell_hint(const Decision& d);

// What the judge and the verifier decided on a page.
struct JudgeTrace {
    // Best judge probability among unchosen candidates sharing no line with
    // a chosen table.
    std::optional<double> best_other;
    // One per judged table, in judged-table order.
    std::vector<verifier::Choice> choices;
    // One per block.
    std::vector<std::optional<double>> builder_scores;
    // Candidates judged.
    std::uint32_t proposals = 0;
    bool operator==(const JudgeTrace&) const = default;
};

struct JudgedRegions {
    // Marks a block claimed by a candidate but in no judged table.
    static constexpr std::size_t NOT_JUDGED = std::numeric_limits<std::size_t>::max();

    std::optional<JudgeTrace> trace;
    // Per block, the judged table it belongs to (also its entry in the
    // trace's choices).
    std::vector<std::optional<std::size_t>> judged;

    // The judged table of block `block`: none for a block outside the list,
    // without a table, or marked NOT_JUDGED. Every reader goes through here
    // so the mark means the same everywhere.
    [[nodiscard]] std::optional<std::size_t> table_of(std::size_t block) const {
        if (block >= judged.size() || !judged[block] || *judged[block] == NOT_JUDGED) return std::nullopt;
        return judged[block];
    }
    bool operator==(const JudgedRegions&) const = default;
};

enum class IsTableModel : std::uint8_t { first = 0, second = 1 };

// Bit 1: the region came apart into two or more tables; bit 0: the
// verifier's choice was trimmed.
struct TableSplit {
    std::uint8_t bits = 0;

    [[nodiscard]] static TableSplit of(bool several_tables, bool trimmed) {
        return TableSplit{static_cast<std::uint8_t>((several_tables ? 2 : 0) | (trimmed ? 1 : 0))};
    }
    [[nodiscard]] bool several_tables() const { return (bits & 2) != 0; }
    [[nodiscard]] bool trimmed() const { return (bits & 1) != 0; }
    bool operator==(const TableSplit&) const = default;
};

// One table made by rebuilding a region that has a verifier choice.
struct TableSignal {
    double probability = 0.0;
    double margin = 0.0;
    std::optional<double> lead;
    std::optional<double> table_is;
    std::optional<IsTableModel> model;
    TableSplit split;
    // Union of the boxes of the blocks in the range; all 0 when the range is
    // empty or the union is inverted.
    blocks::Box bbox{};
    // The table's blocks in the page's final list, end exclusive.
    std::size_t range_start = 0;
    std::size_t range_end = 0;
    bool operator==(const TableSignal&) const = default;
};

struct PageTableSignals {
    std::optional<double> best_other;
    // By the first block of their region, then in rebuild order.
    std::vector<TableSignal> tables;
    // First-classifier probabilities below the refusal threshold.
    std::vector<double> refused;
    std::uint32_t proposals = 0;
    // The page has a horizontal rule or a ruling.
    bool flag = false;
    bool operator==(const PageTableSignals&) const = default;
};

// The table-structure detector's outcome for a page.
struct NoDetector {
    bool operator==(const NoDetector&) const = default;
};
struct DetectorDeclined {
    bool operator==(const DetectorDeclined&) const = default;
};
struct DetectorFailed {
    bool operator==(const DetectorFailed&) const = default;
};
using DetectorOutcome = std::variant<NoDetector, DetectorDeclined, DetectorFailed, std::vector<blocks::TatrTestCell>>;

// The table-structure context of the extraction options.
struct TatrContext {
    DetectorOutcome outcome = NoDetector{};
    // Limits the detector to detector regions.
    bool detector_regions_only = false;
    // Carried for the detector; the learned stages do not read them.
    double setting_a = 0.0;
    double setting_b = 0.0;
    bool operator==(const TatrContext&) const = default;
};

// No detector unless the options give fixed test cells, which then are the
// outcome.
[[nodiscard]] TatrContext tatr_context(const blocks::TatrOptions& options);

// The weakness record of the first block, in position order, that carries
// one; none otherwise. Positions outside `blocks` are a fault of the caller's
// bookkeeping and fail the page.
[[nodiscard]] std::optional<blocks::TableMeasures> weakness_of(std::span<const std::size_t> positions,
                                                               std::span<const blocks::Block> blocks);

// The table-structure trace switch: on when FOLIVANE_TATR_TRACE is present
// with any value, the empty one included. Read once per process.
[[nodiscard]] bool tatr_tracing();

// "TATR page=3 region=[72.0 100.3 540.0 400.0] fallback(no-model) ms=1.0";
// the label is "tatr" without a reason. Elapsed is 0 when `now` is earlier
// than `started`.
[[nodiscard]] std::string tatr_trace_line(std::size_t page, const blocks::Box& box,
                                          std::optional<std::string_view> reason,
                                          std::chrono::steady_clock::time_point started,
                                          std::chrono::steady_clock::time_point now);
// Prints tatr_trace_line to standard error when the trace switch is on.
void tatr_trace(std::size_t page, const blocks::Box& box, std::optional<std::string_view> reason,
                std::chrono::steady_clock::time_point started);

// "LATTICE refused after rebuild: columns=1 cells=4".
[[nodiscard]] std::string lattice_refused_line(std::size_t columns, std::size_t cells);
// Prints it to standard error when FOLIVANE_TABLE_TRACE is set now.
void lattice_refused_trace(std::size_t columns, std::size_t cells);

}  // namespace tables

}  // namespace pdf_engine::learned
