// Flattening the open document's form: the placement of appearances and the
// draw line as tables, a form with every kind of widget the pass tells apart
// flattened through the command, the refusals that change nothing, a failure
// part-way inside a recorded edit group, and the field values gone from the
// saved bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/open_document_flatten.hpp"
#include "folivane_lib/open_document_forms.hpp"
#include "folivane_lib/page_xobjects.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace form_flatten_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace ps = folivane_lib::pdf_session;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

TEST(FlattenPlacement, FitsTheMappedBoxToTheRectangle) {
    const std::array<float, 6> identity{1, 0, 0, 1, 0, 0};
    const struct {
        const char* what;
        std::array<float, 4> rect, bbox;
        std::array<float, 6> matrix;
        std::optional<std::string> line;
    } cases[] = {
        {"same size", {100, 700, 300, 720}, {0, 0, 200, 20}, identity, "q 1 0 0 1 100 700 cm /R Do Q\n"},
        {"swapped rectangle", {300, 720, 100, 700}, {0, 0, 200, 20}, identity, "q 1 0 0 1 100 700 cm /R Do Q\n"},
        {"box twice the size", {100, 700, 300, 720}, {0, 0, 400, 40}, identity, "q 0.5 0 0 0.5 100 700 cm /R Do Q\n"},
        {"rotated matrix",
         {100, 700, 300, 720},
         {0, 0, 20, 200},
         {0, 1, -1, 0, 0, 0},
         "q 1 0 0 1 300 700 cm /R Do Q\n"},
        {"flat box", {100, 700, 300, 720}, {0, 0, 0, 20}, identity, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placement = ps::appearance_placement(c.rect, c.bbox, c.matrix);
        ASSERT_EQ(placement.has_value(), c.line.has_value());
        if (placement) {
            EXPECT_EQ(ps::flatten_draw_line(*placement, "R"), *c.line);
        }
    }
    // The number form: whole numbers without a point, the shortest decimals.
    EXPECT_EQ(ps::flatten_draw_line({1, 0.5f, 612, -2.25f, 0, 0}, "N"), "q 1 0.5 612 -2.25 0 0 cm /N Do Q\n");
}

// A form of one page (resources inherited from /Pages) with: a filled text
// field "shown", a hidden widget (/F 2), a no-view widget (/F 32), a check
// box at /AS /Off without an /Off appearance, two radios sharing one
// appearance stream, an inline appearance stream, an appearance with /Matrix
// [0 1 -1 0 0 0], an empty signature field and a link. (The appearance of
// "inline" is a stream object; a test moves it into the widget.) Optional: entries for
// the /AcroForm dictionary, one more field (its dictionary, which is also its
// widget on the page) and a second page with the given /Resources and a
// drawable widget.
struct FormOptions {
    std::string acroform_extra;
    std::string extra_field;
    std::optional<std::string> second_page_resources;
    // Usage rights in the catalog's /Perms, with their signature dictionary.
    bool usage_rights = false;
};
std::string flatten_form_pdf(const FormOptions& o = {}) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string w = " /Type /Annot /Subtype /Widget /P " + b.ref(page);
    const auto square = [&](const std::string& box, const std::string& extra = "") {
        return b.ref(b.add_stream("/BBox " + box + extra, "0 0 1 rg 0 0 10 10 re f"));
    };
    const auto shown_ap = b.add_stream("/BBox [0 0 200 20] /Resources << /Font << /Helv " + b.ref(font) + " >> >>",
                                       "BT /Helv 12 Tf 2 5 Td (Ada Secret) Tj ET");
    std::vector<std::string> fields, annots;
    const auto field = [&](const std::string& body, bool in_fields = true) {
        const auto id = b.add(body);
        if (in_fields) fields.push_back(b.ref(id));
        annots.push_back(b.ref(id));
        return id;
    };
    field("<< /FT /Tx /T (shown) /V (Ada Secret) /Rect [100 700 300 720] /AP << /N " + b.ref(shown_ap) + " >>" + w +
          " >>");
    field("<< /FT /Tx /T (hidden) /V (Hidden Secret) /F 2 /Rect [100 650 300 670] /AP << /N " + square("[0 0 200 20]") +
          " >>" + w + " >>");
    field("<< /FT /Tx /T (noview) /F 32 /Rect [100 600 300 620] /AP << /N " + square("[0 0 200 20]") + " >>" + w +
          " >>");
    field("<< /FT /Btn /T (box) /V /Off /AS /Off /Rect [100 560 112 572] /AP << /N << /Yes " + square("[0 0 12 12]") +
          " >> >>" + w + " >>");
    const std::string shared = square("[0 0 12 12]");
    const auto radio = b.reserve();
    const auto r1 = b.add("<< /Parent " + b.ref(radio) + " /AS /A /Rect [100 520 112 532] /AP << /N << /A " + shared +
                          " >> >>" + w + " >>");
    const auto r2 = b.add("<< /Parent " + b.ref(radio) + " /AS /A /Rect [150 520 162 532] /AP << /N << /A " + shared +
                          " >> >>" + w + " >>");
    b.set(radio, "<< /FT /Btn /Ff 49152 /T (radio) /V /A /Kids [" + b.ref(r1) + " " + b.ref(r2) + "] >>");
    fields.push_back(b.ref(radio));
    annots.push_back(b.ref(r1));
    annots.push_back(b.ref(r2));
    field("<< /FT /Tx /T (inline) /Rect [100 480 300 500] /AP << /N " + square("[0 0 200 20]") + " >>" + w + " >>");
    field("<< /FT /Tx /T (turned) /Rect [100 440 300 460] /AP << /N " +
          square("[0 0 20 200]", " /Matrix [0 1 -1 0 0 0]") + " >>" + w + " >>");
    field("<< /FT /Sig /T (sig) /Rect [0 0 0 0]" + w + " >>");
    annots.push_back(
        b.ref(b.add("<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI "
                    "(https://example.com) >> >>")));
    if (!o.extra_field.empty()) field(o.extra_field);
    std::string kids = b.ref(page);
    if (o.second_page_resources) {
        const auto second = b.reserve();
        const auto widget = b.add("<< /FT /Tx /T (second) /Rect [100 700 300 720] /AP << /N " + square("[0 0 200 20]") +
                                  " >> /Type /Annot /Subtype /Widget /P " + b.ref(second) + " >>");
        fields.push_back(b.ref(widget));
        b.set(second, "<< /Type /Page /Parent " + b.ref(pages) + " /Resources " + *o.second_page_resources +
                          " /Annots [" + b.ref(widget) + "] >>");
        kids += " " + b.ref(second);
    }
    const auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
        return out;
    };
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /Annots [" + join(annots) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + (o.second_page_resources ? "2" : "1") +
                     " /MediaBox [0 0 612 792] /Resources << /Font << /Helv " + b.ref(font) + " >> >> >>");
    const auto form = b.add("<< /Fields [" + join(fields) + "] /NeedAppearances false " + o.acroform_extra + " >>");
    std::string perms;
    if (o.usage_rights) {
        const auto rights = b.add(
            "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
            "/Contents <3082> /Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type "
            "/TransformParams /Form [/FillIn /Import] /V /2.2 >> >>] >>");
        perms = " /Perms << /UR3 " + b.ref(rights) + " >>";
    }
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + perms + " >>")));
    return b.build();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

