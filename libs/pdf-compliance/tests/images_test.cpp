// Image XObjects: the dictionary restrictions (wherever a page draws
// them), the inline-image search, the JPEG 2000 colour specification box,
// and device colour spaces of images against Default colour spaces and the
// output intent.
#include "pdf_compliance/check/images.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_jpeg2000/jp2.hpp"
#include "folivane_test/peer_tools.hpp"
#include "located_lines.hpp"
#include "page_tree_doc.hpp"
#include "pdfa_fixture.hpp"

namespace images_test {

namespace {

using pdfa_test::PdfaFixture;
using pdfa_test::TreePage;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;
namespace c = pdf_compliance::check;

// Runs the rule on dictionary restrictions, which also covers inline images and the JPEG 2000
// colour box. The result keeps the order of the findings, and each line reads "rule | message |
// location".
Findings restrictions(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::check_image_xobjects(pdf, issues);
    return pdfa_test::located_lines(issues);
}

// Has the same signature as restrictions(), so that expect_cases can take either one as its rule.
Findings colour_spaces(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::check_image_xobject_colorspaces(pdf, issues);
    return pdfa_test::located_lines(issues);
}

// One edit of the 2b fixture and what a rule then finds.
struct Case {
    std::string_view name;
    std::function<void(PdfaFixture&)> edit;
    Findings found;
};

// The array is taken by reference so that its length N is deduced. Each case gets a fixture of its
// own, so edits do not leak from one to the next. A document that does not open ends this
// function, and the cases after it do not run.
template <std::size_t N>
void expect_cases(const Case (&cases)[N], Findings (*rule)(const pdf_syntax::pdf::Pdf&)) {
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        PdfaFixture f(L::A2b);
        k.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(rule(*pdf), k.found);
    }
}

// Writes the number with its high byte first, as JP2 boxes store it: 200 becomes 00 00 00 C8. Each
// cast keeps the low eight bits of the shifted value, and the brace list keeps zero bytes that a C
// string would end at.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length field counts itself and the type as well as the body, hence the 8: a body of 7 bytes
// gives a box of length 15. `type` must have four characters for that sum to hold.
std::string box(std::string_view type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + body;
}

// A JP2 file as ISO/IEC 15444-1 lays it out: the signature box, the file
// type box, the header superbox with the image header and one colour
// specification box (METH, PREC, APPROX, then EnumCS for METH 1), and a
// codestream box whose contents do not matter here.
std::string jp2(std::uint8_t meth, std::uint32_t enum_cs) {
    std::string colr{static_cast<char>(meth), '\0', '\0'};
    // The four zero bytes keep the box at the same size when METH is not 1. The explicit length is
    // needed because a plain literal would end at its first zero byte.
    colr += meth == 1 ? be32(enum_cs) : std::string("\0\0\0\0", 4);
    // The image header's body has 14 bytes: two numbers of 4 bytes and 6 more, whose count is
    // given because the literal starts with a zero byte.
    const std::string ihdr = be32(1) + be32(1) + std::string("\0\3\7\7\0\0", 6);
    // With these sizes the colour box starts at offset 62: 12 bytes of signature box, 20 of file
    // type box, 8 for the head of the superbox and 22 of image header box.
    return box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + be32(0) + "jp2 ") +
           box("jp2h", box("ihdr", ihdr) + box("colr", colr)) + box("jp2c", "\xff\x4f\xff\x51");
}

// Adds a one-pixel image and returns its reference as text, ready to be placed in a resource
// dictionary. `entries` goes into the dictionary as written, which lets a case add the key it is
// about.
std::string image(PdfaFixture& f, std::string entries, std::string data = "\x80\x80\x80") {
    return f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 " + entries,
                        std::move(data));
}

// Gives no /ColorSpace, which a JPXDecode image may omit because the JPEG 2000 data carries its
// own colour specification. `filter` is a parameter so that a case can write the filter as an
// array.
std::string jpx(PdfaFixture& f, const std::string& data, std::string_view filter = "/JPXDecode") {
    return f.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter {}", filter), data);
}

