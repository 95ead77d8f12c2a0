/*
 * Checks how a PNG or JPEG becomes a PDF image object and how that object is put on a page.
 * Helpers build the input in memory: libpng writes whole PNGs, hand-laid bytes form the JPEG
 * headers, and PdfBuilder makes small documents. The insertion tests load a document, call
 * insert_image and then read the page's Contents and Resources back. The XObject tests mostly
 * start from an empty Document and look at the created stream and its dictionary. Refused input is
 * checked twice over, for the exact error text or its prefix and for a document that gained no
 * objects.
 */
#include "pdf_manip/image_insert.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "helpers.hpp"
#include "pdf_manip/image_edit.hpp"

namespace image_insert_test {
namespace {

using namespace manip_test;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using pdf_manip::image_insert::InsertImageFormat;
using pdf_manip::image_insert::InsertImageOptions;
namespace ins = pdf_manip::image_insert;

// A PNG of any colour type and depth; `samples` holds the rows as the file
// stores them (big-endian 16-bit samples). Palette and transparency are
// optional chunks.
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height, int colour_type, int depth,
                                   const std::vector<std::uint8_t>& samples, const std::vector<png_color>& palette = {},
                                   const std::vector<std::uint8_t>& trns = {}) {
    // Declared ahead of setjmp so that the vector already exists when libpng jumps back on an
    // error.
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by longjmp, which lands here with a nonzero value. The write
    // struct is released, the test is marked as failed, and the caller gets an empty vector
    // instead of half a PNG.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng refused the test image";
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The io pointer is the address of `out` given to png_set_write_fn. libpng hands over
            // the file in pieces, so each one is appended.
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS have to be set before png_write_info, which writes the chunks that precede the
    // image data. For a palette image tRNS holds one alpha per entry from entry 0 on, and entries
    // beyond its end are opaque.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    // Bytes per row follow from the data, so `height` must not be zero and must divide the sample
    // count. A 2×1 RGB image with 6 samples gives 6; an 8×1 grey image at depth 1 gives a single
    // byte.
    const std::size_t stride = samples.size() / height;
    for (std::uint32_t r = 0; r < height; ++r) png_write_row(png, samples.data() + r * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG's marker segments as far as the frame header (the scan never
// decodes further): SOI, optional APP14 "Adobe", SOFn.
std::vector<std::uint8_t> jpeg_head(std::uint8_t components, bool adobe = false, std::uint8_t marker = 0xC0,
                                    std::uint8_t precision = 8) {
    std::vector<std::uint8_t> d{0xFF, 0xD8};
    if (adobe) {
        // The segment length 0x000E is 14: the two length bytes themselves plus 12 of payload,
        // starting with the five letters of the tag.
        const std::uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
        d.insert(d.end(), std::begin(app14), std::end(app14));
    }
    // A frame header stores height before width, both big-endian: 0x0030 is 48 rows and 0x0040 is
    // 64 columns. The two differ so that a reader that swaps them fails the size checks.
    const std::uint8_t sof[] = {0xFF, marker, 0x00, 0x11, precision, 0x00, 0x30, 0x00, 0x40, components};
    d.insert(d.end(), std::begin(sof), std::end(sof));
    // Room for up to four component entries of three bytes each. Their values stay zero because
    // the tests look at the component count, not at the entries.
    for (int k = 0; k < 12; ++k) d.push_back(0);
    d.insert(d.end(), {0xFF, 0xD9});
    return d;
}

// One page, 612 × 792, with the given page dictionary entries.
std::string one_page(const std::string& entries, const std::string& extra_objects_after = "") {
    // `extra_objects_after` is spliced into the /Pages dictionary itself, not written as separate
    // objects. That makes it the place for entries the page inherits, such as /Resources.
    PdfBuilder b;
    // Page and /Pages refer to each other, so the number of the /Pages node is reserved first and
    // its body is set once the page exists.
    const auto pages = b.reserve();
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] " + entries + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 " + extra_objects_after + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Page numbers count from 1.
ObjectId page_id(const Document& doc, std::uint32_t n = 1) { return doc.get_pages().at(n); }

// Looks at page 1 whatever page a test has just worked on; other pages have to go through page_id.
// The result is dereferenced without a check, so the document must have that page.
const Dictionary& page_dict(const Document& doc) { return **doc.get_dictionary(page_id(doc)); }

const Stream& stream_at(const Document& doc, ObjectId id) { return **(*doc.get_object(id))->as_stream(); }

// A stream that cannot be decoded is recorded as a failure but does not end the test. The empty
// result then goes into the caller's own comparison.
Bytes decoded(const Document& doc, ObjectId id) {
    auto bytes = stream_at(doc, id).decode_filters_mode(std::nullopt, true);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The rectangle runs from (72, 600) to (272, 700), and the expected `cm` lines and bounding box
// below repeat these numbers. Page number and opacity keep their defaults unless a test sets them.
InsertImageOptions png_options(std::vector<std::uint8_t> data) {
    InsertImageOptions o;
    o.data = std::move(data);
    o.x = 72;
    o.y = 600;
    o.width = 200;
    o.height = 100;
    return o;
}

// Two pixels, (1, 2, 3) and (4, 5, 6), side by side.
std::vector<std::uint8_t> rgb_png() { return make_png(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}); }

TEST(ImageInsert, PageOutOfRange) {
    Document doc = load(text_document({"a", "b", "c"}));
    // The numbers just outside the valid range 1 to 3, one on each side.
    for (const std::uint32_t page : {0u, 4u}) {
        InsertImageOptions o = png_options(rgb_png());
        o.page_number = page;
        auto r = ins::insert_image(doc, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), fmt::format("page index {} out of range (document has 3 pages)", page));
    }
}

TEST(ImageInsert, ContentLinesAndGraphicsState) {
    struct Case {
        std::optional<double> opacity;
        std::string content;
    };
    // The `cm` operands are width, 0, 0, height, x, y, which stretch the unit square of an image
    // onto the asked rectangle. A missing opacity, 1.0 and NaN expect no graphics state, while 0.5
    // and 1.5 expect a `gs` line ahead of the drawing.
    const Case cases[] = {
        {0.5, "q\n/GS_Im1 gs\n200.0 0.0 0.0 100.0 72.0 600.0 cm\n/Im1 Do\nQ"},
        {std::nullopt, "q\n200.0 0.0 0.0 100.0 72.0 600.0 cm\n/Im1 Do\nQ"},
        {1.0, "q\n200.0 0.0 0.0 100.0 72.0 600.0 cm\n/Im1 Do\nQ"},
        {std::nan(""), "q\n200.0 0.0 0.0 100.0 72.0 600.0 cm\n/Im1 Do\nQ"},
        {1.5, "q\n/GS_Im1 gs\n200.0 0.0 0.0 100.0 72.0 600.0 cm\n/Im1 Do\nQ"},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, or the second image would no longer be named Im1.
        Document doc = load(one_page(""));
        InsertImageOptions o = png_options(rgb_png());
        o.opacity = c.opacity;
        auto r = ins::insert_image(doc, o);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->name, "Im1");
        EXPECT_EQ(r->pixel_width, 2u);
        const Object* contents = page_dict(doc).find("Contents");
        // The page started without content, so the new stream is referenced directly and no array
        // is needed.
        ASSERT_TRUE(contents && contents->if_reference());
        EXPECT_EQ(text_of(stream_at(doc, *contents->if_reference()).content), c.content);
        const Dictionary* res = page_dict(doc).find("Resources")->if_dict();
        ASSERT_TRUE(res);
        const Object* gs = res->find("ExtGState");
        // The expected text doubles as the flag for whether a graphics state is due. Without one
        // the ExtGState category must be missing altogether, and the loop moves on before `gs` is
        // dereferenced.
        if (c.content.find("gs") == std::string::npos) {
            EXPECT_EQ(gs, nullptr);
            continue;
        }
        ASSERT_TRUE(gs && gs->if_dict());
        // The state takes its name from the image, GS_ plus Im1, and is an indirect object of its
        // own.
        const auto gs_id = *gs->if_dict()->find("GS_Im1")->if_reference();
        const Dictionary& state = **doc.get_dictionary(gs_id);
        // ca applies to fills and images, CA to strokes. Exact comparison works because 0.5 and
        // 1.5 have exact binary values.
        EXPECT_EQ(*state.find("ca")->as_float(), *c.opacity);
        EXPECT_EQ(*state.find("CA")->as_float(), *c.opacity);
    }
}

TEST(ImageInsert, NamesSkipWhatTheInheritedDictionaryHolds) {
    struct Case {
        std::string existing;
        std::string expected;
    };
    // The lowest free number wins. With Im1 and Im3 taken the answer is Im2, which a scheme that
    // counts entries and adds one would miss, as it would pick the occupied Im3.
    const Case cases[] = {{"/Im1 1 0 R /Im2 1 0 R", "Im3"}, {"/Im1 1 0 R /Im3 1 0 R", "Im2"}};
    for (const Case& c : cases) {
        Document doc = load(one_page("", "/Resources << /XObject << " + c.existing + " >> >>"));
        const auto parent = *page_dict(doc).find("Parent")->if_reference();
        // A copy, not a reference: a reference would follow a change to the node and the
        // comparison below could not fail.
        const Dictionary before = **doc.get_dictionary(parent);
        auto r = ins::insert_image(doc, png_options(rgb_png()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, c.expected);
        EXPECT_EQ(**doc.get_dictionary(parent), before) << "the /Pages node keeps its resources";
        const Dictionary* xobjects = page_dict(doc).find("Resources")->if_dict()->find("XObject")->if_dict();
        ASSERT_TRUE(xobjects);
        // Resources on the page replace the inherited ones as a whole. The inherited entries must
        // therefore come along, or content that draws Im1 would lose it.
        EXPECT_TRUE(xobjects->has("Im1"));
        EXPECT_EQ(*xobjects->find(c.expected)->if_reference(), r->object_id);
    }
}

TEST(ImageInsert, ReferencedXObjectDictionaryIsCopiedDown) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // The XObject dictionary is an object of its own that other pages could share, so the
    // insertion has to write to a copy held by the page.
    const auto xobjects = b.add("<< /Other 1 0 R >>");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 612 792] /Resources << /XObject " + PdfBuilder::ref(xobjects) + " >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = load(b.build());
    ASSERT_TRUE(ins::insert_image(doc, png_options(rgb_png())));
    // The shared dictionary still holds its single entry, Other.
    EXPECT_EQ((*doc.get_dictionary({xobjects, 0}))->size(), 1u);
    const Dictionary* own = page_dict(doc).find("Resources")->if_dict()->find("XObject")->if_dict();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->has("Other"));
    EXPECT_TRUE(own->has("Im1"));
}

