// The AcroForm commands through the dispatcher: the list and model answers
// byte for byte, fills with their undo steps and history events, the stored
// /V forms, the displayed page's space of widget rectangles, and the form
// lookups flattening shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_forms.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace form_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::StringFormat;

struct FormOptions {
    std::string crop_box;   // "" or "[x0 y0 x1 y1]"
    bool with_form = true;  // without: no /AcroForm at all
};

// One page with a text field "name", a multi-line text field "memo" with
// /MaxLen 3, a check box "agree" (appearances /Yes and /Off), a push button
// "go", an empty signature field "sig", a text field "huge" whose /DA size is
// infinite, and a text field "direct" written inside /Fields itself.
std::string form_pdf(const FormOptions& options = {}) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto on = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 0 12 12 re f");
    const auto off = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "");
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    const auto name = b.add("<< /FT /Tx /T (name) /Rect [150 650 350 670] /DA (/Helv 12 Tf 0 g)" + widget + " >>");
    const auto memo =
        b.add("<< /FT /Tx /T (memo) /Ff 4096 /MaxLen 3 /Rect [150 600 350 640] /DA (/Helv 10 Tf 0 g)" + widget + " >>");
    const auto agree = b.add("<< /FT /Btn /T (agree) /V /Off /AS /Off /Rect [150 560 162 572] /AP << /N << /Yes " +
                             b.ref(on) + " /Off " + b.ref(off) + " >> >>" + widget + " >>");
    const auto go = b.add("<< /FT /Btn /Ff 65536 /T (go) /Rect [150 520 200 540]" + widget + " >>");
    const auto sig = b.add("<< /FT /Sig /T (sig) /Rect [150 480 250 500]" + widget + " >>");
    const auto huge = b.add("<< /FT /Tx /T (huge) /Rect [150 440 350 460] /DA (/Helv inf Tf 0 g)" + widget + " >>");
    const std::string annots =
        b.ref(name) + " " + b.ref(memo) + " " + b.ref(agree) + " " + b.ref(go) + " " + b.ref(sig) + " " + b.ref(huge);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792]" +
                    (options.crop_box.empty() ? "" : " /CropBox " + options.crop_box) + " /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    std::string catalog = "<< /Type /Catalog /Pages " + b.ref(pages);
    if (options.with_form) {
        const auto form = b.add("<< /Fields [" + annots +
                                " << /FT /Tx /T (direct) /Rect [150 400 350 420] >>] /DA (/Helv 0 Tf 0 g) /DR << "
                                "/Font << /Helv " +
                                b.ref(font) + " >> >> >>");
        catalog += " /AcroForm " + b.ref(form);
    }
    b.trailer("/Root " + b.ref(b.add(catalog + " >>")));
    return b.build();
}

nlohmann::ordered_json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::ordered_json::parse(answer.substr(3)) : nlohmann::ordered_json();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Page `i` of `dir`'s in.pdf at 72 dpi as each peer present draws it (PPM
// files), by peer name.
std::vector<std::pair<std::string, std::filesystem::path>> peer_renders(const folivane_test::TempDir& dir,
                                                                        std::size_t i, bool mutool, bool pdftoppm) {
    std::vector<std::pair<std::string, std::filesystem::path>> drawn;
    if (mutool) {
        const auto out = dir.file(fmt::format("mu-{}.ppm", i));
        folivane_test::run_tool(
            fmt::format("mutool draw -q -r 72 -o '{}' '{}' {}", out.string(), dir.file("in.pdf").string(), i + 1),
            folivane_test::Stderr::Discard);
        drawn.emplace_back("mutool", out);
    }
    if (pdftoppm) {
        const auto out = dir.file(fmt::format("pp-{}", i));
        folivane_test::run_tool(fmt::format("pdftoppm -cropbox -r 72 -singlefile -f {} -l {} '{}' '{}'", i + 1, i + 1,
                                            dir.file("in.pdf").string(), out.string()),
                                folivane_test::Stderr::Discard);
        drawn.emplace_back("pdftoppm", out.string() + ".ppm");
    }
    return drawn;
}

struct FormHarness : Harness {
    explicit FormHarness(const std::string& pdf = form_pdf()) {
        register_document_commands(dispatcher);
        open(odt::open_ok(odt::to_bytes(pdf)));
    }
    nlohmann::ordered_json history() { return ok_json(call("get_document_history")); }
    // The stored /V of a field of the writable model, as bytes and form.
    std::optional<std::pair<std::string, StringFormat>> stored_v(std::string_view name) {
        auto v = state->with_document([&](const OpenDocument& doc) -> std::expected<Object, std::string> {
            const auto fields = folivane_forms::writeback::collect_fields(doc.document());
            if (!fields) return std::unexpected(fields.error().message());
            const auto* located = folivane_forms::writeback::find_located(*fields, name);
            if (!located) return std::unexpected(std::string("no field"));
            const auto dict = folivane_forms::writeback::field_dict(doc.document(), located->id);
            const Object* value = dict ? (*dict)->find("V") : nullptr;
            if (!value) return std::unexpected(std::string("no /V"));
            return *value;
        });
        if (!v || !v->if_string()) return std::nullopt;
        return std::pair{v->if_string()->bytes, v->if_string()->format};
    }
    // Only the "document-history" events since the last look.
    std::size_t history_events() {
        std::size_t n = 0;
        for (const auto& [event, payload] : handle->take()) n += event == "document-history";
        return n;
    }
};

TEST(FormCommands, ListAndModelAnswersAreTheRecordsByteForByte) {
    FormHarness h;
    const std::string fields = h.call("get_form_fields");
    // A field without value answers null; rectangles as shortest floats.
    EXPECT_NE(fields.find(R"({"name":"name","field_type":"text","value":null,"read_only":false,"required":false,)"
                          R"("options":[],"page_index":0,"rect":[150.0,650.0,350.0,670.0]})"),
              std::string::npos)
        << fields;
    EXPECT_NE(fields.find(R"({"name":"sig","field_type":"signature","value":null,)"), std::string::npos);
    EXPECT_NE(fields.find(R"({"name":"direct","field_type":"text","value":null,"read_only":false,"required":false,)"
                          R"("options":[],"page_index":null,"rect":[150.0,400.0,350.0,420.0]})"),
              std::string::npos)
        << fields;

    const std::string model = h.call("get_form_model");
    const std::string expected[] = {
        R"({"name":"go","kind":{"type":"pushButton"},"value":null,"selectedValues":null,"defaultValue":null,)"
        R"("tooltip":null,"readOnly":false,"required":false,"maxLen":null,"quadding":0,)"
        R"("da":{"fontName":"Helv","fontSize":0.0,"color":[0.0],"baseFont":"Helvetica"},"widgets":[{"pageIndex":0,)"
        R"("rect":[150.0,520.0,200.0,540.0],"onState":null,"appearanceState":null,"hidden":false,"rotation":0,)"
        R"("background":null}]})",
        R"({"name":"name","kind":{"type":"text","multiline":false,"comb":false,"password":false},"value":null,)",
        R"({"name":"memo","kind":{"type":"text","multiline":true,"comb":false,"password":false},"value":null,)"
        R"("selectedValues":null,"defaultValue":null,"tooltip":null,"readOnly":false,"required":false,"maxLen":3,)",
        R"({"name":"agree","kind":{"type":"checkbox","on_state":"Yes","checked":false},"value":"Off",)",
        R"("onState":"Yes","appearanceState":"Off","hidden":false,"rotation":0,"background":null})",
        R"({"name":"sig","kind":{"type":"signature"},"value":null,)",
        R"("da":{"fontName":"Helv","fontSize":null,"color":[0.0],"baseFont":"Helvetica"})",
    };
    for (const auto& e : expected) EXPECT_NE(model.find(e), std::string::npos) << e << "\n" << model;
}