// A form whose resources hold `xobject` under `name`, which it draws.
std::string form(PdfaFixture& f, std::string_view name, const std::string& xobject) {
    // The form both lists the object and draws it with Do. Listing alone would not do, since the
    // image rules judge what content draws.
    return f.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /{} {} "
                                    ">> >>",
                                    name, xobject),
                        fmt::format("/{} Do", name));
}

// `xobject` under `name` in the page's resources, which the page draws.
void draw(PdfaFixture& f, std::string_view name, std::string xobject) {
    f.xobjects.set(name, std::move(xobject));
    // Content is appended, so several calls on one fixture add up. The newline separates the
    // operators from what stood before, and q and Q keep one call's scaling from reaching the
    // next.
    f.content += fmt::format("\nq 10 0 0 10 0 0 cm /{} Do Q", name);
}

TEST(Images, RestrictionsOfImageDictionaries) {
    const std::string jpx_issue =
        "6.2.8.3 | JPEG2000 image Im0 uses enumerated colour space 12 which is not "
        "permitted (only sRGB=16, greyscale=17, sYCC=18) | page 1";
    const auto meth_issue = [](std::string_view value) {
        return fmt::format(
            "6.2.8.3 | JPEG2000 image Im0 has invalid 'colr' box METH value {} (must be 0x01, 0x02, or 0x03) | page 1",
            value);
    };
    // Some rows fix how findings combine: /Alternates hides the /XDPI finding beside it, while
    // /OPI and /XDPI are both reported. Others fix when the colour box is left alone: one that
    // claims 200 bytes in 16 bytes of data gives no finding, and neither does EnumCS 12 when
    // /JPXDecode stands in a filter array.
    const Case cases[] = {
        {"/Interpolate false", [](PdfaFixture& f) { draw(f, "Im0", image(f, "/Interpolate false")); }, {}},
        {"/Interpolate true",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/Interpolate true")); },
         {"6.2.8.1 | Image XObject Im0 has /Interpolate true | page 1"}},
        {"/Interpolate through a reference",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/Interpolate " + f.add_object("true"))); },
         {"6.2.8.1 | Image XObject Im0 has /Interpolate true | page 1"}},
        {"/Alternates and /XDPI give the Alternates finding alone",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/Alternates [] /XDPI 300")); },
         {"6.2.7.1 | Image XObject Im0 contains forbidden /Alternates key | page 1"}},
        {"/OPI and /XDPI",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/OPI << >> /XDPI 300")); },
         {"6.2.8.1 | Image XObject Im0 contains forbidden /OPI key | page 1",
          "6.2.8.1 | Image XObject Im0 contains forbidden OPI 1.3 keys (XDPI/YDPI) | page 1"}},
        {"/YDPI alone",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/YDPI 300")); },
         {"6.2.8.1 | Image XObject Im0 contains forbidden OPI 1.3 keys (XDPI/YDPI) | page 1"}},
        {"a form is no image", [](PdfaFixture& f) { draw(f, "Fm0", form(f, "Fm1", "<< >>")); }, {}},
        {"JPEG 2000 sRGB", [](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(1, 16))); }, {}},
        {"JPEG 2000 CMYK", [](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(1, 12))); }, {jpx_issue}},
        {"JPEG 2000 METH 0", [&](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(0, 0))); }, {meth_issue("0x00")}},
        {"JPEG 2000 METH 5", [&](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(5, 0))); }, {meth_issue("0x05")}},
        {"JPEG 2000 METH 2", [](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(2, 0))); }, {}},
        {"JPEG 2000 without colr", [](PdfaFixture& f) { draw(f, "Im0", jpx(f, std::string(40, 'x'))); }, {}},
        {"colr box running past the end",
         [](PdfaFixture& f) { draw(f, "Im0", jpx(f, be32(200) + "colr" + std::string(8, '\0'))); },
         {}},
        {"a filter array is not looked at",
         [](PdfaFixture& f) { draw(f, "Im0", jpx(f, jp2(1, 12), "[/JPXDecode]")); },
         {}},
        {"inline /I true, twice: once for the page",
         [](PdfaFixture& f) {
             // Two inline images in one content stream give a single line, so the finding is made
             // once for the stream and not once for each image.
             f.content = "q BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x80 EI Q BI /W 1 /H 1 /I true ID \x80 EI";
         },
         {"6.2.8.1 | Inline image has /Interpolate true (forbidden in PDF/A) | page 1"}},
        {"inline /Interpolate true",
         [](PdfaFixture& f) { f.content = "BI /W 1 /H 1 /Interpolate true ID \x80 EI"; },
         {"6.2.8.1 | Inline image has /Interpolate true (forbidden in PDF/A) | page 1"}},
        {"inline /I with two spaces", [](PdfaFixture& f) { f.content = "BI /W 1 /H 1 /I  true ID \x80 EI"; }, {}},
        {"inline /I on one line, true on the next",
         [](PdfaFixture& f) { f.content = "BI /W 1 /H 1 /I\ntrue ID \x80 EI"; },
         {}},
        // Drawn through forms at any depth, where the form that draws it
        // stands.
        {"an image in a form",
         [](PdfaFixture& f) { draw(f, "Fm0", form(f, "Im0", image(f, "/Interpolate true"))); },
         {"6.2.8.1 | Image XObject Im0 has /Interpolate true | page 1 form Fm0"}},
        {"an image in a form in a form",
         [](PdfaFixture& f) { draw(f, "Fm0", form(f, "Fm1", form(f, "Im0", image(f, "/OPI << >>")))); },
         {"6.2.8.1 | Image XObject Im0 contains forbidden /OPI key | page 1 form Fm1"}},
        {"three levels deep",
         [](PdfaFixture& f) {
             // The calls nest from the inside out: Im0 is drawn by Fm2, Fm2 by Fm1 and Fm1 by Fm0.
             // The location names just the form whose content draws the image, not the path that
             // leads to it.
             draw(f, "Fm0", form(f, "Fm1", form(f, "Fm2", form(f, "Im0", image(f, "/Interpolate true")))));
         },
         {"6.2.8.1 | Image XObject Im0 has /Interpolate true | page 1 form Fm2"}},
        {"an appearance stream's image",
         [](PdfaFixture& f) {
             // The appearance stream is a form too, but it is reached from the annotation and not
             // from page content. Its location therefore gives the annotation's number, counted
             // from 1, and the /AP entry.
             const std::string ap =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Im0 " +
                                  image(f, "/Interpolate true") + " >> >>",
                              "/Im0 Do");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>");
         },
         {"6.2.8.1 | Image XObject Im0 has /Interpolate true | page 1 annotation 1 AP/N"}},
        // Inline images of the forms and appearances, not the page content's
        // alone.
        {"an inline image in a form",
         [](PdfaFixture& f) {
             // The wording depends on the stream: for a form the message names the form, while the
             // appearance stream below gets the page's general wording and differs in its location
             // alone.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                                "BI /W 1 /H 1 /I true ID \x80 EI"));
             f.content = "/Fm0 Do";
         },
         {"6.2.8.1 | Inline image in Form XObject Fm0 has /Interpolate true | page 1 form Fm0"}},
        {"an inline image in an appearance stream",
         [](PdfaFixture& f) {
             const std::string ap = f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                                 "BI /W 1 /H 1 /Interpolate true ID \x80 EI");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>");
         },
         {"6.2.8.1 | Inline image has /Interpolate true (forbidden in PDF/A) | page 1 annotation 1 AP/N"}},
    };
    expect_cases(cases, restrictions);
}

