// Text showing through the calls a device receives: glyph placement and
// advances, spacing, TJ numbers, render modes with their clip, the substitute
// font, optional content, and font resolution per run and per document.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "folivane_support/log.hpp"
#include "font_test_ttf.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/font/type3.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"
#include "test_util.hpp"

namespace text_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using pdf_interpret::font::Advance;
using pdf_interpret::font::CodeRead;
using pdf_interpret::font::FontKind;
using pdf_interpret::font::FontType;
using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Point;

const std::string HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const std::string COURIER = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";

// A font with round numbers: every code advances 500 (or 1000 down the page
// when vertical), maps to itself, and has a square outline.
class FakeFont final : public FontKind {
public:
    FontType type = FontType::Type1;
    bool vertical = false;
    bool two_byte = false;

    FontType font_type() const override { return type; }
    CodeRead read_code(std::span<const std::uint8_t> bytes, std::size_t position) const override {
        if (two_byte && position + 1 < bytes.size()) {
            return CodeRead{static_cast<std::uint32_t>(bytes[position] << 8 | bytes[position + 1]), 2};
        }
        return CodeRead{bytes[position], 1};
    }
    std::uint32_t map_code(std::uint32_t code) const override { return code; }
    Point origin_displacement(std::uint32_t) const override { return vertical ? Point{-250, -880} : Point{}; }
    bool is_vertical() const override { return vertical; }
    Advance code_advance(std::uint32_t) const override { return vertical ? Advance{0, -1000} : Advance{500, 0}; }
    BezPath outline_glyph(std::uint32_t, std::uint32_t) const override {
        BezPath p;
        p.move_to({0, 0});
        p.line_to({500, 0});
        p.line_to({500, 500});
        p.close_path();
        return p;
    }
};

std::shared_ptr<FakeFont> fake(FontType type = FontType::Type1, bool vertical = false, bool two_byte = false) {
    auto f = std::make_shared<FakeFont>();
    f->type = type;
    f->vertical = vertical;
    f->two_byte = two_byte;
    return f;
}

struct TextRun {
    Recorded recorded;
    std::uint64_t observed = 0;
};

// Runs `content` of a one-page document with `font` already current at size 10.
TextRun run_with_font(const std::string& content, std::shared_ptr<const FontKind> font,
                      const std::string& resources = "", bool record_state = false) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(page_doc({content, resources, "", ""})));
    TextRun run;
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return run;
    }
    pdf_interpret::interpret::state::State first = pdf_interpret::context::initial_state(Affine::identity());
    first.text_state.font_size = 10;
    first.text_state.font = pdf_interpret::interpret::state::TextStateFont{
        std::make_shared<pdf_interpret::font::Font>(std::move(font), 0), false, "F0"};
    auto ctx = pdf_interpret::context::Context::new_with(
        Affine::identity(), {0, 0, 612, 792}, pdf_interpret::cache::Cache(), pdf->xref(), {}, std::move(first), 0);
    pdf_interpret::recording::RecordingDevice device(record_state);
    const auto& page = pdf->pages()[0];
    pdf_interpret::interpret::interpret(
        pdf_syntax::content::TypedIter(pdf_syntax::SharedBytes::copy_of(*page.page_stream())), page.resources(), ctx,
        device);
    run.recorded.lines = device.lines();
    run.observed = ctx.marks().observed();
    return run;
}

// The glyph transform written in a draw_glyph line.
Affine glyph_of(const std::string& line) {
    Affine t;
    const auto at = line.find("glyph=[");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "glyph=[%lf %lf %lf %lf %lf %lf]", &t.a, &t.b, &t.c, &t.d, &t.e, &t.f) != 6) {
        ADD_FAILURE() << "no glyph transform in: " << line;
    }
    return t;
}

std::vector<Affine> glyphs_of(const Recorded& run) {
    std::vector<Affine> out;
    for (const auto& line : run.with_prefix("draw_glyph")) out.push_back(glyph_of(line));
    return out;
}

// The glyph id the built-in Helvetica program gives a glyph name.
std::uint32_t helvetica_gid(std::string_view name) {
    auto program =
        pdf_interpret::font::standard_font::CffProgram::parse(pdf_interpret::interpret::builtin_standard_program(
            pdf_interpret::font::standard_font::StandardFont::Helvetica));
    return program->table().glyph_index_by_name(name).value_or(0);
}

