// The paragraph builder's per-page state and the phases that work on it.
// Internal to block assembly: the phases live in separate files (table runs,
// lone markers and fused lines, foot lines and column items, paragraph groups
// and block assembly) and share this one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/line_metrics.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

// Whether the line starts with a list marker.
inline bool has_marker(const LineMetrics& m) { return m.marker_kind != MarkerKind::None; }

// Consecutive lines of one range that stand in one column.
struct ColumnRun {
    std::size_t first_line = 0;
    std::size_t end_line = 0;  // exclusive
    double body_left = 0.0;
};

// Per column run: its line pitch and the right edge of its measure.
struct RunMeasure {
    double leading = 0.0;
    double measure_right = 0.0;
};

// Line indices of one paragraph in order; never empty.
using ParagraphLines = std::vector<std::size_t>;

// An entry of the group list: the group's first line index and the group.
using GroupEntry = std::pair<std::size_t, Group>;

struct BuilderState {
    // Inputs.
    std::size_t page = 0;
    std::span<const text::HorizontalRule> rules;
    // The page's drawn straight segments (cell borders among them).
    std::span<const text::Ruling> rulings;
    double default_leading = 0.0;
    std::uint8_t table_strategy = 2;
    bool cell_path_words = false;
    // Table flag of every input group, by group index.
    std::vector<bool> group_is_table;

    // The page's non-empty lines. They point at the caller's lines or, after
    // a repair (lone markers, fused lines), into `made_lines`, whose
    // addresses stay put while it grows.
    std::vector<const text::TextBlock*> lines;
    std::deque<text::TextBlock> made_lines;
    // The input group of every line (ranges are rebuilt from it).
    std::vector<std::size_t> line_group;
    // The lines of each region that has any, and whether the segmentation
    // kept that region whole as a table.
    std::vector<LineRange> ranges;
    std::vector<bool> range_is_table;
    std::vector<LineMetrics> metrics;
    // Lines taken by a table.
    std::vector<bool> consumed;

    std::vector<ColumnRun> runs;
    std::vector<RunMeasure> run_measures;  // one per run
    bool indent_style = false;
    // First lines of paragraphs inside a run of hanging-indent entries.
    std::unordered_set<std::size_t> hanging_entries;
    // Tables from the table phase, then paragraphs; sorted by first line
    // before the narrow-column joins.
    std::vector<GroupEntry> groups;
};

// Measures every line again: metrics, tabular marks, drop initials.
void measure_lines(BuilderState& state);

// Rebuilds `ranges` as the maximal runs of consecutive lines of one input
// group, each with its group's table flag.
void rebuild_ranges(BuilderState& state);

// Lone list-marker glyphs fused into the text line to their right (before
// measuring). Rebuilds lines, line groups and ranges when something moved.
void fuse_lone_markers(BuilderState& state);

// Rows, table finders, rule filter, consumed marks and table groups.
void find_tables(BuilderState& state);

// Lines running across a column gutter split into pieces; re-measures and
// remaps the table groups when lines change.
void split_fused_lines(BuilderState& state);

// Confirms list markers: writes marker_kind, item_body_left, marker_value,
// marker_len and level of the confirmed lines' metrics.
void confirm_column_items(BuilderState& state);

// Adds the first lines of hanging-indent runs among one column run's
// paragraphs to `hanging_entries`.
void mark_hanging_entries(BuilderState& state, const ColumnRun& run, std::span<const ParagraphLines> paragraphs);

// Joins single lines of narrow columns; takes and returns the sorted group
// list.
[[nodiscard]] std::vector<GroupEntry> join_narrow_columns(const BuilderState& state, std::vector<GroupEntry> groups);

// One paragraph or list-item block.
[[nodiscard]] Block assemble_paragraph(const BuilderState& state, std::span<const std::size_t> paragraph);

// Writes one decision of the walk or the joins to standard error while the
// block trace is on: label, " | ", then both line texts quoted and escaped.
void trace_decision(std::string_view label, std::string_view previous, std::string_view current);

// A broken invariant of the builder: reports the fixed message and aborts.
[[noreturn]] void broken_invariant(std::string_view message);

}  // namespace pdf_engine::blocks
