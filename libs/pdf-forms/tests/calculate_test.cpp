#include "folivane_forms/calculate.hpp"

#include <gtest/gtest.h>

#include "folivane_objkit/common_data_structures.hpp"
#include "form_fixture.hpp"

namespace calculate_test {
namespace {

using namespace folivane_forms::calculate;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_write;
using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;

// A text field of the given name and value, with optional calculate and
// format scripts (PDF string bodies, parentheses balanced).
std::string text_field(const std::string& name, const std::string& value, const std::string& calc = "",
                       const std::string& format = "", const std::string& extra = "") {
    std::string aa;
    if (!calc.empty()) aa += " /C << /S /JavaScript /JS (" + calc + ") >>";
    if (!format.empty()) aa += " /F << /S /JavaScript /JS (" + format + ") >>";
    return "<< /T (" + name + ") /FT /Tx /V (" + value + ") /Type /Annot /Subtype /Widget /Rect [0 0 100 20]" +
           (aa.empty() ? "" : " /AA <<" + aa + " >>") + " " + extra + " >>";
}

struct Form {
    Document doc;
    std::vector<std::uint32_t> ids;
};

// The fields in /Fields order; `co` lists positions for /CO; `entries` go
// into the AcroForm dictionary.
Form make_form(const std::vector<std::string>& fields, const std::vector<std::size_t>& co = {},
               const std::string& entries = "") {
    PdfBuilder b;
    std::vector<std::uint32_t> ids;
    std::string refs;
    for (const auto& f : fields) {
        ids.push_back(b.add(f));
        refs += b.ref(ids.back()) + " ";
    }
    std::string form = "<< /Fields [" + refs + "] /DA (/Helv 0 Tf 0 g) " + entries;
    if (!co.empty()) {
        form += " /CO [";
        for (const std::size_t i : co) form += b.ref(ids[i]) + " ";
        form += "]";
    }
    form += " >>";
    return {open_write(form_document(b, form, refs)), ids};
}

std::string v_of(const Document& doc, std::uint32_t id) { return stored_text(doc, {id, 0}); }

const std::string SUM_AB = R"js(AFSimple_Calculate\("SUM", ["A", "B"]\))js";

TEST(Calculate, SumWrittenWithItsFormattedAppearance) {
    auto f = make_form({text_field("A", "5"), text_field("B", "7.5"),
                        text_field("Total", "", SUM_AB, R"js(AFNumber_Format\(2, 0, 0, 0, "", false\))js")});
    const auto before = runtimes_created();
    auto r = recalculate(f.doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(runtimes_created(), before + 1);
    EXPECT_EQ(r->scripts_run, 1u);
    EXPECT_EQ(r->updates, (std::vector<CalcUpdate>{{"Total", "12.5"}}));
    EXPECT_TRUE(r->failures.empty());
    EXPECT_EQ(v_of(f.doc, f.ids[2]), "12.5");
    // The widget draws the format script's text.
    const auto* ap = f.doc.get_object({f.ids[2], 0}).value()->if_dict()->find("AP");
    ASSERT_TRUE(ap && ap->if_dict());
    const auto n = f.doc.dereference(*ap->if_dict()->find("N"));
    ASSERT_TRUE(n && n->second->if_stream());
    const auto content = f.doc.decode_stream(*n->second->if_stream(), std::nullopt, false);
    ASSERT_TRUE(content);
    EXPECT_NE(std::string(content->begin(), content->end()).find("(12.50)"), std::string::npos);

    // Run again: the script gives the field's own text, so nothing changed.
    auto again = recalculate(f.doc);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->updates.empty());
}

// A calculated value drawn in a stand-in for the field's font is told with
// the update, as a fill of the field tells it; a field a later script
// writes again is told as that script drew it.
TEST(Calculate, AValueDrawnInAStandInSaysSo) {
    using folivane_forms::writeback::FontStandIn;
    using Reason = FontStandIn::Reason;
    const std::string copy_a = R"js(event.value = getField\("A"\).value)js";
    const auto da = [](const std::string& font) { return "/DA (/" + font + " 10 Tf 0 g)"; };
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    auto f = make_form(
        {text_field("A", "Ada"), text_field("Dings", "", copy_a, "", da("ZaDb")),
         text_field("Plain", "", copy_a, "", da("Helv")), text_field("Cut", "", copy_a, "", da("Sub")),
         // Writes a value Georgia lacks into "Lacks" and "Late"; Late's
         // own script writes it again.
         text_field("First", "", R"js(getField\("Lacks"\).value = getField\("Late"\).value = "\\u0141")js"),
         text_field("Lacks", "", "", "", da("Geo")),
         text_field("Late", "", R"js(event.value = "ok")js", "", da("Geo"))},
        {},
        "/DR << /Font << /Sub << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Georgia >> /Geo << /Type /Font "
        "/Subtype /TrueType /BaseFont /Georgia /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths [" +
            widths + "] >> >> >>");
    auto r = recalculate(f.doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->failures.empty());
    const auto told = [&](const std::string& name) -> std::optional<FontStandIn> {
        for (const auto& u : r->updates)
            if (u.name == name) return u.stand_in;
        ADD_FAILURE() << name << " not updated";
        return std::nullopt;
    };
    EXPECT_EQ(told("Dings"), (FontStandIn{Reason::SymbolCodes, "ZaDb", "ZapfDingbats", "ZapfDingbats"}));
    EXPECT_EQ(told("Plain"), std::nullopt);
    EXPECT_EQ(told("Cut"), (FontStandIn{Reason::Unusable, "Sub", "ABCDEF+Georgia", "Helvetica"}));
    EXPECT_EQ(told("Lacks"), (FontStandIn{Reason::LacksCharacters, "Geo", "Georgia", "LiberationSans"}));
    EXPECT_EQ(told("Late"), std::nullopt);
    EXPECT_EQ(v_of(f.doc, f.ids[5]), "\u0141");
    EXPECT_EQ(v_of(f.doc, f.ids[6]), "ok");
}

TEST(Calculate, OrderFromCoOrPostOrder) {
    // C doubles D; D is A + 1. Post-order runs C before D.
    const std::string c = R"js(event.value = 2 * Number\(getField\("D"\).value\))js";
    const std::string d = R"js(event.value = Number\(getField\("A"\).value\) + 1)js";
    {
        auto f = make_form({text_field("A", "1"), text_field("C", "", c), text_field("D", "", d)});
        auto r = recalculate(f.doc);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->updates, (std::vector<CalcUpdate>{{"C", "0"}, {"D", "2"}}));
    }
    {
        auto f = make_form({text_field("A", "1"), text_field("C", "", c), text_field("D", "", d)}, {2, 1});
        auto r = recalculate(f.doc);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->updates, (std::vector<CalcUpdate>{{"D", "2"}, {"C", "4"}}));
    }
    {
        // /CO naming only a field without a script falls back to all of them.
        auto f = make_form({text_field("A", "1"), text_field("C", "", c), text_field("D", "", d)}, {0});
        auto r = recalculate(f.doc);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->scripts_run, 2u);
        EXPECT_EQ(r->updates.front().name, "C");
    }
}

