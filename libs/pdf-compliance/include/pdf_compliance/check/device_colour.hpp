// Device colour (DeviceRGB, DeviceCMYK, DeviceGray) found in content streams
// and colour-space values, and the findings for a use that neither a
// Default colour space of its family nor a matching output intent covers
// (rule "6.2.4.3", severity error, at the caller's location). The callers
// (the device colour, page group and image rules) decide what is covered.
//
// Content is read in the tokens of `tokenize_pdf_content`: a word inside a
// string ("(Vitamin K) Tj"), a comment or inline image samples is no
// operator.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

// Which device families are covered at the place under examination.
struct DeviceAllowance {
    bool rgb = false;
    bool cmyk = false;
    bool gray = false;
};

// Which device families a content stream sets.
struct DeviceColourUse {
    bool rgb = false;
    bool cmyk = false;
    bool gray = false;
    friend bool operator==(const DeviceColourUse&, const DeviceColourUse&) = default;
};

// The device family at the bottom of a colour-space array; the numbers are
// the ones other rules pass along.
enum class DeviceCsKind : std::uint8_t { None = 0, Rgb = 1, Cmyk = 2, Gray = 3 };

// rg/RG, k/K, g/G; cs/CS after a Device name; the /CS (or /ColorSpace) of
// an inline image dictionary.
DeviceColourUse detect_device_color_ops(pdf_syntax::Bytes content);

// At most one finding per family, RGB, CMYK, Gray in this order.
void report_device_color_ops(pdf_syntax::Bytes content, DeviceAllowance allowed, std::string_view location,
                             std::vector<ComplianceIssue>& issues);
// The same for a use already detected.
void report_device_color_ops(DeviceColourUse use, DeviceAllowance allowed, std::string_view location,
                             std::vector<ComplianceIssue>& issues);

// True when the content paints (f, S, B, Tj, Do, BT and the like) and sets
// no colour at all, so it paints in the initial DeviceGray.
bool content_has_implicit_gray(pdf_syntax::Bytes content);

// "DeviceRGB", "DeviceCMYK" or "DeviceGray" (exactly) not allowed.
void report_device_cs_name(std::string_view name, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues);

// The dictionary's /ColorSpace: a device name, or an array over one.
void report_dict_cs_device(const pdf_syntax::object::Dict& dict, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues);

// `report_device_cs_name` with the device name of a kind; nothing for None.
void report_device_cs_kind(DeviceCsKind kind, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues);

// The device name of a colour-space array: the array's own family, the base
// of an Indexed space, the alternate of a Separation or DeviceN space;
// None for anything else (an array in that place is not looked into).
DeviceCsKind extract_base_device_cs_kind(const pdf_syntax::object::Array& array);

// "Image {} uses ..." for the kind of an image's colour space.
void report_image_device_cs_kind(DeviceCsKind kind, std::string_view image_name, DeviceAllowance allowed,
                                 std::string_view location, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
