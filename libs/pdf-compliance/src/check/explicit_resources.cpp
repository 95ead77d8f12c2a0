#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/drawn_forms.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/resources.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

constexpr std::string_view EXPLICIT_TAG = "6.2.2";

bool holds_resources(const Dict& category) {
    auto entries = category.entries();
    return entries.next().has_value();
}

bool is_resource_operator(std::string_view op) {
    static constexpr std::array<std::string_view, 9> OPS = {"Tf", "Do", "cs", "CS", "gs", "sh", "scn", "SCN", "BDC"};
    return std::ranges::find(OPS, op) != OPS.end();
}

bool is_tested_operator(std::string_view op) {
    return op == "Do" || op == "cs" || op == "CS" || op == "gs" || op == "sh";
}

// A colour space chosen by its family name ("/DeviceRGB cs", "/Pattern cs")
// takes nothing from any resource dictionary: only other names stand for a
// /ColorSpace entry.
bool names_a_resource(std::string_view op, const Name& name) {
    if (op != "cs" && op != "CS") return true;
    const std::string_view family = name.view();
    return family != "DeviceGray" && family != "DeviceRGB" && family != "DeviceCMYK" && family != "Pattern";
}

// The categories of a form's own /Resources (each followed through a
// reference), read once per form: a form of many operators would otherwise
// read them again for every name it uses.
class OwnResources {
public:
    explicit OwnResources(const std::optional<Dict>& resources) {
        if (!resources) return;
        for (const std::string_view category :
             {"ColorSpace", "Font", "XObject", "ExtGState", "Pattern", "Shading", "Properties"}) {
            if (auto dict = resources->get<Dict>(category)) categories_.push_back(std::move(*dict));
        }
    }

    // Whether a name of one of the categories is `name`.
    bool defined(const Name& name) const {
        return std::ranges::any_of(categories_, [&](const Dict& dict) { return dict.contains_key(name); });
    }

private:
    std::vector<Dict> categories_;
};

}  // namespace

void check_explicit_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache* streams) {
    const auto& pages = pdf.pages();
    // Every form the page draws, at any depth, each tiling pattern cell and
    // each appearance state reads the resources it uses from a dictionary of
    // its own; a Type 3 glyph procedure is the Type 3 rule's. Each stream
    // once per page, where it stands.
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        std::string what;
        switch (stream.kind) {
            case ContentStreamKind::Page: {
                const auto& page = pages[stream.page - 1];
                if (page.raw().contains_key("Resources")) return;
                const auto& inherited = page.resources();
                for (const Dict* category : {&inherited.fonts, &inherited.x_objects, &inherited.ext_g_states,
                                             &inherited.color_spaces, &inherited.patterns, &inherited.shadings}) {
                    if (!holds_resources(*category)) continue;
                    error_at(issues, EXPLICIT_TAG,
                             "Content stream uses resources not defined in an explicitly associated Resources "
                             "dictionary",
                             stream.location);
                    break;
                }
                return;
            }
            case ContentStreamKind::Glyph:
                return;
            case ContentStreamKind::Form:
                what = fmt::format("Form XObject {}", text_of(stream.name));
                break;
            case ContentStreamKind::Pattern:
                what = fmt::format("Tiling pattern {}", text_of(stream.name));
                break;
            case ContentStreamKind::Appearance:
                what = "Annotation appearance stream";
                break;
        }
        const Dict& dict = *stream.dict;
        if (!dict.contains_key("Resources")) {
            bool uses = false;
            for_each_named_operand(stream.content, [&](std::string_view op, const Name& name) {
                uses = uses || (is_resource_operator(op) && names_a_resource(op, name));
            });
            if (uses) {
                error_at(issues, EXPLICIT_TAG,
                         fmt::format("{} references resources but has no explicit Resources dictionary", what),
                         stream.location);
            }
            return;
        }
        const OwnResources resources(dict.get<Dict>("Resources"));
        bool missing = false;
        // The names as they stand for resources: "/F#31" is the key F1.
        for_each_named_operand(stream.content, [&](std::string_view op, const Name& name) {
            missing = missing || (is_tested_operator(op) && names_a_resource(op, name) && !resources.defined(name));
        });
        if (missing) {
            error_at(issues, EXPLICIT_TAG,
                     fmt::format("{} references resource names not in its own Resources dictionary (would be "
                                 "inherited)",
                                 what),
                     stream.location);
        }
    });
}

}  // namespace pdf_compliance::check
