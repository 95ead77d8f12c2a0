// Validation of one document against one PDF/A level.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::pdfa {

// Applies every rule of the level in one fixed order and returns the report:
// each finding under the clause number of the level's own part, suppressed
// findings removed, compliant when no error remains. Never fails: rules pass
// over what they cannot read. After a fatal finding (no XMP metadata, an
// encrypted document) only the device-colour rules run on.
//
// With PDFA_RUN_TRACE set in the environment, each step number the run takes
// is written to standard error.
ComplianceReport validate(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level);

// One step the run took and how long it took; the end (90) renumbers the
// clauses.
struct StepTime {
    std::uint8_t step;
    double milliseconds;
};

// As `validate`, with each step the run took appended to `times` in run
// order, for finding where a slow document's time goes.
ComplianceReport validate_timed(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<StepTime>& times);

}  // namespace pdf_compliance::pdfa