TEST(TextShowing, StandardFontGlyphsArePlacedAndAdvanced) {
    PdfBuilder b;
    const auto font = b.add(HELVETICA);
    const Recorded run = run_page(finish(
        b, {"BT /F1 10 Tf 2 0 0 2 100 200 Tm (AV) Tj ET", "/Font << /F1 " + PdfBuilder::ref(font) + " >>", "", ""}));
    const auto lines = run.with_prefix("draw_glyph");
    ASSERT_EQ(lines.size(), 2u) << run.log();
    EXPECT_EQ(lines[0], "draw_glyph code=65 gid=" + std::to_string(helvetica_gid("A")) +
                            " ctm=[1 0 0 1 0 0] glyph=[0.02 0 0 0.02 100 200] paint=DeviceGray(0) a=1 fill");
    EXPECT_NE(lines[1].find("code=86 gid=" + std::to_string(helvetica_gid("V"))), std::string::npos);
    // A is 667 thousandths wide: 6.67 at size 10, 13.34 under the text matrix.
    EXPECT_NEAR(glyph_of(lines[1]).e, 100 + 13.34, 1e-4);
}

TEST(TextShowing, SpacingScalingAndRise) {
    struct Case {
        const char* name;
        std::shared_ptr<FakeFont> font;
        std::string content;
        // Glyph origins after the text matrix, in order.
        std::vector<Point> origins;
    } cases[] = {
        {"plain", fake(), "BT (ab) Tj ET", {{0, 0}, {5, 0}}},
        {"character spacing", fake(), "BT 1 Tc (ab) Tj ET", {{0, 0}, {6, 0}}},
        // Word spacing counts only for the single byte 32.
        {"word spacing", fake(), "BT 3 Tw (a b) Tj ET", {{0, 0}, {5, 0}, {13, 0}}},
        {"word spacing, one-byte code of a two-byte font",
         fake(FontType::Type0, false, true),
         "BT 3 Tw <0020 20> Tj (x) Tj ET",
         {{0, 0}, {5, 0}, {13, 0}}},
        {"horizontal scaling", fake(), "BT 50 Tz 2 Tc (ab) Tj ET", {{0, 0}, {3.5, 0}}},
        // Rise lifts the glyph, not the pen.
        {"rise", fake(), "BT 5 Ts (ab) Tj ET", {{0, 5}, {5, 5}}},
        // Vertical writing advances along y by w1 and spacing; the origin
        // moves by the displacement; the horizontal scaling does not enter
        // the advance.
        {"vertical", fake(FontType::Type0, true), "BT 50 Tz 1 Tc (ab) Tj ET", {{-1.25, -8.8}, {-1.25, -17.8}}},
    };
    for (const auto& c : cases) {
        const auto origins = glyphs_of(run_with_font(c.content, c.font).recorded);
        ASSERT_EQ(origins.size(), c.origins.size()) << c.name;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            EXPECT_NEAR(origins[i].e, c.origins[i].x, 1e-5) << c.name << " glyph " << i;
            EXPECT_NEAR(origins[i].f, c.origins[i].y, 1e-5) << c.name << " glyph " << i;
        }
    }
    // Tz 50 halves the glyph's width but not its height.
    const auto scaled = glyphs_of(run_with_font("BT 50 Tz (a) Tj ET", fake()).recorded);
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_DOUBLE_EQ(scaled[0].a, 0.005);
    EXPECT_DOUBLE_EQ(scaled[0].d, 0.01);
}

TEST(TextShowing, TjNumbersMoveThePenBeforeTheNextString) {
    struct Case {
        const char* name;
        std::shared_ptr<FakeFont> font;
        std::string content;
        std::vector<Point> origins;
    } cases[] = {
        // −1000 at size 10 moves 10 units forward; numbers take no spacing
        // (a: 5 + 2, −1000: 10, space: 5 + 2 + 3, 500: −5).
        {"horizontal", fake(), "BT 2 Tc 3 Tw [(a) -1000 ( ) 500 (b)] TJ ET", {{0, 0}, {17, 0}, {22, 0}}},
        {"horizontal scaling", fake(), "BT 50 Tz [(a) -1000 (b)] TJ ET", {{0, 0}, {7.5, 0}}},
        // In a vertical font the same number moves up.
        {"vertical", fake(FontType::Type0, true), "BT [(a) -1000 (b)] TJ ET", {{-2.5, -8.8}, {-2.5, -8.8}}},
    };
    for (const auto& c : cases) {
        const TextRun run = run_with_font(c.content, c.font);
        const auto origins = glyphs_of(run.recorded);
        ASSERT_EQ(origins.size(), c.origins.size()) << c.name << "\n" << run.recorded.log();
        for (std::size_t i = 0; i < origins.size(); ++i) {
            EXPECT_NEAR(origins[i].e, c.origins[i].x, 1e-5) << c.name << " glyph " << i;
            EXPECT_NEAR(origins[i].f, c.origins[i].y, 1e-5) << c.name << " glyph " << i;
        }
    }
    // The device hears of each number before the pen moves past it.
    const Recorded order = run_with_font("BT [(a) -250 (b)] TJ ET", fake()).recorded;
    ASSERT_EQ(order.lines.size(), 3u) << order.log();
    EXPECT_TRUE(order.lines[0].starts_with("draw_glyph code=97"));
    EXPECT_EQ(order.lines[1], "add_tj_adjustment -250");
    EXPECT_TRUE(order.lines[2].starts_with("draw_glyph code=98"));
}

