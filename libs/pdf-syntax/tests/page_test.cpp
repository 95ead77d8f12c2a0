// The page list: the tree walk with inherited attributes, its limits and
// recoveries, the rebuild from all objects, page content and the transform.
#include "pdf_syntax/page.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <folivane_support/log.hpp>
#include <thread>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/pdf.hpp"
#include "xref_fixtures.hpp"

namespace page_test {

using namespace pdf_syntax;
using object::Dict;
using object::Rect;
using page::Rotation;

namespace {

// Catalog 1 with the page tree root 2 given as text; further objects from 3 on.
std::string tree_file(const std::string& root, const std::vector<std::string>& objects,
                      const std::string& catalog_extra = "") {
    // Objects are numbered in the order they are added, so objects[0] becomes object 3 and
    // objects[i] object i + 3. The references written in the tests rely on this order.
    folivane_test::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    b.add(root);
    for (const auto& o : objects) b.add(o);
    b.trailer("/Root 1 0 R");
    return b.build();
}

// The leniency codes raised while it lives.
class Events {
public:
    // Collecting starts with the object's life, so where a test declares it decides which events
    // count: before opening to include the tree walk, after it to leave the walk out.
    Events() { leniency::start_collecting(); }
    // What is left is taken and dropped, so that events of one test do not reach the next.
    ~Events() { (void)leniency::take_collected(); }
    // Returns the codes raised since the last call and starts collecting again, so two calls in a
    // row give two separate batches. The views outlast the taken events, so a code must refer to
    // text that lives longer than its event.
    std::vector<std::string_view> codes() {
        std::vector<std::string_view> out;
        for (const auto& e : leniency::take_collected()) out.push_back(e.code);
        leniency::start_collecting();
        return out;
    }
};

// A failure is reported with EXPECT because the ASSERT macros return without a value and so cannot
// be used in a function that returns one.
pdf::Pdf open(const std::string& file, PdfLimits limits = PdfLimits::unlimited()) {
    auto pdf = pdf::Pdf::new_with_password_and_limits(fx::shared(file), {}, limits);
    EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error().debug_string());
    return std::move(*pdf);
}

}  // namespace

TEST(PageTree, InheritedAttributes) {
    // Page 3 sets nothing and shows pure inheritance, page 4 sets all three attributes itself, and
    // page 5 adds a CropBox and a Rotate that is not usable.
    const std::string file = tree_file(
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 500 600] /Rotate 270 "
        "/Resources << /Font << /F1 9 0 R >> >> >>",
        {
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate -90 /Resources << /XObject << >> >> >>",
            "<< /Type /Page /Parent 2 0 R /CropBox [10 10 50 50] /Rotate 45 >>",
        });
    auto doc = open(file);
    ASSERT_EQ(doc.pages().len(), 3u);
    const auto& p0 = doc.pages()[0];
    EXPECT_EQ(p0.media_box(), (Rect{0, 0, 500, 600}));
    EXPECT_EQ(p0.crop_box(), p0.media_box()) << "no CropBox: the media box";
    EXPECT_EQ(p0.rotation(), Rotation::Rotate270);
    EXPECT_TRUE(p0.resources().fonts.contains_key("F1"));
    const auto& p1 = doc.pages()[1];
    EXPECT_EQ(p1.media_box(), (Rect{0, 0, 100, 200}));
    EXPECT_EQ(p1.rotation(), Rotation::Rotate270) << "-90 is 270";
    // The page's own Resources hold just an XObject entry. The parent's F1 is missing because the
    // two dictionaries are not merged.
    EXPECT_TRUE(p1.resources().fonts.is_empty()) << "own resources replace the inherited ones";
    const auto& p2 = doc.pages()[2];
    EXPECT_EQ(p2.crop_box(), (Rect{10, 10, 50, 50}));
    // The page's own Rotate counts even when it is unusable: the result is no rotation, not the
    // 270 of the root.
    EXPECT_EQ(p2.rotation(), Rotation::None) << "45 is no quarter turn";
    EXPECT_FALSE(doc.page_tree_rebuilt());
}

