// Area redaction through the dispatcher: boxes and marks applied, the
// answers, undo, and refusals that leave the document exactly as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>

#include "command_harness.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_redact.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace redaction_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
using folivane_test::PdfBuilder;

nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Helvetica with its own widths: search redaction refuses text whose glyph
// widths it would have to guess.
const std::string HELVETICA =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [278 278 355 556 556 889 "
    "667 222 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 "
    "667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 "
    "469 556 222 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 "
    "500 334 260 334 584] >>";

struct Page {
    Page(std::string c, std::string f = HELVETICA, std::string e = "")
        : content(std::move(c)), font(std::move(f)), extra(std::move(e)) {}
    std::string content;
    std::string font;
    std::string extra;  // page entries
};

// Pages of 600 x 800 with their content and font /F1; `catalog` entries and
// `objects` (numbered from 2) for the catalog to refer to.
std::string document(const std::vector<Page>& pages, const std::string& catalog = "",
                     const std::vector<std::string>& objects = {}) {
    PdfBuilder b;
    const auto tree = b.reserve();
    for (const auto& o : objects) b.add(o);
    std::vector<std::string> kids;
    for (const Page& p : pages) {
        const auto font = b.add(p.font);
        const auto content = b.add_stream("", p.content);
        kids.push_back(b.ref(b.add("<< /Type /Page /Parent " + b.ref(tree) +
                                   " /MediaBox [0 0 600 800] /Resources << /Font << /F1 " + b.ref(font) +
                                   " >> >> /Contents " + b.ref(content) + " " + p.extra + " >>")));
    }
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", fmt::join(kids, " "), kids.size()));
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(tree) + " " + catalog + " >>")) + " /Info " +
              b.ref(b.add("<< /Title (Word report) >>")));
    return b.build();
}

const std::string WORD = "BT /F1 20 Tf 150 300 Td (Word) Tj ET BT /F1 20 Tf 150 500 Td (Other) Tj ET";
// "Word" at 150..~200 x 300..320 (displayed space = user space here).
const std::string WORD_BOX = "[[148,295,210,322]]";

struct RedactHarness : Harness {
    RedactHarness() { register_document_commands(dispatcher); }
    void open_bytes(const std::string& pdf) { open(odt::open_ok(odt::to_bytes(pdf))); }

    struct State {
        std::string bytes;
        bool modified;
        bool needs_full_rewrite;
        std::uint64_t revision;
        bool can_undo;
        friend bool operator==(const State&, const State&) = default;
    };
    State snapshot() {
        return *state->with_document_mut([](OpenDocument& doc) -> std::expected<State, std::string> {
            auto b = doc.serialize_full();
            if (!b) return std::unexpected(std::string("no bytes"));
            return State{std::string(b->begin(), b->end()), doc.modified(), doc.needs_full_rewrite(), doc.revision(),
                         doc.history_state().can_undo};
        });
    }
    std::string text(std::uint32_t page = 0) {
        return *state->with_document([&](const OpenDocument& doc) -> std::expected<std::string, std::string> {
            std::string all;
            auto spans = doc.extract_page_text_spans(page);
            if (!spans) return std::unexpected(spans.error().message());
            for (const auto& s : *spans) all += s.text + "|";
            return all;
        });
    }
};

TEST(RedactionCommands, BoxesRemoveTheWordAndCountOneUndoableRevision) {
    RedactHarness h;
    h.open_bytes(document({{WORD}}));
    const auto before = h.snapshot();
    EXPECT_EQ(h.call("redact_text", R"({"pageIndex":0,"rects":)" + WORD_BOX + "}"),
              R"(ok:{"areas_redacted":1,"operations_removed":1,"pages_affected":1,"metadata_cleaned":true})");
    const auto after = h.snapshot();
    EXPECT_TRUE(after.modified);
    EXPECT_TRUE(after.needs_full_rewrite);
    EXPECT_GT(after.revision, before.revision);
    EXPECT_TRUE(after.can_undo);
    EXPECT_EQ(after.bytes.find("Word"), std::string::npos);  // the content and the /Info title
    EXPECT_EQ(h.text().find("Word"), std::string::npos);
    EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_EQ(h.snapshot(), before);
    EXPECT_NE(h.text().find("Word"), std::string::npos);
}