TEST(TextShowing, RenderModes) {
    const std::string stroke = "stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])";
    struct Case {
        int mode;
        // Per glyph, the draw kinds in order.
        std::vector<std::string> draws;
        bool clips;
    } cases[] = {
        {0, {"fill"}, false}, {1, {stroke}, false}, {2, {"fill", stroke}, false}, {3, {"invisible"}, false},
        {4, {"fill"}, true},  {5, {stroke}, true},  {6, {"fill", stroke}, true},  {7, {}, true},
    };
    for (const auto& c : cases) {
        const TextRun run = run_with_font("BT " + std::to_string(c.mode) + " Tr (ab) Tj ET 0 0 1 1 re f", fake());
        std::vector<std::string> expected;
        for (const char* glyph : {"code=97", "code=98"}) {
            for (const auto& kind : c.draws) expected.push_back(std::string(glyph) + " " + kind);
        }
        std::vector<std::string> got;
        for (const auto& line : run.recorded.with_prefix("draw_glyph")) {
            const auto code = line.substr(11, 7);
            const auto paint_end = line.find(" a=1 ");
            got.push_back(code + " " + line.substr(paint_end + 5));
        }
        EXPECT_EQ(got, expected) << "Tr " << c.mode << "\n" << run.recorded.log();
        // The text clip applies at ET, after the glyphs were drawn, as one
        // non-zero clip of both outlines; the rectangle after ET is inside it.
        if (c.clips) {
            const auto& lines = run.recorded.lines;
            ASSERT_GE(lines.size(), 3u) << run.recorded.log();
            EXPECT_EQ(lines[lines.size() - 3], "push_clip_path [M 0 0 L 5 0 L 5 5 Z M 5 0 L 10 0 L 10 5 Z] nonzero");
            EXPECT_TRUE(lines[lines.size() - 2].starts_with("draw_rect"));
            EXPECT_EQ(lines.back(), "pop_clip_path");
        } else {
            EXPECT_EQ(run.recorded.count("push_clip_path"), 0u) << "Tr " << c.mode;
        }
        // Every shown glyph is reported to the mark tracker but those of mode 7.
        EXPECT_EQ(run.observed, c.mode == 7 ? 0u : 2u) << "Tr " << c.mode;
    }
}

// The glyphs of a string are painted with the fill and stroke colours current
// when the string is shown, kept apart, and a colour set between two strings
// reaches the second.
TEST(TextShowing, StringsTakeTheColoursCurrentWhenShown) {
    const TextRun run =
        run_with_font("BT 2 Tr 1 0 0 rg 0 0 1 RG (ab) Tj 0 1 0 rg (c) Tj 1 Tr 0.5 G [(d) -10 (e)] TJ ET", fake());
    std::vector<std::string> got;
    for (const auto& line : run.recorded.with_prefix("draw_glyph")) {
        const auto code = line.substr(11, line.find(' ', 11) - 11);
        const auto from = line.find("paint=") + 6;
        const auto to = line.find(" a=1 ");
        const bool fill = line.ends_with(" fill");
        got.push_back(code + " " + line.substr(from, to - from) + (fill ? " fill" : " stroke"));
    }
    const std::vector<std::string> expected = {
        "code=97 DeviceRGB(1 0 0) fill",   "code=97 DeviceRGB(0 0 1) stroke", "code=98 DeviceRGB(1 0 0) fill",
        "code=98 DeviceRGB(0 0 1) stroke", "code=99 DeviceRGB(0 1 0) fill",   "code=99 DeviceRGB(0 0 1) stroke",
        "code=100 DeviceGray(0.5) stroke", "code=101 DeviceGray(0.5) stroke",
    };
    EXPECT_EQ(got, expected) << run.recorded.log();
}

TEST(TextShowing, TextClipFollowsTheStateStackAndEndsAtET) {
    // Outlines collected between q and Q are dropped at the Q.
    const TextRun dropped = run_with_font("BT 7 Tr q (a) Tj Q ET", fake());
    EXPECT_EQ(dropped.recorded.count("push_clip_path"), 0u) << dropped.recorded.log();
    // Several strings and modes of one text object make one clip.
    const TextRun joined = run_with_font("BT 7 Tr (a) Tj 5 Tr (b) Tj ET BT 0 Tr (c) Tj ET", fake());
    EXPECT_EQ(joined.recorded.count("push_clip_path"), 1u) << joined.recorded.log();
}

