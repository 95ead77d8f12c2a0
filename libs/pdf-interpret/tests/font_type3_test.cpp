// Type 3 fonts: loading (widths, encoding, CharProcs, FontMatrix, FontBBox),
// text of codes, and glyph procedures drawn as a renderer draws them: in a
// context of their own, coloured (d0) or in the text's paint (d1), with their
// own resources, and bounded when they draw glyphs of their own font.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folivane_support/log.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"
#include "pdf_interpret/font/type3.hpp"
#include "test_util.hpp"

namespace font_type3_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using pdf_interpret::font::Type3Glyph;
using pdf_interpret::font::type3::Type3;
using pdf_interpret::geometry::Affine;
namespace rec = pdf_interpret::recording;

// Draws Type 3 glyphs the way the page renderer does (through
// Type3::render_glyph from draw_glyph) and records every call.
class Type3Renderer final : public pdf_interpret::device::Device {
public:
    // Every override passes its call on to this recorder, so its lines stand in call order,
    // including the calls made from inside glyph procedures.
    rec::RecordingDevice recorder{false};
    // The paint of each stencil image that reached draw_image, formatted as text and in drawing
    // order. Images of other kinds add nothing here.
    std::vector<std::string> stencil_paints;

    void draw_path(const pdf_interpret::geometry::BezPath& path, const Affine& t,
                   const pdf_interpret::types::Paint& paint, const pdf_interpret::types::PathDrawMode& mode) override {
        recorder.draw_path(path, t, paint, mode);
    }
    void draw_rect(const pdf_interpret::geometry::Rect& rect, const Affine& t, const pdf_interpret::types::Paint& paint,
                   const pdf_interpret::types::PathDrawMode& mode) override {
        recorder.draw_rect(rect, t, paint, mode);
    }
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine& t, const Affine& glyph_transform,
                    const pdf_interpret::types::Paint& paint,
                    const pdf_interpret::types::GlyphDrawMode& mode) override {
        // The glyph is recorded before its procedure runs, so its draw_glyph line comes ahead of
        // whatever the procedure draws. after_glyph relies on this order, and the nesting and
        // budget tests count a glyph even when its procedure is stopped.
        recorder.draw_glyph(glyph, t, glyph_transform, paint, mode);
        // Passing *this as the target sends the procedure's drawing back through these overrides.
        // A Type 3 glyph shown inside a procedure therefore re-enters draw_glyph, which is how the
        // recursion tests reach deeper levels. For other glyphs as_type3 gives null and the
        // recorded line is all that happens.
        if (const Type3Glyph* type3 = glyph.as_type3()) Type3::render_glyph(*type3, t, glyph_transform, paint, *this);
    }
    void draw_image(const pdf_interpret::types::Image& image, const Affine& t) override {
        // get_if gives null when the variant holds another kind of image, so the stencil's paint
        // is read only where there is one.
        if (const auto* stencil = std::get_if<pdf_interpret::types::StencilImage>(&image)) {
            stencil_paints.push_back(rec::format_paint(stencil->paint));
        }
        recorder.draw_image(image, t);
    }
    void push_clip_path(const pdf_interpret::geometry::BezPath& path, pdf_interpret::types::FillRule rule) override {
        recorder.push_clip_path(path, rule);
    }
    void pop_clip_path() override { recorder.pop_clip_path(); }
    void push_transparency_group(float opacity, const std::optional<pdf_interpret::soft_mask::SoftMask>& mask,
                                 pdf_interpret::types::BlendMode mode) override {
        recorder.push_transparency_group(opacity, mask, mode);
    }
    void pop_transparency_group() override { recorder.pop_transparency_group(); }
};

// What one page produced, copied out of the device and the warning sink so that a test can inspect
// it after the document and the context are gone.
struct Drawn {
    std::vector<std::string> lines;
    std::vector<std::string> stencil_paints;
    std::vector<InterpreterWarning> warnings;

    // The recorded lines joined one per row, used as the message of failed checks.
    std::string log() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
    // The lines that begin with the prefix, in drawing order, so that index 0 is the first such
    // call on the page.
    std::vector<std::string> with_prefix(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.starts_with(prefix)) out.push_back(l);
        }
        return out;
    }
};