TEST(PageTree, ResourceDictionariesSharedByPagesResolveOnEachPage) {
    // Pages 3 to 5; 6 and 7 are named by several pages, 8 by one; 9 is
    // reached through each of 6, 7 and 8.
    const std::string file =
        tree_file("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>",
                  {
                      "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState 6 0 R /Font 7 0 R >> >>",
                      "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState 6 0 R /Font 8 0 R >> >>",
                      "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState 6 0 R /Font 7 0 R >> >>",
                      "<< /G1 9 0 R /G2 << /CA 0.5 >> >>",
                      "<< /F1 9 0 R >>",
                      "<< /F2 9 0 R >>",
                      "<< /Type /ExtGState /LW 3 >>",
                  });
    // A weak pointer watches the table without keeping it alive. The inner block then ends the
    // document, and whatever still holds the table afterwards must be a leftover reference.
    std::weak_ptr<const xref::XRefInner> table;
    {
        auto doc = open(file);
        table = doc.xref().inner();
        ASSERT_EQ(doc.pages().len(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const page::Resources& r = doc.pages()[i].resources();
            // Two entries of different kinds: G1 is a reference to object 9 and G2 is written in
            // place.
            EXPECT_EQ(r.ext_g_states.len(), 2u);
            auto g1 = r.ext_g_states.get<Dict>("G1");
            ASSERT_TRUE(g1.has_value()) << "a reference inside a shared dictionary still resolves";
            EXPECT_EQ(g1->get<int>("LW"), 3);
            // Pages 0 and 2 share font dictionary 7 with F1, while page 1 names dictionary 8 with
            // F2. A dictionary kept under the wrong key would show the other page's font here.
            EXPECT_EQ(r.fonts.contains_key("F1"), i != 1);
            EXPECT_EQ(r.fonts.contains_key("F2"), i == 1) << "a page's own dictionary is its own";
            // An entry of a shared dictionary, read through its chain.
            auto font = page::shared_dict_entry(r.fonts, i == 1 ? "F2" : "F1");
            ASSERT_TRUE(font.has_value());
            EXPECT_EQ(font->get<int>("LW"), 3);
            // A name that the dictionary lacks gives an empty result, not an entry of another
            // name.
            EXPECT_FALSE(page::shared_dict_entry(r.fonts, "F3").has_value());
        }
    }
    // The kept dictionaries hold the table: the document gone, nothing else may.
    EXPECT_TRUE(table.expired()) << "the document's table outlived it";
}

TEST(PageTree, DefaultsAndRotations) {
    // Rotations are brought into one turn before they are matched: 450 - 360 = 90 and -270 + 360 =
    // 90. A real number with a whole value, such as 90.0, counts like the integer.
    struct Case {
        const char* rotate;
        Rotation expect;
    } cases[] = {{"450", Rotation::Rotate90},
                 {"180", Rotation::Rotate180},
                 {"-270", Rotation::Rotate90},
                 {"0", Rotation::None},
                 {"90.0", Rotation::Rotate90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        auto doc = open(
            tree_file("<< /Type /Pages /Kids [3 0 R] >>", {std::string("<< /Type /Page /Rotate ") + c.rotate + " >>"}));
        ASSERT_EQ(doc.pages().len(), 1u);
        EXPECT_EQ(doc.pages()[0].rotation(), c.expect);
        // Neither the page nor the root gives a MediaBox, so the US Letter size of 612 by 792
        // points applies. The rotation does not swap its sides.
        EXPECT_EQ(doc.pages()[0].media_box(), (Rect{0, 0, 612, 792}));
    }
}

TEST(PageTree, ADamagedKidHidesNoSibling) {
    // A reference to nothing and a direct number among the kids: both are
    // passed over with one event, and the kids after them are kept.
    folivane_support::log::ScopedCapture cap;
    // Both collectors stand before the opening, because a root without Count is walked while the
    // document is opened.
    Events events;
    auto doc = open(tree_file("<< /Type /Pages /Kids [3 0 R 4 0 R 42 99 0 R 7 5 0 R] >>",
                              {"<< /Type /Page /N 1 >>", "<< /Type /Page /N 2 >>", "<< /Type /Page /N 3 >>"}));
    ASSERT_EQ(doc.pages().len(), 3u);
    // Object 5 comes after the last bad entry, so finding its N at index 2 shows that reading went
    // on to the end of the array.
    EXPECT_EQ(doc.pages()[2].raw().get<int>("N"), 3);
    EXPECT_FALSE(doc.page_tree_rebuilt());
    // The entries 42, 99 0 R and 7 are skipped. They share one event, while the log below has a
    // line for each.
    EXPECT_EQ(events.codes(), std::vector<std::string_view>{"ARRAY_ENTRY_SKIPPED"});
    std::vector<std::string> skipped;
    for (const auto& r : cap->records())
        if (r.message.starts_with("skipped array element")) skipped.push_back(r.message);
    ASSERT_EQ(skipped.size(), 3u);
    // The lines follow the order of the array, so index 1 is the reference to the missing object
    // 99, whose message ends differently from what is expected of a plain number.
    EXPECT_TRUE(skipped[1].ends_with("that could not be resolved as the expected type")) << skipped[1];
}

TEST(PageTree, IntermediateNodesWithoutType) {
    // Node 3 has Kids but no Type: its pages are not lost as one "page".
    auto doc = open(tree_file("<< /Type /Pages /Kids [3 0 R 6 0 R] >>",
                              {"<< /Kids [4 0 R 5 0 R] /MediaBox [0 0 10 10] >>", "<< /Type /Page >>",
                               "<< /Type /Page >>", "<< /Type /Page >>"}));
    // Pages 4 and 5 from the untyped node and then page 6. Having Kids is enough for node 3 to be
    // walked as a node.
    ASSERT_EQ(doc.pages().len(), 3u);
    EXPECT_EQ(doc.pages()[0].media_box(), (Rect{0, 0, 10, 10}));
    // Page 6 stands beside node 3, not below it, so the node's MediaBox must not carry over to it
    // and the default applies.
    EXPECT_EQ(doc.pages()[2].media_box(), (Rect{0, 0, 612, 792}));
}

TEST(PageTree, DepthAndCycleStops) {
    {
        folivane_support::log::ScopedCapture cap;
        // 2 -> 3 -> 4 -> page 5, with a depth limit of 1: node 4 is too deep.
        auto doc = open(tree_file("<< /Type /Pages /Kids [3 0 R 6 0 R] >>",
                                  {"<< /Type /Pages /Kids [4 0 R] >>", "<< /Type /Pages /Kids [5 0 R] >>",
                                   "<< /Type /Page >>", "<< /Type /Page >>"}),
                        PdfLimits{1, PdfLimits::UNLIMITED, PdfLimits::UNLIMITED});
        // The limit ends just the branch that is too deep. Page 6, the root's second kid, is still
        // found.
        EXPECT_EQ(doc.pages().len(), 1u);
        EXPECT_TRUE(cap->contains("Page tree depth exceeds 1, stopping traversal"));
    }
    {
        folivane_support::log::ScopedCapture cap;
        // Node 3 lists node 3 again through a second path (4).
        auto doc = open(
            tree_file("<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
                      {"<< /Type /Pages /Kids [5 0 R] >>", "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page >>"}));
        // Page 5 is counted once. Node 3 is walked as the root's first kid and refused when node 4
        // leads to it again.
        EXPECT_EQ(doc.pages().len(), 1u);
        EXPECT_TRUE(cap->contains(
            "Page tree cycle detected at ObjectIdentifier { obj_number: 3, gen_number: 0 }, stopping traversal"));
    }
    {
        // A Pages node written directly in Kids is read as part of its
        // parent's object, which is no second visit of the parent (qpdf and
        // mutool read its pages too); the root it lists again is a cycle.
        folivane_support::log::ScopedCapture cap;
        auto doc = open(
            tree_file("<< /Type /Pages /Kids [3 0 R << /Type /Pages /Kids [3 0 R 2 0 R] >> << /Type /Page /N 2 >>] >>",
                      {"<< /Type /Page /N 1 >>"}));
        // Page 3 appears twice, once from the root and once from the direct node, and both count:
        // the cycle check refuses repeated nodes, not repeated pages. The direct page with N 2
        // follows, so the cycle does not cost the later kid.
        ASSERT_EQ(doc.pages().len(), 3u);
        EXPECT_EQ(doc.pages()[1].raw().get<int>("N"), 1);
        EXPECT_EQ(doc.pages()[2].raw().get<int>("N"), 2);
        // Any message that names a cycle will do here, whichever object it reports.
        bool cycle = false;
        for (const auto& r : cap->records()) cycle = cycle || r.message.find("cycle detected") != std::string::npos;
        EXPECT_TRUE(cycle);
    }
}

// An empty Kids array is a readable tree with no pages, unlike a root that has no Kids. The page
// object 3 in the file must therefore not be gathered up by a rebuild.
TEST(PageTree, EmptyKidsGiveNoPagesWithoutARebuild) {
    auto doc = open(tree_file("<< /Type /Pages /Kids [] /Count 0 >>", {"<< /Type /Page /Contents 4 0 R >>"}));
    EXPECT_EQ(doc.pages().len(), 0u);
    EXPECT_FALSE(doc.page_tree_rebuilt());
}

TEST(PageTree, TheRebuildTakesOnlyPlausiblePages) {
    // The root has no Kids. Among the objects: two real pages (one typed, one
    // untyped but with MediaBox), an annotation and a signature with Contents,
    // an untyped dictionary with Contents and nothing else.
    folivane_support::log::ScopedCapture cap;
    auto doc = open(tree_file("<< /Type /Pages >>", {
                                                        "<< /Type /Page /Contents 9 0 R >>",
                                                        "<< /Type /Annot /Subtype /Text /Contents (note) >>",
                                                        "<< /Type /Sig /Contents <00ff> /ByteRange [0 1 2 3] >>",
                                                        "<< /Contents 9 0 R /MediaBox [0 0 300 300] >>",
                                                        "<< /Contents (just a field value) /T (x) >>",
                                                        "<< /Subtype /Widget /Contents (w) /Rect [0 0 1 1] >>",
                                                    }));
    // Objects 3 and 6 remain. Contents alone is not enough, since annotations, signatures and form
    // fields have an entry of that name too. It takes a Page type or, as in object 6, a page
    // attribute such as MediaBox beside it.
    ASSERT_EQ(doc.pages().len(), 2u);
    EXPECT_TRUE(doc.page_tree_rebuilt());
    // The pages come in the order of their objects, so index 1 is the untyped object 6.
    EXPECT_EQ(doc.pages()[1].media_box(), (Rect{0, 0, 300, 300}));
}

// When the rebuild finds nothing either, opening fails as invalid instead of giving a document
// with no pages. A root with an empty Kids array, in contrast, does open with none.
TEST(PageTree, ARebuildWithoutPagesDoesNotOpen) {
    auto pdf = pdf::Pdf::open(fx::shared(tree_file("<< /Type /Pages >>", {"<< /Type /Annot /Contents (x) >>"})));
    ASSERT_FALSE(pdf.has_value());
    EXPECT_EQ(pdf.error(), pdf::LoadPdfError::invalid());
}

TEST(PageContent, StreamsArraysAndFailures) {
    // Pages 3 to 6 cover the forms of Contents: one stream, an array with a stream that fails to
    // decode, an array with bad entries, and a number. Object 7 is the good stream and object 8
    // the failing one, as zz is not hexadecimal.
    folivane_test::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>");
    b.add("<< /Type /Page /Contents 7 0 R >>");
    b.add("<< /Type /Page /Contents [8 0 R 7 0 R] >>");
    b.add("<< /Type /Page /Contents [7 0 R 12 99 0 R 7 0 R] >>");
    b.add("<< /Type /Page /Contents 42 >>");
    b.add_stream("/Filter /FlateDecode", folivane_test::flate("q 1 0 0 1 0 0 cm Q"));
    b.add_stream("/Filter /ASCIIHexDecode", "zz");
    b.trailer("/Root 1 0 R");
    folivane_support::log::ScopedCapture cap;
    auto doc = open(b.build());
    ASSERT_EQ(doc.pages().len(), 4u);
    // Collecting begins after the opening, so the codes below come from reading page contents
    // alone.
    Events events;
    EXPECT_EQ(as_text(*doc.pages()[0].page_stream()), "q 1 0 0 1 0 0 cm Q");
    // Streams from an array are each followed by a space, which keeps the last token of one from
    // running into the first of the next. Page 0 names its stream directly and gets no such space.
    EXPECT_EQ(as_text(*doc.pages()[1].page_stream()), "q 1 0 0 1 0 0 cm Q ") << "a failing stream is left out";
    EXPECT_EQ(as_text(*doc.pages()[2].page_stream()), "q 1 0 0 1 0 0 cm Q q 1 0 0 1 0 0 cm Q ")
        << "bad entries are passed over, the rest kept";
    // One event in total: the entries 12 and 99 0 R of page 2 share it, and the stream of page 1
    // that failed to decode adds none.
    EXPECT_EQ(events.codes(), std::vector<std::string_view>{"ARRAY_ENTRY_SKIPPED"});
    // A Contents of the wrong type gives no stream at all, which callers can tell apart from an
    // empty one.
    EXPECT_FALSE(doc.pages()[3].page_stream());
    EXPECT_TRUE(cap->contains("contents entry of page was neither stream nor array of streams"));

    // Computed once, the same bytes for every caller and thread.
    const auto* first = doc.pages()[0].page_stream()->data();
    std::vector<std::thread> threads;
    // The threads just count matches in an atomic, and the check is made once after they have
    // ended. Comparing addresses rather than bytes shows that the kept result is handed out, not
    // an equal copy.
    std::atomic<int> same{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (doc.pages()[0].page_stream()->data() == first) same.fetch_add(1);
        });
    // The joins must come before the count is read and before the document, which the threads use
    // by reference, goes away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(same.load(), 4);
}

TEST(PageContent, AnnotationsSkipBadEntries) {
    auto doc = open(tree_file("<< /Type /Pages /Kids [3 0 R] >>",
                              {"<< /Type /Page /Annots [4 0 R 5 5 0 R 88 0 R 6 0 R] >>", "<< /Subtype /Link >>",
                               "<< /Subtype /Text >>", "<< /Subtype /Widget >>"}));
    Events events;
    const auto annots = doc.pages()[0].annots();
    // The number 5 and the reference to the missing object 88 are dropped. Object 5 itself, named
    // right after the number, is kept.
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_EQ(events.codes(), std::vector<std::string_view>{"ARRAY_ENTRY_SKIPPED"});
    // The last annotation is object 6, so entries after the bad ones keep their order.
    EXPECT_EQ(annots[2].get<object::Name>("Subtype"), object::Name("Widget"));
}

TEST(PageContent, LinksWithoutAppearanceAreLeftOutOfTheAnnotationsThatMayShow) {
    // 4, 12, 13 and 14 plain links (4 with an AP only inside its action), 5 a
    // link with an appearance, 6 a link whose subtype is a reference, 7 a
    // link named twice (the last Subtype counts), 8 a text note, 9 an array,
    // 10 a widget whose last Subtype is Link, 11 a bare name, 40 missing;
    // then a direct link, which is read as before.
    auto doc =
        open(tree_file("<< /Type /Pages /Kids [3 0 R] >>",
                       {"<< /Type /Page /Annots [4 0 R 12 0 R 13 0 R 14 0 R 10 0 R 9 0 R 11 0 R 40 0 R 6 0 R "
                        "7 0 R 5 0 R 8 0 R << /Subtype /Link /N 15 >>] >>",
                        "<< /Subtype /Link /N 4 /A << /S /URI /AP (x) >> /Rect [0 0 1 1] >>",
                        "<< /Subtype /Link /N 5 /AP << /N 99 0 R >> >>", "<< /Subtype 30 0 R /N 6 >>",
                        "<< /Subtype /Link /Subtype /Square /N 7 >>", "<< /Subtype /Text /N 8 >>", "[/Subtype /Link]",
                        "<< /Subtype /Widget /Subtype /Link /N 10 >>", "/Link", "<< /Subtype /Link /N 12 >>",
                        "<< /Subtype /Link /N 13 >>", "<< /Subtype /Link /N 14 >>"}));
    // Events are collected from here on, so that the two readings of the annotations can be
    // compared without those of the opening.
    Events events;
    std::vector<int> all, shown;
    // An annotation without an N would show up as -1 in the list instead of going unnoticed.
    for (const auto& a : doc.pages()[0].annots()) all.push_back(a.get<int>("N").value_or(-1));
    // Taking the codes here empties the collection, so that the later comparison sees the second
    // reading's own events.
    const auto all_codes = events.codes();
    for (const auto& a : doc.pages()[0].annots_that_may_show()) shown.push_back(a.get<int>("N").value_or(-1));
    EXPECT_EQ(all, (std::vector<int>{4, 12, 13, 14, 10, 6, 7, 5, 8, 15}));
    // The links 4, 12, 13, 14 and 10 are gone. Link 4 goes because an AP inside its action is not
    // the annotation's own, and 10 because its last Subtype is Link. Link 5 stays on the strength
    // of having an AP, even though that names the missing object 99. Annotation 6 stays because
    // its Subtype does not read as Link, and the direct link 15 because it is not looked at
    // beforehand.
    EXPECT_EQ(shown, (std::vector<int>{6, 7, 5, 8, 15}));
    // The array, the name and the missing object are passed over as `annots`
    // passes them, with the same events.
    EXPECT_EQ(all_codes, std::vector<std::string_view>{"ARRAY_ENTRY_SKIPPED"});
    EXPECT_EQ(events.codes(), all_codes);

    // Past four glances that missed, more than found a link, the rest are
    // read as `annots` reads them: a link is then kept.
    auto fields = open(tree_file(
        "<< /Type /Pages /Kids [3 0 R] >>",
        {"<< /Type /Page /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>", "<< /Subtype /Link /N 4 >>",
         "<< /Subtype /Widget /N 5 >>", "<< /Subtype /Widget /N 6 >>", "<< /Subtype /Widget /N 7 >>",
         "<< /Subtype /Link /N 8 >>", "<< /Subtype /Widget /N 9 >>", "<< /Subtype /Link /N 10 >>"}));
    shown.clear();
    for (const auto& a : fields.pages()[0].annots_that_may_show()) shown.push_back(a.get<int>("N").value_or(-1));
    // Link 4 is found, 5, 6 and 7 miss, and link 8 is still left out with three misses. Widget 9
    // is the fourth miss against two links found, so the glances stop there and link 10 is read
    // and kept.
    EXPECT_EQ(shown, (std::vector<int>{5, 6, 7, 9, 10}));
}

TEST(PageGeometry, TransformsAndSizes) {
    auto doc = open(tree_file("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>",
                              {"<< /Type /Page /MediaBox [0 0 600 800] /CropBox [10 20 300 500] /Rotate 90 >>",
                               "<< /Type /Page /MediaBox [0 0 600 800] /CropBox [-10 20 300 900] >>",
                               "<< /Type /Page /MediaBox [0 0 0 800] >>"}));
    const auto& p = doc.pages()[0];
    const auto m = page::initial_transform(p, true);
    // The matrix is six numbers in PDF order: x' = m0 x + m2 y + m4 and y' = m1 x + m3 y + m5.
    auto apply = [&](double x, double y) { return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; };
    EXPECT_EQ(apply(10, 20), (std::pair<double, double>{0, 0}));
    // The crop box is 290 wide and 480 high, and the quarter turn swaps the sides. Its lower left
    // corner goes to the origin and its upper right corner to (480, 290), which is also the render
    // size.
    EXPECT_EQ(apply(300, 500), (std::pair<double, double>{480, 290}));
    EXPECT_EQ(p.render_size(), (std::pair<float, float>{480, 290}));

    // The eight cases agree with the table of device points.
    for (auto rotation : {0, 90, 180, 270}) {
        for (bool invert : {false, true}) {
            // The box starts at (5, 7), not at the origin, and has unequal sides, so a forgotten
            // offset or a swapped width and height changes the result.
            auto d = open(tree_file("<< /Type /Pages /Kids [3 0 R] >>",
                                    {fmt::format("<< /Type /Page /MediaBox [5 7 105 207] /Rotate {} >>", rotation)}));
            const auto t = page::initial_transform(d.pages()[0], invert);
            // u and v are the point's distances from the box's lower left corner. The point is
            // thus (35, 57) in page coordinates.
            const double W = 100, H = 200, u = 30, v = 50;
            const double x = 5 + u, y = 7 + v;
            const std::pair<double, double> got{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
            std::pair<double, double> want;
            // Inverting mirrors y within the height of the turned page, which is H at 0 and 180
            // and W at 90 and 270. At 90, for example, the point lands on (50, 70) without
            // inverting and on (50, 30) with it.
            switch (rotation) {
                case 0:
                    want = invert ? std::pair{u, H - v} : std::pair{u, v};
                    break;
                case 90:
                    want = invert ? std::pair{v, u} : std::pair{v, W - u};
                    break;
                case 180:
                    want = invert ? std::pair{W - u, v} : std::pair{W - u, H - v};
                    break;
                default:
                    want = invert ? std::pair{H - v, W - u} : std::pair{H - v, u};
                    break;
            }
            // The expected points are compared with a small tolerance, as the transform is worked
            // out in floating point.
            EXPECT_NEAR(got.first, want.first, 1e-9) << rotation << " " << invert;
            EXPECT_NEAR(got.second, want.second, 1e-9) << rotation << " " << invert;
        }
    }

    // The box [-10 20 300 900] cut to [0 0 600 800] leaves [0 20 300 800].
    EXPECT_EQ(doc.pages()[1].effective_box(), (Rect{0, 20, 300, 800}))
        << "a crop box reaching out is cut to the media box";
    // A box without area cannot give a page size, so the default of 612 by 792 takes its place.
    EXPECT_EQ(doc.pages()[2].base_size(), (std::pair<float, float>{612, 792})) << "a zero-width box";
}

TEST(DeferredPages, SoundCountsDeferTheWalkAndGiveTheSamePages) {
    // Root 2 counts 4: node 3 with two pages (its Count equals its kids, so
    // they are not read), page 6, and node 7 whose one kid is a node itself.
    const std::vector<std::string> objects = {
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 10 10] >>",
        "<< /Type /Page /N 1 >>",
        "<< /Type /Page /N 2 /Rotate 90 >>",
        "<< /Type /Page /N 3 >>",
        "<< /Type /Pages /Count 1 /Kids [8 0 R] >>",
        "<< /Type /Pages /Count 1 /Kids [9 0 R] /Rotate 180 >>",
        "<< /Type /Page /N 4 >>",
    };
    // The two files differ in the root's Count alone. Without it the tree is walked on opening,
    // which gives the pages that the deferred list is held against.
    const std::string counted = tree_file("<< /Type /Pages /Count 4 /Kids [3 0 R 6 0 R 7 0 R] >>", objects);
    const std::string uncounted = tree_file("<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] >>", objects);
    Events events;
    auto lazy = open(counted);
    auto eager = open(uncounted);
    EXPECT_TRUE(lazy.pages().deferred());
    EXPECT_FALSE(eager.pages().deferred());
    // The deferred state is checked after each kind of access in turn: asking for the length and
    // for single pages must leave the list deferred, and asking for the whole list must end it.
    // Another order of these calls would prove less.
    ASSERT_EQ(lazy.pages().len(), 4u);
    EXPECT_TRUE(lazy.pages().deferred()) << "counting read the pages";
    EXPECT_FALSE(lazy.page_tree_rebuilt());
    ASSERT_EQ(eager.pages().len(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // N numbers the pages in reading order. Objects 4, 5, 6 and 9 come out as 1 to 4 although
        // they hang at different depths.
        EXPECT_EQ(lazy.pages()[i].raw().get<int>("N"), static_cast<int>(i + 1));
        EXPECT_EQ(lazy.pages()[i].media_box(), eager.pages()[i].media_box());
        EXPECT_EQ(lazy.pages()[i].rotation(), eager.pages()[i].rotation());
    }
    EXPECT_TRUE(lazy.pages().deferred()) << "one page at a time read the whole list";
    EXPECT_EQ(lazy.pages()[1].rotation(), Rotation::Rotate90);
    // Page 9 has no Rotate and takes the 180 of node 8, two levels below the root.
    EXPECT_EQ(lazy.pages()[3].rotation(), Rotation::Rotate180);
    ASSERT_EQ(lazy.pages().pages().size(), 4u);
    EXPECT_FALSE(lazy.pages().deferred());
    // Single access must still give the same page once the whole list has been read.
    EXPECT_EQ(lazy.pages()[3].rotation(), Rotation::Rotate180);
    // Counting and both ways of reading raise no event on a tree that is in order.
    EXPECT_TRUE(events.codes().empty());
}

TEST(DeferredPages, OnePageReadAloneIsThePageOfTheWholeList) {
    // Each tree's counts hold, so its pages are read on first access. A page
    // asked for alone must be the whole list's page at that place, with the
    // same diagnostics, whatever the tree hides below a node that counts its
    // kids as pages: a kid that is no page, a kid that is a node, a cycle.
    struct Case {
        // A tree given by its root and the objects from 3 on, with a name for the failure
        // messages.
        const char* name;
        std::string root;
        std::vector<std::string> objects;
    };
    // In each tree the Count of a node agrees with what can be told without reading its leaves, so
    // the list is deferred. The leaf that is a node really brings two pages, which makes four
    // where the root says three, and the number and the cycle leave two real pages out of three.
    const Case cases[] = {
        {"nested, inherited",
         "<< /Type /Pages /Count 4 /Kids [3 0 R 6 0 R 7 0 R] /Rotate 90 >>",
         {"<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 10 10] >>", "<< /Type /Page /N 1 >>",
          "<< /Type /Page /N 2 /Rotate 270 >>", "<< /Type /Page /N 3 >>", "<< /Type /Pages /Count 1 /Kids [8 0 R] >>",
          "<< /Type /Pages /Count 1 /Kids [9 0 R] /CropBox [1 1 5 5] >>", "<< /Type /Page /N 4 >>"}},
        {"a leaf that is no page",
         "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>",
         {"<< /Type /Page /N 1 >>", "7", "<< /Type /Page /N 3 >>"}},
        {"a leaf that is a node",
         "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>",
         {"<< /Type /Page /N 1 >>", "<< /Type /Pages /Count 2 /Kids [6 0 R 7 0 R] >>", "<< /Type /Page /N 5 >>",
          "<< /Type /Page /N 2 >>", "<< /Type /Page /N 3 >>"}},
        {"a leaf that leads back to the root",
         "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>",
         {"<< /Type /Page /N 1 >>", "<< /Type /Pages /Count 1 /Kids [2 0 R] >>", "<< /Type /Page /N 3 >>"}},
    };
    // Joins the messages in the order they were logged, one per line, so that two logs can be
    // compared as text.
    auto messages = [](const folivane_support::log::CapturingSink& sink) {
        std::string out;
        for (const auto& record : sink.records()) out += record.message + "\n";
        return out;
    };
    for (const auto& c : cases) {
        const std::string file = tree_file(c.root, c.objects);
        // Each tree promises at least three pages, so these positions exist in all of them.
        for (std::size_t at = 0; at < 3; ++at) {
            // The whole list first, then the same page alone in a fresh
            // open, each with its diagnostics.
            std::vector<std::string_view> whole_codes, alone_codes;
            std::string whole_log, alone_log;
            // Two separate openings for every position, since any read changes the state of a
            // list. They are made outside the captures below, which then hold what reading the
            // pages reports and nothing from the opening.
            auto whole = open(file);
            auto alone = open(file);
            ASSERT_TRUE(whole.pages().deferred()) << c.name;
            ASSERT_TRUE(alone.pages().deferred()) << c.name;
            {
                // The capture and the events end with this block, so the whole list's diagnostics
                // do not mix with those of the page read alone.
                folivane_support::log::ScopedCapture cap;
                Events events;
                (void)whole.pages().pages();
                whole_codes = events.codes();
                whole_log = messages(cap.sink());
            }
            const page::Page* page = nullptr;
            {
                folivane_support::log::ScopedCapture cap;
                Events events;
                // The address is kept, because a caller may hold on to a page while others are
                // being read. Reading further pages must not move it.
                page = &alone.pages()[at];
                // Asked again, and after a page further on.
                (void)alone.pages()[std::min<std::size_t>(at + 1, alone.pages().len() - 1)];
                // For the last page of a three-page tree the step ahead is cut back to the same
                // page. Otherwise the next page has been read by now.
                EXPECT_EQ(&alone.pages()[at], page) << c.name << " page " << at << " moved";
                alone_codes = events.codes();
                alone_log = messages(cap.sink());
            }
            const page::Page& want = whole.pages()[at];
            EXPECT_EQ(page->raw().get<int>("N"), want.raw().get<int>("N")) << c.name << " page " << at;
            EXPECT_EQ(page->media_box(), want.media_box()) << c.name << " page " << at;
            EXPECT_EQ(page->crop_box(), want.crop_box()) << c.name << " page " << at;
            EXPECT_EQ(page->rotation(), want.rotation()) << c.name << " page " << at;
            // Reading every page after a page alone tells what the whole
            // list told, once.
            {
                // The second document now reads the rest. Its codes and messages are added to
                // those of the single read, so the sum can be held against one reading of the
                // whole list.
                folivane_support::log::ScopedCapture cap;
                Events events;
                (void)alone.pages().pages();
                for (auto code : events.codes()) alone_codes.push_back(code);
                alone_log += messages(cap.sink());
            }
            // The order in which events come up may differ between the two ways of reading, so the
            // codes are sorted. Repeats are kept: an event raised once by the whole list and twice
            // in parts would still fail.
            std::sort(whole_codes.begin(), whole_codes.end());
            std::sort(alone_codes.begin(), alone_codes.end());
            EXPECT_EQ(alone_codes, whole_codes) << c.name << " page " << at;
            // A part read that met damage is thrown away and the whole list
            // read instead: what the object reader logged on the way may
            // then be logged once more, but nothing else.
            auto lines = [](const std::string& log) {
                std::set<std::string> out;
                std::size_t start = 0;
                // Each message ends in a line break, so the last one is found too and an empty log
                // gives an empty set.
                for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
                    out.insert(log.substr(start, end - start));
                return out;
            };
            EXPECT_EQ(lines(alone_log), lines(whole_log)) << c.name << " page " << at;
            // These two trees have no damaged entry, so nothing is thrown away and read again, and
            // the logs must agree in order and number as well.
            if (std::string(c.name) == "nested, inherited" || std::string(c.name) == "a leaf that is a node") {
                EXPECT_EQ(alone_log, whole_log) << c.name << " page " << at;
            }
        }
    }
}

TEST(DeferredPages, AWalkTakenUpAgainGivesThePagesOfTheWholeList) {
    // Three levels, attributes inherited at each, so that the walk stops (at
    // pages 1, 2, 4 and 8 when read in order) inside nodes at every depth and
    // must go on with what each node above gave.
    // Root 2: [3 (node, MediaBox) 4 (page) 5 (node, Rotate)]
    // 3: [6 (node, CropBox) 7 (page)]; 6: [8 9 10 (pages)]
    // 5: [11 (node, Rotate 270) 12 (page) 13 (node)]; 11: [14 15]; 13: [16 17 18]
    const std::vector<std::string> objects = {
        "<< /Type /Pages /Count 4 /Kids [6 0 R 7 0 R] /MediaBox [0 0 100 200] >>",
        "<< /Type /Page /N 5 >>",
        "<< /Type /Pages /Count 6 /Kids [11 0 R 12 0 R 13 0 R] /Rotate 90 >>",
        "<< /Type /Pages /Count 3 /Kids [8 0 R 9 0 R 10 0 R] /CropBox [1 2 30 40] >>",
        "<< /Type /Page /N 4 >>",
        "<< /Type /Page /N 1 >>",
        "<< /Type /Page /N 2 /Rotate 180 >>",
        "<< /Type /Page /N 3 >>",
        "<< /Type /Pages /Count 2 /Kids [14 0 R 15 0 R] /Rotate 270 /MediaBox [0 0 7 9] >>",
        "<< /Type /Page /N 8 >>",
        "<< /Type /Pages /Count 3 /Kids [16 0 R 17 0 R 18 0 R] >>",
        "<< /Type /Page /N 6 >>",
        "<< /Type /Page /N 7 /CropBox [0 0 5 5] >>",
        "<< /Type /Page /N 9 >>",
        "<< /Type /Page /N 10 >>",
        "<< /Type /Page /N 11 /Rotate 0 >>",
    };
    // The counts hold at every level: 4 + 1 + 6 = 11 at the root, 3 + 1 = 4 in node 3 and 2 + 1 +
    // 3 = 6 in node 5.
    const std::string file = tree_file("<< /Type /Pages /Count 11 /Kids [3 0 R 4 0 R 5 0 R] >>", objects);
    auto whole = open(file);
    // Reading this list in full up front makes it the reference, walked in one go without stops.
    ASSERT_EQ(whole.pages().pages().size(), 11u);
    // The orders cover reading straight through, jumping to the last page at once, going back to
    // pages already passed, asking for the same page twice in a row, and starting in the middle.
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10}, {5, 0, 6, 3, 10}, {2, 2, 7, 1, 9}, {3, 4, 8}};
    for (const auto& order : orders) {
        Events events;
        // Each order gets its own opening, so that no pages read for an earlier order are already
        // at hand.
        auto lazy = open(file);
        ASSERT_TRUE(lazy.pages().deferred());
        // The address of each page when it was first given out, null until then. It comes into
        // play when an order repeats a page, as 2, 2, 7, 1, 9 does.
        std::vector<const page::Page*> seen(11, nullptr);
        for (std::size_t at : order) {
            const page::Page& page = lazy.pages()[at];
            const page::Page& want = whole.pages()[at];
            const std::string where = fmt::format("page {} of order {}", at, fmt::join(order, ","));
            EXPECT_EQ(page.raw().get<int>("N"), static_cast<int>(at + 1)) << where;
            EXPECT_EQ(page.media_box(), want.media_box()) << where;
            EXPECT_EQ(page.crop_box(), want.crop_box()) << where;
            EXPECT_EQ(page.rotation(), want.rotation()) << where;
            if (seen[at] != nullptr) {
                EXPECT_EQ(seen[at], &page) << where << " moved";
            }
            seen[at] = &page;
        }
        // Even the first order, which asks for every page, leaves the list deferred. Just a call
        // for the whole list changes that.
        EXPECT_TRUE(lazy.pages().deferred()) << "reading pages one at a time read the whole list";
        EXPECT_TRUE(events.codes().empty());
    }
}

