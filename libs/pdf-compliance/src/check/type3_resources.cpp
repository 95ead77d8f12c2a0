#include "pdf_compliance/check/type3_resources.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/drawn_forms.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

// The categories are merged: a name declared in any of them satisfies a use
// through any operator.
constexpr std::array<std::string_view, 6> CATEGORIES = {"ColorSpace", "Font",    "XObject",
                                                        "ExtGState",  "Shading", "Pattern"};

bool tracked(std::string_view op) {
    return op == "cs" || op == "CS" || op == "Do" || op == "gs" || op == "sh" || op == "Tf";
}

// The keys with a value of the categories of the font's own /Resources.
std::set<Name> declared_names(const Dict& font) {
    std::set<Name> out;
    const auto resources = lookup_retry<Dict>(font, "Resources");
    if (!resources) return out;
    for (const std::string_view category : CATEGORIES) {
        const auto names = resources->get<Dict>(category);
        if (!names) continue;
        auto entries = names->entries();
        while (auto entry = entries.next()) out.insert(entry->first);
    }
    return out;
}

}  // namespace

void check_type3_charproc_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                    DecodedStreamCache* streams) {
    // A glyph procedure draws wherever its font is shown: in page content,
    // a form, a pattern cell, an appearance or another glyph procedure. The
    // content stream walk reads the procedures of every Type 3 font those
    // select, once per page, as the tokens the content lexer reads (a name
    // inside a string or inline image data names nothing).
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (stream.kind != ContentStreamKind::Glyph || !stream.font) return;
        std::optional<std::set<Name>> declared;
        bool reported = false;
        for_each_named_operand(stream.content, [&](std::string_view op, const Name& name) {
            if (reported || !tracked(op)) return;
            if (!declared) declared = declared_names(stream.font->dict);
            if (declared->contains(name)) return;
            // One finding per glyph procedure, for its first undeclared use.
            reported = true;
            error_at(issues, "6.2.2",
                     fmt::format("Type3 font {} CharProc {}: resource /{} used via '{}' not declared in font "
                                 "/Resources (inherited from page — §6.2.2 T2)",
                                 text_of(stream.font->name), text_of(stream.name), text_of(name), op),
                     stream.location);
        });
    });
}

}  // namespace pdf_compliance::check
