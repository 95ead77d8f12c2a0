/*
 * Drives the text watermark calls against small PDFs built in memory and compares the resulting
 * object graph and content-stream bytes with exact expectations. Most tests follow one path: build
 * a document, load it, call apply_text_watermark_tiled, then look at the changed pages through the
 * small readers at the top. Those readers take page numbers from 1 and dereference without
 * checking, so they suit only documents whose shape the test already knows. Tests of refused input
 * clone the document first and compare the objects afterwards, which pins the rule that a failed
 * call changes nothing. Tests share no state; each loads its own documents.
 */
#include "pdf_manip/watermark.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "helpers.hpp"

namespace watermark_test {

namespace {

using namespace manip_test;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
namespace wm = pdf_manip::watermark;

// The options the application uses.
wm::TextWatermarkOptions app_options(std::string text = "CONFIDENTIAL", float opacity = 0.3f) {
    // Tests copy this set and alter single fields, so a changed default here shifts expected
    // numbers elsewhere. The opacity becomes both ca and CA of the graphics state, the grey level
    // becomes the "0.7 g" operator, the angle is in degrees, and foreground = false puts the new
    // stream before the page's own content.
    wm::TextWatermarkOptions o;
    o.text = std::move(text);
    o.color = wm::Gray{0.7f};
    o.anchor = wm::WatermarkAnchor::Center;
    o.font_size = 72;
    o.angle = 45;
    o.opacity = opacity;
    o.foreground = false;
    return o;
}

// Pages whose dictionaries carry `page_entries` (one per page), under a
// root carrying `root_entries`; each page has one content stream.
std::string document_with(const std::vector<std::string>& page_entries, const std::string& root_entries = "") {
    PdfBuilder b;
    // The root's number is needed in each page's /Parent before the list of kids is known, so it
    // is reserved first and filled in once the loop has collected the pages.
    const auto root = b.reserve();
    std::string kids;
    for (const auto& entries : page_entries) {
        const auto c = b.add_stream("", "0 0 m 10 10 l S");
        const auto p = b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} {} >>", PdfBuilder::ref(root),
                                         PdfBuilder::ref(c), entries));
        kids += PdfBuilder::ref(p) + " ";
    }
    // /Count is the number of entries passed in, which holds because the tree is flat: each page
    // is a direct kid of this root. root_entries lands on the same node, so whatever it carries is
    // inheritable by the pages.
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, page_entries.size(), root_entries));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Page numbers start at 1 here and in the helpers built on this one.
ObjectId page_id(const Document& doc, std::uint32_t n) { return doc.get_pages().at(n); }
// Returns a reference into doc, not a copy. Values needed from before a watermark call have to be
// copied out first, as the tests do with the old /Contents reference.
const Dictionary& page_dict(const Document& doc, std::uint32_t n) {
    return *doc.get_dictionary(page_id(doc, n)).value();
}
// Requires a non-null object that is an indirect reference to a dictionary. Used on a page's
// /Resources, it therefore also proves that the page points to a separate object and does not hold
// the dictionary inline.
const Dictionary& dict_at(const Document& doc, const Object* ref) {
    return *doc.get_dictionary(*ref->if_reference()).value();
}

// Gives the bytes exactly as stored, without applying any filter, so the text is readable only for
// uncompressed streams.
std::string stream_text(const Document& doc, const Object& ref) {
    const auto& stream = *doc.get_object(*ref.if_reference()).value()->if_stream();
    return std::string(stream.content.begin(), stream.content.end());
}

// The content streams of a page that the watermark added (they start with "q\n/GS_WM gs").
std::vector<std::string> watermark_streams(const Document& doc, std::uint32_t n) {
    // Matching on the first bytes finds background watermarks only. With foreground set the stream
    // opens with "Q\n" before its own "q", so it is not counted here, and the test of contents
    // order sorts its streams by other means.
    std::vector<std::string> out;
    for (const ObjectId id : doc.get_page_contents(page_id(doc, n))) {
        const auto& stream = *doc.get_object(id).value()->if_stream();
        std::string text(stream.content.begin(), stream.content.end());
        if (text.starts_with("q\n/GS_WM gs")) out.push_back(std::move(text));
    }
    return out;
}

// The text-matrix origins of a watermark stream, in order.
std::vector<std::pair<std::string, std::string>> origins(const std::string& content) {
    std::vector<std::pair<std::string, std::string>> out;
    // Skips the four scale and rotation operands and captures the last two, the translation. They
    // stay strings so that the number format is checked as well: "28.0" would not match "28". The
    // pattern is compiled once and shared by all calls.
    static const std::regex tm(R"(\S+ \S+ \S+ \S+ (\S+) (\S+) Tm)");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), tm); it != std::sregex_iterator(); ++it)
        out.emplace_back((*it)[1].str(), (*it)[2].str());
    return out;
}

