// Comments, shapes, ink and redaction marks, and moving, recolouring and
// deleting annotations through the dispatcher: the entries written, the
// refusals, one undo step each, and the geometry carried along on a move.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/annot_write.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace annotation_edit_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

std::string text_of(const Object& o) {
    const auto bytes = folivane_objkit::writer::to_bytes(o);
    return std::string(bytes.begin(), bytes.end());
}

struct EditHarness : Harness {
    EditHarness() { register_document_commands(dispatcher); }
    void open_texts(const std::vector<std::string>& texts, const df::TextDocOptions& options = {}) {
        open(odt::open_ok(odt::to_bytes(df::text_document(texts, options))));
    }
    nlohmann::json annotations() { return ok_json(call("get_annotations", "{}")); }
    // An annotation dictionary of page 1 in the writable model by position.
    Dictionary annotation(std::size_t index) {
        return *state->with_document([&](const OpenDocument& doc) -> std::expected<Dictionary, std::string> {
            const auto& d = doc.document();
            const auto& page = **d.get_dictionary(d.get_pages().at(1));
            return **d.get_dictionary(*page.find("Annots")->if_array()->at(index).if_reference());
        });
    }
    std::size_t annots_len() {
        return *state->with_document([&](const OpenDocument& doc) -> std::expected<std::size_t, std::string> {
            const auto& d = doc.document();
            const Object* a = (*d.get_dictionary(d.get_pages().at(1)))->find("Annots");
            return a && a->if_array() ? a->if_array()->size() : 0;
        });
    }
    std::string bytes() {
        return *state->with_document_mut([](OpenDocument& doc) -> std::expected<std::string, std::string> {
            auto b = doc.serialize_full();
            return std::string(b->begin(), b->end());
        });
    }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
    void undo() { ASSERT_TRUE(ok_json(call("undo_document"))["applied"].get<bool>()); }
};

TEST(AnnotationEdits, EachKindWithItsEntriesAndLabel) {
    EditHarness h;
    h.open_texts({"One"});
    const struct {
        const char* command;
        std::string args;
        const char* label;
        const char* type;
        std::vector<std::pair<const char*, const char*>> entries;
    } cases[] = {
        {"add_comment_annotation",
         R"({"pageIndex":0,"x":50,"y":700,"text":"José"})",
         "add-comment",
         "text",
         {{"Rect", "[50.0 700.0 74.0 724.0]"}, {"Name", "/Comment"}, {"Contents", "(Jos\xE9)"}}},
        {"add_shape_annotation",
         R"({"pageIndex":0,"rect":[200,150,72,72],"shapeType":"rect","color":[1,0,0]})",
         "add-shape",
         "square",
         {{"Rect", "[72.0 72.0 200.0 150.0]"}, {"C", "[1.0 0.0 0.0]"}, {"BS", "<</W 1.5/S/S>>"}}},
        {"add_shape_annotation",
         R"({"pageIndex":0,"rect":[72,72,200,150],"shapeType":"circle","color":[0,0,1],"strokeWidth":40})",
         "add-shape",
         "circle",
         {{"BS", "<</W 12.0/S/S>>"}}},
        {"add_shape_annotation",
         R"({"pageIndex":0,"rect":[100,100,100,300],"shapeType":"line","color":[0,1,0],"strokeWidth":0.1})",
         "add-shape",
         "line",
         {{"Rect", "[99.0 100.0 101.0 300.0]"}, {"L", "[100.0 100.0 100.0 300.0]"}, {"BS", "<</W 0.5/S/S>>"}}},
        {"add_ink_annotation",
         R"({"pageIndex":0,"paths":[[[10,20],[30,40]],[]],"color":[0,0,0],"width":2})",
         "draw-ink",
         "ink",
         {{"Rect", "[8.0 18.0 32.0 42.0]"}, {"InkList", "[[10.0 20.0 30.0 40.0][]]"}}},
        {"add_redaction_annotation",
         R"({"pageIndex":0,"rect":[300,600,500,640]})",
         "mark-redaction",
         "redaction",
         {{"Rect", "[300.0 600.0 500.0 640.0]"}, {"IC", "[0.0 0.0 0.0]"}, {"CA", "0.7"}}},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(h.call(c.command, c.args), "ok:null") << c.args;
        EXPECT_EQ(h.history()["undoLabel"], c.label) << c.args;
        const auto listed = h.annotations();
        ASSERT_EQ(listed.size(), n + 1) << c.args;
        EXPECT_EQ(listed[n]["annotation_type"], c.type) << c.args;
        const Dictionary a = h.annotation(n);
        for (const auto& [key, value] : c.entries) EXPECT_EQ(text_of(*a.find(key)), value) << c.args << " /" << key;
        EXPECT_NE(a.find("AP"), nullptr) << c.args;
        ++n;
    }
    EXPECT_EQ(h.annotations()[0]["contents"], "José");
    for (std::size_t i = 0; i < n; ++i) h.undo();
    EXPECT_EQ(h.annotations(), nlohmann::json::array());
}