TEST(FormCommands, RecordsWriteEveryKindAndNullForNonFiniteNumbers) {
    using namespace folivane_lib::commands;
    FormFieldModelDto combo;
    combo.name = "c";
    combo.kind = {form_kind::ComboBox{true, {{"e", "Shown"}}}};
    combo.selected_values = std::vector<std::string>{"e"};
    combo.da = {std::nullopt, 0.5f, {1, 0, 0}, std::nullopt};
    combo.widgets = {{std::nullopt, {1, 2, 3, 4}, "On", std::nullopt, true, 270, std::vector<float>{1, 0.5f, 0}}};
    EXPECT_EQ(combo.to_json().dump(),
              R"({"name":"c","kind":{"type":"comboBox","editable":true,"options":[{"export":"e","display":"Shown"}]},)"
              R"("value":null,"selectedValues":["e"],"defaultValue":null,"tooltip":null,"readOnly":false,)"
              R"("required":false,"maxLen":null,"quadding":0,"da":{"fontName":null,"fontSize":0.5,)"
              R"("color":[1.0,0.0,0.0],"baseFont":null},"widgets":[{"pageIndex":null,"rect":[1.0,2.0,3.0,4.0],)"
              R"("onState":"On","appearanceState":null,"hidden":true,"rotation":270,"background":[1.0,0.5,0.0]}]})");
    EXPECT_EQ((FormFieldKindDto{form_kind::ListBox{true, {}}}.to_json().dump()),
              R"({"type":"listBox","multi_select":true,"options":[]})");
    EXPECT_EQ((FormFieldKindDto{form_kind::RadioGroup{{"A", "B"}}}.to_json().dump()),
              R"({"type":"radioGroup","options":["A","B"]})");
    EXPECT_EQ((DaInfoDto{"F", std::numeric_limits<float>::infinity(), {}, "ZapfDingbats"}.to_json().dump()),
              R"({"fontName":"F","fontSize":null,"color":[],"baseFont":"ZapfDingbats"})");
    FormFieldInfo info{"a.b", "choice", "x, y", true, true, {{"1", "One"}}, 2, std::array<float, 4>{0.1f, 0, 1, 1}};
    EXPECT_EQ(info.to_json().dump(),
              R"({"name":"a.b","field_type":"choice","value":"x, y","read_only":true,"required":true,)"
              R"("options":[{"export":"1","display":"One"}],"page_index":2,"rect":[0.1,0.0,1.0,1.0]})");
    EXPECT_EQ((FormCalcReport{{{"t", "3"}}, {{"", "bad"}}, {}, std::nullopt}.to_json().dump()),
              R"({"updated":[{"name":"t","value":"3"}],"failed":[{"name":"","message":"bad"}],"stopped":[]})");
}

TEST(FormCommands, ADocumentWithoutAcroFormAnswersEmptyLists) {
    FormHarness h(form_pdf({.crop_box = "", .with_form = false}));
    EXPECT_EQ(h.call("get_form_fields"), "ok:[]");
    EXPECT_EQ(h.call("get_form_model"), "ok:[]");
    EXPECT_EQ(h.call("set_form_field_value", R"({"request":{"name":"name","value":"x"}})"),
              err("Document has no form fields"));
}

// NoRotate widgets (/F 20: Print and NoRotate), a text field drawn red and
// a check box drawn blue, on pages turned by 0, 90, 180 and 270 degrees (one
// of them cropped): viewers keep them upright, pinned at the upper-left
// corner of their /Rect, so their controls are upright boxes of the
// rectangle's size there, their text unturned, where mutool draw and
// pdftoppm draw the appearances.
TEST(FormCommands, NoRotateWidgetsStayUprightOnTurnedPages) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const std::array<std::string, 4> geometry{
        "/MediaBox [0 0 300 400] /Rotate 90",
        "/MediaBox [0 0 300 400] /CropBox [20 10 290 390] /Rotate 180",
        "/MediaBox [0 0 300 400] /Rotate 270",
        "/MediaBox [0 0 300 400]",
    };
    const auto red = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 120 30]", "1 0 0 rg 0 0 120 30 re f");
    const auto blue = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
    std::string kids, fields;
    for (std::size_t i = 0; i < geometry.size(); ++i) {
        const auto page = b.reserve();
        const auto text =
            b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t" + std::to_string(i) + ") /F 20 /P " + b.ref(page) +
                  " /Rect [160 250 280 280] /DA (/Helv 12 Tf 0 g) /AP << /N " + b.ref(red) + " >> >>");
        const auto check = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (c" + std::to_string(i) +
                                 ") /V /Yes /AS /Yes /F 20 /P " + b.ref(page) +
                                 " /Rect [150 100 170 120] /AP << /N << /Yes " + b.ref(blue) + " >> >> >>");
        b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " " + geometry[i] + " /Annots [" + b.ref(text) + " " +
                        b.ref(check) + "] >>");
        kids += b.ref(page) + " ";
        fields += b.ref(text) + " " + b.ref(check) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm << /Fields [" + fields +
                                     "] >> >>")));
    const std::string pdf = b.build();

    FormHarness h(pdf);
    const auto model = ok_json(h.call("get_form_model"));
    ASSERT_EQ(model.size(), 8u);
    // field name → [rect, rotation] as the model gives them.
    std::map<std::string, std::pair<std::array<double, 4>, int>> got;
    for (const auto& field : model)
        got[field["name"].get<std::string>()] = {field["widgets"][0]["rect"].get<std::array<double, 4>>(),
                                                 field["widgets"][0]["rotation"].get<int>()};
    for (const auto& [name, place] : got) {
        EXPECT_EQ(place.second, 0) << name;
        const auto& r = place.first;
        EXPECT_NEAR(r[2] - r[0], name[0] == 't' ? 120 : 20, 0.01) << name;
        EXPECT_NEAR(r[3] - r[1], name[0] == 't' ? 30 : 20, 0.01) << name;
    }

    const bool mutool = folivane_test::have_tool("mutool");
    const bool pdftoppm = folivane_test::have_tool("pdftoppm");
    if (!mutool && !pdftoppm) GTEST_SKIP() << "mutool or pdftoppm is needed";
    folivane_test::TempDir dir("no-rotate-widgets");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    for (std::size_t i = 0; i < geometry.size(); ++i) {
        const auto drawn = peer_renders(dir, i, mutool, pdftoppm);
        for (const auto& [peer, file] : drawn) {
            const auto pnm = folivane_test::read_pnm(file);
            ASSERT_EQ(pnm.channels, 3);
            // The box of the pixels of one colour (0 red, 2 blue), y upwards.
            const auto box_of = [&](int channel) {
                int x0 = pnm.width, y0 = pnm.height, x1 = -1, y1 = -1;
                for (int y = 0; y < pnm.height; ++y)
                    for (int x = 0; x < pnm.width; ++x) {
                        bool strong = true;
                        for (int k = 0; k < 3; ++k)
                            strong = strong && (k == channel ? pnm.at(x, y, k) > 200 : pnm.at(x, y, k) < 80);
                        if (!strong) continue;
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x + 1);
                        y1 = std::max(y1, y + 1);
                    }
                return std::array<double, 4>{double(x0), double(pnm.height - y1), double(x1), double(pnm.height - y0)};
            };
            for (const auto& [prefix, channel] : {std::pair{'t', 0}, std::pair{'c', 2}}) {
                const std::string name = prefix + std::to_string(i);
                SCOPED_TRACE(fmt::format("{} by {}", name, peer));
                const auto want = box_of(channel);
                for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[name].first[k], want[k], 1.0) << "edge " << k;
            }
        }
    }
}

