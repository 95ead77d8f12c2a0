// The table judge's view of a page: one record per text line, with the
// table its block came from (if any), its words and digits, the weakness
// the heuristic table finder gave its cell, and the list signal of the
// decision step; and which lines a region box holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learned/lines.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/table_proposals.hpp"

namespace pdf_engine::learned::judge {

struct Line {
    // The words' texts joined with one blank.
    std::string text;
    // The builder table of the line's table-cell block.
    std::optional<std::uint32_t> table;
    std::string_view kind;
    // Smallest x0 and y0, largest x1 and y1 of the words, NaN skipped.
    blocks::Box bbox{};
    std::size_t words = 0;
    // Words holding an ASCII digit.
    std::size_t digit_words = 0;
    // From a table cell's weakness record; NaN without one.
    double weakness_measure = 0.0;
    double weakness_count = 0.0;
    std::size_t block = 0;
    double list_signal = 0.0;
};

// Per block, the builder table it belongs to: consecutive table cells whose
// (row, column) strictly increase form one table, numbered from 0.
[[nodiscard]] std::vector<std::optional<std::uint32_t>> builder_tables(std::span<const blocks::Block* const> blocks);

// One judge line per non-empty text line, blocks in order; `signals` by
// judge line (NaN past its end).
[[nodiscard]] std::vector<Line> lines_of_grouped(std::span<const blocks::Block* const> blocks,
                                                 std::span<const lines::BlockLines> grouped,
                                                 std::span<const float> signals);

// The same from the page's words, without signals.
[[nodiscard]] std::vector<Line> lines_of_page(std::span<const blocks::Block* const> blocks,
                                              std::span<const features::PageWord> words);

// The lines whose box centre lies in the box horizontally and within half
// the line's height of it vertically (bounds included), ascending.
[[nodiscard]] std::vector<std::size_t> held_by(std::span<const Line> lines, const blocks::Box& box);

// A table candidate as a source names it: its kind, the judge lines it
// holds and its flag.
struct Entry {
    std::string kind;
    std::vector<std::size_t> lines;
    bool flag = false;
};

// One table candidate for the judge: lines ascending, distinct, in range and
// never empty; the kind one of "builder", "aligned", "booktabs", "pair",
// "leader", "alignment_lines", "split", "union".
struct Proposal {
    std::vector<std::size_t> lines;
    std::string_view kind;
    bool flag = false;
    bool operator==(const Proposal&) const = default;
};

// The page segmentation's region proposals as entries, in order: each with
// the lines its box holds and its own flag.
[[nodiscard]] std::vector<Entry> region_entries(std::span<const Line> lines,
                                                std::span<const text::TableProposal> regions);

// The builder tables, the cleaned entries and their unions, each line list
// once (the first wins).
[[nodiscard]] std::vector<Proposal> proposals(std::span<const Line> lines, std::span<const Entry> entries);

}  // namespace pdf_engine::learned::judge