TEST(AnnotationEdits, RefusalsLeaveTheDocumentAndHistoryAlone) {
    EditHarness h;
    df::TextDocOptions options;
    options.first_page_annots = {"<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>",
                                 "<< /Type /Annot /Subtype /Square /Rect [60 10 90 50] >>"};
    h.open_texts({"One", "Two", "Three"}, options);
    const auto before = h.bytes();
    const struct {
        const char* command;
        const char* args;
        std::string answer;
    } cases[] = {
        {"delete_annotation", R"({"annotationId":"x"})", err("Invalid annotation id: x")},
        {"delete_annotation", R"({"annotationId":"annot-p0-9"})", err("Annotation index 9 out of bounds (len 2)")},
        {"delete_annotation", R"({"annotationId":"annot-p1-0"})", err("Page 1 has no /Annots array")},
        {"update_annotation_color", R"({"annotationId":"annot-p3-0","color":[1,0,0]})", err("Page 3 not found")},
        {"add_ink_annotation", R"({"pageIndex":0,"paths":[],"color":[0,0,0],"width":1})",
         err("At least one stroke path is required")},
        {"add_shape_annotation", R"({"pageIndex":0,"rect":[1,1,9,9],"shapeType":"star","color":[0,0,0]})",
         err("Unknown shape type: star. Expected rect, circle, or line.")},
        {"add_shape_annotation", R"({"pageIndex":0,"rect":[1,1,9,9],"shapeType":"ellipse","color":[0,0,0]})",
         err("Unknown shape type: ellipse. Expected rect, circle, or line.")},
        {"update_annotation_rect", R"({"annotationId":"annot-p0-0","rect":[10,10,10.5,50]})",
         err("The annotation rectangle is too small")},
        {"add_comment_annotation", R"({"pageIndex":5,"x":1,"y":1,"text":"t"})",
         err("Failed to add annotation to page: page 6 out of range (document has 3 pages)")},
        {"add_redaction_annotation", R"({"pageIndex":3,"rect":[1,1,9,9]})",
         err("Failed to add redaction annotation to page: page 4 out of range (document has 3 pages)")},
        {"add_shape_annotation", R"({"pageIndex":0,"rect":[1,1,9],"shapeType":"rect","color":[0,0,0]})", ""},
    };
    for (const auto& c : cases) {
        const auto answer = h.call(c.command, c.args);
        if (c.answer.empty())
            EXPECT_TRUE(answer.starts_with("err:")) << answer;
        else
            EXPECT_EQ(answer, c.answer) << c.args;
        EXPECT_EQ(h.bytes(), before) << c.args;
        EXPECT_FALSE(h.history()["canUndo"].get<bool>()) << c.args;
    }
}

