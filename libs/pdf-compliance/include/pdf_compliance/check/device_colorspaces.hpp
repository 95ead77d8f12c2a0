// Device colour (DeviceRGB, DeviceCMYK, DeviceGray) on the pages of a
// PDF/A document, held against what covers it:
//
// - `check_device_colorspaces`: a Default colour space of the family in the
//   colour-space resources, or an output intent whose profile has the
//   family's components (any intent covers gray); rule "6.2.4.3";
// - `check_device_color_vs_output_intent`: the output intent's component
//   count, or the page's own Default colour spaces; rule "6.2.3.3".
//
// Both walk what the page paints: its content, the form XObjects the
// content draws (depth-first, through each form's resources), annotation
// appearances, shadings, patterns, Type 3 glyph procedures and soft-mask
// groups. A form that a page lists but never draws is not judged. Decoded
// streams come from the run's cache, so a form shared by many pages is
// decoded once and still reported once per page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Whether the /ColorSpace dictionary of `resources` holds `key` with a value
// that resolves (to anything).
bool has_default_cs(const std::optional<pdf_syntax::object::Dict>& resources, std::string_view key);

// Each shading of a Shading resource dictionary: its /ColorSpace, at
// "{parent} Shading {name}".
void scan_shading_dict_device_colors(const pdf_syntax::object::Dict& shadings, DeviceAllowance allowed,
                                     std::string_view parent, std::vector<ComplianceIssue>& issues);

// Each pattern of a Pattern resource dictionary: the /ColorSpace of a
// shading pattern's shading, the content of a tiling pattern, at
// "{parent} Pattern {name}".
void scan_pattern_dict_device_colors(const pdf_syntax::object::Dict& patterns, DeviceAllowance allowed,
                                     std::string_view parent, std::vector<ComplianceIssue>& issues,
                                     DecodedStreamCache& streams);

// At part 4 a page's own GTS_PDFA1 output intent is the page's.
void check_device_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache& streams);

// Nothing at all when an output intent profile has a device class other
// than prtr and mntr (the device-class rule reports that).
void check_device_color_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                         std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams);

}  // namespace pdf_compliance::check
