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
#include "folivane_test/pdf_builder.hpp"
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

// ---- NoRotate annotations on turned pages ----------------------------------

// Pages of 300 x 400 points turned by 0, 90, 180 and 270 degrees (the half
// turn cropped), each with a note (/F 28: Print, NoZoom and NoRotate, as
// PDF/A conversion marks notes), a text box and a square (/F 20: Print and
// NoRotate) whose appearances fill their boxes red, green and blue; without
// `appearances` none of them has /AP, and readers draw them from their entries.
std::string no_rotate_pdf(bool appearances = true) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const std::array<std::string, 4> geometry{
        "/MediaBox [0 0 300 400]",
        "/MediaBox [0 0 300 400] /Rotate 90",
        "/MediaBox [0 0 300 400] /CropBox [20 10 290 390] /Rotate 180",
        "/MediaBox [0 0 300 400] /Rotate 270",
    };
    const auto fill = [&](const char* colour, int w, int h) {
        return b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 {} {}]", w, h),
                            fmt::format("{} rg 0 0 {} {} re f", colour, w, h));
    };
    const auto red = fill("1 0 0", 20, 20);
    const auto green = fill("0 1 0", 80, 20);
    const auto blue = fill("0 0 1", 50, 40);
    const auto ap = [&](std::uint32_t stream) { return appearances ? "/AP << /N " + b.ref(stream) + " >>" : ""; };
    std::string kids;
    for (const auto& entries : geometry) {
        const auto page = b.reserve();
        const auto note = b.add(
            "<< /Type /Annot /Subtype /Text /F 28 /Rect [140 200 160 220] /C [1 0 0] /Contents (A note) /Name "
            "/Comment " +
            ap(red) + " >>");
        const auto box = b.add(
            "<< /Type /Annot /Subtype /FreeText /F 20 /Rect [100 280 180 300] /C [0 1 0] /Contents (Moved) "
            "/DA (/Helv 10 Tf 0 1 0 rg) " +
            ap(green) + " >>");
        const auto square = b.add(
            "<< /Type /Annot /Subtype /Square /F 20 /Rect [120 100 170 140] /C [0 0 1] /IC [0 0 1] /BS << /W 2 >> " +
            ap(blue) + " >>");
        b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " " + entries + " /Annots [" + b.ref(note) + " " +
                        b.ref(box) + " " + b.ref(square) + "] >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

// An RGB picture of a displayed page at 72 dpi, rows from the top.
struct RgbPage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The box of the pixels strongly of one primary (0 red, 1 green, 2 blue), in
// points of the displayed page, y upwards; none when there are none.
std::optional<std::array<double, 4>> box_of(const RgbPage& p, int channel) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
            bool strong = true;
            for (int k = 0; k < 3; ++k) strong = strong && (k == channel ? px[k] > 200 : px[k] < 80);
            if (!strong) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    if (x1 < 0) return std::nullopt;
    return std::array<double, 4>{double(x0), double(p.height - y1), double(x1), double(p.height - y0)};
}

