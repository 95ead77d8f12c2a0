/*
 * Reports a page's transparency group when its /CS rests on a device colour space that neither the
 * page's default colour spaces nor its output intent profile allows.
 */
#include <fmt/format.h>

#include <string>

#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/transparency.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

void check_page_group_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues) {
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Counted before the skip below, so that locations keep the page's place in the document.
        ++number;
        const std::optional<std::uint32_t> n = intents.profile_components(page);
        const auto group = resolve_page_group_dict(page.raw(), pdf.xref());
        if (!group) continue;
        const pdf_syntax::object::Dict& spaces = page.resources().color_spaces;
        const auto held = [&](std::string_view key) { return spaces.get<pdf_syntax::object::Object>(key).has_value(); };
        // An empty `n` equals neither 3 nor 4. With a four-component profile and no default
        // spaces, CMYK and grey are allowed and RGB is not; any profile at all allows grey.
        const DeviceAllowance allowed{held("DefaultRGB") || n == 3u, held("DefaultCMYK") || n == 4u,
                                      held("DefaultGray") || n.has_value()};
        const std::string location = fmt::format("page {} Group", number);
        if (const auto name = group->get<pdf_syntax::object::Name>("CS")) {
            report_device_cs_name(name->view(), allowed, location, issues);
        } else if (const auto array = group->get<pdf_syntax::object::Array>("CS")) {
            report_device_cs_kind(extract_base_device_cs_kind(*array), allowed, location, issues);
        }
    }
}

}  // namespace pdf_compliance::check