TEST(TextShowing, Type3GlyphsAddNothingToTheClip) {
    ScopedCapture cap;
    const TextRun clip_only = run_with_font("BT 7 Tr (ab) Tj ET", fake(FontType::Type3));
    EXPECT_TRUE(clip_only.recorded.lines.empty()) << clip_only.recorded.log();
    EXPECT_EQ(cap->count("text rendering mode clip not implemented for shape glyphs"), 2u);

    const TextRun filled = run_with_font("BT 4 Tr (a) Tj ET", fake(FontType::Type3));
    ASSERT_EQ(filled.recorded.lines.size(), 1u) << filled.recorded.log();
    EXPECT_TRUE(filled.recorded.lines[0].starts_with("draw_glyph type3 code=97 gid=97"));
}

TEST(TextShowing, SubstituteFontDrawsEveryCodeAndAdvancesAsTheFont) {
    ScopedCapture cap;
    PdfBuilder b;
    const auto helvetica = b.add(HELVETICA);
    const auto broken = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /Encoding /MacRomanEncoding >>");
    const auto windows = b.add("<< /Type /Font /Subtype /Foo /Encoding << /BaseEncoding /WinAnsiEncoding >> >>");
    const std::string resources = "/Font << /H " + PdfBuilder::ref(helvetica) + " /B " + PdfBuilder::ref(broken) +
                                  " /W " + PdfBuilder::ref(windows) + " >>";
    // A missing resource and a font that does not load both draw with the
    // Helvetica substitute; bytes of 128 and above read through the encoding
    // the dictionary named, else WinAnsiEncoding.
    const std::string content =
        "BT /Missing 10 Tf (Caf\xE9) Tj ET "
        "BT /B 10 Tf (Caf\x8E) Tj ET "
        "BT /W 10 Tf (\xE9) Tj ET "
        "BT /H 10 Tf (Caf) Tj (x) Tj ET "
        "BT /Missing 10 Tf (Caf) Tj (x) Tj ET";
    const Recorded run = run_page(finish(b, {content, resources, "", ""}));
    const auto lines = run.with_prefix("draw_glyph");
    ASSERT_EQ(lines.size(), 4u + 4u + 1u + 4u + 4u) << run.log();
    const std::string eacute = "gid=" + std::to_string(helvetica_gid("eacute"));
    EXPECT_NE(lines[3].find("code=233 " + eacute), std::string::npos) << lines[3];
    EXPECT_NE(lines[7].find("code=142 " + eacute), std::string::npos) << lines[7];
    EXPECT_NE(lines[8].find("code=233 " + eacute), std::string::npos) << lines[8];
    // Plain ASCII reads as with the font itself, and the pen moves the same.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[9 + i].substr(0, lines[9 + i].find(" ctm")),
                  lines[13 + i].substr(0, lines[13 + i].find(" ctm")));
        EXPECT_DOUBLE_EQ(glyph_of(lines[9 + i]).e, glyph_of(lines[13 + i]).e);
    }
    EXPECT_EQ(cap->count("unimplemented font type \"CIDFontType2\""), 1u);
    EXPECT_EQ(cap->count("unimplemented font type \"Foo\""), 1u);
}

TEST(TextShowing, QuoteOperatorsWithoutAFontShowNothing) {
    ScopedCapture cap;
    const Recorded quote = run_content("BT (abc) ' 1 2 (abc) \" ET");
    EXPECT_TRUE(quote.lines.empty()) << quote.log();
    EXPECT_EQ(cap->count("tried to show text without active font"), 2u);
    // Tj and TJ install the substitute first.
    const Recorded tj = run_content("BT (abc) Tj [(d)] TJ ET");
    EXPECT_EQ(tj.count("draw_glyph"), 4u) << tj.log();
    // After them, ' has a font too; an empty string draws nothing.
    const Recorded after = run_content("BT () Tj (abc) ' ET");
    EXPECT_EQ(after.count("draw_glyph"), 3u) << after.log();
}

TEST(TextShowing, HiddenTextAdvancesWithoutDrawing) {
    PdfBuilder b;
    const auto layer = b.add("<< /Type /OCG /Name (L) >>");
    const std::string file = finish(
        b,
        {"BT /OC /L BDC 4 Tr (ab) Tj EMC 0 Tr (c) Tj ET", "/Properties << /L " + PdfBuilder::ref(layer) + " >>", "",
         "/OCProperties << /OCGs [" + PdfBuilder::ref(layer) + "] /D << /OFF [" + PdfBuilder::ref(layer) + "] >> >>"});
    const Recorded run = run_page(file);
    const auto lines = run.with_prefix("draw_glyph");
    ASSERT_EQ(lines.size(), 1u) << run.log();
    EXPECT_NE(lines[0].find("code=99"), std::string::npos);
    // a and b of the substitute (556 each at size 1) came first.
    EXPECT_NEAR(glyph_of(lines[0]).e, 1.112, 1e-6);
    // Hidden glyphs feed no clip.
    EXPECT_EQ(run.count("push_clip_path"), 0u);
}