TEST(AnnotationEdits, MovingCarriesTheGeometryAndUndoRestoresTheBytes) {
    EditHarness h;
    h.open_texts({"One"});
    ASSERT_EQ(h.call("add_shape_annotation",
                     R"({"pageIndex":0,"rect":[100,100,200,150],"shapeType":"line","color":[0,0,0]})"),
              "ok:null");
    ASSERT_EQ(
        h.call("add_ink_annotation", R"({"pageIndex":0,"paths":[[[110,110],[190,140]]],"color":[0,0,0],"width":10})"),
        "ok:null");
    ASSERT_EQ(h.call("add_highlight_annotation", R"({"pageIndex":0,"rects":[[100,100,200,120]],"color":[1,1,0]})"),
              "ok:null");
    const struct {
        const char* id;
        const char* rect;
        const char* key;
        std::string moved;
    } cases[] = {
        // Moved by (+100, +50), then resized to twice the width.
        {"annot-p0-0", "[200,150,300,200]", "L", "[200.0 150.0 300.0 200.0]"},
        {"annot-p0-0", "[200,150,400,200]", "L", "[200.0 150.0 400.0 200.0]"},
        {"annot-p0-1", "[200,150,300,200]", "InkList", "[[210.0 160.0 290.0 190.0]]"},
        {"annot-p0-1", "[200,150,400,200]", "InkList", "[[220.0 160.0 380.0 190.0]]"},
        {"annot-p0-2", "[300,300,200,320]", "QuadPoints", "[200.0 320.0 300.0 320.0 200.0 300.0 300.0 300.0]"},
    };
    for (const auto& c : cases) {
        const auto before = h.bytes();
        ASSERT_EQ(h.call("update_annotation_rect", fmt::format(R"({{"annotationId":"{}","rect":{}}})", c.id, c.rect)),
                  "ok:null")
            << c.id << c.rect;
        EXPECT_EQ(h.history()["undoLabel"], "move-annotation");
        const std::size_t index = c.id[std::string_view(c.id).size() - 1] - '0';
        EXPECT_EQ(text_of(*h.annotation(index).find(c.key)), c.moved) << c.id << c.rect;
        h.undo();
        EXPECT_EQ(h.bytes(), before) << c.id << c.rect;
        ASSERT_EQ(h.call("redo_document").substr(0, 3), "ok:");
    }
    // The normalised rectangle is stored.
    EXPECT_EQ(text_of(*h.annotation(2).find("Rect")), "[200.0 300.0 300.0 320.0]");
    // Recolouring draws the appearance again in the new colour.
    ASSERT_EQ(h.call("update_annotation_color", R"({"annotationId":"annot-p0-0","color":[0,0,1]})"), "ok:null");
    EXPECT_EQ(h.history()["undoLabel"], "change-annotation-colour");
    EXPECT_EQ(text_of(*h.annotation(0).find("C")), "[0.0 0.0 1.0]");
    const auto ap = *h.annotation(0).find("AP")->if_dict()->find("N")->if_reference();
    const std::string content =
        *h.state->with_document([&](const OpenDocument& doc) -> std::expected<std::string, std::string> {
            const auto* s = (*doc.document().get_object(ap))->if_stream();
            return std::string(s->content.begin(), s->content.end());
        });
    EXPECT_NE(content.find("0.0 0.0 1.0 RG"), std::string::npos) << content;
}

TEST(AnnotationEdits, RemapByHand) {
    using folivane_lib::annot_write::remap;
    // (x - x0) * sx + tx0 with sx = 200 / 100; a source without height keeps sy = 1.
    EXPECT_EQ(remap(std::vector<float>{110, 100, 190, 100}, {100, 100, 200, 100}, {0, 0, 200, 50}),
              (std::vector<float>{20, 0, 180, 0}));
}

TEST(AnnotationEdits, DeletingANoteTakesItsPopUpAlong) {
    EditHarness h;
    df::TextDocOptions options;
    // Objects: 1 pages, 2 font, 3 the content, the annotations from 4 on.
    options.first_page_annots = {
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>",
        "<< /Type /Annot /Subtype /Text /Rect [60 60 84 84] /Contents (Note) /Popup 6 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [100 60 200 120] /Parent 5 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [300 60 400 120] >>",
    };
    h.open_texts({"One"}, options);
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_EQ(listed[1]["annotation_type"], "text");
    ASSERT_EQ(h.call("delete_annotation", R"({"annotationId":"annot-p0-1"})"), "ok:null");
    EXPECT_EQ(h.history()["undoLabel"], "delete-annotation");
    const auto after = h.annotations();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["annotation_type"], "square");
    EXPECT_EQ(after[1]["annotation_type"], "popup");
    EXPECT_EQ(after[1]["rect"]["x"], 300.0);
    // Neither object is left in the unsigned document.
    const auto objects =
        *h.state->with_document([](const OpenDocument& doc) -> std::expected<std::string, std::string> {
            std::string subtypes;
            for (const auto& [id, o] : doc.document().objects)
                if (const auto* d = o.if_dict(); d && d->find("Subtype")) subtypes += text_of(*d->find("Subtype"));
            return subtypes;
        });
    EXPECT_EQ(objects.find("/Text"), std::string::npos) << objects;
    EXPECT_EQ(objects.find("/Popup"), objects.rfind("/Popup")) << objects;
    h.undo();
    EXPECT_EQ(h.annotations(), listed);
}

// A grey picture, one byte a pixel, rows from the top: the page as our page
// images, pdftoppm and mutool show it.
struct GreyPage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> grey;
};

