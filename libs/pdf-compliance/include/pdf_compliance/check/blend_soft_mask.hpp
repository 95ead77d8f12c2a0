// Blend modes and soft masks in the graphics states and XObjects of each
// page's own resources: PDF/A-1 allows the blend modes Normal and
// Compatible and no /SMask on an XObject; the later parts allow the 17
// standard blend modes and soft masks (an image's /SMask is transparency,
// judged with the page's blending space). Every part requires a soft-mask
// dictionary to have /S Alpha or Luminosity and a /G group. Findings stand
// under the transparency clause of the part: 6.4 in PDF/A-1, 6.2.10 in
// PDF/A-2 and -3, 6.2.9 in PDF/A-4.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

void check_blending_modes(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);
void check_soft_mask_structure(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