TEST(Calculate, FailuresAndRefusals) {
    auto f = make_form({
        text_field("A", "1"),
        // Sets A, then throws: A keeps its value, the field is reported.
        text_field("Bad", "", R"js(getField\("A"\).value = 9; throw new Error\("broken"\))js"),
        "<< /T (Box) /FT /Btn /V /Off /AA << /C << /S /JavaScript /JS (event.value = 'Yes') >> >> >>",
        // A read-only total is written all the same.
        text_field("Total", "", R"js(AFSimple_Calculate\("SUM", "A"\))js", "", "/Ff 1"),
        // Declines its value: nothing is written.
        text_field("Declines", "old", R"js(event.value = 5; event.rc = false)js"),
        // Sets another text field too, and a name no field has.
        text_field("Both", "", R"js(getField\("Other"\).value = "x"; xfa.form.Ghost.rawValue = 1; event.value = 2)js"),
        text_field("Other", ""),
        "<< /T (NoType) /V (a) /AA << /C << /S /JavaScript /JS (event.value = 'b') >> >> >>",
    });
    auto r = recalculate(f.doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->scripts_run, 6u);
    EXPECT_EQ(r->failures, (std::vector<CalcFailure>{{"Bad", "JavaScript runtime error: broken"},
                                                     {"Box", std::string(NOT_A_TEXT_FIELD)},
                                                     {"NoType", std::string(NOT_A_TEXT_FIELD)}}));
    EXPECT_EQ(r->updates, (std::vector<CalcUpdate>{{"Total", "1"}, {"Both", "2"}, {"Other", "x"}}));
    EXPECT_EQ(v_of(f.doc, f.ids[0]), "1");
    EXPECT_EQ(v_of(f.doc, f.ids[3]), "1");
    EXPECT_EQ(v_of(f.doc, f.ids[4]), "old");
    EXPECT_EQ(v_of(f.doc, f.ids[6]), "x");
}

TEST(Calculate, NothingToRunStartsNoRuntime) {
    const auto before = runtimes_created();
    {
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
        auto doc = open_write(b.build());
        auto r = recalculate(doc);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->scripts_run, 0u);
    }
    auto f = make_form({text_field("A", "1"), text_field("B", "", "", "AFNumber_Format\\(2, 0, 0, 0, '', false\\)")});
    auto r = recalculate(f.doc);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scripts_run, 0u);
    EXPECT_EQ(runtimes_created(), before);
}

TEST(Calculate, ScriptsFromStreamsAndReferences) {
    PdfBuilder b;
    const auto js = b.add_stream("", "event.value = 'from a stream'");
    const auto action = b.add("<< /S /JavaScript /JS " + b.ref(js) + " >>");
    const auto field = b.add("<< /T (S) /FT /Tx /AA << /C " + b.ref(action) + " >> >>");
    auto doc = open_write(form_document(b, "<< /Fields [" + b.ref(field) + "] >>"));
    EXPECT_EQ(action_script(doc, {field, 0}, "C"), "event.value = 'from a stream'");
    EXPECT_EQ(action_script(doc, {field, 0}, "F"), std::nullopt);
    auto r = recalculate(doc);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->updates, (std::vector<CalcUpdate>{{"S", "from a stream"}}));
}

TEST(Calculate, AScriptPastItsDeadlineIsReportedAndTheNextRuns) {
    auto f = make_form({text_field("Loop", "", "for\\(;;\\){}"), text_field("After", "", "event.value = 3")});
    auto r = recalculate(f.doc);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failures, (std::vector<CalcFailure>{{"Loop", "script execution was cancelled", true}}));
    // The engine is spent after its fuel ran out, or the deadline ended the
    // loop and it goes on: either way the next script is tried and reported.
    EXPECT_EQ(r->scripts_run, 2u);
    // Left out, the runaway script costs nothing the next time; the others run.
    auto skipped = recalculate(f.doc, {.skip = {"Loop"}});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->scripts_run, 1u);
    EXPECT_TRUE(skipped->failures.empty());
}

}  // namespace
}  // namespace calculate_test