TEST(RedactionCommands, UndoAndRedoOfStepsThatKeepOnlyTheirChanges) {
    RedactHarness h;
    h.open_bytes(document({{WORD}, {WORD}}));
    const auto start = h.snapshot();
    ASSERT_TRUE(h.call("redact_text", R"({"pageIndex":0,"rects":)" + WORD_BOX + "}").starts_with("ok:"));
    const auto one = h.snapshot();
    ASSERT_TRUE(h.call("redact_text", R"({"pageIndex":1,"rects":[[148,495,230,522]]})").starts_with("ok:"));
    const auto two = h.snapshot();
    EXPECT_EQ(h.text(1).find("Other"), std::string::npos);
    for (const auto* expected : {&one, &start}) {
        EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
        EXPECT_EQ(h.snapshot().bytes, expected->bytes);
    }
    EXPECT_NE(h.text(0).find("Word"), std::string::npos);
    for (const auto* expected : {&one, &two}) {
        EXPECT_TRUE(h.call("redo_document").starts_with(R"(ok:{"applied":true)"));
        EXPECT_EQ(h.snapshot().bytes, expected->bytes);
    }
    EXPECT_EQ(h.text(0).find("Word"), std::string::npos);
    EXPECT_EQ(h.text(1).find("Other"), std::string::npos);
}

TEST(RedactionCommands, EachViewReadsThePageAsItNowIs) {
    // The views read a page without the whole page list; every edit makes a
    // new view, so what one read of a page must never reach the next: two
    // boxes on one page in one call, undone, then one box on the same page,
    // with the pages around it read between the calls.
    RedactHarness h;
    h.open_bytes(document({{WORD}, {WORD}, {WORD}}));
    const auto start = h.snapshot();
    EXPECT_NE(h.text(2).find("Word"), std::string::npos);
    ASSERT_EQ(h.call("redact_text", R"({"pageIndex":1,"rects":[[148,295,210,322],[148,495,230,522]]})"),
              R"(ok:{"areas_redacted":2,"operations_removed":2,"pages_affected":1,"metadata_cleaned":true})");
    EXPECT_EQ(h.text(1), "");
    EXPECT_EQ(h.text(0), "Other|Word|");
    EXPECT_EQ(h.text(2), "Other|Word|");
    EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_EQ(h.snapshot().bytes, start.bytes);
    EXPECT_EQ(h.text(1), "Other|Word|");
    ASSERT_EQ(h.call("redact_text", R"({"pageIndex":1,"rects":[[148,495,230,522]]})"),
              R"(ok:{"areas_redacted":1,"operations_removed":1,"pages_affected":1,"metadata_cleaned":true})");
    EXPECT_EQ(h.text(1), "Word|");
    EXPECT_EQ(h.text(2), "Other|Word|");
}