// Each page of the open document as our page images, mutool draw and
// pdftoppm show it (the peers from the saved bytes, when they are there).
std::vector<std::vector<std::pair<std::string, RgbPage>>> drawn_pages(EditHarness& h, std::uint32_t count) {
    std::vector<std::vector<std::pair<std::string, RgbPage>>> out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto raw = *h.state->with_document([&](const OpenDocument& doc) {
            return folivane_lib::pdf_session::render_page_raw_bytes(*doc.render_doc(), i, 1);
        });
        RgbPage ours;
        ours.width = static_cast<int>(raw[0] | raw[1] << 8 | raw[2] << 16 | std::size_t{raw[3]} << 24);
        ours.height = static_cast<int>(raw[4] | raw[5] << 8 | raw[6] << 16 | std::size_t{raw[7]} << 24);
        for (std::size_t k = 8; k + 3 < raw.size(); k += 4) ours.rgb.insert(ours.rgb.end(), &raw[k], &raw[k + 3]);
        out[i].emplace_back("ours", std::move(ours));
    }
    folivane_test::TempDir dir("no-rotate-annotations");
    const auto saved = dir.file("saved.pdf");
    folivane_test::write_file(saved, h.bytes());
    const auto add_peer = [&](const std::string& peer, std::uint32_t i, const std::filesystem::path& file) {
        const auto pnm = folivane_test::read_pnm(file);
        ASSERT_EQ(pnm.channels, 3) << peer << " page " << i;
        out[i].emplace_back(peer, RgbPage{pnm.width, pnm.height, {pnm.pixels.begin(), pnm.pixels.end()}});
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (folivane_test::have_tool("mutool")) {
            const auto file = dir.file(fmt::format("mu-{}.ppm", i));
            folivane_test::run_tool(
                fmt::format("mutool draw -q -r 72 -o '{}' '{}' {}", file.string(), saved.string(), i + 1),
                folivane_test::Stderr::Discard);
            add_peer("mutool", i, file);
        }
        if (folivane_test::have_tool("pdftoppm")) {
            const auto file = dir.file(fmt::format("pp-{}", i));
            folivane_test::run_tool(fmt::format("pdftoppm -cropbox -r 72 -singlefile -f {} -l {} '{}' '{}'", i + 1,
                                                i + 1, saved.string(), file.string()),
                                    folivane_test::Stderr::Discard);
            add_peer("pdftoppm", i, file.string() + ".ppm");
        }
    }
    return out;
}

std::array<double, 4> corners_of(const nlohmann::json& rect) {
    const double x = rect["x"], y = rect["y"], w = rect["width"], h = rect["height"];
    return {x, y, x + w, y + h};
}

// Annotations marked NoRotate stay upright on turned pages, pinned at the
// upper-left corner of their /Rect, as mutool draw and pdftoppm draw them:
// our page images draw them there too, the listing gives that upright box
// (where the selection stands and is hit), and a move or resize of that box
// stores the /Rect the peers then draw at the new place.
TEST(AnnotationEdits, NoRotateAnnotationsAreShownSelectedAndMovedUpright) {
    EditHarness h;
    h.open(odt::open_ok(odt::to_bytes(no_rotate_pdf())));
    constexpr std::uint32_t PAGES = 4;
    const std::array<std::array<double, 2>, 3> sizes{{{20, 20}, {80, 20}, {50, 40}}};
    const auto listing = h.annotations();
    ASSERT_EQ(listing.size(), 3 * PAGES);
    for (const auto& a : listing) {
        const std::size_t j = std::stoul(a["id"].get<std::string>().substr(std::string("annot-p0-").size()));
        EXPECT_NEAR(a["rect"]["width"].get<double>(), sizes[j][0], 0.01) << a["id"];
        EXPECT_NEAR(a["rect"]["height"].get<double>(), sizes[j][1], 0.01) << a["id"];
    }
    // Each box where every reader draws its colour (before the move, each
    // appearance fills it).
    const auto check_drawn = [&](const nlohmann::json& listed, const char* when) {
        const auto pages = drawn_pages(h, PAGES);
        for (std::uint32_t i = 0; i < PAGES; ++i) {
            for (const auto& [peer, picture] : pages[i]) {
                for (int j = 0; j < 3; ++j) {
                    SCOPED_TRACE(fmt::format("{}: page {}, annotation {}, by {}", when, i, j, peer));
                    const auto want = corners_of(listed[i * 3 + j]["rect"]);
                    const auto got = box_of(picture, j);
                    ASSERT_TRUE(got);
                    // A moved text box is drawn again as its text in green,
                    // inside its box; the other appearances fill theirs.
                    const bool text = j == 1 && std::string_view(when) == "moved";
                    for (std::size_t k = 0; k < 4; ++k) {
                        if (text)
                            EXPECT_TRUE(k < 2 ? (*got)[k] >= want[k] - 1 : (*got)[k] <= want[k] + 1) << "edge " << k;
                        else
                            EXPECT_NEAR((*got)[k], want[k], 1.0) << "edge " << k;
                    }
                    if (peer != "ours") {
                        const auto mine = box_of(pages[i][0].second, j);
                        ASSERT_TRUE(mine);
                        for (std::size_t k = 0; k < 4; ++k)
                            EXPECT_NEAR((*got)[k], (*mine)[k], text ? 2.0 : 1.0) << "ours, edge " << k;
                    }
                }
            }
        }
    };
    check_drawn(listing, "listed");

    // Each moved by (+25, -35) on the displayed page; the square is widened
    // by 20 as well.
    nlohmann::json wanted = listing;
    for (std::size_t n = 0; n < listing.size(); ++n) {
        auto r = corners_of(listing[n]["rect"]);
        r = {r[0] + 25, r[1] - 35, r[2] + 25 + (n % 3 == 2 ? 20 : 0), r[3] - 35};
        ASSERT_EQ(
            h.call("update_annotation_rect", nlohmann::json{{"annotationId", listing[n]["id"]}, {"rect", r}}.dump()),
            "ok:null")
            << listing[n]["id"];
        wanted[n]["rect"] = {{"x", r[0]}, {"y", r[1]}, {"width", r[2] - r[0]}, {"height", r[3] - r[1]}};
    }
    const auto moved = h.annotations();
    for (std::size_t n = 0; n < moved.size(); ++n) {
        const auto got = corners_of(moved[n]["rect"]);
        const auto want = corners_of(wanted[n]["rect"]);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.01) << moved[n]["id"] << " edge " << k;
    }
    // On the quarter-turned page (displayed x = user y, y = 300 - user x) the
    // note's upper-left corner (140, 220) is shown at (220, 160), moved to
    // (245, 125): user (175, 245), the corner of the stored /Rect.
    const Dictionary note =
        *h.state->with_document([&](const OpenDocument& doc) -> std::expected<Dictionary, std::string> {
            const auto& d = doc.document();
            const auto& page = **d.get_dictionary(d.get_pages().at(2));
            return **d.get_dictionary(*page.find("Annots")->if_array()->at(0).if_reference());
        });
    EXPECT_EQ(text_of(*note.find("Rect")), "[175.0 225.0 195.0 245.0]");
    check_drawn(wanted, "moved");
}

