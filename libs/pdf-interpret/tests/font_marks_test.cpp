// Combining marks drawn as glyphs of their own: which base they attach to,
// and the text the base and the mark answer once attached.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "test_util.hpp"

namespace font_marks_test {

namespace {

using pdf_interpret::font::Advance;
using pdf_interpret::font::FontKind;
using pdf_interpret::font::FontType;
using pdf_interpret::font::Glyph;
using pdf_interpret::font::OutlineGlyph;
using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using namespace pdf_interpret::font::marks;

const std::string ACUTE = "\xCC\x81";  // U+0301

// Code 'e' and ' ' read as themselves (advance 500). Code 1 reads as the
// combining acute only through a glyph name (nothing when mark readings are
// set aside); code 2 reads as the acute whatever the switch says, as a
// ToUnicode map would give it. Both accents advance 0 and have an outline
// from x 0 to 400.
class AccentFont final : public FontKind {
public:
    FontType font_type() const override { return FontType::Type1; }
    std::uint32_t map_code(std::uint32_t code) const override { return code; }
    Advance code_advance(std::uint32_t code) const override {
        return code == 1 || code == 2 ? Advance{0, 0} : Advance{500, 0};
    }
    BezPath outline_glyph(std::uint32_t, std::uint32_t code) const override {
        BezPath p;
        if (code == 1 || code == 2) {
            p.move_to({0, 600});
            p.line_to({400, 600});
            p.line_to({200, 800});
            p.close_path();
        }
        return p;
    }
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override {
        if (code == 1) return MARK_ROWS_SET_ASIDE ? std::nullopt : std::optional<std::string>(ACUTE);
        if (code == 2) return ACUTE;
        return std::string(1, static_cast<char>(code));
    }
};

// Shows glyphs of one font at size 10 through one tracker.
struct Shower {
    std::shared_ptr<const FontKind> font = std::make_shared<AccentFont>();
    MarkPlacement tracker;