nlohmann::ordered_json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::ordered_json::parse(answer.substr(3)) : nlohmann::ordered_json();
}

struct FlattenHarness : Harness {
    explicit FlattenHarness(const std::string& pdf) {
        register_document_commands(dispatcher);
        register_session_info_commands(dispatcher);
        open(odt::open_ok(odt::to_bytes(pdf)));
    }
    explicit FlattenHarness(OpenDocument doc) {
        register_document_commands(dispatcher);
        open(std::move(doc));
    }
    nlohmann::ordered_json history() { return ok_json(call("get_document_history")); }
    std::string saved() {
        return *state->with_document_mut([](OpenDocument& doc) -> std::expected<std::string, std::string> {
            auto bytes = doc.serialize_full();
            if (!bytes) return std::unexpected(std::string("no bytes"));
            return std::string(bytes->begin(), bytes->end());
        });
    }
    template <class F>
    auto read(F&& f) {
        return *state->with_document(
            [&](const OpenDocument& doc) -> std::expected<decltype(f(doc)), std::string> { return f(doc); });
    }
};

const Dictionary& dict_of(const folivane_objkit::document::Document& d, const Object* value) {
    if (const auto* ref = value->if_reference()) return **d.get_dictionary(*ref);
    return *value->if_dict();
}

