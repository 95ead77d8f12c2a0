/*
 * Checks text formatting by building one-page PDFs in memory, editing a single operation of their
 * content stream, and comparing the rewritten stream as text. The helpers form a chain: one builds
 * the PDF bytes, one parses them, one reads the page's operations back as a single line, and one
 * serialises the whole document so that "nothing changed" can be tested byte for byte. Operation
 * indices count from 0 in stream order, while page numbers start at 1. The graphics state table
 * works on bare content streams and needs no PDF.
 */
#include "pdf_text_format/format.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_run.hpp"

namespace {

using folivane_test::PdfBuilder;
using pdf_text_format::FormatStrategy;
namespace ce = pdf_manip::content_editor;

// The page names its parent and the page tree names the page, so the object numbers of the catalog
// and the tree are reserved first and their bodies set once the page's number is known. F1 is the
// sole resource; a colour space such as /CS0 in a test's content has no definition here.
std::string one_page(std::string_view content) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto stream = b.add_stream("", content);
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << "
                          "/Font << /F1 {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// A failed parse is recorded as a test failure and an empty document returned, so the caller goes
// on and fails in its own checks too.
folivane_objkit::document::Document load(const std::string& pdf) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    EXPECT_TRUE(doc.has_value());
    return doc ? std::move(*doc) : folivane_objkit::document::Document();
}

// The stream is parsed again and re-encoded, so this shows what the document now holds. Line feeds
// become spaces to let the expected texts be written on one line. Operands that were not touched
// keep their form ("12"), while written ones carry a decimal ("12.0").
std::string content(const folivane_objkit::document::Document& doc) {
    auto editor = ce::editor_for_page(doc, 1);
    auto bytes = editor->encode();
    std::string text(bytes->begin(), bytes->end());
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Comparing two results proves that nothing changed only because saving an untouched document
// twice has to give identical bytes.
std::vector<std::uint8_t> saved(folivane_objkit::document::Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return out;
}

}  // namespace

// The size and colour cases. Inside a text object the colour in force before
// the run is put back after it (no q ... Q there), and a new size's change
// of the run's advance is taken back by a TJ move ("Hi" in Helvetica is
// 0.944 em: 472 thousandths of the restored 12 points for 18 points).
TEST(FormatTextRun, Cases) {
    struct Case {
        const char* name;
        std::string content;
        // Index of the text-showing operation: in "BT /F1 12 Tf 72 700 Td (Hi) Tj", BT is 0, Tf 1,
        // Td 2 and Tj 3.
        std::size_t op;
        std::optional<float> size;
        std::optional<pdf_text_format::FillColor> fill;
        FormatStrategy strategy;
        const char* expected;  // the content afterwards
    };
    // The order of the restoring operators matters. cs resets the colour to the space's initial
    // one, so scn has to follow it, and a TJ number is scaled by the font size in force, so it
    // comes after the old Tf. Going from 10 to 20 points widens "Hi" by 9.44 points, which is 944
    // thousandths of 10. Where no colour was ever set, black is put back as "0 g".
    const std::vector<Case> cases = {
        {"size only", "BT /F1 12 Tf 72 700 Td (Hi) Tj (there) Tj ET", 3, 18.0F, std::nullopt, FormatStrategy::Unchanged,
         "BT /F1 12 Tf 72 700 Td /F1 18.0 Tf (Hi) Tj /F1 12.0 Tf [472.0] TJ (there) Tj ET"},
        {"colour outside a text object", "/F1 12 Tf (Hi) Tj", 1, std::nullopt, pdf_text_format::FillColor{1, 0, 0},
         FormatStrategy::Wrapped, "/F1 12 Tf q 1.0 0.0 0.0 rg (Hi) Tj Q"},
        {"first run of a block: the later text keeps its colour",
         "q 0 0 1 rg BT /F1 12 Tf 72 700 Td (Hi) Tj (there) Tj ET Q", 5, std::nullopt,
         pdf_text_format::FillColor{1, 0, 0}, FormatStrategy::InBlock,
         "q 0 0 1 rg BT /F1 12 Tf 72 700 Td 1.0 0.0 0.0 rg (Hi) Tj 0 0 1 rg (there) Tj ET Q"},
        {"second run of a block", "q BT /F1 12 Tf 72 700 Td (Hi) Tj (there) Tj ET Q", 5, std::nullopt,
         pdf_text_format::FillColor{0, 1, 0}, FormatStrategy::InBlock,
         "q BT /F1 12 Tf 72 700 Td (Hi) Tj 0.0 1.0 0.0 rg (there) Tj 0 g ET Q"},
        {"colour and size in a separation space", "/CS0 cs 0.5 scn BT /F1 10 Tf (Hi) Tj ET", 4, 20.0F,
         pdf_text_format::FillColor{0, 0, 1}, FormatStrategy::InBlock,
         "/CS0 cs 0.5 scn BT /F1 10 Tf 0.0 0.0 1.0 rg /F1 20.0 Tf (Hi) Tj /CS0 cs 0.5 scn /F1 10.0 Tf [944.0] TJ ET"},
        {"sc in DeviceRGB restored with its space", "/DeviceRGB cs 1 0 0 sc BT /F1 10 Tf (Hi) Tj ET", 4, std::nullopt,
         pdf_text_format::FillColor{0, 0, 1}, FormatStrategy::InBlock,
         "/DeviceRGB cs 1 0 0 sc BT /F1 10 Tf 0.0 0.0 1.0 rg (Hi) Tj /DeviceRGB cs 1 0 0 sc ET"},
        {"a space set without a colour", "/CS0 cs BT /F1 10 Tf (Hi) Tj ET", 3, std::nullopt,
         pdf_text_format::FillColor{0, 0, 1}, FormatStrategy::InBlock,
         "/CS0 cs BT /F1 10 Tf 0.0 0.0 1.0 rg (Hi) Tj /CS0 cs ET"},
        {"no Tf before: 12 restored", "BT 72 700 Td (Hi) Tj ET", 2, 14.0F, std::nullopt, FormatStrategy::Unchanged,
         "BT 72 700 Td / 14.0 Tf (Hi) Tj / 12.0 Tf ET"},
    };
    // Each case loads its own document, so one edit cannot affect the next.
    for (const auto& c : cases) {
        auto doc = load(one_page(c.content));
        auto r = pdf_text_format::format_text_run(doc, 1, c.op, c.size, c.fill);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->strategy, c.strategy) << c.name;
        EXPECT_EQ(content(doc), c.expected) << c.name;
        EXPECT_GT(r->bytes_added, 0u) << c.name;
        // The earlier fill is reported even when only the size was changed.
        EXPECT_TRUE(r->previous_fill.has_value()) << c.name;
    }
}

