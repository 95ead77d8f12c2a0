// The writers of the answer records: key order, null against left out,
// 32-bit floats in their short form, non-finite numbers.
#include <gtest/gtest.h>

#include <limits>

#include "folivane_lib/records/answer_records.hpp"

namespace command_records_test {

namespace {

using namespace folivane_lib::commands;

// A float has to print in the shortest decimal that reads back as the same 32-bit value. Widened
// to double first, 0.965f would come out as about 0.96499997. The largest finite float is in the
// table because it must still print as a number, while infinity and NaN, which JSON cannot
// express, become null.
TEST(AnswerRecords, FloatsAreWrittenShortAndNonFiniteAsNull) {
    struct Case {
        float value;
        std::string_view json;
    } cases[] = {
        {0.965f, "0.965"},
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {3.4028235e38f, "3.4028235e+38"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_f32(c.value).dump(), c.json) << c.value;
    // The double writer is checked on its own: it turns negative infinity into null too, and
    // prints 0.1 in the short form of a double.
    EXPECT_EQ(json_f64(-std::numeric_limits<double>::infinity()).dump(), "null");
    EXPECT_EQ(json_f64(0.1).dump(), "0.1");
}

TEST(AnswerRecords, SessionActivationAndDocumentInfo) {
    SessionActivation act;
    act.document.page_count = 1;
    // The three values are index, width and height. The sizes are given as whole numbers but must
    // be written as 612.0 and 792.0.
    act.document.pages.push_back({0, 612, 792});
    act.modified = true;
    const std::string j = act.to_json().dump();
    // An unset session id is left out altogether, while an unset path is still written as null.
    EXPECT_EQ(j.find("session_id"), std::string::npos) << j;
    EXPECT_TRUE(j.ends_with(R"("modified":true,"path":null})")) << j;
    // Once set, the id appears as the last of the document's own keys, directly before "modified"
    // and "path".
    act.document.session_id = 4;
    act.path = "/tmp/a.pdf";
    const std::string k = act.to_json().dump();
    EXPECT_TRUE(k.ends_with(R"("session_id":4,"modified":true,"path":"/tmp/a.pdf"})")) << k;
    EXPECT_TRUE(k.starts_with(
        R"({"page_count":1,"pages":[{"index":0,"width_pt":612.0,"height_pt":792.0}],"title":null,"author":null,"form_type":"none")"))
        << k;
}

TEST(AnswerRecords, TextResults) {
    // Only the reason is set here. Each optional value still unset must be written as null under
    // its key, and the empty diagnostics as an empty list.
    TextReplaceResult refused;
    refused.reason = "text-not-found";
    EXPECT_EQ(
        refused.to_json().dump(),
        R"({"replaced":false,"reason":"text-not-found","detail":null,"occurrence_index":null,"occurrence_count":null,)"
        R"("font_used":null,"font_substituted":null,"fit_applied":null,"signatures_present":null,)"
        R"("usage_rights_invalidated":null,"tags_affected":null,"diagnostics":[]})");
    // The braced value stands in its own parentheses because the preprocessor would otherwise
    // split the macro's arguments at the comma inside the braces.
    EXPECT_EQ((SetTextRunFontResult{true, std::nullopt}).to_json().dump(), R"({"applied":true,"refusal":null})");
    // Each kind of refusal writes its own code first and then only the keys that belong to it. The
    // spelling of the keys is part of the check: "fontId" and "pageIndex" are in camel case.
    struct Case {
        FontRefusal refusal;
        std::string_view json;
    } cases[] = {
        {{FontRefusal::EmbeddingNotPermitted{"Foo", EmbeddingRefusal::NoLicenceInformation}},
         R"({"code":"embedding-not-permitted","family":"Foo","reason":"no-licence-information"})"},
        {{FontRefusal::FontNotFound{"sys:1"}}, R"({"code":"font-not-found","fontId":"sys:1"})"},
        {{FontRefusal::FontUnusable{"Foo", "bad cmap"}},
         R"({"code":"font-unusable","family":"Foo","detail":"bad cmap"})"},
        {{FontRefusal::MissingGlyphs{"Foo", "ß"}}, R"({"code":"missing-glyphs","family":"Foo","characters":"ß"})"},
        {{FontRefusal::TextNotFound{3}}, R"({"code":"text-not-found","pageIndex":3})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.refusal.to_json().dump(), c.json);
    // An infinite coordinate becomes null at its own place, so the box keeps its four entries and
    // the others do not shift.
    TextBlockDto block{"heading", {0.965f, 1, 2.5f, std::numeric_limits<float>::infinity()}};
    EXPECT_EQ(block.to_json().dump(), R"({"kind":"heading","bbox":[0.965,1.0,2.5,null]})");
    SystemFontFace face{"id1", "Fam", "Bold", 700, false, false, EmbeddingRefusal::BitmapOnly};
    EXPECT_EQ(
        (SystemFontFamily{"Fam", {face}}).to_json().dump(),
        R"({"family":"Fam","faces":[{"id":"id1","family":"Fam","style":"Bold","weight":700,"italic":false,"embeddable":false,"refusal":"bitmap-only"}]})");
}

TEST(AnswerRecords, ReportsKeepTheirKeyOrder) {
    // The four counts all differ, so two fields written under each other's key would change the
    // text.
    SearchRedactReport search{2, {3, 4, 1, true}};
    EXPECT_EQ(
        search.to_json().dump(),
        R"({"matches_found":2,"areas_redacted":3,"operations_removed":4,"pages_affected":1,"metadata_cleaned":true})");
    PdfAConvertResult convert;
    // Only the output size is set. The ratio still comes out as a finite number: 10 bytes give
    // 10.0.
    convert.output_bytes = 10;
    const std::string c = convert.to_json().dump();
    EXPECT_NE(c.find(R"("output_bytes":10,"size_ratio":10.0,"elapsed_ms":0})"), std::string::npos) << c;
    pdf_manip::pdfa::PdfAConvertReport report;
    report.page_count = 3;
    // A failed font is held as its name and a reason, and the report joins the two into one
    // string: "F1" and "no face" become "F1: no face".
    report.fonts = pdf_manip::pdfa::PdfAFontReport{{{"F1", {"", "no face", {}}}}, 4, 2, 1};
    // This warning has no coded counterpart, so its place in "warning_codes" holds null and both
    // lists keep the same length.
    report.warnings = {"w"};
    const std::string r = PdfAConvertReportDto::from(report).to_json().dump();
    EXPECT_NE(r.find(R"({"page_count":3,"text_streams_repositioned":0,)"), std::string::npos) << r;
    EXPECT_NE(
        r.find(R"("fonts_inspected":4,"fonts_non_embedded":2,"fonts_embedded":1,"fonts_failed":["F1: no face"],)"),
        std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("warning_codes":[null],"warnings":["w"]})"), std::string::npos) << r;
    // The page's confidence is a 32-bit float inside a nested record and must keep its short form
    // there as well.
    OcrTextLayerReport ocr{1, 1, 0, 5, "eng+deu", {{1, true, 5, 0.965f}}};
    EXPECT_EQ(
        ocr.to_json().dump(),
        R"({"pages_considered":1,"pages_recognised":1,"pages_with_text_already":0,"words":5,"language":"eng+deu",)"
        R"("pages":[{"page":1,"recognised":true,"words":5,"confidence":0.965}]})");
    EXPECT_EQ((Environment{"1.1.2", "Linux", std::nullopt, "x86_64"}).to_json().dump(),
              R"({"app_version":"1.1.2","os":"Linux","os_version":null,"arch":"x86_64"})");
    // No availability is passed in; it follows from the status. "fallback" counts as available,
    // "planned" below does not.
    NativeFeatureCapability cap{"fallback", "WebView spellcheck", "d"};
    EXPECT_EQ(
        cap.to_json().dump(),
        R"({"status":"fallback","available":true,"provider":"WebView spellcheck","detail":"d","localOnly":true})");
    EXPECT_FALSE((NativeFeatureCapability{"planned", "p", "d"}).available());
    FormScriptsOutcome outcome;
    outcome.status.content_hash = "ab";
    EXPECT_EQ(outcome.to_json().dump(),
              R"({"status":{"javascript":0,"formcalc":0,"acroform":0,"total":0,"allowed":false,"contentHash":"ab"},)"
              R"("report":{"ran":false,"fieldsChanged":0,"failed":[],"stopped":[]}})");
    // With only the name set, the end of the record shows all three kinds of default: null for
    // single values, an empty list for the widgets, false for the flags.
    XfaFieldDto field;
    field.name = "f";
    const std::string x = field.to_json().dump();
    EXPECT_NE(
        x.find(
            R"("onValue":null,"offValue":null,"page":null,"rect":null,"widgets":[],"boundToData":false,"bindNone":false})"),
        std::string::npos)
        << x;
    // The background is null until a colour is set, then a list of three numbers in which whole
    // values keep their ".0".
    XfaWidgetDto widget;
    widget.rotation = 90;
    const std::string bare = widget.to_json().dump();
    EXPECT_NE(bare.find(R"("rotation":90,"background":null})"), std::string::npos) << bare;
    widget.background = std::array<double, 3>{1.0, 0.5, 0.0};
    const std::string filled = widget.to_json().dump();
    EXPECT_NE(filled.find(R"("rotation":90,"background":[1.0,0.5,0.0]})"), std::string::npos) << filled;
}

}  // namespace

// The interface words a finding or a warning by its code: an issue carries
// "code" and "params" only when it has a code, and each warning's code
// stands at its own place, also after warnings without one and before the
// one put first.
TEST(AnswerRecords, PdfAMessagesCarryTheirCodesBesideTheirTexts) {
    using folivane_support::text::coded;
    using folivane_support::text::param;
    // Without a code the issue has no "code", "params" or "location_parts" key, though the missing
    // location is still written as null.
    EXPECT_EQ((PdfAIssue{"6.1.3", "error", "x", std::nullopt}).to_json().dump(),
              R"({"rule":"6.1.3","severity":"error","message":"x","location":null})");
    // The location text is split into parts as the issue is written: "page 2" gives one part with
    // the code "page", its number kept as a string.
    EXPECT_EQ((PdfAIssue{"6.3.2",
                         "error",
                         "Link annotation missing required /F key",
                         "page 2",
                         "annotation-flags-missing",
                         {{"type", "Link"}}})
                  .to_json()
                  .dump(),
              R"({"rule":"6.3.2","severity":"error","message":"Link annotation missing required /F key",)"
              R"("location":"page 2","code":"annotation-flags-missing","params":{"type":"Link"},)"
              R"("location_parts":[{"code":"page","params":{"page":"2"}}]})");
    // The place's parts beside it, each worded by the interface; a place
    // with a word no part is for goes without.
    EXPECT_EQ((PdfAIssue{"6.2.4.3", "error", "x", "page 3 AP/N XObject R12"}).to_json()["location_parts"].dump(),
              R"([{"code":"page","params":{"page":"3"}},{"code":"ap","params":{"key":"N"}},)"
              R"({"code":"xobject","params":{"name":"R12"}}])");
    // One unknown word drops the whole list, even though "page 3" could be read by itself.
    EXPECT_FALSE((PdfAIssue{"6.1.3", "error", "x", "page 3 Elsewhere"}).to_json().contains("location_parts"));
    // A validation gives a place's parts with its first finding only.
    PdfAValidationResult result;
    // "page 1" appears twice, so only finding "a" carries its parts. "c" names a new place and
    // carries them again, and "d" has no place at all.
    result.issues = {{"6.1", "error", "a", "page 1"},
                     {"6.2", "error", "b", "page 1"},
                     {"6.3", "error", "c", "page 2"},
                     {"6.4", "error", "d", std::nullopt}};
    const Json answer = result.to_json();
    std::vector<bool> with_parts;
    for (const Json& issue : answer["issues"]) with_parts.push_back(issue.contains("location_parts"));
    EXPECT_EQ(with_parts, (std::vector<bool>{true, false, true, false}));

    pdf_manip::pdfa::PdfAConvertReport report;
    // The parameters fill the braces in order, giving "font A embedded from B", and are also kept
    // by name for the interface.
    const auto first =
        coded("font-embedded-from", "font {} embedded from {}", param("font", "A"), param("source", "B"));
    const auto again = coded("xfa-removed", "the XFA form was removed; its fields keep their AcroForm appearances");
    // A coded warning, one a font step wrote as text, the same coded text
    // twice: each code lands beside its own text once.
    report.warnings = {first.text, "plain", again.text, again.text};
    // The codes come in another order than the warnings and there are fewer of them, so they can
    // only be matched by text. The repeated text needs its coded entry twice for both places to
    // receive a code.
    report.coded_warnings = {again, first, again};
    auto dto = PdfAConvertReportDto::from(report);
    // The new warning goes to the front of both lists together, so the null for "plain" moves from
    // the second place to the third.
    dto.warn_first(coded("protection-removed", "the document's password protection was removed"));
    const Json j = dto.to_json();
    EXPECT_EQ(j["warnings"].dump(),
              R"(["the document's password protection was removed","font A embedded from B","plain",)"
              R"("the XFA form was removed; its fields keep their AcroForm appearances",)"
              R"("the XFA form was removed; its fields keep their AcroForm appearances"])");
    // A code without parameters still writes an empty "params" object, while a warning without a
    // code is a bare null.
    EXPECT_EQ(j["warning_codes"].dump(), R"([{"code":"protection-removed","params":{}},)"
                                         R"({"code":"font-embedded-from","params":{"font":"A","source":"B"}},null,)"
                                         R"({"code":"xfa-removed","params":{}},{"code":"xfa-removed","params":{}}])");
}

}  // namespace command_records_test
