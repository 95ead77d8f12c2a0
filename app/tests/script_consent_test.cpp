// Form-script consent: counting a document's scripts, and the grant that runs
// the AcroForm calculation once as one undo step.
#include "folivane_lib/script_consent.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_forms/calculate.hpp"
#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/form_scripts_policy.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace script_consent_test {
namespace {

using namespace command_test;
using namespace folivane_lib::script_consent;
namespace odt = open_document_test;
namespace policy = folivane_lib::form_scripts_policy;

TEST(ScriptConsent, XfaScriptElementsByLanguage) {
    struct Case {
        std::string text;
        XfaScriptCounts expected;
    };
    // The expected pair is {JavaScript, FormCalc}. A start tag without contentType counts as
    // FormCalc, and a type other than FormCalc counts as JavaScript, even 'x'. Self-closing and
    // unterminated tags count nothing, while a tag inside an XML comment does count. The element
    // name is case-sensitive: the row with SCRIPT and script holds two elements but expects one.
    const Case cases[] = {
        {R"(<script contentType="application/x-javascript">x</script>)", {1, 0}},
        {R"(<script contentType="application/x-formcalc">x</script>)", {0, 1}},
        {"<script>x</script>", {0, 1}},
        {"<script\n>x</script>", {0, 1}},
        {R"(<SCRIPT>x</SCRIPT><script CONTENTTYPE="APPLICATION/X-FORMCALC">x</script>)", {0, 1}},
        {R"(<script contentType="application/x-javascript"/>)", {0, 0}},
        {R"(<script contentType="application/x-javascript" / >)", {0, 0}},
        {"<script/>", {0, 0}},
        {R"(<scriptModel>XFA</scriptModel><scripts>)", {0, 0}},
        // A ">" inside a value ends the tag early: the rest is not looked at.
        {R"(<script name="a>b" contentType="application/x-javascript">)", {0, 1}},
        {"<script contentType='x'>", {1, 0}},
        {"<!-- <script> -->", {0, 1}},
        {"<script", {0, 0}},
        {"<script\xC2\xA0>x", {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(count_xfa_scripts(c.text), c.expected) << c.text;
}

// The status of a document built from its AcroForm entries and objects.
struct Built {
    // Must stay declared before pages, whose initializer calls b.reserve(); members are
    // initialized in declaration order.
    folivane_test::PdfBuilder b;
    std::uint32_t pages = b.reserve();
    // Takes the AcroForm dictionary, or a reference to one, as PDF text; an empty string leaves
    // the entry out of the catalog. Objects named in that text have to be added through b first,
    // because their numbers are already part of it.
    std::string finish(const std::string& form) {
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
        std::string catalog = "<< /Type /Catalog /Pages " + b.ref(pages);
        if (!form.empty()) catalog += " /AcroForm " + form;
        b.trailer("/Root " + b.ref(b.add(catalog + " >>")));
        return b.build();
    }
};

FormScriptsStatus status_of(const std::string& pdf) {
    auto doc = odt::open_ok(odt::to_bytes(pdf));
    return form_scripts_status(doc);
}

// An inline action dictionary, pasted into the objects below, so that each use is a direct object
// and not a shared reference.
const std::string JS = "<< /S /JavaScript /JS (1) >>";

TEST(ScriptConsent, FieldActionsAreCountedOncePerObject) {
    {
        Built d;
        const auto kid = d.b.add("<< /Subtype /Widget /AA << /C " + JS + " /U " + JS + " >> >>");
        const auto action = d.b.add(JS);
        // The field mixes an inline action, a referenced one and a ResetForm action, which holds
        // no script. Its kid and the button carry further scripts under /AA and /A.
        const auto field = d.b.add("<< /T (t) /FT /Tx /AA << /K " + JS + " /F " + d.b.ref(action) +
                                   " /V << /S /ResetForm >> >> /Kids [" + d.b.ref(kid) + "] >>");
        const auto button = d.b.add("<< /T (go) /FT /Btn /Ff 65536 /A " + JS + " >>");
        const auto s = status_of(
            d.finish("<< /Fields [" + d.b.ref(field) + " " + d.b.ref(field) + " " + d.b.ref(button) + "] >>"));
        // Five JavaScript actions are present but 3 are counted. That fits the kid's /C plus the
        // field's /K and /F, which are triggers PDF defines for form fields, while the kid's /U
        // and the button's /A add nothing. Listing the field twice in /Fields does not count it
        // twice.
        EXPECT_EQ(s.acroform, 3u);
        EXPECT_EQ(s.total, 3u);
        EXPECT_FALSE(s.allowed);
        EXPECT_FALSE(s.content_hash.empty());
    }
    {
        // 70 levels: the first 65 count.
        Built d;
        std::uint32_t below = 0;
        // Built from the deepest level up, since a parent needs its kid's object number. The first
        // pass has below at 0, which is no usable object number, and so writes no /Kids. After the
        // loop below is level 0, the root of the chain.
        for (int level = 69; level >= 0; --level) {
            below = d.b.add("<< /T (l" + std::to_string(level) + ") /AA << /C " + JS + " >>" +
                            (below ? " /Kids [" + d.b.ref(below) + "]" : std::string()) + " >>");
        }
        // One script sits on each of levels 0 to 69, so 65 means that levels 0 to 64 were visited
        // and the last five were not. The walk has to stop without an error.
        EXPECT_EQ(status_of(d.finish("<< /Fields [" + d.b.ref(below) + "] >>")).acroform, 65u);
    }
    {
        Built d;
        // No AcroForm entry at all is a valid document with nothing to count, not a failure.
        EXPECT_EQ(status_of(d.finish("")).total, 0u);
    }
}

TEST(ScriptConsent, XfaPacketsAreScannedDecodedOrAsStored) {
    Built d;
    const auto plain = d.b.add_stream("", "<template><script>a</script>");
    // Declares a filter its bytes do not follow: scanned as stored.
    const auto broken = d.b.add_stream("/Filter /FlateDecode", R"(<script contentType="application/x-javascript">)");
    // The /XFA array alternates packet names and stream references. The plain packet's script has
    // no contentType and goes to formcalc, the broken packet's names JavaScript, and the total
    // adds both: 1 + 1 = 2.
    const auto s =
        status_of(d.finish("<< /Fields [] /XFA [(template) " + d.b.ref(plain) + " (form) " + d.b.ref(broken) + "] >>"));
    EXPECT_EQ(s.formcalc, 1u);
    EXPECT_EQ(s.javascript, 1u);
    EXPECT_EQ(s.total, 2u);
}

// A, B and two calculated fields: Total = A + B drawn with two decimals, and
// Twice = 2 × Total.
std::string calc_pdf() {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    // The page is reserved because the widgets refer to it through /P before its /Annots list,
    // which needs their numbers, can be written.
    const auto page = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /P " + b.ref(page);
    const auto a = b.add("<< /FT /Tx /T (A) /V (5) /Rect [100 700 300 720]" + widget + " >>");
    const auto bb = b.add("<< /FT /Tx /T (B) /V (7.5) /Rect [100 660 300 680]" + widget + " >>");
    // The backslashes belong to the PDF string and vanish when it is read, so the script calls
    // AFSimple_Calculate("SUM", ["A", "B"]). With A = 5 and B = 7.5 the sum is 12.5. Neither this
    // field nor Twice has a /V, so both read as empty until a calculation has run.
    const auto total =
        b.add("<< /FT /Tx /T (Total) /Ff 1 /Rect [100 620 300 640]" + widget +
              R"( /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\("SUM", ["A", "B"]\)) >> /F << /S /JavaScript )"
              R"(/JS (AFNumber_Format\(2, 0, 0, 0, "", false\)) >> >> >>)");
    const auto twice = b.add(
        "<< /FT /Tx /T (Twice) /Rect [100 580 300 600]" + widget +
        R"( /AA << /C << /S /JavaScript /JS (event.value = 2 * AFMakeNumber\(getField\("Total"\).value\)) >> >> >>)");
    const std::string refs = b.ref(a) + " " + b.ref(bb) + " " + b.ref(total) + " " + b.ref(twice);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + refs + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    // /CO puts Total ahead of Twice. Twice reads Total's value, so in the other order it would
    // double a stale sum.
    const auto form = b.add("<< /Fields [" + refs + "] /CO [" + b.ref(total) + " " + b.ref(twice) +
                            "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + b.ref(font) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    return b.build();
}

// Opens the calculation form behind a dispatcher with the commands the tests call. A test that
// needs a policy sets it before building this object.
struct ConsentHarness : Harness {
    ConsentHarness() {
        register_document_commands(dispatcher);
        register_session_info_commands(dispatcher);
        bodies::register_form_script_bodies(dispatcher);
        register_commands(dispatcher);
        open(odt::open_ok(odt::to_bytes(calc_pdf())));
    }
    // The policy outlives the harness, so it is cleared here to keep one test's setting from
    // reaching the next.
    ~ConsentHarness() { policy::testing::reset(nullptr); }
    // Waits for commands that run as tasks.
    std::string wait(std::string name, std::string json = "{}") {
        return bodies_test::call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    // Reads the field values through the same command a caller would use. substr(3) drops the
    // "ok:" prefix; an "err:" answer would leave a colon in front and make the parse throw, which
    // fails the test. A value that is not a string is reported as empty.
    std::map<std::string, std::string> values() {
        std::map<std::string, std::string> out;
        const auto fields = nlohmann::json::parse(call("get_form_fields").substr(3));
        for (const auto& f : fields) out[f["name"]] = f["value"].is_string() ? f["value"].get<std::string>() : "";
        return out;
    }
};

TEST(ScriptConsent, NothingRunsBeforeAGrantAndAGrantRunsOnceAsOneStep) {
    policy::testing::reset(nullptr);
    ConsentHarness h;
    // The counter is not reset between tests, so it is compared with this starting value and not
    // with zero.
    const auto created = folivane_forms::calculate::runtimes_created();
    const auto status = nlohmann::json::parse(h.call("get_form_scripts").substr(3));
    // Total's /C and /F count separately here, and Twice's /C makes three.
    EXPECT_EQ(status["acroform"], 3);
    EXPECT_EQ(status["total"], 3);
    EXPECT_EQ(status["allowed"], false);
    // The fill itself succeeds without consent, but "updated" stays empty: A changes and the two
    // calculated fields do not follow.
    EXPECT_EQ(h.call("set_form_value", R"({"request":{"kind":"text","name":"A","value":"6"}})"),
              R"(ok:{"updated":[],"failed":[],"stopped":[],"fieldsChanged":1,"widgetsChanged":1})");
    // An unchanged counter shows that no script runtime was even created, which is stronger than
    // seeing no changed values.
    EXPECT_EQ(folivane_forms::calculate::runtimes_created(), created);
    // Puts A back to 5, which the 12.5 below depends on, and takes the fill off the undo history,
    // so that the grant's run is the next step on it.
    ASSERT_EQ(h.call("undo_document").substr(0, 3), "ok:");

    // This command answers from a task, so it goes through wait(); call() is for the ones that
    // answer at once.
    const std::string granted = h.wait("set_form_scripts_allowed", R"({"allowed":true})");
    ASSERT_TRUE(granted.starts_with("ok:")) << granted;
    const auto outcome = nlohmann::json::parse(granted.substr(3));
    EXPECT_EQ(outcome["status"]["allowed"], true);
    EXPECT_EQ(outcome["report"]["ran"], true);
    // Total and Twice are the two changed fields: 5 + 7.5 = 12.5, then 2 × 12.5 = 25. The stored
    // value stays 12.5, since the two-decimal format affects how it is drawn.
    EXPECT_EQ(outcome["report"]["fieldsChanged"], 2);
    EXPECT_EQ(outcome["report"]["failed"].size(), 0u);
    EXPECT_EQ(h.values()["Total"], "12.5");
    EXPECT_EQ(h.values()["Twice"], "25");
    EXPECT_EQ(nlohmann::json::parse(h.call("get_document_history").substr(3))["undoLabel"], "run-form-scripts");

    // A second grant runs nothing.
    const auto again = nlohmann::json::parse(h.wait("set_form_scripts_allowed", R"({"allowed":true})").substr(3));
    EXPECT_EQ(again["report"]["ran"], false);
    EXPECT_EQ(again["report"]["fieldsChanged"], 0);

    // With scripts allowed a fill recalculates.
    const auto filled = nlohmann::json::parse(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"A","value":"1"}})").substr(3));
    // Both calculations follow the fill, in /CO order: 1 + 7.5 = 8.5, then 2 × 8.5 = 17.
    EXPECT_EQ(filled["updated"].dump(), R"([{"name":"Total","value":"8.5"},{"name":"Twice","value":"17"}])");

    // The first undo takes back the fill together with its recalculation, the second the grant's
    // run. Both fields being empty afterwards also shows that the second grant left no step of its
    // own in the history.
    ASSERT_EQ(h.call("undo_document").substr(0, 3), "ok:");
    ASSERT_EQ(h.call("undo_document").substr(0, 3), "ok:");
    EXPECT_EQ(h.values()["Total"], "");
    EXPECT_EQ(h.values()["Twice"], "");

    // A refusal clears the flag and undoes nothing.
    const auto refused = nlohmann::json::parse(h.wait("set_form_scripts_allowed", R"({"allowed":false})").substr(3));
    EXPECT_EQ(refused["status"]["allowed"], false);
    EXPECT_EQ(refused["report"]["ran"], false);
    // With consent withdrawn the fill behaves as it did before the first grant.
    EXPECT_EQ(h.call("set_form_value", R"({"request":{"kind":"text","name":"A","value":"2"}})"),
              R"(ok:{"updated":[],"failed":[],"stopped":[],"fieldsChanged":1,"widgetsChanged":1})");
}

// A calculation stopped for running too long is left out of every later
// recalculation (its time limit is not paid at each change) and named in
// the report; a new grant is the user asking for it again.
TEST(ScriptConsent, AStoppedCalculationWaitsForTheNextGrant) {
    policy::testing::reset(nullptr);
    ConsentHarness h;
    ASSERT_TRUE(h.wait("set_form_scripts_allowed", R"({"allowed":true})").starts_with("ok:"));
    ASSERT_TRUE(h.state
                    ->with_document_mut([](OpenDocument& doc) -> std::expected<int, std::string> {
                        // Marks Total by hand as a calculation that ran out of time, which spares
                        // the test a real timeout. The name in the set is the field's name, the
                        // same one the answer lists under "stopped".
                        doc.stopped_calculations().insert("Total");
                        return 0;
                    })
                    .has_value());
    // A = 1 would make Total 8.5, but it keeps the 12.5 of the grant.
    const auto filled = nlohmann::json::parse(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"A","value":"1"}})").substr(3));
    // Twice doubles the stored total, which was not calculated again: its
    // value stands.
    EXPECT_EQ(filled["updated"].dump(), "[]");
    EXPECT_EQ(filled["stopped"].dump(), R"(["Total"])");
    EXPECT_EQ(h.values()["Total"], "12.5");

    // The refusal in between is needed, because a grant on a document that already has consent
    // runs nothing.
    ASSERT_TRUE(h.wait("set_form_scripts_allowed", R"({"allowed":false})").starts_with("ok:"));
    const auto regranted = nlohmann::json::parse(h.wait("set_form_scripts_allowed", R"({"allowed":true})").substr(3));
    EXPECT_EQ(regranted["report"]["stopped"].dump(), "[]");
    // The new grant both forgets the stopped mark and calculates with the current A: 1 + 7.5 =
    // 8.5.
    EXPECT_EQ(h.values()["Total"], "8.5");
}

// The grant's own run of the calculations tells the fields it drew in a
// stand-in as a fill's calculations tell them: Sym (Symbol) shows A's
// letters as its symbols, Cut's subset cannot draw new text; Plain
// (Helvetica) and a second grant tell nothing.
TEST(ScriptConsent, AGrantTellsTheStandInsItsCalculationsDraw) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    // Appended to three of the widgets, so that each copies A's text and differs from the others
    // only in the font of its /DA.
    const std::string copy_a = R"( /AA << /C << /S /JavaScript /JS (event.value = getField\("A"\).value) >> >>)";
    const auto a = b.add("<< /FT /Tx /T (A) /V (Ada) /Rect [10 10 200 30] /DA (/Helv 10 Tf 0 g)" + widget + " >>");
    const auto sym = b.add("<< /FT /Tx /T (Sym) /Rect [10 40 200 60] /DA (/Sy 10 Tf 0 g)" + widget + copy_a + " >>");
    const auto cut = b.add("<< /FT /Tx /T (Cut) /Rect [10 70 200 90] /DA (/Sub 10 Tf 0 g)" + widget + copy_a + " >>");
    const auto plain =
        b.add("<< /FT /Tx /T (Plain) /Rect [10 100 200 120] /DA (/Helv 10 Tf 0 g)" + widget + copy_a + " >>");
    const std::string annots = b.ref(a) + " " + b.ref(sym) + " " + b.ref(cut) + " " + b.ref(plain);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 300 300] /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    // No /CO is given here, and the three fields are calculated all the same. /Sub carries a
    // subset-style name but no embedded font program.
    const auto form = b.add("<< /Fields [" + annots +
                            "] /DR << /Font << /Sy << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> /Helv << /Type "
                            "/Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /Sub << /Type "
                            "/Font /Subtype /Type1 /BaseFont /ABCDEF+Georgia >> >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    auto doc = odt::open_ok(odt::to_bytes(b.build()));
    // Calls the grant directly, without dispatcher or XFA sessions, so the report can be compared
    // before it becomes a command's answer.
    auto report = decide_scripts(doc, true);
    ASSERT_TRUE(report) << report.error();
    // Sym, Cut and Plain receive "Ada"; A has no script and is not counted.
    EXPECT_EQ(report->fields_changed, 3u);
    // The whole text is compared, so key order, warning order and wording are all fixed here. The
    // raw string pieces join into one line of JSON.
    EXPECT_EQ(
        report->to_json().dump(),
        R"({"ran":true,"fieldsChanged":3,"failed":[],"stopped":[],"warnings":[)"
        R"({"code":"form-font-draws-symbols","message":"The font Symbol of field 'Sym' shows some characters of the )"
        R"(value as its own symbols.","params":{"field":"Sym","font":"Symbol","face":"Symbol"}},)"
        R"({"code":"form-font-unusable","message":"The font ABCDEF+Georgia of field 'Cut' cannot draw new text; the )"
        R"(value is drawn in Helvetica.","params":{"field":"Cut","font":"ABCDEF+Georgia","face":"Helvetica"}}]})");
    auto again = decide_scripts(doc, true);
    ASSERT_TRUE(again) << again.error();
    // With nothing to tell, the "warnings" key is left out and not written as an empty list.
    EXPECT_EQ(again->to_json().dump(), R"({"ran":false,"fieldsChanged":0,"failed":[],"stopped":[]})");
}