TEST(FlattenForm, EveryWidgetKindIsDrawnRemovedOrKept) {
    FlattenHarness h(flatten_form_pdf());
    const std::string before = h.call("get_form_model");
    const auto answer = ok_json(h.call("flatten_form"));
    EXPECT_EQ(answer["page_count"], 1);
    EXPECT_EQ(answer["form_type"], "acro_form");  // the signature field stays
    EXPECT_EQ(h.history()["undoLabel"], "flatten-form");
    EXPECT_EQ(h.history()["modified"], true);

    h.read([](const OpenDocument& doc) {
        const auto& d = doc.document();
        const auto page_id = d.get_pages().at(1);
        const Dictionary& page = **d.get_dictionary(page_id);
        // The signature widget and the link stay, in their order.
        const auto& annots = *page.find("Annots")->if_array();
        EXPECT_EQ(annots.size(), 2u);
        EXPECT_EQ(*dict_of(d, &annots[0]).find("FT")->if_name(), "Sig");
        EXPECT_EQ(*dict_of(d, &annots[1]).find("Subtype")->if_name(), "Link");
        // The page's own resources: the inherited font and the drawn appearances
        // (the two radios share one entry); /Pages keeps its own unchanged.
        const Dictionary& res = *page.find("Resources")->if_dict();
        EXPECT_NE(res.find("Font"), nullptr);
        EXPECT_EQ(res.find("XObject")->if_dict()->size(), 4u);
        const Dictionary& pages = **d.get_dictionary(*page.find("Parent")->if_reference());
        EXPECT_EQ(pages.find("Resources")->if_dict()->find("XObject"), nullptr);
        // q, the old contents (none), then Q and one line per drawn widget:
        // shown, the two radios, the inline one and the turned one.
        const auto& contents = *page.find("Contents")->if_array();
        EXPECT_EQ(contents.size(), 2u);
        if (contents.size() != 2) return 0;
        const auto& close = *(*d.get_object(*contents[1].if_reference()))->if_stream();
        const std::string draw(close.content.begin(), close.content.end());
        EXPECT_EQ(std::count(draw.begin(), draw.end(), '\n'), 6) << draw;
        EXPECT_NE(draw.find("q 1 0 0 1 100 700 cm /FolivaneFlat"), std::string::npos) << draw;
        EXPECT_NE(draw.find("q 1 0 0 1 300 440 cm /FolivaneFlat"), std::string::npos) << draw;
        // Only the signature field is left in the form, without /NeedAppearances.
        const Dictionary* form = ps::acroform_dict(d);
        EXPECT_EQ(form->find("Fields")->if_array()->size(), 1u);
        EXPECT_EQ(form->find("NeedAppearances"), nullptr);
        return 0;
    });
    // The flattened values left the model with their fields: no /V anywhere,
    // and no trace of the hidden widget's value.
    h.read([](const OpenDocument& doc) {
        for (const auto& [id, object] : doc.document().objects) {
            if (const Dictionary* dict = object.if_dict()) {
                EXPECT_EQ(dict->find("V"), nullptr) << id.number;
            }
        }
        return 0;
    });
    EXPECT_EQ(h.saved().find("Hidden Secret"), std::string::npos);
    const auto model = ok_json(h.call("get_form_model"));
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0]["name"], "sig");
    // Undo brings the form back.
    EXPECT_EQ(ok_json(h.call("undo_document"))["applied"], true);
    EXPECT_EQ(h.call("get_form_model"), before);
}