// The object a page's resources bind under category and name.
ObjectId bound(const Document& doc, std::uint32_t n, std::string_view category, std::string_view name) {
    // The resources must be an indirect object, but the category inside them may be either an
    // inline dictionary or a reference, since both forms occur after stamping. The name has to
    // exist and be bound to a reference.
    const Dictionary& res = dict_at(doc, page_dict(doc, n).find("Resources"));
    const Object* cat = res.find(category);
    const Dictionary& entries = cat->if_dict() ? *cat->if_dict() : dict_at(doc, cat);
    return *entries.find(name)->if_reference();
}

TEST(TextWatermark, TheApplicationsWatermarkOnALetterPage) {
    Document doc = load(document_with({"/MediaBox [0 0 612 792]"}));
    // Copied by value before the call, because the call replaces this entry with an array.
    const ObjectId old_content = *page_dict(doc, 1).find("Contents")->if_reference();
    // Ids are handed out upwards from max_id, so the objects the call adds can be named in advance
    // as first_new, first_new + 1 and so on.
    const std::uint32_t first_new = doc.max_id + 1;
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());

    // New objects in order: graphics state, content stream, resources copy
    // (the page had none of its own), font descriptor, font.
    const Dictionary& gs = *doc.get_dictionary({first_new, 0}).value();
    EXPECT_EQ(Object(gs).debug(), Object(Dictionary{{"Type", "ExtGState"}, {"ca", 0.3}, {"CA", 0.3}}).debug());
    const Object& contents = *page_dict(doc, 1).find("Contents");
    // The single reference has become [new, old]. The watermark comes first, so the page's own
    // drawing is painted over it.
    ASSERT_TRUE(contents.is_array());
    ASSERT_EQ(contents.if_array()->size(), 2u);
    EXPECT_EQ(*(*contents.if_array())[0].if_reference(), (ObjectId{first_new + 1, 0}));
    EXPECT_EQ(*(*contents.if_array())[1].if_reference(), old_content);
    // The text is centred on (306, 396): "CONFIDENTIAL" is 7334/1000 em
    // wide, so its start is 264.024 back along the 45 degree baseline and
    // half the cap height (25.848) below it.
    EXPECT_EQ(
        stream_text(doc, (*contents.if_array())[0]),
        "q\n/GS_WM gs\n0.7 g\nBT\n/F_WM 72.0 Tf\n0.70710677 0.70710677 -0.70710677 0.70710677 137.58415 191.02956 "
        "Tm\n"
        "(CONFIDENTIAL) Tj\nET\nQ");
    // /Length as the sole key means there is no /Filter: the stream is stored uncompressed, which
    // the text comparisons throughout these tests rely on.
    const auto& stream_dict = doc.get_object({first_new + 1, 0}).value()->if_stream()->dict;
    EXPECT_EQ(stream_dict.size(), 1u);
    EXPECT_TRUE(stream_dict.has("Length"));

    EXPECT_EQ(*page_dict(doc, 1).find("Resources")->if_reference(), (ObjectId{first_new + 2, 0}));
    EXPECT_EQ(bound(doc, 1, "ExtGState", "GS_WM"), (ObjectId{first_new, 0}));
    const ObjectId font_id = bound(doc, 1, "Font", "F_WM");
    EXPECT_EQ(font_id, (ObjectId{first_new + 4, 0}));
    const Dictionary& font = *doc.get_dictionary(font_id).value();
    // Collects the keys in stored order, so the check covers the order in which the font
    // dictionary is written as well as the set of keys.
    std::vector<std::string> keys;
    for (const auto& e : font) keys.emplace_back(e.key.begin(), e.key.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding", "FirstChar", "LastChar",
                                              "Widths", "FontDescriptor"}));
    EXPECT_EQ(*font.find("LastChar")->if_integer(), 126);
    const Array& widths = *font.find("Widths")->if_array();
    // One width for each code from 32 to 126: 126 − 32 + 1 = 95. The index of a code is code − 32.
    ASSERT_EQ(widths.size(), 95u);
    // Codes 39 and 96 tell the encodings apart. In WinAnsi they are the straight quote (191) and
    // the grave accent (333), while Helvetica's built-in encoding puts curly quotes of width 222
    // there.
    for (const auto& [code, width] : std::vector<std::pair<int, int>>{
             {32, 278}, {39, 191}, {64, 1015}, {96, 333}, {105, 222}, {126, 584}, {65, 667}, {109, 833}})
        EXPECT_EQ(*widths[static_cast<std::size_t>(code - 32)].if_integer(), width) << "code " << code;
    const Dictionary& descriptor = dict_at(doc, font.find("FontDescriptor"));
    EXPECT_EQ(Object(descriptor).debug(), Object(Dictionary{{"Type", "FontDescriptor"},
                                                            {"FontName", "Helvetica"},
                                                            {"Flags", 32},
                                                            {"FontBBox", Array{-166, -225, 1000, 931}},
                                                            {"ItalicAngle", 0},
                                                            {"Ascent", 718},
                                                            {"Descent", -207},
                                                            {"CapHeight", 718},
                                                            {"StemV", 88},
                                                            {"MissingWidth", 0}})
                                              .debug());
    // Five objects in all and no more: any extra helper object would push max_id past the font.
    EXPECT_EQ(doc.max_id, first_new + 4);
}

