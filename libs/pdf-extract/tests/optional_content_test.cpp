// Text blocks (what the office exports read) leave out the text of optional
// content that the document's default configuration switches off, as the
// renderer does; positioned characters (what redaction reads) keep it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"

namespace optional_content_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// Group 60 is off, 61 on. 62 is a membership dictionary "any off" over the
// visible group only (hidden), 63 "any off" over both (shown), 64 the
// default "any on" naming the hidden group by a bare reference (hidden).
// Form 70 is in the hidden group, 71 in the visible one, 72 has an inline
// membership dictionary "all on" over the hidden group; 73 ends with an EMC
// it never opened, 74 opens a hidden sequence it never ends.
const std::string RESOURCES =
    "/Font << /F1 50 0 R >> /Properties << /Off 60 0 R /On 61 0 R /AnyOffOfOn 62 0 R /AnyOffOfBoth 63 0 R "
    "/OneRef 64 0 R /InlineGroup << /Type /OCG >> >> /XObject << /FmOff 70 0 R /FmOn 71 0 R /FmAllOn 72 0 R "
    "/FmEmc 73 0 R /FmOpen 74 0 R >>";

const std::string OC_PROPERTIES = "/OCProperties << /OCGs [60 0 R 61 0 R] /D << /OFF [60 0 R] >> >>";

std::string form(std::string_view oc, std::string_view content) {
    return fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] {} /Length {} >>\nstream\n{}\nendstream",
                       oc, content.size(), content);
}

std::vector<std::pair<std::uint32_t, std::string>> objects() {
    return {
        {50, "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFace /Encoding /WinAnsiEncoding >>"},
        {60, "<< /Type /OCG /Name (Off) >>"},
        {61, "<< /Type /OCG /Name (On) >>"},
        {62, "<< /Type /OCMD /OCGs [61 0 R] /P /AnyOff >>"},
        {63, "<< /Type /OCMD /OCGs [60 0 R 61 0 R] /P /AnyOff >>"},
        {64, "<< /Type /OCMD /OCGs 60 0 R >>"},
        {70, form("/OC 60 0 R", "BT /F1 10 Tf (formoff) Tj ET")},
        {71, form("/OC 61 0 R", "BT /F1 10 Tf (formon) Tj ET")},
        {72, form("/OC << /Type /OCMD /OCGs [60 0 R] /P /AllOn >>", "BT /F1 10 Tf (formallon) Tj ET")},
        {73, form("", "EMC BT /F1 10 Tf (afteremc) Tj ET")},
        {74, form("", "/OC /Off BDC BT /F1 10 Tf (leftopen) Tj ET")},
    };
}

std::string page(std::string_view content, std::string_view catalog = OC_PROPERTIES) {
    return one_page(content, RESOURCES, objects(), catalog);
}

std::vector<std::string> texts_of(const std::vector<TextBlock>& blocks) {
    std::vector<std::string> texts;
    for (const auto& b : blocks) texts.push_back(b.text);
    return texts;
}