// Usage rights are not a signature: a form that carries them is filled and
// flattened like any other, and the first change takes them off, since the
// document is no longer the one they were granted for.
TEST(FlattenForm, UsageRightsAreDroppedNotRefused) {
    const std::string pdf =
        flatten_form_pdf({.acroform_extra = "", .extra_field = "", .second_page_resources = {}, .usage_rights = true});
    const auto has_perms = [](const OpenDocument& doc) {
        const Dictionary* root = doc.catalog();
        return root && root->find("Perms") != nullptr;
    };
    {
        FlattenHarness h(pdf);
        const auto info = ok_json(h.call("get_document_info"));
        EXPECT_EQ(info["signed"], false);
        EXPECT_EQ(info["usage_rights"], true);
        const auto answer = ok_json(h.call("flatten_form"));
        EXPECT_EQ(answer["usage_rights"], false);
        EXPECT_EQ(h.history()["undoLabel"], "flatten-form");
        EXPECT_FALSE(h.read(has_perms));
        EXPECT_EQ(h.saved().find("/UR3"), std::string::npos);
        // Undo brings them back with the form.
        EXPECT_EQ(ok_json(h.call("undo_document"))["applied"], true);
        EXPECT_TRUE(h.read(has_perms));
    }
    {
        FlattenHarness h(pdf);
        EXPECT_TRUE(
            h.call("set_form_value", R"({"request":{"kind":"text","name":"shown","value":"Bo"}})").starts_with("ok:"));
        EXPECT_FALSE(h.read(has_perms));
        EXPECT_EQ(ok_json(h.call("get_document_info"))["usage_rights"], false);
    }
}

