#include "pdf_ocr/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "folivane_objkit/content.hpp"

namespace pipeline_test {

namespace {

using namespace pdf_ocr::pipeline;
using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdf_ocr::engine::OcrPageResult;
using pdf_ocr::engine::OcrWord;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A document whose page tree node carries `tree_entries` and holds one page
// with `page_entries`; `content` becomes the page's one content stream.
struct Fixture {
    Document doc;
    ObjectId pages{}, page{}, content{};

    explicit Fixture(std::string_view content_text = "", Dictionary page_entries = {}, Dictionary tree_entries = {}) {
        pages = doc.add_object(Object::null());
        content = doc.add_object(Stream(Dictionary{}, bytes_of(content_text)));
        Dictionary p{{"Type", "Page"}, {"Parent", pages}, {"Contents", content}};
        for (const auto& e : page_entries) p.set(e.key, e.value);
        page = doc.add_object(std::move(p));
        Dictionary tree{{"Type", "Pages"}, {"Kids", Array{Object(page)}}, {"Count", 1}};
        for (const auto& e : tree_entries) tree.set(e.key, e.value);
        *doc.get_object_mut(pages).value() = Object(std::move(tree));
        const ObjectId catalog = doc.add_object(Dictionary{{"Type", "Catalog"}, {"Pages", pages}});
        doc.trailer.set("Root", catalog);
    }
    const Dictionary& page_dict() { return *doc.get_dictionary(page).value(); }
    // The operations of the content stream `id`.
    std::vector<Operation> ops(ObjectId id) {
        const Stream* s = (*doc.get_object(id))->if_stream();
        return Content::decode(s->content).value().operations;
    }
};

Object box(double a, double b, double c, double d) { return Object(Array{Object(a), Object(b), Object(c), Object(d)}); }

TEST(PageNeedsOcr, CountsTheBytesOfShownStrings) {
    struct Case {
        const char* content;
        bool needs;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf (123456789) Tj ET", true},
        {"BT /F1 12 Tf (1234567890) Tj ET", false},
        {"BT [(12345) -20 (6789)] TJ ET", true},
        {"BT [(12345) -20 (67890)] TJ ET", false},
        {"BT (12345) ' 1 2 (67890) \" ET", false},
        {"q 100 0 0 100 0 0 cm /Im0 Do Q", true},
        {"", true},
        {"BT (unterminated", true},
    };
    for (const Case& c : cases) {
        Fixture f(c.content);
        EXPECT_EQ(page_needs_ocr(f.doc, f.page, 10), c.needs) << c.content;
    }
}

TEST(PageBoxes, MediaBoxOwnInheritedReferencedOrLetter) {
    Fixture own("", Dictionary{{"MediaBox", box(0, 0, 200, 300)}});
    EXPECT_EQ(get_media_box(own.doc, own.page), (std::array<double, 4>{0, 0, 200, 300}));

    Fixture inherited("", {}, Dictionary{{"MediaBox", box(10, 20, 420, 620)}});
    EXPECT_EQ(get_media_box(inherited.doc, inherited.page), (std::array<double, 4>{10, 20, 420, 620}));

    Fixture referenced;
    const ObjectId arr = referenced.doc.add_object(box(595, 842, 0, 0));
    referenced.doc.get_dictionary_mut(referenced.page).value()->set("MediaBox", arr);
    EXPECT_EQ(get_media_box(referenced.doc, referenced.page), (std::array<double, 4>{0, 0, 595, 842}));

    Fixture none;
    EXPECT_EQ(get_media_box(none.doc, none.page), (std::array<double, 4>{0, 0, 612, 792}));
}

TEST(PageBoxes, FrameIsTheClippedCropBoxTurned) {
    Fixture f("", Dictionary{{"CropBox", box(50, 60, 700, 500)}},
              Dictionary{{"MediaBox", box(0, 0, 600, 800)}, {"Rotate", -90}});
    EXPECT_EQ(get_page_frame(f.doc, f.page), (PageFrame{50, 60, 550, 440, 270}));
    Fixture odd("", Dictionary{{"Rotate", 45}});
    EXPECT_EQ(get_page_frame(odd.doc, odd.page), (PageFrame{0, 0, 612, 792, 0}));
}

OcrPageResult letter_result(std::vector<OcrWord> words) { return OcrPageResult{std::move(words), 1, 2550, 3300}; }

// The layer's operations (after the Q that closes the wrapped content).
std::vector<Operation> layer_ops(Fixture& f) {
    const Array& contents = *f.page_dict().find("Contents")->if_array();
    auto ops = f.ops(*contents.back().if_reference());
    EXPECT_EQ(ops.front().operator_, "Q");
    ops.erase(ops.begin());
    return ops;
}

double num(const Object& o) { return o.if_real() ? *o.if_real() : static_cast<double>(*o.if_integer()); }

TEST(TextLayer, WordSitsOnItsBoxAndSpansIt) {
    // A word of 4 characters, 100 pixels wide and 40 high, on a 2550 × 3300
    // image of a letter page: 0.24 points per pixel, so the font is 9.6
    // points. It reaches 5 pixels (an eighth of its height) past its right
    // edge, none past the image's left one: the scaling is
    // 105 × 0.24 / (4 × 9.6 × 0.5) = 131.25 %.
    Fixture f("BT /F1 12 Tf (x) Tj ET", Dictionary{{"MediaBox", box(0, 0, 612, 792)}});
    ASSERT_TRUE(insert_invisible_text_layer(f.doc, f.page, letter_result({{"Word", 0, 0, 100, 40, 0.9f}}),
                                            get_page_frame(f.doc, f.page), 300));
    const auto ops = layer_ops(f);
    ASSERT_EQ(ops.size(), 7u);
    EXPECT_EQ(ops[0].operator_, "BT");
    EXPECT_EQ(ops[1].operator_, "Tr");
    EXPECT_EQ(*ops[1].operands[0].if_integer(), 3);
    EXPECT_EQ(ops[2].operator_, "Tf");
    EXPECT_EQ(*ops[2].operands[0].if_name(), "PdfOcrFont");
    EXPECT_NEAR(num(ops[2].operands[1]), 9.6, 1e-4);
    EXPECT_EQ(ops[3].operator_, "Tm");
    const double expected_tm[] = {1, 0, 0, 1, 0, 792 - 9.6};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(num(ops[3].operands[i]), expected_tm[i], 1e-3) << i;
    EXPECT_EQ(ops[4].operator_, "Tz");
    EXPECT_NEAR(num(ops[4].operands[0]), 131.25, 1e-3);
    EXPECT_EQ(ops[5].operator_, "Tj");
    EXPECT_EQ(ops[5].operands[0].if_string()->bytes, "Word");
    EXPECT_EQ(ops[6].operator_, "ET");
}

TEST(TextLayer, WordEndsBeforeANeighbourItsBoxReachesInto) {
    // "Page 1 of 2" as Tesseract boxed it: the box of "of" (2342 to 2398)
    // reaches past the left edge of "2" (2387). The layer's "of" ends 2
    // pixels (a tenth of its 26-pixel height) before "2": 43 pixels, not 56.
    // A word whose neighbour keeps its distance, or sits on another line,
    // keeps its whole width. On top of that it reaches 3.25 pixels (an
    // eighth of its height) to the left, and to the right a quarter of the
    // gap left to "2" (0.5 pixel), or 3.25 pixels where "2" is on another
    // line.
    struct Case {
        OcrWord next;
        double width_px;
    };
    const Case cases[] = {
        {{"2", 2387, 3180, 2401, 3222, 1}, 43 + 3.25 + 0.5},
        {{"2", 2398, 3180, 2412, 3222, 1}, 54 + 3.25 + 0.5},
        {{"2", 2400, 3180, 2414, 3222, 1}, 56 + 3.25 + 0.5},
        {{"2", 2387, 3300, 2401, 3330, 1}, 56 + 3.25 + 3.25},
    };
    for (const Case& c : cases) {
        Fixture f("", Dictionary{{"MediaBox", box(0, 0, 612, 792)}});
        ASSERT_TRUE(insert_invisible_text_layer(f.doc, f.page,
                                                letter_result({{"of", 2342, 3184, 2398, 3210, 1}, c.next}),
                                                get_page_frame(f.doc, f.page), 300));
        const Array& contents = *f.page_dict().find("Contents")->if_array();
        const auto ops = f.ops(*contents.back().if_reference());
        const auto tz = std::find_if(ops.begin(), ops.end(), [](const Operation& o) { return o.operator_ == "Tz"; });
        ASSERT_NE(tz, ops.end());
        // Without advances two characters are assumed one font size (26 px) wide.
        EXPECT_NEAR(num(tz->operands[0]), c.width_px / 26 * 100, 1e-2) << c.next.left;
    }
}

TEST(TextLayer, TheGapToTheNextWordOfALineIsASpace) {
    // "Page 1" of a heading as Tesseract boxed it: 9 pixels between words
    // 95 pixels tall (or boxes that touch, where the first word is made to
    // end a tenth of its height early). Without a space character,
    // extractors that judge spaces by distance read "Page1". Each word
    // reaches a quarter of the gap into it, and the space fills the half
    // left exactly (at 300 dpi, 0.24 point per pixel; without advances a
    // character is half the font size wide): the next word starts where
    // the space ends.
    struct Case {
        OcrWord next;
        bool space;
    };
    const Case cases[] = {
        {{"1", 405, 700, 440, 795, 1}, true},   // same line, after a gap
        {{"1", 396, 700, 431, 795, 1}, true},   // touching: "Page" ends 9 pixels early
        {{"1", 405, 900, 440, 995, 1}, false},  // the next line
    };
    for (const Case& c : cases) {
        Fixture f("", Dictionary{{"MediaBox", box(0, 0, 612, 792)}});
        ASSERT_TRUE(insert_invisible_text_layer(f.doc, f.page, letter_result({{"Page", 159, 700, 396, 795, 1}, c.next}),
                                                get_page_frame(f.doc, f.page), 300));
        const auto ops = layer_ops(f);
        std::string shown;
        for (const auto& o : ops)
            if (o.operator_ == "Tj")
                shown +=
                    std::string(o.operands[0].if_string()->bytes.begin(), o.operands[0].if_string()->bytes.end()) + "|";
        EXPECT_EQ(shown, c.space ? "Page| |1|" : "Page|1|") << c.next.left;
        if (!c.space) continue;
        const auto space = std::find_if(ops.begin(), ops.end(), [](const Operation& o) {
            return o.operator_ == "Tj" && o.operands[0].if_string()->bytes.size() == 1 &&
                   o.operands[0].if_string()->bytes[0] == ' ';
        });
        ASSERT_NE(space, ops.end());
        const double tz = num((space - 1)->operands[0]);
        const double size = 95 * 0.24;
        EXPECT_NEAR(tz / 100 * 0.5 * size, 4.5 * 0.24, 1e-3);
    }
}

TEST(TextLayer, WordsReachPastTheirInkBoxesAsTypesetWordsDo) {
    // Tesseract's boxes hug the ink; a highlight laid on them alone stops
    // on the last stroke. Words 40 pixels tall reach 5 pixels (an eighth of
    // their height) past each side, but not past the image's edges
    // (2550 pixels wide) and by at most a quarter of the gap to a
    // neighbour on their line. Extents in pixels; 0.24 point per pixel.
    struct Case {
        const char* name;
        std::vector<OcrWord> words;
        std::vector<std::pair<double, double>> extents;
    };
    const Case cases[] = {
        {"alone", {{"ab", 1000, 500, 1100, 540, 1}}, {{995, 1105}}},
        {"at the left edge", {{"ab", 2, 500, 102, 540, 1}}, {{0, 107}}},
        {"at the right edge", {{"ab", 2448, 500, 2548, 540, 1}}, {{2443, 2550}}},
        {"a wide gap", {{"ab", 1000, 500, 1100, 540, 1}, {"cd", 1200, 500, 1300, 540, 1}}, {{995, 1105}, {1195, 1305}}},
        {"a narrow gap",
         {{"ab", 1000, 500, 1100, 540, 1}, {"cd", 1108, 500, 1208, 540, 1}},
         {{995, 1102}, {1106, 1213}}},
        {"the next line",
         {{"ab", 1000, 500, 1100, 540, 1}, {"cd", 1102, 600, 1202, 640, 1}},
         {{995, 1105}, {1097, 1207}}},
    };
    for (const Case& c : cases) {
        Fixture f("", Dictionary{{"MediaBox", box(0, 0, 612, 792)}});
        ASSERT_TRUE(
            insert_invisible_text_layer(f.doc, f.page, letter_result(c.words), get_page_frame(f.doc, f.page), 300));
        const auto ops = layer_ops(f);
        std::vector<std::pair<double, double>> got;
        double x = 0, size = 0, tz = 100;
        for (const Operation& o : ops) {
            if (o.operator_ == "Tm") x = num(o.operands[4]);
            if (o.operator_ == "Tf") size = num(o.operands[1]);
            if (o.operator_ == "Tz") tz = num(o.operands[0]);
            if (o.operator_ != "Tj") continue;
            const auto n = static_cast<double>(o.operands[0].if_string()->bytes.size());
            if (o.operands[0].if_string()->bytes == " ") continue;
            got.emplace_back(x / 0.24, (x + tz / 100 * n * size * 0.5) / 0.24);
        }
        ASSERT_EQ(got.size(), c.extents.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.extents[i].first, 1e-2) << c.name << " " << i;
            EXPECT_NEAR(got[i].second, c.extents[i].second, 1e-2) << c.name << " " << i;
        }
    }
}

TEST(TextLayer, RotatedAndCroppedPagesMapThroughTheShownFrame) {
    struct Case {
        Object rotate;
        std::array<double, 6> tm;  // for a word at pixel (0, 0)-(100, 40) of a 1000 × 500 image
    };
    // Crop box 100 50 600 300 (500 × 250 points) inside a letter media box.
    // Unturned, the image is 1000 × 500: 0.5 point per pixel. Turned by 90
    // or 270 the image shows 250 × 500 points: 0.25 and 1 point per pixel.
    const Case cases[] = {
        {Object(0), {1, 0, 0, 1, 100, 300 - 20}},
        {Object(90), {0, 1, -1, 0, 100 + 40 * 1.0, 50}},
        {Object(180), {-1, 0, 0, -1, 600, 50 + 20}},
        {Object(270), {0, -1, 1, 0, 600 - 40 * 1.0, 300}},
    };
    for (const Case& c : cases) {
        Fixture f("", Dictionary{{"CropBox", box(100, 50, 600, 300)}, {"Rotate", c.rotate}},
                  Dictionary{{"MediaBox", box(0, 0, 612, 792)}});
        const PageFrame frame = get_page_frame(f.doc, f.page);
        ASSERT_TRUE(insert_invisible_text_layer(f.doc, f.page, OcrPageResult{{{"ab", 0, 0, 100, 40, 1}}, 1, 1000, 500},
                                                frame, 300));
        const auto ops = layer_ops(f);
        const int r = static_cast<int>(*c.rotate.if_integer());
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(num(ops[3].operands[i]), c.tm[i], 1e-3) << r << " " << i;
    }
}

TEST(TextLayer, ContentsAreWrappedAndAppended) {
    // One reference: [q, old, layer].
    Fixture one("2 0 0 2 0 0 cm");
    ASSERT_TRUE(
        insert_invisible_text_layer(one.doc, one.page, letter_result({{"a", 1, 1, 2, 2, 1}}), PageFrame{}, 300));
    const Array& contents = *one.page_dict().find("Contents")->if_array();
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ((*one.doc.get_object(*contents[0].if_reference()))->if_stream()->content, bytes_of("q\n"));
    EXPECT_EQ(*contents[1].if_reference(), one.content);
    EXPECT_EQ(one.ops(*contents[2].if_reference()).front().operator_, "Q");

    // A reference to an array of streams: the streams go into the new array.
    Fixture indirect;
    const ObjectId arr = indirect.doc.add_object(Array{Object(indirect.content)});
    indirect.doc.get_dictionary_mut(indirect.page).value()->set("Contents", arr);
    ASSERT_TRUE(insert_invisible_text_layer(indirect.doc, indirect.page, letter_result({{"a", 1, 1, 2, 2, 1}}),
                                            PageFrame{}, 300));
    const Array& flat = *indirect.page_dict().find("Contents")->if_array();
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(*flat[1].if_reference(), indirect.content);

    // No contents: the layer alone, not wrapped.
    Fixture empty;
    empty.doc.get_dictionary_mut(empty.page).value()->remove("Contents");
    ASSERT_TRUE(
        insert_invisible_text_layer(empty.doc, empty.page, letter_result({{"a", 1, 1, 2, 2, 1}}), PageFrame{}, 300));
    const ObjectId* layer = empty.page_dict().find("Contents")->if_reference();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(empty.ops(*layer).front().operator_, "BT");
}

ObjectId ocr_font_of(const Document& doc, const Dictionary& resources) {
    const Object* fonts = resources.find("Font");
    const Dictionary* dict = fonts->if_dict() ? fonts->if_dict() : doc.get_dictionary(*fonts->if_reference()).value();
    return *dict->find("PdfOcrFont")->if_reference();
}

TEST(TextLayer, FontJoinsTheResourcesTheyLiveIn) {
    const auto words = letter_result({{"a", 1, 1, 2, 2, 1}});
    // Shared by reference: the shared dictionary gets the font.
    Fixture shared;
    const ObjectId res = shared.doc.add_object(Dictionary{{"Font", Dictionary{{"F1", Object(ObjectId{90, 0})}}}});
    shared.doc.get_dictionary_mut(shared.page).value()->set("Resources", res);
    ASSERT_TRUE(insert_invisible_text_layer(shared.doc, shared.page, words, PageFrame{}, 300));
    const Dictionary& shared_res = *shared.doc.get_dictionary(res).value();
    EXPECT_TRUE(shared_res.find("Font")->if_dict()->has("F1"));
    const ObjectId font = ocr_font_of(shared.doc, shared_res);
    const Dictionary& font_dict = *shared.doc.get_dictionary(font).value();
    EXPECT_EQ(*font_dict.find("BaseFont")->if_name(), "Helvetica");
    EXPECT_EQ(*font_dict.find("Encoding")->if_name(), "WinAnsiEncoding");

    // Inherited: the page gets a copy of the inherited resources with the
    // font, so its image stays reachable.
    Fixture inherited("", {},
                      Dictionary{{"Resources", Dictionary{{"XObject", Dictionary{{"Im0", Object(ObjectId{91, 0})}}}}}});
    ASSERT_TRUE(insert_invisible_text_layer(inherited.doc, inherited.page, words, PageFrame{}, 300));
    const Dictionary& own = *inherited.page_dict().find("Resources")->if_dict();
    EXPECT_TRUE(own.find("XObject")->if_dict()->has("Im0"));
    EXPECT_NO_FATAL_FAILURE(ocr_font_of(inherited.doc, own));

    // Twice: one /PdfOcrFont entry, naming the newest font.
    Fixture twice("", Dictionary{{"Resources", Dictionary{}}});
    ASSERT_TRUE(insert_invisible_text_layer(twice.doc, twice.page, words, PageFrame{}, 300));
    const ObjectId first = ocr_font_of(twice.doc, *twice.page_dict().find("Resources")->if_dict());
    ASSERT_TRUE(insert_invisible_text_layer(twice.doc, twice.page, words, PageFrame{}, 300));
    const Dictionary& fonts = *twice.page_dict().find("Resources")->if_dict()->find("Font")->if_dict();
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_NE(*fonts.find("PdfOcrFont")->if_reference(), first);

    // Not a dictionary: nothing but a stray stream changes.
    Fixture broken;
    *broken.doc.get_object_mut(broken.page).value() = Object(5);
    ASSERT_TRUE(insert_invisible_text_layer(broken.doc, broken.page, words, PageFrame{}, 300));
    EXPECT_EQ(*(*broken.doc.get_object(broken.page))->if_integer(), 5);
}

TEST(TextLayer, WinAnsiBytes) {
    Fixture f;
    ASSERT_TRUE(insert_invisible_text_layer(
        f.doc, f.page, letter_result({{"Grüße €", 1, 1, 50, 9, 1}, {"漢x", 1, 20, 9, 29, 1}}), PageFrame{}, 300));
    const auto ops = layer_ops(f);
    EXPECT_EQ(ops[5].operands[0].if_string()->bytes, "\x47\x72\xFC\xDF\x65\x20\x80");
    EXPECT_EQ(ops[9].operands[0].if_string()->bytes, "?x");
    EXPECT_EQ(winansi_byte(U'\u2019'), 0x92);
    EXPECT_EQ(winansi_byte(U'\u2022'), 0x95);
    EXPECT_EQ(winansi_byte(U'\u0152'), 0x8C);
    EXPECT_EQ(winansi_byte(0x81), 0x81);
    EXPECT_EQ(winansi_byte(U'\u0100'), '?');
}

}  // namespace

}  // namespace pipeline_test