TEST(RedactionCommands, ARedactionAfterAnEditOfThePagesFindsThePageAsItNowStands) {
    // A run of redactions walks the page tree once; an edit in between that
    // moves, removes or brings back pages must send the next redaction to
    // the page that now has the index it names.
    const auto word = [](const char* text) { return fmt::format("BT /F1 20 Tf 150 300 Td ({}) Tj ET", text); };
    const std::string box = "[[148,295,240,322]]";
    struct Case {
        const char* edit;
        const char* args;
        std::uint32_t page;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"reorder_pages", R"({"newOrder":[2,0,1]})", 0, {"", "", "Beta|"}},
        {"delete_pages", R"({"pageIndices":[0]})", 0, {"", "Gamma|"}},
        {"undo_document", "{}", 1, {"Alpha|", "", "Gamma|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        RedactHarness h;
        h.open_bytes(document({{word("Alpha")}, {word("Beta")}, {word("Gamma")}}));
        ASSERT_TRUE(h.call("redact_text", R"({"pageIndex":0,"rects":)" + box + "}").starts_with("ok:"));
        ASSERT_TRUE(h.call(c.edit, c.args).starts_with("ok:"));
        ASSERT_TRUE(
            h.call("redact_text", fmt::format(R"({{"pageIndex":{},"rects":{}}})", c.page, box)).starts_with("ok:"));
        for (std::uint32_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(h.text(i), c.texts[i]) << "page " << i;
    }
}

TEST(RedactionCommands, RefusalsLeaveEverythingAsItWas) {
    // A font that claims glyphs 1 unit high: the filter sees nothing of them
    // under a box above the baseline, text extraction (20 units) does, and
    // the independent check puts everything back.
    const std::string low_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 2 0 R >>";
    const std::string low_descriptor =
        "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /Ascent 50 /Descent 0 /CapHeight 50 "
        "/FontBBox [0 0 500 50] /ItalicAngle 0 /StemV 80 >>";
    const std::string xfa_template = "<< /Fields [] /XFA [(template) 3 0 R] >>";
    struct Case {
        std::string name;
        std::string pdf;
        std::string call;
        std::string args;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"no rectangles", document({{WORD}}), "redact_text", R"({"pageIndex":0,"rects":[]})",
         err("At least one rectangle is required")},
        {"an XFA form with a template",
         document({{WORD}}, "/AcroForm 2 0 R", {xfa_template, "<< /Length 0 >>\nstream\n\nendstream"}), "redact_text",
         R"({"pageIndex":0,"rects":)" + WORD_BOX + "}", err(folivane_lib::pdf_session::REDACT_XFA_TEXT)},
        {"Type 3 text that cannot be bounded",
         document({{WORD,
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] "
                    "/Resources << >> >>"}}),
         "redact_text", R"({"pageIndex":0,"rects":)" + WORD_BOX + "}",
         err("Redaction failed: area redaction refused: text in a Type3 font without /FontBBox or glyph "
             "procedures: its glyphs cannot be bounded (page 1)")},
        {"glyph heights that lie", document({{WORD, low_font}}, "", {low_descriptor}), "redact_text",
         R"({"pageIndex":0,"rects":[[148,305,210,322]]})", err(folivane_lib::pdf_session::REDACT_INCOMPLETE_TEXT)},
        {"marks over Type 3 text that cannot be bounded",
         document({{WORD,
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] "
                    "/Resources << >> >>",
                    "/Annots [2 0 R]"}},
                  "", {"<< /Type /Annot /Subtype /Redact /Rect [148 295 210 322] >>"}),
         "apply_redactions", "{}",
         err("apply_redactions: area redaction refused: text in a Type3 font without /FontBBox or glyph "
             "procedures: its glyphs cannot be bounded (page 1)")},
        // The span reaches below the baseline, the glyphs' bodies do not: the
        // box takes nothing of the text it lies over, which is found only
        // once the views have been brought up to date.
        {"a box under the baseline", document({{WORD}}), "redact_text",
         R"({"pageIndex":0,"rects":[[148,295,210,299]]})", err(folivane_lib::pdf_session::REDACT_INCOMPLETE_TEXT)},
    };
    for (const Case& c : cases) {
        RedactHarness h;
        h.open_bytes(c.pdf);
        const auto before = h.snapshot();
        const std::string text = h.text();
        EXPECT_EQ(h.call(c.call, c.args), c.answer) << c.name;
        EXPECT_EQ(h.snapshot(), before) << c.name;
        // The views read the document as it was too.
        EXPECT_EQ(h.text(), text) << c.name;
    }
}

