#include "pdf_compliance/check/iccbased.hpp"

#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::string_view FIT_TAG = "6.2.3.3";
constexpr std::string_view RGB = "DeviceRGB used but OutputIntent profile is not RGB";
constexpr std::string_view CMYK = "DeviceCMYK used but OutputIntent profile is not CMYK";
constexpr std::string_view GRAY = "DeviceGray used but OutputIntent profile is incompatible";

}  // namespace

void report_cs_name_vs_profile(std::string_view name, std::uint32_t n, std::string_view location,
                               std::vector<ComplianceIssue>& issues) {
    if (name == "DeviceRGB" && !rgb_fits(n)) error_at(issues, FIT_TAG, RGB, location);
    if (name == "DeviceCMYK" && !cmyk_fits(n)) error_at(issues, FIT_TAG, CMYK, location);
    if (name == "DeviceGray" && !gray_fits(n)) error_at(issues, FIT_TAG, GRAY, location);
}

void report_color_vs_profile_eff(DeviceColourUse use, std::uint32_t cmyk_count, std::uint32_t rgb_count,
                                 std::uint32_t gray_count, std::string_view location,
                                 std::vector<ComplianceIssue>& issues) {
    if (use.rgb && !rgb_fits(rgb_count)) error_at(issues, FIT_TAG, RGB, location);
    if (use.cmyk && !cmyk_fits(cmyk_count)) error_at(issues, FIT_TAG, CMYK, location);
    if (use.gray && !gray_fits(gray_count)) error_at(issues, FIT_TAG, GRAY, location);
}

}  // namespace pdf_compliance::check