TEST(DeferredPages, TreesWhoseCountsDoNotHoldAreWalkedAtOnce) {
    // The last field is the number of pages the walk really finds, which the length must give
    // whatever Count says.
    struct Case {
        const char* name;
        std::string root;
        std::vector<std::string> objects;
        std::size_t pages;
    };
    const std::string page = "<< /Type /Page >>";
    // Each tree has one reason not to be trusted by its counts, and some have a right total all
    // the same: with the wrong inner count, the root's 3 is the true number, but node 3 claims 3
    // for its two kids. A missing, repeated or direct kid is also enough, even where Count equals
    // the number of kids. In the last case Count and kids disagree, so the kid that is a number is
    // noticed on opening.
    const Case cases[] = {
        {"count too high", "<< /Type /Pages /Count 5 /Kids [3 0 R 4 0 R] >>", {page, page}, 2},
        {"count too low", "<< /Type /Pages /Count 1 /Kids [3 0 R 4 0 R] >>", {page, page}, 2},
        {"count missing", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", {page, page}, 2},
        {"negative count", "<< /Type /Pages /Count -2 /Kids [3 0 R 4 0 R] >>", {page, page}, 2},
        {"root not typed", "<< /Count 2 /Kids [3 0 R 4 0 R] >>", {page, page}, 2},
        {"kid missing", "<< /Type /Pages /Count 2 /Kids [3 0 R 40 0 R] >>", {page, page}, 1},
        {"kid twice", "<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>", {page}, 2},
        {"direct kid", "<< /Type /Pages /Count 2 /Kids [3 0 R << /Type /Page >>] >>", {page}, 2},
        {"kids by reference", "<< /Type /Pages /Count 2 /Kids 3 0 R >>", {"[4 0 R 5 0 R]", page, page}, 2},
        {"inner count wrong",
         "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>",
         {"<< /Type /Pages /Count 3 /Kids [5 0 R 6 0 R] >>", page, page, page},
         3},
        {"kid is no dictionary", "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>", {"7", page}, 1},
    };
    for (const auto& c : cases) {
        auto doc = open(tree_file(c.root, c.objects));
        // Checked before the pages are asked for, since that would end the deferral and hide
        // whether there had been one.
        EXPECT_FALSE(doc.pages().deferred()) << c.name;
        EXPECT_EQ(doc.pages().len(), c.pages) << c.name;
        EXPECT_EQ(doc.pages().pages().size(), c.pages) << c.name;
        // A wrong count is no damage to the tree itself: the walk from the root suffices and the
        // rebuild from all objects is not used.
        EXPECT_FALSE(doc.page_tree_rebuilt()) << c.name;
    }
}

TEST(DeferredPages, ALeafThatIsNoPageKeepsThePromisedLength) {
    // Node 2 counts its two kids as pages without reading them; kid 4 turns
    // out to be a number when the pages are first read. The count callers
    // have seen stays, with an empty page in its place, and the walk's own
    // diagnostics come then.
    auto doc = open(tree_file("<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", {"<< /Type /Page /N 1 >>", "7"}));
    ASSERT_TRUE(doc.pages().deferred());
    ASSERT_EQ(doc.pages().len(), 2u);
    // The capture starts after the length was asked for, so the messages found below must come
    // from the first reading of the pages.
    folivane_support::log::ScopedCapture cap;
    Events events;
    ASSERT_EQ(doc.pages().pages().size(), 2u);
    EXPECT_EQ(doc.pages()[0].raw().get<int>("N"), 1);
    EXPECT_TRUE(doc.pages()[1].raw().is_empty());
    EXPECT_EQ(doc.pages()[1].media_box(), (Rect{0, 0, 612, 792}));
    EXPECT_TRUE(cap->contains("Page tree gave 1 page where its counts gave 2"));
    EXPECT_EQ(events.codes(), std::vector<std::string_view>{"ARRAY_ENTRY_SKIPPED"});
}

TEST(DeferredPages, CountingKeepsTheCallersEvents) {
    leniency::start_collecting();
    // An event raised before the opening stands for what a caller has gathered so far. Counting
    // the pages must neither swallow it nor add its own, and must leave collecting switched on.
    leniency::emit(leniency::FLATE_BAD_BLOCK);
    auto doc = open(tree_file("<< /Type /Pages /Count 1 /Kids [3 0 R] >>", {"<< /Type /Page >>"}));
    EXPECT_TRUE(doc.pages().deferred());
    EXPECT_TRUE(leniency::is_collecting());
    const auto events = leniency::take_collected();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "FLATE_BAD_BLOCK");
}