// An inline image asking for interpolation is found in every content
// stream the page shows, at any depth, where that stream stands.
TEST(Images, InlineImagesOfEveryContentStream) {
    // One inline image is shared by the cases below, so that they differ in where the content
    // stream stands and in nothing else.
    const std::string interpolating = "BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x80 EI";
    // `resources` is the whole /Resources entry or an empty string, unlike in form(), which writes
    // the entry itself and draws just one object.
    const auto stream_form = [](PdfaFixture& f, const std::string& resources, const std::string& content) {
        return f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + resources, content);
    };
    const Case cases[] = {
        {"a form three levels down",
         [&](PdfaFixture& f) {
             // The innermost form is made first, because the dictionary of the form around it
             // needs the reference that add_stream returns.
             const std::string fm2 = stream_form(f, "", interpolating);
             const std::string fm1 = stream_form(f, "/Resources << /XObject << /Fm2 " + fm2 + " >> >>", "/Fm2 Do");
             f.xobjects.set("Fm0", stream_form(f, "/Resources << /XObject << /Fm1 " + fm1 + " >> >>", "/Fm1 Do"));
             f.content = "/Fm0 Do";
         },
         {"6.2.8.1 | Inline image in Form XObject Fm2 has /Interpolate true | page 1 form Fm2"}},
        {"a form an appearance draws",
         [&](PdfaFixture& f) {
             // Compare the nested forms of the page above: there the location has the last form
             // alone, while here the annotation and its /AP entry stay in front of the form's
             // name.
             const std::string inner = stream_form(f, "", interpolating);
             const std::string ap = stream_form(f, "/Resources << /XObject << /Fm0 " + inner + " >> >>", "/Fm0 Do");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>");
         },
         {"6.2.8.1 | Inline image in Form XObject Fm0 has /Interpolate true | page 1 annotation 1 AP/N form Fm0"}},
        {"an appearance state",
         [&](PdfaFixture& f) {
             // /AS selects the On state, whose content is harmless, and the inline image is in
             // Off. The finding under "state Off" shows that a state which is not selected is
             // examined as well.
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /On /AP << /N << /On " +
                 stream_form(f, "", "0 0 m") + " /Off " + stream_form(f, "", interpolating) + " >> >> >>");
         },
         {"6.2.8.1 | Inline image has /Interpolate true (forbidden in PDF/A) | page 1 annotation 1 AP/N state Off"}},
        {"a tiling pattern cell",
         [&](PdfaFixture& f) {
             const std::string cell = f.add_stream(
                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
                 interpolating);
             // Replaces the page's resources as a whole, so the pattern is the one entry left. The
             // content then selects the Pattern space, sets P0 with scn and fills a rectangle,
             // which makes the cell part of what the page draws.
             f.page.set("Resources", "<< /Pattern << /P0 " + cell + " >> >>");
             f.content = "/Pattern cs /P0 scn 0 0 1 1 re f";
         },
         {"6.2.8.1 | Inline image in Tiling pattern has /Interpolate true | page 1 pattern P0"}},
        {"a Type 3 glyph procedure",
         [&](PdfaFixture& f) {
             const std::string glyph = f.add_stream("", "0 0 1 0 0 0 d1 " + interpolating);
             // The encoding maps code 97, the letter a, to the glyph /a. Showing (a) in the
             // content therefore runs the procedure that holds the inline image, and the location
             // ends with that glyph's name.
             const std::string type3 = f.add_object(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a " +
                 glyph + " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>");
             f.fonts.set("T3", type3);
             f.content = "BT /T3 1 Tf (a) Tj ET";
         },
         {"6.2.8.1 | Inline image in Type 3 glyph procedure has /Interpolate true | page 1 Type3Font T3 CharProc a"}},
        // A form the resources list but no content draws is no part of the
        // page.
        {"a form no content draws",
         [&](PdfaFixture& f) { f.xobjects.set("Fm0", stream_form(f, "", interpolating)); },
         {}},
    };
    expect_cases(cases, restrictions);
}