TEST(FormCommands, WidgetRectanglesAreInTheDisplayedPagesSpace) {
    FormHarness h(form_pdf({.crop_box = "[100 100 500 700]", .with_form = true}));
    const auto model = ok_json(h.call("get_form_model"));
    for (const auto& field : model) {
        if (field["name"] != "name") continue;
        EXPECT_EQ(field["widgets"][0]["rect"].dump(), "[50.0,550.0,250.0,570.0]");
    }
    const auto fields = ok_json(h.call("get_form_fields"));
    EXPECT_EQ(fields[0]["rect"].dump(), "[50.0,550.0,250.0,570.0]");
}

// One text widget listed by four pages of different geometry (as pages
// sharing one annotation array): each page draws its /Rect in that page's
// own user space, so the model gives each listing page the place and turn
// it shows the widget at. Its own page is turned a quarter
// counterclockwise; the others are plain, turned a quarter clockwise with a
// crop box that moves the origin, and of a media box starting at y 100.
// Where mutool draw and pdftoppm draw the widget's red appearance on each
// page is where the model must put it.
TEST(FormCommands, AWidgetListedByOtherPagesIsPlacedInEachPagesOwnSpace) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const std::array<std::uint32_t, 4> page{b.reserve(), b.reserve(), b.reserve(), b.reserve()};
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto look = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 140 30] /Resources << /Font << /Helv " + b.ref(font) + " >> >>",
        "1 0 0 rg 0 0 140 30 re f BT /Helv 12 Tf 0 g 4 10 Td (Shared) Tj ET");
    const auto widget =
        b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (shared) /V (Shared) /F 4 /P " + b.ref(page[0]) +
              " /Rect [60 300 200 330] /DA (/Helv 12 Tf 0 g) /AP << /N " + b.ref(look) + " >> >>");
    const std::array<std::string, 4> geometry{
        "/MediaBox [0 0 300 400] /Rotate 270",
        "/MediaBox [0 0 300 400]",
        "/MediaBox [0 0 300 400] /CropBox [40 20 280 380] /Rotate 90",
        "/MediaBox [0 100 300 500]",
    };
    std::string kids;
    for (std::size_t i = 0; i < page.size(); ++i) {
        b.set(page[i],
              "<< /Type /Page /Parent " + b.ref(pages) + " " + geometry[i] + " /Annots [" + b.ref(widget) + "] >>");
        kids += b.ref(page[i]) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    const auto form = b.add("<< /Fields [" + b.ref(widget) + "] /DR << /Font << /Helv " + b.ref(font) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    const std::string pdf = b.build();

    FormHarness h(pdf);
    const auto model = ok_json(h.call("get_form_model"));
    ASSERT_EQ(model.size(), 1u);
    const auto& w = model[0]["widgets"][0];
    EXPECT_EQ(w["pageIndex"], 0);
    EXPECT_EQ(w["otherPages"].dump(), "[1,2,3]");
    ASSERT_TRUE(w.contains("otherPlaces")) << w.dump();
    // pageIndex → [rect, rotation] as the model gives them.
    std::map<int, std::pair<std::array<double, 4>, int>> got;
    got[0] = {w["rect"].get<std::array<double, 4>>(), w["rotation"].get<int>()};
    for (const auto& place : w["otherPlaces"])
        got[place["pageIndex"].get<int>()] = {place["rect"].get<std::array<double, 4>>(), place["rotation"].get<int>()};
    // The text reads down the page turned clockwise, up the one turned the
    // other way.
    const std::map<int, int> turns{{0, 90}, {1, 0}, {2, 270}, {3, 0}};
    ASSERT_EQ(got.size(), 4u);
    for (const auto& [index, turn] : turns) EXPECT_EQ(got[index].second, turn) << "page " << index;

    const bool mutool = folivane_test::have_tool("mutool");
    const bool pdftoppm = folivane_test::have_tool("pdftoppm");
    if (!mutool && !pdftoppm) GTEST_SKIP() << "mutool or pdftoppm is needed";
    folivane_test::TempDir dir("shared-widget-places");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto drawn = peer_renders(dir, i, mutool, pdftoppm);
        for (const auto& [peer, file] : drawn) {
            SCOPED_TRACE(fmt::format("page {} by {}", i, peer));
            const auto pnm = folivane_test::read_pnm(file);
            ASSERT_EQ(pnm.channels, 3);
            int x0 = pnm.width, y0 = pnm.height, x1 = -1, y1 = -1;
            for (int y = 0; y < pnm.height; ++y)
                for (int x = 0; x < pnm.width; ++x)
                    if (pnm.at(x, y, 0) > 200 && pnm.at(x, y, 1) < 80 && pnm.at(x, y, 2) < 80) {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x + 1);
                        y1 = std::max(y1, y + 1);
                    }
            ASSERT_GE(x1, 0) << "no red drawn";
            // The peer's pixels run from the top; the model's y upwards.
            const std::array<double, 4> want{double(x0), double(pnm.height - y1), double(x1), double(pnm.height - y0)};
            for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[int(i)].first[k], want[k], 1.0) << "edge " << k;
        }
    }
}