TEST(FontResolution, OneLoadPerDictionaryTextPerRun) {
    ScopedCapture cap;
    PdfBuilder b;
    const auto one = b.add(COURIER);
    const auto two = b.add(COURIER);
    const auto mm = b.add("<< /Type /Font /Subtype /MMType1 /BaseFont /Courier >>");
    const auto bad = b.add("<< /Type /Font /Subtype /Type2 /BaseFont /Courier >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, {"", "", "", ""})));
    ASSERT_TRUE(pdf);
    pdf_interpret::context::Context ctx(Affine::identity(), {0, 0, 612, 792}, pdf->xref(), {});
    auto dict = [&](std::uint32_t n) {
        return *pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(n), 0});
    };
    const auto a = ctx.resolve_font(dict(one));
    const auto c = ctx.resolve_font(dict(two));
    ASSERT_TRUE(a && c);
    EXPECT_FALSE(a->fallback);
    EXPECT_EQ(a->font, c->font);
    EXPECT_EQ(a->font->cache_key(), dict(one).cache_key());

    const auto multiple_master = ctx.resolve_font(dict(mm));
    ASSERT_TRUE(multiple_master);
    EXPECT_FALSE(multiple_master->fallback);
    EXPECT_EQ(multiple_master->font->font_type(), FontType::Type1);

    // A failure is remembered: the warning comes once, the substitute each time.
    for (int i = 0; i < 3; ++i) {
        const auto substitute = ctx.resolve_font(dict(bad));
        ASSERT_TRUE(substitute);
        EXPECT_TRUE(substitute->fallback);
        EXPECT_EQ(substitute->font->cache_key(), 0u);
    }
    EXPECT_EQ(cap->count("unimplemented font type \"Type2\""), 1u);
    // Without Subtype: the substitute, silently.
    const auto none = ctx.resolve_font(pdf_syntax::object::Dict::empty());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->fallback);
    EXPECT_EQ(cap->records().size(), 1u);
}

TEST(FontResolution, TheSubstituteIsMadeOncePerRun) {
    // Counts the programs the resolver hands out: each one made into a font
    // is looked up in the cache by a hash of all its bytes.
    auto asked = std::make_shared<int>(0);
    InterpreterSettings settings;
    const auto inner = pdf_interpret::interpret::default_font_resolver();
    settings.font_resolver = std::make_shared<const pdf_interpret::interpret::FontResolver>(
        [asked, inner](const pdf_interpret::font::FontQuery& query) {
            ++*asked;
            return inner(query);
        });
    PdfBuilder b;
    const auto bad = b.add("<< /Type /Font /Subtype /Type2 /BaseFont /X >>");
    std::string content;
    // Missing font resources, a font that does not load, and text without
    // any font inside q ... Q, which drops the substitute each time.
    for (int i = 0; i < 200; ++i) content += "/Nope 9 Tf /Bad 9 Tf q BT (a) Tj ET Q ";
    const Recorded run = run_page(
        finish(b, {content + "BT /Bad 9 Tf (b) Tj ET", "/Font << /Bad " + PdfBuilder::ref(bad) + " >>", "", ""}),
        settings);
    EXPECT_EQ(run.count("draw_glyph"), 201u);
    EXPECT_EQ(*asked, 1);
}

TEST(FontResolution, ExtGStateFontAndResourceNames) {
    PdfBuilder b;
    const auto courier = b.add(COURIER);
    const auto gs = b.add("<< /Font [" + PdfBuilder::ref(courier) + " 20] >>");
    const Recorded run =
        run_page(finish(b, {"BT /G0 gs (ii) Tj ET", "/ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>", "", ""}));
    const auto glyphs = glyphs_of(run);
    ASSERT_EQ(glyphs.size(), 2u) << run.log();
    EXPECT_DOUBLE_EQ(glyphs[0].a, 0.02);
    // Courier: every glyph 600 wide, 12 at size 20.
    EXPECT_NEAR(glyphs[1].e, 12, 1e-5);
}

