// Rendering intents under PDF/A: only Perceptual, Saturation,
// RelativeColorimetric and AbsoluteColorimetric (case-sensitive), in the
// "ri" operator and inline images of the content of pages, their forms and
// their annotation appearances, in the /RI of the graphics states those
// list, and in the /Intent of the image XObjects pages list.
#pragma once

#include <string_view>
#include <vector>

#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

bool is_standard_rendering_intent(std::string_view name);

// Pages, their own resources' forms (one level deep) and the /N, /R and /D
// appearances of their annotations: content and graphics states.
void check_rendering_intents(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations,
                             std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams);

// One content stream: every "ri" whose operand is a name other than a
// standard intent, and the first inline image whose /Intent is not one.
void check_ri_in_content(pdf_syntax::Bytes content, std::string_view location, std::vector<ComplianceIssue>& issues);

// The /RI of the graphics states of one resource dictionary.
void check_ri_in_extgstate(const pdf_syntax::object::Dict& resources, std::string_view location,
                           std::vector<ComplianceIssue>& issues);

// The first image XObject of a page's own resources, in the whole
// document, whose /Intent is a name other than a standard intent.
void check_image_xobject_intent(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