TEST(DeferredPages, FirstAccessFromManyThreadsWalksOnce) {
    std::vector<std::string> objects;
    std::string kids;
    for (int n = 0; n < 8; ++n) {
        std::string leaves;
        for (int p = 0; p < 25; ++p) {
            // Objects 1 and 2 are catalog and root, 3 to 10 the eight nodes, and the pages start
            // at 11. Node n = 1 thus begins with page object 36, and the last page is object 210.
            const int id = 3 + 8 + n * 25 + p;
            leaves += fmt::format("{} 0 R ", id);
        }
        objects.push_back("<< /Type /Pages /Count 25 /Kids [" + leaves + "] >>");
        kids += fmt::format("{} 0 R ", 3 + n);
    }
    // The pages go in after the eight nodes, which is what the numbers worked out above count on.
    // N is the page's position in the list, from 0 to 199.
    for (int i = 0; i < 200; ++i) objects.push_back(fmt::format("<< /Type /Page /N {} >>", i));
    auto doc = open(tree_file("<< /Type /Pages /Count 200 /Kids [" + kids + "] >>", objects));
    ASSERT_TRUE(doc.pages().deferred());
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes to its own element, so no lock is needed, and a
    // failure tells which thread saw it.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < doc.pages().len(); ++i) {
                // 7 and 200 have no common factor, so each thread reaches every page once, in
                // steps of 7 that wrap around. The start is shifted by 31 per thread (thread 1
                // begins with 31, 38, 45), so the threads ask for different pages at the same
                // time.
                const std::size_t at = (i * 7 + static_cast<std::size_t>(t) * 31) % doc.pages().len();
                if (doc.pages()[at].raw().get<int>("N") != static_cast<int>(at)) ++bad[t];
            }
            // The whole list is asked for while other threads may still be reading single pages.
            // Two calls must give the same object, not a list built again.
            const auto& list = doc.pages().pages();
            if (list.size() != 200 || &list != &doc.pages().pages()) ++bad[t];
        });
    }
    // All threads must have ended before their counters are read.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace page_test
