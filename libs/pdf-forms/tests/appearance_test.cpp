#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cff_builder.hpp"
#include "folivane_forms/appearance.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/peer_tools.hpp"
#include "form_fixture.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"
#include "type1_builder.hpp"

namespace {

// The rightmost inked column of a 100 x 20 field's box (page y 10 to 30, x 10
// to 110) in pdftoppm's and mutool's renders of a one-page letter-size file,
// for each of the two that is installed; -1 where nothing is inked, and no
// entry for a render that failed (the failure is reported).
std::vector<std::pair<std::string, int>> peer_ink_right_edges(const folivane_test::TempDir& dir,
                                                              const std::filesystem::path& pdf, bool pdftoppm,
                                                              bool mutool) {
    const auto page = dir.file("page");
    std::vector<std::pair<std::string, std::string>> renders;
    if (pdftoppm)
        renders.emplace_back("pdftoppm", "pdftoppm -r 72 -gray -singlefile '" + pdf.string() + "' '" + page.string() +
                                             "' && mv '" + page.string() + ".pgm' '" + page.string() + "'");
    if (mutool)
        renders.emplace_back("mutool", "mutool draw -q -r 72 -c gray -o '" + page.string() + ".pgm' '" + pdf.string() +
                                           "' 1 && mv '" + page.string() + ".pgm' '" + page.string() + "'");
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [peer, command] : renders) {
        const int status = folivane_test::run_tool(command, folivane_test::Stderr::Discard).status;
        EXPECT_EQ(status, 0) << peer;
        if (status != 0) continue;
        const auto image = folivane_test::read_pnm(page);
        EXPECT_EQ(image.height, 792) << peer;
        if (image.height != 792) continue;
        int right = -1;
        for (int y = 792 - 30; y < 792 - 10; ++y)
            for (int x = 10; x < 110; ++x)
                if (image.at(x, y) < 128) right = std::max(right, x);
        out.emplace_back(peer, right);
    }
    return out;
}

using namespace folivane_forms::appearance;
using namespace folivane_forms::writeback;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_write;
using folivane_test::PdfBuilder;

// One field (its own widget) whose dictionary holds `entries`.
struct OneField {
    Document doc;
    Located located;
};

OneField one_field(const std::string& entries, const std::string& form_entries = "") {
    PdfBuilder b;
    const auto f = b.add("<< /T (f) " + entries + " >>");
    OneField out{open_write(form_document(b, "<< /Fields [" + b.ref(f) + "] " + form_entries + " >>")), {}};
    ensure_indirect_acroform(out.doc);
    const auto fields = collect_fields(out.doc);
    EXPECT_TRUE(fields);
    out.located = *find_located(*fields, "f");
    return out;
}

const folivane_objkit::object::Stream* normal_appearance(const Document& doc, ObjectId widget) {
    const Dictionary* w = *field_dict(doc, widget);
    const Object* ap = w->find("AP");
    if (!ap || !ap->if_dict()) return nullptr;
    const Object* n = resolve(doc, ap->if_dict()->find("N"));
    return n ? n->if_stream() : nullptr;
}

std::string content_of(const Document& doc, ObjectId widget) {
    const auto* s = normal_appearance(doc, widget);
    return s ? std::string(s->content.begin(), s->content.end()) : std::string();
}

std::string text_content(const std::string& entries, std::string_view value, const std::string& form = "") {
    auto f = one_field(entries, form);
    const auto r = generate_text_widget_appearances(f.doc, f.located, value);
    EXPECT_EQ((GenerateResult{r.refused, r.installed}), (GenerateResult{false, 1}));
    // No stand-in; a symbol font may tell it draws a code as its own glyph.
    EXPECT_TRUE(!r.stand_in || r.stand_in->reason == FontStandIn::Reason::SymbolCodes) << value;
    return content_of(f.doc, f.located.id);
}

TEST(ContentNumber, ShortestWithoutExponent) {
    EXPECT_EQ(content_number(2.0f), "2");
    EXPECT_EQ(content_number(16 / 1.35f), "11.851851");
    EXPECT_EQ(content_number(0.5f), "0.5");
    EXPECT_EQ(content_number(1e-7f), "0.0000001");
    EXPECT_EQ(content_number(-0.0f), "0");
    EXPECT_EQ(content_number(INFINITY), "0");
}

// The baseline leaves room above it for the face's tallest glyph (the ring
// of Å, 953/1000 em in Helvetica): 20 - 2 - 12 x 0.953 = 6.564, a little
// below the centred 6.64.
TEST(TextAppearance, SingleLineAlignments) {
    const std::string field = "/FT /Tx /Rect [100 700 300 720] /DA (/Helv 12 Tf 0 g)";
    EXPECT_EQ(text_content(field, "Hello"),
              "/Tx BMC\nq\n2 2 196 16 re W n\nBT\n0 g\n/Helv 12 Tf\n2 6.564 Td\n(Hello) Tj\nET\nQ\nEMC\n");
    EXPECT_NE(text_content(field + " /Q 1", "Hello").find("\n86.332 6.564 Td\n"), std::string::npos);
    EXPECT_NE(text_content(field + " /Q 2", "Hello").find("\n170.664 6.564 Td\n"), std::string::npos);
}

// Where the centred baseline would put the ring of Å outside the clip, the
// line goes down until the face's tallest glyph fits; a line taller than the
// whole box sits on the box's bottom edge. Boxes where the centred line fits
// keep it (auto size always does).
TEST(TextAppearance, TheTallestGlyphFitsUnderTheClip) {
    struct Case {
        const char* rect;
        const char* da;
        const char* td;
    };
    const Case cases[] = {
        {"[0 0 100 16]", "/Helv 12 Tf 0 g", "\n2 2.5640001 Td\n"},  // 16 - 2 - 11.436
        {"[0 0 100 16]", "/TiRo 12 Tf 0 g", "\n2 3.0200005 Td\n"},  // Times: 915
        {"[0 0 100 16]", "/Cour 12 Tf 0 g", "\n2 4.1000004 Td\n"},  // Courier: 825
        {"[0 0 100 16]", "/CoBo 12 Tf 0 g", "\n2 3.932"},           // Courier-Bold: 839
        {"[0 0 100 30]", "/Helv 12 Tf 0 g", "\n2 11.639999 Td\n"},  // room enough: centred
        {"[0 0 100 10]", "/Helv 24 Tf 0 g", "\n2 2 Td\n"},          // taller than the box
        {"[0 0 100 16]", "/Helv 0 Tf 0 g", "\n2 5.5111113 Td\n"},   // auto size: centred
    };
    for (const Case& c : cases) {
        const std::string content =
            text_content(std::string("/FT /Tx /Rect ") + c.rect + " /DA (" + c.da + ")", "\xC3\x85ng");
        EXPECT_NE(content.find(c.td), std::string::npos) << c.rect << " " << c.da << "\n" << content;
    }
}

TEST(TextAppearance, AutoSizeFontsAndColour) {
    const auto hi = text_content("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 0 1 rg)", "Hi");
    EXPECT_NE(hi.find("\n0 0 1 rg\n/Helv 11.851851 Tf\n"), std::string::npos) << hi;
    // No /DA anywhere: the built-in one.
    EXPECT_NE(text_content("/FT /Tx /Rect [0 0 100 20]", "Hi").find("\n0 g\n/Helv 11.851851 Tf\n"), std::string::npos);
    auto f = one_field("/FT /Tx /Rect [0 0 100 20] /DA (/Cour 10 Tf 0 g)");
    generate_text_widget_appearances(f.doc, f.located, "x");
    const auto* s = normal_appearance(f.doc, f.located.id);
    ASSERT_NE(s, nullptr);
    const Object* entry = s->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("Cour");
    ASSERT_NE(entry, nullptr);
    // An object of its own, which a second fill of the widget uses again.
    ASSERT_NE(entry->if_reference(), nullptr);
    const ObjectId font_id = *entry->if_reference();
    const Object* font = *f.doc.get_object(font_id);
    EXPECT_EQ(*font->if_dict()->find("BaseFont")->if_name(), "Courier");
    EXPECT_EQ(*font->if_dict()->find("Encoding")->if_name(), "WinAnsiEncoding");
    EXPECT_EQ(s->dict.find("Matrix"), nullptr);
    generate_text_widget_appearances(f.doc, f.located, "y");
    const auto* again = normal_appearance(f.doc, f.located.id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("Cour")->if_reference(),
              font_id);
}