TEST(TextWatermark, PageSelections) {
    // A case either has an error text and an empty count list, or a null error and one count per
    // page.
    struct Case {
        std::size_t pages;
        wm::PageSelection selection;
        std::vector<std::size_t> streams_per_page;  // watermark streams on pages 1..n
        const char* error;
    };
    // For a refused range the message carries the range's end: 3 for 0 to 3, 9 for 2 to 9, and 2
    // for the reversed 4 to 2. For a refused list it carries the entry outside the document. A
    // page listed twice is stamped twice, so {3, 1, 3} gives page 3 two streams. A selection that
    // matches no page, such as Even on a one-page document, succeeds.
    const Case cases[] = {
        {5, wm::Range{0, 3}, {}, "page index 3 out of range (document has 5 pages)"},
        {5, wm::Range{2, 9}, {}, "page index 9 out of range (document has 5 pages)"},
        {5, wm::Range{4, 2}, {}, "page index 2 out of range (document has 5 pages)"},
        {5, wm::List{{1, 6}}, {}, "page index 6 out of range (document has 5 pages)"},
        {5, wm::List{{0}}, {}, "page index 0 out of range (document has 5 pages)"},
        {5, wm::Range{2, 4}, {0, 1, 1, 1, 0}, nullptr},
        {4, wm::List{{3, 1, 3}}, {1, 0, 2, 0}, nullptr},
        {4, wm::List{}, {0, 0, 0, 0}, nullptr},
        {1, wm::Even{}, {0}, nullptr},
        {4, wm::Odd{}, {1, 0, 1, 0}, nullptr},
        {3, wm::All{}, {1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        Document doc = load(document_with(std::vector<std::string>(c.pages, "")));
        // Taken before the call so that the refused cases can show the object table is unchanged,
        // with not even an unused graphics state left behind.
        const Document before = doc.clone();
        auto r = wm::apply_text_watermark_tiled(doc, app_options(), c.selection, std::nullopt);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), c.error);
            EXPECT_EQ(doc.objects, before.objects);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        for (std::size_t n = 1; n <= c.pages; ++n)
            EXPECT_EQ(watermark_streams(doc, static_cast<std::uint32_t>(n)).size(), c.streams_per_page[n - 1])
                << "page " << n;
        // With no page to stamp, neither resources nor a font are made. The graphics state is
        // created ahead of the page loop, so it is the one new object and holds the highest id.
        if (std::holds_alternative<wm::List>(c.selection) && std::get<wm::List>(c.selection).pages.empty()) {
            // Only the graphics state is added.
            EXPECT_EQ(doc.objects.size(), before.objects.size() + 1);
            EXPECT_TRUE(doc.get_dictionary({doc.max_id, 0}).value()->has_type("ExtGState"));
        }
    }
}