// The box our search finds is the one a structural reader of the file
// finds, with the fields it reads.
TEST(Images, ColourSpecificationIsTheBoxTheJp2ReaderLists) {
    // The pairs cover an enumerated space that is permitted, one that is not, and a METH of 2 that
    // carries no EnumCS. The search has to read a box whether or not the rule accepts its values.
    for (const auto& [meth, enum_cs] : std::vector<std::pair<std::uint8_t, std::uint32_t>>{{1, 16}, {1, 12}, {2, 0}}) {
        const std::string file = jp2(meth, enum_cs);
        const auto bytes = pdf_syntax::as_bytes(file);
        const auto spec = c::find_jp2_colour_specification(bytes);
        ASSERT_TRUE(spec);
        const auto boxes = folivane_jpeg2000::jp2::list_boxes(bytes);
        ASSERT_TRUE(boxes);
        std::optional<std::uint64_t> colr;
        // The reader's list must include nested boxes, because colr lies inside the jp2h superbox.
        // The files built here have a single colr box, so keeping the last match loses nothing.
        for (const auto& b : *boxes) {
            if (b.type == "colr") colr = b.offset;
        }
        // Both offsets count from the start of the file to the box's length field, not to its type
        // or its contents. The patches in the next test rely on this.
        EXPECT_EQ(colr, spec->offset);
        EXPECT_EQ(spec->method, meth);
        // EnumCS is expected for METH 1 alone. For METH 2 the four bytes after APPROX must not be
        // reported as a colour space.
        EXPECT_EQ(spec->enumerated, meth == 1 ? std::optional<std::uint32_t>(enum_cs) : std::nullopt);
    }
    // The letters colr stand at the very start, with no room for a length field ahead of them, so
    // they are not the type of a box.
    EXPECT_FALSE(c::find_jp2_colour_specification(pdf_syntax::as_bytes(std::string("colr\0\0\0\0", 8))));
}