// Without appearances of their own, the drawings made from their entries
// stay upright at the same corner: the square where mutool and pdftoppm draw
// theirs, the note's icon and the text box's words inside their listed boxes
// (each reader has its own icon and face for those).
TEST(AnnotationEdits, NoRotateAnnotationsWithoutAppearancesStayUpright) {
    EditHarness h;
    h.open(odt::open_ok(odt::to_bytes(no_rotate_pdf(false))));
    constexpr std::uint32_t PAGES = 4;
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 3 * PAGES);
    const auto pages = drawn_pages(h, PAGES);
    for (std::uint32_t i = 0; i < PAGES; ++i) {
        for (const auto& [peer, picture] : pages[i]) {
            for (int j = 0; j < 3; ++j) {
                if (peer != "ours" && j != 2) continue;
                SCOPED_TRACE(fmt::format("page {}, annotation {}, by {}", i, j, peer));
                const auto want = corners_of(listed[i * 3 + j]["rect"]);
                const auto got = box_of(picture, j);
                ASSERT_TRUE(got);
                for (std::size_t k = 0; k < 4; ++k) {
                    if (j == 2)
                        EXPECT_NEAR((*got)[k], want[k], 1.0) << "edge " << k;
                    else
                        EXPECT_TRUE(k < 2 ? (*got)[k] >= want[k] - 1 : (*got)[k] <= want[k] + 1) << "edge " << k;
                }
            }
        }
    }
}

// ---- Links and redaction marks on turned pages ----------------------------