TEST(TextAppearance, CombMultilinePassword) {
    const auto comb =
        text_content("/FT /Tx /Ff 16777216 /MaxLen 6 /Rect [0 0 120 20] /DA (/Cour 10 Tf 0 g)", "1234567");
    EXPECT_NE(comb.find("7 7.2 Td\n(1) Tj\n20 0 Td\n(2) Tj\n20 0 Td\n(3) Tj\n20 0 Td\n(4) Tj\n20 0 Td\n(5) Tj\n20 0 "
                        "Td\n(6) Tj\nET"),
              std::string::npos)
        << comb;
    // Comb without /MaxLen, or together with multiline: the plain layouts.
    EXPECT_NE(text_content("/FT /Tx /Ff 16777216 /Rect [0 0 120 20] /DA (/Cour 10 Tf 0 g)", "12").find("(12) Tj"),
              std::string::npos);
    const auto multi =
        text_content("/FT /Tx /Ff 4096 /Rect [0 0 100 60] /DA (/Helv 10 Tf 0 g)", "The quick brown fox jumps");
    EXPECT_NE(multi.find("12 TL\n2 48 Td\n(The quick brown fox) Tj\nT*\n(jumps) Tj\n"), std::string::npos) << multi;
    EXPECT_NE(text_content("/FT /Tx /Ff 4096 /Rect [0 0 100 14] /DA (/Helv 0 Tf 0 g)", "a").find("/Helv 10 Tf"),
              std::string::npos);
    EXPECT_NE(text_content("/FT /Tx /Ff 4096 /Rect [0 0 100 40] /DA (/Helv 0 Tf 0 g)", "a").find("/Helv 12 Tf"),
              std::string::npos);
    EXPECT_NE(text_content("/FT /Tx /Ff 8192 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)", "se(re)t").find("(*******) Tj"),
              std::string::npos);
    // Two lines in a single-line field: the first drawn, the long second shrinks the size.
    const auto two = text_content("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g)", "a\nWWWWWWWWWWWW");
    EXPECT_NE(two.find("(a) Tj"), std::string::npos);
    EXPECT_EQ(two.find("WWW"), std::string::npos);
    EXPECT_EQ(two.find("/Helv 11.851851 Tf"), std::string::npos);
}

// The font object the appearance's resources give under `resource`.
const Dictionary* appearance_font(const Document& doc, ObjectId widget, std::string_view resource) {
    const auto* s = normal_appearance(doc, widget);
    if (!s) return nullptr;
    const Object* fonts = s->dict.find("Resources")->if_dict()->find("Font");
    const Object* entry = fonts && fonts->if_dict() ? fonts->if_dict()->find(resource) : nullptr;
    const Object* font = entry ? resolve(doc, entry) : nullptr;
    return font ? font->if_dict() : nullptr;
}

// The font a field's /DA names is the one its appearance draws with: the
// font object of that name in the field's own /DR, else in the form's, with
// its encoding (and /Differences) for the codes and its widths (its /Widths,
// else a standard font's) for alignment and comb cells. Where it cannot be
// drawn with as it is (a subset, which may lack the glyphs; a value its
// encoding has no code for) the standard face its /BaseFont names stands in
// for it, in WinAnsi. Courier's 600 units per letter put "iiii" at 10 points
// 88 from the left in a centred 200-wide field, Helvetica's would at 95.56.
TEST(TextAppearance, TheFontTheDefaultAppearanceNamesDrawsTheValue) {
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 600";
    const std::string courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    struct Case {
        std::string form_font;
        std::string field_font;
        std::string entries;
        std::string value;
        std::string shown;
        std::string base;
        // Whether the appearance refers to the resource's own font object
        // (the form's, or the field's when it has one).
        bool referenced;
    };
    const std::string centred = "/Q 1 /Rect [0 0 200 20] /DA (/F1 10 Tf 0 g)";
    const Case cases[] = {
        {courier, "", centred, "iiii", "\n88 7.2 Td\n(iiii) Tj\n", "Courier", true},
        {helvetica, courier, centred, "iiii", "\n88 7.2 Td\n(iiii) Tj\n", "Courier", true},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /CourierNewPSMT /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths [" +
             widths + "] >>",
         "", centred, "iiii", "\n88 ", "CourierNewPSMT", true},
        // A standard font without /Encoding reads StandardEncoding: its
        // quoteright is the apostrophe's code there, é has none (WinAnsi's
        // Courier takes the value).
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", "", centred, "i\xE2\x80\x99i", "\n(i'i) Tj\n",
         "Courier", true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", "", centred, "i\xC3\xA9", "\n94 7.2 Td\n(i\xE9) Tj\n",
         "Courier", false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
         "/Differences [200 /eacute] >> >>",
         "", centred, "\xC3\xA9", "(\xC8) Tj", "Helvetica", true},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+CourierNewPSMT /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths [" +
             widths + "] >>",
         "", centred, "iiii", "\n88 7.2 Td\n(iiii) Tj\n", "Courier", false},
        // Comb cells of 20: each letter centred by Courier's 6 points.
        {courier, "", "/Ff 16777216 /MaxLen 4 /Rect [0 0 80 20] /DA (/F1 10 Tf 0 g)", "iW",
         "\n7 7.2 Td\n(i) Tj\n20 0 Td\n", "Courier", true},
        // A standard font's name with no font object: a font object of that
        // name; a subset stands in by the face its name gives.
        {"", "", "/Q 1 /Rect [0 0 200 20] /DA (/Courier 10 Tf 0 g)", "iiii", "\n88 7.2 Td\n", "Courier", false},
        {"", "", "/Q 1 /Rect [0 0 200 20] /DA (/Courier-BoldOblique 10 Tf 0 g)", "iiii", "\n88 ", "Courier-BoldOblique",
         false},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+CourierNewPS-BoldMT /Encoding /WinAnsiEncoding >>", "",
         centred, "iiii", "\n88 ", "Courier-Bold", false},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        const auto form_font = c.form_font.empty() ? 0 : b.add(c.form_font);
        const auto field_font = c.field_font.empty() ? 0 : b.add(c.field_font);
        const auto field = b.add("<< /T (f) /FT /Tx " + c.entries +
                                 (field_font ? " /DR << /Font << /F1 " + b.ref(field_font) + " >> >>" : "") + " >>");
        auto doc = open_write(
            form_document(b, "<< /Fields [" + b.ref(field) + "]" +
                                 (form_font ? " /DR << /Font << /F1 " + b.ref(form_font) + " >> >>" : "") + " >>"));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const Located located = *find_located(*fields, "f");
        SCOPED_TRACE(c.form_font + " | " + c.field_font + " | " + c.value);
        EXPECT_EQ(generate_text_widget_appearances(doc, located, c.value), (GenerateResult{false, 1}));
        const std::string content = content_of(doc, located.id);
        EXPECT_NE(content.find(c.shown), std::string::npos) << content;
        const std::string resource =
            c.entries.find("/Courier") != std::string::npos
                ? c.entries.substr(c.entries.find("/Courier") + 1,
                                   c.entries.find(' ', c.entries.find("/Courier")) - c.entries.find("/Courier") - 1)
                : "F1";
        const auto* stream = normal_appearance(doc, located.id);
        ASSERT_NE(stream, nullptr);
        const Object* entry = stream->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find(resource);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->if_reference(), nullptr);
        const ObjectId own = ObjectId{field_font ? field_font : form_font, 0};
        EXPECT_EQ(*entry->if_reference() == own, c.referenced);
        const Dictionary* font = appearance_font(doc, located.id, resource);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(*font->find("BaseFont")->if_name(), c.base);
        if (!c.referenced) {
            EXPECT_EQ(*font->find("Encoding")->if_name(), "WinAnsiEncoding");
        }
    }
}