// The front end shows a symbol font's codes as the characters the page
// draws and covers a widget with its own background: the model names the
// base font of the /DR font the /DA names (by any resource name, an inline
// /DR or font), none for a name the /DR lacks, and each widget's /MK /BG
// when it has 1, 3 or 4 components.
TEST(FormCommands, TheModelNamesTheFormFontsBaseFontAndEachWidgetsBackground) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto dingbats = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    const auto tick =
        b.add("<< /FT /Tx /T (tick) /V (4) /Rect [10 10 60 30] /DA (/ZaDb 12 Tf 0 g) /MK << /BG [1 1 0.5] >>" + widget +
              " >>");
    const auto marks =
        b.add("<< /FT /Tx /T (marks) /Rect [10 40 60 60] /DA (/F3 12 Tf 0 g) /MK << /BG [0.5] >>" + widget + " >>");
    const auto greek =
        b.add("<< /FT /Tx /T (greek) /Rect [10 70 60 90] /DA (/Symb 12 Tf 0 g) /MK << /BG [1 0] >>" + widget + " >>");
    const auto plain = b.add("<< /FT /Tx /T (plain) /Rect [10 100 60 120] /DA (/Gone 12 Tf 0 g)" + widget + " >>");
    // Names the appearances take as Symbol go to the overlay as "Symbol";
    // Symbol-Bold is a Latin face and keeps its own name.
    const auto windows = b.add("<< /FT /Tx /T (windows) /Rect [10 130 60 150] /DA (/SyMT 12 Tf 0 g)" + widget + " >>");
    const auto latin = b.add("<< /FT /Tx /T (latin) /Rect [10 160 60 180] /DA (/SyBo 12 Tf 0 g)" + widget + " >>");
    const std::string annots = b.ref(tick) + " " + b.ref(marks) + " " + b.ref(greek) + " " + b.ref(plain) + " " +
                               b.ref(windows) + " " + b.ref(latin);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 200 200] /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto form =
        b.add("<< /Fields [" + annots + "] /DR << /Font << /ZaDb " + b.ref(dingbats) + " /F3 " + b.ref(dingbats) +
              " /Symb << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
              " /SyMT << /Type /Font /Subtype /TrueType /BaseFont /SymbolMT >>"
              " /SyBo << /Type /Font /Subtype /Type1 /BaseFont /Symbol-Bold >> >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());
    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const auto& field : ok_json(h.call("get_form_model")))
        got[field["name"]] = {field["da"]["baseFont"].dump(), field["widgets"][0]["background"].dump()};
    const std::map<std::string, std::pair<std::string, std::string>> want = {
        {"tick", {R"("ZapfDingbats")", "[1.0,1.0,0.5]"}},
        {"marks", {R"("ZapfDingbats")", "[0.5]"}},
        {"greek", {R"("Symbol")", "null"}},
        {"plain", {"null", "null"}},
        {"windows", {R"("Symbol")", "null"}},
        {"latin", {R"("Symbol-Bold")", "null"}},
    };
    EXPECT_EQ(got, want);
}

TEST(FormCommands, EveryKindFillsAsOneUndoStepAndUndoRestoresTheModel) {
    FormHarness h;
    const std::string before = h.call("get_form_model");
    struct Case {
        std::string request, field, value;
    };
    const Case cases[] = {
        {R"({"kind":"text","name":"name","value":"Ada"})", "name", R"("Ada")"},
        {R"({"kind":"checkbox","name":"agree","checked":true})", "agree", R"("Yes")"},
        {R"(["text","memo","abc"])", "memo", R"("abc")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        h.history_events();
        EXPECT_EQ(h.call("set_form_value", R"({"request":)" + c.request + "}"),
                  R"(ok:{"updated":[],"failed":[],"stopped":[],"fieldsChanged":1,"widgetsChanged":1})");
        EXPECT_EQ(h.history_events(), 1u);
        EXPECT_EQ(h.history()["undoLabel"], "fill-field");
        for (const auto& f : ok_json(h.call("get_form_fields"))) {
            if (f["name"] == c.field) {
                EXPECT_EQ(f["value"].dump(), c.value);
            }
        }
        EXPECT_EQ(ok_json(h.call("undo_document"))["applied"], true);
        EXPECT_EQ(h.call("get_form_model"), before);
    }
}

// A fill drawn in a stand-in for the font its /DA names says so beside its
// success: an embedded subset cannot draw new text; an embedded font whose
// encoding has no code for a character of the value cannot show it (the
// list box's rows take the same rule); a value the named font draws, or
// whose stand-in the viewer would draw the font as anyway, tells nothing
// and the answer keeps its shape.
TEST(FormCommands, AFillDrawnInAStandInForItsFontSaysSo) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const auto program = b.add_stream("/Length1 4", "true");
    const auto font = [&](const std::string& base) {
        return b.add("<< /Type /Font /Subtype /TrueType /BaseFont /" + base +
                     " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" + widths +
                     "] /FontDescriptor << /Type /FontDescriptor /FontName /" + base + " /Flags 32 /FontFile2 " +
                     b.ref(program) + " >> >>");
    };
    const auto subset = font("ABCDEF+ArialMT");
    const auto whole = font("ArialMT");
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    const auto cut = b.add("<< /FT /Tx /T (cut) /Rect [10 10 200 30] /DA (/Sub 10 Tf 0 g)" + widget + " >>");
    const auto arial = b.add("<< /FT /Tx /T (arial) /Rect [10 40 200 60] /DA (/Ar 10 Tf 0 g)" + widget + " >>");
    const auto plain = b.add("<< /FT /Tx /T (plain) /Rect [10 70 200 90] /DA (/Helv 10 Tf 0 g)" + widget + " >>");
    const auto list = b.add("<< /FT /Ch /T (list) /Opt [(Ada) (\\327mega)] /Rect [10 100 200 140] /DA (/Ar 10 Tf 0 g)" +
                            widget + " >>");
    const std::string annots = b.ref(cut) + " " + b.ref(arial) + " " + b.ref(plain) + " " + b.ref(list);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 300 300] /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto form = b.add("<< /Fields [" + annots + "] /DR << /Font << /Sub " + b.ref(subset) + " /Ar " +
                            b.ref(whole) + " /Helv " + b.ref(helvetica) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());
    struct Case {
        std::string request;
        std::string warnings;  // the answer's "warnings", "" when it has none
    };
    const Case cases[] = {
        {R"({"kind":"text","name":"cut","value":"Ada"})",
         R"([{"code":"form-font-unusable","message":"The font ABCDEF+ArialMT of field 'cut' cannot draw new text; the value is drawn in Helvetica.","params":{"field":"cut","font":"ABCDEF+ArialMT","face":"Helvetica"}}])"},
        {R"({"kind":"text","name":"arial","value":"Ada"})", ""},
        {R"({"kind":"text","name":"arial","value":"\u03a9"})",
         R"([{"code":"form-font-lacks-characters","message":"The font ArialMT of field 'arial' cannot show every character of the value; the value is drawn in LiberationSans.","params":{"field":"arial","font":"ArialMT","face":"LiberationSans"}}])"},
        {R"({"kind":"text","name":"plain","value":"\u03a9"})", ""},
        // The rows' × has no width in the font: every row in Helvetica.
        {R"({"kind":"choice","name":"list","value":"Ada"})",
         R"([{"code":"form-font-lacks-characters","message":"The font ArialMT of field 'list' cannot show every character of the value; the value is drawn in Helvetica.","params":{"field":"list","font":"ArialMT","face":"Helvetica"}}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto answer = ok_json(h.call("set_form_value", R"({"request":)" + c.request + "}"));
        EXPECT_EQ(answer.contains("warnings") ? answer["warnings"].dump() : "", c.warnings);
        // The keys callers read stay where they were.
        EXPECT_EQ(answer["fieldsChanged"], 1);
        EXPECT_TRUE(answer["updated"].is_array());
    }
}

