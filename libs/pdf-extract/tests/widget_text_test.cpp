// The text of form-field widgets' appearances in the text blocks: a filled
// field's value is drawn there and nowhere in the page's content.
#include <gtest/gtest.h>

#include "folivane_extract/text.hpp"
#include "helpers.hpp"

namespace widget_text_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// One page showing "Label" from its content, with the given annotations
// (their dictionaries, in /Annots order) and further objects (60 and up).
std::string page_with(const std::vector<std::string>& annots,
                      const std::vector<std::pair<std::uint32_t, std::string>>& extra) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto content = b.add_stream("", "BT /F1 10 Tf 72 700 Td (Label) Tj ET");
    std::string refs;
    for (const std::string& a : annots) refs += PdfBuilder::ref(b.add(a)) + " ";
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> "
        "/Annots [{}] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(font), refs));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    for (const auto& [number, body] : extra) b.set(number, body);
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

std::string form(std::string_view entries, std::string_view content) {
    return fmt::format("<< /Type /XObject /Subtype /Form {} /Length {} >>\nstream\n{}\nendstream", entries,
                       content.size(), content);
}

// Appearances: 60 a text field's value in the page's font, 61 one with a
// font of its own, 62 and 63 the on and off states of a check box, 64 a
// box offset by its matrix, 65 one with an empty box.
const std::vector<std::pair<std::uint32_t, std::string>> APPEARANCES = {
    {60, form("/BBox [0 0 100 20]", "/Tx BMC q BT /F1 10 Tf 2 5 Td (Zebulon Quartz) Tj ET Q EMC")},
    {61, form("/BBox [0 0 50 10] /Resources << /Font << /F9 66 0 R >> >>", "BT /F9 5 Tf 1 2 Td (Small) Tj ET")},
    {62, form("/BBox [0 0 10 10]", "BT /F1 8 Tf 1 1 Td (X) Tj ET")},
    {63, form("/BBox [0 0 10 10]", "0 0 10 10 re S")},
    {64, form("/BBox [10 10 110 30] /Matrix [1 0 0 1 -10 -10]", "BT /F1 10 Tf 12 15 Td (Moved) Tj ET")},
    {65, form("/BBox [0 0 0 20]", "BT /F1 10 Tf (Flat) Tj ET")},
    {66, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"},
};

std::string widget(std::string_view entries) { return fmt::format("<< /Type /Annot /Subtype /Widget {} >>", entries); }

TEST(WidgetText, AppearancesJoinTheBlocksAtTheirWidgets) {
    struct Case {
        const char* what;
        std::vector<std::string> annots;
        std::vector<std::string> texts;  // after "Label"
        Box first{};                     // of the first widget block (x1 unchecked)
    };
    const Case cases[] = {
        {"a filled text field",
         {widget("/FT /Tx /Rect [200 690 300 710] /V (Zebulon Quartz) /AP << /N 60 0 R >>")},
         {"Zebulon Quartz"},
         {202, 695, 202 + 14 * 5, 705}},
        // Its box scaled onto a rectangle twice its size, in its own font.
        {"scaled", {widget("/FT /Tx /Rect [100 100 200 120] /AP << /N 61 0 R >>")}, {"Small"}, {102, 104, 126, 114}},
        {"a corner given last",
         {widget("/Rect [300 710 200 690] /AP << /N 60 0 R >>")},
         {"Zebulon Quartz"},
         {202, 695, 272, 705}},
        {"the box through its matrix",
         {widget("/Rect [200 690 300 710] /AP << /N 64 0 R >>")},
         {"Moved"},
         {202, 695, 227, 705}},
        {"the state /AS names",
         {widget("/FT /Btn /AS /On /Rect [50 50 60 60] /AP << /N << /On 62 0 R /Off 63 0 R >> >>")},
         {"X"},
         {51, 51, 55, 59}},
        {"the off state",
         {widget("/FT /Btn /AS /Off /Rect [50 50 60 60] /AP << /N << /On 62 0 R /Off 63 0 R >> >>")},
         {}},
        {"the state the value names",
         {widget("/FT /Btn /V /On /Rect [50 50 60 60] /AP << /N << /On 62 0 R >> >>")},
         {"X"},
         {51, 51, 55, 59}},
        {"hidden", {widget("/F 2 /Rect [200 690 300 710] /AP << /N 60 0 R >>")}, {}},
        {"not for the screen", {widget("/F 32 /Rect [200 690 300 710] /AP << /N 60 0 R >>")}, {}},
        {"printed",
         {widget("/F 4 /Rect [200 690 300 710] /AP << /N 60 0 R >>")},
         {"Zebulon Quartz"},
         {202, 695, 272, 705}},
        {"without an appearance", {widget("/FT /Tx /V (Typed) /Rect [200 690 300 710]")}, {}},
        {"without a rectangle", {widget("/AP << /N 60 0 R >>")}, {}},
        {"an empty box", {widget("/Rect [200 690 300 710] /AP << /N 65 0 R >>")}, {}},
        // A text box is text the user put on the page (the Add Text tool,
        // a form without fields filled in), read with its own fonts.
        {"a text box",
         {"<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 120] /AP << /N 61 0 R >> >>"},
         {"Small"},
         {102, 104, 126, 114}},
        {"a text box without resources of its own",
         {"<< /Type /Annot /Subtype /FreeText /Rect [200 690 300 710] /AP << /N 60 0 R >> >>"},
         {}},
        // Other annotations' appearances are marks on the page, not its text.
        {"a stamp", {"<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 120] /AP << /N 61 0 R >> >>"}, {}},
        {"two widgets in /Annots order",
         {widget("/Rect [100 100 200 120] /AP << /N 61 0 R >>"), widget("/Rect [200 690 300 710] /AP << /N 60 0 R >>")},
         {"Small", "Zebulon Quartz"},
         {102, 104, 126, 114}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Document doc = load(page_with(c.annots, APPEARANCES));
        const auto blocks = extract_text(doc);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks[0].text, "Label");
        std::vector<std::string> texts;
        for (std::size_t i = 1; i < blocks.size(); ++i) texts.push_back(blocks[i].text);
        EXPECT_EQ(texts, c.texts);
        if (blocks.size() > 1) {
            // Where the text starts and its height; its width is the font's.
            for (int i : {0, 1, 3}) EXPECT_NEAR(blocks[1].bbox[i], c.first[i], 1e-3) << "coordinate " << i;
            EXPECT_GT(blocks[1].bbox[2], blocks[1].bbox[0]);
            EXPECT_EQ(blocks[1].page, 1u);
        }
        // The page's own call gives the same.
        const auto id = doc.get_pages().at(1);
        EXPECT_EQ(extract_blocks_from_page_id(doc, id, 1).size(), blocks.size());
    }
}

// What redaction searches holds a filled field's value too, after the
// page's content and placed on the widget, as the text blocks read it: a
// search redaction that left it out found nothing where the viewer found
// the value.
TEST(WidgetText, PositionedCharactersReadTheWidgetsAfterThePage) {
    const Document doc = load(page_with({widget("/Rect [200 690 300 710] /AP << /N 60 0 R >>")}, APPEARANCES));
    const auto chars = extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    std::u32string got;
    for (const auto& ch : *chars)
        if (ch.ch != U' ') got.push_back(ch.ch);
    EXPECT_EQ(got, U"LabelZebulonQuartz");
    // The value's glyphs lie on the widget's rectangle.
    for (std::size_t i = 5; i < chars->size(); ++i) {
        EXPECT_GE((*chars)[i].bbox[0], 199.0);
        EXPECT_LE((*chars)[i].bbox[3], 711.0);
    }
}

// Every comment's appearance is read for redaction, as the viewer's search
// reads it, while the text blocks (the exports) read a text box's and not a
// stamp's; a pop-up's, a redaction mark's and one without resources of its
// own are read by neither.
TEST(WidgetText, PositionedCharactersReadCommentsButNotPopUpsOrMarks) {
    const Document doc =
        load(page_with({"<< /Type /Annot /Subtype /FreeText /Rect [200 690 250 700] /AP << /N 61 0 R >> >>",
                        "<< /Type /Annot /Subtype /Stamp /Rect [200 650 250 660] /AP << /N 61 0 R >> >>",
                        "<< /Type /Annot /Subtype /Square /Rect [200 690 300 710] /AP << /N 60 0 R >> >>",
                        "<< /Type /Annot /Subtype /Popup /Rect [200 600 250 610] /AP << /N 61 0 R >> >>",
                        "<< /Type /Annot /Subtype /Redact /Rect [200 500 250 510] /AP << /N 61 0 R >> >>"},
                       APPEARANCES));
    const auto chars = extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    std::u32string got;
    for (const auto& ch : *chars) got.push_back(ch.ch);
    EXPECT_EQ(got, U"LabelSmallSmall");
    std::vector<std::string> blocks;
    for (const auto& block : extract_blocks_from_page_id(doc, doc.get_pages().at(1), 1)) blocks.push_back(block.text);
    EXPECT_EQ(blocks, (std::vector<std::string>{"Label", "Small"}));
}

// A widget whose appearance paints itself stops at the depth limit, and
// entries that are no dictionaries are passed over.
TEST(WidgetText, BrokenEntriesArePassedOver) {
    const std::vector<std::pair<std::uint32_t, std::string>> extra = {
        {60, form("/BBox [0 0 10 10] /Resources << /XObject << /S 60 0 R >> >>", "/S Do BT /F1 5 Tf (a) Tj ET")},
    };
    const Document doc = load(page_with({"(not a dictionary)", "null", widget("/Rect [0 0 10 10] /AP 99 0 R"),
                                         widget("/Rect [0 0 10 10] /AP << /N 60 0 R >>")},
                                        extra));
    std::string text;
    for (const auto& b : extract_text(doc)) text += b.text;
    EXPECT_EQ(text, "Label" + std::string(5, 'a'));
}

}  // namespace

}  // namespace widget_text_test
