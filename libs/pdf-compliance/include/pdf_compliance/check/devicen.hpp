// DeviceN and Separation colour spaces: a device-dependent alternate needs
// a PDF/A output intent; a DeviceN space's spot colorants need a /Colorants
// entry and their number stays within the part's limit; a Separation
// colorant is never /None and is defined alike wherever it appears (equal
// alternates and tint transforms, however they are written).
//
// The page rules read each page's own /Resources /ColorSpace, in key order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

void check_devicen_separation_alternate(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
void check_separation_consistency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
void check_devicen_colorants(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
// "DeviceN has {} components (max {})" under `tag` (8 and "6.1.12" in
// PDF/A-1, 32 and "6.1.13" later), for the implementation-limits rule.
void check_devicen_components(const pdf_syntax::pdf::Pdf& pdf, std::uint32_t maximum, std::string_view tag,
                              std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
