// The glyph procedures of Type 3 fonts may name only resources their font
// declares: a procedure that leans on the page's resources draws something
// else wherever the font is used on another page.
#pragma once

#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// For every page (no page limit), every Type 3 font of its effective /Font
// dictionary: each CharProc's first operand of cs, CS, Do, gs, sh (the name
// before the operator) or Tf (the name two tokens before) that none of the
// font's /Resources categories ColorSpace, Font, XObject, ExtGState,
// Shading and Pattern declares gives "Type3 font {} CharProc {}: resource
// /{} used via '{}' not declared in font /Resources (inherited from page —
// §6.2.2 T2)" under "6.2.2" at "page {}". One finding per CharProc.
void check_type3_charproc_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