// A form finds its fonts in its own resources, a form without resources in
// those of the content that draws it.
TEST(FontResolution, FormsNestWithTheirResources) {
    PdfBuilder b;
    const auto helvetica = b.add(HELVETICA);
    const auto courier = b.add(COURIER);
    const auto inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "BT /F1 10 Tf (ii) Tj ET");
    const auto outer =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " +
                         PdfBuilder::ref(courier) + " >> /XObject << /In " + PdfBuilder::ref(inner) + " >> >>",
                     "/In Do BT /F1 10 Tf (ii) Tj ET");
    const Recorded run = run_page(finish(b, {"/Out Do /In Do BT /F1 10 Tf (ii) Tj ET",
                                             "/Font << /F1 " + PdfBuilder::ref(helvetica) + " >> /XObject << /Out " +
                                                 PdfBuilder::ref(outer) + " /In " + PdfBuilder::ref(inner) + " >>",
                                             "", ""}));
    const auto glyphs = glyphs_of(run);
    ASSERT_EQ(glyphs.size(), 8u) << run.log();
    // Second glyph of each string: Courier 6 units on, Helvetica (i is 222) 2.22.
    const double expected[] = {6, 6, 2.22, 2.22};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(glyphs[2 * i + 1].e, expected[i], 1e-5) << "string " << i;
}

TEST(SoftMask, AlphaMaskWithoutGroupColourSpaceStillMasks) {
    PdfBuilder b;
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>", "");
    const auto plain = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    const auto alpha = b.add("<< /SMask << /S /Alpha /G " + PdfBuilder::ref(group) + " >> >>");
    const auto no_group = b.add("<< /SMask << /S /Alpha /G " + PdfBuilder::ref(plain) + " >> >>");
    const auto luminosity = b.add("<< /SMask << /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
    const Recorded run =
        run_page(finish(b, {"q /A gs 0 0 1 1 re f Q q /N gs 0 0 2 2 re f Q q /L gs 0 0 3 3 re f Q",
                            "/ExtGState << /A " + PdfBuilder::ref(alpha) + " /N " + PdfBuilder::ref(no_group) + " /L " +
                                PdfBuilder::ref(luminosity) + " >>",
                            "", ""}),
                 {}, true);
    std::vector<std::string> masks;
    std::string last;
    for (const auto& line : run.lines) {
        if (line.starts_with("set_soft_mask")) last = line;
        if (line.starts_with("draw_rect")) masks.push_back(last);
    }
    const std::vector<std::string> expected = {"set_soft_mask alpha(G=" + std::to_string(group) + " 0)",
                                               "set_soft_mask alpha(G=" + std::to_string(plain) + " 0)",
                                               "set_soft_mask none"};
    EXPECT_EQ(masks, expected) << run.log();
}

// ---------------------------------------------------------------------------
// Fonts shared by the runs of one document.

namespace shared_fonts {

using pdf_syntax::object::ref::ObjRef;

// A document of `pages` pages that all select their fonts from one font
// resource dictionary (`fonts`, entries such as "/F1 5 0 R") and draw `content`.
std::string pages_sharing(PdfBuilder& b, std::size_t pages, const std::string& fonts, const std::string& content) {
    const auto tree = b.reserve();
    const auto stream = b.add_stream("", content);
    std::string kids;
    for (std::size_t i = 0; i < pages; ++i) {
        kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                                      " /MediaBox [0 0 612 792] /Contents " + PdfBuilder::ref(stream) +
                                      " /Resources << /Font << " + fonts + " >> >> >>")) +
                " ";
    }
    b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    return b.build();
}

InterpreterSettings with_cache_and_sink(std::shared_ptr<std::vector<InterpreterWarning>> warnings) {
    InterpreterSettings settings;
    settings.cache = pdf_interpret::cache::Cache();
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    return settings;
}

pdf_interpret::context::Context page_context(const pdf_syntax::pdf::Pdf& pdf, const InterpreterSettings& settings) {
    return pdf_interpret::context::Context(Affine::identity(), {0, 0, 612, 792}, pdf.xref(), settings);
}

// What text showing made of each glyph: its code, glyph, text and outline box.
class GlyphLog final : public pdf_interpret::device::Device {
public:
    std::vector<std::string> lines;
    std::vector<const FontKind*> fonts;

    void draw_path(const BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_image(const pdf_interpret::types::Image&, const Affine&) override {}
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine&, const Affine&,
                    const pdf_interpret::types::Paint&, const pdf_interpret::types::GlyphDrawMode&) override {
        if (const auto* o = glyph.as_outline()) {
            const auto box = o->outline().bounding_box();
            lines.push_back(
                fmt::format("{} {} {} {:.1f} {:.1f}", o->code, o->glyph_id, o->text.value_or("-"), box.x1, box.y1));
            fonts.push_back(o->font.get());
        } else if (const auto* t3 = glyph.as_type3()) {
            const auto& font = static_cast<const pdf_interpret::font::type3::Type3&>(*t3->font);
            lines.push_back(fmt::format("type3 {} {} {}", t3->code, font.glyph_name(t3->glyph_id).value_or("-"),
                                        font.char_code_to_unicode(t3->code).value_or("-")));
            fonts.push_back(t3->font.get());
        }
    }
};