TEST(FlattenForm, RefusalsChangeNothing) {
    const std::string xfa =
        flatten_form_pdf({.acroform_extra = "/XFA [(template) (x)]", .extra_field = "", .second_page_resources = {}});
    folivane_test::PdfBuilder plain;
    const auto pages = plain.reserve();
    const auto one = plain.add("<< /Type /Page /Parent " + plain.ref(pages) + " /MediaBox [0 0 612 792] >>");
    plain.set(pages, "<< /Type /Pages /Kids [" + plain.ref(one) + "] /Count 1 >>");
    plain.trailer("/Root " + plain.ref(plain.add("<< /Type /Catalog /Pages " + plain.ref(pages) + " >>")));
    const struct {
        const char* what;
        std::function<OpenDocument()> open;
        std::string answer;
    } cases[] = {
        {"signed", [] { return odt::open_ok(odt::signed_document().bytes); }, std::string(ps::FLATTEN_SIGNED_TEXT)},
        // Asked before the fields: this XFA form has AcroForm fields too.
        {"XFA", [&] { return odt::open_ok(odt::to_bytes(xfa)); }, std::string(ps::FLATTEN_XFA_TEXT)},
        {"no fields", [&] { return odt::open_ok(odt::to_bytes(plain.build())); },
         std::string(ps::FLATTEN_NO_FIELDS_TEXT)},
        {"undrawable value",
         [] {
             return odt::open_ok(odt::to_bytes(flatten_form_pdf(
                 {.acroform_extra = "",
                  .extra_field =
                      "<< /FT /Tx /T (bare) /V <FEFF2713> /Rect [100 400 300 420] /Type /Annot /Subtype /Widget >>",
                  .second_page_resources = {}})));
         },
         "Failed to flatten the form: the value of field 'bare' cannot be drawn"},
        {"a page without usable resources",
         [] {
             return odt::open_ok(odt::to_bytes(
                 flatten_form_pdf({.acroform_extra = "", .extra_field = "", .second_page_resources = "5"})));
         },
         std::string(ps::NO_USABLE_RESOURCES_TEXT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlattenHarness h(c.open());
        const std::string before = h.saved();
        const auto revision = h.read([](const OpenDocument& doc) { return doc.revision(); });
        EXPECT_EQ(h.call("flatten_form"), err(c.answer));
        EXPECT_EQ(h.history()["canUndo"], false);
        EXPECT_EQ(h.history()["modified"], false);
        EXPECT_EQ(h.read([](const OpenDocument& doc) { return doc.revision(); }), revision);
        EXPECT_EQ(h.saved(), before);
    }
}

// Check boxes and radio buttons that come without appearance streams keep
// their state on the flattened page: the checked box and the chosen radio
// show their mark (as pdftoppm draws the saved file), the others none. A
// text value without an appearance is drawn too, where it used to stop
// the flattening.
TEST(FlattenForm, ButtonsWithoutAppearancesKeepTheirMarks) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const std::string w = " /Type /Annot /Subtype /Widget /P " + b.ref(page);
    const auto checked =
        b.add("<< /FT /Btn /T (checked) /V /Yes /AS /Yes /MK << /CA (4) >> /Rect [100 700 130 730]" + w + " >>");
    const auto unchecked = b.add("<< /FT /Btn /T (unchecked) /V /Off /AS /Off /Rect [200 700 230 730]" + w + " >>");
    const auto group = b.reserve();
    const auto off = b.add("<< /Parent " + b.ref(group) + " /AS /Off /Rect [100 600 130 630]" + w + " >>");
    const auto on = b.add("<< /Parent " + b.ref(group) + " /AS /B /Rect [200 600 230 630]" + w + " >>");
    b.set(group, "<< /FT /Btn /Ff 49152 /T (radio) /V /B /Kids [" + b.ref(off) + " " + b.ref(on) + "] >>");
    const auto text = b.add("<< /FT /Tx /T (bare) /V (Kept) /DA (/Helv 12 Tf 0 g) /Rect [100 500 300 520]" + w + " >>");
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /Annots [" + b.ref(checked) + " " + b.ref(unchecked) +
                    " " + b.ref(off) + " " + b.ref(on) + " " + b.ref(text) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 /MediaBox [0 0 612 792] >>");
    const auto form = b.add("<< /Fields [" + b.ref(checked) + " " + b.ref(unchecked) + " " + b.ref(group) + " " +
                            b.ref(text) + "] >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));

    FlattenHarness h(b.build());
    ok_json(h.call("flatten_form"));
    h.read([](const OpenDocument& doc) {
        const auto& d = doc.document();
        const Dictionary& page = **d.get_dictionary(d.get_pages().at(1));
        EXPECT_EQ(page.find("Annots"), nullptr);
        const auto& contents = *page.find("Contents")->if_array();
        const auto& close = *(*d.get_object(*contents.back().if_reference()))->if_stream();
        const std::string draw(close.content.begin(), close.content.end());
        // Every widget is drawn in its state: on, off, off, on, the text.
        EXPECT_EQ(std::count(draw.begin(), draw.end(), '\n'), 6) << draw;
        for (const char* at : {"100 700 cm", "200 700 cm", "100 600 cm", "200 600 cm", "100 500 cm"})
            EXPECT_NE(draw.find(at), std::string::npos) << at << " in " << draw;
        return 0;
    });
    if (!folivane_test::have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("flatten_buttons_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    folivane_test::write_file(dir / "out.pdf", h.saved());
    folivane_test::run_tool(
        "pdftoppm -r 72 -gray -singlefile " + (dir / "out.pdf").string() + " " + (dir / "page").string(),
        folivane_test::Stderr::Discard);
    const auto pnm = folivane_test::read_pnm(dir / "page.pgm");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(pnm.width, 612);
    ASSERT_EQ(pnm.height, 792);
    // Dark pixels in the middle of a box (x0, y0 in points, y up, 30 wide).
    const auto dark = [&](int x0, int y0, int wide = 30) {
        int n = 0;
        for (int y = 792 - (y0 + 30) + 5; y < 792 - y0 - 5; ++y)
            for (int x = x0 + 5; x < x0 + wide - 5; ++x)
                if (static_cast<unsigned char>(pnm.pixels[static_cast<std::size_t>(y) * 612 + x]) < 128) ++n;
        return n;
    };
    EXPECT_GT(dark(100, 700), 20) << "the checked box";
    EXPECT_EQ(dark(200, 700), 0) << "the unchecked box";
    EXPECT_EQ(dark(100, 600), 0) << "the radio button not chosen";
    EXPECT_GT(dark(200, 600), 20) << "the chosen radio button";
    EXPECT_GT(dark(100, 495, 200), 20) << "the text value";
}

// A NoRotate text widget on a page its page tree turns a quarter clockwise
// is flattened upright about its rectangle's upper-left corner, where
// viewers showed it: mutool draws the flattened page's ink where it drew the
// widget before.
TEST(FlattenForm, NoRotateWidgetsStayUprightWhereTheyWereShown) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto look = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30]", "0 g 0 0 200 30 re f");
    const auto text = b.add("<< /FT /Tx /T (upright) /F 20 /Rect [100 500 300 530] /AP << /N " + b.ref(look) +
                            " >> /Type /Annot /Subtype /Widget /P " + b.ref(page) + " >>");
    b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /Annots [" + b.ref(text) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 /MediaBox [0 0 612 792] /Rotate 90 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm << /Fields [" +
                                     b.ref(text) + "] >> >>")));
    const std::string original = b.build();

    FlattenHarness h(original);
    ok_json(h.call("flatten_form"));
    h.read([](const OpenDocument& doc) {
        const auto& d = doc.document();
        const Dictionary& flat = **d.get_dictionary(d.get_pages().at(1));
        const auto& contents = *flat.find("Contents")->if_array();
        const auto& close = *(*d.get_object(*contents.back().if_reference()))->if_stream();
        const std::string draw(close.content.begin(), close.content.end());
        // Turned a quarter counterclockwise about (100, 530).
        EXPECT_NE(draw.find("q 0 1 -1 0 130 530 cm /"), std::string::npos) << draw;
        return 0;
    });
    if (!folivane_test::have_tool("mutool")) GTEST_SKIP() << "mutool is not installed";
    folivane_test::TempDir dir("flatten-no-rotate");
    folivane_test::write_file(dir.file("before.pdf"), original);
    folivane_test::write_file(dir.file("after.pdf"), h.saved());
    std::array<std::array<int, 4>, 2> boxes{};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto in = dir.file(i == 0 ? "before.pdf" : "after.pdf");
        const auto out = dir.file(fmt::format("page-{}.pgm", i));
        folivane_test::run_tool(fmt::format("mutool draw -q -r 72 -c gray -o '{}' '{}'", out.string(), in.string()),
                                folivane_test::Stderr::Discard);
        const auto pnm = folivane_test::read_pnm(out);
        ASSERT_EQ(pnm.channels, 1);
        std::array<int, 4> box{pnm.width, pnm.height, -1, -1};
        for (int y = 0; y < pnm.height; ++y)
            for (int x = 0; x < pnm.width; ++x)
                if (static_cast<unsigned char>(pnm.pixels[static_cast<std::size_t>(y) * pnm.width + x]) < 128) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
                }
        boxes[i] = box;
    }
    // 200 wide and 30 high on the turned page, and the same box after.
    EXPECT_NEAR(boxes[0][2] - boxes[0][0], 200, 1);
    EXPECT_NEAR(boxes[0][3] - boxes[0][1], 30, 1);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(boxes[1][k], boxes[0][k], 1) << "edge " << k;
}