TEST(RedactionCommands, AFileOfObjectStreamsIsSavedWithThemAfterARefusalAnUndoAndARedo) {
    // The undo steps of a redaction leave the model's cross-reference
    // entries out: what they put back must keep the model's own, which
    // tell a save that the file packed its objects.
    const std::string low_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 2 0 R >>";
    const std::string low_descriptor =
        "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /Ascent 50 /Descent 0 /CapHeight 50 "
        "/FontBBox [0 0 500 50] /ItalicAngle 0 /StemV 80 >>";
    const std::string plain = document({{WORD}, {WORD, low_font}}, "", {low_descriptor});
    auto model = folivane_objkit::document::Document::load_mem(odt::to_bytes(plain));
    ASSERT_TRUE(model.has_value());
    std::vector<std::uint8_t> packed;
    folivane_objkit::writer::VecSink sink(packed);
    ASSERT_TRUE(model->save_with_object_streams(sink).has_value());
    const auto packs = [](const RedactHarness::State& s) { return s.bytes.find("/ObjStm") != std::string::npos; };

    RedactHarness h;
    h.open(odt::open_ok(std::move(packed)));
    ASSERT_TRUE(packs(h.snapshot()));
    ASSERT_TRUE(h.call("redact_text", R"({"pageIndex":0,"rects":)" + WORD_BOX + "}").starts_with("ok:"));
    const auto redacted = h.snapshot();
    EXPECT_TRUE(packs(redacted));
    // Refused by the independent check once the journal was closed.
    EXPECT_EQ(h.call("redact_text", R"({"pageIndex":1,"rects":[[148,305,210,322]]})"),
              err(folivane_lib::pdf_session::REDACT_INCOMPLETE_TEXT));
    EXPECT_EQ(h.snapshot(), redacted);
    EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_TRUE(packs(h.snapshot()));
    EXPECT_NE(h.text(0).find("Word"), std::string::npos);
    EXPECT_TRUE(h.call("redo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_TRUE(packs(h.snapshot()));
    EXPECT_EQ(h.text(0).find("Word"), std::string::npos);
}

TEST(RedactionCommands, MarksOnTwoPagesAreAppliedAndGone) {
    RedactHarness h;
    const std::string mark1 = "<< /Type /Annot /Subtype /Redact /Rect [148 295 210 322] >>";
    // Two marked lines: only the quadrilaterals go, not the block between them.
    const std::string mark2 =
        "<< /Type /Annot /Subtype /Redact /Rect [148 295 230 522] "
        "/QuadPoints [148 322 210 322 148 295 210 295 148 522 230 522 148 495 230 495] >>";
    const std::string between =
        "BT /F1 20 Tf 150 300 Td (Word) Tj ET BT /F1 20 Tf 150 400 Td (Middle) Tj ET "
        "BT /F1 20 Tf 150 500 Td (Other) Tj ET";
    h.open_bytes(
        document({{WORD, HELVETICA, "/Annots [2 0 R]"}, {between, HELVETICA, "/Annots [3 0 R]"}}, "", {mark1, mark2}));
    const auto report = ok_json(h.call("apply_redactions"));
    EXPECT_EQ(report["areas_redacted"], 3);
    EXPECT_EQ(report["pages_affected"], 2);
    EXPECT_EQ(h.text(0).find("Word"), std::string::npos) << h.text(0);
    EXPECT_NE(h.text(0).find("Other"), std::string::npos);
    EXPECT_EQ(h.text(1).find("Word"), std::string::npos) << h.text(1);
    EXPECT_EQ(h.text(1).find("Other"), std::string::npos) << h.text(1);
    EXPECT_NE(h.text(1).find("Middle"), std::string::npos) << h.text(1);
    EXPECT_EQ(h.snapshot().bytes.find("/Redact"), std::string::npos);
    // Nothing marked any more: the zero report.
    EXPECT_EQ(h.call("apply_redactions"),
              R"(ok:{"areas_redacted":0,"operations_removed":0,"pages_affected":0,"metadata_cleaned":false})");
}

// A mark another reader made over a word on a slanted line: its
// quadrilateral is turned with the line, and applying it takes that word
// only, not the lines beside it that its upright bounds reach.
TEST(RedactionCommands, ATurnedQuadrilateralTakesItsWordAndNotTheLinesBesideIt) {
    const std::string slanted =
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
        "(the line below holds nothing) Tj 0 28 Td (and the line above neither) Tj ET";
    // "QX7SECRET" runs from 18.9 to 79.5 pt along the line, from 2.5 below
    // the baseline to 9 above it; the corners in page space, as readers
    // write them: top left, top right, bottom left, bottom right.
    const double r = std::numbers::sqrt2 / 2;
    std::string quad;
    for (const auto& [u, v] : {std::pair{18.0, 9.0}, {80.5, 9.0}, {18.0, -2.5}, {80.5, -2.5}})
        quad += fmt::format("{:.4f} {:.4f} ", 200 + (u - v) * r, 300 + (u + v) * r);
    const std::string mark = "<< /Type /Annot /Subtype /Redact /Rect [180 300 270 370] /QuadPoints [" + quad + "] >>";
    RedactHarness h;
    h.open_bytes(document({{slanted, HELVETICA, "/Annots [2 0 R]"}}, "", {mark}));
    // The view reads a slanted line in pieces (spans joined by "|"): its
    // letters are compared, as a multiset, with those of the page before
    // less the word's.
    auto letters = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '|' || c == '\n' || c == '\r'; });
        std::ranges::sort(text);
        return text;
    };
    const std::string before = letters(h.text(0));
    ASSERT_EQ(before, letters("see QX7SECRET ok the line below holds nothing and the line above neither"));
    const auto report = ok_json(h.call("apply_redactions"));
    EXPECT_EQ(report["areas_redacted"], 1);
    EXPECT_EQ(letters(h.text(0)), letters("see ok the line below holds nothing and the line above neither"))
        << h.text(0);
}