// Files that opj_compress and glymur write: what we read of their colour
// specification equals what glymur's box reader prints (opj_dump 2.5 prints
// no colour specification), and embedded as /JPXDecode images at 2b they
// pass until EnumCS or METH is patched.
TEST(Images, JpegTwoThousandFilesOfThePeers) {
    namespace fs = std::filesystem;
    const char* python = "/usr/bin/python3";
    // The import is tried with the same interpreter that runs the script later. Without either
    // tool the test is skipped, not failed, since it compares against programs the machine may
    // lack.
    if (!folivane_test::have_tool("opj_compress") ||
        std::system("/usr/bin/python3 -c 'import glymur' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "opj_compress or python3-glymur is not installed";
    }
    const folivane_test::TempDir temp("images");
    const fs::path& dir = temp.path();
    std::string ppm = "P6\n64 64\n255\n";
    // Writes 64 * 64 * 3 = 12288 bytes, three samples for each pixel as the P6 header announces.
    // The values follow from the index, so the input is the same on each run.
    for (int i = 0; i < 64 * 64 * 3; ++i) ppm += static_cast<char>((i * 7) % 256);
    folivane_test::write_file(dir / "in.ppm", ppm);
    ASSERT_EQ(
        std::system(fmt::format("cd '{}' && opj_compress -i in.ppm -o in.jp2 >/dev/null 2>&1", dir.string()).c_str()),
        0);
    // The script makes three files: in.jp2 comes from opj_compress, gray.jp2 is written from an
    // array, and sycc.jp2 wraps the codestream of in.jp2 with another colour box. For each it
    // prints name, offset, method and colour space on one line, the order in which the loop below
    // reads them. box[2] is the header superbox, after the signature and file type boxes.
    const std::string script = R"(
import sys, glymur, numpy as np
d = sys.argv[1]
glymur.Jp2k(d + '/gray.jp2', data=(np.arange(64 * 64) % 256).astype(np.uint8).reshape(64, 64))
rgb = glymur.Jp2k(d + '/in.jp2')
boxes = rgb.box
boxes[2].box[1] = glymur.jp2box.ColourSpecificationBox(colorspace=glymur.core.YCC)
rgb.wrap(d + '/sycc.jp2', boxes=boxes)
for name in ('in', 'gray', 'sycc'):
    colr = [b for b in glymur.Jp2k(d + '/' + name + '.jp2').box[2].box if b.box_id == 'colr'][0]
    print(name, colr.offset, colr.method, colr.colorspace)
)";
    folivane_test::write_file(dir / "boxes.py", script);
    // Error output is dropped so that warnings from the Python side do not mix with the rows,
    // which are split at white space.
    const auto listed = folivane_test::run_tool(
        fmt::format("{} '{}' '{}'", python, (dir / "boxes.py").string(), dir.string()), folivane_test::Stderr::Discard);
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::istringstream rows(listed.output);
    std::string name;
    std::uint64_t offset = 0;
    int method = 0;
    std::uint32_t enum_cs = 0;
    int files = 0;
    // Extraction stops at the first row that does not fit, for instance one whose colour space is
    // not a number. The count of files after the loop turns such an early end into a failure.
    while (rows >> name >> offset >> method >> enum_cs) {
        SCOPED_TRACE(name);
        ++files;
        std::string data = folivane_test::read_file(dir / (name + ".jp2"));
        const auto spec = c::find_jp2_colour_specification(pdf_syntax::as_bytes(data));
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->offset, offset);
        EXPECT_EQ(spec->method, method);
        EXPECT_EQ(spec->enumerated, enum_cs);
        // Builds a new 2b document around the given bytes, so the original and the two patched
        // versions are judged separately. Failure to open gives a line that matches none of the
        // expectations, where an empty list would look like a pass.
        const auto found = [&](const std::string& bytes) {
            PdfaFixture f(L::A2b);
            draw(f, "Im0", jpx(f, bytes));
            const auto pdf = f.open();
            return pdf ? restrictions(*pdf) : Findings{"does not open"};
        };
        EXPECT_EQ(found(data), Findings{});
        std::string cmyk = data;
        // EnumCS starts 11 bytes into the box: 4 of length, 4 of type, then one each for METH,
        // PREC and APPROX. Four bytes replace four, so no box length changes.
        cmyk.replace(spec->offset + 11, 4, be32(12));
        EXPECT_EQ(found(cmyk), Findings{"6.2.8.3 | JPEG2000 image Im0 uses enumerated colour space 12 which is not "
                                        "permitted (only sRGB=16, greyscale=17, sYCC=18) | page 1"});
        std::string meth = data;
        // METH is the first byte after the 8 bytes of length and type. EnumCS keeps its permitted
        // value here, so the finding can come from METH alone.
        meth[spec->offset + 8] = 5;
        EXPECT_EQ(found(meth), Findings{"6.2.8.3 | JPEG2000 image Im0 has invalid 'colr' box METH value 0x05 (must be "
                                        "0x01, 0x02, or 0x03) | page 1"});
    }
    EXPECT_EQ(files, 3);
}