// The new stream goes last; an existing content is put inside q … Q (a q
// stream first, the new stream opening with Q).
TEST(ImageInsert, ContentsShapes) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto s1 = b.add_stream("", "0 0 m");
    const auto s2 = b.add_stream("", "1 1 m");
    const auto list = b.add("[" + PdfBuilder::ref(s1) + " " + PdfBuilder::ref(s2) + "]");
    // The four forms a page's content can take: none, one stream, an array in the page, and a
    // reference to an array object. The streams s1 and s2 are shared between pages, so each
    // insertion must leave them as they are for the next page.
    const std::string kinds[] = {"", "/Contents " + PdfBuilder::ref(s1),
                                 "/Contents [" + PdfBuilder::ref(s1) + " " + PdfBuilder::ref(s2) + "]",
                                 "/Contents " + PdfBuilder::ref(list)};
    std::string kids;
    for (const auto& k : kinds)
        kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] " +
                                      k + " >>")) +
                " ";
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = load(b.build());
    // The stream numbers each page starts with, at index n - 1 for page n.
    const std::vector<std::vector<std::uint32_t>> old_streams = {{}, {s1}, {s1, s2}, {s1, s2}};
    for (std::uint32_t n = 1; n <= 4; ++n) {
        InsertImageOptions o = png_options(rgb_png());
        o.page_number = n;
        ASSERT_TRUE(ins::insert_image(doc, o));
        const auto ids = doc.get_page_contents(page_id(doc, n));
        const auto& old = old_streams[n - 1];
        // With nothing to enclose there is no q stream, just the image's own.
        if (old.empty()) {
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_TRUE(page_dict(doc).find("Contents") != nullptr);
            EXPECT_TRUE((*doc.get_dictionary(page_id(doc, 1)))->find("Contents")->if_reference());
            continue;
        }
        // Two more than before, the q stream in front and the image stream behind: page 2 goes
        // from one to three, pages 3 and 4 from two to four.
        ASSERT_EQ(ids.size(), old.size() + 2) << "page " << n;
        EXPECT_EQ(text_of(stream_at(doc, ids.front()).content), "q\n");
        // The old streams keep their order and their object numbers, shifted by one place for the
        // q stream.
        for (std::size_t k = 0; k < old.size(); ++k) EXPECT_EQ(ids[k + 1].number, old[k]);
        // The leading Q closes the q stream's save, and the q after it opens the image's own.
        EXPECT_TRUE(text_of(stream_at(doc, ids.back()).content).starts_with("Q\nq\n"));
    }
    // The shared array object itself is left as it was: other pages may draw it.
    EXPECT_EQ((*(*doc.get_object({list, 0}))->as_array())->size(), 2u);
}

