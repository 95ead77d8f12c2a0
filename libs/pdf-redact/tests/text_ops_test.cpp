// Text-operation removal: whole text operations that still show the query,
// in the page content, its forms and its annotations' appearances.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/content.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace text_ops_test {

namespace {

using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
namespace sr = pdf_redact::search_redact;

// The lambda runs once and writes a width for each code from 32 to 126, 95 entries, so the array's
// length agrees with /FirstChar and /LastChar. At 600 thousandths of the font size per glyph, text
// at 10 Tf advances 6 units a character.
const std::string COURIER = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 /Widths [" +
                            [] {
                                std::string w;
                                for (int i = 32; i <= 126; ++i) w += "600 ";
                                return w;
                            }() +
                            "] >>";

struct Built {
    Document doc;
    std::vector<ObjectId> streams;  // the forms' and appearances' ids, in the order given
};

// One page with `content`, the forms /Fa, /Fb (contents given, each may use
// the other as /Fb or /Fa) and one annotation whose /AP holds `ap` (a
// dictionary text naming streams as A0, A1, ... for the appearance texts).
Built page_with(const std::string& content, const std::vector<std::string>& forms = {},
                const std::vector<std::string>& appearances = {}, const std::string& ap = "") {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add(COURIER);
    // All form numbers are reserved before a form is written, because each form's resources name
    // every form, itself included, and so may point at one that is still to come.
    std::vector<std::uint32_t> form_ids;
    for (std::size_t i = 0; i < forms.size(); ++i) form_ids.push_back(b.reserve());
    std::string xobjects;
    for (std::size_t i = 0; i < forms.size(); ++i)
        xobjects += fmt::format("/F{} {} ", static_cast<char>('a' + i), PdfBuilder::ref(form_ids[i]));
    for (std::size_t i = 0; i < forms.size(); ++i)
        b.set_stream(form_ids[i],
                     fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 {} >> "
                                 "/XObject << {} >> >>",
                                 PdfBuilder::ref(font), xobjects),
                     forms[i]);
    std::vector<std::uint32_t> ap_ids;
    for (const std::string& text : appearances)
        ap_ids.push_back(b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << "
                                                  "/Font << /F1 {} >> >>",
                                                  PdfBuilder::ref(font)),
                                      text));
    std::string ap_text = ap;
    for (std::size_t i = 0; i < ap_ids.size(); ++i) {
        // `ap` must name each stream: for a missing key find() returns npos and replace() throws
        // std::out_of_range. Just the first occurrence is replaced, and with more than ten streams
        // A1 would also match the start of A10.
        const std::string key = fmt::format("A{}", i);
        ap_text.replace(ap_text.find(key), key.size(), PdfBuilder::ref(ap_ids[i]));
    }
    const std::string annots =
        ap.empty() ? ""
                   : fmt::format("/Annots [{}]",
                                 PdfBuilder::ref(b.add(fmt::format(
                                     "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 20] /AP {} >>", ap_text))));
    const auto c = b.add_stream("", content);
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> /XObject << "
        "{} >> >> {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(c), PdfBuilder::ref(font), xobjects, annots));
    // The page needs its parent's number and the parent needs the page's, which is why `pages` was
    // reserved at the top and gets its text only now.
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Built out{redact_test::load(b.build()), {}};
    for (auto id : form_ids) out.streams.push_back({id, 0});
    for (auto id : ap_ids) out.streams.push_back({id, 0});
    return out;
}

// Reads the content back from the document, so a test sees what was stored there. EXPECT is used
// because gtest's ASSERT macros need a function that returns void; if no editor can be made, the
// list comes back empty.
std::vector<std::string> operators_of_page(const Document& doc) {
    auto editor = pdf_manip::content_editor::editor_for_page(doc, 1);
    EXPECT_TRUE(editor.has_value());
    std::vector<std::string> out;
    if (editor)
        for (const Operation& op : editor->operations) out.push_back(op.operator_);
    return out;
}

std::string stream_text(const Document& doc, ObjectId id) {
    auto obj = doc.get_object(id);
    if (!obj || !(*obj)->if_stream()) return "<missing>";
    auto bytes = (*obj)->if_stream()->get_plain_content();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<undecodable>";
}

Operation op(std::string_view name, std::vector<Object> operands) { return Operation(name, std::move(operands)); }

}  // namespace