// List boxes and combo boxes follow the text fields' rule: a list box in a
// Courier of the form's resources draws its rows with that font object (the
// face alone, in a font object of its own, was what it drew before), a row
// its encoding has no code for puts every row in the standard face of its
// /BaseFont, and a subset leaves the rows to that face. A combo box's value
// goes the same way.
TEST(ChoiceAppearance, TheFontTheDefaultAppearanceNamesDrawsTheRows) {
    const std::string courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
    const std::string standard_courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    const std::string subset =
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+CourierNewPSMT /Encoding /WinAnsiEncoding /FirstChar 32 "
        "/LastChar 126 /Widths [" +
        [] {
            std::string w;
            for (int c = 32; c <= 126; ++c) w += " 600";
            return w;
        }() +
        "] /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+CourierNewPSMT /Flags 32 /FontFile2 1 0 R >> >>";
    struct Case {
        std::string font;
        bool combo;
        std::vector<std::pair<std::string, std::string>> options;
        std::string shown;
        bool referenced;
        std::optional<FontStandIn::Reason> stand_in;
    };
    const std::vector<std::pair<std::string, std::string>> ab{{"a", "Ada"}, {"b", "Bo"}};
    // StandardEncoding's quoteright is the apostrophe's code; é has none there.
    const std::vector<std::pair<std::string, std::string>> quote{{"a", "O\xE2\x80\x99Neil"}, {"b", "Bo"}};
    const std::vector<std::pair<std::string, std::string>> accent{{"a", "Ren\xC3\xA9"}, {"b", "Bo"}};
    const Case cases[] = {
        {courier, false, ab, "(Ada) Tj", true, std::nullopt},
        {standard_courier, false, quote, "(O'Neil) Tj", true, std::nullopt},
        {standard_courier, false, accent, "(Ren\xE9) Tj", false, std::nullopt},
        {subset, false, ab, "(Ada) Tj", false, FontStandIn::Reason::Unusable},
        {courier, true, ab, "(Ada) Tj", true, std::nullopt},
        {subset, true, ab, "(Ada) Tj", false, FontStandIn::Reason::Unusable},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        const auto font = b.add(c.font);
        const auto field = b.add(std::string("<< /T (f) /FT /Ch") + (c.combo ? " /Ff 131072" : "") +
                                 " /Rect [0 0 120 40] /DA (/F1 10 Tf 0 g) >>");
        auto doc = open_write(
            form_document(b, "<< /Fields [" + b.ref(field) + "] /DR << /Font << /F1 " + b.ref(font) + " >> >> >>"));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const Located located = *find_located(*fields, "f");
        SCOPED_TRACE(c.font + (c.combo ? " combo " : " list ") + c.options[0].second);
        const std::size_t first[] = {0};
        const GenerateResult r = c.combo ? generate_text_widget_appearances(doc, located, c.options[0].second)
                                         : generate_listbox_widget_appearances(doc, located, c.options, first);
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(r.installed, 1u);
        EXPECT_EQ(r.stand_in ? std::optional(r.stand_in->reason) : std::nullopt, c.stand_in);
        const std::string content = content_of(doc, located.id);
        EXPECT_NE(content.find("/F1 10 Tf"), std::string::npos) << content;
        EXPECT_NE(content.find(c.shown), std::string::npos) << content;
        const auto* stream = normal_appearance(doc, located.id);
        ASSERT_NE(stream, nullptr);
        const Object* entry = stream->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("F1");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->if_reference(), nullptr);
        EXPECT_EQ(*entry->if_reference() == (ObjectId{font, 0}), c.referenced);
        const Dictionary* drawn = appearance_font(doc, located.id, "F1");
        ASSERT_NE(drawn, nullptr);
        if (!c.referenced) {
            EXPECT_EQ(*drawn->find("BaseFont")->if_name(), "Courier");
        }
    }
}

// A value the /DA's font does not draw is told, with the font and what drew
// it instead, when that looks different: a subset, a symbolic font or one
// without widths cannot be used, an embedded font whose encoding lacks a
// character of the value cannot show it; a viewer-supplied standard font is
// drawn in its own face anyway and tells nothing.
TEST(TextAppearance, AStandInForTheNamedFontIsTold) {
    const std::string embedded_arial = "/FirstChar 32 /LastChar 126 /Widths [" + [] {
        std::string w;
        for (int c = 32; c <= 126; ++c) w += " 500";
        return w;
    }() + "] /FontDescriptor << /Type /FontDescriptor /FontName /ArialMT /Flags 32 /FontFile2 1 0 R >>";
    using R = FontStandIn::Reason;
    struct Case {
        std::string font;
        std::string value;
        std::optional<FontStandIn> told;
    };
    const Case cases[] = {
        {"/Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding " + embedded_arial, "Ada", std::nullopt},
        {"/Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding " + embedded_arial, "\xCE\xA9",
         FontStandIn{R::LacksCharacters, "F1", "ArialMT", "LiberationSans"}},
        {"/Subtype /TrueType /BaseFont /ABCDEF+ArialMT /Encoding /WinAnsiEncoding " + embedded_arial, "Ada",
         FontStandIn{R::Unusable, "F1", "ABCDEF+ArialMT", "Helvetica"}},
        // Symbolic: its codes pick glyphs of its own program.
        {"/Subtype /TrueType /BaseFont /Wingdings /FirstChar 32 /LastChar 32 /Widths [500] /FontDescriptor << "
         "/Type /FontDescriptor /FontName /Wingdings /Flags 4 /FontFile2 1 0 R >>",
         "Ada", FontStandIn{R::Unusable, "F1", "Wingdings", "Helvetica"}},
        // No widths and no standard font's own: unusable; a Courier is
        // supplied as Courier anyway.
        {"/Subtype /TrueType /BaseFont /Garamond /Encoding /WinAnsiEncoding", "Ada",
         FontStandIn{R::Unusable, "F1", "Garamond", "Helvetica"}},
        {"/Subtype /Type1 /BaseFont /Courier", "Ren\xC3\xA9", std::nullopt},
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding", "\xCE\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " | " + c.value);
        PdfBuilder b;
        const auto font = b.add("<< /Type /Font " + c.font + " >>");
        const auto field = b.add("<< /T (f) /FT /Tx /Rect [0 0 120 20] /DA (/F1 10 Tf 0 g) >>");
        auto doc = open_write(
            form_document(b, "<< /Fields [" + b.ref(field) + "] /DR << /Font << /F1 " + b.ref(font) + " >> >> >>"));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const GenerateResult r = generate_text_widget_appearances(doc, *find_located(*fields, "f"), c.value);
        EXPECT_EQ(r.installed, 1u);
        EXPECT_EQ(r.stand_in, c.told);
    }
}