TEST(FormatTextRun, RefusalsAndNothingRequested) {
    const std::string pdf = one_page("BT /F1 12 Tf 72 700 Td (Hi) Tj ET");
    {
        auto doc = load(pdf);
        const auto before = saved(doc);
        // The stream has the operations BT, Tf, Td, Tj and ET, indices 0 to 4, so 5 is the first
        // index past the end.
        auto r = pdf_text_format::format_text_run(doc, 1, 5, 18.0F, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "op_index 5 out of range (stream has 5 ops)");
        r = pdf_text_format::format_text_run(doc, 1, 2, 18.0F, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "op at index 2 is 'Td', expected Tj/TJ/'/\"");
        // Index 3 is a valid Tj on page 1, which leaves the page number as the only fault.
        r = pdf_text_format::format_text_run(doc, 2, 3, 18.0F, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "page index 2 out of range (document has 1 page)");
        // All three refusals ran on this one document, so a single comparison covers them.
        EXPECT_EQ(saved(doc), before);
    }
    {
        auto doc = load(pdf);
        const auto before = saved(doc);
        // With neither a size nor a colour the call succeeds, reports the current size and writes
        // nothing.
        auto r = pdf_text_format::format_text_run(doc, 1, 3, std::nullopt, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->strategy, FormatStrategy::Unchanged);
        EXPECT_EQ(r->bytes_added, 0u);
        EXPECT_EQ(r->previous_font_size, 12.0F);
        EXPECT_EQ(saved(doc), before);
    }
}

