// Rules on optional content (the catalog's /OCProperties): forbidden
// altogether in part 1; from part 2 on, no Print or Export event in /AS, a
// /Name on every group and configuration, configuration names unique (as
// bytes: a string and a name with the same bytes are equal), and no
// /BaseState /Unchanged in the default configuration.
//
// Tags: "6.1.13-ocprops" in part 1, "6.6.4" in parts 2 and 3 (which the run
// turns into 6.9 for this rule's issues), "6.10" in part 4.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

void check_optional_content(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
