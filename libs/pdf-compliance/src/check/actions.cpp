// The action rules. The walks keep their own stacks rather than recursing
// along /Next and /Kids, so that a long chain or a deep field tree costs
// heap, not call stack; only the outline recurses, along /First, which its
// depth bound holds to 100 levels.
#include "pdf_compliance/check/actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "check/catalog.hpp"
#include "check/walks.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/field_aa.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::name::Name;
using text_rules::name_text;

// An /S /Named action is judged by its /N against these four names; another name, such as "Print",
// is reported.
constexpr std::array<std::string_view, 4> NAMED_PAGE_NAVIGATION = {"FirstPage", "NextPage", "PrevPage", "LastPage"};

// Named JavaScript takes this tag at parts 2 and 3 only; part 1 records it under the tag the
// caller passes, and part 4 permits it.
constexpr std::string_view NAMED_JAVASCRIPT_TAG_PARTS_2_3 = "6.6.2.3.1";
constexpr std::string_view PAGE_AA_ACTIONS_TAG = "6.1.6.1";
// Used for a widget's /A at every part and for its /AA at parts 2 and 3. A widget's /AA at part 1
// takes FIELD_AA_ACTIONS_TAG instead.
constexpr std::string_view WIDGET_ACTION_TAG = "6.4.1";
constexpr std::string_view FIELD_AA_ACTIONS_TAG = "6.6.2";
constexpr std::string_view PART4_TRIGGER_TAG = "6.6.3";
// Depth 0 is the /Outlines dictionary itself, so the items below it are read at depths 1 to 100.
constexpr std::size_t OUTLINE_ACTIONS_DEPTH = 100;
constexpr std::size_t FIELD_AA_WALK_DEPTH = 99;

// The triggers of part 4's /AA dictionaries that ISO 19005-4 forbids.
constexpr std::array<std::string_view, 5> PART4_CATALOG_TRIGGERS = {"WC", "WS", "DS", "WP", "DP"};
constexpr std::array<std::string_view, 2> PART4_PAGE_TRIGGERS = {"O", "C"};
// These are tested only on annotations that are not widgets, because part 4 permits a widget's
// additional actions.
constexpr std::array<std::string_view, 4> PART4_ANNOTATION_TRIGGERS = {"PO", "PC", "PV", "PI"};

// The comparison is exact and case-sensitive, so "nextpage" does not count as "NextPage".
template <std::size_t N>
bool is_listed_name(const std::array<std::string_view, N>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

std::string action_page_location(std::size_t page) { return fmt::format("page {}", page); }

// The keys of a dictionary in ascending byte order (those whose value
// cannot be read passed over).
template <class Visit>
void each_aa_key(const Dict& dict, Visit&& visit) {
    auto entries = dict.entries();
    while (auto entry = entries.next()) visit(entry->first);
}

// The /Next entry of an action as the chain follows it: a dictionary, or
// the dictionaries of an array up to the first element that is not one.
std::vector<Dict> next_actions_of(const Dict& action) {
    // Most actions end here without a read of /Next. A single dictionary is tried next, and the
    // array form comes last.
    if (!action.contains_key("Next")) return {};
    if (auto next = action.get<Dict>("Next")) return {std::move(*next)};
    return collect_dict_array(action, "Next");
}

// At part 4: each entry of an /AA dictionary whose key is a trigger the
// part forbids for that holder, in key order.
template <std::size_t N>
void part4_forbidden_triggers(const Dict& aa, const std::array<std::string_view, N>& forbidden, std::string_view holder,
                              Issues& issues) {
    // Only the key matters here: a forbidden trigger is reported even when its value is no
    // dictionary. The action behind it is judged separately by check_aa_triggers, so one entry can
    // give two findings. The holder serves both as the message's wording and as the location.
    each_aa_key(aa, [&](const Name& key) {
        if (!is_listed_name(forbidden, key.view())) return;
        error_at(issues, PART4_TRIGGER_TAG,
                 fmt::format("Additional-actions entry /{} of {} is forbidden in PDF/A-4", name_text(key), holder),
                 holder);
    });
}

// Binds what stays the same through one deep walk, so that each call names only the action and its
// place. It refers to the caller's list and issues and must not outlive them.
struct DeepActionWalk {
    const ForbiddenActions& forbidden;
    std::string_view tag;
    bool part4;
    Issues& issues;
    // One budget for the whole document: the form-field and outline walks draw on it too, so the
    // total of actions read is bounded, not just the length of each chain.
    WalkBudget budget;

    void action(const Dict& a, std::string_view location) {
        check_action_recursive(a, forbidden, tag, location, issues, budget);
    }
    void aa(const Dict& aa_dict, std::string_view location) {
        check_aa_triggers(aa_dict, forbidden, tag, location, issues, budget);
    }
};

}  // namespace