// Interprets the first page of a file held in memory and returns what it drew. A file that does
// not open adds a test failure and gives an empty Drawn, so the callers' size checks fail as well
// instead of reading lines that are not there. A warning sink already present in the settings is
// replaced.
Drawn draw_page(const std::string& file, InterpreterSettings settings = {}) {
    Drawn drawn;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        // ADD_FAILURE and not an ASSERT macro: those return without a value and do not compile in
        // a function that returns something.
        ADD_FAILURE() << "the fixture does not open";
        return drawn;
    }
    // The sink's lambda holds its own share of the vector, so the vector stays valid for as long
    // as a copy of the sink exists, whatever the lifetime of this function's locals.
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    // The sink has to be in place before the context is built, because the context is given the
    // settings in its constructor.
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    // With the identity as the initial transform, the matrices in the recorded lines are in plain
    // page units and the expected values can be worked out from the font size and the text
    // position alone.
    pdf_interpret::context::Context ctx(Affine::identity(), pdf_interpret::geometry::Rect{0, 0, 612, 792}, pdf->xref(),
                                        settings);
    Type3Renderer device;
    pdf_interpret::interpret::interpret_page(pdf->pages()[0], ctx, device);
    drawn.lines = device.recorder.lines();
    drawn.stencil_paints = device.stencil_paints;
    drawn.warnings = *warnings;
    return drawn;
}

// One Type 3 font on a page. `procs` are (name, procedure content, extra
// stream dictionary entries); `font_extra` goes into the font dictionary.
struct FontSpec {
    // The stream is added to the file for each entry and listed in CharProcs under the name given,
    // without its slash.
    std::vector<std::tuple<std::string, std::string, std::string>> procs;
    // Codes 65, 66 and 67, the letters A, B and C in a content stream, select the procedures of
    // the same names.
    std::string encoding = "<< /Type /Encoding /Differences [65 /A /B /C] >>";
    // A test that sets this replaces both entries: giving just a FontBBox also drops the
    // FontMatrix, and the font then falls back to the default of 0.001.
    std::string font_extra = "/FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]";
    // The widths are in glyph space. With the matrix above and font size 10, B's 500 moves the
    // text by 500 * 0.001 * 10 = 5 units.
    std::string widths = "/FirstChar 65 /LastChar 67 /Widths [1000 500 250]";
};

// Adds the font as object; returns its number.
std::uint32_t add_font(PdfBuilder& b, const FontSpec& spec) {
    std::string procs;
    for (const auto& [name, content, extra] : spec.procs) {
        procs += "/" + name + " " + PdfBuilder::ref(b.add_stream(extra, content)) + " ";
    }
    return b.add("<< /Type /Font /Subtype /Type3 /CharProcs << " + procs + ">> /Encoding " + spec.encoding + " " +
                 spec.widths + " " + spec.font_extra + " >>");
}

// Builds a complete one-page file whose content can select the font as /F1. `resources` is
// appended inside the page's resource dictionary, after the /Font entry.
std::string page_with_font(const FontSpec& font, const std::string& content, const std::string& resources = "") {
    PdfBuilder b;
    const auto f = add_font(b, font);
    return finish(b, PageSpec{content, "/Font << /F1 " + PdfBuilder::ref(f) + " >> " + resources, "", ""});
}

// The loaded font of a dictionary written in a one-page file.
struct Loaded {
    // Declared before the font, so it is destroyed after it: members go in reverse order of
    // declaration.
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    std::shared_ptr<const Type3> font;
};
// Writes the dictionary text as an object of a new file, reads it back through the parser and
// creates the font from it. The font stays null when Type3::create refuses the dictionary, so
// callers check it before use. References to other objects cannot be used in the text, because the
// builder is local; tests that need streams build their own file.
Loaded load(const std::string& font_dict_text) {
    PdfBuilder b;
    const auto f = b.add(font_dict_text);
    Loaded loaded;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return loaded;
    }
    // The document is moved into the result before the dictionary is looked up, so the lookup goes
    // through the document that is returned and not through the moved-from local.
    loaded.pdf.emplace(std::move(*pdf));
    // An object is addressed by number and generation; the fixtures' objects are looked up with
    // generation 0.
    auto dict = loaded.pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
    if (!dict) {
        ADD_FAILURE() << "no font dictionary";
        return loaded;
    }
    loaded.font = Type3::create(*dict, InterpreterSettings{}, pdf_interpret::cache::Cache());
    return loaded;
}

