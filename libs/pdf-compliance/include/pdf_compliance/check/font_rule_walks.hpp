// Font rules that run one after another in the validation run, judged in
// one walk of the drawn fonts instead of one walk each: the walk reads every
// page's content to find the fonts, which costs more than the rules. Each
// rule's findings are kept apart and appended in the order of the rules, so
// the report is the one that separate walks would give.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// `check_cidsystem_info_consistency`, then `check_font_base_encoding`.
void check_cidsystem_info_and_base_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// `check_symbolic_truetype_encoding`, `check_cidtogidmap_identity`,
// `check_cmap_embedding` (at `part`), then `check_cidsysteminfo_compat`.
void check_truetype_cid_and_cmap_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