// Admits a dictionary to the walk once. False means either that the budget is used up or that the
// dictionary was seen before; callers ask spent() to tell whether to stop altogether or just pass
// over this one. The call that takes the last unit still returns true.
bool WalkBudget::enter(const Dict& dict) {
    if (left_ == 0) return false;
    // Identity is the address of the dictionary's bytes, not their content: two separate actions
    // with equal text count as two.
    const std::uint8_t* at = dict.data().bytes().data();
    // Chains are short: a few pointers are searched in place, and only a
    // long chain pays for the hash set.
    if (seen_.empty() && seen_few_.size() < SEEN_IN_PLACE) {
        if (std::find(seen_few_.begin(), seen_few_.end(), at) != seen_few_.end()) return false;
        seen_few_.push_back(at);
    } else {
        // On the first overflow the addresses searched in place move into the set, so that earlier
        // dictionaries are still recognised. From then on seen_ is not empty, which keeps later
        // calls in this branch until forget_seen.
        if (seen_.empty()) seen_.insert(seen_few_.begin(), seen_few_.end());
        if (!seen_.insert(at).second) return false;
    }
    // Only a newly admitted dictionary is charged; a repeat has already returned above and costs
    // nothing.
    --left_;
    kept_.push_back(dict);
    return true;
}

// Clears what was seen but leaves left_ as it is, so a new chain may visit the same actions again
// while the walk's total stays bounded. The kept copies go together with the addresses, so no
// address is remembered without its dictionary.
void WalkBudget::forget_seen() {
    seen_few_.clear();
    if (!seen_.empty()) seen_.clear();
    kept_.clear();
}

// Builds the list by level: 10 types at part 1, 14 at parts 2 and 3 (JavaScript and four more
// after the early return), 13 at levels 4 and 4f (no JavaScript), and 11 at 4e, which also permits
// SetOCGState and GoTo3DView.
ForbiddenActions forbidden_actions(PdfALevel level) {
    const std::uint8_t part = level.part();
    ForbiddenActions list = {"Launch", "Sound", "Movie", "ResetForm", "ImportData"};
    if (part != 4) list.push_back("JavaScript");
    // Hide is forbidden in part 1 too, by the second corrigendum of ISO
    // 19005-1.
    for (std::string_view s : {"SetState", "NoOp", "NOP", "Hide"}) list.push_back(s);
    if (part == 1) return list;
    if (level != PdfALevel::A4e) list.push_back("SetOCGState");
    list.push_back("Rendition");
    list.push_back("Trans");
    if (level != PdfALevel::A4e) list.push_back("GoTo3DView");
    return list;
}

// Judges a single action by its /S alone. Unlike check_action_recursive it does not follow /Next,
// does not look at the /N of a Named action, and passes over an /S that is missing or not a name.
void check_action_forbidden(const Dict& action, const ForbiddenActions& forbidden, std::string_view tag,
                            std::string_view location, Issues& issues) {
    const auto s = action.get<Name>("S");
    if (!s) return;
    if (std::find(forbidden.begin(), forbidden.end(), s->view()) != forbidden.end()) {
        error_at(issues, tag,
                 folivane_support::text::coded("forbidden-action", "Forbidden action type: {}",
                                               folivane_support::text::param("action", name_text(*s))),
                 location);
    }
}