// A content that leaves a cm in force cannot move the image: the listing,
// which follows the whole content, finds it in the asked rectangle.
TEST(ImageInsert, UnbalancedTransformDoesNotMoveTheImage) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // Doubles all coordinates and is never undone. If it still applied, the image would land at
    // (144, 1200) to (544, 1400).
    const auto content = b.add_stream("", "2 0 0 2 0 0 cm");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                            PdfBuilder::ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = load(b.build());
    ASSERT_TRUE(ins::insert_image(doc, png_options(rgb_png())));
    auto list = pdf_manip::image_edit::list_image_placements(doc, 1);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // The box is left, bottom, right, top: 72 + 200 = 272 and 600 + 100 = 700.
    EXPECT_EQ((*list)[0].bbox, (std::array<double, 4>{72, 600, 272, 700}));
}

TEST(PngXObject, ColourTypesAndDepths) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> png;
        Bytes colour;
        Bytes alpha;  // empty: no soft mask
    };
    // Samples of a palette image are indexes into this table, so the row {1, 0} gives the second
    // colour first. In the tRNS case the single alpha 128 belongs to entry 0; the first pixel uses
    // entry 1 and gets 255, hence the mask {255, 128}.
    const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}};
    // Whatever the input, the colour data comes out as three 8-bit samples per pixel, with grey
    // repeated three times, and alpha moves to a separate plane. In the 1-bit case the highest bit
    // is the leftmost pixel, so 0b10000001 is white at both ends and black between.
    const Case cases[] = {
        {"rgb 8", make_png(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}, {}},
        {"rgba 8", make_png(2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 9, 4, 5, 6, 200}), {1, 2, 3, 4, 5, 6}, {9, 200}},
        {"grey 8", make_png(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 250}), {7, 7, 7, 250, 250, 250}, {}},
        {"grey alpha 8",
         make_png(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 1, 250, 2}),
         {7, 7, 7, 250, 250, 250},
         {1, 2}},
        {"palette", make_png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, palette), {200, 100, 50, 10, 20, 30}, {}},
        {"palette tRNS",
         make_png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, palette, {128}),
         {200, 100, 50, 10, 20, 30},
         {255, 128}},
        // 16-bit samples scaled, not cut: 0x1234 → 0x12, 0xFFFF → 0xFF, 0x00FF → 0x01 (the top byte alone would be 0).
        {"rgb 16",
         make_png(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xFF, 0xFF, 0x00, 0xFF}),
         {0x12, 0xFF, 0x01},
         {}},
        {"grey 16", make_png(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34}), {0x12, 0x12, 0x12}, {}},
        {"grey 1",
         make_png(8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10000001}),
         {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        auto r = ins::create_png_xobject(doc, c.png);
        ASSERT_TRUE(r) << r.error().to_string();
        const Stream& image = stream_at(doc, r->object_id);
        EXPECT_EQ(*image.dict.find("ColorSpace")->as_name(), "DeviceRGB");
        EXPECT_EQ(*image.dict.find("BitsPerComponent")->as_i64(), 8);
        EXPECT_EQ(decoded(doc, r->object_id), c.colour);
        const Object* smask = image.dict.find("SMask");
        if (c.alpha.empty()) {
            EXPECT_EQ(smask, nullptr);
            // An opaque image adds one object and no mask.
            EXPECT_EQ(doc.objects.size(), 1u);
        } else {
            ASSERT_TRUE(smask && smask->if_reference());
            // The image dictionary refers to the mask, so the mask is added first and gets the
            // lower number.
            EXPECT_LT(smask->if_reference()->number, r->object_id.number);
            EXPECT_EQ(*stream_at(doc, *smask->if_reference()).dict.find("ColorSpace")->as_name(), "DeviceGray");
            EXPECT_EQ(decoded(doc, *smask->if_reference()), c.alpha);
        }
    }
}