TEST(Images, DeviceColourSpacesOfImages) {
    // `where` defaults to the page itself. Cases whose image is drawn by a form or an appearance
    // pass the place of that stream instead.
    const auto cmyk_issue = [](std::string_view name, std::string_view where = "page 1") {
        return fmt::format("6.2.4.3 | Image {} uses DeviceCMYK without DefaultCMYK or matching OutputIntent | {}", name,
                           where);
    };
    const Case cases[] = {
        {"DeviceRGB under the RGB intent",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/ColorSpace /DeviceRGB")); },
         {}},
        {"DeviceCMYK under the RGB intent",
         [](PdfaFixture& f) { draw(f, "Im0", image(f, "/ColorSpace /DeviceCMYK")); },
         {cmyk_issue("Im0")}},
        {"DeviceCMYK with DefaultCMYK",
         [](PdfaFixture& f) {
             // The presence of DefaultCMYK is what counts: it names DeviceCMYK itself here, and
             // the image still gets no finding.
             f.color_spaces.set("DefaultCMYK", "/DeviceCMYK");
             draw(f, "Im0", image(f, "/ColorSpace /DeviceCMYK"));
         },
         {}},
        {"DefaultCMYK whose reference does not resolve",
         [](PdfaFixture& f) {
             // The fixture has no object 999, so the entry resolves to nothing and is treated as
             // if DefaultCMYK were not there.
             f.color_spaces.set("DefaultCMYK", "999 0 R");
             draw(f, "Im0", image(f, "/ColorSpace /DeviceCMYK"));
         },
         {cmyk_issue("Im0")}},
        {"DeviceRGB under a CMYK intent",
         [](PdfaFixture& f) {
             // Changes just the colour space signature in the profile's header, at bytes 16 to 19,
             // and leaves the stream's dictionary alone. That is enough for the intent to stop
             // covering DeviceRGB.
             f.profile.replace(16, 4, "CMYK");
             draw(f, "Im0", image(f, "/ColorSpace /DeviceRGB"));
         },
         {"6.2.4.3 | Image Im0 uses DeviceRGB without DefaultRGB or matching OutputIntent | page 1"}},
        {"Indexed over DeviceGray without an intent",
         [](PdfaFixture& f) {
             // The device space is the base of an Indexed space, so the rule must look inside the
             // array. With the intents erased, nothing is left to cover DeviceGray.
             f.catalog.erase("OutputIntents");
             draw(f, "Im0", image(f, "/ColorSpace [/Indexed /DeviceGray 1 <00FF>]"));
         },
         {"6.2.4.3 | Image Im0 uses DeviceGray without DefaultGray or OutputIntent | page 1"}},
        {"in a form in a form",
         [](PdfaFixture& f) { draw(f, "Fm0", form(f, "Fm1", form(f, "Im1", image(f, "/ColorSpace /DeviceCMYK")))); },
         {cmyk_issue("Im1", "page 1 form Fm1")}},
        {"three levels deep",
         [](PdfaFixture& f) {
             draw(f, "Fm0", form(f, "Fm1", form(f, "Fm2", form(f, "Im1", image(f, "/ColorSpace /DeviceCMYK")))));
         },
         {cmyk_issue("Im1", "page 1 form Fm2")}},
        {"an appearance stream's image",
         [](PdfaFixture& f) {
             const std::string ap =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Im2 " +
                                  image(f, "/ColorSpace /DeviceCMYK") + " >> >>",
                              "/Im2 Do");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>");
         },
         {cmyk_issue("Im2", "page 1 annotation 1 AP/N")}},
    };
    expect_cases(cases, colour_spaces);
}