    // The glyph of `code` drawn upright at (x, y); `transform` replaces the placement.
    OutlineGlyph show(std::uint32_t code, double x, double y = 700, std::optional<Affine> transform = std::nullopt) {
        OutlineGlyph g;
        g.font = font;
        g.code = code;
        g.glyph_id = code;
        g.text = font->char_code_to_unicode(code);
        g.mark_site = tracker.site();
        const Affine t = transform.value_or(Affine{0.01, 0, 0, 0.01, x, y});
        g.glyph_transform = t;
        tracker.observe(Glyph(g), t);
        return g;
    }
};

TEST(Marks, MarkAfterItsBaseTravelsWithIt) {
    Shower s;
    const OutlineGlyph e = s.show('e', 100);
    const OutlineGlyph acute = s.show(1, 102);
    // Base extent [100, 105], centre 102.5 inside the mark's span [102, 106].
    EXPECT_EQ(as_unicode(e), "e" + ACUTE);
    EXPECT_EQ(as_unicode(acute), std::nullopt);
    // A second reading gives the same answers.
    EXPECT_EQ(as_unicode(e), "e" + ACUTE);
    EXPECT_EQ(as_unicode(acute), std::nullopt);
}

TEST(Marks, MarkDrawnBeforeItsBaseWaitsForIt) {
    Shower s;
    const OutlineGlyph acute = s.show(1, 102);
    const OutlineGlyph e = s.show('e', 100);
    EXPECT_EQ(as_unicode(acute), std::nullopt);
    EXPECT_EQ(as_unicode(e), "e" + ACUTE);
    // A consumer that already emitted the mark learns its new text: nothing.
    auto again = reread_previous(e, acute.mark_site->first, acute.mark_site->second);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text, std::nullopt);
    // Asked about a glyph that is not its partner, the base has nothing to re-read.
    EXPECT_FALSE(reread_previous(e, acute.mark_site->first, acute.mark_site->second + 7).has_value());
}

TEST(Marks, BaseReadBeforeAMarkDrawnFirstLeavesTheMarkInPlace) {
    Shower s;
    const OutlineGlyph acute = s.show(1, 102);
    const OutlineGlyph e = s.show('e', 100);
    // Out of drawing order: the base decides first, and the mark keeps its
    // place (read again without its glyph-name reading: nothing).
    EXPECT_EQ(as_unicode(e), "e");
    EXPECT_EQ(as_unicode(acute), std::nullopt);
}

TEST(Marks, PlacementsThatDoNotAttach) {
    struct Case {
        const char* what;
        double mark_x;
        double mark_y;
        std::optional<Affine> transform;
    };
    const Case cases[] = {
        // 0.35 × 10 = 3.5 units of reach.
        {"four units above the baseline", 102, 704, std::nullopt},
        {"centre of the base outside the mark", 103, 700, std::nullopt},
        {"rotated text", 102, 700, Affine{0, 0.01, -0.01, 0, 102, 700}},
        {"mirrored text", 102, 700, Affine{-0.01, 0, 0, 0.01, 102, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shower s;
        const std::uint64_t held = PLACEMENTS_HELD.load();
        std::optional<Affine> base_transform;
        if (c.transform)
            base_transform = Affine{c.transform->a, c.transform->b, c.transform->c, c.transform->d, 100, 700};
        const OutlineGlyph e = s.show('e', 100, 700, base_transform);
        const OutlineGlyph acute = s.show(1, c.mark_x, c.mark_y, c.transform);
        EXPECT_EQ(PLACEMENTS_HELD.load(), held);
        EXPECT_EQ(as_unicode(e), "e");
        // A mark that found no base reads as its re-read text.
        EXPECT_EQ(as_unicode(acute), std::nullopt);
    }
}

TEST(Marks, MarkThatReadsTheSameWhenSetAsideIsOrdinaryText) {
    Shower s;
    const std::uint64_t held = PLACEMENTS_HELD.load();
    const OutlineGlyph e = s.show('e', 100);
    const OutlineGlyph acute = s.show(2, 102);
    EXPECT_EQ(PLACEMENTS_HELD.load(), held);
    EXPECT_EQ(as_unicode(e), "e");
    EXPECT_EQ(as_unicode(acute), ACUTE);
}

TEST(Marks, SpaceClearsTheLastBaseAndALaterBaseTakesTheMark) {
    Shower s;
    const OutlineGlyph e = s.show('e', 100);
    s.show(' ', 105);
    const OutlineGlyph acute = s.show(1, 102);
    const OutlineGlyph x = s.show('x', 100.5);
    EXPECT_EQ(as_unicode(e), "e");
    EXPECT_EQ(as_unicode(acute), std::nullopt);
    // The mark was pending when x came and x's centre (103) lies under it.
    EXPECT_EQ(as_unicode(x), "x" + ACUTE);
}

TEST(Marks, DroppingTheTrackerReleasesItsPlacements) {
    const std::uint64_t before = PLACEMENTS_HELD.load();
    OutlineGlyph e;
    {
        Shower s;
        e = s.show('e', 100);
        s.show(1, 102);
        EXPECT_EQ(PLACEMENTS_HELD.load(), before + 1);
    }
    EXPECT_EQ(PLACEMENTS_HELD.load(), before);
    // Read after its tracker is gone, the glyph answers its own text.
    EXPECT_EQ(as_unicode(e), "e");
}

TEST(Marks, MovedTrackerKeepsItsLog) {
    Shower s;
    const OutlineGlyph e = s.show('e', 100);
    MarkPlacement moved = std::move(s.tracker);
    OutlineGlyph acute;
    acute.font = s.font;
    acute.code = 1;
    acute.text = ACUTE;
    acute.mark_site = moved.site();
    moved.observe(Glyph(acute), Affine{0.01, 0, 0, 0.01, 102, 700});
    EXPECT_EQ(as_unicode(e), "e" + ACUTE);
}

TEST(Marks, SiteNumbersGlyphsOfOneLog) {
    MarkPlacement a;
    MarkPlacement b;
    const auto first = a.site();
    const auto second = a.site();
    const auto other = b.site();
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, 0u);
    EXPECT_EQ(second.second, 1u);
    EXPECT_NE(other.first, first.first);
    EXPECT_EQ(other.second, 0u);
}

TEST(Marks, CharacterClasses) {
    EXPECT_EQ(one_mark_character(ACUTE), U'\u0301');
    EXPECT_EQ(one_mark_character(std::string("\xE2\x83\x9D")), U'\u20DD');
    EXPECT_EQ(one_mark_character(std::string("e") + ACUTE), std::nullopt);
    EXPECT_EQ(one_mark_character(std::string("\xC3\xA9")), std::nullopt);  // é is not a mark
    // Not one mark: a ligature's two letters, a mark and a letter, a cut
    // three-byte mark, a four-byte lead, a mark without its last byte.
    for (const std::string& text : {std::string("fi"), std::string(ACUTE) + "x", std::string("\xE2\x83"),
                                    std::string("\xF0\x9F\x98"), std::string("\xE2\x83x"), std::string("\xCC\xCC")})
        EXPECT_EQ(one_mark_character(text), std::nullopt) << text;
    EXPECT_TRUE(is_whitespace_text(""));
    EXPECT_TRUE(is_whitespace_text(" \t\xC2\xA0\xE3\x80\x80"));
    EXPECT_FALSE(is_whitespace_text(" a "));
    EXPECT_TRUE(is_whitespace_text(" \r\n"));
    EXPECT_FALSE(is_whitespace_text(" \xFF"));       // white space, then a byte that does not decode
    EXPECT_FALSE(is_whitespace_text(" \xC2\xA0x"));  // a letter after non-ASCII white space
    {
        ScopedSetAside aside;
        EXPECT_TRUE(MARK_ROWS_SET_ASIDE);
        { ScopedSetAside nested; }
        EXPECT_TRUE(MARK_ROWS_SET_ASIDE);
    }
    EXPECT_FALSE(MARK_ROWS_SET_ASIDE);
}

// Keeps every outline glyph drawn, for reading once the page has run.
class GlyphKeeper final : public pdf_interpret::device::Device {
public:
    std::vector<OutlineGlyph> glyphs;
    void draw_path(const BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_glyph(const Glyph& glyph, const Affine&, const Affine&, const pdf_interpret::types::Paint&,
                    const pdf_interpret::types::GlyphDrawMode&) override {
        if (const OutlineGlyph* g = glyph.as_outline()) glyphs.push_back(*g);
    }
    void draw_image(const pdf_interpret::types::Image&, const Affine&) override {}
};

TEST(Marks, AccentShownAfterItsLetterThroughTheInterpreter) {
    // Code 1 is named circlecopyrt: its only reading is the combining
    // U+20DD. TJ moves it back over the e before it.
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 1 /Widths [300] "
        "/Encoding << /Differences [1 /circlecopyrt] >> >>";
    struct Case {
        const char* what;
        std::string shown;
        std::vector<std::optional<std::string>> texts;
    };
    const Case cases[] = {
        {"over the letter", "[(e) 300 <01>] TJ", {"e\xE2\x83\x9D", std::nullopt}},
        {"beside the letter", "[(e) <01>] TJ", {"e", std::nullopt}},
        {"drawn first", "[<01> 300 (e)] TJ", {std::nullopt, "e\xE2\x83\x9D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(interp_test::page_doc(
            {"BT /F1 10 Tf 100 700 Td " + c.shown + " ET", "/Font << /F1 " + font + " >>", "", ""})));
        ASSERT_TRUE(pdf);
        pdf_interpret::context::Context ctx(Affine::identity(), pdf_interpret::geometry::Rect{0, 0, 612, 792},
                                            pdf->xref(), {});
        GlyphKeeper keeper;
        pdf_interpret::interpret::interpret_page(pdf->pages()[0], ctx, keeper);
        ASSERT_EQ(keeper.glyphs.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(as_unicode(keeper.glyphs[i]), c.texts[i]) << i;
    }
}

}  // namespace

}  // namespace font_marks_test