TEST(TextWatermark, PlacementFollowsTheMediaBoxAndItsOrigin) {
    // The origin is compared as written text. page_entries go on the page and root_entries on its
    // parent, which lets a case choose between its own, an inherited and an unusable box.
    struct Case {
        std::string page_entries;
        std::string root_entries;
        wm::WatermarkAnchor anchor;
        float ox, oy;
        std::pair<std::string, std::string> origin;
    };
    // Text "L" at 1000 points, not turned: 556 wide, cap height 718, so the
    // centred text starts 278 left of and 359 below the centre.
    const Case cases[] = {
        {"", "", wm::WatermarkAnchor::Center, 0, 0, {"28.0", "37.0"}},                         // nothing usable: letter
        {"", "/MediaBox [0 0 595 842]", wm::WatermarkAnchor::Center, 0, 0, {"19.5", "62.0"}},  // inherited
        {"/MediaBox [0 0 595 842]", "", wm::WatermarkAnchor::TopRight, 10, 20, {"585.0", "822.0"}},
        {"/MediaBox [100 200 712 992]", "", wm::WatermarkAnchor::Center, 0, 0, {"128.0", "237.0"}},
        {"/MediaBox [612 792 0 0]", "", wm::WatermarkAnchor::BottomLeft, 10, 20, {"10.0", "20.0"}},  // swapped
        {"/MediaBox [0 0 200]", "/MediaBox [0 0 400 400]", wm::WatermarkAnchor::Center, 0, 0, {"-78.0", "-159.0"}},
        {"/MediaBox [-50 -50 50.5 50]", "", wm::WatermarkAnchor::Custom, 5, 6, {"5.0", "6.0"}},
        {"/MediaBox [10 10 110 110]", "", wm::WatermarkAnchor::TopLeft, 1, 2, {"11.0", "108.0"}},
        {"/MediaBox [10 10 110 110]", "", wm::WatermarkAnchor::BottomRight, 1, 2, {"109.0", "12.0"}},
    };
    for (const Case& c : cases) {
        Document doc = load(document_with({c.page_entries}, c.root_entries));
        auto options = app_options("L");
        // At 1000 points one glyph unit equals one point, so the expected origins can be worked
        // out directly from the font metrics. The zero angle keeps the rotation out of the sums.
        options.font_size = 1000;
        options.angle = 0;
        options.anchor = c.anchor;
        options.offset_x = c.ox;
        options.offset_y = c.oy;
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, options, wm::All{}, std::nullopt).has_value());
        const auto streams = watermark_streams(doc, 1);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(origins(streams[0]), (std::vector<std::pair<std::string, std::string>>{c.origin}))
            << c.page_entries << " | " << c.root_entries;
    }
}

TEST(TextWatermark, MediaBoxThroughReferencesAndDeepInheritance) {
    // Builds root → mid → two pages. Page 1 has to climb two levels to find a box that is itself
    // an indirect array; page 2 has its own box, with one number held in a separate object.
    PdfBuilder b;
    const auto root = b.reserve();
    const auto mid = b.reserve();
    const auto box = b.add("[0 0 1000 500]");
    const auto width = b.add("300");
    const auto c = b.add_stream("", "");
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(mid), PdfBuilder::ref(c)));
    const auto p2 = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 {} 100] >>", PdfBuilder::ref(mid),
                                      PdfBuilder::ref(width)));
    b.set(mid, fmt::format("<< /Type /Pages /Parent {} /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(root),
                           PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 /MediaBox {} >>", PdfBuilder::ref(mid),
                            PdfBuilder::ref(box)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = load(b.build());
    // The result is width and height, so both the array and the number inside it must have been
    // resolved: 1000 by 500 for page 1, and 300 by 100 for page 2.
    EXPECT_EQ(wm::get_page_dimensions(doc, page_id(doc, 1)), (std::pair<float, float>{1000, 500}));
    EXPECT_EQ(wm::get_page_dimensions(doc, page_id(doc, 2)), (std::pair<float, float>{300, 100}));
    // A missing page object and a loop of parents fall back to letter size.
    EXPECT_EQ(wm::get_page_dimensions(doc, ObjectId{999, 0}), (std::pair<float, float>{612, 792}));
    // Climbing from page 1 now goes p1, mid, p1, mid and so on. The search has to stop by itself;
    // without a bound on the climb this check would never return. Listing the pages still works
    // because that follows /Kids, which is untouched.
    doc.get_dictionary_mut({mid, 0}).value()->set("Parent", ObjectId{p1, 0});
    // The root's box goes as well, so that 1000 by 500 cannot be found by any route and the
    // fallback is the only possible answer.
    doc.get_dictionary_mut({root, 0}).value()->remove("MediaBox");
    EXPECT_EQ(wm::get_page_dimensions(doc, page_id(doc, 1)), (std::pair<float, float>{612, 792}));
}

TEST(TextWatermark, TileGridAndItsRefusals) {
    Document doc = load(document_with({"/MediaBox [0 0 612 792]"}));
    // With a spacing given, the single centred text gives way to a grid. The options still ask for
    // Center and 45 degrees, yet the origins are plain grid points.
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, wm::TileSpacing{200, 300}).has_value());
    const auto streams = watermark_streams(doc, 1);
    ASSERT_EQ(streams.size(), 1u);
    // Steps start at the lower-left corner and go on while they are inside the box: 0, 200, 400
    // and 600 are below 612, and 0, 300 and 600 are below 792. Rows run from the bottom up, each
    // from left to right, all 12 in one stream.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const char* y : {"0.0", "300.0", "600.0"})
        for (const char* x : {"0.0", "200.0", "400.0", "600.0"}) expected.emplace_back(x, y);
    EXPECT_EQ(origins(streams[0]), expected);

    // A box away from the origin tiles from its lower-left corner.
    Document shifted = load(document_with({"/MediaBox [100 100 400 300]"}));
    ASSERT_TRUE(
        wm::apply_text_watermark_tiled(shifted, app_options(), wm::All{}, wm::TileSpacing{200, 150}).has_value());
    // Across, 100 and 300 fit and 500 is past 400; upwards, 100 and 250 fit and 400 is past 300.
    // That leaves four tiles.
    EXPECT_EQ(origins(watermark_streams(shifted, 1)[0]),
              (std::vector<std::pair<std::string, std::string>>{
                  {"100.0", "100.0"}, {"300.0", "100.0"}, {"100.0", "250.0"}, {"300.0", "250.0"}}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        wm::TileSpacing spacing;
        const char* error;
    };
    // Steps of 1 by 1 need 50 × 50 = 2500 tiles on the small first page, which is within the
    // limit, but 612 × 792 = 484704 on the second, so the message names page 2. A step of 1e-30
    // gives a count far beyond any integer type, so the limit has to be tested before the count is
    // converted to one.
    const Bad bad[] = {
        {{0, 10}, "watermark error: tile spacing must be two positive finite steps, got 0 and 10"},
        {{10, -1}, "watermark error: tile spacing must be two positive finite steps, got 10 and -1"},
        {{nan, 10}, "watermark error: tile spacing must be two positive finite steps, got nan and 10"},
        {{10, inf}, "watermark error: tile spacing must be two positive finite steps, got 10 and inf"},
        {{1, 1}, "watermark error: page 2 would need more than 10000 tiles"},
        {{1e-30f, 100}, "watermark error: page 1 would need more than 10000 tiles"},
    };
    for (const Bad& c : bad) {
        Document two = load(document_with({"/MediaBox [0 0 50 50]", "/MediaBox [0 0 612 792]"}));
        const Document before = two.clone();
        auto r = wm::apply_text_watermark_tiled(two, app_options(), wm::All{}, c.spacing);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), c.error);
        // This matters most where page 2 is the one refused: page 1 passed, yet it must not have
        // been stamped. The tile count of the selected pages therefore has to be checked before
        // the first change.
        EXPECT_EQ(two.objects, before.objects);
    }
}