// The dictionary is left open on purpose: each test appends its entries and the closing ">>".
// CharProcs is empty, since these tests ask for widths, names and text and draw nothing.
const std::string BASE = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /CharProcs << >> ";

// Advances come out in thousandths of text space, which is the width times the matrix's horizontal
// scale times 1000. A width of 600 under 0.002 gives 600 * 0.002 * 1000 = 1200.
TEST(Type3Font, WidthsAreScaledByTheFontMatrix) {
    struct Case {
        const char* what;
        std::string entries;
        float width_65;
        float width_66;
    };
    // In the 1/10 case, code 66 has 3 * 0.1 * 1000 = 300. Code 65 lies below FirstChar and takes
    // MissingWidth, scaled in the same way: 2 * 0.1 * 1000 = 200. With neither widths nor
    // MissingWidth the advance is 0.
    const Case cases[] = {
        {"no FontMatrix: glyph space is scaled by 0.001", "/FirstChar 65 /LastChar 66 /Widths [600 300]", 600, 300},
        {"FontMatrix 0.002", "/FontMatrix [0.002 0 0 0.002 0 0] /FirstChar 65 /LastChar 66 /Widths [600 300]", 1200,
         600},
        {"1/10 glyph space", "/FontMatrix [0.1 0 0 0.1 0 0] /FirstChar 66 /LastChar 66 /Widths [3] /MissingWidth 2",
         200, 300},
        {"no widths at all", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l = load(BASE + c.entries + " >>");
        // An ASSERT, because the checks below dereference the font.
        ASSERT_TRUE(l.font);
        EXPECT_FLOAT_EQ(l.font->code_advance(65).w0, c.width_65);
        EXPECT_FLOAT_EQ(l.font->code_advance(66).w0, c.width_66);
        // The vertical part of the advance stays 0, whatever the widths are.
        EXPECT_EQ(l.font->code_advance(66).w1, 0);
    }
}

// The range from 66 to 65 is reversed, and create answers with a null font even though a Widths
// array is present.
TEST(Type3Font, LastCharBelowFirstCharIsNoFont) {
    Loaded l = load(BASE + "/FirstChar 66 /LastChar 65 /Widths [500] >>");
    EXPECT_FALSE(l.font);
}

// map_code turns a code into a glyph number and glyph_name turns that number back into a name.
// Code 65 is listed in Differences and gets "a" in place of WinAnsi's "A", while code 66 is not
// listed and keeps the base encoding's "B".
TEST(Type3Font, CodesMapThroughDifferencesThenTheBaseEncoding) {
    Loaded l = load(BASE + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /a] >> >>");
    ASSERT_TRUE(l.font);
    EXPECT_EQ(l.font->glyph_name(l.font->map_code(65)), "a");
    EXPECT_EQ(l.font->glyph_name(l.font->map_code(66)), "B");
    // Numbers are stable and ".notdef" is 0.
    EXPECT_EQ(l.font->map_code(65), l.font->map_code(65));
    EXPECT_NE(l.font->map_code(65), l.font->map_code(66));
    EXPECT_EQ(l.font->map_code(0), 0u);
    // Without a base encoding, a code the Differences leave out has no name.
    Loaded bare = load(BASE + "/Encoding << /Differences [65 /a] >> >>");
    ASSERT_TRUE(bare.font);
    // 0 is the number of ".notdef", so a nameless code looks the same as one mapped to it.
    EXPECT_EQ(bare.font->map_code(66), 0u);
}

TEST(Type3Font, MatrixAndBoxDefaults) {
    // Not built on BASE, which already carries a FontBBox: the defaults show up only when the keys
    // are absent.
    Loaded l = load("<< /Type /Font /Subtype /Type3 >>");
    ASSERT_TRUE(l.font);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(l.font->font_matrix(), (Affine{0.001, 0, 0, 0.001, 0, 0}));
    EXPECT_EQ(l.font->font_bbox(), (std::array<double, 4>{0, 0, 0, 0}));
    Loaded box = load("<< /Type /Font /Subtype /Type3 /FontBBox [10 20 -5 -6] >>");
    ASSERT_TRUE(box.font);
    // The corners were given in the wrong order and come back sorted, smaller values first: x from
    // 10 and -5, y from 20 and -6, giving [-5 -6 10 20].
    EXPECT_EQ(box.font->font_bbox(), (std::array<double, 4>{-5, -6, 10, 20}));
}

// The escapes #FF and #FE put bytes into the names that cannot occur in UTF-8. Both keys are
// stored under the same placeholder name, and the later entry replaces the earlier one.
TEST(Type3Font, CharProcKeysThatAreNotUtf8ShareOneName) {
    PdfBuilder b;
    // The two procedures differ in the size of their rectangle, so the decoded bytes tell which
    // stream was kept.
    const auto first = b.add_stream("", "0 0 1 1 re f");
    const auto second = b.add_stream("", "0 0 2 2 re f");
    (void)second;
    const auto f = b.add("<< /Type /Font /Subtype /Type3 /CharProcs << /#FFa " + PdfBuilder::ref(first) + " /#FEb " +
                         PdfBuilder::ref(second) + " /ok " + PdfBuilder::ref(first) + " /bad 7 >> >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
    ASSERT_TRUE(pdf);
    auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
    ASSERT_TRUE(dict);
    auto font = Type3::create(*dict, InterpreterSettings{}, pdf_interpret::cache::Cache());
    ASSERT_TRUE(font);
    auto shared = font->glyph_procedure("{non-ascii key}");
    ASSERT_TRUE(shared);
    auto bytes = shared->decoded();
    ASSERT_TRUE(bytes);
    // "0 0 2 2" is the second stream, the one named by /#FEb.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0 0 2 2 re f");
    EXPECT_TRUE(font->glyph_procedure("ok"));
    // The entry /bad holds the number 7 and not a stream, so there is no procedure for it, while
    // the valid entries beside it still load.
    EXPECT_FALSE(font->glyph_procedure("bad"));
}

// A ToUnicode CMap stream mapping one-byte codes to UTF-16BE hex targets.
std::string to_unicode_cmap(const std::vector<std::pair<int, std::string>>& entries) {
    std::string body =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
        "1 begincodespacerange <00> <FF> endcodespacerange\n";
    body += std::to_string(entries.size()) + " beginbfchar\n";
    for (const auto& [code, target] : entries) body += fmt::format("<{:02X}> <{}>\n", code, target);
    body += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
    return body;
}

// Each case removes or spoils one source of text so that the next one shows. A usable ToUnicode
// entry comes first, then the glyph name, then the encoding's own name for the code, and then the
// code itself if it is printable ASCII. A control character from ToUnicode is held back and used
// when the name gives nothing.
TEST(Type3Font, TextOfCodes) {
    struct Case {
        const char* what;
        std::string entries;
        std::vector<std::pair<int, std::string>> to_unicode;
        int code;
        std::optional<std::string> text;
    };
    // The expected texts are UTF-8, and nullopt means no text at all, which is different from an
    // empty string. In the last case the name /x41 does not match the code 0xA9, so it is not read
    // as a hex code, and the quote comes from StandardEncoding.
    const Case cases[] = {
        {"a control character from ToUnicode yields to the glyph name",
         "/Encoding << /Differences [1 /A] >>",
         {{1, "0001"}},
         1,
         "A"},
        {"a control character stands when the name has no reading",
         "/Encoding << /Differences [1 /xyzzy] >>",
         {{1, "0001"}},
         1,
         "\x01"},
        {"U+0000 counts as not found", "/Encoding << /Differences [1 /B] >>", {{1, "0000"}}, 1, "B"},
        {"ToUnicode wins over the glyph name", "/Encoding << /Differences [65 /B] >>", {{65, "0058"}}, 65, "X"},
        {"a name without reading falls back to the base encoding",
         "/Encoding << /BaseEncoding /StandardEncoding /Differences [65 /xyzzy] >>",
         {},
         65,
         "A"},
        {"no encoding: the StandardEncoding name of the code", "", {}, 0x41, "A"},
        {"printable ASCII stands for itself", "/Encoding << /Differences [35 /xyzzy] >>", {}, 35, "#"},
        {"no name, no map, not printable: no text", "", {}, 128, std::nullopt},
        {"ligature names", "/Encoding << /Differences [1 /f_f_i] >>", {}, 1, "ffi"},
        // A bitmap font's glyph named by its own code in hex (ctex-faq's
        // copyright sign): the character of the code, not the standard
        // encoding's quote at 0xA9.
        {"a glyph named by its own code", "/Encoding << /Differences [169 /xA9] >>", {}, 0xA9, "\xC2\xA9"},
        {"a hex name of another code", "/Encoding << /Differences [169 /x41] >>", {}, 0xA9, "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is built here and not through load, because the ToUnicode stream must be an
        // object in the same file as the font that refers to it.
        PdfBuilder b;
        std::string to_unicode;
        // Without entries the key is left out altogether, so those cases test a font that has no
        // ToUnicode and not one whose map is empty.
        if (!c.to_unicode.empty()) {
            to_unicode = "/ToUnicode " + PdfBuilder::ref(b.add_stream("", to_unicode_cmap(c.to_unicode)));
        }
        const auto f = b.add(BASE + c.entries + " " + to_unicode + " >>");
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
        ASSERT_TRUE(pdf);
        auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
        ASSERT_TRUE(dict);
        auto font = Type3::create(*dict, InterpreterSettings{}, pdf_interpret::cache::Cache());
        ASSERT_TRUE(font);
        EXPECT_EQ(font->char_code_to_unicode(static_cast<std::uint32_t>(c.code)), c.text);
    }
}

// char_code_to_unicode gives the first reading as it is, while as_unicode takes a second look when
// that reading is a combining mark. The two are compared on the same code to show the difference.
TEST(Type3Font, CombiningMarkIsReadAgainWithMarkReadingsSetAside) {
    // circlecopyrt reads as the combining U+20DD only while mark readings are
    // not set aside; the second reading has nothing for code 1.
    Loaded l = load(BASE + "/Encoding << /Differences [1 /circlecopyrt 2 /uni0301] >> >>");
    ASSERT_TRUE(l.font);
    // These bytes are U+20DD in UTF-8.
    EXPECT_EQ(l.font->char_code_to_unicode(1), "\xE2\x83\x9D");
    // The font and the code are all that is set here, and they are enough for reading the text;
    // the glyph is not drawn.
    Type3Glyph glyph;
    glyph.font = l.font;
    glyph.code = 1;
    EXPECT_EQ(pdf_interpret::font::type3::as_unicode(glyph), std::nullopt);
    // A mark that reads the same the second time stays.
    glyph.code = 2;
    // /uni0301 names its character by number, so setting the mark readings aside does not change
    // it and U+0301 is kept.
    EXPECT_EQ(pdf_interpret::font::type3::as_unicode(glyph), "\xCC\x81");
    // Z is not in Differences and there is no base encoding. Its text is not a combining mark, so
    // the first reading is the answer.
    glyph.code = 'Z';
    EXPECT_EQ(pdf_interpret::font::type3::as_unicode(glyph), "Z");
}

// The lines a glyph procedure drew (everything after the draw_glyph line).
std::vector<std::string> after_glyph(const Drawn& d) {
    std::vector<std::string> out;
    bool seen = false;
    for (const auto& l : d.lines) {
        // This test comes before the flag is set, which keeps the first draw_glyph line itself out
        // of the result.
        if (seen) out.push_back(l);
        if (l.starts_with("draw_glyph")) seen = true;
    }
    return out;
}

// The page sets its text colour to blue and the procedures that set a colour choose red, so the
// recorded paint shows whose colour won. Red means the glyph was treated as coloured, blue that it
// took the text's paint.
TEST(Type3Render, ColouredAndShapeGlyphs) {
    struct Case {
        const char* what;
        std::string procedure;
        std::string expected_paint;
    };
    // The q before d1 shows that d1 need not be the first operator to take effect. A d1 with one
    // operand in place of six is passed over, and the glyph then keeps its own red as if no d1
    // were there.
    const Case cases[] = {
        {"d0 keeps the colours it sets", "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f", "DeviceRGB(1 0 0)"},
        {"d0 paints with the text's colours before it sets any", "1000 0 d0 0 0 1000 1000 re f", "DeviceRGB(0 0 1)"},
        {"d1 paints everything with the text's paint", "1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 1000 re f",
         "DeviceRGB(0 0 1)"},
        {"operators before d1 do not decide", "q 1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 1000 re f Q",
         "DeviceRGB(0 0 1)"},
        {"without d0 or d1 the glyph is coloured", "1 0 0 rg 0 0 1000 1000 re f", "DeviceRGB(1 0 0)"},
        {"d1 with unreadable operands counts as neither", "1000 d1 1 0 0 rg 0 0 1000 1000 re f", "DeviceRGB(1 0 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontSpec font;
        font.procs = {{"A", c.procedure, ""}};
        const Drawn d = draw_page(page_with_font(font, "0 0 1 rg BT /F1 10 Tf 100 200 Td (A) Tj ET"));
        const auto drawn = after_glyph(d);
        // One rectangle and nothing else: a clip or a group pushed around the glyph would add
        // lines and fail here.
        ASSERT_EQ(drawn.size(), 1u) << d.log();
        // Glyph space 1000 units = font size 10: the font matrix alone scales.
        EXPECT_EQ(drawn[0], "draw_rect [0 0 1000 1000] ctm=[0.01 0 0 0.01 100 200] paint=" + c.expected_paint +
                                " a=1 fill=nonzero")
            << d.log();
    }
}

// Under d1 the procedure gives a shape without colour. The first inline image has grey samples of
// its own and is left out; the second is an image mask and is drawn as a stencil in the text's
// green.
TEST(Type3Render, ShapeGlyphImages) {
    FontSpec font;
    font.procs = {{"A",
                   "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm "
                   "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI "
                   "BI /W 1 /H 1 /IM true ID \xFF EI Q",
                   ""}};
    const Drawn d = draw_page(page_with_font(font, "0 1 0 rg BT /F1 10 Tf (A) Tj ET"));
    const auto images = d.with_prefix("draw_image");
    // Two images are in the procedure, so a count of 1 shows that the grey one did not reach the
    // device.
    ASSERT_EQ(images.size(), 1u) << d.log() << d.warnings.size();
    EXPECT_TRUE(images[0].starts_with("draw_image stencil")) << d.log();
    ASSERT_EQ(d.stencil_paints.size(), 1u);
    // The paint is checked through stencil_paints, which draw_image fills from the stencil itself.
    EXPECT_EQ(d.stencil_paints[0], "DeviceRGB(0 1 0) a=1");
}

// The lookup goes from the procedure's own resources to the font's and then to the page's. The
// three forms named /X draw squares of side 1, 2 and 3, so each recorded rectangle tells which
// level supplied the form.
TEST(Type3Render, GlyphProceduresFindTheirResources) {
    // Each level names the same XObject; which one draws shows whose
    // resources were used: the procedure's, the font's, the page's.
    PdfBuilder b;
    const auto own = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 1 1 re f");
    const auto fonts = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 2 2 re f");
    const auto pages = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 3 3 re f");
    const auto with_own =
        b.add_stream("/Resources << /XObject << /X " + PdfBuilder::ref(own) + " >> >>", "1000 0 d0 /X Do");
    // Both fonts use this same stream, so any difference between their glyphs comes from the
    // fonts' resources and not from the procedure.
    const auto plain = b.add_stream("", "1000 0 d0 /X Do");
    const std::string common =
        "/Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/Encoding << /Differences [65 /A /B] >> ";
    const auto font_with_resources =
        b.add("<< " + common + "/CharProcs << /A " + PdfBuilder::ref(with_own) + " /B " + PdfBuilder::ref(plain) +
              " >> /Resources << /XObject << /X " + PdfBuilder::ref(fonts) + " >> >> >>");
    const auto font_without = b.add("<< " + common + "/CharProcs << /A " + PdfBuilder::ref(plain) + " >> >>");
    // The text shows three glyphs: F1's A has its own resources, F1's B has none and falls back to
    // the font's, and F2's A finds none in either place and takes the page's.
    const std::string file =
        finish(b, PageSpec{"BT /F1 10 Tf (AB) Tj /F2 10 Tf (A) Tj ET",
                           "/Font << /F1 " + PdfBuilder::ref(font_with_resources) + " /F2 " +
                               PdfBuilder::ref(font_without) + " >> /XObject << /X " + PdfBuilder::ref(pages) + " >>",
                           "", ""});
    const Drawn d = draw_page(file);
    const auto rects = d.with_prefix("draw_rect");
    ASSERT_EQ(rects.size(), 3u) << d.log();
    EXPECT_TRUE(rects[0].starts_with("draw_rect [0 0 1 1]")) << d.log();
    EXPECT_TRUE(rects[1].starts_with("draw_rect [0 0 2 2]")) << d.log();
    EXPECT_TRUE(rects[2].starts_with("draw_rect [0 0 3 3]")) << d.log();
}

// The clip covers a quarter of the glyph's rectangle, so it changes the result and has to be
// passed on in both cases.
TEST(Type3Render, UnknownFontBoxDoesNotDropClips) {
    // A clip inside the glyph must reach the device even though [0 0 0 0]
    // gives the glyph no box to compare it with.
    for (const std::string box : {"[0 0 0 0]", "[0 0 1000 1000]"}) {
        SCOPED_TRACE(box);
        FontSpec font;
        font.font_extra = "/FontBBox " + box;
        font.procs = {{"A", "1000 0 d0 0 0 500 500 re W n 0 0 1000 1000 re f", ""}};
        const Drawn d = draw_page(page_with_font(font, "BT /F1 10 Tf (A) Tj ET"));
        EXPECT_EQ(d.with_prefix("push_clip_path").size(), 1u) << d.log();
        // The clip must also be undone once, or it would go on cutting whatever the page draws
        // after the glyph.
        EXPECT_EQ(d.with_prefix("pop_clip_path").size(), 1u) << d.log();
    }
}

// B has a place in the encoding and a width, but no entry in CharProcs. The text shows B first, so
// a missing advance would leave A at 0.
TEST(Type3Render, MissingProcedureDrawsNothingButAdvances) {
    FontSpec font;
    font.procs = {{"A", "1000 0 d0 0 0 1000 1000 re f", ""}};
    const Drawn d = draw_page(page_with_font(font, "BT /F1 10 Tf (BA) Tj ET"));
    const auto glyphs = d.with_prefix("draw_glyph");
    // The missing procedure does not suppress the draw_glyph call: both glyphs reach the device,
    // and B's rendering then draws nothing.
    ASSERT_EQ(glyphs.size(), 2u) << d.log();
    // A stands at 5, which is B's width of 500 * 0.001 * 10.
    EXPECT_NE(glyphs[1].find("glyph=[0.01 0 0 0.01 5 0]"), std::string::npos) << d.log();
    const auto rects = d.with_prefix("draw_rect");
    ASSERT_EQ(rects.size(), 1u) << d.log();
    EXPECT_NE(rects[0].find("ctm=[0.01 0 0 0.01 5 0]"), std::string::npos) << d.log();
}

TEST(Type3Render, GlyphThatDrawsItselfStopsWithTheNestingWarning) {
    PdfBuilder b;
    // The number is reserved before the font is written, because the font's resources refer to the
    // font itself. b.set fills the object in once the procedure's number is known too.
    const auto font_number = b.reserve();
    const auto proc = b.add_stream("", "1000 0 d0 0 0 10 10 re f BT /Me 1 Tf (A) Tj ET");
    b.set(font_number,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/Encoding << /Differences [65 /A] >> /CharProcs << /A " +
              PdfBuilder::ref(proc) + " >> /Resources << /Font << /Me " + PdfBuilder::ref(font_number) + " >> >> >>");
    // The capture has to exist before the page is drawn, since the log message checked at the end
    // is written during drawing.
    ScopedCapture cap;
    const Drawn d = draw_page(
        finish(b, PageSpec{"BT /F1 10 Tf (A) Tj ET", "/Font << /F1 " + PdfBuilder::ref(font_number) + " >>", "", ""}));
    // The outer glyph draws, shows its own glyph once more, and that one stops.
    EXPECT_EQ(d.with_prefix("draw_glyph").size(), 2u) << d.log();
    // The second draw_glyph line is recorded before its procedure is refused, so there are two
    // glyph lines but one rectangle.
    EXPECT_EQ(d.with_prefix("draw_rect").size(), 1u) << d.log();
    ASSERT_FALSE(d.warnings.empty());
    EXPECT_EQ(d.warnings.back(), InterpreterWarning::nesting_too_deep(50));
    EXPECT_TRUE(cap->contains("Type 3 glyph A draws itself, stopping"));
}

// Unlike the glyph that draws itself, every level here shows a different glyph, so a check for
// self-reference does not end it. What bounds the work is the operator budget.
TEST(Type3Render, GlyphsThatMultiplyStopAtTheBudget) {
    // Glyph n shows glyph n+1 twice: 2^25 procedures without a bound on the
    // work, none of them drawing itself.
    PdfBuilder b;
    // Reserved first for the same reason as above: the procedures reach the other glyphs through
    // the font's own resources.
    const auto font_number = b.reserve();
    std::string procs;
    std::string differences = "[65";
    for (int i = 0; i < 26; ++i) {
        const char name = static_cast<char>('A' + i);
        differences += std::string(" /") + name;
        std::string content = "1000 0 d0 0 0 10 10 re f";
        // The last glyph, Z, shows nothing more, which ends the chain. For A the text comes out as
        // "(BB)".
        if (i < 25) content += fmt::format(" BT /Me 1 Tf ({0}{0}) Tj ET", static_cast<char>(name + 1));
        procs += std::string("/") + name + " " + PdfBuilder::ref(b.add_stream("", content)) + " ";
    }
    differences += "]";
    b.set(font_number, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /Encoding << /Differences " +
                           differences + " >> /CharProcs << " + procs + ">> /Resources << /Font << /Me " +
                           PdfBuilder::ref(font_number) + " >> >> >>");
    InterpreterSettings settings;
    // Small enough to stop the drawing early and keep the test quick, yet large enough for the
    // glyph count to pass the lower bound below.
    settings.page_operator_budget = 5'000;
    const Drawn d = draw_page(
        finish(b, PageSpec{"BT /F1 10 Tf (AA) Tj ET", "/Font << /F1 " + PdfBuilder::ref(font_number) + " >>", "", ""}),
        settings);
    // Each outermost glyph spends at most the budget, every level counted
    // and every glyph drawn inside weighing 100. A glyph shown reaches the
    // device (one line) whether or not its procedure still runs.
    const auto glyphs = d.with_prefix("draw_glyph").size();
    // The lower bound shows that nested glyphs were drawn at all, so a renderer that gave up after
    // the two glyphs on the page would fail.
    EXPECT_GT(glyphs, 20u);
    // The first 2 stands for the two glyphs on the page and the second for the two that each
    // procedure shows. 5000 / 100 allows 50 nested glyphs per outermost one, and 2 more are left
    // as margin: 2 * 2 * 52 = 208, far below 2^25.
    EXPECT_LT(glyphs, 2u * 2u * (5'000u / 100u + 2u));
}

}  // namespace

}  // namespace font_type3_test
