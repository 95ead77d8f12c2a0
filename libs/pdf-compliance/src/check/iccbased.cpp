/*
 * Compares colour component counts with what a profile or colour space name calls for. One part
 * walks the document's page colour spaces and tests the /N of ICCBased streams against the
 * embedded profile and the alternate space. The other part takes component counts the caller has
 * already worked out and turns a device colour that does not fit them into a finding. The two
 * parts share no state beyond the issue list they append to.
 */
#include "pdf_compliance/check/iccbased.hpp"

#include <fmt/format.h>

#include "check/colour_spaces_walk.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::string_view FIT_TAG = "6.2.3.3";
// The messages are shared by both reporting functions below, so a mismatch reads the same whether
// it was found by name or by use.
constexpr std::string_view RGB = "DeviceRGB used but OutputIntent profile is not RGB";
constexpr std::string_view CMYK = "DeviceCMYK used but OutputIntent profile is not CMYK";
constexpr std::string_view GRAY = "DeviceGray used but OutputIntent profile is incompatible";

// ICCBased spaces stand under 6.2.4.2 (6.2.3.2 in PDF/A-1, renumbered by
// the run).
constexpr std::string_view ICCBASED_TAG = "6.2.4.2";

// None means no expectation, and the caller then skips the comparison: an alternate that is not
// one of these device spaces is not judged.
std::optional<int> alternate_components(std::string_view alternate) {
    if (alternate == "DeviceRGB") return 3;
    if (alternate == "DeviceCMYK") return 4;
    if (alternate == "DeviceGray") return 1;
    return std::nullopt;
}

// Signatures are four bytes padded with spaces, so "RGB " and "Lab " match only with the trailing
// space.
std::optional<int> signature_components(std::string_view signature) {
    if (signature == "CMYK") return 4;
    if (signature == "GRAY") return 1;
    if (signature == "Lab " || signature == "RGB ") return 3;
    return std::nullopt;
}

}  // namespace

void check_iccbased_alternate(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    using pdf_syntax::object::Array;
    using pdf_syntax::object::Name;
    using pdf_syntax::object::Stream;
    colour_walk::for_each_page_colour_space(pdf, [&](std::size_t page, const std::string& name, const Array& array) {
        auto it = array.flex_iter();
        const auto family = it.next<Name>();
        if (!family || family->view() != "ICCBased") return;
        const auto stream = it.next<Stream>();
        if (!stream) return;
        const std::string location = fmt::format("page {}", page);
        const auto& dict = stream->dict();
        const auto n = dict.get<std::int32_t>("N");
        const auto alternate = dict.get<Name>("Alternate");
        // Tests the key and not n, because n is also empty when /N is there but cannot be read as
        // an integer.
        if (!dict.contains_key("N")) {
            error_at(issues, ICCBASED_TAG, fmt::format("ICCBased CS '{}' missing required /N key", name), location);
        }
        if (n) {
            // The ICC header keeps the colour space signature in bytes 16 to 19, so anything under
            // 20 bytes is too short to read it from.
            if (const auto profile = stream->decoded(); profile && profile->size() >= 20) {
                const std::string signature(reinterpret_cast<const char*>(profile->data()) + 16, 4);
                const auto expected = signature_components(signature);
                // With /N 3 and a "CMYK" profile, 4 is expected and the finding is made; an
                // unknown signature makes none.
                if (expected && *expected != *n) {
                    error_at(
                        issues, ICCBASED_TAG,
                        fmt::format("ICCBased CS '{}' has /N {} but ICC profile color space is '{}' (expects N={})",
                                    name, *n, signature, *expected),
                        location);
                }
            }
        }
        // Independent of the profile test: /N 3 with a CMYK profile and a DeviceCMYK alternate
        // gives two findings.
        if (n && alternate) {
            const auto expected = alternate_components(alternate->view());
            if (expected && *expected != *n) {
                error_at(issues, ICCBASED_TAG,
                         fmt::format("ICCBased CS '{}' has N={} but Alternate={} expects {} components", name, *n,
                                     alternate->view(), *expected),
                         location);
            }
        }
    });
}

// Here n is the component count of the profile to fit. A name other than the three device spaces
// gives no finding.
void report_cs_name_vs_profile(std::string_view name, std::uint32_t n, std::string_view location,
                               std::vector<ComplianceIssue>& issues) {
    if (name == "DeviceRGB" && !rgb_fits(n))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-rgb-profile-not-rgb", RGB), location);
    if (name == "DeviceCMYK" && !cmyk_fits(n))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-cmyk-profile-not-cmyk", CMYK), location);
    if (name == "DeviceGray" && !gray_fits(n))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-gray-profile-incompatible", GRAY), location);
}

// Each device colour is tested against its own count, so one call can add up to three findings.
// The counts come in the order CMYK, RGB, gray and share a type, so swapped arguments would still
// compile.
void report_color_vs_profile_eff(DeviceColourUse use, std::uint32_t cmyk_count, std::uint32_t rgb_count,
                                 std::uint32_t gray_count, std::string_view location,
                                 std::vector<ComplianceIssue>& issues) {
    if (use.rgb && !rgb_fits(rgb_count))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-rgb-profile-not-rgb", RGB), location);
    if (use.cmyk && !cmyk_fits(cmyk_count))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-cmyk-profile-not-cmyk", CMYK), location);
    if (use.gray && !gray_fits(gray_count))
        error_at(issues, FIT_TAG, folivane_support::text::coded("device-gray-profile-incompatible", GRAY), location);
}

}  // namespace pdf_compliance::check

namespace pdf_compliance::check {

// Gives the reference itself, the second element, and none when the array is shorter or that
// element is not a reference. The first element is stepped over unread, so the caller must already
// know that the array is an ICCBased space.
std::optional<pdf_syntax::object::ObjRef> icc_based_profile_ref(const pdf_syntax::object::Array& array) {
    auto it = array.raw_iter();
    if (!it.next()) return std::nullopt;
    const auto second = it.next();
    return second ? second->as_ref() : std::nullopt;
}

}  // namespace pdf_compliance::check