TEST(TextWatermark, ContentsOrderAndSharedArrays) {
    struct Case {
        bool foreground;
        const char* expected;  // W: the watermark, O: the old content, q: a lone "q"
        const char* watermark_start;
    };
    // In the background case the watermark runs first and wraps itself in q and Q, so its colour
    // and opacity do not reach the old content. In the foreground case a lone "q" saves the state
    // before the old content, and the watermark's leading "Q" restores it.
    for (const Case& c : {Case{false, "WO", "q\n/GS_WM gs\n"}, Case{true, "qOW", "Q\nq\n/GS_WM gs\n"}}) {
        // The old content ends inside a transformation it never undoes.
        PdfBuilder b;
        const auto root = b.reserve();
        // The q and Q in it are balanced, but the 0.5 scale comes after the Q and stays in force
        // at the end. A watermark merely appended would be drawn at half size.
        const auto old_stream = b.add_stream("", "q 1 0 0 1 0 0 cm Q 0.5 0 0 0.5 0 0 cm 0 0 m 5 5 l S");
        const auto p = b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(root),
                                         PdfBuilder::ref(old_stream)));
        b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
        Document doc = load(b.build());
        auto options = app_options();
        options.foreground = c.foreground;
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, options, wm::All{}, std::nullopt).has_value());
        // Turns the page's streams into one letter each, in painting order, so that a single
        // string comparison checks both the order and the number of streams.
        std::string order;
        for (const ObjectId id : doc.get_page_contents(page_id(doc, 1))) {
            const auto& bytes = doc.get_object(id).value()->if_stream()->content;
            const std::string text(bytes.begin(), bytes.end());
            if (id == ObjectId{old_stream, 0}) {
                order += 'O';
            } else if (text == "q\n") {
                order += 'q';
            } else {
                order += 'W';
                EXPECT_TRUE(text.starts_with(c.watermark_start)) << text;
            }
        }
        EXPECT_EQ(order, c.expected);
    }

    // Two pages share one contents array object: each gets its own array,
    // and the shared one stays as it was.
    PdfBuilder b;
    const auto root = b.reserve();
    const auto s = b.add_stream("", "0 0 m 5 5 l S");
    // The array is an object of its own that both pages refer to. Inserting into it in place would
    // show page 1's watermark on page 2 as well, and then again when page 2 gets its own.
    const auto arr = b.add(fmt::format("[{}]", PdfBuilder::ref(s)));
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(root), PdfBuilder::ref(arr)));
    const auto p2 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(root), PdfBuilder::ref(arr)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
    Document doc = load(b.build());
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());
    EXPECT_EQ(watermark_streams(doc, 1).size(), 1u);
    EXPECT_EQ(watermark_streams(doc, 2).size(), 1u);
    // Two streams per page, the page's own watermark and the old content. Three would mean that
    // the pages still share an array.
    EXPECT_EQ(doc.get_page_contents(page_id(doc, 1)).size(), 2u);
    EXPECT_EQ(doc.get_object({arr, 0}).value()->if_array()->size(), 1u);

    // A reference to a stream becomes [new, old]; a missing entry the new stream alone.
    Document bare = load(document_with({""}));
    // Removed after loading, since document_with gives each page a content stream.
    bare.get_dictionary_mut(page_id(bare, 1)).value()->remove("Contents");
    ASSERT_TRUE(wm::apply_text_watermark_tiled(bare, app_options(), wm::All{}, std::nullopt).has_value());
    // With nothing to keep there is no need for an array: the entry refers directly to the new
    // stream.
    EXPECT_TRUE(page_dict(bare, 1).find("Contents")->is_reference());
}

