/*
 * Checks the PPTX writer at two levels: the XML parts its free functions return, and whole
 * packages built by PptxWriter and read back with the external unzip tool. Package tests send
 * slides through package(), put the bytes on disk with Unzipped, then compare entry names, entry
 * contents and attributes picked out by attribute_values. Expected lists are ordered, so a part,
 * relationship or attribute that moves fails a test just as a missing one does. The package tests
 * skip themselves where unzip is not installed; the part tests need no tool.
 */
#include "pdf_pptx/writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_support/xml.hpp"
#include "folivane_test/peer_tools.hpp"

namespace pptx_writer_test {

using pdf_pptx::writer::PptxImage;
using pdf_pptx::writer::PptxWriter;
using pdf_pptx::writer::SlideData;
namespace xml = folivane_support::xml;
namespace writer = pdf_pptx::writer;

// Ends in a line feed because the writer puts the root element on its own line; the comparisons
// below are byte for byte.
constexpr const char* HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Attribute order and the single spaces between the declarations matter here, since this text is
// compared as a string and not as parsed XML.
constexpr const char* PRESENTATION_NS =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The data is 64 copies of one byte, so it is no real JPEG or PNG: these tests hold only while the
// writer stores image bytes without decoding them. A different fill per image lets a test tell
// which image ended up in which entry.
PptxImage image(std::string content_type, std::string name, std::uint8_t fill) {
    return PptxImage{std::vector<std::uint8_t>(64, fill), std::move(content_type), std::move(name), 30, 20, {}};
}

// Uses EXPECT and not ASSERT because a gtest ASSERT returns without a value and cannot stand in a
// function that returns one. After a failed finish the test is already marked failed and the
// caller gets an empty vector.
std::vector<std::uint8_t> package(const std::vector<SlideData>& slides) {
    PptxWriter w;
    EXPECT_TRUE(w.begin().has_value());
    for (const auto& s : slides) EXPECT_TRUE(w.add_slide(s).has_value());
    // finish is called on an rvalue, which uses the writer up; each call of package therefore
    // starts from a fresh one.
    auto bytes = std::move(w).finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The package on disk with its entry names as unzip lists them.
class Unzipped {
public:
    explicit Unzipped(const std::vector<std::uint8_t>& bytes) : dir_("pptx-package") {
        folivane_test::write_file(path(), std::string(bytes.begin(), bytes.end()));
    }
    std::string path() const { return dir_.file("p.pptx").string(); }
    // Names come in the order of the archive's directory, which the order checks below rely on.
    // The exit status is not looked at: a run that prints nothing gives an empty list, which then
    // fails the caller's comparison.
    std::vector<std::string> names() const {
        const auto listed = folivane_test::run_tool("unzip -Z1 " + path(), folivane_test::Stderr::Discard);
        std::vector<std::string> out;
        std::size_t at = 0;
        // Each name ends at a line feed, and text after the last one is dropped. For "a\nbc\n" the
        // first find gives 1 and the name "a", at becomes 2, the next find gives 4 and substr(2,
        // 2) is "bc".
        for (auto nl = listed.output.find('\n'); nl != std::string::npos; nl = listed.output.find('\n', at)) {
            out.push_back(listed.output.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    // Gives the entry's raw bytes from unzip's standard output; stderr is discarded so that
    // messages cannot mix with them.
    std::string entry(std::string name) const {
        // unzip reads its member arguments as wildcard patterns, where plain brackets would mean
        // one character out of a set. The backslashes make them literal, and the single quotes in
        // the command keep the shell from taking the backslashes away.
        if (name == "[Content_Types].xml") name = "\\[Content_Types\\].xml";
        return folivane_test::run_tool(fmt::format("unzip -p {} '{}'", path(), name), folivane_test::Stderr::Discard)
            .output;
    }

private:
    folivane_test::TempDir dir_;
};

// Values come in document order, matched by local name, so the namespace prefix plays no part.
// Elements lacking the attribute are skipped, so the results for two attributes line up by index
// only when every such element carries both.
std::vector<std::string> attribute_values(const std::string& part, std::string_view element, std::string_view attr) {
    auto doc = xml::parse(part);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text()) << part;
    std::vector<std::string> out;
    // The failure is already recorded above; returning here keeps the loop from dereferencing a
    // result that holds no document.
    if (!doc) return out;
    for (const auto& node : doc->root().subtree())
        if (node.is_element() && node.local_name() == element)
            if (auto v = node.attribute(attr)) out.emplace_back(*v);
    return out;
}

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a helper
// function it would leave only the helper and the test would run on.
#define REQUIRE_UNZIP() \
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing"

TEST(PptxParts, PresentationListsTheSlides) {
    // With no slides the sldIdLst element is still written, open and empty, and the master keeps
    // rId1.
    EXPECT_EQ(*writer::write_presentation(0), std::string(HEAD) + "<p:presentation " + PRESENTATION_NS +
                                                  ">\n"
                                                  "  <p:sldMasterIdLst>\n"
                                                  "    <p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>\n"
                                                  "  </p:sldMasterIdLst>\n"
                                                  "  <p:sldIdLst>\n"
                                                  "  </p:sldIdLst>\n"
                                                  "  <p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>\n"
                                                  "  <p:notesSz cx=\"6858000\" cy=\"9144000\"/>\n"
                                                  "</p:presentation>");
    const std::string three = *writer::write_presentation(3);
    // Slide ids count up from 256, the lowest the format allows. Relationship ids run one ahead of
    // the slide number because rId1 is the master: slide 3 has id 256 + 2 = 258 and rId4.
    EXPECT_EQ(attribute_values(three, "sldId", "id"), (std::vector<std::string>{"256", "257", "258"}));
    EXPECT_NE(three.find("<p:sldId id=\"258\" r:id=\"rId4\"/>"), std::string::npos);
    const std::string rels = *writer::write_presentation_rels_inc(3);
    EXPECT_EQ(attribute_values(rels, "Relationship", "Id"), (std::vector<std::string>{"rId1", "rId2", "rId3", "rId4"}));
    EXPECT_EQ(attribute_values(rels, "Relationship", "Target"),
              (std::vector<std::string>{"slideMasters/slideMaster1.xml", "slides/slide1.xml", "slides/slide2.xml",
                                        "slides/slide3.xml"}));
}

TEST(PptxParts, MasterHasItsColourMapAndTheme) {
    const std::string master = *writer::write_slide_master();
    auto doc = xml::parse(master);
    ASSERT_TRUE(doc.has_value());
    const auto children = doc->root_element().child_elements();
    std::vector<std::string> order;
    for (const auto& c : children) order.emplace_back(c.local_name());
    // The schema fixes this sequence of children, and the index 1 used for the colour map below
    // depends on it.
    EXPECT_EQ(order, (std::vector<std::string>{"cSld", "clrMap", "sldLayoutIdLst"}));
    std::vector<std::string> map;
    for (const auto& a : children[1].attributes()) map.push_back(fmt::format("{}={}", a.local_name, a.value));
    EXPECT_EQ(map, (std::vector<std::string>{"bg1=lt1", "tx1=dk1", "bg2=lt2", "tx2=dk2", "accent1=accent1",
                                             "accent2=accent2", "accent3=accent3", "accent4=accent4", "accent5=accent5",
                                             "accent6=accent6", "hlink=hlink", "folHlink=folHlink"}));
    // Master and layout ids share one number space, so the layout takes the value after the
    // master's 2147483648.
    EXPECT_NE(master.find("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"), std::string::npos);
    const std::string rels = *writer::write_slide_master_rels();
    EXPECT_EQ(attribute_values(rels, "Relationship", "Target"),
              (std::vector<std::string>{"../slideLayouts/slideLayout1.xml", "../theme/theme1.xml"}));
    // Index 1 is the theme, matching the second target in the list above.
    EXPECT_EQ(attribute_values(rels, "Relationship", "Type")[1],
              "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme");
    // The theme's lists each hold the three styles the schema asks for.
    const std::string theme = *writer::write_theme();
    auto t = xml::parse(theme);
    ASSERT_TRUE(t.has_value());
    for (const char* list : {"fillStyleLst", "lnStyleLst", "effectStyleLst", "bgFillStyleLst"}) {
        for (const auto& node : t->root().subtree()) {
            if (node.is_element() && node.local_name() == list) {
                EXPECT_EQ(node.child_elements().size(), 3u) << list;
            }
        }
    }
    std::vector<std::string> colours;
    for (const auto& node : t->root().subtree())
        if (node.is_element() && node.local_name() == "clrScheme")
            for (const auto& c : node.child_elements()) colours.emplace_back(c.local_name());
    EXPECT_EQ(colours, (std::vector<std::string>{"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                                                 "accent5", "accent6", "hlink", "folHlink"}));
    EXPECT_TRUE(theme.starts_with(HEAD));
}

TEST(PptxPackage, NoPagesGiveTheFixedAndFinalPartsOnly) {
    REQUIRE_UNZIP();
    const Unzipped p(package({}));
    // The first six entries do not depend on the slides. The last three do, as they list them, and
    // so they close the archive; slides go in between.
    EXPECT_EQ(p.names(), (std::vector<std::string>{
                             "_rels/.rels", "ppt/slideMasters/slideMaster1.xml",
                             "ppt/slideMasters/_rels/slideMaster1.xml.rels", "ppt/theme/theme1.xml",
                             "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                             "[Content_Types].xml", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"}));
    const std::string types = p.entry("[Content_Types].xml");
    EXPECT_EQ(attribute_values(types, "Default", "Extension"), (std::vector<std::string>{"rels", "xml"}));
    EXPECT_EQ(attribute_values(types, "Override", "PartName"),
              (std::vector<std::string>{"/ppt/presentation.xml", "/ppt/slideMasters/slideMaster1.xml",
                                        "/ppt/theme/theme1.xml", "/ppt/slideLayouts/slideLayout1.xml"}));
    EXPECT_EQ(attribute_values(p.entry("ppt/_rels/presentation.xml.rels"), "Relationship", "Id"),
              (std::vector<std::string>{"rId1"}));
    // The packaged part must equal what the free function returns for the same slide count, so the
    // exact text checked in PresentationListsTheSlides holds for the package too.
    EXPECT_EQ(p.entry("ppt/presentation.xml"), *writer::write_presentation(0));
    EXPECT_EQ(attribute_values(p.entry("_rels/.rels"), "Relationship", "Target"),
              (std::vector<std::string>{"ppt/presentation.xml"}));
    EXPECT_EQ(attribute_values(p.entry("ppt/slideLayouts/slideLayout1.xml"), "sldLayout", "type"),
              (std::vector<std::string>{"blank"}));
}

TEST(PptxPackage, SlidesAndTheirMediaFollowEachOther) {
    REQUIRE_UNZIP();
    SlideData first, second;
    // Image numbers run on across slides, since all media share the one ppt/media folder.
    first.images = {image("image/jpeg", "image0.jpeg", 1), image("image/png", "image1.png", 2)};
    second.images = {image("image/png", "image2.png", 3)};
    const auto bytes = package({first, second});
    const Unzipped p(bytes);
    const auto names = p.names();
    // Nine parts of an empty package, four for the first slide (slide, rels, two images) and three
    // for the second make 16. ASSERT stops the test here because the iterators and index below
    // would otherwise run past a shorter list.
    ASSERT_EQ(names.size(), 16u);
    // Positions 6 to 11 start right after the six leading parts; each slide is followed by its
    // rels and then its own media.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.begin() + 12),
              (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels",
                                        "ppt/media/image0.jpeg", "ppt/media/image1.png", "ppt/slides/slide2.xml",
                                        "ppt/slides/_rels/slide2.xml.rels"}));
    EXPECT_EQ(names[12], "ppt/media/image2.png");
    EXPECT_EQ(names.back(), "ppt/_rels/presentation.xml.rels");
    const std::string rels = p.entry("ppt/slides/_rels/slide2.xml.rels");
    EXPECT_EQ(attribute_values(rels, "Relationship", "Id"), (std::vector<std::string>{"rId1", "rId2"}));
    EXPECT_EQ(attribute_values(rels, "Relationship", "Target"),
              (std::vector<std::string>{"../slideLayouts/slideLayout1.xml", "../media/image2.png"}));
    EXPECT_EQ(
        attribute_values(p.entry("ppt/slides/_rels/slide1.xml.rels"), "Relationship", "Target"),
        (std::vector<std::string>{"../slideLayouts/slideLayout1.xml", "../media/image0.jpeg", "../media/image1.png"}));
    EXPECT_EQ(p.entry("ppt/media/image1.png"), std::string(64, '\x02')) << "media bytes as given";
    const std::string types = p.entry("[Content_Types].xml");
    // An extension is declared once however many images use it: png occurs on both slides but is
    // listed a single time.
    EXPECT_EQ(attribute_values(types, "Default", "Extension"),
              (std::vector<std::string>{"rels", "xml", "jpeg", "png"}));
    EXPECT_EQ(attribute_values(types, "Default", "ContentType")[2], "image/jpeg");
    EXPECT_EQ(attribute_values(types, "Override", "PartName").back(), "/ppt/slides/slide2.xml");
    // Equal slides give equal bytes, whichever extension came first.
    EXPECT_EQ(package({first, second}), bytes);
    // Here the png is added before the jpeg, yet the expected list is the same as above, so the
    // declarations do not follow the order of arrival.
    SlideData png_first;
    png_first.images = {image("image/png", "image0.png", 1), image("image/jpeg", "image1.jpeg", 2)};
    const Unzipped q(package({png_first}));
    EXPECT_EQ(attribute_values(q.entry("[Content_Types].xml"), "Default", "Extension"),
              (std::vector<std::string>{"rels", "xml", "jpeg", "png"}));
}

TEST(PptxPackage, ManyEntriesTakeZip64) {
    REQUIRE_UNZIP();
    // 400 slides of 200 image tiles each: 80,815 entries, past the 65,535 of
    // a plain archive.
    PptxWriter w;
    ASSERT_TRUE(w.begin().has_value());
    // Counts across all slides, giving image0.png to image79999.png; restarting it per slide would
    // repeat entry names.
    std::uint64_t k = 0;
    for (int s = 0; s < 400; ++s) {
        SlideData slide;
        for (int i = 0; i < 200; ++i) slide.images.push_back(image("image/png", fmt::format("image{}.png", k++), 7));
        ASSERT_TRUE(w.add_slide(slide).has_value());
    }
    auto bytes = std::move(w).finish();
    ASSERT_TRUE(bytes.has_value());
    const Unzipped p(*bytes);
    // The -t option extracts every entry in memory and checks its CRC, so this covers the data as
    // well as the directory. Stderr is merged so that a failure message shows what unzip
    // complained about.
    const auto test = folivane_test::run_tool("unzip -tq " + p.path(), folivane_test::Stderr::Merge);
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
    // Each slide brings 202 entries (slide, rels, 200 images), and 9 is the entry count of a
    // package without slides.
    EXPECT_EQ(p.names().size(), 9u + 400u * 202u);
}

}  // namespace pptx_writer_test
