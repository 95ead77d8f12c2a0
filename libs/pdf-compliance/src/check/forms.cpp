/*
 * Checks the interactive form and two catalog-level keys, adding a finding to the caller's list
 * for each breach. The form checks start from the catalog's /AcroForm, and one of them goes on
 * into the field tree to look for widgets without an appearance. The part number either selects
 * the clause a finding stands under or decides whether a check runs at all.
 */
#include "pdf_compliance/check/forms.hpp"

#include <fmt/format.h>

#include "check/catalog.hpp"
#include "check/walks.hpp"
#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;

// /Fields and this many levels of /Kids below it.
constexpr std::size_t FIELD_APPEARANCE_DEPTH = 50;

// PDF/A-1 holds both requirements in its interactive-forms clause 6.9.
// From part 2 on, the widget's appearance is an annotation-appearance
// requirement: "6.5.3" is the tag the run numbers 6.3.3 in parts 2 to 4.
std::string_view need_appearances_tag(std::uint8_t part) { return part == 1 ? "6.9" : "6.4.1"; }
std::string_view widget_appearance_tag(std::uint8_t part) { return part == 1 ? "6.9" : "6.5.3"; }

// None covers both a document without a catalog and a catalog without an /AcroForm dictionary, so
// callers need a single test.
std::optional<Dict> acroform_of(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return std::nullopt;
    return catalog->get<Dict>("AcroForm");
}

}  // namespace

void check_need_appearances(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    const auto form = acroform_of(pdf);
    if (!form) return;
    if (const auto value = form->get<Object>("NeedAppearances"); value && value->as_bool() == true) {
        error(issues, need_appearances_tag(part),
              "AcroForm /NeedAppearances is true; must be false or absent in PDF/A");
    }
    // Runs whether or not the flag above was reported, so one form can yield both kinds of
    // finding.
    if (const auto fields = form->get<Array>("Fields")) {
        WalkBudget budget;
        check_field_appearances(*fields, part, issues, budget);
    }
}

void check_field_appearances(const Array& fields, std::uint8_t part, Issues& issues, WalkBudget& budget) {
    // A return from the callback passes over one field only; it does not tell the walk to stop.
    walk_field_tree(fields, FIELD_APPEARANCE_DEPTH, budget, [&](const Dict& field, std::size_t count, std::size_t) {
        const auto subtype = field.get<pdf_syntax::object::name::Name>("Subtype");
        if (!subtype || subtype->view() != "Widget") return;
        // A zero-sized widget (an invisible signature, say) is not shown.
        if (field.get<Dict>("AP") || annotation_zero_sized(field)) return;
        error_at(issues, widget_appearance_tag(part),
                 fmt::format("Widget annotation {} missing required /AP (appearance dictionary)", count - 1),
                 "AcroForm");
    });
}

void check_acroform_no_xfa(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    // /XFA is reported for part 4 alone; other parts leave before the document is read.
    if (part != 4) return;
    const auto form = acroform_of(pdf);
    if (form && form->contains_key("XFA")) {
        error(issues, "6.4.2", "AcroForm dictionary contains /XFA key, which is prohibited in PDF/A-4 (§6.4.2)");
    }
}

void check_catalog_needs_rendering(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto catalog = catalog_of(pdf);
    // The key's presence is enough, even with the value false. No part number is taken, so the
    // caller decides when this rule applies.
    if (catalog && catalog->contains_key("NeedsRendering")) {
        error(issues, "6.4.2", "Document Catalog contains forbidden /NeedsRendering key (§6.4.2 test 2)");
    }
}

}  // namespace pdf_compliance::check