GlyphLog run_page_logged(const pdf_syntax::pdf::Pdf& pdf, std::size_t index, const InterpreterSettings& settings) {
    auto ctx = page_context(pdf, settings);
    GlyphLog log;
    pdf_interpret::interpret::interpret_page(pdf.pages()[index], ctx, log);
    return log;
}

}  // namespace shared_fonts

TEST(FontResolution, RunsOfOneDocumentShareAFontReachedByReference) {
    using namespace shared_fonts;
    PdfBuilder b;
    const auto courier = b.add(COURIER);
    const std::string file = pages_sharing(b, 2, "/F1 " + PdfBuilder::ref(courier), "BT /F1 12 Tf (Ab) Tj ET");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    ASSERT_TRUE(pdf);
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    const InterpreterSettings settings = with_cache_and_sink(warnings);
    const auto& cache = *settings.cache;

    // Through the Tf operator: the second page finds the first page's font.
    const GlyphLog first = run_page_logged(*pdf, 0, settings);
    const GlyphLog second = run_page_logged(*pdf, 1, settings);
    ASSERT_EQ(first.fonts.size(), 2u);
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_EQ(first.fonts[0], second.fonts[0]);
    EXPECT_EQ(cache.font_len(), 1u);
    EXPECT_EQ(cache.font_hits(), 1u);

    const auto dict = *pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(courier), 0});
    const ObjRef ref{static_cast<std::int32_t>(courier), 0};
    auto ctx = page_context(*pdf, settings);
    const auto by_ref = ctx.resolve_font(dict, ref);
    ASSERT_TRUE(by_ref && !by_ref->fallback);
    EXPECT_EQ(by_ref->font->kind().get(), first.fonts[0]);

    struct Case {
        const char* name;
        bool same;
        std::function<std::optional<pdf_interpret::interpret::state::TextStateFont>()> resolve;
    } cases[] = {
        // A direct dictionary is loaded for its run only.
        {"direct", false, [&] { return page_context(*pdf, settings).resolve_font(dict); }},
        // Another document, even of the same bytes, has fonts of its own.
        {"other document", false,
         [&] {
             auto again = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
             const auto own = *again->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(courier), 0});
             return page_context(*again, settings).resolve_font(own, ref);
         }},
        // A font of another document drawn in this one's run (an appearance
        // made in a document of its own) is not this document's font of
        // the same number.
        {"another document's font in this run", false,
         [&] {
             auto again = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
             const auto own = *again->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(courier), 0});
             return page_context(*pdf, settings).resolve_font(own, ref);
         }},
        // So do settings with other font resolvers.
        {"other resolvers", false,
         [&] {
             InterpreterSettings other;
             other.cache = cache;
             return page_context(*pdf, other).resolve_font(dict, ref);
         }},
        {"another cache", false,
         [&] {
             InterpreterSettings other = settings;
             other.cache = pdf_interpret::cache::Cache();
             return page_context(*pdf, other).resolve_font(dict, ref);
         }},
        {"same document and settings", true, [&] { return page_context(*pdf, settings).resolve_font(dict, ref); }},
    };
    for (const auto& c : cases) {
        const auto font = c.resolve();
        ASSERT_TRUE(font && !font->fallback) << c.name;
        EXPECT_EQ(font->font == by_ref->font, c.same) << c.name;
    }
    EXPECT_TRUE(warnings->empty());
}

