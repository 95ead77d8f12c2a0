// The colour arrays of annotations (/C, /IC) against the output intent: a
// non-empty array needs a component count the intent's profile can take
// (1 or 4 under CMYK, 1 or 3 under RGB, 1 under Gray); without an intent,
// or under any other profile, every non-empty array is reported. PDF/A-1
// allows the arrays only under an RGB intent.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

void check_annotation_color_arrays(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                   std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