// Both image rules judge the images a page draws, wherever a content
// stream of the page draws them, each once per page where the stream that
// draws it first stands; an image the resources list but nothing draws is
// no part of the page.
TEST(Images, ImagesWhereverThePageDrawsThem) {
    struct Where {
        std::string_view name;
        // Receives the reference of an image that is already in the document and puts it where the
        // case wants it. Placing is all that an edit does, so both rules can be tested on one
        // table.
        std::function<void(PdfaFixture&, const std::string&)> edit;
        // The places where the image should be reported, in order. An empty list means that
        // neither rule finds it.
        std::vector<std::string_view> at;
    };
    const Where cases[] = {
        {"listed but never drawn", [](PdfaFixture& f, const std::string& im) { f.xobjects.set("Im0", im); }, {}},
        {"a tiling pattern cell",
         [](PdfaFixture& f, const std::string& im) {
             const std::string cell = f.add_stream(
                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << "
                 "/XObject << /Im0 " +
                     im + " >> >>",
                 "/Im0 Do");
             f.page.set("Resources", "<< /Pattern << /P0 " + cell + " >> >>");
             f.content = "/Pattern cs /P0 scn 0 0 1 1 re f";
         },
         {"page 1 pattern P0"}},
        {"a Type 3 glyph procedure",
         [](PdfaFixture& f, const std::string& im) {
             // The glyph procedure draws Im0 by name, and the name is found in the font's own
             // /Resources. The stream of the procedure has no resources of its own.
             f.add_font("T3",
                        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                        "/CharProcs << /a " +
                            f.add_stream("", "0 0 1 0 0 0 d1 /Im0 Do") +
                            " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] "
                            "/Resources << /XObject << /Im0 " +
                            im + " >> >> >>");
             f.content = "BT /T3 1 Tf (a) Tj ET";
         },
         {"page 1 Type3Font T3 CharProc a"}},
        {"an appearance state",
         [](PdfaFixture& f, const std::string& im) {
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /On /AP << /N << /On " +
                 form(f, "Im0", im) + " >> >> >>");
         },
         {"page 1 annotation 1 AP/N state On"}},
        {"a form without resources, through the page's",
         [](PdfaFixture& f, const std::string& im) {
             // The page lists Im0 but its content draws Fm0 alone. The form has no /Resources, so
             // its Im0 is looked up in the page's, and the finding still stands at the form,
             // because that is the stream that draws the image.
             f.xobjects.set("Im0", im);
             draw(f, "Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "/Im0 Do"));
         },
         {"page 1 form Fm0"}},
        {"the page and a form draw it: once",
         [](PdfaFixture& f, const std::string& im) {
             // One image object has two names, Im0 on the page and Im9 in the form. The page's
             // content draws it before it draws Fm0, so the single finding has the name and the
             // place of that first drawing; swapping the two calls would change both.
             draw(f, "Im0", im);
             draw(f, "Fm0", form(f, "Im9", im));
         },
         {"page 1"}},
    };
    for (const Where& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        PdfaFixture f(L::A2b);
        // This one image breaks both rules, with /Interpolate true for the first and DeviceCMYK
        // under the fixture's RGB intent for the second.
        k.edit(f, image(f, "/Interpolate true /ColorSpace /DeviceCMYK"));
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        Findings interpolates, cmyk;
        // Both expected lists come from the same places, so the two rules are held to visiting the
        // same streams in the same order.
        for (const std::string_view at : k.at) {
            interpolates.push_back(fmt::format("6.2.8.1 | Image XObject Im0 has /Interpolate true | {}", at));
            cmyk.push_back(fmt::format(
                "6.2.4.3 | Image Im0 uses DeviceCMYK without DefaultCMYK or matching OutputIntent | {}", at));
        }
        EXPECT_EQ(restrictions(*pdf), interpolates);
        EXPECT_EQ(colour_spaces(*pdf), cmyk);
    }
}

