// The table trace: one diagnostic line on standard error for each table
// that reaches a decision point, while FOLIVANE_TABLE_TRACE is present in
// the environment (any value, the empty one included). The trace only reads.
//
// Also the table features the trace prints, which the final settlement of a
// block extraction uses to withdraw tables drawn over dense vector graphics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::table_trace {

using pdf_engine::text::Box;

// The page the paragraph builder is working on, per thread: set just before
// a finder call, reset to none right after. The finders are not told the
// page; a dropped candidate's line takes it from here.
inline thread_local std::optional<std::size_t> TRACE_PAGE;

// Whether FOLIVANE_TABLE_TRACE is present; looked up on every call.
[[nodiscard]] bool enabled();

// What the trace and the final settlement know of one table cell.
struct CellView {
    std::string text;
    // The font name of each span, in span order.
    std::vector<std::optional<std::string>> fonts;
    Box bbox{};
    // Characters of the span texts, and those of them in invisible spans or
    // spans of estimated width.
    std::size_t chars = 0;
    std::size_t ocr_chars = 0;
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t row_span = 1;
    std::uint16_t col_span = 1;
    // The text reads as a number («$ 1,234.50», «12 %», «-3»).
    bool numeric = false;
    // The text holds four or more alphabetic characters in a row.
    bool long_word = false;

    [[nodiscard]] static CellView of(std::string text, std::uint16_t row, std::uint16_t col, std::uint16_t row_span,
                                     std::uint16_t col_span, Box bbox,
                                     std::span<const pdf_engine::text::TextSpan* const> spans);
    // Unicode letters and numbers of the text.
    [[nodiscard]] std::size_t alnum() const;
    // Non-overlapping occurrences of "continu", ASCII case ignored.
    [[nodiscard]] std::size_t continu() const;
};

// What the page knows of drawn lines and vector graphics.
struct PageEvidence {
    std::span<const pdf_engine::text::Ruling> rulings;
    std::span<const Box> graphics;
};

// Facts the learned table rebuild leaves on its cells.
struct LearnedTable {
    std::optional<double> judge_p;
    // 0 lattice, 1 judged not to be one table, 2 none.
    std::uint8_t forced = 2;
    bool operator==(const LearnedTable&) const = default;
};

struct TableFeatures {
    std::optional<double> judge_p;
    std::optional<std::size_t> rules_h;
    std::optional<std::size_t> rules_v;
    std::optional<double> ruled_frac;
    std::optional<std::size_t> page_tables;
    std::optional<std::size_t> drawing_ops;
    std::uint8_t cand_forced_noruling = 0;
    std::uint8_t cand_forced_lowjudge = 0;
    std::uint8_t cand_ocr_drawings = 0;
    std::uint8_t cand_unaligned_cols = 0;
    std::uint8_t cand_drawing_dense = 0;
    std::uint8_t cand_single_strip = 0;
    std::uint8_t cand_wordless = 0;
    std::uint8_t cand_ocr_only = 0;
    double ocr_text = 0.0;
    std::size_t fonts = 0;
    double num_frac = 0.0;
    double word_frac = 0.0;
    double cols_aligned = 0.0;
    // Origin 4: the learned `forced` value (2 when none); 255 otherwise.
    std::uint8_t forced = 255;
};

// Measures a table. `learned` holds each cell's learned facts (may be
// shorter than `cells`: missing entries count as none).
[[nodiscard]] TableFeatures table_features(std::span<const CellView> cells,
                                           std::span<const std::optional<LearnedTable>> learned, std::size_t rows,
                                           std::size_t cols, Box bbox, std::uint8_t origin,
                                           std::optional<std::size_t> page_tables, std::optional<PageEvidence> evidence,
                                           std::optional<std::size_t> rules_h_given);

// One view per block: a table cell gives its row, column and spans, any
// other block row 0, column 0, spans 1 and 1.
[[nodiscard]] std::vector<CellView> views_of_blocks(std::span<const pdf_engine::blocks::Block* const> cells);

// A figure caption of the page with its box.
using CaptionMarker = std::pair<std::string, Box>;