void check_action_recursive(const Dict& action, const ForbiddenActions& forbidden, std::string_view tag,
                            std::string_view location, Issues& issues, WalkBudget& budget) {
    // Each chain remembers its own actions; the budget is the walk's.
    budget.forget_seen();
    // Most actions have no /Next: the stack is made only for a chain.
    std::vector<Dict> stack;
    // The first action is read through the caller's reference without a copy; later ones are moved
    // from the stack into `current`, which owns them while `at` points there. `current` is
    // overwritten only at the next pop, when `here` is no longer used.
    const Dict* at = &action;
    std::optional<Dict> current;
    while (true) {
        if (at == nullptr) {
            if (stack.empty()) return;
            current = std::move(stack.back());
            stack.pop_back();
            at = &*current;
        }
        const Dict& here = *at;
        at = nullptr;
        if (!budget.enter(here)) {
            // A spent budget ends the chain, whatever is still on the stack. A repeated action, as
            // in a /Next loop, is only passed over, and the remaining stacked actions are still
            // read.
            if (budget.spent()) return;
            continue;
        }
        if (const auto s = here.get<Name>("S")) {
            // Named is not in the forbidden list, since it is allowed for page navigation; it
            // needs this branch of its own. A Named action without a readable /N gives no finding.
            if (s->view() == "Named") {
                const auto n = here.get<Name>("N");
                if (n && !is_listed_name(NAMED_PAGE_NAVIGATION, n->view())) {
                    error_at(issues, tag,
                             folivane_support::text::coded("forbidden-named-action", "Forbidden Named action: {}",
                                                           folivane_support::text::param("action", name_text(*n))),
                             location);
                }
            } else if (std::find(forbidden.begin(), forbidden.end(), s->view()) != forbidden.end()) {
                error_at(issues, tag,
                         folivane_support::text::coded("forbidden-action", "Forbidden action type: {}",
                                                       folivane_support::text::param("action", name_text(*s))),
                         location);
            }
        } else if (here.contains_key("S")) {
            // Reached only when /S is present but cannot be read as a name. An action with no /S
            // at all is not reported, and its /Next is followed all the same.
            error_at(issues, tag, "Unknown action type (non-Name /S value)", location);
        }
        // Depth first, each action before its own chain: the stack takes
        // the next actions in reverse.
        auto next = next_actions_of(here);
        // For A with /Next [B C] and B with /Next D, C is pushed before B, so the order of
        // findings is A, B, D, C.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
}

void check_aa_triggers(const Dict& aa, const ForbiddenActions& forbidden, std::string_view tag,
                       std::string_view location, Issues& issues, WalkBudget& budget) {
    each_aa_key(aa, [&](const Name& key) {
        const auto action = aa.get<Dict>(key);
        if (!action) return;
        // The location grows by the trigger: "page 3" with key O becomes "page 3 AA/O". Each
        // trigger starts a fresh chain, so an action shared by two triggers is reported under
        // both, as long as the budget lasts.
        check_action_recursive(*action, forbidden, tag, fmt::format("{} AA/{}", location, name_text(key)), issues,
                               budget);
    });
}

namespace {

// The outline node and its /Next siblings at depth `depth`, and below each
// of them its /First list one level deeper. The items share one set of
// seen dictionaries, apart from the actions'.
void outline_actions_level(const Dict& first, std::size_t depth, const ForbiddenActions& forbidden,
                           std::string_view tag, Issues& issues, WalkBudget& items, WalkBudget& actions) {
    if (depth > OUTLINE_ACTIONS_DEPTH) return;
    std::optional<Dict> node = first;
    while (node) {
        // An item already seen ends this sibling list, which stops loops through /Next as well as
        // a /First that leads back to an ancestor.
        if (!items.enter(*node)) return;
        if (const auto a = node->get<Dict>("A")) {
            check_action_recursive(*a, forbidden, tag, "outline item", issues, actions);
        }
        if (const auto child = node->get<Dict>("First")) {
            outline_actions_level(*child, depth + 1, forbidden, tag, issues, items, actions);
        }
        // The children may have used up the shared item budget; then the next sibling is not even
        // read.
        if (items.spent()) return;
        node = node->get<Dict>("Next");
    }
}

}  // namespace

void check_outline_actions(const Dict& outlines, const ForbiddenActions& forbidden, std::string_view tag,
                           Issues& issues, WalkBudget& budget) {
    // The items need a budget of their own: check_action_recursive calls forget_seen on the one it
    // gets, which would wipe the record of visited items and let an outline loop run until the
    // budget ended.
    WalkBudget items;
    outline_actions_level(outlines, 0, forbidden, tag, issues, items, budget);
}

void check_form_fields_actions(const Array& fields, const ForbiddenActions& forbidden, std::string_view tag,
                               Issues& issues, WalkBudget& budget) {
    // Counts and remembers fields, while `budget` does so for actions. They must stay apart,
    // because each action chain clears the seen set of its budget.
    WalkBudget seen;
    walk_field_tree(fields, WALK_BUDGET, seen, [&](const Dict& field, std::size_t count, std::size_t) {
        const std::string location = fmt::format("form field {}", count);
        if (const auto a = field.get<Dict>("A")) {
            check_action_recursive(*a, forbidden, tag, location, issues, budget);
        }
        if (const auto aa = field.get<Dict>("AA")) check_aa_triggers(*aa, forbidden, tag, location, issues, budget);
    });
}

// For a caller without the page annotations at hand. Callers that run several action rules can
// read them once and use the overloads that take them.
void check_actions_deep(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::string_view tag, Issues& issues) {
    check_actions_deep(pdf, read_page_annotations(pdf), level, tag, issues);
}

void check_forbidden_actions_rule(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::string_view tag,
                                  Issues& issues) {
    check_forbidden_actions_rule(pdf, read_page_annotations(pdf), level, tag, issues);
}

void check_widget_no_action(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, Issues& issues) {
    check_widget_no_action(read_page_annotations(pdf), level, issues);
}

void check_actions_deep(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, PdfALevel level,
                        std::string_view tag, Issues& issues) {
    const ForbiddenActions forbidden = forbidden_actions(level);
    const std::uint8_t part = level.part();
    DeepActionWalk walk{forbidden, tag, part == 4, issues, WalkBudget()};
    if (const auto catalog = catalog_of(pdf)) {
        // /OpenAction may also be a destination array, which is no action; it does not read as a
        // dictionary and is passed over.
        if (const auto open = catalog->get<Dict>("OpenAction")) walk.action(*open, "catalog OpenAction");
        if (const auto aa = catalog->get<Dict>("AA")) {
            // Trigger and action are judged independently. At part 4 a catalog /WC holding a
            // Launch action gives one finding for the forbidden trigger at "catalog" and one for
            // the action at "catalog AA/WC".
            if (walk.part4) part4_forbidden_triggers(*aa, PART4_CATALOG_TRIGGERS, "catalog", issues);
            walk.aa(*aa, "catalog");
        }
        if (const auto form = catalog->get<Dict>("AcroForm")) {
            if (const auto fields = form->get<Array>("Fields")) {
                check_form_fields_actions(*fields, forbidden, tag, issues, walk.budget);
            }
        }
        if (const auto outlines = catalog->get<Dict>("Outlines")) {
            check_outline_actions(*outlines, forbidden, tag, issues, walk.budget);
        }
        // Part 4 permits JavaScript, named JavaScript included.
        if (const auto names = catalog->get<Dict>("Names"); names && !walk.part4 && names->contains_key("JavaScript")) {
            const auto ref = names->get_ref("JavaScript");
            // A value written directly in /Names counts as present. A reference counts only if its
            // object can be loaded, so a dangling one gives no finding.
            if (!ref || pdf.xref().get<pdf_syntax::object::Object>(ref->id())) {
                error_at(issues, part == 2 || part == 3 ? NAMED_JAVASCRIPT_TAG_PARTS_2_3 : tag,
                         "Catalog /Names/JavaScript present (named JavaScript objects forbidden)", "catalog Names");
            }
        }
    }
    const auto& pages = pdf.pages();
    // Entry i of the annotations belongs to page i; the double bound keeps both lookups in range
    // if the lists differ in length.
    for (std::size_t i = 0; i < annotations.size() && i < pages.len(); ++i) {
        const std::size_t n = i + 1;
        const std::string page_at = action_page_location(n);
        if (const auto aa = pages[i].raw().get<Dict>("AA")) {
            if (walk.part4) {
                part4_forbidden_triggers(*aa, PART4_PAGE_TRIGGERS, page_at, issues);
            } else {
                // At parts 1 to 3 the mere presence of a page's /AA is a finding under its own
                // tag. The actions inside are still walked below and may add more.
                error_at(issues, PAGE_AA_ACTIONS_TAG, "Page-level /AA present", page_at);
            }
            walk.aa(*aa, page_at);
        }
        std::size_t m = 0;
        std::string at;
        for (const PageAnnotation& annot : annotations[i]) {
            // Counted before the skip, so the number is the annotation's place in the page's list:
            // if only the third has an action, its location ends in "annot 3".
            ++m;
            if (!annot.action && !annot.has_aa) continue;
            at.clear();
            fmt::format_to(std::back_inserter(at), "page {} annot {}", n, m);
            if (annot.action) walk.action(*annot.action, at);
            if (const auto aa = annot.has_aa ? annot.dict.get<Dict>("AA") : std::nullopt) {
                // A widget skips just the trigger test; the actions behind its triggers are still
                // walked.
                if (walk.part4 && !annot.is("Widget")) {
                    part4_forbidden_triggers(*aa, PART4_ANNOTATION_TRIGGERS, at, issues);
                }
                walk.aa(*aa, at);
            }
        }
    }
}

// The shallow counterpart of check_actions_deep: it looks at the open action, the /AA entries of
// catalog and pages, and each annotation's own action, without following /Next and without reading
// form fields or outlines. Locations stop at the catalog or the page and do not name the trigger
// or annotation.
void check_forbidden_actions_rule(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, PdfALevel level,
                                  std::string_view tag, Issues& issues) {
    const ForbiddenActions forbidden = forbidden_actions(level);
    const auto each_action = [&](const Dict& aa, std::string_view location) {
        each_aa_key(aa, [&](const Name& key) {
            if (const auto action = aa.get<Dict>(key))
                check_action_forbidden(*action, forbidden, tag, location, issues);
        });
    };
    if (const auto catalog = catalog_of(pdf)) {
        if (const auto open = catalog->get<Dict>("OpenAction")) {
            check_action_forbidden(*open, forbidden, tag, "catalog", issues);
        }
        if (const auto aa = catalog->get<Dict>("AA")) each_action(*aa, "catalog AA");
    }
    const auto& pages = pdf.pages();
    for (std::size_t i = 0; i < annotations.size() && i < pages.len(); ++i) {
        const std::string page_at = action_page_location(i + 1);
        if (const auto aa = pages[i].raw().get<Dict>("AA")) each_action(*aa, page_at);
        for (const PageAnnotation& annot : annotations[i]) {
            // The type already read with the annotations is compared, so the action dictionary is
            // not opened again here.
            if (annot.action_type &&
                std::find(forbidden.begin(), forbidden.end(), *annot.action_type) != forbidden.end()) {
                error_at(issues, tag,
                         folivane_support::text::coded(
                             "forbidden-action", "Forbidden action type: {}",
                             folivane_support::text::param("action", name_text(*annot.action_type))),
                         page_at);
            }
        }
    }
}

void check_widget_no_action(const PageAnnotations& annotations, PdfALevel level, Issues& issues) {
    const std::uint8_t part = level.part();
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        const std::string page_at = action_page_location(i + 1);
        for (const PageAnnotation& annot : annotations[i]) {
            if (!annot.is("Widget")) continue;
            // The key alone is enough, whatever its value. A widget with both /A and /AA gives two
            // findings: at part 1 under 6.4.1 and 6.6.2, at parts 2 and 3 both under 6.4.1, at
            // part 4 only the one for /A.
            if (annot.dict.contains_key("A")) {
                error_at(issues, WIDGET_ACTION_TAG, "Widget annotation contains /A key (forbidden action)", page_at);
            }
            // Part 4 permits a widget's additional actions.
            if (annot.has_aa && part != 4) {
                error_at(issues, part == 1 ? FIELD_AA_ACTIONS_TAG : WIDGET_ACTION_TAG,
                         "Widget annotation contains /AA key (forbidden additional actions)", page_at);
            }
        }
    }
}