GreyPage grey_of_raw(const std::vector<std::uint8_t>& raw) {
    GreyPage g;
    g.width = raw[0] | raw[1] << 8 | raw[2] << 16 | std::size_t{raw[3]} << 24;
    g.height = raw[4] | raw[5] << 8 | raw[6] << 16 | std::size_t{raw[7]} << 24;
    for (std::size_t i = 8; i + 3 < raw.size(); i += 4)
        g.grey.push_back(static_cast<std::uint8_t>((raw[i] + raw[i + 1] + raw[i + 2]) / 3));
    return g;
}

GreyPage grey_of_pgm(const std::string& bytes) {
    GreyPage g;
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        fields.push_back(bytes.substr(start, at - start));
    }
    if (fields.size() < 4 || fields[0] != "P5") return g;
    g.width = std::stoul(fields[1]);
    g.height = std::stoul(fields[2]);
    g.grey.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes.end());
    return g;
}

// How the inside of [x0, y0, x1, y1] (points, y upwards, a 792-point page
// drawn at 72 dpi) looks `inset` points in from its edges: the share of
// pixels lighter than 200 and the share darker than 80.
std::pair<double, double> light_and_dark(const GreyPage& g, const std::array<int, 4>& r, int inset) {
    std::size_t light = 0;
    std::size_t dark = 0;
    std::size_t n = 0;
    for (int y = 792 - r[3] + inset; y < 792 - r[1] - inset; ++y) {
        for (int x = r[0] + inset; x < r[2] - inset; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * g.width + static_cast<std::size_t>(x);
            if (at >= g.grey.size()) continue;
            light += g.grey[at] > 200;
            dark += g.grey[at] < 80;
            ++n;
        }
    }
    return n ? std::pair{double(light) / double(n), double(dark) / double(n)} : std::pair{0.0, 0.0};
}

// An unapplied redaction mark shows what it covers, so the user can review it:
// the words stay readable under a dashed outline, in our page images and in
// other readers of the saved file, until the marks are applied.
TEST(AnnotationEdits, AnUnappliedRedactionMarkLeavesTheWordsUnderItReadable) {
    EditHarness h;
    h.open_texts({"SECRET"});
    // "SECRET" in 24-point Helvetica from (72, 700): about 72..160 wide.
    const std::array<int, 4> mark{60, 690, 180, 730};
    ASSERT_EQ(h.call("add_redaction_annotation", R"({"pageIndex":0,"rect":[60,690,180,730]})"), "ok:null");
    std::vector<std::pair<std::string, GreyPage>> views;
    const auto raw = *h.state->with_document([](const OpenDocument& doc) {
        return folivane_lib::pdf_session::render_page_raw_bytes(*doc.render_doc(), 0, 1);
    });
    views.emplace_back("page image", grey_of_raw(raw));
    folivane_test::TempDir dir("redaction-mark-look");
    const auto saved = dir.file("marked.pdf");
    {
        const std::string bytes = h.bytes();
        std::ofstream(saved, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto read_file = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (folivane_test::have_tool("pdftoppm")) {
        folivane_test::run_tool(
            fmt::format("pdftoppm -r 72 -gray -singlefile '{}' '{}'", saved.string(), dir.file("poppler").string()),
            folivane_test::Stderr::Discard);
        views.emplace_back("pdftoppm", grey_of_pgm(read_file(dir.file("poppler.pgm"))));
    }
    if (folivane_test::have_tool("mutool")) {
        folivane_test::run_tool(
            fmt::format("mutool draw -q -r 72 -c gray -o '{}' '{}' 1", dir.file("mupdf.pgm").string(), saved.string()),
            folivane_test::Stderr::Discard);
        views.emplace_back("mutool", grey_of_pgm(read_file(dir.file("mupdf.pgm"))));
    }
    for (const auto& [name, g] : views) {
        ASSERT_EQ(g.width, 612u) << name;
        const auto [light, dark] = light_and_dark(g, mark, 3);
        // The paper between the letters stays light and the letters dark.
        EXPECT_GT(light, 0.5) << name;
        EXPECT_GT(dark, 0.05) << name;
        // The edge is a dashed line: dark dashes with light gaps along the top.
        std::size_t dashes = 0;
        std::size_t gaps = 0;
        const std::size_t top = 792 - mark[3];
        for (int x = mark[0] + 2; x < mark[2] - 2; ++x) {
            const auto v = g.grey[top * g.width + static_cast<std::size_t>(x)];
            dashes += v < 160;
            gaps += v > 200;
        }
        EXPECT_GT(dashes, 20u) << name;
        EXPECT_GT(gaps, 10u) << name;
    }
}

}  // namespace

}  // namespace annotation_edit_commands_test