TEST(TextWatermark, ResourcesDirectInheritedAndShared) {
    // Direct resources: a new object with the old entries and the two names.
    {
        Document doc = load(document_with({"/Resources << /ProcSet [/PDF] /Font << /F1 << /Type /Font >> >> >>"}));
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());
        // Going through dict_at requires the formerly inline dictionary to be an object of its own
        // now. /Font is extended with F_WM beside F1, and /ExtGState, which was absent, is
        // created.
        const Dictionary& res = dict_at(doc, page_dict(doc, 1).find("Resources"));
        EXPECT_TRUE(res.has("ProcSet"));
        EXPECT_TRUE(res.find("Font")->if_dict()->has("F1"));
        EXPECT_TRUE(res.find("Font")->if_dict()->has("F_WM"));
        EXPECT_TRUE(res.find("ExtGState")->if_dict()->has("GS_WM"));
    }
    // Inherited resources: the page gets a copy; the /Pages node is unchanged.
    {
        Document doc = load(document_with({"", ""}, "/Resources << /Font << /F1 9 0 R >> >>"));
        const ObjectId root = *doc.catalog().value()->find("Pages")->if_reference();
        // A full copy of the node, compared after the call. Writing the new names into the
        // inherited dictionary would alter it for all pages below this node.
        const Object root_before = *doc.get_object(root).value();
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());
        EXPECT_EQ(*doc.get_object(root).value(), root_before);
        for (std::uint32_t n : {1u, 2u}) {
            const Dictionary& res = dict_at(doc, page_dict(doc, n).find("Resources"));
            EXPECT_TRUE(res.find("Font")->if_dict()->has("F1"));
            EXPECT_TRUE(res.find("Font")->if_dict()->has("F_WM"));
        }
    }
    // Shared resources object and shared /ExtGState dictionary: a new name
    // goes in place (both pages see it); re-binding GS_WM for page 1 alone
    // leaves page 2's earlier watermark with its own graphics state.
    {
        PdfBuilder b;
        const auto root = b.reserve();
        // Two levels are shared here: both pages use one resources object, and that object refers
        // to one /ExtGState dictionary. Copying only the outer one would still leave the inner one
        // common to both pages.
        const auto gs = b.add("<< /GS0 << /ca 1 >> >>");
        const auto res = b.add(fmt::format("<< /ExtGState {} >>", PdfBuilder::ref(gs)));
        std::string kids;
        for (int i = 0; i < 2; ++i) {
            const auto c = b.add_stream("", "0 0 m 5 5 l S");
            kids +=
                PdfBuilder::ref(b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} /Resources {} >>",
                                                  PdfBuilder::ref(root), PdfBuilder::ref(c), PdfBuilder::ref(res)))) +
                " ";
        }
        b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 /MediaBox [0 0 612 792] >>", kids));
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
        Document doc = load(b.build());
        // GS_WM is not bound yet, so adding it to the shared dictionary cannot change what an
        // existing stream means. Page 2 sees the name although it was not stamped.
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options("A", 0.5f), wm::List{{1}}, std::nullopt));
        const ObjectId first_gs = bound(doc, 1, "ExtGState", "GS_WM");
        EXPECT_EQ(bound(doc, 2, "ExtGState", "GS_WM"), first_gs);  // shared: in place
        EXPECT_EQ(*page_dict(doc, 2).find("Resources")->if_reference(), (ObjectId{res, 0}));

        // GS_WM now means opacity 0.5 in the shared dictionary, so each page needs its own copy
        // before the name can be bound to 0.2. The third call then moves page 2 alone to 0.9, and
        // page 1 has to stay at 0.2.
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options("B", 0.2f), wm::All{}, std::nullopt));
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options("C", 0.9f), wm::List{{2}}, std::nullopt));
        const ObjectId gs1 = bound(doc, 1, "ExtGState", "GS_WM");
        const ObjectId gs2 = bound(doc, 2, "ExtGState", "GS_WM");
        EXPECT_NE(gs1, gs2);
        // Compared exactly with the double 0.2. Simply widening the float 0.2f would give about
        // 0.200000003 and fail, so the opacity has to be stored as the short decimal it stands
        // for.
        EXPECT_EQ(*doc.get_dictionary(gs1).value()->find("ca")->if_real(), 0.2);
        EXPECT_EQ(*doc.get_dictionary(gs2).value()->find("ca")->if_real(), 0.9);
        // The shared objects still say what they said after the first call.
        EXPECT_EQ(*doc.get_dictionary({gs, 0}).value()->find("GS_WM")->if_reference(), first_gs);
        // The private copies must still hold GS0, which the pages' own content may use. The
        // category can be inline or a reference at this point, so both are accepted.
        for (std::uint32_t n : {1u, 2u}) {
            const Dictionary& page_res = dict_at(doc, page_dict(doc, n).find("Resources"));
            const Object* states = page_res.find("ExtGState");
            const Dictionary& entries = states->if_dict() ? *states->if_dict() : dict_at(doc, states);
            EXPECT_TRUE(entries.has("GS0")) << "page " << n;
        }
    }
}

