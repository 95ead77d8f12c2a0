// The action steps of the fix-up pass: which actions are forbidden, /A
// entries removed, action objects made go-to actions that carry nothing of
// what they were, and actions of annotations written in a page's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects_fixture.hpp"

namespace fixups_actions_test {

using fixups_objects::expect_objects;
using fixups_objects::Numbered;
using fixups_objects::one_page;
using fixups_objects::parse;
using fixups_objects::run_step;
using folivane_objkit::object::Dictionary;
using namespace pdf_manip::pdfa_fixups;

// Checks the two predicates on their own, each against a table of inputs. The first judges an
// action dictionary by itself. The second starts from an annotation, so it also gets the document,
// which it needs to follow an indirect /A.
TEST(ActionFixups, ForbiddenActions) {
    struct Rule {
        const char* action;
        bool forbidden;
    };
    // An action passes only with an accepted /S written as a name: the string (URI) is forbidden
    // although /URI is fine, and so is a dictionary with no /S. /Named depends on /N as well:
    // /NextPage and /LastPage pass, while /Print, a missing /N and the string (NextPage) do not.
    const Rule rules[] = {
        {"<< /S /URI /URI (https://example.org) >>", false},
        {"<< /S /GoTo /D [3 0 R /Fit] >>", false},
        {"<< /S /GoToR /F (a.pdf) /D [0 /Fit] >>", false},
        {"<< /S /GoToE >>", false},
        {"<< /S /Thread /D 0 >>", false},
        // A form's send button keeps working: no part of PDF/A forbids it.
        {"<< /S /SubmitForm /F (https://example.org/send) >>", false},
        {"<< /S /Named /N /NextPage >>", false},
        {"<< /S /Named /N /LastPage >>", false},
        {"<< /S /Named /N /Print >>", true},
        {"<< /S /Named >>", true},
        {"<< /S /Named /N (NextPage) >>", true},
        {"<< /S /JavaScript /JS (app.alert(1)) >>", true},
        {"<< /S /Launch /F (calc.exe) >>", true},
        {"<< /S /Hide /T (f) >>", true},
        {"<< /S /ResetForm >>", true},
        {"<< /S /ImportData /F (x.fdf) >>", true},
        {"<< /S /SetOCGState >>", true},
        {"<< /S (URI) >>", true},
        {"<< /Type /Action >>", true},
    };
    for (const Rule& r : rules) EXPECT_EQ(is_action_forbidden(*parse(r.action).if_dict()), r.forbidden) << r.action;

    // Targets for the indirect /A entries below: a dictionary without /S, an allowed action, and
    // an array that is no action at all. Number 99 is left undefined so that one reference leads
    // nowhere.
    const auto doc = one_page("", {{5, "<< /Type /Action >>"}, {6, "<< /S /URI >>"}, {7, "[1 2]"}});
    struct AnnotRule {
        const char* annotation;
        bool forbidden;
    };
    // Lacking an /S forbids a dictionary (5 0 R), but an /A that leads to no dictionary is not
    // forbidden: the array at 7 0 R, the dangling 99 0 R and the bare name /Launch all give false.
    const AnnotRule annotation_rules[] = {
        {"<< /A << /S /Launch >> >>", true},
        {"<< /A << /S /URI >> >>", false},
        {"<< /A 5 0 R >>", true},  // an action object without /S
        {"<< /A 6 0 R >>", false},
        {"<< /A 7 0 R >>", false},
        {"<< /A 99 0 R >>", false},
        {"<< /A /Launch >>", false},
        {"<< /Subtype /Link >>", false},
    };
    for (const AnnotRule& r : annotation_rules)
        EXPECT_EQ(is_annot_action_forbidden(*parse(r.annotation).if_dict(), doc), r.forbidden) << r.annotation;
}

// The removal step drops the /A entry and keeps the annotation. It works on stored objects: 14, 15
// and 16 are missing from the page's /Annots, yet 14 and 15 are changed too.
TEST(ActionFixups, ForbiddenActionEntriesRemoved) {
    // Objects 11 and 12 guard against taking every /A for an action: in 11 it is a resource name
    // that happens to lead to a script, in 12 the layout attributes of a structure element.
    // Neither has an annotation's /Subtype.
    auto doc = one_page("/Annots [5 0 R 6 0 R 7 0 R] /Resources 10 0 R",
                        {{5, "<< /Subtype /Link /A << /S /URI /URI (x) >> >>"},
                         {6, "<< /Subtype /Link /A << /S /JavaScript /JS (x) >> >>"},
                         {7, "<< /Subtype /Link /A 8 0 R >>"},
                         {8, "<< /S /JavaScript /JS (y) >>"},
                         // A resource category dictionary stored apart is no annotation.
                         {10, "<< /Font 11 0 R >>"},
                         {11, "<< /A 8 0 R >>"},
                         {12, "<< /S /P /P 13 0 R /A << /O /Layout >> >>"},
                         // A kept action loses the forbidden steps of its chain.
                         {14,
                          "<< /Subtype /Link /A << /S /URI /URI (z) /Next [<< /S /Launch >> << /S /GoTo /D [3 0 R "
                          "/Fit] >>] >> >>"},
                         {15, "<< /Subtype /Link /A << /S /Named /N /Print >> >>"},
                         {16, "<< /Subtype /Link /A << /S /Named /N /NextPage >> >>"}},
                        "/OpenAction << /S /Named /N /Print >>");
    // The count stays 0 although entries are removed, so the objects compared below are the only
    // proof that the step did its work.
    EXPECT_EQ(run_step(doc, remove_forbidden_actions), 0u);
    // Only the link to an action goes: object 8 still holds its script after 7 has lost its /A. In
    // 14 the /Next array shrinks from two steps to one and stays an array. The catalog loses
    // /OpenAction, since printing is forbidden there too.
    expect_objects(doc, {{5, "<< /Subtype /Link /A << /S /URI /URI (x) >> >>"},
                         {6, "<< /Subtype /Link >>"},
                         {7, "<< /Subtype /Link >>"},
                         {8, "<< /S /JavaScript /JS (y) >>"},
                         {11, "<< /A 8 0 R >>"},
                         {12, "<< /S /P /P 13 0 R /A << /O /Layout >> >>"},
                         {14, "<< /Subtype /Link /A << /S /URI /URI (z) /Next [<< /S /GoTo /D [3 0 R /Fit] >>] >> >>"},
                         {15, "<< /Subtype /Link >>"},
                         {16, "<< /Subtype /Link /A << /S /Named /N /NextPage >> >>"},
                         {1, "<< /Type /Catalog /Pages 2 0 R >>"}});
    // A destination run at opening is no action, and stays.
    auto with_destination = one_page("", {}, "/OpenAction [3 0 R /Fit]");
    (void)run_step(with_destination, remove_forbidden_actions);
    expect_objects(with_destination, {{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] >>"}});
}

// Here the action objects themselves are rewritten under their own numbers, so whatever refers to
// them now reaches a harmless jump to page object 3.
TEST(ActionFixups, ForbiddenActionObjectsGoToTheFirstPage) {
    // Object 6 shows that /Type /Action is not required for a rewrite. Objects 7 and 13 show what
    // must be left alone: a dictionary of another /Type even with /S /Launch, and a structure
    // element whose /S is /P. In 9 the /Next link survives, which is fine because its target, 10,
    // is rewritten as well.
    auto doc = one_page("", {{5, "<< /Type /Action /S /Launch /F (x) /Win << /F (calc.exe) >> >>"},
                             {6, "<< /S /Hide /T (f) >>"},
                             {7, "<< /Type /Font /S /Launch >>"},
                             {8, "<< /S /Named /N /Print >>"},
                             {9, "<< /S /JavaScript /JS (app.alert(1)) /Next 10 0 R >>"},
                             {10, "<< /S /ResetForm /Fields [(a)] >>"},
                             {11, "<< /S /SubmitForm /F (https://example.org) /Fields [(a)] >>"},
                             {12, "<< /Type /Action /S /URI /URI (u) >>"},
                             {13, "<< /S /P /P 14 0 R >>"}});
    EXPECT_EQ(run_step(doc, neutralize_forbidden_actions), 0u);
    // The first page by its object, never the integer of a remote go-to;
    // nothing of the script, the file or the fields stays.
    expect_objects(doc, {{5, "<< /Type /Action /S /GoTo /D [3 0 R /Fit] >>"},
                         {6, "<< /S /GoTo /D [3 0 R /Fit] >>"},
                         {7, "<< /Type /Font /S /Launch >>"},
                         {8, "<< /S /GoTo /D [3 0 R /Fit] >>"},
                         {9, "<< /S /GoTo /Next 10 0 R /D [3 0 R /Fit] >>"},
                         {10, "<< /S /GoTo /D [3 0 R /Fit] >>"},
                         {11, "<< /S /SubmitForm /F (https://example.org) /Fields [(a)] >>"},
                         {12, "<< /Type /Action /S /URI /URI (u) >>"},
                         {13, "<< /S /P /P 14 0 R >>"}});
}

// Covers annotations that have no object number because they are written directly in /Annots,
// which a walk over stored objects by their own dictionaries would not meet.
TEST(ActionFixups, ActionsOfAnnotationsWrittenInTheList) {
    // Four entries, one for each case: a forbidden action in place, an allowed one, a reference to
    // an action without /S, and an annotation that is itself a reference.
    auto doc = one_page(
        "/Annots [<< /Subtype /Link /A << /S /Launch >> >> << /Subtype /Link /A << /S /GoTo /D [3 0 R "
        "/Fit] >> >> << /Subtype /Link /A 5 0 R >> 6 0 R]",
        {{5, "<< /Type /Action >>"}, {6, "<< /Subtype /Link /A << /S /Launch >> >>"}});
    EXPECT_EQ(run_step(doc, remove_forbidden_inline_annotation_actions), 0u);
    // The list keeps its four entries in order; just the first and third lose /A. The third shows
    // that the reference to object 5 is followed before the action is judged.
    expect_objects(doc, {{3,
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< /Subtype /Link >> << "
                          "/Subtype /Link /A << /S /GoTo /D [3 0 R /Fit] >> >> << /Subtype /Link >> 6 0 R] >>"},
                         // Stored annotations are step 7's.
                         {6, "<< /Subtype /Link /A << /S /Launch >> >>"}});
}

}  // namespace fixups_actions_test