// An embedded TrueType program that holds only the glyphs of the text it
// came with ("Ada", under a name without a subset tag, with /Widths for
// every code) draws a value of those letters and the space itself; a value
// with a letter it has no glyph for is drawn in the standard face and told,
// as a font without the character is. The old judgement went by /Widths
// alone and drew "Bob" in the program, where pdftoppm and mutool show
// nothing of it.
TEST(TextAppearance, AnEmbeddedProgramWithoutAGlyphOfTheValueLeavesItToTheStandIn) {
    namespace fe = pdf_manip::font_embed;
    const auto sans_bytes = *pdf_substitute_fonts::face("LiberationSans-Regular.ttf");
    const auto sans = *fe::open_face(std::vector<std::uint8_t>(sans_bytes.begin(), sans_bytes.end()));
    const std::vector<std::uint16_t> kept{sans.glyph_for(U'A'), sans.glyph_for(U'd'), sans.glyph_for(U'a'),
                                          sans.glyph_for(U' ')};
    const auto program = fe::subset_program(sans, kept);
    ASSERT_TRUE(program);
    std::string widths;
    for (char32_t c = 32; c <= 126; ++c)
        widths += " " + std::to_string(static_cast<int>(std::lround(sans.advance(sans.glyph_for(c)))));
    struct Case {
        std::string value;
        std::optional<FontStandIn> told;
        std::string shown;
    };
    const Case cases[] = {
        {"Ada da", std::nullopt, "(Ada da) Tj"},
        {"Ada Bob", FontStandIn{FontStandIn::Reason::LacksCharacters, "F1", "ArialMT", "Helvetica"}, "(Ada Bob) Tj"},
    };
    const bool mutool = folivane_test::have_tool("mutool");
    const bool pdftoppm = folivane_test::have_tool("pdftoppm");
    const folivane_test::TempDir dir("forms-subset");
    std::vector<std::string> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PdfBuilder b;
        const auto file =
            b.add_stream("/Length1 " + std::to_string(program->size()),
                         std::string_view(reinterpret_cast<const char*>(program->data()), program->size()));
        const auto font = b.add(
            "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding "
            "/FirstChar 32 /LastChar 126 /Widths [" +
            widths +
            "] /FontDescriptor << /Type /FontDescriptor /FontName /ArialMT /Flags 32 /FontBBox "
            "[-665 -325 2000 1040] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 "
            "/StemV 80 /FontFile2 " +
            b.ref(file) + " >> >>");
        const auto field = b.add(
            "<< /T (f) /FT /Tx /Type /Annot /Subtype /Widget /F 4 /Rect [10 10 110 30] /DA (/F1 "
            "12 Tf 0 g) >>");
        auto doc = open_write(form_document(
            b, "<< /Fields [" + b.ref(field) + "] /DR << /Font << /F1 " + b.ref(font) + " >> >> >>", b.ref(field)));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const GenerateResult r = generate_text_widget_appearances(doc, *find_located(*fields, "f"), c.value);
        EXPECT_EQ(r.installed, 1u);
        EXPECT_EQ(r.stand_in, c.told);
        const std::string content = content_of(doc, {field, 0});
        EXPECT_NE(content.find(c.shown), std::string::npos) << content;
        const Object* entry =
            normal_appearance(doc, {field, 0})->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("F1");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->if_reference() && *entry->if_reference() == (ObjectId{font, 0}), !c.told);
        // The peers draw every letter of the value: ink across the box's
        // width that the letters take, and past the first word.
        std::vector<std::uint8_t> bytes;
        folivane_objkit::writer::VecSink sink(bytes);
        ASSERT_TRUE(doc.save_internal(sink));
        const auto pdf = dir.file("filled.pdf");
        folivane_test::write_file(pdf, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (folivane_test::have_tool("qpdf")) {
            const auto check =
                folivane_test::run_tool("qpdf --check '" + pdf.string() + "'", folivane_test::Stderr::Merge);
            EXPECT_EQ(check.status, 0) << check.output;
        }
        for (const auto& [peer, right] : peer_ink_right_edges(dir, pdf, pdftoppm, mutool)) {
            SCOPED_TRACE(peer);
            // "Ada" ends near x 33 at 12 points; "Ada da" and "Ada Bob" run past 45.
            EXPECT_GT(right, 45);
            drawn.push_back(peer);
        }
    }
    if (drawn.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// The same for embedded Type 1 (FontFile) and CFF (FontFile3) programs,
// made here with the glyphs "A", "d", "a" and "space" only, 500 wide, under
// a name without a subset tag and /Widths for every code: "Ada da" is drawn
// in the program, "Ada Bob" in the standard face and told. The old
// judgement went by /Widths alone and drew "Ada Bob" in the program, where
// pdftoppm and mutool show "Ada" and nothing after it.
TEST(TextAppearance, AnEmbeddedType1OrCffProgramWithoutAGlyphOfTheValueLeavesItToTheStandIn) {
    const std::vector<std::string> names{"A", "d", "a", "space"};
    std::string type1_program;
    {
        namespace t1 = folivane_font_test::type1;
        t1::Type1Spec spec;
        const t1::Bytes box = t1::Charstring()
                                  .n(0)
                                  .n(500)
                                  .op(t1::ops::HSBW)
                                  .n(50)
                                  .n(0)
                                  .op(t1::ops::RMOVETO)
                                  .n(400)
                                  .n(0)
                                  .op(t1::ops::RLINETO)
                                  .n(0)
                                  .n(600)
                                  .op(t1::ops::RLINETO)
                                  .n(-400)
                                  .n(0)
                                  .op(t1::ops::RLINETO)
                                  .op(t1::ops::CLOSEPATH)
                                  .op(t1::ops::ENDCHAR);
        spec.charstrings.emplace_back(".notdef", t1::Charstring().n(0).n(500).op(t1::ops::HSBW).op(t1::ops::ENDCHAR));
        for (const auto& name : names)
            spec.charstrings.emplace_back(
                name,
                name == "space" ? t1::Bytes(t1::Charstring().n(0).n(500).op(t1::ops::HSBW).op(t1::ops::ENDCHAR)) : box);
        const auto bytes = t1::build_type1(spec);
        type1_program.assign(bytes.begin(), bytes.end());
    }
    std::string cff_program;
    {
        namespace ft = folivane_font_test;
        ft::CffSpec spec;
        // 500 wide (nominal 0 plus 500), a box of ink; the space is blank.
        const ft::Bytes box =
            ft::Charstring().n(500).n(50).n(0).op(21).n(400).n(0).op(5).n(0).n(600).op(5).n(-400).n(0).op(5).op(14);
        const ft::Bytes blank = ft::Charstring().n(500).op(14);
        spec.charstrings = {blank, box, box, box, blank};
        // Format 0: the standard strings' ids of A, d, a and space.
        spec.charset = ft::Bytes{0, 0, 34, 0, 69, 0, 66, 0, 1};
        const auto bytes = ft::build_cff(spec);
        cff_program.assign(bytes.begin(), bytes.end());
    }
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    struct Case {
        const char* what;
        std::string key;  // of the descriptor
        const std::string* program;
        std::string extra;  // the stream's entries
        std::string value;
        bool told;
    };
    const Case cases[] = {
        {"Type 1, letters it holds", "FontFile", &type1_program, "", "Ada da", false},
        {"Type 1, letters it lacks", "FontFile", &type1_program, "", "Ada Bob", true},
        {"CFF, letters it holds", "FontFile3", &cff_program, "/Subtype /Type1C", "Ada da", false},
        {"CFF, letters it lacks", "FontFile3", &cff_program, "/Subtype /Type1C", "Ada Bob", true},
    };
    const bool mutool = folivane_test::have_tool("mutool");
    const bool pdftoppm = folivane_test::have_tool("pdftoppm");
    const folivane_test::TempDir dir("forms-type1-subset");
    std::vector<std::string> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        const auto file = b.add_stream(c.extra, *c.program);
        const auto font = b.add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Boxes /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
            "/Widths [" +
            widths +
            "] /FontDescriptor << /Type /FontDescriptor /FontName /Boxes /Flags 32 /FontBBox [0 0 500 600] "
            "/ItalicAngle 0 /Ascent 600 /Descent 0 /CapHeight 600 /StemV 80 /" +
            c.key + " " + b.ref(file) + " >> >>");
        const auto field = b.add(
            "<< /T (f) /FT /Tx /Type /Annot /Subtype /Widget /F 4 /Rect [10 10 110 30] /DA (/F1 "
            "12 Tf 0 g) >>");
        auto doc = open_write(form_document(
            b, "<< /Fields [" + b.ref(field) + "] /DR << /Font << /F1 " + b.ref(font) + " >> >> >>", b.ref(field)));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const GenerateResult r = generate_text_widget_appearances(doc, *find_located(*fields, "f"), c.value);
        EXPECT_EQ(r.installed, 1u);
        EXPECT_EQ(r.stand_in,
                  c.told ? std::optional(FontStandIn{FontStandIn::Reason::LacksCharacters, "F1", "Boxes", "Helvetica"})
                         : std::nullopt);
        // The peers draw every letter of the value: ink past the first word
        // ("Ada" ends at x 30 at 12 points; both values run past 45).
        std::vector<std::uint8_t> bytes;
        folivane_objkit::writer::VecSink sink(bytes);
        ASSERT_TRUE(doc.save_internal(sink));
        const auto pdf = dir.file("filled.pdf");
        folivane_test::write_file(pdf, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        for (const auto& [peer, right] : peer_ink_right_edges(dir, pdf, pdftoppm, mutool)) {
            SCOPED_TRACE(peer);
            // "Ada" ends near x 33 at 12 points; "Ada da" and "Ada Bob" run past 45.
            EXPECT_GT(right, 45);
            drawn.push_back(peer);
        }
    }
    if (drawn.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// A field in a symbol font (named so in its /DA, or the /BaseFont of the
// form's resource the /DA names) is drawn in that font with no /Encoding:
// the value's bytes as the codes they are, a symbol typed as a character as
// its code. A value with a character the font cannot draw, a password's
// stars and a resource of another font keep the WinAnsi way.
TEST(TextAppearance, SymbolFontsDrawInTheirOwnEncoding) {
    const auto dr = [](const char* name, const char* base) {
        return std::string("/DR << /Font << /") + name + " << /Type /Font /Subtype /Type1 /BaseFont /" + base +
               " >> >> >>";
    };
    struct Case {
        std::string entries;
        std::string form;
        std::string value;
        std::string shown;
        std::string base;
        std::string resource;
        // The form's resource font draws the value itself, as it is.
        bool own = false;
    };
    const Case cases[] = {
        {"/DA (/ZaDb 12 Tf 0 g)", "", "4", "(4) Tj", "ZapfDingbats", "ZaDb"},
        {"/DA (/ZaDb 12 Tf 0 g)", "", "\xE2\x9C\x94n", "(4n) Tj", "ZapfDingbats", "ZaDb"},  // ✔n
        {"/DA (/ZaDb 12 Tf 0 g)", dr("ZaDb", "ZapfDingbats"), "4n8x", "(4n8x) Tj", "ZapfDingbats", "ZaDb"},
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "ZapfDingbats"), "4", "(4) Tj", "ZapfDingbats", "F1"},
        {"", "/DA (/ZaDb 12 Tf 0 g)", "4", "(4) Tj", "ZapfDingbats", "ZaDb"},  // the form's /DA
        {"/DA (/ZapfDingbats 12 Tf 0 g)", "", "\xE2\x91\xA0", "(\xAC) Tj", "ZapfDingbats", "ZapfDingbats"},  // ①
        {"/DA (/Symb 12 Tf 0 g)", "", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", "(abgd) Tj", "Symbol", "Symb"},    // αβγδ
        {"/DA (/Symbol 12 Tf 0 g)", "", "abgd", "(abgd) Tj", "Symbol", "Symbol"},
        {"/DA (/Symb 12 Tf 0 g)", "", "\xC3\x97(", "(\xB4\\() Tj", "Symbol", "Symb"},  // × and an escaped parenthesis
        // The other names the readers take as the two fonts.
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "SymbolMT"), "\xCE\xB1\xCE\xB2", "(ab) Tj", "Symbol", "F1"},
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "Symbol,Bold"), "\xCE\xB1\xCE\xB2", "(ab) Tj", "Symbol", "F1"},
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "ABCDEF+ZapfDingbats"), "\xE2\x9C\x94", "(4) Tj", "ZapfDingbats", "F1"},
        {"/DA (/SymbolMT 12 Tf 0 g)", "", "\xCE\xB1\xCE\xB2", "(ab) Tj", "Symbol", "SymbolMT"},
        // Symbol-Bold is a Latin face, a bold one: its "ab" is Latin letters.
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "Symbol-Bold"), "ab", "(ab) Tj", "Helvetica-Bold", "F1"},
        // The resource is no symbol font, whatever its name.
        {"/DA (/ZaDb 12 Tf 0 g)", dr("ZaDb", "Helvetica"), "4", "(4) Tj", "Helvetica", "ZaDb", true},
        {"/DA (/F1 12 Tf 0 g)", dr("F1", "Helvetica"), "4", "(4) Tj", "Helvetica", "F1", true},
        // Nothing in the value has a code in ZapfDingbats (the euro, spaces
        // alike in both): the whole value in WinAnsi.
        {"/DA (/ZaDb 12 Tf 0 g)", "", "\xE2\x82\xAC \xE2\x82\xAC", "(\x80 \x80) Tj", "Helvetica", "ZaDb"},
        {"/Ff 8192 /DA (/ZaDb 12 Tf 0 g)", "", "\xE2\x9C\x94n", "(**) Tj", "Helvetica", "ZaDb"},
        {"/DA (/Helv 12 Tf 0 g)", "", "4", "(4) Tj", "Helvetica", "Helv"},
    };
    for (const Case& c : cases) {
        auto f = one_field("/FT /Tx /Rect [0 0 100 20] " + c.entries, c.form);
        // (Symbol-Bold, a font object of the resources, is told to stand in.)
        const GenerateResult r = generate_text_widget_appearances(f.doc, f.located, c.value);
        EXPECT_EQ((GenerateResult{r.refused, r.installed}), (GenerateResult{false, 1})) << c.value;
        const std::string content = content_of(f.doc, f.located.id);
        EXPECT_NE(content.find("\n" + c.shown + "\n"), std::string::npos) << c.entries << " " << c.value << "\n"
                                                                          << content;
        const Dictionary* font = appearance_font(f.doc, f.located.id, c.resource);
        ASSERT_NE(font, nullptr) << c.entries;
        EXPECT_EQ(*font->find("BaseFont")->if_name(), c.base) << c.entries << " " << c.value;
        EXPECT_EQ(font->has("Encoding"), c.base.starts_with("Helvetica") && !c.own) << c.entries << " " << c.value;
    }
}