TEST(TextWatermark, OneFontReusedOrMade) {
    // Made once however many pages are stamped, and found again by later calls.
    Document doc = load(document_with({"", "", ""}));
    const std::size_t before = doc.objects.size();
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());
    // gs + 3 × (stream, resources) + descriptor + font
    EXPECT_EQ(doc.objects.size(), before + 1 + 3 * 2 + 2);
    const ObjectId font = bound(doc, 1, "Font", "F_WM");
    EXPECT_EQ(bound(doc, 3, "Font", "F_WM"), font);
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(), wm::All{}, std::nullopt).has_value());
    EXPECT_EQ(bound(doc, 2, "Font", "F_WM"), font);

    // A matching font already in the document is used; one with its own
    // (possibly subset) program is not.
    struct Case {
        const char* descriptor;
        bool reused;
    };
    // The two candidates differ only in /FontFile3. Its target does not exist in the document, so
    // the presence of the key is what rules the font out.
    for (const Case& c : {Case{"<< /Type /FontDescriptor /FontName /Helvetica >>", true},
                          Case{"<< /Type /FontDescriptor /FontName /Helvetica /FontFile3 99 0 R >>", false}}) {
        PdfBuilder b;
        const auto root = b.reserve();
        const auto descriptor = b.add(c.descriptor);
        const auto existing = b.add(
            fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                        "/LastChar 126 /FontDescriptor {} >>",
                        PdfBuilder::ref(descriptor)));
        const auto p = b.add(fmt::format("<< /Type /Page /Parent {} >>", PdfBuilder::ref(root)));
        b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
        Document with_font = load(b.build());
        const std::size_t count = with_font.objects.size();
        ASSERT_TRUE(wm::apply_text_watermark_tiled(with_font, app_options(), wm::All{}, std::nullopt).has_value());
        EXPECT_EQ(bound(with_font, 1, "Font", "F_WM") == (ObjectId{existing, 0}), c.reused) << c.descriptor;
        // The page has no contents and no resources, so a stamp adds a graphics state, a stream
        // and a resources object: 3. A new font adds its descriptor and itself: 2 more.
        EXPECT_EQ(with_font.objects.size(), count + 3 + (c.reused ? 0 : 2)) << c.descriptor;
    }
}

