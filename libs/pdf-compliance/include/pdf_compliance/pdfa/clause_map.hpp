// The clause numbers of the validated level's part. Rules record under
// internal tags (clause numbers of one part, some with a suffix that tells
// apart findings of one clause, and "SUPPRESS"); at the end of a run each
// tag becomes the number the level's part gives it and suppressed findings
// go.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdf_compliance::pdfa {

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