TEST(FlattenForm, AFailurePartWayInsideARecordedEditGroupLeavesTheModelAsItWas) {
    FlattenHarness h(flatten_form_pdf({.acroform_extra = "", .extra_field = "", .second_page_resources = "7"}));
    EXPECT_EQ(h.call("begin_edit_group", R"({"label":"fill-and-flatten"})"), "ok:null");
    EXPECT_TRUE(
        h.call("set_form_value", R"({"request":{"kind":"text","name":"turned","value":"x"}})").starts_with("ok:"));
    const std::string before = h.saved();
    EXPECT_EQ(h.call("flatten_form"), err(ps::NO_USABLE_RESOURCES_TEXT));
    EXPECT_EQ(h.saved(), before);
}

TEST(FlattenForm, AnInlineAppearanceBecomesANewObjectBeforeThePagesStreams) {
    auto doc = odt::open_ok(odt::to_bytes(flatten_form_pdf()));
    auto& d = doc.document_mut();
    std::uint32_t highest = 0;
    for (const auto& [id, object] : d.objects) highest = std::max(highest, id.number);
    // The widget "inline" gets its appearance stream as a value of its own.
    for (auto& [id, object] : d.objects) {
        Dictionary* widget = object.if_dict();
        const Object* t = widget ? widget->find("T") : nullptr;
        if (!t || !t->if_string() || t->if_string()->bytes != "inline") continue;
        Dictionary* ap = widget->find_mut("AP")->if_dict();
        const Object stream = **d.get_object(*ap->find("N")->if_reference());
        ap->set("N", stream);
    }
    ASSERT_EQ(ps::flatten_widgets_into_pages(d), 5u);
    const Dictionary& page = **d.get_dictionary(d.get_pages().at(1));
    const auto& xobjects = *page.find("Resources")->if_dict()->find("XObject")->if_dict();
    const auto moved = fmt::format("FolivaneFlat{}_0", highest + 1);
    EXPECT_NE(xobjects.find(moved), nullptr) << moved;
    const auto& contents = *page.find("Contents")->if_array();
    EXPECT_EQ(contents[0].if_reference()->number, highest + 2);
    EXPECT_EQ(contents[1].if_reference()->number, highest + 3);
}

}  // namespace

}  // namespace form_flatten_test
