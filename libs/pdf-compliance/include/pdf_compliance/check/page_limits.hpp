// Page boundaries and the implementation limits of PDF/A.
//
// Boundaries: no side of a page box shorter than 3 units or longer than
// 14,400 (tag "6.1.13", at "page {}"). `check_page_boundary_sizes` tests the
// media box (own, inherited or 612 by 792); `check_all_page_boundaries` the
// media box in its own words and then the crop, bleed, trim and art boxes
// the page dictionary declares itself.
//
// Limits (tag "6.1.12" in PDF/A-1, "6.1.13" later): page coordinates and
// sizes, reals and integers of page content, reals of the forms the page's
// own resources name, name tokens of the file (127 bytes after their
// #-escapes are decoded), strings, arrays, the root /Kids, dictionaries,
// q nesting in page content and the colorants of DeviceN spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

void check_page_boundary_sizes(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
void check_all_page_boundaries(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// `part` is the PDF/A part, 1 to 4. The q nesting limit holds for each
// content stream a page shows (its content, forms, tiling patterns, Type 3
// glyph procedures, appearances); `streams` is the run's cache, when it has
// one.
void check_page_dimensions_with_cache(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                                      std::vector<ComplianceIssue>& issues, DecodedStreamCache* streams = nullptr);

// The first name token of `file` longer than 127 bytes once its #-escapes
// are decoded (a "#" without two hexadecimal digits after it is one byte),
// with that length. Stream data and literal strings are passed over; one
// forward pass.
std::optional<std::size_t> first_long_name_token(std::string_view file);

}  // namespace pdf_compliance::check