// The symbol fonts draw a value in their own glyphs: characters that are
// glyphs of the font ("\u03b1", "\u2714") as those, others as the codes they
// are ("Hello" as Greek letters in Symbol, "4" as the check mark in
// ZapfDingbats, as other viewers draw such values); the fill says so for
// the latter, and for a value the font has nothing of, drawn in the
// stand-in. A /DR font held inline takes the same rule as one referred
// to: kept whole it draws the value itself and tells nothing; a subset is
// unusable. Both fill commands tell the same; the plain one answers null
// when there is nothing to tell. pdffonts sees the inline font in the
// saved appearance, pdftotext the Greek letters Symbol draws, and qpdf finds
// the file sound.
TEST(FormCommands, AFillInASymbolFontOrAnInlineResourceFontSaysWhatItDraws) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const auto inline_font = [&](const std::string& base) {
        return "<< /Type /Font /Subtype /TrueType /BaseFont /" + base +
               " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>";
    };
    const auto symbol = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    const auto sym = b.add("<< /FT /Tx /T (sym) /Rect [10 10 200 30] /DA (/Sy 10 Tf 0 g)" + widget + " >>");
    const auto dings = b.add("<< /FT /Tx /T (dings) /Rect [10 40 200 60] /DA (/ZaDb 10 Tf 0 g)" + widget + " >>");
    const auto whole = b.add("<< /FT /Tx /T (inline) /Rect [10 70 200 90] /DA (/Geo 10 Tf 0 g)" + widget + " >>");
    const auto cut = b.add("<< /FT /Tx /T (cut) /Rect [10 100 200 120] /DA (/Sub 10 Tf 0 g)" + widget + " >>");
    const std::string annots = b.ref(sym) + " " + b.ref(dings) + " " + b.ref(whole) + " " + b.ref(cut);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 300 300] /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto form = b.add("<< /Fields [" + annots + "] /DR << /Font << /Sy " + b.ref(symbol) + " /Geo " +
                            inline_font("Georgia") + " /Sub " + inline_font("ABCDEF+Georgia") + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());
    const auto told = [](std::string code, std::string message, std::string field, std::string font, std::string face) {
        return nlohmann::ordered_json::array({{{"code", code},
                                               {"message", message},
                                               {"params", {{"field", field}, {"font", font}, {"face", face}}}}})
            .dump();
    };
    struct Case {
        std::string command;
        std::string request;
        std::string warnings;  // the answer's "warnings", "" when it has none
    };
    const Case cases[] = {
        {"set_form_value", R"({"kind":"text","name":"sym","value":"\u03b1\u03b2 = 12"})", ""},
        // Nothing of the value in Symbol: all of it in the stand-in.
        {"set_form_value", R"({"kind":"text","name":"sym","value":"\u0141"})",
         told("form-font-lacks-characters",
              "The font Symbol of field 'sym' cannot show every character of the value; the value is drawn in "
              "LiberationSans.",
              "sym", "Symbol", "LiberationSans")},
        {"set_form_value", R"({"kind":"text","name":"sym","value":"Hello"})",
         told("form-font-draws-symbols",
              "The font Symbol of field 'sym' shows some characters of the value as its own symbols.", "sym", "Symbol",
              "Symbol")},
        {"set_form_value", R"({"kind":"text","name":"dings","value":"\u2714"})", ""},
        // No resource of the name: the font is the one the name means.
        {"set_form_field_value", R"({"name":"dings","value":"4"})",
         told("form-font-draws-symbols",
              "The font ZapfDingbats of field 'dings' shows some characters of the value as its own symbols.", "dings",
              "ZapfDingbats", "ZapfDingbats")},
        {"set_form_value", R"({"kind":"text","name":"inline","value":"Ada"})", ""},
        {"set_form_value", R"({"kind":"text","name":"inline","value":"\u03a9"})",
         told("form-font-lacks-characters",
              "The font Georgia of field 'inline' cannot show every character of the value; the value is drawn in "
              "LiberationSans.",
              "inline", "Georgia", "LiberationSans")},
        {"set_form_field_value", R"({"name":"cut","value":"Ada"})",
         told("form-font-unusable",
              "The font ABCDEF+Georgia of field 'cut' cannot draw new text; the value is drawn in Helvetica.", "cut",
              "ABCDEF+Georgia", "Helvetica")},
        {"set_form_field_value", R"({"name":"inline","value":"Bo"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.request);
        const std::string answer = h.call(c.command, R"({"request":)" + c.request + "}");
        if (c.command == "set_form_field_value" && c.warnings.empty()) {
            // The plain fill's answer as it ever was.
            EXPECT_EQ(answer, "ok:null");
            continue;
        }
        const auto json = ok_json(answer);
        EXPECT_EQ(json.contains("warnings") ? json["warnings"].dump() : "", c.warnings);
        if (c.command == "set_form_value") {
            EXPECT_EQ(json["fieldsChanged"], 1);
        }
    }

    const bool pdffonts = folivane_test::have_tool("pdffonts");
    const bool pdftotext = folivane_test::have_tool("pdftotext");
    const bool qpdf = folivane_test::have_tool("qpdf");
    if (!pdffonts || !pdftotext || !qpdf) GTEST_SKIP() << "pdffonts, pdftotext and qpdf are needed";
    const auto bytes = h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<odt::Bytes, std::string> { return doc.view_bytes(); });
    ASSERT_TRUE(bytes);
    folivane_test::TempDir dir("symbol-inline");
    const auto saved = dir.file("saved.pdf");
    folivane_test::write_file(saved, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const auto check = odt::run_qpdf({"--check", saved.string()});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // The font lines: name, type, encoding, embedded...; the inline Georgia
    // draws "Bo" itself, the subset's field is drawn in Helvetica.
    const auto fonts = folivane_test::run_tool("pdffonts '" + saved.string() + "'", folivane_test::Stderr::Discard);
    std::vector<std::string> names;
    std::istringstream lines(fonts.output);
    for (std::string line; std::getline(lines, line);)
        if (const auto end = line.find(' '); !line.starts_with("name") && !line.starts_with("---") && end != 0)
            names.push_back(line.substr(0, end));
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Georgia", "Helvetica", "Symbol", "ZapfDingbats"})) << fonts.output;
    const auto text = folivane_test::run_tool("pdftotext '" + saved.string() + "' -", folivane_test::Stderr::Discard);
    EXPECT_NE(text.output.find("\u0397\u03b5\u03bb\u03bb\u03bf"), std::string::npos) << text.output;  // Ηελλο
}