TEST(ScriptConsent, AnXfaFormIsCountedAndAGrantRunsNothing) {
    Built d;
    const auto xfa = d.b.add_stream("", R"(<xdp:xdp><template><script contentType="application/x-javascript">)"
                                        R"(x</script><script>y</script></template></xdp:xdp>)");
    auto doc = odt::open_ok(odt::to_bytes(d.finish("<< /Fields [] /XFA " + d.b.ref(xfa) + " >>")));
    const auto before = folivane_forms::calculate::runtimes_created();
    const auto status = form_scripts_status(doc);
    EXPECT_EQ(status.javascript, 1u);
    EXPECT_EQ(status.formcalc, 1u);
    // No XfaGrantSessions is passed, so the XFA scripts have nobody to run them. The grant still
    // succeeds and sets the flag, with ran false and no form runtime created.
    auto report = decide_scripts(doc, true);
    ASSERT_TRUE(report) << report.error();
    EXPECT_FALSE(report->ran);
    EXPECT_EQ(report->fields_changed, 0u);
    EXPECT_TRUE(doc.scripts_allowed());
    EXPECT_EQ(folivane_forms::calculate::runtimes_created(), before);
}

// The XFA session's part of a grant, played by a table row: the fields
// before and after, the script errors, and which step fails.
struct FakeXfaSessions final : XfaGrantSessions {
    std::vector<std::pair<std::string, std::string>> before, after;
    std::vector<folivane_lib::commands::XfaScriptErrorDto> errors;
    // An empty string lets the step succeed; other text makes it fail with that text as its error.
    std::string plain_fails, scripted_fails, write_fails;
    // Counted on entry, before the step can fail, so failed attempts are included.
    int plain_opens = 0, scripted_opens = 0, writes = 0;
    std::size_t bytes_seen = 0;