// The symbol font's own widths lay the value out: a20 (the check mark) is
// 846/1000 em where Helvetica's "4" is 556.
TEST(TextAppearance, SymbolFontsMeasureByTheirOwnWidths) {
    // Centred: x = (96 - 12 x 0.846) / 2 + 2.
    EXPECT_NE(text_content("/FT /Tx /Q 1 /Rect [0 0 100 20] /DA (/ZaDb 12 Tf 0 g)", "4").find("\n44.924 6.64 Td\n"),
              std::string::npos)
        << text_content("/FT /Tx /Q 1 /Rect [0 0 100 20] /DA (/ZaDb 12 Tf 0 g)", "4");
    // Auto size: 26 x 1000 / (4 x 846).
    const auto auto_size = text_content("/FT /Tx /Rect [0 0 30 20] /DA (/ZaDb 0 Tf 0 g)", "4444");
    EXPECT_NE(auto_size.find("/ZaDb 7.683215 Tf"), std::string::npos) << auto_size;
    // Comb cells: one code each.
    const auto comb =
        text_content("/FT /Tx /Ff 16777216 /MaxLen 4 /Rect [0 0 80 20] /DA (/Symb 10 Tf 0 g)", "\xCE\xB1\xCE\xB2");
    EXPECT_NE(comb.find("Td\n(a) Tj\n"), std::string::npos) << comb;
    EXPECT_NE(comb.find("Td\n(b) Tj\n"), std::string::npos) << comb;
    // A second fill of the widget uses its symbol font object again.
    auto f = one_field("/FT /Tx /Rect [0 0 100 20] /DA (/ZaDb 12 Tf 0 g)");
    generate_text_widget_appearances(f.doc, f.located, "4");
    const auto* first = normal_appearance(f.doc, f.located.id);
    ASSERT_NE(first, nullptr);
    const ObjectId font =
        *first->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("ZaDb")->if_reference();
    const auto before = f.doc.max_id;
    generate_text_widget_appearances(f.doc, f.located, "5");
    const auto* again = normal_appearance(f.doc, f.located.id);
    EXPECT_EQ(*again->dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("ZaDb")->if_reference(), font);
    EXPECT_EQ(f.doc.max_id, before + 1) << "only the new appearance stream";
    // A list box in Symbol draws its rows in Symbol's codes.
    auto l = one_field("/FT /Ch /Rect [0 0 100 60] /DA (/Symb 10 Tf 0 g)");
    const std::vector<std::pair<std::string, std::string>> rows{{"a", "\xCE\xB1"}, {"p", "\xCF\x80"}};
    const std::size_t chosen[] = {1};
    EXPECT_EQ(generate_listbox_widget_appearances(l.doc, l.located, rows, chosen), (GenerateResult{false, 1}));
    const auto list = content_of(l.doc, l.located.id);
    EXPECT_NE(list.find("3 49 Td\n(a) Tj"), std::string::npos) << list;
    EXPECT_NE(list.find("3 37 Td\n(p) Tj"), std::string::npos) << list;
    const Dictionary* symbol = appearance_font(l.doc, l.located.id, "Symb");
    ASSERT_NE(symbol, nullptr) << list;
    EXPECT_EQ(*symbol->find("BaseFont")->if_name(), "Symbol");
}