// The same four turned pages, each with two "words" drawn in user space (a
// green and a blue bar) under a redaction mark whose two quadrilaterals cover
// them, a NoRotate web link (/F 20) whose appearance fills its box red, and a
// NoRotate redaction mark with one quadrilateral along the top of its box.
// The marks draw nothing of their own (empty appearances), so that only the
// bars and the link are on the page.
std::string turned_marks_pdf() {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const std::array<std::string, 4> geometry{
        "/MediaBox [0 0 300 400]",
        "/MediaBox [0 0 300 400] /Rotate 90",
        "/MediaBox [0 0 300 400] /CropBox [20 10 290 390] /Rotate 180",
        "/MediaBox [0 0 300 400] /Rotate 270",
    };
    const auto words = b.add_stream("", "0 1 0 rg 40 60 60 12 re f 0 0 1 rg 40 40 40 12 re f");
    const auto nothing = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 60 40]", "");
    const auto red = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 60 20]", "1 0 0 rg 0 0 60 20 re f");
    std::string kids;
    for (const auto& entries : geometry) {
        const auto page = b.reserve();
        const auto mark = b.add(
            "<< /Type /Annot /Subtype /Redact /Rect [40 40 100 72] /QuadPoints [40 72 100 72 40 60 100 60 40 52 80 "
            "52 40 40 80 40] /AP << /N " +
            b.ref(nothing) + " >> >>");
        const auto link = b.add(
            "<< /Type /Annot /Subtype /Link /F 20 /Rect [150 300 210 320] /Border [0 0 0] /A << /S /URI /URI "
            "(https://example.org/) >> /AP << /N " +
            b.ref(red) + " >> >>");
        const auto upright = b.add(
            "<< /Type /Annot /Subtype /Redact /F 20 /Rect [150 100 210 140] /QuadPoints [150 140 210 140 150 128 210 "
            "128] /AP << /N " +
            b.ref(nothing) + " >> >>");
        b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " " + entries + " /Contents " + b.ref(words) +
                        " /Annots [" + b.ref(mark) + " " + b.ref(link) + " " + b.ref(upright) + "] >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

// The bounds of the quadrilateral `n` of a listed mark's "quad_points".
std::array<double, 4> quad_bounds(const nlohmann::json& points, std::size_t n) {
    std::array<double, 4> out{1e9, 1e9, -1e9, -1e9};
    for (std::size_t k = 0; k < 4; ++k) {
        const double x = points.at(n * 8 + 2 * k), y = points.at(n * 8 + 2 * k + 1);
        out = {std::min(out[0], x), std::min(out[1], y), std::max(out[2], x), std::max(out[3], y)};
    }
    return out;
}

// On turned pages a redaction mark's quadrilaterals are listed where the page
// shows the words they cover, and a NoRotate link is clicked where it is
// drawn upright: the boxes where our page images, mutool draw and pdftoppm
// draw the words and the link (mutool draws no links).
TEST(AnnotationEdits, TurnedPagesListQuadrilateralsAndLinksWhereDrawn) {
    EditHarness h;
    h.open(odt::open_ok(odt::to_bytes(turned_marks_pdf())));
    constexpr std::uint32_t PAGES = 4;
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 3 * PAGES);
    const auto links = ok_json(h.call("get_link_annotations"));
    ASSERT_EQ(links.size(), PAGES);
    const auto pages = drawn_pages(h, PAGES);
    for (std::uint32_t i = 0; i < PAGES; ++i) {
        const auto& mark = listed[i * 3];
        ASSERT_EQ(mark["quad_points"].size(), 16u);
        const std::array<std::array<double, 4>, 3> want{
            quad_bounds(mark["quad_points"], 0),
            quad_bounds(mark["quad_points"], 1),
            {links[i]["rect"][0], links[i]["rect"][1], links[i]["rect"][2], links[i]["rect"][3]}};
        // The link's hit box is also the one the annotation listing gives.
        const auto link_listed = corners_of(listed[i * 3 + 1]["rect"]);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(link_listed[k], want[2][k], 0.01) << "page " << i;
        for (const auto& [peer, picture] : pages[i]) {
            for (int colour : {1, 2, 0}) {
                if (colour == 0 && peer == "mutool") continue;
                SCOPED_TRACE(fmt::format("page {}, colour {}, by {}", i, colour, peer));
                const auto got = box_of(picture, colour);
                ASSERT_TRUE(got);
                const auto& box = want[colour == 0 ? 2 : colour - 1];
                for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*got)[k], box[k], 1.0) << "edge " << k;
            }
        }
        // The NoRotate mark's quadrilateral keeps its place in its upright
        // box: along its top, 12 points high.
        const auto& upright = listed[i * 3 + 2];
        const auto box = corners_of(upright["rect"]);
        const auto quad = quad_bounds(upright["quad_points"], 0);
        const std::array<double, 4> top{box[0], box[3] - 12, box[2], box[3]};
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(quad[k], top[k], 0.01) << "page " << i << " edge " << k;
    }
}

}  // namespace

}  // namespace annotation_edit_commands_test
