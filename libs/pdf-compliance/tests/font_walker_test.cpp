// The font walker: which fonts a page's drawing selects, in which order,
// with which page number, and whether a visible show operator used them.
#include "pdf_compliance/check/font_walker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_docs.hpp"
#include "pdf_syntax/pdf.hpp"

namespace font_walker_test {

namespace {

using font_test::FontDoc;
using Visits = std::vector<std::string>;

// Each visit as "page name shown|hidden /BaseFont".
Visits visits(FontDoc& d) {
    // A fixture that does not open comes back as one odd visit, so the comparison in the test
    // fails with a readable text and the empty result is never dereferenced.
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    Visits out;
    // The lines are kept in the order of the callbacks and are not sorted, so each comparison
    // below also pins the walker's visiting order.
    pdf_compliance::check::for_each_font(
        *pdf, [&](std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                  const pdf_compliance::check::FontUse& use) {
            // A font without a /BaseFont name is written as "-", so such a visit still takes its
            // place in the list.
            const auto base = font.get<pdf_syntax::object::Name>("BaseFont");
            out.push_back(fmt::format("{} {} {} {}", page, name, use.shown ? "shown" : "hidden",
                                      base ? std::string(base->view()) : "-"));
        });
    return out;
}

// The content selects F2, F10, F1 and F2 again. The visits come out as F1, F10, F2: by the bytes
// of the key, where "F10" sorts before "F2", and once per font. F3 is listed but not selected, and
// F4 is a number where a font should stand; neither is visited.
TEST(FontWalker, SelectedFontsInKeyOrderAndNothingElse) {
    FontDoc d;
    const std::string a = d.font("A"), b = d.font("B"), c = d.font("C"), unused = d.font("Unused");
    d.page("BT /F2 9 Tf (x) Tj /F10 9 Tf (y) Tj /F1 9 Tf (z) Tj /F2 9 Tf (again) Tj ET",
           fmt::format("<< /Font << /F2 {} /F10 {} /F1 {} /F3 {} /F4 5 >> >>", a, b, c, unused));
    EXPECT_EQ(visits(d), (Visits{"1 F1 shown C", "1 F10 shown B", "1 F2 shown A"}));
}

TEST(FontWalker, NestedFormsPatternsAppearancesAndType3GlyphProcedures) {
    FontDoc d;
    const std::string inner =
        d.form("BT /G1 5 Tf (deep) Tj ET", fmt::format("/Resources << /Font << /G1 {} >> >>", d.font("Deep")));
    const std::string outer = d.form("/Inner Do", "/Resources << /XObject << /Inner " + inner + " >> >>");
    // This form has no /Resources of its own, so its /F1 has to be found in the resources of the
    // page that draws it. The page's own content selects only F3, which makes this form the sole
    // reason for the F1 visit.
    const std::string uses_page = d.form("BT /F1 5 Tf (p) Tj ET");
    const std::string pattern =
        d.stream(fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                             "/Resources << /Font << /P1 {} >> >>",
                             d.font("Cell")),
                 "BT /P1 5 Tf (c) Tj ET");
    // The procedure names /T1, which only the Type 3 font's own /Resources hold. It is reached
    // because the page shows code 97, mapped to /a by the font's /Differences.
    const std::string glyph = d.stream("", "0 0 d0 BT /T1 5 Tf (g) Tj ET");
    const std::string type3 = d.object(fmt::format(
        "<< /Type /Font /Subtype /Type3 /BaseFont /Three /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << /a {} >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] "
        "/Resources << /Font << /T1 {} >> >> >>",
        glyph, d.font("Glyph")));
    const std::string appearance =
        d.stream(fmt::format("/BBox [0 0 5 5] /Resources << /Font << /A1 {} >> >>", d.font("Appearance")),
                 "BT /A1 5 Tf (a) Tj ET");
    const std::string on =
        d.stream(fmt::format("/BBox [0 0 5 5] /Resources << /Font << /On1 {} >> >>", d.font("OnState")),
                 "BT /On1 5 Tf (v) Tj ET");
    const std::string off =
        d.stream(fmt::format("/BBox [0 0 5 5] /Resources << /Font << /Off1 {} >> >>", d.font("OffState")),
                 "BT /Off1 5 Tf (v) Tj ET");
    const std::string widget =
        d.object("<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /AP << /N " + appearance + " >> >>");
    // Here /N is a dictionary of states instead of a stream. /AS picks /On, so the font of /Off
    // must not turn up among the visits.
    const std::string box = d.object("<< /Type /Annot /Subtype /Widget /Rect [0 0 5 5] /AS /On /AP << /N << /On " + on +
                                     " /Off " + off + " >> >> >>");
    // The pattern is both selected with scn and painted with by the fill that follows. The page
    // also draws the two forms and shows a Type 3 glyph, so each nested kind of content is really
    // in use.
    d.page("/Outer Do /Pattern cs /Pt scn 0 0 5 5 re f /Page Do BT /F3 5 Tf (a) Tj ET",
           fmt::format("<< /Font << /F1 {} /F3 {} >> /XObject << /Outer {} /Page {} >> /Pattern << /Pt {} >> >>",
                       d.font("PageFont"), type3, outer, uses_page, pattern),
           "/Annots [" + widget + " " + box + "]");
    // Fonts found through the page's resources come first, then those of nested content (form,
    // pattern, glyph procedure), and the annotations' appearances last. Key order holds only
    // within one set of resources: A1 follows T1.
    EXPECT_EQ(visits(d), (Visits{"1 F1 shown PageFont", "1 F3 shown Three", "1 G1 shown Deep", "1 P1 shown Cell",
                                 "1 T1 shown Glyph", "1 A1 shown Appearance", "1 On1 shown OnState"}));
}

// One visible show operator is enough to make a font shown, whatever hidden ones came before it.
// The mode also outlives ET, which is why a form drawn after "BT 3 Tr ET" is still drawn
// invisibly.
TEST(FontWalker, RenderingModeThreeIsFollowedThroughStatesAndForms) {
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"BT 3 Tr /F1 5 Tf (ocr) Tj ET", "1 F1 hidden Helvetica"},
        {"BT 3 Tr /F1 5 Tf (ocr) Tj ET\nBT 0 Tr /F1 5 Tf (seen) Tj ET", "1 F1 shown Helvetica"},
        // Tr is graphics state: Q restores the mode in force before q.
        {"q 3 Tr Q BT /F1 5 Tf (seen) Tj ET", "1 F1 shown Helvetica"},
        {"3 Tr q 0 Tr Q BT /F1 5 Tf [(ocr)] TJ ET", "1 F1 hidden Helvetica"},
        // Mode 7 (clip) is not invisible text.
        {"BT 7 Tr /F1 5 Tf (x) ' ET", "1 F1 shown Helvetica"},
        // Selected, never shown.
        {"BT /F1 5 Tf ET", "1 F1 hidden Helvetica"},
        // A form inherits the mode it is drawn in.
        {"BT 3 Tr ET /Fm Do", "1 F1 hidden Helvetica"},
        {"/Fm Do", "1 F1 shown Helvetica"},
    };
    for (const Case& c : cases) {
        FontDoc d;
        const std::string font = d.font();
        // The form is in the resources for each case but only the last two contents draw it. It
        // has no resources, so its /F1 is the page's; in those two cases the form alone selects
        // the font.
        const std::string form = d.form("BT /F1 5 Tf (f) Tj ET");
        d.page(c.content, fmt::format("<< /Font << /F1 {} >> /XObject << /Fm {} >> >>", font, form));
        EXPECT_EQ(visits(d), Visits{c.expected}) << c.content;
    }
}