TEST(PngXObject, RefusalsLeaveTheDocumentUnchanged) {
    // Builds a PNG up to the end of its IHDR chunk: signature, length 13, tag, width, height,
    // depth 8, colour type, three zero fields and four zero bytes in place of the checksum. No
    // image data follows, so the size limits must act on the header fields alone, before pixels
    // are decoded.
    auto header = [](std::uint32_t w, std::uint32_t h, std::uint8_t type) {
        std::vector<std::uint8_t> d = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                       0,    0,    0,    0x0D, 'I',  'H',  'D',  'R'};
        // PNG integers are big-endian, so the top byte goes first: 100000 becomes 00 01 86 A0.
        for (const std::uint32_t v : {w, h})
            for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
        d.insert(d.end(), {8, type, 0, 0, 0, 0, 0, 0, 0});
        return d;
    };
    const std::vector<std::uint8_t> good =
        make_png(64, 64, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint8_t>(64 * 64 * 3, 9));
    // Keeps the header but loses the end of the image data, so this input passes the header checks
    // and fails in the decoder.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<std::uint8_t> bad_ihdr = good;
    // Offset 12 follows the 8-byte signature and the 4-byte chunk length, so it is the first
    // letter of the IHDR tag.
    bad_ihdr[12] = 'X';
    struct Case {
        std::vector<std::uint8_t> data;
        std::string text;
    };
    // The first 28 bytes end one short of the 29 that hold the IHDR fields. 65536×1 is tiny in
    // memory and fails on the dimension alone, one above the limit. 16384×16384 has allowed
    // dimensions but needs 2^30 bytes at 4 per pixel, against a limit of 2^28. Grey input is
    // counted at 3 bytes per pixel because it is expanded to RGB.
    const Case cases[] = {
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 28), "image error: not a valid PNG"},
        {bad_ihdr, "image error: invalid PNG IHDR"},
        {header(100000, 100000, 2),
         "image 100000x100000 exceeds pdf-manip safety limits (max dimension 65535, max allocation 268435456 bytes "
         "at 3 bytes/pixel)"},
        {header(65536, 1, 0),
         "image 65536x1 exceeds pdf-manip safety limits (max dimension 65535, max allocation 268435456 bytes at 3 "
         "bytes/pixel)"},
        {header(16384, 16384, 6),
         "image 16384x16384 exceeds pdf-manip safety limits (max dimension 65535, max allocation 268435456 bytes at "
         "4 bytes/pixel)"},
    };
    for (const Case& c : cases) {
        Document doc = load(one_page(""));
        // A copy of the whole object table. Comparing it afterwards also catches a changed page
        // dictionary, not just an added image or mask.
        const auto before = doc.objects;
        InsertImageOptions o = png_options(c.data);
        auto r = ins::insert_image(doc, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), c.text);
        EXPECT_EQ(doc.objects, before);
    }
    Document doc = load(one_page(""));
    const auto before = doc.objects;
    auto r = ins::insert_image(doc, png_options(truncated));
    ASSERT_FALSE(r);
    // Checked by prefix only, unlike the messages in the table.
    EXPECT_TRUE(r.error().to_string().starts_with("image error: failed to decode PNG: ")) << r.error().to_string();
    EXPECT_EQ(doc.objects, before);
}