TEST(GraphicsStateTracker, Tables) {
    struct Case {
        const char* content;
        std::size_t op;  // the snapshot before this operation
        const char* font;
        double size;
        std::array<float, 3> fill;
        bool approximate;
        std::size_t depth;
    };
    // In the first row index 7 is ET: the inner Q has dropped F2 and brought back F1 at 9, and the
    // outer q is still open, hence depth 1. Unmatched Q operators leave the depth at 0, and a font
    // set inside BT survives ET. A colour in a space that is not converted keeps the last known
    // RGB and raises the approximate flag, as 0.2 0.4 0.6 does under /Lab.
    const Case cases[] = {
        {"q /F1 9 Tf q /F2 7 Tf Q BT (a) Tj ET Q (b) Tj", 7, "F1", 9, {0, 0, 0}, false, 1},
        {"q /F1 9 Tf Q (b) Tj", 3, "", 0, {0, 0, 0}, false, 0},
        {"Q Q /F1 9 Tf (b) Tj", 3, "F1", 9, {0, 0, 0}, false, 0},
        {"BT /F3 11 Tf ET (x) Tj", 3, "F3", 11, {0, 0, 0}, false, 0},
        {"0.5 g (x) Tj", 1, "", 0, {0.5F, 0.5F, 0.5F}, false, 0},
        {"0 0 0 1 k (x) Tj", 1, "", 0, {0, 0, 0}, false, 0},
        {"0 1 0 0 k (x) Tj", 1, "", 0, {1, 0, 1}, false, 0},
        {"/CS0 cs 1 0 0 sc (x) Tj", 2, "", 0, {0, 0, 0}, true, 0},
        {"/DeviceRGB cs 1 0 0 sc (x) Tj", 2, "", 0, {1, 0, 0}, false, 0},
        {"0.2 0.4 0.6 rg /Lab cs 0.5 0.1 0.1 scn (x) Tj", 3, "", 0, {0.2F, 0.4F, 0.6F}, true, 0},
    };
    for (const auto& c : cases) {
        auto editor = ce::ContentEditor::from_stream(
            std::span(reinterpret_cast<const std::uint8_t*>(c.content), std::strlen(c.content)));
        ASSERT_TRUE(editor.has_value());
        const auto tracker = ce::GraphicsStateTracker::from_operations(editor->operations);
        // There is one state per operation; this must hold before the state is picked by operation
        // index.
        ASSERT_EQ(tracker.states.size(), editor->operations.size());
        const auto& s = tracker.states[c.op];
        EXPECT_EQ(s.font, c.font) << c.content;
        EXPECT_EQ(s.font_size, c.size) << c.content;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(s.fill[i], c.fill[i], 1e-6) << c.content;
        EXPECT_EQ(s.fill_approximate, c.approximate) << c.content;
        EXPECT_EQ(s.q_depth, c.depth) << c.content;
    }
}

// Bold on a standard font: the run alone in Helvetica-Bold, the text after
// it where it was; another font or the style it already has: false and
// nothing changed.
TEST(RestyleStandardRun, BoldRunOnly) {
    auto doc = load(one_page("BT /F1 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"));
    // Fonts and operations are read afresh on every call, because the restyling changes both the
    // page's fonts and its content.
    const auto runs_of = [&] {
        auto fonts = pdf_manip::text_run::FontMap::from_page(doc, 1);
        auto editor = ce::editor_for_page(doc, 1);
        return pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
    };
    // Taken before the edit: the start of " world", which must not move.
    const double next_x = runs_of().back().x;
    auto r = pdf_text_format::restyle_standard_run(doc, 1, 3, true, std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_TRUE(*r);
    const auto runs = runs_of();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front().font, "FTS1");
    EXPECT_EQ(runs.back().text, " world");
    // "Hello" is 2278 thousandths of an em wide in Helvetica and 2445 in Helvetica-Bold, so
    // without a move back by 167 the next text would start about 2 points further right.
    EXPECT_NEAR(runs.back().x, next_x, 1e-3);
    EXPECT_EQ(runs.back().font, "F1");
    const std::string c = content(doc);
    // The searched text stops at the opening bracket; the size of the move is covered by the
    // position check above.
    EXPECT_NE(c.find("/FTS1 12.0 Tf (Hello) Tj /F1 12.0 Tf ["), std::string::npos) << c;

    // The first row asks for non-bold text from plain Helvetica, a style the run already has. The
    // second asks for bold, and is turned down because of the font descriptor added below.
    for (const auto& [name, pdf, bold] : std::vector<std::tuple<const char*, std::string, bool>>{
             {"already bold", one_page("BT /F1 12 Tf (Hi) Tj ET"), false},
             {"embedded", one_page("BT /F1 12 Tf (Hi) Tj ET"), true}}) {
        std::string file = pdf;
        // The 20 replaced characters are exactly "/BaseFont /Helvetica", so the font keeps its
        // name and gains just the descriptor key.
        if (std::string(name) == "embedded")
            file.replace(file.find("/BaseFont /Helvetica"), 20, "/BaseFont /Helvetica /FontDescriptor 9 0 R");
        auto other = load(file);
        const auto before = saved(other);
        // Operation 2 is the Tj, as these streams have no Td. Being unable to restyle is a
        // successful result holding false, not an error, so both layers are checked.
        auto refused = pdf_text_format::restyle_standard_run(other, 1, 2, bold, std::nullopt);
        ASSERT_TRUE(refused.has_value()) << name;
        EXPECT_FALSE(*refused) << name;
        EXPECT_EQ(saved(other), before) << name;
    }
}