TEST(FontWalker, EveryPageWithItsNumberAndInheritedResources) {
    FontDoc d;
    // Three pages point to one resources object. The font must still be visited once for each of
    // them, so duplicates are dropped per page and not per document.
    const std::string shared = d.object(fmt::format("<< /Font << /F1 {} >> >>", d.font()));
    for (int i = 0; i < 3; ++i) d.page("BT /F1 5 Tf (a) Tj ET", shared);
    // A page that inherits its resources still draws its forms.
    const std::string form = d.form("BT /F1 5 Tf (a) Tj ET");
    // These resources sit on the page tree node. The first three pages carry their own /Resources,
    // which take precedence, so only the fourth sees the font named Inherited.
    d.pages_extra = fmt::format("/Resources << /Font << /F1 {} >> /XObject << /Fm {} >> >>", d.font("Inherited"), form);
    d.page("/Fm Do", "");
    EXPECT_EQ(visits(d),
              (Visits{"1 F1 shown Helvetica", "2 F1 shown Helvetica", "3 F1 shown Helvetica", "4 F1 shown Inherited"}));
}

TEST(FontWalker, FontsNothingDrawsAreNotVisited) {
    FontDoc d;
    const std::string font = d.font();
    // Only the interactive form's default resources name it, and the page
    // lists it without selecting it; a form the page does not draw selects it.
    d.catalog_extra =
        fmt::format("/AcroForm << /Fields [] /DR << /Font << /Helv {} >> >> /DA (/Helv 0 Tf 0 g) >>", font);
    const std::string undrawn = d.form("BT /F1 5 Tf (a) Tj ET");
    // The text in parentheses looks like a font selection but is a string operand. A walker that
    // searched the bytes instead of reading tokens would visit F1 here.
    d.page("0 0 5 5 re f (BT /F1 5 Tf) pop",
           fmt::format("<< /Font << /F1 {} >> /XObject << /Fm {} >> >>", font, undrawn));
    EXPECT_EQ(visits(d), Visits{});
}