// A value in a symbol font's field holding characters the font lacks: runs
// in the symbol font and in the face the field's other values take, laid out
// by the widths of each (a20, the check mark, 846; the euro 556 in
// Helvetica), both fonts in the appearance's resources.
TEST(TextAppearance, SymbolFontRunsBesideTheOtherFace) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string zadb = "/FT /Tx /Rect [0 0 100 20] /DA (/ZaDb 12 Tf 0 g)";
    struct Case {
        std::string entries;
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        // The baseline leaves room for Helvetica's tallest glyph: 18 - 12 x 0.953.
        {zadb, "4" + euro, "\n2 6.564 Td\n(4) Tj\n/ZaDb_Helvetica 12 Tf\n(\x80) Tj\nET\n"},
        {zadb, "\xE2\x9C\x94" + euro + "4", "\n(4) Tj\n/ZaDb_Helvetica 12 Tf\n(\x80) Tj\n/ZaDb 12 Tf\n(4) Tj\nET\n"},
        {zadb, euro + " 4", "\n2 6.564 Td\n/ZaDb_Helvetica 12 Tf\n(\x80 ) Tj\n/ZaDb 12 Tf\n(4) Tj\nET\n"},
        // Centred and right: (96 - 12 x 1.402) / 2 + 2 and 98 - 12 x 1.402.
        {zadb + " /Q 1", "4" + euro, "\n41.588 6.564 Td\n(4) Tj\n"},
        {zadb + " /Q 2", "4" + euro, "\n81.176 6.564 Td\n(4) Tj\n"},
        // Auto size over both: 16 x 1000 / 1402 (the height would allow 11.85).
        {"/FT /Tx /Rect [0 0 20 20] /DA (/ZaDb 0 Tf 0 g)", "4" + euro, "/ZaDb 11.412269 Tf\n"},
        {"/FT /Tx /Rect [0 0 20 20] /DA (/ZaDb 0 Tf 0 g)", "4" + euro, "/ZaDb_Helvetica 11.412269 Tf\n"},
        // Comb cells of 20, each character centred by its own width.
        {"/FT /Tx /Ff 16777216 /MaxLen 4 /Rect [0 0 80 20] /DA (/ZaDb 10 Tf 0 g)", "4" + euro + "4",
         "Td\n(4) Tj\n21.45 0 Td\n/ZaDb_Helvetica 10 Tf\n(\x80) Tj\n18.55 0 Td\n/ZaDb 10 Tf\n(4) Tj\n"},
        // Multiline, broken where the words measured in their fonts pass 26:
        // "4 \u20ac4" is 12 x 2.526 = 30.3 wide.
        {"/FT /Tx /Ff 4096 /Rect [0 0 30 60] /DA (/ZaDb 12 Tf 0 g)", "4 " + euro + "4 4",
         "Td\n(4) Tj\nT*\n/ZaDb_Helvetica 12 Tf\n(\x80) Tj\n/ZaDb 12 Tf\n(4) Tj\nT*\n(4) Tj\nET\n"},
        // Symbol has the euro (0xA0) but not the dagger.
        {"/FT /Tx /Rect [0 0 100 20] /DA (/Symb 12 Tf 0 g)", "ab\xE2\x80\xA0",
         "\n(ab) Tj\n/Symb_Helvetica 12 Tf\n(\x86) Tj\n"},
    };
    for (const Case& c : cases) {
        const std::string content = text_content(c.entries, c.value);
        EXPECT_NE(content.find(c.shown), std::string::npos) << c.entries << " " << c.value << "\n" << content;
    }
    // The other face is the one the resource name gives.
    const auto times =
        text_content("/FT /Tx /Rect [0 0 100 20] /DA (/TiRo 12 Tf 0 g)", "4" + euro,
                     "/DR << /Font << /TiRo << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>");
    EXPECT_NE(times.find("\n(4) Tj\n/TiRo_Times-Roman 12 Tf\n(\x80) Tj\n"), std::string::npos) << times;
    // The fonts: the symbol font under the /DA's name with no encoding, the
    // other in WinAnsi; a second fill reuses both.
    auto f = one_field(zadb);
    generate_text_widget_appearances(f.doc, f.located, "4" + euro);
    const Dictionary* symbol = appearance_font(f.doc, f.located.id, "ZaDb");
    const Dictionary* other = appearance_font(f.doc, f.located.id, "ZaDb_Helvetica");
    ASSERT_TRUE(symbol && other);
    EXPECT_EQ(*symbol->find("BaseFont")->if_name(), "ZapfDingbats");
    EXPECT_FALSE(symbol->has("Encoding"));
    EXPECT_EQ(*other->find("BaseFont")->if_name(), "Helvetica");
    EXPECT_EQ(*other->find("Encoding")->if_name(), "WinAnsiEncoding");
    const auto before = f.doc.max_id;
    generate_text_widget_appearances(f.doc, f.located, euro + "4");
    EXPECT_EQ(f.doc.max_id, before + 1) << "only the new appearance stream";
    // A character WinAnsi lacks: the embedded face draws the other runs.
    auto e = one_field(zadb);
    // The "4" is drawn as the check mark, its code in the font: told.
    const FontStandIn codes{FontStandIn::Reason::SymbolCodes, "ZaDb", "ZapfDingbats", "ZapfDingbats"};
    EXPECT_EQ(generate_text_widget_appearances(e.doc, e.located, "4\xC5\x81"),
              (GenerateResult{false, 1, codes}));  // 4Ł
    const std::string embedded = content_of(e.doc, e.located.id);
    EXPECT_NE(embedded.find("(4) Tj\n/ZaDb_FvLiberationSans 12 Tf\n<"), std::string::npos) << embedded;
    const Dictionary* type0 = appearance_font(e.doc, e.located.id, "ZaDb_FvLiberationSans");
    ASSERT_NE(type0, nullptr);
    EXPECT_EQ(*type0->find("Subtype")->if_name(), "Type0");
    ASSERT_NE(appearance_font(e.doc, e.located.id, "ZaDb"), nullptr);
    // List rows the same way, each row starting in the symbol font.
    auto l = one_field("/FT /Ch /Rect [0 0 100 60] /DA (/ZaDb 10 Tf 0 g)");
    const std::vector<std::pair<std::string, std::string>> rows{{"a", "4" + euro}, {"b", euro}, {"c", "n"}};
    const std::size_t chosen[] = {0};
    EXPECT_EQ(generate_listbox_widget_appearances(l.doc, l.located, rows, chosen), (GenerateResult{false, 1, codes}));
    const auto list = content_of(l.doc, l.located.id);
    EXPECT_NE(list.find("3 49 Td\n(4) Tj\n/ZaDb_Helvetica 10 Tf\n(\x80) Tj\nET\n"), std::string::npos) << list;
    EXPECT_NE(list.find("/ZaDb 10 Tf\n3 37 Td\n/ZaDb_Helvetica 10 Tf\n(\x80) Tj\nET\n"), std::string::npos) << list;
    EXPECT_NE(list.find("/ZaDb 10 Tf\n3 25 Td\n(n) Tj\nET\n"), std::string::npos) << list;
    ASSERT_NE(appearance_font(l.doc, l.located.id, "ZaDb"), nullptr);
    EXPECT_EQ(*appearance_font(l.doc, l.located.id, "ZaDb_Helvetica")->find("Encoding")->if_name(), "WinAnsiEncoding");
    // Nor the embedded face: refused, as any value no font here draws.
    auto r = one_field(zadb);
    EXPECT_EQ(generate_text_widget_appearances(r.doc, r.located, "4\xF0\x9F\x98\x80"), (GenerateResult{true, 0}));
}