// The Default colour space may come from the page tree; and every page is
// walked, the thousand-and-first too.
TEST(Images, InheritedDefaultsAndEveryPage) {
    // The object is written out by hand, stream included, because tree_doc takes the text of whole
    // objects. /Length 4 has to equal the number of bytes between the stream keywords.
    const std::string cmyk =
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceCMYK /Length 4 >>\nstream\n\x80\x80\x80\x80\nendstream";
    // The page has no /Resources, so both the image and DefaultCMYK reach it from the page tree
    // node. The image is the first object passed in, which is why it is 1 0 R.
    const auto inherited = pdfa_test::tree_doc(
        {cmyk}, "/Resources << /ColorSpace << /DefaultCMYK /DeviceCMYK >> /XObject << /Im0 1 0 R >> >>",
        {TreePage{"/MediaBox [0 0 100 100]", "/Im0 Do"}});
    ASSERT_TRUE(inherited);
    EXPECT_EQ(colour_spaces(*inherited), Findings{});
    // A thousand empty pages stand ahead of the one that draws the image. Their own empty
    // /Resources leave nothing to find, so the single finding must come from the last page.
    std::vector<TreePage> pages(1000, TreePage{"/MediaBox [0 0 100 100] /Resources << >>", ""});
    pages.push_back(TreePage{"/MediaBox [0 0 100 100] /Resources << /XObject << /Im0 1 0 R >> >>", "/Im0 Do"});
    const auto long_doc = pdfa_test::tree_doc({cmyk}, "", pages);
    ASSERT_TRUE(long_doc);
    // No DefaultCMYK is set in this document, so the same image is now a finding. Pages are
    // counted from 1, which makes the page after the first thousand number 1001.
    EXPECT_EQ(colour_spaces(*long_doc),
              Findings{"6.2.4.3 | Image Im0 uses DeviceCMYK without DefaultCMYK or matching OutputIntent | page 1001"});
}

}  // namespace

}  // namespace images_test
