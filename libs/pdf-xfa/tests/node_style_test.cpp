/*
 * Feeds small XML snippets to the template readers and compares the plain structures they return:
 * styles, box models, fonts, borders, rich text, occurrence and binding rules, scripts, page
 * areas, breaks and node metadata. The helpers parse a snippet and pass its root element to a
 * reader; the tests then look at the result. Most tests are tables of cases, with the snippet
 * printed on failure. Many cases hold malformed or oddly spaced input, since what a reader falls
 * back to is as much a part of its contract as what it accepts. Lengths come out in points, 72 to
 * the inch.
 */
#include "pdf_xfa/merger/node_style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdf_xfa/merger/form_merger.hpp"
#include "pdf_xfa/merger/node_meta.hpp"
#include "pdf_xfa/merger/rich_text.hpp"
#include "pdf_xfa/merger/structure.hpp"

namespace {

using namespace pdf_xfa::merger;
using XmlDocument = folivane_support::xml::Document;
using xfa_layout_engine::types::CaptionPlacement;
using xfa_layout_engine::types::FontFamily;

// The snippet must be well-formed with a single root; a parse failure is reported with its text.
// The caller owns the returned document and keeps it in a local, or within one full expression,
// while it uses the root element.
XmlDocument xml_of(const std::string& text) {
    auto doc = folivane_support::xml::parse(text);
    EXPECT_TRUE(doc) << text;
    return std::move(*doc);
}

// Wraps the content in a field that carries the template namespace, so a case needs to spell out
// only the children it is about.
FormNodeStyle style_of(const std::string& field_content) {
    const auto doc =
        xml_of("<field xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">" + field_content + "</field>");
    return parse_node_style(doc.root_element());
}

// A turn is a multiple of 90 degrees, counter-clockwise, kept as 0-270;
// any other angle or text leaves the node upright.
TEST(TemplateReaders, RotateReadsQuarterTurns) {
    const auto turn_of = [](const char* rotate) {
        const auto doc = xml_of(std::string("<field xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\" rotate=\"") +
                                rotate + "\"/>");
        return parse_node_style(doc.root_element()).rotate;
    };
    // Whole turns drop out and negative ones wrap: 450 - 360 = 90, and -90 + 360 = 270. Spaces
    // around the number and a fraction of zero are accepted. 1e300 and nan read as numbers
    // elsewhere, but here they have to end at 0 like plain text.
    for (const auto& [text, turn] : std::vector<std::pair<const char*, std::uint16_t>>{{"90", 90},
                                                                                       {" 180 ", 180},
                                                                                       {"270.0", 270},
                                                                                       {"-90", 270},
                                                                                       {"450", 90},
                                                                                       {"360", 0},
                                                                                       {"45", 0},
                                                                                       {"abc", 0},
                                                                                       {"", 0},
                                                                                       {"1e300", 0},
                                                                                       {"nan", 0}})
        EXPECT_EQ(turn_of(text), turn) << text;
    // With no rotate attribute at all the result is 0 too, the same as for an unusable one.
    EXPECT_EQ(style_of("").rotate, 0);
}

// parse_f64 takes the whole text or nothing: a space on either side, a second sign, a hex prefix
// or an exponent without digits gives no value. A digit is needed on only one side of the point,
// so ".5" and "5." pass while "." does not.
TEST(TemplateGrammar, Numbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Infinity is a value here, both when written out and when 1e999 overflows into it. Callers
    // that need a finite number have to check for that themselves.
    const Case cases[] = {{"1", 1},
                          {"+1.5", 1.5},
                          {"-2", -2},
                          {"1e3", 1000},
                          {".5", 0.5},
                          {"5.", 5},
                          {"inf", HUGE_VAL},
                          {"-Infinity", -HUGE_VAL},
                          {"", std::nullopt},
                          {" 1", std::nullopt},
                          {"1 ", std::nullopt},
                          {"++1", std::nullopt},
                          {"+-1", std::nullopt},
                          {"0x10", std::nullopt},
                          {"nan(1)", std::nullopt},
                          {"1e", std::nullopt},
                          {".", std::nullopt},
                          {"1e999", HUGE_VAL}};
    for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
    // Kept out of the table because NaN is not equal to itself, so the comparison there could not
    // succeed.
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
}

// parse_dim is stricter than parse_f64 in some ways and looser in others: it trims spaces, but
// refuses an exponent and infinity. A bare number is inches, so "2" is 2 x 72 = 144, and units are
// matched in lower case only.
TEST(TemplateGrammar, Dimensions) {
    struct Case {
        const char* text;
        std::optional<double> points;
    };
    const Case cases[] = {{"2", 144},
                          {"12pt", 12},
                          {"1cm", 72 / 2.54},
                          {"50%", 1.5},
                          {" 1 ", 72},
                          {"1e1", std::nullopt},
                          {"", std::nullopt},
                          {"inf", std::nullopt},
                          {"3mm", 3 * 72 / 25.4},
                          {"12PT", std::nullopt}};
    for (const auto& c : cases) {
        const auto v = parse_dim(c.text);
        // Compares presence first and stops on a mismatch, so the dereferences below have a value
        // on both sides.
        ASSERT_EQ(v.has_value(), c.points.has_value()) << c.text;
        if (v) {
            // The metric units divide by 2.54 or 25.4, so the last bits depend on the order of the
            // arithmetic; a tolerance avoids relying on it.
            EXPECT_NEAR(*v, *c.points, 1e-9) << c.text;
        }
    }
}

// Three notations with different strictness. rgb(...) clamps and cuts off fractions, so 300, -5,
// 12.7 become 255, 0, 12, and nan becomes 0. A bare list refuses 256 and -1 outright instead of
// clamping them, yet ignores a fourth part.
TEST(TemplateGrammar, Colours) {
    struct Case {
        const char* text;
        std::optional<Color> color;
    };
    // In the short hex form each digit is doubled: #ABC is AA, BB, CC, that is 170, 187, 204. Four
    // hex digits fit neither form and are refused, as are colour names and an upper-case RGB.
    const Case css[] = {{"rgb(300, -5, 12.7)", Color{255, 0, 12}},
                        {"#ABC", Color{170, 187, 204}},
                        {"#00ff7F", Color{0, 255, 127}},
                        {"#abcd", std::nullopt},
                        {"1,2", std::nullopt},
                        {"256,0,0", std::nullopt},
                        {"red", std::nullopt},
                        {"RGB(1,2,3)", std::nullopt},
                        {"rgb(1,2)", std::nullopt},
                        {"rgb(nan,1,2)", Color{0, 1, 2}},
                        {"1,2,3,4", Color{1, 2, 3}},
                        {"+5, 0 ,0", Color{5, 0, 0}},
                        {"-1,0,0", std::nullopt},
                        {"+,0,0", std::nullopt},
                        {"", std::nullopt}};
    for (const auto& c : css) EXPECT_EQ(parse_css_color(c.text), c.color) << c.text;
    const auto doc = xml_of("<fill><solid><color value=\"1,2,3\"/></solid></fill>");
    EXPECT_EQ(parse_fill_color(doc.root_element()), (Color{1, 2, 3}));
    // A colour directly under the fill is taken before the one inside solid, although both are
    // present.
    const auto direct = xml_of("<fill><color value=\"9,9,9\"/><solid><color value=\"1,2,3\"/></solid></fill>");
    EXPECT_EQ(parse_fill_color(direct.root_element()), (Color{9, 9, 9}));
}

// Mixes units on purpose: x is 1in = 72, while the bare y of 2 is also read as inches and gives
// 144. An unreadable h counts as absent, so the height stays open instead of becoming 0.
TEST(TemplateReaders, BoxModel) {
    const auto doc = xml_of(
        "<field x=\"1in\" y=\"2\" w=\"100pt\" minH=\"10pt\" maxH=\"1cm\" h=\"bad\">"
        "<margin topInset=\"1pt\" leftInset=\"2pt\"/></field>");
    const auto box = parse_box_model(doc.root_element());
    EXPECT_EQ(box.x, 72);
    EXPECT_EQ(box.y, 144);
    EXPECT_EQ(box.width, 100);
    EXPECT_FALSE(box.height);
    EXPECT_EQ(box.min_height, 10);
    EXPECT_NEAR(box.max_height, 72 / 2.54, 1e-9);
    // With no maxW the limit is the largest finite double, so code that takes the smaller of a
    // width and the limit needs no special case for an absent maximum.
    EXPECT_EQ(box.max_width, 1.7976931348623157e308);
    EXPECT_EQ(box.margin_top, 1);
    EXPECT_EQ(box.margin_left, 2);
    // A side the margin element does not mention has an inset of 0.
    EXPECT_EQ(box.margin_bottom, 0);
    EXPECT_FALSE(box.caption);
}

// A bare "size" is points in both readers (the style once read it as
// inches: 12 became 864 points while the metrics said 12).
TEST(TemplateReaders, FontSizeInStyleAndMetrics) {
    // The two readers differ in what they do with an unusable size: the style leaves it empty, so
    // a caller can tell that none was given, while the metrics fall back to 10 points.
    struct Case {
        const char* size;
        std::optional<double> style;
        double metrics;
    };
    // A bare number must be above zero, so "0" and "-2" are unusable, whereas "-2pt" goes through
    // as a dimension and keeps its sign in both readers.
    const Case cases[] = {{"12", 12, 12},           {"12pt", 12, 12}, {"-2pt", -2, -2},
                          {"-2", std::nullopt, 10}, {"1in", 72, 72},  {"junk", std::nullopt, 10},
                          {"0", std::nullopt, 10},  {" 9 ", 9, 9}};
    for (const auto& c : cases) {
        const std::string font = std::string("<font typeface=\"Times New Roman\" size=\"") + c.size + "\"/>";
        EXPECT_EQ(style_of(font).font_size, c.style) << c.size;
        const auto doc = xml_of("<field>" + font + "<para hAlign=\"right\"/></field>");
        const auto m = parse_font_metrics(doc.root_element());
        EXPECT_EQ(m.size, c.metrics) << c.size;
        EXPECT_EQ(m.family, FontFamily::Serif);
        EXPECT_EQ(m.text_h_align, 2);
    }
    // The defaults of a field with neither font nor para: 10 points, sans serif and alignment 0.
    // Any change here moves the text measurements of every such field.
    const auto bare = xml_of("<field/>");
    const auto m = parse_font_metrics(bare.root_element());
    EXPECT_EQ(m.size, 10);
    EXPECT_EQ(m.family, FontFamily::SansSerif);
    EXPECT_EQ(m.text_h_align, 0);
}

TEST(TemplateReaders, FontAttributes) {
    struct Case {
        const char* font;
        std::optional<double> letter_spacing;
        std::optional<double> scale;
        bool underline, line_through;
    };
    // The horizontal scale needs its percent sign: "80%" is 0.8, but "80" is dropped and not read
    // as a factor. The line attributes are counts and not booleans: underline accepts "2", and
    // "true" turns nothing on.
    const Case cases[] = {
        {"letterSpacing=\"0.1em\"", 1.0, {}, false, false},
        {"size=\"12pt\" letterSpacing=\"0.1em\"", 1.2, {}, false, false},
        // A bare number is points (it was read as inches: 144).
        {"letterSpacing=\"2\"", 2.0, {}, false, false},
        {"letterSpacing=\"0\"", 0.0, {}, false, false},
        {"letterSpacing=\"1pt\"", 1.0, {}, false, false},
        {"letterSpacing=\"xem\"", {}, {}, false, false},
        {"fontHorizontalScale=\"80%\"", {}, 0.8, false, false},
        {"fontHorizontalScale=\"80\"", {}, {}, false, false},
        {"underline=\"2\" lineThrough=\"1\"", {}, {}, true, true},
        {"underline=\"true\" lineThrough=\"2\"", {}, {}, false, false},
    };
    for (const auto& c : cases) {
        const auto s = style_of(std::string("<font ") + c.font + "/>");
        // Presence is checked apart from the value because a spacing of 0 is an explicit setting
        // and differs from no setting.
        ASSERT_EQ(s.letter_spacing.has_value(), c.letter_spacing.has_value()) << c.font;
        if (s.letter_spacing) {
            EXPECT_NEAR(*s.letter_spacing, *c.letter_spacing, 1e-12) << c.font;
        }
        EXPECT_EQ(s.font_horizontal_scale, c.scale) << c.font;
        EXPECT_EQ(s.underline, c.underline) << c.font;
        EXPECT_EQ(s.line_through, c.line_through) << c.font;
    }
    const auto s =
        style_of("<font typeface=\"\" weight=\"bold\" posture=\"italic\" genericFamily=\"serif\" color=\"#ff0000\"/>");
    // An empty typeface is kept as an empty string, so it is distinct from a font element without
    // the attribute.
    EXPECT_EQ(s.typeface, "");
    EXPECT_EQ(s.font_weight, "bold");
    EXPECT_EQ(s.font_posture, "italic");
    EXPECT_EQ(s.generic_family, "serif");
    EXPECT_EQ(s.font_color, (Color{255, 0, 0}));
    // The fill inside the font overrides the font's color attribute.
    EXPECT_EQ(style_of("<font color=\"1,2,3\"><fill><color value=\"4,5,6\"/></fill></font>").font_color,
              (Color{4, 5, 6}));
}

// A border has one to four edge elements for four sides. One edge serves all of them, two
// alternate, and with three the last side repeats the second edge. The visibility, colour and
// thickness arrays all use the same side order.
TEST(TemplateReaders, Borders) {
    struct Case {
        const char* label;
        const char* border;
        // Stands for the whole border. In the two-edge case the first edge is not drawn, so the
        // value is the second edge's 2.0; in the four-edge case it is the first edge's 1.0.
        std::optional<double> thickness;
        std::array<bool, 4> visible;
        // Filled where the drawn sides differ, as in 1, 1, 1, 3; otherwise the single thickness is
        // enough and this stays empty.
        std::optional<std::array<double, 4>> thicknesses;
        // Filled when the sides differ in colour, and then an edge without a colour counts as
        // black. When one colour holds for the whole border, the single colour is set instead and
        // this stays empty.
        std::optional<std::array<Color, 4>> colors;
        std::optional<Color> color;
    };
    // Black is what the three-edge case expects for its uncoloured edges: sides 0 and 2 take edges
    // one and three, sides 1 and 3 take the blue second edge.
    const Color black{0, 0, 0}, blue{0, 0, 255};
    const Case cases[] = {
        {"one bare edge", "<border><edge/></border>", 0.5, {true, true, true, true}, {}, {}, {}},
        {"two edges, the first none",
         "<border><edge stroke=\"none\"/><edge thickness=\"2pt\"/></border>",
         2.0,
         {false, true, false, true},
         {},
         {},
         {}},
        {"three edges, the second blue",
         "<border><edge/><edge><color value=\"0,0,255\"/></edge><edge/></border>",
         0.5,
         {true, true, true, true},
         {},
         std::array<Color, 4>{black, blue, black, blue},
         {}},
        {"four thicknesses",
         "<border><edge thickness=\"1pt\"/><edge thickness=\"1pt\"/><edge thickness=\"1pt\"/>"
         "<edge thickness=\"3pt\"/></border>",
         1.0,
         {true, true, true, true},
         std::array<double, 4>{1, 1, 1, 3},
         {},
         {}},
        {"a widget's own border",
         "<ui><textEdit><border><edge thickness=\"2pt\"><color value=\"1,1,1\"/></edge>"
         "</border></textEdit></ui>",
         2.0,
         {true, true, true, true},
         {},
         {},
         Color{1, 1, 1}},
        {"thickness 0 falls to the value line",
         "<border><edge thickness=\"0\"/></border><value><line><edge thickness=\"3pt\"><color value=\"7,7,7\"/>"
         "</edge></line></value>",
         3.0,
         {true, true, true, true},
         {},
         {},
         Color{7, 7, 7}},
        {"a hidden edge is not visible",
         "<border><edge presence=\"hidden\"/></border>",
         0.5,
         {false, false, false, false},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto s = style_of(c.border);
        EXPECT_EQ(s.border_thickness, c.thickness) << c.label;
        EXPECT_EQ(s.edge_visible, c.visible) << c.label;
        EXPECT_EQ(s.edge_thicknesses, c.thicknesses) << c.label;
        EXPECT_EQ(s.edge_colors, c.colors) << c.label;
        EXPECT_EQ(s.border_color, c.color) << c.label;
    }
    // A border's own fill becomes the node's fill colour when the node has no fill element of its
    // own.
    const auto s = style_of(
        "<border><edge stroke=\"dashed\"/><corner radius=\"2pt\"/><fill><color value=\"9,8,7\"/></fill></border>");
    EXPECT_EQ(s.edge_stroke, "dashed");
    EXPECT_EQ(s.corner_radius, 2);
    EXPECT_EQ(s.fill_color, (Color{9, 8, 7}));
    // With both present, the fill next to the border wins over the fill inside it.
    EXPECT_EQ(style_of("<fill><color value=\"1,1,1\"/></fill><border><fill><color value=\"2,2,2\"/></fill></border>")
                  .fill_color,
              (Color{1, 1, 1}));
    // A hidden fill yields no colour at all, so a background is not painted by mistake.
    EXPECT_FALSE(style_of("<fill presence=\"hidden\"><color value=\"1,1,1\"/></fill>").fill_color);
}

// Vertical alignment tells "not stated" from "stated but unknown": a para without vAlign gives no
// value, while "Middle", with its capital, is not recognised and gives 0.
TEST(TemplateReaders, ParagraphCheckButtonAndCaption) {
    EXPECT_EQ(style_of("<para vAlign=\"Middle\"/>").v_align, 0);
    EXPECT_EQ(style_of("<para vAlign=\"bottom\" spaceAbove=\"2pt\" marginLeft=\"1in\"/>").v_align, 2);
    EXPECT_FALSE(style_of("<para/>").v_align);
    const auto p = style_of("<para spaceAbove=\"2pt\" marginLeft=\"1in\"/>");
    EXPECT_EQ(p.space_above, 2);
    EXPECT_EQ(p.para_margin_left, 72);

    // The items are read by position: the first is the on value, the second the off value, the
    // third the neutral one. Text is trimmed, so "on " becomes "on", and an empty second item is a
    // real off value of "" and not a missing one. The mark name, unlike vAlign, ignores case.
    const auto check = style_of("<ui><checkButton mark=\"CROSS\"/></ui><items><text>on </text><text/></items>");
    EXPECT_EQ(check.check_mark, "cross");
    EXPECT_EQ(check.check_on_value, "on");
    EXPECT_EQ(check.check_off_value, "");
    EXPECT_FALSE(check.check_neutral_value);
    // A mark name outside the known set leaves the mark empty instead of passing the text through.
    EXPECT_FALSE(style_of("<ui><checkButton mark=\"dot\"/></ui>").check_mark);
    // The items may also sit inside the checkButton element, and integers count like texts.
    EXPECT_EQ(style_of("<ui><checkButton><items><integer>1</integer><integer>0</integer><integer>2</integer></items>"
                       "</checkButton></ui>")
                  .check_neutral_value,
              "2");

    // The caption has its own font, kept apart from the field's. Its bare size of 8 is points, as
    // in the main font, while reserve is a dimension with a unit.
    const auto c = style_of(
        "<caption placement=\"top\" reserve=\"20pt\"><font typeface=\"Arial\" size=\"8\"/>"
        "<value><text>Name</text></value></caption>");
    EXPECT_EQ(c.caption_text, "Name");
    EXPECT_EQ(c.caption_placement, "top");
    EXPECT_EQ(c.caption_reserve, 20);
    EXPECT_EQ(c.caption_font_size, 8);
    EXPECT_EQ(c.caption_typeface, "Arial");
    // A caption that is hidden, or whose text is only blanks, yields no text, so callers need to
    // test for presence only.
    EXPECT_FALSE(style_of("<caption presence=\"hidden\"><value><text>x</text></value></caption>").caption_text);
    EXPECT_FALSE(style_of("<caption><value><text> </text></value></caption>").caption_text);
}

// A blank text is passed over for the integer after it, and a text with content beats a decimal
// even when the decimal comes first. In exData, inline elements run together and paragraphs are
// joined by a line feed.
TEST(TemplateReaders, ValueText) {
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"<value><text> </text><integer>5</integer></value>", "5"},
        {"<value><decimal>1.5</decimal><text>t</text></value>", "t"},
        {"<value><exData><body><p>Hello <b>world</b></p><p>Two</p></body></exData></value>", "Hello world\nTwo"},
        {"<value/>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(std::string("<draw>") + c.value + "</draw>");
        EXPECT_EQ(extract_value_text(doc.root_element()), c.text) << c.value;
    }
    // All three values hide an element, but the comparison is exact: the trailing space in the
    // check below leaves the element shown.
    for (const char* p : {"hidden", "invisible", "inactive"})
        EXPECT_TRUE(is_hidden(xml_of(std::string("<a presence=\"") + p + "\"/>").root_element())) << p;
    EXPECT_FALSE(is_hidden(xml_of("<a presence=\"hidden \"/>").root_element()));
}

// Wraps the markup in an XHTML paragraph and collects its spans into a fresh list. The style
// argument plays the part of what the paragraph would inherit from its surroundings.
std::vector<RichTextSpan> spans_of(const std::string& xhtml, const InheritedStyle& style = {}) {
    const auto doc = xml_of("<p xmlns=\"http://www.w3.org/1999/xhtml\">" + xhtml + "</p>");
    std::vector<RichTextSpan> spans;
    collect_inline_spans(doc.root_element(), style, spans);
    return spans;
}

// Walks nested inline elements, handing each child a copy of the style as changed by the element's
// tag and then by its CSS. Text pieces are trimmed, so the space after "Hello" is gone from its
// span.
TEST(RichText, InlineSpans) {
    auto spans = spans_of("Hello <b>world</b>");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].text, "Hello");
    EXPECT_FALSE(spans[0].font_weight);
    EXPECT_EQ(spans[1].text, "world");
    EXPECT_EQ(spans[1].font_weight, "bold");
    // The CSS is applied after the tag, so a bold element can be turned back to normal.
    EXPECT_EQ(spans_of("<b style=\"font-weight:normal\">x</b>")[0].font_weight, "normal");
    InheritedStyle ten;
    ten.font_size = 10;
    // A superscript without its own size shrinks the inherited one: 10 x 0.83 = 8.3. One that
    // states 12pt keeps exactly 12, and both get the same shift of 0.33. A subscript shifts the
    // other way, by -0.2.
    const auto sup = spans_of("a<sup>2</sup><sup style=\"font-size:12pt\">3</sup><sub>4</sub>", ten);
    ASSERT_EQ(sup.size(), 4u);
    EXPECT_NEAR(*sup[1].font_size, 8.3, 1e-12);
    EXPECT_EQ(sup[1].baseline_shift, 0.33);
    EXPECT_EQ(sup[2].font_size, 12);
    EXPECT_EQ(sup[2].baseline_shift, 0.33);
    EXPECT_EQ(sup[3].baseline_shift, -0.2);
    const auto br = spans_of("<i>a</i><br/><u>b</u>", ten);
    ASSERT_EQ(br.size(), 3u);
    EXPECT_EQ(br[0].font_posture, "italic");
    // A line break is a span of its own that holds just a line feed and no style, even though the
    // surrounding text has a size of 10. Code that reads the first span's style must not expect
    // one here.
    EXPECT_EQ(br[1], (RichTextSpan{std::nullopt, "\n", {}, {}, {}, 0, {}, false, false}));
    EXPECT_TRUE(br[2].underline);
    // A spacerun keeps its text verbatim, with the surrounding style, once.
    InheritedStyle red;
    red.color = Color{255, 0, 0};
    // The blue in the spacerun's own CSS is ignored: the span keeps the red it inherits. The three
    // spaces survive because a spacerun is not trimmed.
    const auto run = spans_of("a<span style=\"color:#0000ff;xfa-spacerun:yes\">   </span>b", red);
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[1].text, "   ");
    EXPECT_EQ(run[1].color, (Color{255, 0, 0}));
    // Only the spacerun's direct text is verbatim; the nested element follows as a separate
    // trimmed span. Two spans in all shows that "y" is not also swallowed into the first one.
    const auto twice = spans_of("<span style=\"xfa-spacerun:yes\"> x <b>y</b></span>");
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].text, " x ");
    EXPECT_EQ(twice[1].text, "y");
}