TEST(TextOps, RawTextOfEachTextOperator) {
    // An empty optional and an empty string are different answers: a Tj of an empty string has
    // text of length zero, while a Td, or a double-quote operator with two operands in place of
    // three, has none. In a TJ the strings are joined and the numbers skipped, so QX, -120, 7
    // reads as QX7.
    const struct {
        Operation op;
        std::optional<std::string> text;
    } cases[] = {
        {op("Tj", {Object::string("ab")}), "ab"},
        {op("Tj", {Object::string("")}), ""},
        {op("'", {Object::string("q")}), "q"},
        {op("\"", {Object(1), Object(2), Object::string("dq")}), "dq"},
        {op("\"", {Object(1), Object::string("x")}), std::nullopt},
        {op("TJ", {Object(folivane_objkit::object::Array{Object::string("QX"), Object(-120), Object::string("7")})}),
         "QX7"},
        // Numbers only: no raw text, so it never joins a line's text.
        {op("TJ", {Object(folivane_objkit::object::Array{Object(-120), Object(40)})}), std::nullopt},
        // Bytes are characters of the same value, whatever the font.
        {op("Tj", {Object::string("\xE9")}), "\xC3\xA9"},
        {op("Td", {Object(1), Object(2)}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sr::raw_text_from_op(c.op), c.text) << c.op.operator_;
}

TEST(TextOps, OperationsMarkedTwiceAreRemovedOnce) {
    std::vector<Operation> ops;
    for (int i = 0; i < 9; ++i) ops.push_back(op("n", {Object(i)}));
    // Three is the number of distinct marks, 3, 7 and 40, though two operations leave and nine
    // become seven. The marks need not be sorted.
    EXPECT_EQ(sr::remove_marked_operations(ops, {7, 3, 7, 40}), 3u);  // 40 lies past the end and is passed over
    ASSERT_EQ(ops.size(), 7u);
    std::vector<std::int64_t> left;
    // Each operation carries its first index as its operand, so the values show which ones went
    // and that the rest kept their order.
    for (const Operation& o : ops) left.push_back(*o.operands[0].if_integer());
    EXPECT_EQ(left, (std::vector<std::int64_t>{0, 1, 2, 4, 5, 6, 8}));
}

TEST(TextOps, ThePagesOperationsAndItsFormsAndAppearances) {
    struct Case {
        std::string label;
        std::string content;
        std::vector<sr::TextBox> boxes;
        std::size_t removed;
        std::vector<std::string> left;  // the page's operators afterwards
    };
    // Lies away from the text below, which is drawn at y 700 or about 100. A case passes it to
    // have a box list that is not empty, which is what turns on the joining of text along a line;
    // the box itself covers nothing that is removed.
    const sr::TextBox far{400, 400, 420, 420};
    // The keys are the origin's y times ten, rounded: 100.02 and 100.04 give 1000.2 and 1000.4,
    // both 1000, while 100.06 gives 1000.6 and so 1001. An operation that matches goes whole, so
    // the first case loses the a and b around the name too, while the positioning operators stay.
    const std::vector<Case> cases = {
        {"one Tj, no boxes",
         "BT /F1 10 Tf 100 700 Td (a QX7SECRET b) Tj (other) Tj ET",
         {},
         1,
         {"BT", "Tf", "Td", "Tj", "ET"}},
        {"split over two Tj on one baseline, a box elsewhere",
         "BT /F1 10 Tf 100 700 Td (QX7) Tj (SECRET) Tj ET",
         {far},
         2,
         {"BT", "Tf", "Td", "ET"}},
        {"split without boxes stays (only the run pass)",
         "BT /F1 10 Tf 100 700 Td (QX7) Tj (SECRET) Tj ET",
         {},
         0,
         {"BT", "Tf", "Td", "Tj", "Tj", "ET"}},
        {"origin y 100.02 and 100.04: one line group (key 1000)",
         "BT /F1 10 Tf 1 0 0 1 100 100.02 Tm (QX7) Tj 1 0 0 1 300 100.04 Tm (SECRET) Tj ET",
         {far},
         2,
         {"BT", "Tf", "Tm", "Tm", "ET"}},
        {"origin y 100.04 and 100.06: keys 1000 and 1001",
         "BT /F1 10 Tf 1 0 0 1 100 100.04 Tm (QX7) Tj 1 0 0 1 300 100.06 Tm (SECRET) Tj ET",
         {far},
         0,
         {"BT", "Tf", "Tm", "Tj", "Tm", "Tj", "ET"}},
        {"a TJ of numbers only joins nothing",
         "BT /F1 10 Tf 100 700 Td (QX7) Tj [-200 40] TJ (SECRET) Tj ET",
         {far},
         2,
         {"BT", "Tf", "Td", "TJ", "ET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Built built = page_with(c.content);
        // The call edits the document in place, so each case builds its own. The result counts
        // operations, not matches: a name split over two Tj counts as two.
        auto removed = sr::remove_text_ops_for_page(built.doc, 1, "QX7SECRET", true, false, c.boxes);
        ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
        EXPECT_EQ(*removed, c.removed);
        EXPECT_EQ(operators_of_page(built.doc), c.left);
    }
}

TEST(TextOps, FormsUsedTwiceOrByEachOtherAreHandledOnceEach) {
    // /Fa draws the name and uses /Fb, which uses /Fa again; the page draws
    // /Fa twice.
    Built built = page_with("/Fa Do /Fa Do /Fb Do", {"BT /F1 10 Tf 10 10 Td (QX7SECRET) Tj ET /Fb Do",
                                                     "BT /F1 10 Tf 10 30 Td (QX7SECRET) Tj ET /Fa Do"});
    // The two forms draw each other, so the walk ends only if it remembers the forms it has seen.
    // One Tj in each gives two, although the page draws /Fa twice and /Fb once more.
    auto removed = sr::remove_text_ops_for_page(built.doc, 1, "QX7SECRET", true, false, {});
    ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
    EXPECT_EQ(*removed, 2u);
    for (const ObjectId id : built.streams) {
        const std::string text = stream_text(built.doc, id);
        EXPECT_EQ(text.find("QX7SECRET"), std::string::npos) << text;
        EXPECT_NE(text.find("Do"), std::string::npos) << text;
        auto obj = built.doc.get_object(id);
        ASSERT_TRUE(obj.has_value());
        const auto& dict = (*obj)->if_stream()->dict;
        // The rewritten bytes are stored plain, so the dictionary may name no filter, and /Length
        // has to equal their count; a stale value would have a reader cut the stream short or run
        // past its end.
        EXPECT_FALSE(dict.has("Filter"));
        EXPECT_EQ(*dict.find("Length")->if_integer(), static_cast<std::int64_t>((*obj)->if_stream()->content.size()));
    }
}

TEST(TextOps, EveryAppearanceStateOfNormalRolloverAndDown) {
    const std::vector<std::string> texts = {
        "BT /F1 10 Tf 2 5 Td (on QX7SECRET) Tj ET", "BT /F1 10 Tf 2 5 Td (off QX7SECRET) Tj ET",
        "BT /F1 10 Tf 2 5 Td (over QX7SECRET) Tj ET", "BT /F1 10 Tf 2 5 Td (down QX7SECRET) Tj ET",
        "BT /F1 10 Tf 2 5 Td (left alone) Tj ET"};
    // /N and /D are dictionaries of states and /R is a stream directly, so both shapes of an
    // appearance entry are walked. The annotation has no /AS to mark a current state, and all of
    // them are still expected to be searched.
    Built built = page_with("BT /F1 10 Tf 100 700 Td (page) Tj ET", {}, texts,
                            "<< /N << /On A0 /Off A1 >> /R A2 /D << /Down A3 /Up A4 >> >>");
    auto removed = sr::remove_text_ops_for_page(built.doc, 1, "QX7SECRET", true, false, {});
    ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
    EXPECT_EQ(*removed, 4u);
    for (const ObjectId id : built.streams) EXPECT_EQ(stream_text(built.doc, id).find("QX7SECRET"), std::string::npos);
    // No forms were given, so index 4 is A4, the /Up state and the one appearance without the
    // name.
    EXPECT_NE(stream_text(built.doc, built.streams[4]).find("left alone"), std::string::npos);
}

TEST(TextOps, AnInvalidPatternEndsTheCall) {
    Built built = page_with("BT /F1 10 Tf 100 700 Td (x) Tj ET");
    // The second flag, false in the calls above, has the query read as a pattern. A lone
    // parenthesis does not compile, and the call must return that error and not a count of zero.
    auto removed = sr::remove_text_ops_for_page(built.doc, 1, "(", true, true, {});
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().to_string().starts_with("invalid pattern: "));
}

}  // namespace text_ops_test
