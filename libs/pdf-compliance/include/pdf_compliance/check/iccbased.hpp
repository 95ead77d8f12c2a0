// ICCBased colour spaces of each page's own resources: /N present, and
// equal to the profile's colour-space components and to the alternate's.
//
// Device colour in use held against the output intent profile's component
// count: "DeviceRGB used but OutputIntent profile is not RGB" and its CMYK
// and Gray forms (rule "6.2.3.3"). The callers choose the counts (the
// intent's, or a page's with its Default colour spaces).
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

void check_iccbased_alternate(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The profile reference of a colour-space array as written: its second
// element when that is an indirect reference (the first element, whatever
// it is, is passed over); none for a direct, missing or unreadable one.
std::optional<pdf_syntax::object::ObjRef> icc_based_profile_ref(const pdf_syntax::object::Array& array);

// PDF/A-4: a CMYK ICCBased colour space that content paints with (set by
// cs or CS, or the space of a drawn image or of a shading painted with sh;
// a DeviceN or Separation alternate so used counts) does not use the output
// intent's or a transparency group's profile: the same object, or a
// profile with the same identifier (header bytes 84-99, or the MD5 digest
// ICC.1 defines where they are zero). At most one finding; nothing at
// parts 1 to 3.
void check_iccbased_cmyk_not_identical_to_outputintent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                                       std::vector<ComplianceIssue>& issues,
                                                       DecodedStreamCache& streams);

// RGB fits 3 components, CMYK 4, Gray 1, 3 or 4.
constexpr bool rgb_fits(std::uint32_t n) { return n == 3; }
constexpr bool cmyk_fits(std::uint32_t n) { return n == 4; }
constexpr bool gray_fits(std::uint32_t n) { return n == 1 || n == 3 || n == 4; }

// A "DeviceRGB", "DeviceCMYK" or "DeviceGray" name against the count `n`
// (0 without an output intent); other names give nothing.
void report_cs_name_vs_profile(std::string_view name, std::uint32_t n, std::string_view location,
                               std::vector<ComplianceIssue>& issues);

// The families content sets against the counts for each, RGB, CMYK, Gray in
// this order.
void report_color_vs_profile_eff(DeviceColourUse use, std::uint32_t cmyk_count, std::uint32_t rgb_count,
                                 std::uint32_t gray_count, std::string_view location,
                                 std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