// A box drawn (or a selection made) over text on a slanted line makes a mark
// that follows the lines under it, one turned quadrilateral a line piece,
// as search redaction's boxes do; over upright text the box stays as drawn.
TEST(RedactionCommands, AMarkDrawnOverSlantedTextIsTurnedWithItsLines) {
    const std::string slanted =
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj ET "
        "BT /F1 20 Tf 150 600 Td (Upright) Tj ET";
    RedactHarness h;
    h.open_bytes(document({{slanted}}));
    // Along the line from 15 to 83 pt, at the height of the glyphs' middles.
    const double r = std::numbers::sqrt2 / 2;
    const auto at = [&](double u, double v) { return std::pair{200 + (u - v) * r, 300 + (u + v) * r}; };
    const auto [x0, y0] = at(15, 3.25);
    const auto [x1, y1] = at(83, 3.25);
    EXPECT_EQ(h.call("add_redaction_annotation",
                     fmt::format(R"({{"pageIndex":0,"rect":[{},{},{},{}]}})", x0, y0 - 0.5, x1, y1 + 0.5)),
              "ok:null");
    EXPECT_EQ(h.call("add_redaction_annotation", R"({"pageIndex":0,"rect":[148,595,230,622]})"), "ok:null");
    const auto marks = *h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<std::vector<folivane_objkit::object::Dictionary>, std::string> {
            std::vector<folivane_objkit::object::Dictionary> out;
            const auto& d = doc.document();
            for (const auto& [id, object] : d.objects)
                if (const folivane_objkit::object::Dictionary* a = object.if_dict();
                    a && a->find("Subtype") && a->find("Subtype")->if_name() &&
                    *a->find("Subtype")->if_name() == "Redact")
                    out.push_back(*a);
            return out;
        });
    ASSERT_EQ(marks.size(), 2u);
    std::size_t turned = 0;
    for (const folivane_objkit::object::Dictionary& mark : marks) {
        const folivane_objkit::object::Object* quads = mark.find("QuadPoints");
        if (!quads) continue;
        const auto& q = *quads->if_array();
        ASSERT_EQ(q.size() % 8, 0u);
        for (std::size_t i = 0; i < q.size(); i += 8, ++turned) {
            // The baseline, lower left to lower right, runs at 45 degrees.
            const auto n = [&](std::size_t k) {
                return q[i + k].if_real() ? *q[i + k].if_real() : static_cast<double>(*q[i + k].if_integer());
            };
            const double dx = n(6) - n(4), dy = n(7) - n(5);
            EXPECT_NEAR(std::atan2(dy, dx) * 180 / std::numbers::pi, 45.0, 0.5);
        }
    }
    EXPECT_GE(turned, 1u);
    // The upright word's mark has no quadrilaterals: one mark of the two.
    EXPECT_EQ(std::ranges::count_if(
                  marks, [](const folivane_objkit::object::Dictionary& m) { return m.find("QuadPoints") != nullptr; }),
              1);
    ok_json(h.call("apply_redactions"));
    // The view reads the slanted line in pieces: its letters are compared.
    std::string letters = h.text(0);
    std::erase_if(letters, [](char c) { return c == ' ' || c == '|' || c == '\n' || c == '\r'; });
    std::ranges::sort(letters);
    std::string kept = "seeok";
    std::ranges::sort(kept);
    EXPECT_EQ(letters, kept) << h.text(0);
}