    // Static so that the field_value_pairs test can use it without a session. Pairs keep their
    // order and repeated names, which the comparison of before and after relies on.
    static std::vector<folivane_lib::commands::XfaFieldDto> dtos(
        const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::vector<folivane_lib::commands::XfaFieldDto> fields;
        for (const auto& [name, value] : pairs) {
            auto& field = fields.emplace_back();
            field.name = name;
            field.som_path = "s." + name;
            field.value = value;
        }
        return fields;
    }
    std::expected<std::vector<folivane_lib::commands::XfaFieldDto>, std::string> fields_without_scripts(
        const folivane_lib::pdf_session::Bytes& bytes) override {
        ++plain_opens;
        bytes_seen = bytes.size();
        if (!plain_fails.empty()) return std::unexpected(plain_fails);
        return dtos(before);
    }
    std::expected<XfaScriptedSession, std::string> open_scripted(folivane_lib::OpenDocument& doc) override {
        ++scripted_opens;
        // Checks the order inside the grant: consent has to be set on the document before the
        // scripted session opens.
        EXPECT_TRUE(doc.scripts_allowed());
        if (!scripted_fails.empty()) return std::unexpected(scripted_fails);
        return XfaScriptedSession{dtos(after), errors};
    }
    std::expected<void, std::string> write_scripted(folivane_lib::OpenDocument&) override {
        ++writes;
        if (!write_fails.empty()) return std::unexpected(write_fails);
        return {};
    }
};

