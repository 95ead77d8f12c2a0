// Transparency groups and the blending space. PDF/A-1 forbids page
// transparency groups; the later parts need a transparency group to name
// its colour space, and a page that paints with transparency a blending
// space: its page group's /CS or, where the page has no group or the group
// no /CS, the PDF/A output intent (at part 4 the page's own intent counts).
// A device blending space must have the output intent's component count.
//
// Transparency counts where it is painted: graphics states set with "gs"
// whose /ca or /CA is below 1, whose blend mode is not Normal or Compatible
// or whose soft mask is not /None; images with /SMask or /SMaskInData;
// transparency groups; and these inside the forms the content draws,
// annotation appearances, tiling patterns and Type 3 glyphs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The page's /Group as a dictionary, or none.
std::optional<pdf_syntax::object::Dict> resolve_page_group_dict(const pdf_syntax::object::Dict& page,
                                                                const pdf_syntax::xref::XRef& xref);

// Whether some page has a transparency group.
bool has_transparency(const pdf_syntax::pdf::Pdf& pdf);

// PDF/A-1's transparency keys where the page's own resources do not reach:
// transparency groups of form XObjects (those the page's resources list,
// down through each form's resources, and annotation appearances), and the
// blend mode, soft mask and constant alpha of the graphics states in those
// forms', tiling patterns' and Type 3 fonts' resources, with the soft masks
// of images listed in appearances, patterns and Type 3 fonts. Each form,
// pattern or font once per document, at the first page that lists it.
void check_part_one_nested_transparency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// A warning when the /Group of `dict` is a transparency group without a
// colour space.
void check_group_dict(const pdf_syntax::object::Dict& dict, std::string_view location,
                      std::vector<ComplianceIssue>& issues);

// The group colour spaces of pages and of the forms of their own
// resources; nothing at part 1.
void check_transparency_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// Whether a graphics-state dictionary (one state, not a resource
// dictionary) paints with transparency.
bool graphics_state_uses_transparency(const pdf_syntax::object::Dict& state);

// Whether some state of an ExtGState resource dictionary does.
bool extgstate_uses_transparency(const pdf_syntax::object::Dict& states);
// Whether some XObject of a resource dictionary is a form with a
// transparency group or transparent states, or an image with a soft mask.
bool xobjects_use_transparency(const pdf_syntax::object::Dict& xobjects);

void check_transparency_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                         std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams);
void check_transparency_blending_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                                  std::vector<ComplianceIssue>& issues);

// Page groups' device colour spaces against Default colour spaces and the
// output intent (6.2.4.3), at "page {} Group".
void check_page_group_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