// Expecting the base back means that the declaration is ignored and not that it resets something.
// This holds for unsupported units, a zero size, weights such as 600 or bolder, and colour names.
TEST(RichText, Css) {
    const InheritedStyle base;
    struct Case {
        const char* css;
        InheritedStyle expected;
    };
    InheritedStyle nine;
    nine.font_size = 9;
    InheritedStyle times;
    times.typeface = "Times New Roman";
    InheritedStyle under;
    under.underline = true;
    InheritedStyle red;
    red.color = Color{255, 0, 0};
    InheritedStyle sub;
    sub.baseline_shift = -0.2;
    InheritedStyle bold;
    bold.font_weight = "bold";
    // Spaces around the colon are tolerated, but property names are matched in lower case. Only
    // the first family is kept, without its quotes, and when a property is repeated the last one
    // wins.
    const Case cases[] = {
        {"font-size:12px", base},
        {"font-size:0pt", base},
        {"font-size:1.5em", base},
        {"font-size : 9pt", nine},
        {"font-family: 'Times New Roman', serif", times},
        {"font-weight:600", base},
        {"font-weight:bolder", base},
        {"font-weight:700", bold},
        {"text-decoration: underline line-through", under},
        {"color:rgb(255,0,0)", red},
        {"color:red", base},
        {"vertical-align:sub", sub},
        {"FONT-SIZE:9pt", base},
        {"font-size:20pt;font-size:9pt", nine},
    };
    // merge_with_css leaves the object it is called on unchanged and returns the result, so one
    // base can serve all the cases.
    for (const auto& c : cases) EXPECT_EQ(base.merge_with_css(c.css), c.expected) << c.css;
}

