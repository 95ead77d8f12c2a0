// The PDF/A validation of an engine document as the front end receives it:
// the validator's report as a `PdfAValidationResult`. The validation after a
// conversion to PDF/A and the "validate_pdfa" command both answer this.
#pragma once

#include <string>

#include "folivane_lib/records/answer_records.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_engine/document.hpp"

namespace folivane_lib {

// "PDF/A-" with the part and the upper-case conformance letter: "PDF/A-1A"
// ... "PDF/A-3U", "PDF/A-4", "PDF/A-4F", "PDF/A-4E".
std::string pdfa_level_text(pdf_compliance::PdfALevel level);

// Validates the document's read-only PDF at `level`: compliant when no
// issue is an error, the level checked (always given: the report carries
// the level the run was given), the error and warning counts and every
// issue in the validator's order. Never fails.
commands::PdfAValidationResult pdfa_validation_result(const pdf_engine::document::PdfDocument& document,
                                                      pdf_compliance::PdfALevel level);

}  // namespace folivane_lib