TEST(TextAppearance, RefusalAndSkippedWidgets) {
    auto f = one_field("/FT /Tx /Rect [0 0 100 20]");
    EXPECT_EQ(generate_text_widget_appearances(f.doc, f.located, "\xE2\x98\x83"), (GenerateResult{true, 0}));
    auto g = one_field("/FT /Tx /Rect [0 0 100]");
    EXPECT_EQ(generate_text_widget_appearances(g.doc, g.located, "x"), (GenerateResult{false, 0}));
}

TEST(TextAppearance, RotationAndFrame) {
    // A tall, narrow field turned by 90: laid out 300 wide and 24 high, with
    // the matrix that maps the turned box back onto the rectangle.
    auto f = one_field("/FT /Tx /Rect [100 300 124 600] /DA (/Helv 12 Tf 0 g) /MK << /R 90 >>");
    generate_text_widget_appearances(f.doc, f.located, "Up");
    const auto* s = normal_appearance(f.doc, f.located.id);
    ASSERT_NE(s, nullptr);
    const auto& bbox = *s->dict.find("BBox")->if_array();
    EXPECT_EQ(*bbox[2].if_real(), 300);
    EXPECT_EQ(*bbox[3].if_real(), 24);
    const auto& m = *s->dict.find("Matrix")->if_array();
    EXPECT_EQ(m.size(), 6u);
    EXPECT_EQ(*m[1].if_integer(), 1);
    EXPECT_EQ(*m[4].if_real(), 24);
    const std::string c(s->content.begin(), s->content.end());
    EXPECT_NE(c.find("2 2 296 20 re W n"), std::string::npos) << c;
    // Background and border from /MK, the border at the /BS width, under the text.
    const auto framed = text_content(
        "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /MK << /BG [1 1 0.5] /BC [0 0 1] >> /BS << /W 2 >>", "x");
    EXPECT_TRUE(framed.starts_with("1 1 0.5 rg\n0 0 100 20 re f\n0 0 1 RG\n2 w\n1 1 98 18 re s\n/Tx BMC\n")) << framed;
}

// A field drawn up the page by its appearance's /Matrix alone (no /MK /R,
// as qpdf's shared-fields file has "Text Box 2") keeps running up it when
// filled: laid out along the rectangle's long side and turned back onto it.
// /MK /R 0 says it is not turned, whatever the old appearance did.
TEST(TextAppearance, TurnKeptFromTheAppearanceItReplaces) {
    struct Case {
        const char* mk;
        double width;
        std::int64_t m1;
    };
    const Case cases[] = {{"", 140, 1}, {"/MK << /R 0 >>", 14, 0}};
    for (const Case& c : cases) {
        PdfBuilder b;
        const auto old = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 -2.8 140.4 11.3] /Matrix [0 1 -1 0 0 0]",
                                      "BT /F1 18 Tf (Rot-ccw field) Tj ET");
        const auto f = b.add("<< /T (f) /FT /Tx /Rect [372 330 386 470] /DA (/Helv 12 Tf 0 g) /AP << /N " + b.ref(old) +
                             " >> " + c.mk + " >>");
        auto doc = open_write(form_document(b, "<< /Fields [" + b.ref(f) + "] >>"));
        ensure_indirect_acroform(doc);
        const auto fields = collect_fields(doc);
        ASSERT_TRUE(fields);
        const Located located = *find_located(*fields, "f");
        generate_text_widget_appearances(doc, located, "Up");
        const auto* s = normal_appearance(doc, located.id);
        ASSERT_NE(s, nullptr);
        const auto& bbox = *s->dict.find("BBox")->if_array();
        const auto number = [](const Object& o) { return o.if_real() ? *o.if_real() : double(*o.if_integer()); };
        EXPECT_EQ(number(bbox[2]), c.width) << c.mk;
        const Object* m = s->dict.find("Matrix");
        EXPECT_EQ(m ? *(*m->if_array())[1].if_integer() : 0, c.m1) << c.mk;
    }
}

TEST(ListBoxAppearance, RowsHighlightAndTopIndex) {
    const std::vector<std::pair<std::string, std::string>> abc{{"a", "a"}, {"b", "b"}, {"c", "c"}};
    auto f = one_field("/FT /Ch /Rect [0 0 100 60] /DA (/Helv 10 Tf 0 g)");
    const std::size_t b_selected[] = {1};
    EXPECT_EQ(generate_listbox_widget_appearances(f.doc, f.located, abc, b_selected), (GenerateResult{false, 1}));
    const auto c = content_of(f.doc, f.located.id);
    EXPECT_NE(c.find("3 49 Td\n(a) Tj"), std::string::npos) << c;
    EXPECT_NE(c.find("0.6 0.75 0.85 rg 2 34 96 12 re f\nBT\n0 g\n/Helv 10 Tf\n3 37 Td\n(b) Tj"), std::string::npos)
        << c;
    EXPECT_NE(c.find("3 25 Td\n(c) Tj"), std::string::npos);
    auto t = one_field("/FT /Ch /TI 1 /Rect [0 0 100 60] /DA (/Helv 10 Tf 0 g)");
    generate_listbox_widget_appearances(t.doc, t.located, abc, {});
    EXPECT_EQ(content_of(t.doc, t.located.id).find("(a) Tj"), std::string::npos);
    auto e = one_field("/FT /Ch /TI 3 /Rect [0 0 100 60] /DA (/Helv 10 Tf 0 g)");
    EXPECT_EQ(generate_listbox_widget_appearances(e.doc, e.located, abc, {}), (GenerateResult{false, 1}));
    EXPECT_EQ(content_of(e.doc, e.located.id).find("Tj"), std::string::npos);
}

TEST(Regenerate, FieldsFromTheirValues) {
    PdfBuilder b;
    const auto text = b.add("<< /T (t) /FT /Tx /V (hello) /Rect [0 0 100 20] >>");
    const auto empty = b.add("<< /T (e) /FT /Tx /V () /Rect [0 0 100 20] >>");
    const auto list = b.add("<< /T (l) /FT /Ch /V (Two) /Opt [[(1) (One)] [(2) (Two)]] /Rect [0 0 100 40] >>");
    const auto none = b.add("<< /T (n) /FT /Ch /Opt [(x)] /Rect [0 0 100 40] >>");
    const auto push = b.add("<< /T (p) /FT /Btn /Ff 65536 /Rect [0 0 100 20] >>");
    const auto snow = b.add("<< /T (s) /FT /Tx /V <FEFF2603> /Rect [0 0 100 20] >>");
    auto doc = open_write(form_document(b, "<< /Fields [" + b.ref(text) + " " + b.ref(empty) + " " + b.ref(list) + " " +
                                               b.ref(none) + " " + b.ref(push) + " " + b.ref(snow) + "] >>"));
    const auto before = doc.max_id;
    const auto r = regenerate_appearances(doc);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (WritebackOutcome{2, 0, true}));
    EXPECT_NE(content_of(doc, {text, 0}).find("(hello) Tj"), std::string::npos);
    EXPECT_NE(
        content_of(doc, {list, 0})
            .find("0.6 0.75 0.85 rg 2 9.199998 96 14.400001 re f\nBT\n0 g\n/Helv 12 Tf\n3 12.799997 Td\n(Two) Tj"),
        std::string::npos)
        << content_of(doc, {list, 0});
    EXPECT_EQ(normal_appearance(doc, {empty, 0}), nullptr);
    EXPECT_EQ(normal_appearance(doc, {none, 0}), nullptr);
    EXPECT_EQ(normal_appearance(doc, {snow, 0}), nullptr);
    // Again: a second generation of streams, only the latest referenced.
    ASSERT_TRUE(regenerate_appearances(doc));
    // The promoted form, two streams each time and the two fonts of the first
    // generation, which the second uses again.
    EXPECT_EQ(doc.max_id, before + 1 + 4 + 2);
}