std::string xfa_form_pdf() {
    Built d;
    const auto xfa = d.b.add_stream("", R"(<xdp:xdp><template><script>Total = A + B</script></template></xdp:xdp>)");
    return d.finish("<< /Fields [] /XFA " + d.b.ref(xfa) + " >>");
}

TEST(ScriptConsent, AnXfaGrantComparesTheValuesAndWritesOnlyWhatRanToTheEnd) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Errors = std::vector<folivane_lib::commands::XfaScriptErrorDto>;
    struct Case {
        const char* what;
        Pairs before, after;
        Errors errors;
        std::uint32_t changed;
        int writes;
        std::vector<std::pair<std::string, std::string>> failed;
    };
    const Pairs three = {{"A", "1"}, {"B", "2"}, {"Total", ""}, {"Tax", ""}, {"Note", "x"}};
    // Values are compared by position over the shorter list. A renamed to A2 with the same value
    // counts as one change; {A=1, B=2} against {A=9} also gives one, because B has no partner. A
    // write follows only when something changed, and one timeout discards the run: Total went from
    // empty to 3, yet changed and writes are 0. A "runtime" error alone keeps the other results.
    const Case cases[] = {
        {"three values changed",
         three,
         {{"A", "1"}, {"B", "2"}, {"Total", "3"}, {"Tax", "0.3"}, {"Note", "y"}},
         {},
         3,
         1,
         {}},
        {"nothing changed", three, three, {}, 0, 0, {}},
        {"a renamed field counts", {{"A", "1"}}, {{"A2", "1"}}, {}, 1, 1, {}},
        {"compared up to the shorter list", {{"A", "1"}, {"B", "2"}}, {{"A", "9"}}, {}, 1, 1, {}},
        {"a timeout keeps nothing",
         three,
         {{"A", "1"}, {"B", "2"}, {"Total", "3"}, {"Tax", ""}, {"Note", "x"}},
         {{"s.Total.calculate", "timeout"}, {"s.Tax.calculate", "runtime"}},
         0,
         0,
         {{"s.Total.calculate", "timeout"}, {"s.Tax.calculate", "runtime"}}},
        {"other errors keep the rest",
         three,
         {{"A", "1"}, {"B", "2"}, {"Total", "3"}, {"Tax", ""}, {"Note", "x"}},
         {{"s.Tax.calculate", "runtime"}},
         1,
         1,
         {{"s.Tax.calculate", "runtime"}}},
    };
    for (const Case& c : cases) {
        // A new document and new fake for each row, since consent and the counters would otherwise
        // carry over.
        auto doc = odt::open_ok(odt::to_bytes(xfa_form_pdf()));
        FakeXfaSessions sessions;
        sessions.before = c.before;
        sessions.after = c.after;
        sessions.errors = c.errors;
        auto report = decide_scripts(doc, true, &sessions);
        ASSERT_TRUE(report) << c.what << ": " << report.error();
        EXPECT_TRUE(report->ran) << c.what;
        EXPECT_EQ(report->fields_changed, c.changed) << c.what;
        EXPECT_EQ(sessions.writes, c.writes) << c.what;
        // The session without scripts must have been handed real document bytes for its "before"
        // values.
        EXPECT_GT(sessions.bytes_seen, 0u) << c.what;
        std::vector<std::pair<std::string, std::string>> failed;
        for (const auto& f : report->failed) failed.emplace_back(f.name, f.message);
        // Script errors come back in the report, in order, even where nothing was written; they do
        // not turn the grant itself into an error.
        EXPECT_EQ(failed, c.failed) << c.what;
        // A second grant runs nothing again.
        auto again = decide_scripts(doc, true, &sessions);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->ran) << c.what;
        // Still 1 after two grants, so the second did not open the scripted session again.
        EXPECT_EQ(sessions.scripted_opens, 1) << c.what;
    }
}