// The calculations a fill sets off tell the stand-ins of the fields they
// draw anew, by those fields' names, after the fill's own word: A (in an
// inline Georgia) is copied into Sym (Symbol), Cut (a subset) and Plain
// (Helvetica). Both fill commands tell the same; a fill that changes no
// calculated value tells nothing of them.
TEST(FormCommands, ACalculatedValueDrawnInAStandInIsToldWithTheFill) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const std::string widget = " /Type /Annot /Subtype /Widget /F 4 /P " + b.ref(page);
    const std::string copy_a = R"( /AA << /C << /S /JavaScript /JS (event.value = getField\("A"\).value) >> >>)";
    const auto a = b.add("<< /FT /Tx /T (A) /Rect [10 10 200 30] /DA (/Geo 10 Tf 0 g)" + widget + " >>");
    const auto sym = b.add("<< /FT /Tx /T (Sym) /Rect [10 40 200 60] /DA (/Sy 10 Tf 0 g)" + widget + copy_a + " >>");
    const auto cut = b.add("<< /FT /Tx /T (Cut) /Rect [10 70 200 90] /DA (/Sub 10 Tf 0 g)" + widget + copy_a + " >>");
    const auto plain =
        b.add("<< /FT /Tx /T (Plain) /Rect [10 100 200 120] /DA (/Helv 10 Tf 0 g)" + widget + copy_a + " >>");
    const std::string annots = b.ref(a) + " " + b.ref(sym) + " " + b.ref(cut) + " " + b.ref(plain);
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 300 300] /Annots [" + annots + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto form =
        b.add("<< /Fields [" + annots +
              "] /DR << /Font << /Sy << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> /Helv << /Type /Font /Subtype "
              "/Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /Sub << /Type /Font /Subtype /Type1 /BaseFont "
              "/ABCDEF+Georgia >> /Geo << /Type /Font /Subtype /TrueType /BaseFont /Georgia /Encoding /WinAnsiEncoding "
              "/FirstChar 32 /LastChar 126 /Widths [" +
              widths + "] >> >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());
    ASSERT_TRUE(h.state
                    ->with_document_mut([](OpenDocument& doc) -> std::expected<bool, std::string> {
                        doc.set_scripts_allowed(true);
                        return true;
                    })
                    .has_value());
    const auto told = [](std::string code, std::string message, std::string field, std::string font, std::string face) {
        return nlohmann::ordered_json{
            {"code", code}, {"message", message}, {"params", {{"field", field}, {"font", font}, {"face", face}}}};
    };
    const auto symbols = told("form-font-draws-symbols",
                              "The font Symbol of field 'Sym' shows some characters of the value as its own symbols.",
                              "Sym", "Symbol", "Symbol");
    const auto unusable =
        told("form-font-unusable",
             "The font ABCDEF+Georgia of field 'Cut' cannot draw new text; the value is drawn in Helvetica.", "Cut",
             "ABCDEF+Georgia", "Helvetica");
    struct Case {
        std::string command;
        std::string request;
        nlohmann::ordered_json warnings;  // null when the answer has none
    };
    const Case cases[] = {
        {"set_form_value", R"({"kind":"text","name":"A","value":"Hello"})",
         nlohmann::ordered_json::array({symbols, unusable})},
        // The same value again: no calculated value changes.
        {"set_form_value", R"({"kind":"text","name":"A","value":"Hello"})", nullptr},
        // Georgia lacks α and Symbol has it: the fill's own word first; Cut
        // is drawn in the face beyond WinAnsi.
        {"set_form_value", R"({"kind":"text","name":"A","value":"\u03b1"})",
         nlohmann::ordered_json::array(
             {told("form-font-lacks-characters",
                   "The font Georgia of field 'A' cannot show every character of the value; the value is drawn in "
                   "LiberationSans.",
                   "A", "Georgia", "LiberationSans"),
              told("form-font-unusable",
                   "The font ABCDEF+Georgia of field 'Cut' cannot draw new text; the value is drawn in LiberationSans.",
                   "Cut", "ABCDEF+Georgia", "LiberationSans")})},
        {"set_form_field_value", R"({"name":"A","value":"Ada"})", nlohmann::ordered_json::array({symbols, unusable})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.request);
        const auto json = ok_json(h.call(c.command, R"({"request":)" + c.request + "}"));
        const bool has = json.is_object() && json.contains("warnings");
        EXPECT_EQ(has ? json["warnings"].dump() : "null", c.warnings.dump());
        if (c.command == "set_form_value") {
            EXPECT_EQ(json["failed"].dump(), "[]");
        }
    }
    std::map<std::string, std::string> values;
    for (const auto& f : ok_json(h.call("get_form_fields"))) values[f["name"]] = f["value"];
    EXPECT_EQ(values,
              (std::map<std::string, std::string>{{"A", "Ada"}, {"Cut", "Ada"}, {"Plain", "Ada"}, {"Sym", "Ada"}}));
}

// Two distinct fields named "twin" (on two pages, as a form copied in with
// its pages has them) and a text field "zero" with /MaxLen 0: the fill by
// name sets both twins and says so, and "zero" keeps the whole value, its
// model showing no limit (an empty value would answer success while the user's
// text is gone).
TEST(FormCommands, AFillByNameSetsEveryFieldOfTheNameAndAZeroMaxLenIsNoLimit) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto one = b.reserve();
    const auto two = b.reserve();
    const std::string da = " /DA (/Helv 12 Tf 0 g) /Type /Annot /Subtype /Widget /F 4 /P ";
    const auto first = b.add("<< /FT /Tx /T (twin) /Rect [100 700 300 720]" + da + b.ref(one) + " >>");
    const auto second = b.add("<< /FT /Tx /T (twin) /Rect [100 700 300 720]" + da + b.ref(two) + " >>");
    const auto zero = b.add("<< /FT /Tx /T (zero) /MaxLen 0 /Rect [100 600 300 620]" + da + b.ref(one) + " >>");
    b.set(one, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + b.ref(first) + " " +
                   b.ref(zero) + "] >>");
    b.set(two,
          "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + b.ref(second) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(one) + " " + b.ref(two) + "] /Count 2 >>");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto form = b.add("<< /Fields [" + b.ref(first) + " " + b.ref(second) + " " + b.ref(zero) +
                            "] /DR << /Font << /Helv " + b.ref(font) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());

    const auto twins = ok_json(h.call("set_form_value", R"({"request":{"kind":"text","name":"twin","value":"Ada"}})"));
    EXPECT_EQ(twins["fieldsChanged"], 2);
    EXPECT_EQ(twins["widgetsChanged"], 2);
    std::vector<std::string> values;
    for (const auto& f : ok_json(h.call("get_form_fields")))
        if (f["name"] == "twin") values.push_back(f["value"].get<std::string>());
    EXPECT_EQ(values, (std::vector<std::string>{"Ada", "Ada"}));
    ASSERT_TRUE(h.call("set_form_field_value", R"({"request":{"name":"twin","value":"Bo"}})").starts_with("ok:"));
    values.clear();
    for (const auto& f : ok_json(h.call("get_form_fields")))
        if (f["name"] == "twin") values.push_back(f["value"].get<std::string>());
    EXPECT_EQ(values, (std::vector<std::string>{"Bo", "Bo"}));

    ok_json(h.call("set_form_value", R"({"request":{"kind":"text","name":"zero","value":"kept whole"}})"));
    EXPECT_EQ(h.stored_v("zero")->first, "kept whole");
    for (const auto& f : ok_json(h.call("get_form_model")))
        if (f["name"] == "zero") {
            EXPECT_TRUE(f["maxLen"].is_null()) << f.dump();
        }
}

