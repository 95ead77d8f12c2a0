/*
 * Walks the fonts met in a document and records an error for a font dictionary whose /Type is
 * absent or not Font, and for a simple font that lacks /Widths. Both checks hand a visitor to the
 * shared font walk and append to the caller's issue list. The width check first strips any subset
 * tag from /BaseFont, so a tagged standard name is exempt just like the bare one.
 */
#include "pdf_compliance/check/font_keys.hpp"

#include <fmt/format.h>

#include <array>

#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

// Matching is exact and case-sensitive: "Courier-Bold" is in the list, "courier-bold" is not.
constexpr std::array<std::string_view, 14> STANDARD_14 = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

}  // namespace

std::string_view strip_subset_tag(std::string_view name) {
    // Eight bytes are six capitals, "+" and one byte of name, so "ABCDEF+Courier" gives "Courier"
    // while "ABCDEF+" comes back whole. The length test also guards name[6].
    if (name.size() < 8 || name[6] != '+') return name;
    for (std::size_t i = 0; i < 6; ++i) {
        if (name[i] < 'A' || name[i] > 'Z') return name;
    }
    return name.substr(7);
}

bool is_standard_14_name(std::string_view name) {
    for (const std::string_view standard : STANDARD_14) {
        if (name == standard) return true;
    }
    return false;
}

void check_font_type_key(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        const auto type = font.get<Name>("Type");
        if (!type) {
            error_at(issues, "6.3.1", fmt::format("Font {} missing /Type key", name), fmt::format("page {}", page));
        } else if (type->view() != "Font") {
            // The value comes from the document, so bytes that are not UTF-8 are shown as "?" in
            // the message.
            const std::string_view shown = folivane_support::text::is_valid_utf8(type->view()) ? type->view() : "?";
            error_at(issues, "6.3.1", fmt::format("Font {} /Type is {}, expected Font", name, shown),
                     fmt::format("page {}", page));
        }
    });
}

void check_font_widths(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        const auto subtype = font.get<Name>("Subtype");
        // A Type0 font keeps its widths in the descendant's /W, not in /Widths.
        if (subtype && subtype->view() == "Type0") return;
        if (const auto base = font.get<Name>("BaseFont")) {
            if (is_standard_14_name(strip_subset_tag(base->view()))) return;
        }
        if (font.get<pdf_syntax::object::Array>("Widths")) return;
        // Without a descriptor nothing is reported, so the error needs both an absent /Widths and
        // a present /FontDescriptor.
        if (!font.get<Dict>("FontDescriptor")) return;
        error_at(issues, "6.3.5", fmt::format("Font {} missing /Widths array", name), fmt::format("page {}", page));
    });
}

}  // namespace pdf_compliance::check
