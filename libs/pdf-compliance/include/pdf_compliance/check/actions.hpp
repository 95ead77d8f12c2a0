// Rules on actions and additional actions: the action dictionaries a
// document can trigger from its catalog, form fields, outline, pages and
// annotations, and the /A and /AA entries that carry them.
//
// Every walk is bounded in total work: each action chain and each field
// tree keeps the dictionaries it has visited (a node reached again along
// another path is not walked again), and one walk stops after
// `WALK_BUDGET` visits, so a crafted graph whose nodes are listed many
// times costs no more than a plain one. The outline is walked with /First
// as depth and /Next as a loop at the same depth, so an item far down a
// long list of siblings is still examined.
//
// Part 4 permits JavaScript and additional actions; it forbids only some
// triggers of an /AA dictionary (of the catalog WC, WS, DS, WP and DP, of a
// page O and C, of an annotation other than a widget PO, PC, PV and PI),
// which the deep walk reports under "6.6.3". Level 4e permits SetOCGState
// and GoTo3DView too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

using Issues = std::vector<ComplianceIssue>;
using ForbiddenActions = std::vector<std::string_view>;

inline constexpr std::size_t WALK_BUDGET = 100'000;

// The visits one walk may still make and the dictionaries it has seen. A
// dictionary is known by where its bytes stand, and kept so that those
// bytes cannot be reused by another one while the walk runs.
class WalkBudget {
public:
    explicit WalkBudget(std::size_t visits = WALK_BUDGET) : left_(visits) {}
    // False when the budget is spent or `dict` was entered before (in
    // this set of seen dictionaries); otherwise counts the visit.
    bool enter(const pdf_syntax::object::Dict& dict);
    // Forgets the dictionaries seen, keeping the count of visits: each
    // action chain has its own set, the walk one budget.
    void forget_seen();
    bool spent() const { return left_ == 0; }

private:
    static constexpr std::size_t SEEN_IN_PLACE = 16;
    std::size_t left_;
    std::vector<const std::uint8_t*> seen_few_;
    std::unordered_set<const std::uint8_t*> seen_;
    std::vector<pdf_syntax::object::Dict> kept_;
};

// The forbidden action types of a level, in list order: Launch, Sound,
// Movie, ResetForm, ImportData, JavaScript (not in part 4), SetState, NoOp,
// NOP, Hide, then from part 2 on SetOCGState and GoTo3DView (not at 4e),
// Rendition and Trans.
ForbiddenActions forbidden_actions(PdfALevel level);

// The deep walk (every action reachable from the catalog, the form fields,
// the outline, the pages and the annotations, with their /Next chains).
void check_actions_deep(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::string_view tag, Issues& issues);
// The shallow walk (the first action of the catalog's /OpenAction, of each
// catalog and page /AA entry and of each annotation's /A).
void check_forbidden_actions_rule(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::string_view tag,
                                  Issues& issues);

// The same walks and rule over annotations already read.
void check_actions_deep(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, PdfALevel level,
                        std::string_view tag, Issues& issues);
void check_forbidden_actions_rule(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, PdfALevel level,
                                  std::string_view tag, Issues& issues);
void check_widget_no_action(const PageAnnotations& annotations, PdfALevel level, Issues& issues);

// One action and its /Next chain, every issue at `location`.
void check_action_recursive(const pdf_syntax::object::Dict& action, const ForbiddenActions& forbidden,
                            std::string_view tag, std::string_view location, Issues& issues, WalkBudget& budget);
// The forbidden-type test of one action alone.
void check_action_forbidden(const pdf_syntax::object::Dict& action, const ForbiddenActions& forbidden,
                            std::string_view tag, std::string_view location, Issues& issues);
// Each dictionary entry of an /AA dictionary as an action, at
// "{location} AA/{key}".
void check_aa_triggers(const pdf_syntax::object::Dict& aa, const ForbiddenActions& forbidden, std::string_view tag,
                       std::string_view location, Issues& issues, WalkBudget& budget);
// The actions of the outline from `outlines` (depth 0) down.
void check_outline_actions(const pdf_syntax::object::Dict& outlines, const ForbiddenActions& forbidden,
                           std::string_view tag, Issues& issues, WalkBudget& budget);
// The /A and /AA of every field of the tree, at "form field {}".
void check_form_fields_actions(const pdf_syntax::object::Array& fields, const ForbiddenActions& forbidden,
                               std::string_view tag, Issues& issues, WalkBudget& budget);

// Widget annotations carry neither /A nor /AA (/AA is allowed in part 4).
void check_widget_no_action(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, Issues& issues);
// No dictionary of the form field tree carries /AA (part 1).
void check_field_aa_pdfa1(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
// One level of that walk: /Fields and 99 levels of /Kids below it.
void check_field_aa_recursive(const pdf_syntax::object::Array& fields, Issues& issues, std::size_t depth,
                              WalkBudget& budget);

}  // namespace pdf_compliance::check