TEST(TextAppearance, BeyondWinAnsiDrawsInOneEmbeddedSubsetPerFace) {
    namespace fe = pdf_manip::font_embed;
    PdfBuilder b;
    const auto a = b.add("<< /T (a) /FT /Tx /Rect [0 0 200 20] /DA (/Helv 12 Tf 0 g) >>");
    const auto c = b.add("<< /T (c) /FT /Tx /Rect [0 0 200 20] /DA (/Helv 0 Tf 0 g) >>");
    const auto d = b.add("<< /T (d) /FT /Tx /Rect [0 0 200 20] /DA (/HeBo 10 Tf 0 g) >>");
    const auto l = b.add("<< /T (l) /FT /Ch /Rect [0 0 200 40] /DA (/Helv 10 Tf 0 g) >>");
    auto doc = open_write(
        form_document(b, "<< /Fields [" + b.ref(a) + " " + b.ref(c) + " " + b.ref(d) + " " + b.ref(l) + "] >>"));
    ensure_indirect_acroform(doc);
    const auto fields = *collect_fields(doc);
    const auto dr_font = [&](const char* key) -> std::optional<ObjectId> {
        const Dictionary& form = **doc.get_dictionary(*acroform_id(doc));
        const Object* dr = resolve(doc, form.find("DR"));
        const Object* fonts = dr && dr->if_dict() ? resolve(doc, dr->if_dict()->find("Font")) : nullptr;
        const Object* v = fonts && fonts->if_dict() ? fonts->if_dict()->find(key) : nullptr;
        if (!v || !v->if_reference()) return std::nullopt;
        return *v->if_reference();
    };
    const auto sans_bytes = *pdf_substitute_fonts::face("LiberationSans-Regular.ttf");
    const auto sans = *fe::open_face(std::vector<std::uint8_t>(sans_bytes.begin(), sans_bytes.end()));
    const auto glyph_hex = [&](char32_t ch) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", sans.glyph_for(ch));
        return std::string(buf);
    };

    EXPECT_EQ(generate_text_widget_appearances(doc, *find_located(fields, "a"),
                                               "\xC5\x81\xC3\xB3"
                                               "d\xC5\xBA"),
              (GenerateResult{false, 1}));  // Łódź
    const auto first = content_of(doc, {a, 0});
    EXPECT_NE(first.find("/Helv_FvLiberationSans 12 Tf"), std::string::npos) << first;
    EXPECT_NE(first.find("<" + glyph_hex(U'\u0141')), std::string::npos) << first;
    const auto font = dr_font("FvLiberationSans");
    ASSERT_TRUE(font);
    const Dictionary& type0 = **doc.get_dictionary(*font);
    EXPECT_EQ(*type0.find("Subtype")->if_name(), "Type0");
    // A later value with more glyphs: the same font object, subset again.
    const std::size_t before = doc.objects.size();
    EXPECT_EQ(generate_text_widget_appearances(doc, *find_located(fields, "c"),
                                               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"),
              (GenerateResult{false, 1}));  // Привет, auto size
    EXPECT_EQ(dr_font("FvLiberationSans"), font);
    EXPECT_EQ(doc.objects.size(), before + 1) << "only the new appearance stream";
    const auto glyphs = fe::embedded_glyphs(doc, *font);
    for (char32_t ch : {U'\u0141', U'\u00F3', U'\u041F', U'\u0432'})
        EXPECT_NE(std::find(glyphs.begin(), glyphs.end(), sans.glyph_for(ch)), glyphs.end())
            << std::hex << static_cast<std::uint32_t>(ch);
    // The bold field gets the bold face, in a font of its own.
    EXPECT_EQ(generate_text_widget_appearances(doc, *find_located(fields, "d"), "\xCE\xA9mega \xCE\xA3"),
              (GenerateResult{false, 1}));
    EXPECT_NE(content_of(doc, {d, 0}).find("/HeBo_FvLiberationSansBold 10 Tf"), std::string::npos);
    ASSERT_TRUE(dr_font("FvLiberationSansBold"));
    EXPECT_NE(*dr_font("FvLiberationSansBold"), *font);
    // WinAnsi stays on the standard path; what no face has is refused.
    EXPECT_NE(text_content("/FT /Tx /Rect [0 0 200 20] /DA (/Helv 12 Tf 0 g)", "Zo\xC3\xAB \xE2\x82\xAC")
                  .find("(Zo\xEB \x80) Tj"),
              std::string::npos);
    EXPECT_EQ(generate_text_widget_appearances(doc, *find_located(fields, "a"), "\xE6\xBC\xA2"),
              (GenerateResult{true, 0}));
    // A list box row beyond WinAnsi.
    const std::vector<std::pair<std::string, std::string>> rows{{"l",
                                                                 "\xC5\x81\xC3\xB3"
                                                                 "d\xC5\xBA"},
                                                                {"k", "Krak"}};
    const std::size_t chosen[] = {0};
    EXPECT_EQ(generate_listbox_widget_appearances(doc, *find_located(fields, "l"), rows, chosen),
              (GenerateResult{false, 1}));
    EXPECT_NE(content_of(doc, {l, 0}).find("/Helv_FvLiberationSans 10 Tf"), std::string::npos);
    EXPECT_EQ(dr_font("FvLiberationSans"), font);
}

TEST(TextAppearance, BeyondWinAnsiKeepsCombAndMultilineLayout) {
    // Comb: one cell per character, not per UTF-8 byte.
    const auto comb = text_content("/FT /Tx /Ff 16777216 /MaxLen 5 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)",
                                   "\xC5\x81\xC3\xB3"
                                   "d\xC5\xBA");
    std::size_t shows = 0;
    for (std::size_t at = comb.find("> Tj"); at != std::string::npos; at = comb.find("> Tj", at + 1)) ++shows;
    EXPECT_EQ(shows, 4u) << comb;
    EXPECT_NE(comb.find("/Helv_FvLiberationSans 10 Tf"), std::string::npos);
    // Multiline: wrapped at spaces inside the box, one show per line.
    const auto lines = text_content("/FT /Tx /Ff 4096 /Rect [0 0 60 80] /DA (/Helv 10 Tf 0 g)",
                                    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                                    "\xD0\xBC\xD0\xB8\xD1\x80 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_NE(lines.find("12 TL"), std::string::npos) << lines;
    std::size_t rows = 0;
    for (std::size_t at = lines.find("> Tj"); at != std::string::npos; at = lines.find("> Tj", at + 1)) ++rows;
    EXPECT_EQ(rows, 2u) << lines;  // "Привет мир" fits the 56 points, the second "Привет" goes below
    EXPECT_NE(lines.find("T*\n<"), std::string::npos) << lines;
    // A password beyond WinAnsi shows one star per character, in Helvetica.
    const auto password = text_content("/FT /Tx /Ff 8192 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)", "\xD0\x96\xD0\x96");
    EXPECT_NE(password.find("(**) Tj"), std::string::npos) << password;
    EXPECT_NE(password.find("/Helv 10 Tf"), std::string::npos);
}

}  // namespace