// A text selection on a slanted line, named by the middles of its first and
// last glyphs: the mark follows that line from the one to the other, and
// takes nothing of the lines beside it, which its upright bounds (the
// rectangle sent beside the ends) reach.
TEST(RedactionCommands, ASelectionOnASlantedLineIsMarkedAlongItsLineOnly) {
    const std::string slanted =
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
        "(the line below holds nothing) Tj 0 28 Td (and the line above neither) Tj ET";
    const double r = std::numbers::sqrt2 / 2;
    const auto at = [&](double u, double v) { return std::pair{200 + (u - v) * r, 300 + (u + v) * r}; };
    // "QX7SECRET" runs from 18.9 to 79.5 pt along the line: the middles of
    // its "Q" (18.9 to 26.7) and its last "T" (73.4 to 79.5), 3 pt up.
    const auto [qx, qy] = at(22.8, 3);
    const auto [tx, ty] = at(76.5, 3);
    // Where the middles are given but no glyph lies at one of them, or the
    // text is upright: the rectangle as sent, no quadrilateral.
    struct Case {
        std::string ends;
        bool turned;
    };
    const std::vector<Case> cases{
        {fmt::format("[{},{},{},{}]", qx, qy, tx, ty), true},
        {fmt::format("[{},{},{},{}]", tx, ty, qx, qy), true},   // the last glyph first: the same
        {fmt::format("[{},{},{},{}]", qx, qy, 20, 20), false},  // nothing at the second point
        {"[152,606,196,606]", false},                           // the upright word
    };
    for (const Case& c : cases) {
        RedactHarness h;
        h.open_bytes(document({{slanted + " BT /F1 20 Tf 150 600 Td (Upright) Tj ET"}}));
        EXPECT_EQ(h.call("add_redaction_annotation",
                         fmt::format(R"({{"pageIndex":0,"rect":[150,250,320,420],"selectionEnds":{}}})", c.ends)),
                  "ok:null")
            << c.ends;
        const auto quads = *h.state->with_document(
            [](const OpenDocument& doc) -> std::expected<std::optional<std::vector<double>>, std::string> {
                for (const auto& [id, object] : doc.document().objects)
                    if (const folivane_objkit::object::Dictionary* a = object.if_dict();
                        a && a->find("Subtype") && a->find("Subtype")->if_name() &&
                        *a->find("Subtype")->if_name() == "Redact") {
                        const folivane_objkit::object::Object* q = a->find("QuadPoints");
                        if (!q) return std::nullopt;
                        std::vector<double> out;
                        for (const auto& n : *q->if_array())
                            out.push_back(n.if_real() ? *n.if_real() : static_cast<double>(*n.if_integer()));
                        return out;
                    }
                return std::unexpected(std::string("no mark"));
            });
        ASSERT_EQ(quads.has_value(), c.turned) << c.ends;
        if (!c.turned) continue;
        // One quadrilateral, the word's, along the line: every corner lies
        // between 17 and 81 pt along it and within 12 pt across (the lines
        // beside it are 14 pt away).
        ASSERT_EQ(quads->size(), 8u) << c.ends;
        for (std::size_t k = 0; k < 8; k += 2) {
            const double x = (*quads)[k] - 200, y = (*quads)[k + 1] - 300;
            const double u = (x + y) * r, v = (y - x) * r;
            EXPECT_TRUE(u > 17 && u < 81 && v > -4 && v < 12) << u << " along, " << v << " across";
        }
        ok_json(h.call("apply_redactions"));
        std::string letters = h.text(0);
        std::erase_if(letters, [](char ch) { return ch == ' ' || ch == '|' || ch == '\n' || ch == '\r'; });
        std::ranges::sort(letters);
        std::string kept = "seeokthelinebelowholdsnothingandthelineaboveneitherUpright";
        std::ranges::sort(kept);
        EXPECT_EQ(letters, kept) << h.text(0);
    }
}

TEST(RedactionCommands, AStaleXfaEntryIsRemovedAndTheRedactionGoesOn) {
    RedactHarness h;
    h.open_bytes(document({{WORD}}, "/AcroForm << /Fields [] /XFA [(datasets) 2 0 R] >>",
                          {"<< /Length 0 >>\nstream\n\nendstream"}));
    ok_json(h.call("redact_text", R"({"pageIndex":0,"rects":)" + WORD_BOX + "}"));
    EXPECT_EQ(h.snapshot().bytes.find("/XFA"), std::string::npos);
}

TEST(RedactionCommands, SearchRedactionTakesEveryCaseExactOccurrenceAndTheNotesThatQuoteIt) {
    // Notes in PDFDocEncoding, UTF-8 with its mark and UTF-16 that quote the
    // needle in other letter case go; a note that does not quote it stays.
    const std::string merger = "BT /F1 20 Tf 100 300 Td (Merger) Tj ET BT /F1 20 Tf 100 500 Td (the merger) Tj ET";
    RedactHarness h;
    h.open_bytes(document({{merger, HELVETICA, "/Annots [2 0 R 3 0 R 4 0 R 5 0 R]"}, {merger}}, "",
                          {"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (the MERGER plan) >>",
                           "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents <EFBBBF4D45524745520a> >>",
                           "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T <FEFF004D0045005200470045005200> >>",
                           "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (unrelated) >>"}));
    const auto before = h.snapshot();
    EXPECT_EQ(h.call("redact_search", R"({"query":"Merger "})"),
              R"(ok:{"matches_found":2,"areas_redacted":2,"operations_removed":2,"pages_affected":2,)"
              R"("metadata_cleaned":true})");
    const auto after = h.snapshot();
    EXPECT_TRUE(after.modified && after.needs_full_rewrite && after.can_undo);
    EXPECT_GT(after.revision, before.revision);
    for (std::uint32_t page : {0u, 1u}) {
        EXPECT_EQ(h.text(page).find("Merger"), std::string::npos) << page;
        EXPECT_NE(h.text(page).find("merger"), std::string::npos) << page;
    }
    EXPECT_EQ(after.bytes.find("MERGER"), std::string::npos);
    EXPECT_EQ(after.bytes.find("4D45524745520a"), std::string::npos);
    EXPECT_EQ(after.bytes.find("004D0045005200470045005200"), std::string::npos);
    EXPECT_NE(after.bytes.find("unrelated"), std::string::npos);
    EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_EQ(h.snapshot(), before);
}