// Looks up one size and one alignment for a whole rich text value. The body's alignment comes
// before its paragraph's: left on the body beats right on the paragraph.
TEST(RichText, ExDataLookups) {
    struct Case {
        const char* exdata;
        std::optional<double> size;
        std::optional<std::uint8_t> align;
    };
    // Alignments are numbers: 0 for left, 1 for centre, 3 for justify, and an unknown word such as
    // "end" gives 0, not an empty result. In the fourth case the body's size of 0pt is passed over
    // and the paragraph's 7pt is found.
    const Case cases[] = {
        {"<body><p style=\"font-size:11pt;text-align:center\">x</p></body>", 11.0, 1},
        {"<body style=\"text-align:left\"><p style=\"text-align:right\">x</p></body>", {}, 0},
        {"<body><p style=\"text-align:end\">x</p></body>", {}, 0},
        {"<body style=\"text-align  :right;font-size:0pt\"><p Style=\"text-align :justify;font-size :7pt\"/></body>",
         7.0, 3},
        {"<body><p>x</p></body>", {}, {}},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(std::string("<field><value><exData>") + c.exdata + "</exData></value></field>");
        EXPECT_EQ(extract_exdata_font_size(doc.root_element()), c.size) << c.exdata;
        EXPECT_EQ(extract_exdata_text_align(doc.root_element()), c.align) << c.exdata;
    }
}

}  // namespace