// The plain write by name reaches the fields of the name as the fill does:
// the read-only first "twin" keeps what it holds and no longer refuses the
// write of the second, which takes it; qpdf reads the saved file the same.
TEST(FormCommands, APlainWriteLandsOnTheNamesakeThatTakesItAndNowhereElse) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const std::string da = " /DA (/Helv 12 Tf 0 g) /Type /Annot /Subtype /Widget /F 4 /P ";
    const auto first = b.add("<< /FT /Tx /T (twin) /Ff 1 /V (Keep) /Rect [100 700 300 720]" + da + b.ref(page) + " >>");
    const auto second = b.add("<< /FT /Tx /T (twin) /V (Old) /Rect [100 600 300 620]" + da + b.ref(page) + " >>");
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + b.ref(first) + " " +
                    b.ref(second) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto form = b.add("<< /Fields [" + b.ref(first) + " " + b.ref(second) + "] /DR << /Font << /Helv " +
                            b.ref(font) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    FormHarness h(b.build());

    EXPECT_EQ(h.call("set_form_field_value", R"({"request":{"name":"twin","value":"Bo"}})"), "ok:null");
    std::vector<std::string> values;
    for (const auto& f : ok_json(h.call("get_form_model")))
        if (f["name"] == "twin") values.push_back(f["value"].get<std::string>());
    EXPECT_EQ(values, (std::vector<std::string>{"Keep", "Bo"}));
    // The plain list gives each namesake's own value too.
    values.clear();
    for (const auto& f : ok_json(h.call("get_form_fields")))
        if (f["name"] == "twin") values.push_back(f["value"].get<std::string>());
    EXPECT_EQ(values, (std::vector<std::string>{"Keep", "Bo"}));
    EXPECT_EQ(h.history()["canUndo"], true);

    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is needed";
    const auto bytes = h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<odt::Bytes, std::string> { return doc.view_bytes(); });
    ASSERT_TRUE(bytes);
    folivane_test::TempDir dir("plain-namesake");
    const auto saved = dir.file("saved.pdf");
    folivane_test::write_file(saved, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const auto read = odt::run_qpdf({"--json", "--json-key=acroform", saved.string()});
    ASSERT_EQ(read.exit_code, 0) << read.output;
    const auto listed = nlohmann::json::parse(read.output);
    std::map<std::string, std::string> by_object;
    for (const auto& f : listed["acroform"]["fields"]) {
        // qpdf marks a text value it gives as Unicode with "u:".
        const auto value = f["value"].get<std::string>();
        by_object[f["object"].get<std::string>()] = value.starts_with("u:") ? value.substr(2) : value;
    }
    EXPECT_EQ(by_object, (std::map<std::string, std::string>{{fmt::format("{} 0 R", first), "Keep"},
                                                             {fmt::format("{} 0 R", second), "Bo"}}))
        << read.output;
}

TEST(FormCommands, AFillAppendsTheChangedObjectsToTheViewInsteadOfRewritingIt) {
    FormHarness h;
    const auto view = [&] {
        return *h.state->with_document([](const OpenDocument& doc) -> std::expected<odt::Bytes, std::string> {
            EXPECT_FALSE(doc.engine()->pdf().xref_rebuilt());
            return doc.view_bytes();
        });
    };
    const auto engine = [&] {
        return *h.state->with_document(
            [](const OpenDocument& doc) -> std::expected<folivane_lib::pdf_session::SharedEngine, std::string> {
                return doc.engine();
            });
    };
    // Views made before stay as they were while a renderer holds them: the
    // update lands after their bytes, and the engine shares the view's bytes
    // instead of copying them.
    std::vector<std::pair<folivane_lib::pdf_session::SharedEngine, odt::Bytes>> held;
    for (const char* value : {"Ada", "Grace"}) {
        const odt::Bytes prior = view();
        held.emplace_back(engine(), prior);
        ok_json(h.call("set_form_value",
                       fmt::format(R"({{"request":{{"kind":"text","name":"name","value":"{}"}}}})", value)));
        const odt::Bytes now = view();
        ASSERT_GT(now.size(), prior.size());
        EXPECT_TRUE(std::equal(prior.begin(), prior.end(), now.begin()));
        const auto shared = engine()->pdf().data();
        EXPECT_EQ(odt::Bytes(shared.bytes().begin(), shared.bytes().end()), now);
        for (const auto& [old_engine, old_bytes] : held) {
            const auto bytes = old_engine->pdf().data().bytes();
            EXPECT_EQ(odt::Bytes(bytes.begin(), bytes.end()), old_bytes);
        }
        // The first update makes room; the second lands in it, in place.
        if (held.size() == 2) {
            EXPECT_EQ(shared.data(), held.back().first->pdf().data().data());
        }
        // The patched view is what the page and the next reads are made from.
        auto reread = folivane_objkit::document::Document::load_mem(now);
        ASSERT_TRUE(reread);
        const auto fields = folivane_forms::writeback::collect_fields(*reread);
        ASSERT_TRUE(fields);
        const auto dict = folivane_forms::writeback::field_dict(
            *reread, folivane_forms::writeback::find_located(*fields, "name")->id);
        EXPECT_EQ((*dict)->find("V")->if_string()->bytes, value);
    }
    ok_json(h.call("undo_document"));
    EXPECT_EQ(h.stored_v("name")->first, "Ada");
    view();
}

// The undo step of a fill records the objects as they are written; a full
// comparison of the models before and after must find the same objects, and
// undo and redo must give each model back exactly. The non-Latin value takes
// the path that embeds a font into the model.
TEST(FormCommands, AFillJournalsExactlyWhatAFullComparisonFindsAndUndoRedoAreExact) {
    using folivane_lib::pdf_session::DocSnapshot;
    using Objects = std::map<folivane_objkit::object::ObjectId, Object>;
    const char* requests[] = {
        R"({"kind":"text","name":"name","value":"Ada"})",    R"({"kind":"checkbox","name":"agree","checked":true})",
        R"({"kind":"text","name":"memo","value":"a\nbcd"})", R"({"kind":"text","name":"name","value":"Ωμέγα 漢字"})",
        R"({"kind":"text","name":"huge","value":"x"})",
    };
    FormHarness h;
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const auto model = [&] {
            return *h.state->with_document(
                [](const OpenDocument& doc) -> std::expected<folivane_objkit::document::Document, std::string> {
                    return doc.document().clone();
                });
        };
        const auto before = model();
        ok_json(h.call("set_form_value", fmt::format(R"({{"request":{}}})", request)));
        const auto after = model();
        ASSERT_TRUE(h.state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
            const auto& step = doc.history().undo_entries().back();
            EXPECT_TRUE(step.snapshot.sparse);
            EXPECT_TRUE(step.snapshot.document.objects.empty());
            const DocSnapshot compared =
                doc.sparse_snapshot(DocSnapshot{before.clone(), std::nullopt, 0, {}, false, false, {}, {}});
            EXPECT_FALSE(compared.changed.empty());
            EXPECT_EQ(step.snapshot.changed, compared.changed);
            EXPECT_EQ(step.snapshot.added, compared.added);
            // Charged at the size of what it holds, not of the whole view.
            EXPECT_LT(step.bytes, doc.snapshot_cost());
            EXPECT_FALSE(doc.document().objects.journaling());
            return {};
        }));
        EXPECT_EQ(ok_json(h.call("undo_document"))["applied"], true);
        EXPECT_EQ(Objects(model().objects), Objects(before.objects));
        EXPECT_EQ(model().trailer, before.trailer);
        EXPECT_EQ(ok_json(h.call("redo_document"))["applied"], true);
        EXPECT_EQ(Objects(model().objects), Objects(after.objects));
    }
}