TEST(TextWatermark, TextIsWrittenInWinAnsi) {
    struct Case {
        const char* text;
        const char* written;  // inside the literal string
        bool full_range;
    };
    // Balanced parentheses may stand unescaped in a PDF literal string, so "a(b)c" is unchanged,
    // while a lone one and the backslash are escaped. The é (C3 A9) becomes E9, the en dash 96 and
    // the euro sign 80. In "\xC3(ok" the lead byte has no continuation byte, so it alone turns
    // into '?' and the parenthesis after it is kept. Only text that ends up with codes above 126
    // needs the font with the full range.
    const Case cases[] = {
        {"a(b)c", "a(b)c", false},
        {"back\\slash", "back\\\\slash", false},
        {"x)y", "x\\)y", false},
        {"Caf\xC3\xA9 \xE2\x80\x93 5\xE2\x82\xAC", "Caf\xE9 \x96 5\x80", true},
        {"\xE4\xB8\xAD!", "?!", false},  // no WinAnsi code: '?', and ASCII is left
        {"\xC3(ok", "?\\(ok", false},    // broken UTF-8
        {"\xC2\xA0\xC2\xAD\xC3\xBF", "\xA0\xAD\xFF", true},
    };
    for (const Case& c : cases) {
        Document doc = load(document_with({"/MediaBox [0 0 612 792]"}));
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(c.text), wm::All{}, std::nullopt).has_value());
        const std::string content = watermark_streams(doc, 1).at(0);
        // The line breaks on both sides pin the whole string operand, so extra characters before
        // or after the text would be noticed.
        EXPECT_NE(content.find(fmt::format("\n({}) Tj\n", c.written)), std::string::npos) << content;
        const Dictionary& font = *doc.get_dictionary(bound(doc, 1, "Font", "F_WM")).value();
        EXPECT_EQ(*font.find("LastChar")->if_integer(), c.full_range ? 255 : 126) << c.text;
        if (c.full_range) {
            const Array& widths = *font.find("Widths")->if_array();
            // Codes 32 to 255 give 255 − 32 + 1 = 224 widths. The samples include 128 and 150, the
            // euro sign and the en dash, which lie in the block where WinAnsi departs from
            // Latin-1.
            ASSERT_EQ(widths.size(), 224u);
            for (const auto& [code, width] : std::vector<std::pair<int, int>>{
                     {32, 278}, {128, 556}, {150, 556}, {151, 1000}, {160, 278}, {233, 556}, {255, 500}})
                EXPECT_EQ(*widths[static_cast<std::size_t>(code - 32)].if_integer(), width) << "code " << code;
        }
    }

    // An ASCII watermark after an accented one keeps the full-range font.
    Document doc = load(document_with({""}));
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options("\xC3\xA9t\xC3\xA9"), wm::All{}, std::nullopt));
    const ObjectId full = bound(doc, 1, "Font", "F_WM");
    ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options("plain"), wm::All{}, std::nullopt));
    // The wider font covers all ASCII codes too, so it serves as a match for the narrower need.
    // Binding F_WM to a smaller font would take the accented letters from the first watermark on
    // this page.
    EXPECT_EQ(bound(doc, 1, "Font", "F_WM"), full);

    // Longer than a reader must accept: refused before anything changes.
    Document big = load(document_with({""}));
    const Document before = big.clone();
    // One byte over the limit. The text is plain ASCII without escapes, so its length is the same
    // before and after encoding.
    auto r = wm::apply_text_watermark_tiled(big, app_options(std::string(32768, 'x')), wm::All{}, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "watermark error: the text is 32768 bytes long; at most 32767 bytes fit in one string");
    EXPECT_EQ(big.objects, before.objects);
}

TEST(TextWatermark, PeersReadTheStampedText) {
    // The outside tools are optional, so their absence skips the test and does not fail it.
    if (!have_tool("qpdf") || !have_tool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext is not installed";
    TempDir dir("watermark");
    struct Case {
        std::string text;
        std::string root_entries;
        std::string expected;  // what pdftotext finds, white space aside
    };
    // The second case uses a box away from the origin, so a watermark placed as if the box began
    // at 0, 0 would sit off centre. Its expected text is split after \x93 because a hexadecimal
    // escape takes in all hex digits that follow, and the 5 would become part of it.
    const Case cases[] = {
        {"DRAFT", "/MediaBox [0 0 595 842]", "DRAFT"},
        {"Caf\xC3\xA9 \xE2\x80\x93 5\xE2\x82\xAC", "/MediaBox [100 100 712 892]",
         "Caf\xC3\xA9\xE2\x80\x93"
         "5\xE2\x82\xAC"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Document doc = load(document_with({"", ""}, c.root_entries));
        ASSERT_TRUE(wm::apply_text_watermark_tiled(doc, app_options(c.text), wm::All{}, std::nullopt).has_value());
        const auto path = dir.file(fmt::format("wm{}.pdf", ++n));
        save_and_check(doc, path);
        // Both pages are read separately, as they share one font object and each has its own
        // stream and resources.
        for (int page : {1, 2}) {
            // In content order: the turned text would otherwise come out
            // with its letters sorted by position.
            std::string text = run_tool(fmt::format("pdftotext -raw -f {0} -l {0} {1} -", page, quoted(path))).output;
            // Spaces and line breaks depend on how the tool judges the gaps between turned
            // letters, so they are dropped from its output; the expected strings contain none. The
            // cast is needed because isspace is undefined for negative values, which UTF-8 bytes
            // are where char is signed.
            std::erase_if(text, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
            EXPECT_NE(text.find(c.expected), std::string::npos) << "page " << page << ": " << text;
        }
    }
}

}  // namespace

}  // namespace watermark_test