namespace {

using xfa_layout_engine::form::Occur;
using xfa_layout_engine::form::ScriptLanguage;

// The expected values are written as maximum, minimum, initial, unlike the order of the
// attributes. An empty maximum means unlimited and comes from -1.
TEST(TemplateReaders, Occur) {
    struct Case {
        const char* occur;
        Occur expected;
    };
    // Numbers are strict unsigned 32-bit values: a plus sign is fine, but a leading space, a
    // fraction or 4294967296 makes the attribute unusable, and an unusable minimum becomes 1. An
    // initial count left out follows the minimum, and one below it is raised: with min 2, max 9,
    // initial 1 the result is 2.
    const Case cases[] = {
        {"", Occur{1, 1, 1}},
        {"<occur/>", Occur{1, 1, 1}},
        {"<occur min=\"+3\" max=\"5\"/>", Occur{5, 3, 3}},
        {"<occur min=\"0\" max=\"-1\" initial=\"2\"/>", Occur{std::nullopt, 0, 2}},
        {"<occur min=\"-1\"/>", Occur{1, 1, 1}},
        {"<occur min=\"4294967295\" max=\"-1\"/>", Occur{std::nullopt, 4294967295u, 4294967295u}},
        {"<occur min=\"4294967296\"/>", Occur{1, 1, 1}},
        {"<occur min=\" 2\"/>", Occur{1, 1, 1}},
        {"<occur min=\"2.0\"/>", Occur{1, 1, 1}},
        {"<occur min=\"\" max=\"\"/>", Occur{1, 1, 1}},
        {"<occur min=\"2\" max=\"-5\"/>", Occur{2, 2, 2}},
        // A maximum below the minimum: the initial count is the maximum.
        {"<occur min=\"5\" max=\"2\" initial=\"9\"/>", Occur{2, 5, 2}},
        {"<occur min=\"2\" max=\"9\" initial=\"1\"/>", Occur{9, 2, 2}},
        // The raw numbers are kept; repeating a subform caps them.
        {"<occur min=\"100000000\" max=\"-1\"/>", Occur{std::nullopt, 100000000, 100000000}},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(std::string("<subform>") + c.occur + "</subform>");
        EXPECT_EQ(parse_occur(doc.root_element()), c.expected) << c.occur;
    }
}

// The expected pair is the reference and whether binding is switched off. match="none" drops the
// reference even when one is written; "once" without a reference equals having no bind element.
TEST(TemplateReaders, Bind) {
    struct Case {
        const char* bind;
        Binding expected;
    };
    // References are trimmed, and a blank one stays as an empty string. A caller has to treat that
    // apart from an absent reference.
    const Case cases[] = {{"", {}},
                          {"<bind match=\"none\" ref=\"$.x\"/>", {std::nullopt, true}},
                          {"<bind match=\"once\"/>", {}},
                          {"<bind match=\"global\" ref=\"a\"/>", {"a", false}},
                          {"<bind match=\"dataRef\" ref=\"  $.x.y[*] \"/>", {"$.x.y[*]", false}},
                          {"<bind match=\"dataRef\" ref=\" \"/>", {"", false}}};
    for (const auto& c : cases) {
        const auto doc = xml_of(std::string("<field>") + c.bind + "</field>");
        EXPECT_EQ(parse_bind(doc.root_element()), c.expected) << c.bind;
    }
}

// A missing contentType means FormCalc, but an empty one is an unknown type and gives Other. The
// type is trimmed and compared without regard to case.
TEST(TemplateReaders, EventScriptLanguage) {
    struct Case {
        const char* script;
        std::optional<ScriptLanguage> language;
    };
    const Case cases[] = {
        {"<script>1 + 2</script>", ScriptLanguage::FormCalc},
        {"<script contentType=\"application/x-formcalc\">x</script>", ScriptLanguage::FormCalc},
        {"<script contentType=\" Application/X-FormCalc \">x</script>", ScriptLanguage::FormCalc},
        {"<script contentType=\"application/x-javascript\">x</script>", ScriptLanguage::JavaScript},
        {"<script contentType=\"text/javascript\">x</script>", ScriptLanguage::JavaScript},
        {"<script contentType=\"application/javascript\">x</script>", ScriptLanguage::JavaScript},
        {"<script contentType=\"application/ecmascript\">x</script>", ScriptLanguage::Other},
        {"<script contentType=\"\">x</script>", ScriptLanguage::Other},
        {"<script contentType=\"application/x-javascript\">  </script>", std::nullopt},
        {"<script/>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(c.script);
        const auto s = build_event_script(doc.root_element(), "click", "$form.x", std::nullopt);
        // Checks that both sides agree on whether there is a script, so skipping below passes over
        // exactly the cases that expect none: those with a blank or absent body.
        ASSERT_EQ(s.has_value(), c.language.has_value()) << c.script;
        if (!s) continue;
        EXPECT_EQ(s->language, *c.language) << c.script;
        EXPECT_EQ(s->activity, "click");
        EXPECT_EQ(s->reference, "$form.x");
        EXPECT_FALSE(s->run_at);
    }
    // Surrounding blanks and line ends are cut from the body, and the last argument fills in where
    // the script runs.
    const auto doc = xml_of("<script>  this.rawValue = 1;\n</script>");
    EXPECT_EQ(build_event_script(doc.root_element(), std::nullopt, std::nullopt, "server")->script,
              "this.rawValue = 1;");
}

}  // namespace

namespace {

using xfa_layout_engine::form::LayoutStrategy;

// A page without a medium is 612 x 792 points, which is 8.5 x 11 inches. The medium's short side
// gives the width and its long side the height: 8.5 x 72 = 612 and 14 x 72 = 1008.
TEST(TemplateReaders, PageArea) {
    struct Case {
        const char* page_area;
        double width, height;
        std::vector<xfa_layout_engine::form::ContentArea> areas;
    };
    // A page always ends up with at least one content area; when it has none as a direct child,
    // one of the full page size at 0, 0 is made. An area nested in a subform does not count. An
    // area without w or h takes the page's size, undiminished by its offset, so one at 18, 18 is
    // still 612 x 792.
    const Case cases[] = {
        {"<pageArea/>", 612, 792, {{{}, {}, "", 0, 0, 612, 792}}},
        {"<pageArea name=\"P\"><medium short=\"8.5in\" long=\"14in\" orientation=\"landscape\"/></pageArea>",
         612,
         1008,
         {{{}, {}, "", 0, 0, 612, 1008}}},
        {"<pageArea><contentArea name=\"c\" x=\"0.25in\" y=\"18pt\"/></pageArea>",
         612,
         792,
         {{{}, {}, "c", 18, 18, 612, 792}}},
        {"<pageArea><contentArea w=\"100pt\" h=\"1in\"/><contentArea x=\"1\"/></pageArea>",
         612,
         792,
         {{{}, {}, "", 0, 0, 100, 72}, {{}, {}, "", 72, 0, 612, 792}}},
        {"<pageArea><subform><contentArea w=\"1pt\"/></subform></pageArea>", 612, 792, {{{}, {}, "", 0, 0, 612, 792}}},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(c.page_area);
        const auto node = page_area_node(doc.root_element());
        EXPECT_EQ(node.box_model.width, c.width) << c.page_area;
        EXPECT_EQ(node.box_model.height, c.height) << c.page_area;
        // The page node has a maximum width of 0, unlike the box model reader's default, so 0 must
        // not be taken here as room for nothing.
        EXPECT_EQ(node.box_model.max_width, 0);
        // Points into the local node, so it is valid only within this pass of the loop.
        const auto* area = std::get_if<xfa_layout_engine::form::node_type::PageArea>(&node.node_type);
        ASSERT_TRUE(area);
        EXPECT_EQ(area->content_areas, c.areas) << c.page_area;
        EXPECT_EQ(node.layout, LayoutStrategy::Positioned);
    }
    EXPECT_EQ(page_area_node(xml_of("<pageArea name=\"P2\"/>").root_element()).name, "P2");
}

// Layout names are exact: "TB" is unknown, and a subform with an unknown or missing layout is
// positioned. An area without one is stacked top to bottom instead.
TEST(TemplateReaders, LayoutStrategy) {
    struct Case {
        const char* element;
        LayoutStrategy strategy;
    };
    // An area turns to positioned only when a child sits away from the origin: x="1pt" is enough,
    // while x="0in" y="0in" counts as no position. An explicit layout on the area decides without
    // looking at the children.
    const Case cases[] = {
        {"<subform layout=\"tb\"/>", LayoutStrategy::TopToBottom},
        {"<subform layout=\"paginate\"/>", LayoutStrategy::TopToBottom},
        {"<subform layout=\"TB\"/>", LayoutStrategy::Positioned},
        {"<subform layout=\"lr-tb\"/>", LayoutStrategy::LeftToRightTB},
        {"<subform layout=\"rl-tb\"/>", LayoutStrategy::RightToLeftTB},
        {"<subform layout=\"table\"/>", LayoutStrategy::Table},
        {"<subform layout=\"row\"/>", LayoutStrategy::Row},
        {"<subform/>", LayoutStrategy::Positioned},
        {"<area/>", LayoutStrategy::TopToBottom},
        {"<area><field x=\"0in\" y=\"0in\"/></area>", LayoutStrategy::TopToBottom},
        {"<area><field x=\"1pt\"/></area>", LayoutStrategy::Positioned},
        {"<area layout=\"position\"><field/></area>", LayoutStrategy::Positioned},
    };
    for (const auto& c : cases) EXPECT_EQ(area_layout(xml_of(c.element).root_element()), c.strategy) << c.element;
}

// Expected values read as: new page before, new page after, new content area before, and target.
// There is a single target, so when both breaks name one, the break before keeps its "P2" and "P3"
// is lost.
TEST(TemplateReaders, PageBreaks) {
    struct Case {
        const char* children;
        PageBreaks expected;
    };
    // A breakAfter counts only when no content follows it; between two subforms it yields nothing.
    // The older break element, with its before and after attributes, leads to the same result.
    const Case cases[] = {
        // A breakBefore after the content still starts the container.
        {"<field/><breakBefore targetType=\"pageArea\"/>", {true, false, false, {}}},
        {"<field/><breakBefore targetType=\"contentArea\"/>", {false, false, true, {}}},
        {"<breakBefore targetType=\"pageArea\" target=\"P2\"/><field/><breakAfter targetType=\"pageArea\" "
         "target=\"P3\"/>",
         {true, true, false, "P2"}},
        {"<subform/><breakAfter targetType=\"pageArea\"/><subform/>", {}},
        {"<area/><breakBefore targetType=\"pageArea\"/>", {true, false, false, {}}},
        {"<break before=\"pageArea\" target=\"P\"/><draw/>", {true, false, false, "P"}},
        {"<draw/><break after=\"pageArea\" target=\"Q\"/>", {false, true, false, "Q"}},
        {"<breakAfter targetType=\"pageArea\" target=\"A\"/>", {false, true, false, "A"}},
    };
    for (const auto& c : cases) {
        const auto doc = xml_of(std::string("<subform>") + c.children + "</subform>");
        EXPECT_EQ(detect_page_breaks(doc.root_element()), c.expected) << c.children;
    }
}

}  // namespace

namespace {

using xfa_layout_engine::form::Presence;

// The parsed document is gone when this returns, so the tests read nothing but the returned
// metadata.
FormNodeMeta meta_of(const std::string& element) { return parse_node_meta(xml_of(element).root_element()); }

// Widget kinds are plain numbers that other code compares against, so they must keep their values;
// 0 stands for no known widget. A check button's shape picks between 1 and 2.
TEST(TemplateReaders, NodeMeta) {
    EXPECT_EQ(meta_of("<field><ui><checkButton shape=\"round\"/></ui></field>").ui_kind, 2);
    EXPECT_EQ(meta_of("<field><ui><checkButton shape=\"square\"/></ui></field>").ui_kind, 1);
    // The text edit does not end the search: the choice list after it decides the kind.
    EXPECT_EQ(meta_of("<field><ui><textEdit/><choiceList/></ui></field>").ui_kind, 4);
    EXPECT_EQ(meta_of("<field/>").ui_kind, 0);
    struct Ui {
        const char* widget;
        std::uint8_t kind;
    };
    for (const Ui& u : {Ui{"button", 3}, Ui{"signature", 5}, Ui{"dateTimeEdit", 6}, Ui{"numericEdit", 7},
                        Ui{"passwordEdit", 8}, Ui{"imageEdit", 9}, Ui{"barcode", 10}, Ui{"unknown", 0}})
        EXPECT_EQ(meta_of(std::string("<field><ui><") + u.widget + "/></ui></field>").ui_kind, u.kind) << u.widget;
    // Access is trimmed before it is compared, but presence and anchorType below are not: "hidden
    // " leaves the node visible and "MiddleCenter" falls back to 0.
    EXPECT_EQ(meta_of("<field access=\" readOnly \"/>").access, 1);
    EXPECT_EQ(meta_of("<field access=\"open\"/>").access, 0);
    EXPECT_EQ(meta_of("<field access=\"nonInteractive\"/>").access, 3);
    // No access attribute gives an empty value, which differs from an explicit "open" with its 0.
    EXPECT_FALSE(meta_of("<field/>").access);
    EXPECT_EQ(meta_of("<field anchorType=\"middleCenter\"/>").anchor_type, 4);
    EXPECT_EQ(meta_of("<field anchorType=\"MiddleCenter\"/>").anchor_type, 0);
    EXPECT_EQ(meta_of("<field presence=\"hidden \"/>").presence, Presence::Visible);
    EXPECT_EQ(meta_of("<field presence=\"inactive\"/>").presence, Presence::Inactive);
    EXPECT_FALSE(meta_of("<field><keep next=\"pageArea\"/></field>").keep_next);
    const auto keep = meta_of("<subform><keep next=\"contentArea\" intact=\"contentArea\"/></subform>");
    EXPECT_TRUE(keep.keep_next && keep.keep_intact && !keep.keep_previous);
    // Only a nullTest of error makes the field required; a warning does not.
    EXPECT_FALSE(meta_of("<field><validate nullTest=\"warning\"/></field>").required);
    EXPECT_TRUE(meta_of("<field><validate nullTest=\"error\"/></field>").required);
    EXPECT_FALSE(meta_of("<field><ui><textEdit multiLine=\"0\"/></ui></field>").multiline);
    EXPECT_TRUE(meta_of("<field><ui><textEdit multiLine=\"true\"/></ui></field>").multiline);
    // The flag is case-sensitive, so "True" does not turn multiline on.
    EXPECT_FALSE(meta_of("<field><ui><textEdit multiLine=\"True\"/></ui></field>").multiline);
    const auto ids = meta_of(
        "<subform id=\"\"><overflow leader=\"L\" trailer=\"T\"/><bookend trailer=\"B\"/><bind "
        "match=\"none\"/></subform>");
    // An empty id is still stored, so the presence of a lookup key does not mean that it has any
    // text.
    EXPECT_EQ(ids.lookup_key, "");
    EXPECT_EQ(ids.overflow_leader, "L");
    EXPECT_EQ(ids.overflow_trailer, "T");
    EXPECT_FALSE(ids.bookend_leader);
    EXPECT_EQ(ids.bookend_trailer, "B");
    EXPECT_TRUE(ids.bind_none);
    EXPECT_TRUE(meta_of("<exclGroup/>").is_excl_group);
}

// Of two items lists, the one marked save="1" holds the stored values and the other the shown
// texts, whichever comes first. The two lists pair up by position, A with x and B with y, and the
// first stored value is the on value.
TEST(TemplateReaders, ItemsAndScripts) {
    const auto saved = meta_of(
        "<field><items "
        "save=\"1\"><text>A</text><text>B</text></items><items><text>x</text><text>y</text></items></field>");
    EXPECT_EQ(saved.save_items, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(saved.display_items, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(saved.on_value, "A");
    // Empty items are skipped, so the third entry moves up to index 1. With a single unmarked list
    // the stored values stay empty.
    const auto one = meta_of("<field><items><text>one</text><text/><integer>2</integer></items></field>");
    EXPECT_EQ(one.display_items, (std::vector<std::string>{"one", "2"}));
    EXPECT_TRUE(one.save_items.empty());
    EXPECT_FALSE(meta_of("<field><items><integer>1</integer></items></field>").on_value);
    // Items are read for fields; the same list in a subform is ignored.
    EXPECT_TRUE(meta_of("<subform><items><text>a</text></items></subform>").display_items.empty());

    // Of the two ready events only the later one survives, although their refs differ. The
    // calculate script is recorded under that activity name, while the validate script and the
    // events with no or a blank body are left out.
    const auto scripts = meta_of(
        "<field><event activity=\"ready\" ref=\"$layout\"><script>a</script></event>"
        "<calculate><script runAt=\"server\">b</script></calculate>"
        "<event activity=\"ready\" ref=\"$form\"><script contentType=\"application/x-javascript\">c</script></event>"
        "<validate><script>d</script></validate><event activity=\"click\"/>"
        "<event activity=\"exit\"><script>   </script></event></field>");
    // Stops here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(scripts.event_scripts.size(), 2u);
    EXPECT_EQ(scripts.event_scripts[0].script, "b");
    EXPECT_EQ(scripts.event_scripts[0].activity, "calculate");
    EXPECT_EQ(scripts.event_scripts[0].run_at, "server");
    EXPECT_EQ(scripts.event_scripts[1].reference, "$form");
    EXPECT_EQ(scripts.event_scripts[1].language, ScriptLanguage::JavaScript);
}

// Each entry is the owning subform's name, the script's own name and the body. Variables at the
// top level and in an area directly under it have no owner, while those in S carry "S". The
// subformSet is not entered.
TEST(TemplateReaders, VariablesScripts) {
    const auto doc = xml_of(
        "<subform name=\"form1\"><variables><script name=\"top\">t()</script></variables>"
        "<subform name=\"S\"><variables><script name=\"f\">body</script><text name=\"t\"></text>"
        "<text name=\"\">x</text><script>nameless</script><script name=\"blank\"> </script></variables></subform>"
        "<subformSet><subform name=\"Hidden\"><variables><script name=\"no\">x</script></variables></subform>"
        "</subformSet><area><variables><script name=\"a\">in area</script></variables></area></subform>");
    FormTree tree;
    collect_variables_scripts_recursive(tree, doc.root_element(), std::nullopt);
    using Entry = xfa_layout_engine::form::VariablesEntry;
    EXPECT_EQ(tree.variables_scripts,
              (std::vector<Entry>{{std::nullopt, "top", "t()"}, {"S", "f", "body"}, {std::nullopt, "a", "in area"}}));
    // An empty text variable is kept, in contrast to a blank script, because an empty string is a
    // usable value. A text with an empty name is dropped, as nothing could refer to it.
    EXPECT_EQ(tree.variables_texts, (std::vector<Entry>{{"S", "t", ""}}));
}

}  // namespace

namespace {

// The merger's own collect method writes into the tree it holds, with the same rules as the free
// function, so a caller passes no tree.
TEST(FormMergerRecord, StartsEmptyAndCollectsVariablesIntoItsTree) {
    auto dom = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>();
    FormMerger merger(dom);
    EXPECT_TRUE(merger.tree.nodes.empty());
    EXPECT_TRUE(merger.images.empty());
    // Compares the shared pointers, which shows that the merger keeps the very document it was
    // given and not a copy.
    EXPECT_EQ(merger.data_dom, dom);
    const auto doc = xml_of("<subform><variables><script name=\"s\">x</script></variables></subform>");
    merger.collect_variables_scripts_recursive(doc.root_element(), std::nullopt);
    EXPECT_EQ(merger.tree.variables_scripts.size(), 1u);
    EXPECT_EQ(merge_mode_name(MergeMode::MatchTemplate), "MatchTemplate");
    EXPECT_EQ(merge_mode_name(MergeMode::ConsumeData), "ConsumeData");
}

}  // namespace