// A font whose load warned (here a damaged program replaced by the
// substitute) is loaded once per document like any other, and every page
// that uses it reports the load's warning as its own; one that fails loads
// again on every page.
TEST(FontResolution, AFontThatWarnsIsSharedWithItsWarningsAndOneThatFailsLoadsAgain) {
    using namespace shared_fonts;
    PdfBuilder b;
    // A Type 1 program that does not parse: the substitute is drawn and an
    // unsupported-font warning reported; a Subtype nobody knows fails.
    const auto program = b.add_stream("", "this is no font program");
    const auto desc =
        b.add("<< /Type /FontDescriptor /FontName /Damaged /Flags 32 /FontFile " + PdfBuilder::ref(program) + " >>");
    const auto damaged =
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Damaged /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    const auto unknown = b.add("<< /Type /Font /Subtype /Type2 /BaseFont /Courier >>");
    const std::string file = pages_sharing(b, 3, "/D " + PdfBuilder::ref(damaged) + " /U " + PdfBuilder::ref(unknown),
                                           "BT /D 12 Tf (A) Tj /U 12 Tf (B) Tj ET");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    ASSERT_TRUE(pdf);
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    const InterpreterSettings settings = with_cache_and_sink(warnings);
    ScopedCapture cap;
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t before = warnings->size();
        const GlyphLog log = run_page_logged(*pdf, i, settings);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(
            std::vector<InterpreterWarning>(warnings->begin() + static_cast<std::ptrdiff_t>(before), warnings->end()),
            std::vector<InterpreterWarning>{InterpreterWarning::unsupported_font()})
            << "page " << i;
        pages.push_back(log.lines[0] + " | " + log.lines[1]);
    }
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_EQ(pages[0], pages[2]);
    EXPECT_EQ(settings.cache->font_len(), 1u);
    EXPECT_EQ(settings.cache->font_hits(), 2u);
    EXPECT_EQ(cap->count("unimplemented font type \"Type2\""), 3u);
}

TEST(FontResolution, PagesDrawnOnSeveralThreadsShareFontsSafely) {
    using namespace shared_fonts;
    PdfBuilder b;
    // One font of each kind whose glyph lookups are remembered on first use:
    // a standard font, an embedded TrueType program, an embedded Type 1
    // program (when the system has one) and a Type 3 font.
    font_test::TtfSpec spec;
    spec.advances = {500, 600, 700, 800};
    spec.cmaps = {font_test::CmapTable{3, 1, 4, {{0x41, 1}, {0x42, 2}, {0x43, 3}}}};
    const auto ttf_file = b.add_stream("", [&] {
        const auto bytes = font_test::ttf(spec);
        return std::string(bytes.begin(), bytes.end());
    }());
    const auto ttf_desc = b.add("<< /Type /FontDescriptor /Flags 32 /FontFile2 " + PdfBuilder::ref(ttf_file) + " >>");
    const auto ttf = b.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Squares /Encoding /WinAnsiEncoding "
        "/FontDescriptor " +
        PdfBuilder::ref(ttf_desc) + " >>");
    const auto helvetica = b.add(HELVETICA);
    const auto proc_a = b.add_stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
    const auto proc_b = b.add_stream("", "500 0 0 0 500 500 d1 0 0 500 500 re f");
    const auto type3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /A " +
        PdfBuilder::ref(proc_a) + " /B " + PdfBuilder::ref(proc_b) +
        " >> /Encoding << /Differences [65 /A /B] >> /FirstChar 65 /LastChar 66 /Widths [1000 500] >>");
    std::string fonts =
        "/H " + PdfBuilder::ref(helvetica) + " /T " + PdfBuilder::ref(ttf) + " /G " + PdfBuilder::ref(type3);
    std::string content = "BT /H 10 Tf (Hello, shared world) Tj /T 10 Tf (ABCA) Tj /G 10 Tf (ABBA) Tj";
    const std::string t1_path = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
    if (std::FILE* f = std::fopen(t1_path.c_str(), "rb")) {
        std::string program;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) program.append(buf, n);
        std::fclose(f);
        const auto t1_file = b.add_stream("", program);
        const auto t1_desc = b.add("<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontFile " +
                                   PdfBuilder::ref(t1_file) + " >>");
        const auto t1 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FontDescriptor " +
                              PdfBuilder::ref(t1_desc) + " >>");
        fonts += " /R " + PdfBuilder::ref(t1);
        content += " /R 10 Tf (Quick brown fox) Tj";
    }
    content += " ET";
    constexpr std::size_t PAGES = 8;
    const std::string file = pages_sharing(b, PAGES, fonts, content);
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    ASSERT_TRUE(pdf);

    // The reference: one page alone, with a cache of its own.
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    const GlyphLog reference = run_page_logged(*pdf, 0, with_cache_and_sink(warnings));
    ASSERT_GE(reference.lines.size(), 20u);

    const InterpreterSettings shared = with_cache_and_sink(warnings);
    std::vector<GlyphLog> logs(PAGES);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < PAGES; ++i) {
            threads.emplace_back([&, i] { logs[i] = run_page_logged(*pdf, i, shared); });
        }
    }
    for (std::size_t i = 0; i < PAGES; ++i) {
        EXPECT_EQ(logs[i].lines, reference.lines) << "page " << i;
        // Every page drew with the same loaded fonts.
        EXPECT_EQ(logs[i].fonts, logs[0].fonts) << "page " << i;
    }
    EXPECT_EQ(shared.cache->font_len(), fonts.find("/R") != std::string::npos ? 4u : 3u);
    EXPECT_TRUE(warnings->empty());
}

}  // namespace

}  // namespace text_test
