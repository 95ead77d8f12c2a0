// The clause numbers of the validated level's part. Rules record under
// internal tags (clause numbers of one part, some with a suffix that tells
// apart findings of one clause, and "SUPPRESS"); at the end of a run each
// tag becomes the number the level's part gives it and suppressed findings
// go.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdf_compliance::pdfa {

// One row of the renumbering: an internal tag and the number it becomes in
// part 1, in parts 2 and 3 (which number alike), and in part 4. A cell
// equal to the tag leaves it as recorded.
struct ClauseRow {
    std::string_view tag;
    std::string_view part1;
    std::string_view part2_3;
    std::string_view part4;
};

// Every row of the renumbering, in the table's order.
std::span<const ClauseRow> clause_rows();

// Rewrites each issue's rule for the level's part (one lookup per issue;
// the result is not looked up again, so "6.2.6" and "6.2.9" swap at part
// 1), then removes every issue whose rule is "SUPPRESS", keeping the order
// of the others. Messages, locations and severities stay; equal issues
// stay apart.
void remap_clause_numbers(std::vector<ComplianceIssue>& issues, PdfALevel level);

// The number a tag becomes at the level's part; none when the table does not
// list the tag (it then stays as recorded).
std::optional<std::string_view> mapped_clause(std::string_view tag, PdfALevel level);

}  // namespace pdf_compliance::pdfa