TEST(ScriptConsent, AnXfaGrantsFailuresAreAnsweredAndTheFlagStaysSet) {
    struct Case {
        std::string plain, scripted, write;
        std::string message;
    };
    // Each row breaks one of the three steps. Opening without scripts and writing put a sentence
    // in front of the cause, while the scripted session's error is passed on unchanged.
    const Case cases[] = {
        {"no template", "", "", "The XFA form could not be opened: no template"},
        {"", "XFA packet not found: template", "", "XFA packet not found: template"},
        {"", "", "no datasets", "Could not write the XFA value: no datasets"},
    };
    for (const Case& c : cases) {
        auto doc = odt::open_ok(odt::to_bytes(xfa_form_pdf()));
        FakeXfaSessions sessions;
        sessions.before = {{"A", "1"}};
        // Differs from the value before, because the write step is skipped when nothing changed
        // and its failure would not be reached.
        sessions.after = {{"A", "2"}};
        sessions.plain_fails = c.plain;
        sessions.scripted_fails = c.scripted;
        sessions.write_fails = c.write;
        auto report = decide_scripts(doc, true, &sessions);
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(report.error(), c.message);
        EXPECT_TRUE(doc.scripts_allowed());
        // The flag was set before the failure, so a repeated grant answers without running. The
        // fake would still fail if asked, so the success shows that it was not.
        auto again = decide_scripts(doc, true, &sessions);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->ran);
    }
}