void check_field_aa_recursive(const Array& fields, Issues& issues, std::size_t depth, WalkBudget& budget) {
    // Must come before the subtraction below: the depths are unsigned, and 99 - 100 would wrap to
    // a huge limit instead of ending the walk. Depth 99 leaves a limit of 0.
    if (depth > FIELD_AA_WALK_DEPTH) return;
    walk_field_tree(fields, FIELD_AA_WALK_DEPTH - depth, budget,
                    [&](const Dict& field, std::size_t count, std::size_t) {
                        if (field.contains_key("AA")) {
                            error_at(issues, FIELD_AA_ACTIONS_TAG,
                                     "Field dictionary contains /AA entry (forbidden additional-actions)",
                                     fmt::format("field {}", count));
                        }
                    });
}

// Starts the field walk at the top of /Fields with a fresh budget. Without a catalog, a form or a
// readable /Fields array there is nothing to report.
void check_field_aa_pdfa1(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto form = catalog->get<Dict>("AcroForm");
    if (!form) return;
    const auto fields = form->get<Array>("Fields");
    if (!fields) return;
    WalkBudget budget;
    check_field_aa_recursive(*fields, issues, 0, budget);
}

}  // namespace pdf_compliance::check

namespace pdf_compliance::xmp {

void check_field_aa_recursive(const pdf_syntax::object::Array& fields, std::vector<ComplianceIssue>& issues,
                              std::size_t depth) {
    if (depth > 99) return;
    // The budget is made anew for each call, so fields visited by an earlier call or by the check
    // module's walks are read again and can be reported by both.
    check::WalkBudget budget;
    check::walk_field_tree(
        fields, 99 - depth, budget, [&](const pdf_syntax::object::Dict& field, std::size_t, std::size_t) {
            if (field.contains_key("AA") && (field.contains_key("FT") || field.contains_key("T"))) {
                check::error(issues, "6.6.2", "AcroForm field node has forbidden /AA entry (§6.6.2)");
            }
        });
}

}  // namespace pdf_compliance::xmp
