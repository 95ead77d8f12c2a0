// The glyph procedures of Type 3 fonts may name only resources their font
// declares: a procedure that leans on the page's resources draws something
// else wherever the font is used on another page.
#pragma once

#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Every glyph procedure of every Type 3 font that a content stream of a
// page selects (page content, forms, tiling patterns, appearances and
// glyph procedures, at any depth), once per page: its first name operand
// of cs, CS, Do, gs, sh (the name before the operator) or Tf (the name
// before the size) that none of the font's /Resources categories
// ColorSpace, Font, XObject, ExtGState, Shading and Pattern declares gives
// "Type3 font {} CharProc {}: resource /{} used via '{}' not declared in
// font /Resources (inherited from page — §6.2.2 T2)" under "6.2.2", where
// the procedure stands ("page 1 Type3Font T3 CharProc a"). Names are
// compared as they stand for keys (#-escapes decoded). `streams` is the
// run's cache, when it has one.
void check_type3_charproc_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                    DecodedStreamCache* streams = nullptr);

}  // namespace pdf_compliance::check