TEST(ScriptConsent, FieldValuePairsKeepOrderAndRepeatedNames) {
    EXPECT_TRUE(field_value_pairs({}).empty());
    // The two fields named A must stay two entries; collecting them by name would lose one and
    // shift the positions compared later.
    const auto pairs = field_value_pairs(FakeXfaSessions::dtos({{"A", "1"}, {"A", "2"}, {"B", ""}}));
    const FieldValuePairs expected = {{"A", "1"}, {"A", "2"}, {"B", ""}};
    EXPECT_EQ(pairs, expected);
    // Nothing before and three pairs after gives 0, as the shorter list has no positions to
    // compare.
    EXPECT_EQ(count_changed_pairs({}, expected), 0u);
}

TEST(ScriptConsent, TheAdministratorsNeverRefusesAGrantButNotARefusal) {
    odt::ScratchDir scratch;
    const auto file = scratch.path() / "policy.json";
    { std::ofstream(file) << R"({"FormScripts":"never"})"; }
    ::chmod(file.c_str(), 0644);
    // Installed before the harness is built and removed by its destructor. The user id passed is
    // that of the process that has just written the file.
    policy::testing::reset(std::make_shared<policy::OsPolicy>(file, ::geteuid()));
    ConsentHarness h;
    // The grant is answered with an error carrying a fixed code in front of the readable text, and
    // the whole answer is compared.
    EXPECT_EQ(h.wait("set_form_scripts_allowed", R"({"allowed":true})"),
              "err:\"FORM_SCRIPTS_POLICY_NEVER: your organisation does not allow form scripts to run\"");
    // Withdrawing consent works under the same policy, since it lets nothing run.
    EXPECT_TRUE(h.wait("set_form_scripts_allowed", R"({"allowed":false})").starts_with("ok:"));
    // Total has no stored value in the form, so empty means that the refused grant calculated
    // nothing.
    EXPECT_EQ(h.values()["Total"], "");
}

}  // namespace
}  // namespace script_consent_test