// Whole words only: the one whole "deadlock" goes; "Deadlocks" and
// "deadlocked", which hold the query but are other words, stay with the
// words beside them, and the page left holding them is no refusal. (Their
// text operations were taken out whole, a heading and a sentence with them.)
TEST(RedactionCommands, SearchRedactionOfWholeWordsKeepsTheLongerWords) {
    const std::string page =
        "BT /F1 20 Tf 100 600 Td (Locks and) Tj 95 0 Td (Deadlocks) Tj ET "
        "BT /F1 20 Tf 100 500 Td (threads) Tj 75 0 Td (deadlocked) Tj ET "
        "BT /F1 20 Tf 100 400 Td (one deadlock here) Tj ET";
    RedactHarness h;
    h.open_bytes(document({{page}}));
    EXPECT_EQ(h.call("redact_search", R"({"query":"deadlock","matchCase":false,"wholeWords":true})"),
              R"(ok:{"matches_found":1,"areas_redacted":1,"operations_removed":1,"pages_affected":1,)"
              R"("metadata_cleaned":true})");
    std::string text = h.text();
    for (const char* kept : {"Locks and", "Deadlocks", "threads", "deadlocked", "one", "here"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    EXPECT_EQ(text.find("deadlock "), std::string::npos) << text;
    EXPECT_EQ(text.find("deadlock|"), std::string::npos) << text;
}

// A comment whose appearance draws the searched word (a match of its own)
// and whose note quotes it goes, whether the page shows the word too or
// not. The note was masked first and then no longer quoted the word, so the
// comment stayed.
TEST(RedactionCommands, SearchRedactionTakesACommentThatDrawsTheWord) {
    const std::string drawn = "q BT /F0 12 Tf 2 18 Td (Account QX7SECRET here) Tj ET Q";
    for (const auto& [content, found] : {std::pair{"BT /F1 20 Tf 100 300 Td (Pay QX7SECRET now) Tj ET", 2},
                                         std::pair{"BT /F1 20 Tf 100 300 Td (Pay now) Tj ET", 1}}) {
        SCOPED_TRACE(content);
        RedactHarness h;
        h.open_bytes(document(
            {{content, HELVETICA, "/Annots [2 0 R]"}}, "",
            {"<< /Type /Annot /Subtype /FreeText /Rect [300 500 500 530] /Contents (Account QX7SECRET here) /DA (/Helv "
             "12 Tf 0 g) /AP << /N 3 0 R >> >>",
             fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F0 4 0 R >> >> "
                         "/Length {} >>\nstream\n{}\nendstream",
                         drawn.size(), drawn),
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
        const std::string answer = h.call("redact_search", R"({"query":"QX7SECRET"})");
        ASSERT_TRUE(answer.starts_with(fmt::format(R"(ok:{{"matches_found":{},)", found))) << answer;
        const auto after = h.snapshot();
        EXPECT_EQ(after.bytes.find("QX7SECRET"), std::string::npos);
        EXPECT_EQ(after.bytes.find("/FreeText"), std::string::npos);
        EXPECT_NE(h.text().find("Pay"), std::string::npos);
    }
}

TEST(RedactionCommands, SearchRedactionRefusalsLeaveEverythingAsItWas) {
    const std::string xfa_template = "<< /Fields [] /XFA [(template) 3 0 R] >>";
    struct Case {
        std::string name;
        std::string pdf;
        std::string query;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"an empty query", document({{WORD}}), "  ", err("Search redaction failed: the search text is empty")},
        {"an XFA form with a template",
         document({{WORD}}, "/AcroForm 2 0 R", {xfa_template, "<< /Length 0 >>\nstream\n\nendstream"}), "Word",
         err(folivane_lib::pdf_session::REDACT_XFA_TEXT)},
        {"a page whose content is missing", document({{WORD, HELVETICA, "/Contents [40 0 R]"}}), "Word",
         err("Search redaction failed: the searched text could not be looked for on page 1; redaction refused "
             "instead of reporting success. Draw a redaction box over the text on that page to redact it by area "
             "instead.")},
    };
    for (const Case& c : cases) {
        RedactHarness h;
        h.open_bytes(c.pdf);
        const auto before = h.snapshot();
        EXPECT_EQ(h.call("redact_search", nlohmann::json{{"query", c.query}}.dump()), c.answer) << c.name;
        EXPECT_EQ(h.snapshot(), before) << c.name;
    }
}

// The saved file holds the embedded font cut to what the page still shows,
// while the open document keeps the whole program: an undo draws the
// removed word again with its own glyphs.
TEST(RedactionCommands, TheSavedFontLosesTheRemovedGlyphsAndUndoFindsThemAgain) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", std::ios::binary);
    const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (face.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto program = b.add_stream(fmt::format("/Length1 {}", face.size()), face);
    const auto descriptor = b.add(fmt::format(
        "<< /Type /FontDescriptor /FontName /Serif /Flags 32 /FontBBox [0 -300 1000 900] /Ascent 900 /Descent -300 "
        "/CapHeight 700 /ItalicAngle 0 /StemV 80 /FontFile2 {} >>",
        b.ref(program)));
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const auto font = b.add(fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FirstChar 32 /LastChar 126 /Widths [{}] "
        "/Encoding /WinAnsiEncoding /FontDescriptor {} >>",
        widths, b.ref(descriptor)));
    const auto content = b.add_stream("", "BT /F1 20 Tf 150 300 Td (Zq) Tj ET BT /F1 20 Tf 150 500 Td (Keep) Tj ET");
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 600 800] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
        b.ref(tree), b.ref(font), b.ref(content)));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", b.ref(page)));
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(tree) + " >>")));
    const auto maps = [](const folivane_objkit::document::Document& doc, std::uint32_t id, char32_t c) {
        const auto bytes = doc.objects.at({id, 0}).if_stream()->get_plain_content();
        const auto opened = bytes ? pdf_manip::pdfa_fonts::open_program_face(*bytes) : std::nullopt;
        return opened && opened->sfnt.unicode_glyph(c).has_value();
    };

    RedactHarness h;
    h.open_bytes(b.build());
    ASSERT_TRUE(h.call("redact_text", R"({"pageIndex":0,"rects":[[148,295,180,322]]})").starts_with("ok:"));
    const auto saved = folivane_objkit::document::Document::load_mem(odt::to_bytes(h.snapshot().bytes));
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(maps(*saved, program, U'Z'));
    for (const char32_t c : std::u32string(U"Keep")) EXPECT_TRUE(maps(*saved, program, c));
    const auto whole = [&](const OpenDocument& doc) -> std::expected<bool, std::string> {
        return maps(doc.document(), program, U'Z');
    };
    EXPECT_TRUE(*h.state->with_document(whole));
    // The compressed copy and the unsigned copy are full saves too.
    const folivane_test::TempDir dir("redact-copies");
    const auto written = [&](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return folivane_objkit::document::Document::load_mem(
            odt::to_bytes(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>())));
    };
    ASSERT_TRUE(*h.state->with_document([&](const OpenDocument& doc) -> std::expected<bool, std::string> {
        return doc.compress_to(dir.file("compressed.pdf")).has_value();
    }));
    const auto compressed = written(dir.file("compressed.pdf"));
    ASSERT_TRUE(compressed.has_value());
    EXPECT_FALSE(maps(*compressed, program, U'Z'));
    EXPECT_TRUE(maps(*compressed, program, U'K'));
    EXPECT_TRUE(*h.state->with_document(whole));

    EXPECT_TRUE(h.call("undo_document").starts_with(R"(ok:{"applied":true)"));
    EXPECT_NE(h.text().find("Zq"), std::string::npos) << h.text();
    const auto undone = folivane_objkit::document::Document::load_mem(odt::to_bytes(h.snapshot().bytes));
    ASSERT_TRUE(undone.has_value());
    EXPECT_TRUE(maps(*undone, program, U'Z'));

    EXPECT_TRUE(h.call("redo_document").starts_with("ok:"));
    ASSERT_TRUE(*h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<bool, std::string> {
        return doc.save_unsigned_copy(dir.file("unsigned.pdf")).has_value();
    }));
    const auto unsigned_copy = written(dir.file("unsigned.pdf"));
    ASSERT_TRUE(unsigned_copy.has_value());
    EXPECT_FALSE(maps(*unsigned_copy, program, U'Z'));
    EXPECT_TRUE(maps(*unsigned_copy, program, U'K'));
}

}  // namespace

}  // namespace redaction_commands_test
