#include "pdf_compliance/check/type3_resources.hpp"

#include <fmt/format.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "check/colour_walk.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// The categories are merged: a name declared in any of them satisfies a use
// through any operator.
constexpr std::array<std::string_view, 6> CATEGORIES = {"ColorSpace", "Font",    "XObject",
                                                        "ExtGState",  "Shading", "Pattern"};

std::string label(std::string_view bytes) {
    return folivane_support::text::is_valid_utf8(bytes) ? std::string(bytes) : std::string("?");
}

bool is_procedure_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The procedure's bytes split at runs of white space; delimiters stay in
// the tokens they touch.
std::vector<std::string_view> split_tokens(std::string_view data) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < data.size()) {
        while (i < data.size() && is_procedure_space(data[i])) ++i;
        const std::size_t start = i;
        while (i < data.size() && !is_procedure_space(data[i])) ++i;
        if (i > start) tokens.push_back(data.substr(start, i - start));
    }
    return tokens;
}

bool tracked(std::string_view op) { return op == "cs" || op == "CS" || op == "Do" || op == "gs" || op == "sh"; }

}  // namespace

void check_type3_charproc_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    const auto& pages = pdf.pages();
    for (std::size_t p = 0; p < pages.len(); ++p) {
        const Dict& fonts = pages[p].resources().fonts;
        const std::string location = fmt::format("page {}", p + 1);
        for (const Name& key : colour_walk::keys_of(fonts)) {
            const auto font = lookup_retry<Dict>(fonts, key.view());
            if (!font) continue;
            const auto subtype = font->get<Name>("Subtype");
            if (!subtype || subtype->view() != "Type3") continue;
            std::set<std::string, std::less<>> declared;
            if (const auto resources = lookup_retry<Dict>(*font, "Resources")) {
                for (const std::string_view category : CATEGORIES) {
                    const auto names = resources->get<Dict>(category);
                    if (!names) continue;
                    auto it = names->entries();
                    while (auto entry = it.next()) declared.insert(std::string(entry->first.view()));
                }
            }
            const auto procedures = lookup_retry<Dict>(*font, "CharProcs");
            if (!procedures) continue;
            const std::string font_label = label(key.view());
            for (const Name& glyph : colour_walk::keys_of(*procedures)) {
                const auto procedure = lookup_retry<Stream>(*procedures, glyph.view());
                if (!procedure) continue;
                const auto decoded = procedure->decoded();
                if (!decoded) continue;
                const std::string_view data(reinterpret_cast<const char*>(decoded->data()), decoded->size());
                const auto tokens = split_tokens(data);
                for (std::size_t i = 1; i < tokens.size(); ++i) {
                    std::string_view operand;
                    if (tokens[i].size() == 2 && tracked(tokens[i])) {
                        operand = tokens[i - 1];
                    } else if (tokens[i] == "Tf" && i >= 2) {
                        // A font selection names its font two tokens back.
                        operand = tokens[i - 2];
                    } else {
                        continue;
                    }
                    if (operand.empty() || operand.front() != '/') continue;
                    const std::string_view resource = operand.substr(1);
                    if (declared.contains(resource)) continue;
                    error_at(issues, "6.2.2",
                             fmt::format("Type3 font {} CharProc {}: resource /{} used via '{}' not declared in font "
                                         "/Resources (inherited from page — §6.2.2 T2)",
                                         font_label, label(glyph.view()), folivane_support::text::lossy_utf8(resource),
                                         tokens[i]),
                             location);
                    break;
                }
            }
        }
    }
}

}  // namespace pdf_compliance::check
