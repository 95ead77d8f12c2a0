/*
 * Runs several font rules during a single walk over the document's fonts instead of one walk per
 * rule. Each rule writes to its own list, and the lists are joined once the walk ends, so the
 * issues come out grouped by rule.
 */
#include "pdf_compliance/check/font_rule_walks.hpp"

#include <array>
#include <iterator>

#include "pdf_compliance/check/cids.hpp"
#include "pdf_compliance/check/cmaps.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdf_compliance/check/font_walker.hpp"

namespace pdf_compliance::check {

namespace {

// With two fonts A and B that both break rules 1 and 2, the result is A1, B1, A2, B2, as if each
// rule had walked alone. The issues are moved, so the lists in `found` are spent afterwards.
template <std::size_t N>
void append_in_rule_order(std::array<std::vector<ComplianceIssue>, N>& found, std::vector<ComplianceIssue>& issues) {
    for (auto& list : found)
        issues.insert(issues.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

}  // namespace

void check_cidsystem_info_and_base_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    std::array<std::vector<ComplianceIssue>, 2> found;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font) {
        // The index in `found` fixes the rule's place in the output, whatever the order of the
        // calls here.
        cidsystem_info_consistency_rule(page, name, font, found[0]);
        font_base_encoding_rule(page, name, font, found[1]);
    });
    append_in_rule_order(found, issues);
}

void check_truetype_cid_and_cmap_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues) {
    std::array<std::vector<ComplianceIssue>, 4> found;
    // Declared outside the visitor, so one instance serves the whole walk.
    SymbolicTrueTypeRule symbolic;
    for_each_font(
        pdf, [&](std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font, const FontUse& use) {
            symbolic(page, name, font, found[0]);
            cidtogidmap_identity_rule(page, name, font, use, found[1]);
            cmap_embedding_rule(page, name, font, part, found[2]);
            cidsysteminfo_compat_rule(page, name, font, found[3]);
        });
    append_in_rule_order(found, issues);
}

}  // namespace pdf_compliance::check