TEST(FormCommands, AFailedFillRecordsNoStepAndStillAnnouncesTheHistory) {
    FormHarness h;
    h.history_events();
    const std::string before = h.call("get_form_model");
    const struct {
        std::string command, request, answer;
    } cases[] = {
        {"set_form_value", R"({"kind":"text","name":"zz","value":"x"})",
         "Could not fill field 'zz': form field 'zz' not found"},
        {"set_form_value", R"({"kind":"checkbox","name":"sig","checked":true})",
         "Could not fill field 'sig': form field 'sig' is a signature field; cannot apply a checkbox value"},
        {"set_form_field_value", R"({"name":"zz","value":"x"})", "Failed to set field value: field not found: zz"},
        // A signature field is not filled with text.
        {"set_form_field_value", R"({"name":"sig","value":"x"})", "Failed to set field value: read-only field: sig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(h.call(c.command, R"({"request":)" + c.request + "}"), err(c.answer));
        EXPECT_EQ(h.history_events(), 1u);
        EXPECT_EQ(h.history()["canUndo"], false);
        EXPECT_EQ(h.history()["modified"], false);
    }
    EXPECT_EQ(h.call("get_form_model"), before);
}

TEST(FormCommands, LineBreaksAreStoredAsUtf16OfTheValueTheFieldKeeps) {
    FormHarness h;
    EXPECT_TRUE(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"name","value":"x\ny"}})").starts_with("ok:"));
    using Stored = std::optional<std::pair<std::string, StringFormat>>;
    EXPECT_EQ(h.stored_v("name"), Stored(std::pair{std::string("\xFE\xFF\0x\0\n\0y", 8), StringFormat::Hexadecimal}));
    // /MaxLen 3 keeps "ab\n": the re-encoded /V is that, not the whole request.
    EXPECT_TRUE(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"memo","value":"ab\ncd"}})").starts_with("ok:"));
    EXPECT_EQ(h.stored_v("memo"), Stored(std::pair{std::string("\xFE\xFF\0a\0b\0\n", 8), StringFormat::Hexadecimal}));
    // Without a line break the value stays a literal string.
    EXPECT_TRUE(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"name","value":"plain"}})").starts_with("ok:"));
    EXPECT_EQ(h.stored_v("name"), Stored(std::pair{std::string("plain"), StringFormat::Literal}));
}

TEST(FormCommands, SetFieldValueDrawsTheNewValueAndKeepsNonLatinText) {
    FormHarness h;
    EXPECT_EQ(h.call("set_form_field_value", R"({"request":{"name":"name","value":"Hello there"}})"), "ok:null");
    EXPECT_EQ(h.history()["undoLabel"], "fill-field");
    // The page shows what /V holds: the widget was drawn again.
    const auto text = ok_json(h.call("extract_page_text", R"({"pageIndex":0})"));
    EXPECT_NE(text.get<std::string>().find("Hello there"), std::string::npos) << text;

    const std::string greek = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\xBC\xA2";
    EXPECT_EQ(h.call("set_form_field_value", R"({"request":{"name":"name","value":")" + greek + R"("}})"), "ok:null");
    for (const auto& f : ok_json(h.call("get_form_fields"))) {
        if (f["name"] == "name") {
            EXPECT_EQ(f["value"], greek);
        }
    }
    for (const auto& f : ok_json(h.call("get_form_model"))) {
        if (f["name"] == "name") {
            EXPECT_EQ(f["value"], greek);
        }
    }
}

TEST(FormCommands, SetFieldValueOnADirectFieldChangesNothing) {
    FormHarness h;
    const auto revision = *h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<std::uint64_t, std::string> { return doc.revision(); });
    h.history_events();
    EXPECT_EQ(h.call("set_form_field_value", R"({"request":{"name":"direct","value":"x"}})"), "ok:null");
    EXPECT_EQ(h.history_events(), 1u);
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.history()["modified"], false);
    EXPECT_EQ(*h.state->with_document(
                  [](const OpenDocument& doc) -> std::expected<std::uint64_t, std::string> { return doc.revision(); }),
              revision);
}

// Documents for the two lookups, opened on the writable model.
folivane_objkit::document::Document load(const std::string& bytes) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

TEST(FormLookups, WidgetFieldTypeLooksAtMost31ParentsUp) {
    // Object 1 holds /FT; each next object names the one before as /Parent.
    folivane_test::PdfBuilder b;
    b.add("<< /FT /Tx >>");
    for (int i = 2; i <= 40; ++i) b.add(fmt::format("<< /FT 5 /Parent {} 0 R >>", i - 1));
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    const auto doc = load(b.build());
    const auto at = [&](std::uint32_t number) { return *doc.get_dictionary({number, 0}).value(); };
    EXPECT_EQ(folivane_lib::pdf_session::widget_field_type(doc, at(1)), "Tx");
    EXPECT_EQ(folivane_lib::pdf_session::widget_field_type(doc, at(32)), "Tx");  // 31 steps up
    EXPECT_EQ(folivane_lib::pdf_session::widget_field_type(doc, at(33)), std::nullopt);
}

TEST(FormLookups, AcroFormDictFollowsReferencesAndMissesGiveNone) {
    const struct {
        std::string acroform;
        bool found;
    } cases[] = {{"<< /Fields [] >>", true}, {"REF", true}, {"99 0 R", false}, {"[1 2]", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acroform);
        folivane_test::PdfBuilder b;
        const auto form = b.add("<< /Fields [] /DA (x) >>");
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const std::string entry = c.acroform == "REF" ? b.ref(form) : c.acroform;
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) +
                                         (entry.empty() ? "" : " /AcroForm " + entry) + " >>")));
        const auto doc = load(b.build());
        EXPECT_EQ(folivane_lib::pdf_session::acroform_dict(doc) != nullptr, c.found);
    }
}

}  // namespace

}  // namespace form_commands_test