TEST(OptionalContent, TextBlocksLeaveOutWhatTheDefaultConfigurationHides) {
    struct Case {
        const char* content;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf /OC /Off BDC (hidden) Tj EMC ET", {}},
        {"BT /F1 10 Tf /OC /On BDC (shown) Tj EMC ET", {"shown"}},
        // Nesting: a visible group inside a hidden one stays hidden, the
        // text after the hidden sequence shows again.
        {"BT /F1 10 Tf /OC /Off BDC /OC /On BDC (inner) Tj EMC EMC 0 -20 Td (after) Tj ET", {"after"}},
        {"BT /F1 10 Tf /OC /On BDC /OC /Off BDC (inner) Tj EMC EMC ET", {}},
        // Membership dictionaries by their policy.
        {"BT /F1 10 Tf /OC /AnyOffOfOn BDC (anyoffnone) Tj EMC ET", {}},
        {"BT /F1 10 Tf /OC /AnyOffOfBoth BDC (anyoffone) Tj EMC ET", {"anyoffone"}},
        {"BT /F1 10 Tf /OC /OneRef BDC (oneref) Tj EMC ET", {}},
        // A property list written inline is no group, and the tag is not
        // what decides: a hidden group under any tag hides.
        {"BT /F1 10 Tf /OC /InlineGroup BDC (inline) Tj EMC ET", {"inline"}},
        {"BT /F1 10 Tf /Span /Off BDC (span) Tj EMC ET", {}},
        {"BT /F1 10 Tf /OC << /OC 60 0 R >> BDC (oc) Tj EMC ET", {}},
        // Forms by their own /OC, and inside hidden content.
        {"/FmOff Do /FmOn Do /FmAllOn Do", {"formon"}},
        {"/OC /Off BDC /FmOn Do EMC", {}},
        // A form's EMC does not end its caller's hidden sequence; a sequence
        // a form leaves open ends with the form.
        {"/OC /Off BDC /FmEmc Do EMC", {}},
        {"/FmOpen Do BT /F1 10 Tf 0 -20 Td (after) Tj ET", {"after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Document doc = load(page(c.content));
        EXPECT_EQ(texts_of(extract_text(doc)), c.texts);
        const auto pages = doc.get_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(texts_of(extract_blocks_from_page_id(doc, pages.begin()->second, 1)), c.texts);
    }
}

// Hidden text is not drawn but still moves the pen: the text after it
// starts where it would had the hidden text been drawn. Redaction, which
// must find every word the file holds, still reads it.
TEST(OptionalContent, HiddenTextMovesThePenAndStaysFindableForRedaction) {
    const Document doc = load(page("BT /F1 10 Tf 100 200 Td /OC /Off BDC (hidden) Tj EMC (shown) Tj ET /FmOff Do"));
    const auto blocks = extract_text(doc);
    ASSERT_EQ(texts_of(blocks), std::vector<std::string>{"shown"});
    // Six glyphs of a face without widths, each taken as half an em at size 10.
    EXPECT_NEAR(blocks[0].bbox[0], 130.0, 1e-6);
    const auto chars = extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    std::u32string text;
    for (const auto& c : *chars) text.push_back(c.ch);
    EXPECT_EQ(text, U"hiddenshownformoff");
}

TEST(OptionalContent, DefaultConfigurationDecidesWhichGroupsAreOff) {
    struct Case {
        const char* catalog;
        bool shown;
    };
    const Case cases[] = {
        {"", true},
        {"/OCProperties << /OCGs [60 0 R] >>", true},
        {"/OCProperties << /OCGs [60 0 R] /D << >> >>", true},
        {"/OCProperties << /OCGs [60 0 R] /D << /BaseState /OFF >> >>", false},
        {"/OCProperties << /OCGs [61 0 R] /D << /BaseState /OFF >> >>", true},
        {"/OCProperties << /OCGs [60 0 R] /D << /BaseState /OFF /ON [60 0 R] >> >>", true},
        {"/OCProperties << /OCGs [60 0 R] /D << /ON [60 0 R] /OFF [60 0 R] >> >>", false},
        {"/OCProperties << /OCGs [60 0 R] /D << /BaseState /Off >> >>", true},
        {"/OCProperties << /OCGs [60 0 R] /D << /OFF [<< /Type /OCG >> 60 0 R] >> >>", false},
        {"/OCProperties 80 0 R", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalog);
        auto extra = objects();
        extra.emplace_back(80, "<< /OCGs [60 0 R] /D << /OFF 81 0 R >> >>");
        extra.emplace_back(81, "[60 0 R]");
        const Document doc = load(one_page("BT /F1 10 Tf /OC /Off BDC (layer) Tj EMC ET", RESOURCES, extra, c.catalog));
        EXPECT_EQ(texts_of(extract_text(doc)),
                  c.shown ? std::vector<std::string>{"layer"} : std::vector<std::string>{});
    }
}

// A widget in a switched-off layer, by its own /OC or by its appearance's,
// shows no text; one in a visible layer does.
TEST(OptionalContent, WidgetsInHiddenLayersShowNoText) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "");
    const auto shown = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT /F1 10 Tf (shown) Tj ET");
    const auto hidden_ap =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /OC 60 0 R", "BT /F1 10 Tf (apoff) Tj ET");
    std::string annots;
    for (const auto& [oc, ap] :
         {std::pair{"/OC 61 0 R", shown}, std::pair{"/OC 60 0 R", shown},
          std::pair{"/OC << /Type /OCMD /OCGs [61 0 R] /P /AnyOff >>", shown}, std::pair{"", hidden_ap}}) {
        annots += PdfBuilder::ref(b.add(fmt::format("<< /Type /Annot /Subtype /Widget /Rect [0 0 100 20] {} /AP << /N "
                                                    "{} >> >>",
                                                    oc, PdfBuilder::ref(ap)))) +
                  " ";
    }
    const auto p = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << {} >> /Annots [{}] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(content), RESOURCES, annots));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
    const auto root = b.add(fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), OC_PROPERTIES));
    for (const auto& [number, body] : objects()) b.set(number, body);
    b.trailer("/Root " + PdfBuilder::ref(root));
    EXPECT_EQ(texts_of(extract_text(load(b.build()))), std::vector<std::string>{"shown"});
}

// poppler hides switched-off layers too: both read the same words.
TEST(OptionalContent, TextMatchesPdftotext) {
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::string pdf = page(
        "BT /F1 10 Tf 100 700 Td /OC /Off BDC (hidden) Tj EMC 0 -20 Td /OC /On BDC (shown) Tj EMC 0 -20 Td /OC "
        "/AnyOffOfOn BDC (anyoffnone) Tj EMC 0 -20 Td /OC /AnyOffOfBoth BDC (anyoffone) Tj EMC ET /FmOff Do "
        "1 0 0 1 0 300 cm /FmOn Do");
    folivane_test::TempDir dir("optional-content");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    const auto run = folivane_test::run_tool(fmt::format("pdftotext {} -", dir.file("in.pdf").string()),
                                             folivane_test::Stderr::Discard);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> peer;
    std::string word;
    for (char ch : run.output) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            if (!word.empty()) peer.push_back(std::exchange(word, {}));
        } else {
            word.push_back(ch);
        }
    }
    if (!word.empty()) peer.push_back(word);
    auto ours = texts_of(extract_text(load(pdf)));
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    EXPECT_EQ(ours, peer);
    EXPECT_EQ(ours, (std::vector<std::string>{"anyoffone", "formon", "shown"}));
}

}  // namespace

}  // namespace optional_content_test