TEST(JpegXObject, FrameHeaderScan) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string colour_space;  // empty: refused with `error`
        bool decode = false;
        std::string error;
    };
    std::vector<std::uint8_t> fill = jpeg_head(3);
    // Extra FF bytes may pad the space before a marker, so the scan has to skip them and still
    // find C0.
    fill.insert(fill.begin() + 2, 0xFF);  // FF D8 FF FF C0 …
    std::vector<std::uint8_t> cut = jpeg_head(3);
    // Keeps SOI and eight bytes of the frame header, which ends it after the first byte of the
    // width.
    cut.resize(2 + 8);
    // The component count picks the colour space: 1 is grey, 4 is CMYK, 2 and 3 are RGB. The Adobe
    // segment matters only together with four components, where it adds a Decode array. In the "no
    // frame" case the segment length 4 covers itself and two bytes, so the scan steps from FF E0
    // straight to the end marker FF D9.
    const Case cases[] = {
        {"grey", jpeg_head(1), "DeviceGray", false, ""},
        {"rgb", jpeg_head(3), "DeviceRGB", false, ""},
        {"two components", jpeg_head(2), "DeviceRGB", false, ""},
        {"cmyk", jpeg_head(4), "DeviceCMYK", false, ""},
        {"adobe cmyk", jpeg_head(4, true), "DeviceCMYK", true, ""},
        {"adobe rgb", jpeg_head(3, true), "DeviceRGB", false, ""},
        {"progressive", jpeg_head(3, false, 0xC2), "DeviceRGB", false, ""},
        {"fill byte", fill, "DeviceRGB", false, ""},
        {"short", {0xFF, 0xD8, 0xFF}, "", false, "image error: not a valid JPEG"},
        {"not jpeg", {0x00, 0xD8, 0xFF, 0xC0, 0}, "", false, "image error: not a valid JPEG"},
        {"bad marker", {0xFF, 0xD8, 0x00, 0x00, 0x00}, "", false, "image error: invalid JPEG marker"},
        {"no frame",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9},
         "",
         false,
         "image error: no SOF marker found in JPEG"},
        {"cut frame", cut, "", false, "image error: truncated JPEG SOF"},
        {"12-bit", jpeg_head(3, false, 0xC1, 12), "", false, "image error: unsupported JPEG sample precision 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        auto r = ins::create_jpeg_xobject(doc, c.data);
        if (c.colour_space.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), c.error);
            // The document began empty, so a refusal must leave it empty.
            EXPECT_TRUE(doc.objects.empty());
            continue;
        }
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->pixel_width, 64u);
        EXPECT_EQ(r->pixel_height, 48u);
        const Stream& image = stream_at(doc, r->object_id);
        EXPECT_EQ(*image.dict.find("ColorSpace")->as_name(), c.colour_space);
        EXPECT_EQ(*image.dict.find("Filter")->as_name(), "DCTDecode");
        // The file is stored byte for byte under DCTDecode, with no decoding and encoding again.
        EXPECT_EQ(image.content, Bytes(c.data.begin(), c.data.end()));
        EXPECT_EQ(*image.dict.find("Length")->as_i64(), static_cast<std::int64_t>(c.data.size()));
        const Object* decode = image.dict.find("Decode");
        EXPECT_EQ(decode != nullptr, c.decode);
        if (decode) {
            // One pair per component. The pair 1 0 maps the sample range backwards, which inverts
            // all four inks, as Adobe CMYK files store them inverted.
            EXPECT_EQ(decode->debug(), Object(folivane_objkit::object::Array{1, 0, 1, 0, 1, 0, 1, 0}).debug());
        }
    }
}

}  // namespace
}  // namespace image_insert_test