TEST(FontWalker, OddResourcesAndCyclesEndQuietly) {
    FontDoc d;
    // A form that draws itself, an annotation list that ends at a number,
    // a key that is not UTF-8, and a Tf whose name is not in the resources.
    const std::string a = d.font("A");
    const std::string self = d.self_drawing_form(d.font("Self"));
    d.page("BT /Missing 5 Tf (a) Tj /#FF 5 Tf (b) Tj ET /Self Do /Gone Do",
           fmt::format("<< /Font << /#FF {} >> /XObject << /Self {} /Gone 99 0 R >> >>", a, self), "/Annots [5]");
    // The key with byte 0xFF is still visited, its name replaced by "<invalid>". The form that
    // draws itself gives one visit for S1, and /Missing and /Gone give none.
    EXPECT_EQ(visits(d), (Visits{"1 <invalid> shown A", "1 S1 shown Self"}));
}

// The memo of a validation run: later walks hand over the first walk's
// calls, in order; another document, a walk started from inside a rule and
// walks after the memo ends read the document themselves.
TEST(FontWalker, AMemoAnswersLaterWalksOfItsDocumentWithTheSameCalls) {
    using pdf_compliance::check::FontUse;
    using pdf_compliance::check::FontWalkMemo;
    FontDoc d;
    const std::string form =
        d.form("BT /G1 5 Tf (f) Tj ET", fmt::format("/Resources << /Font << /G1 {} >> >>", d.font("InForm")));
    d.page("BT 3 Tr /F1 5 Tf (ocr) Tj ET /Fm Do",
           fmt::format("<< /Font << /F1 {} >> /XObject << /Fm {} >> >>", d.font("Hidden"), form));
    d.page("BT /F2 5 Tf (a) Tj ET", fmt::format("<< /Font << /F2 {} >> >>", d.font("Second")));
    FontDoc other;
    other.page("BT /F1 5 Tf (a) Tj ET", fmt::format("<< /Font << /F1 {} >> >>", other.font("Other")));
    const auto pdf = d.open();
    const auto other_pdf = other.open();
    ASSERT_TRUE(pdf && other_pdf);
    // It writes the same lines as visits() but takes a document that is already open, because the
    // memo is tied to that one Pdf object and reopening the file would give another.
    const auto walk = [](const pdf_syntax::pdf::Pdf& document) {
        Visits out;
        pdf_compliance::check::walk_drawn_fonts(
            document,
            [&](std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font, const FontUse& use) {
                const auto base = font.get<pdf_syntax::object::Name>("BaseFont");
                out.push_back(fmt::format("{} {} {} {}", page, name, use.shown ? "shown" : "hidden",
                                          base ? std::string(base->view()) : "-"));
            });
        return out;
    };
    const Visits expected{"1 F1 hidden Hidden", "1 G1 hidden InForm", "2 F2 shown Second"};
    {
        // The memo works for as long as this object lives, so the closing brace of the block ends
        // it before the last walk of the test.
        const FontWalkMemo memo(*pdf);
        Visits inner;
        pdf_compliance::check::walk_drawn_fonts(
            *pdf, [&](std::uint32_t page, std::string_view, const pdf_syntax::object::Dict&, const FontUse&) {
                // The nested walk starts while the first is still on its last page. It must begin
                // again at page 1 and give the full list, not the part recorded so far.
                if (page == 2 && inner.empty()) inner = walk(*pdf);
            });
        EXPECT_EQ(inner, expected);
        EXPECT_EQ(walk(*pdf), expected);
        EXPECT_EQ(walk(*pdf), expected);
        EXPECT_EQ(walk(*other_pdf), Visits{"1 F1 shown Other"});
        EXPECT_EQ(memo.walks_read(), 2u);
        // The two replays are the plain walks of this document made after the first walk had
        // finished.
        EXPECT_EQ(memo.walks_replayed(), 2u);
    }
    EXPECT_EQ(walk(*pdf), expected);
}

}  // namespace

}  // namespace font_walker_test
