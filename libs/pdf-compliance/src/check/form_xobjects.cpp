#include <fmt/format.h>

#include <string>

#include "check/colour_walk.hpp"
#include "check/page_content.hpp"
#include "check/page_xobjects.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/resources.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// A form's dictionary belongs to the form XObject clause of each part:
// 6.2.5 in PDF/A-1, 6.2.9.1 in PDF/A-2 and -3, 6.2.8.1 in PDF/A-4, which
// the renumbering makes of this tag.
constexpr std::string_view BBOX_TAG = "6.2.9-form-bbox";
constexpr std::string_view NAMES_TAG = "6.2.2";

// `visit(page location, name, stream, subtype)` for each XObject of the
// dictionary chosen per page, in key order.
template <class Choose, class Visit>
void walk_xobjects(const pdf_syntax::pdf::Pdf& pdf, Choose&& choose, Visit&& visit) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::optional<Dict> xobjects = choose(page);
        if (!xobjects) continue;
        const std::string location = fmt::format("page {}", number);
        for (const Name& key : keys_of(*xobjects)) {
            const auto stream = xobjects->get<Stream>(key);
            if (!stream) continue;
            const auto subtype = stream->dict().get<Name>("Subtype");
            if (!subtype) continue;
            visit(location, key, *stream, subtype->view());
        }
    }
}

}  // namespace

void check_form_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    walk_xobjects(
        pdf, own_xobjects,
        [&](const std::string& location, const Name& key, const Stream& form, std::string_view subtype) {
            if (subtype != "Form") return;
            const Dict& dict = form.dict();
            const std::string name = text_of(key);
            if (dict.contains_key("OPI")) {
                error_at(issues, "6.2.9-form-opi", fmt::format("Form XObject {} contains forbidden /OPI key", name),
                         location);
            }
            if (dict.contains_key("PS")) {
                error_at(issues, "6.2.9-form-ps", fmt::format("Form XObject {} contains forbidden /PS key", name),
                         location);
            }
            if (const auto subtype2 = dict.get<Name>("Subtype2"); subtype2 && subtype2->view() == "PS") {
                error_at(issues, "6.2.9-form-ps", fmt::format("Form XObject {} has Subtype2=PS", name), location);
            }
            if (dict.contains_key("Ref")) {
                error_at(issues, "6.2.9-form-ref",
                         fmt::format("Form XObject {} is a reference XObject (contains /Ref)", name), location);
            }
        });
}

void check_form_xobject_geometry(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    walk_xobjects(pdf, own_xobjects,
                  [&](const std::string& location, const Name& key, const Stream& form, std::string_view subtype) {
                      if (subtype != "Form" || form.dict().get<Array>("BBox")) return;
                      error_at(issues, BBOX_TAG, fmt::format("Form XObject {} missing required /BBox", text_of(key)),
                               location);
                  });
}

void check_postscript_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = part == 1 ? "6.2.7" : part == 4 ? "6.2.9" : "6.2.9.3";
    walk_xobjects(
        pdf, [](const pdf_syntax::page::Page& page) { return std::optional<Dict>(page.resources().x_objects); },
        [&](const std::string& location, const Name& key, const Stream&, std::string_view subtype) {
            if (subtype != "PS") return;
            error_at(issues, tag, fmt::format("PostScript XObject {} is not allowed in PDF/A", text_of(key)), location);
        });
}

void check_resource_names_exist(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const auto content = page_content(page);
        if (!content) continue;
        const auto& resources = page.resources();
        const std::string location = fmt::format("page {}", number);
        // Tokens as the content lexer reads them: a "Do" inside a string, a
        // comment or inline image data is no operator.
        const ContentTokens tokens = tokenize_pdf_content(*content);
        // The name a token stands for, its #-escapes decoded, so that
        // "/F#31" is the key F1 and keys that are not UTF-8 still match.
        const auto name_of = [](std::string_view token) { return Name(pdf_syntax::as_bytes(token.substr(1))); };
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string_view token = tokens[i];
            if (token == "Do") {
                const std::string_view previous = tokens[i - 1];
                if (previous.size() < 1 || previous.front() != '/') continue;
                const Name name = name_of(previous);
                if (!resources.x_objects.contains_key(name)) {
                    error_at(issues, NAMES_TAG,
                             fmt::format("/{} referenced by Do but not in Resources/XObject", text_of(name)), location);
                }
            } else if (token == "Tf" && i >= 2) {
                const std::string_view font = tokens[i - 2];
                if (font.empty() || font.front() != '/') continue;
                const Name name = name_of(font);
                if (!resources.fonts.contains_key(name)) {
                    error_at(issues, NAMES_TAG,
                             fmt::format("Font /{} referenced by Tf but not in Resources/Font", text_of(name)),
                             location);
                }
            }
        }
    }
}

}  // namespace pdf_compliance::check