struct TableStats {
    // (dx, dy, em) of the nearest caption.
    std::optional<std::array<double, 3>> caption_marker;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t cells = 0;
    Box bbox{};
    std::size_t median_alnum = 0;
    std::size_t max_alpha_run = 0;
    double empty_frac = 0.0;
    std::size_t continu_row0 = 0;
    std::size_t continu_rows = 0;
};

struct CellFacts {
    std::size_t median_alnum = 0;
    bool sparse = false;
    bool short_cells = false;  // `short`, a keyword here
    bool long_word = false;
};

// Why a veto does not fire, or none when it fires.
using Verdict = std::optional<std::string_view>;

[[nodiscard]] std::optional<TableStats> table_stats(std::span<const CellView> cells, Box bbox,
                                                    std::span<const CaptionMarker> captions, double em);
// `cells` must not be empty.
[[nodiscard]] CellFacts cell_facts(std::span<const CellView> cells);
[[nodiscard]] Verdict fig_verdict(std::span<const CellView> cells, std::size_t rows, Box bbox,
                                  std::span<const CaptionMarker> captions, double em, bool continued);
[[nodiscard]] Verdict region_verdict(std::span<const CellView> cells, const CellFacts& facts, Box bbox,
                                     std::span<const CaptionMarker> captions, double em);
[[nodiscard]] Verdict demote_verdict(std::span<const CellView> cells, const CellFacts& facts, Box bbox,
                                     std::span<const CaptionMarker> captions, double em);

// One view per cell of a finder's table, its text and box from the lines.
[[nodiscard]] std::vector<CellView> views_of_candidate(std::span<const pdf_engine::tables::Cell> cells,
                                                       pdf_engine::tables::Lines lines);

// Some row of [first, end) opens with "continu" (after dashes and spaces).
[[nodiscard]] bool continu_lead_nearby(std::span<const pdf_engine::tables::Row> rows, std::size_t first,
                                       std::size_t end, pdf_engine::tables::Lines lines);

// Builds the TABLE line and writes it to standard error in one piece.
void emit(std::size_t page, const TableStats& stats, std::uint8_t origin, Verdict fig, Verdict region, Verdict demote,
          const TableFeatures& features);

// The TABLE line as `emit` writes it, without the line feed.
[[nodiscard]] std::string table_line(std::size_t page, const TableStats& stats, std::uint8_t origin, Verdict fig,
                                     Verdict region, Verdict demote, const TableFeatures& features);

// The figure captions among the blocks of one page, with their boxes, in
// block order.
[[nodiscard]] std::vector<CaptionMarker> markers_of(std::span<const pdf_engine::blocks::Block> blocks,
                                                    std::size_t page);

// A run of table cells about to be turned into paragraphs; the origin is the
// one the run's cells share, else 0.
void emit_run(std::size_t page, std::span<const pdf_engine::blocks::Block> run,
              std::span<const pdf_engine::blocks::Block> blocks, std::optional<PageEvidence> evidence);

// One table of the finished block list; `blocks` is the whole list.
void emit_cells(std::size_t page, std::span<const pdf_engine::blocks::Block* const> cells,
                std::span<const pdf_engine::blocks::Block> blocks, std::uint8_t origin,
                std::optional<PageEvidence> evidence);

// A table that the final settlement turned back into paragraphs.
struct WithdrawnTable {
    // The cell boxes in block order.
    std::vector<Box> cells;
    std::size_t page = 0;
    bool operator==(const WithdrawnTable&) const = default;
};

// The last step of a block extraction: every table that lies over dense
// vector drawing (three or more graphics boxes across it) and has fewer
// than 60 % of its cells closed in by drawn rules becomes paragraphs again.
// `rulings` and `graphics` hold one list per page of the document. Traces
// every table while the trace is on.
std::vector<WithdrawnTable> settle_finals(std::vector<pdf_engine::blocks::Block>& blocks,
                                          std::span<const std::vector<pdf_engine::text::Ruling>> rulings,
                                          std::span<const std::vector<Box>> graphics);

// A candidate a finder dropped because it looked like a figure fragment;
// origin 1 for `find`, 2 for `find_whole`, with the inputs that finder had.
void emit_candidate(std::uint8_t origin, const pdf_engine::tables::Table& table, pdf_engine::tables::Lines lines,
                    std::span<const pdf_engine::tables::Row> rows, pdf_engine::tables::Rules rules);

}  // namespace pdf_engine::table_trace
