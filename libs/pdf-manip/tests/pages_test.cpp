/*
 * Exercises page operations on small documents built in memory: inserting, merging, extracting,
 * splitting, deleting and rotating pages, and renumbering references. Most tests load a document
 * whose pages each show a known word, run one operation, then read the words back in page order
 * and recount the page tree. Refused requests are checked for their exact message and, where the
 * document is edited in place, for leaving its objects as they were. Privacy tests plant marker
 * words on one page and search the result for them in memory and in the saved bytes. Where outside
 * PDF tools are installed, they give a second reading of the saved files.
 */
#include "pdf_manip/pages.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helpers.hpp"

namespace pages_test {

namespace {

using namespace manip_test;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
namespace pages = pdf_manip::pages;

// Copies the characters into strings of its own, so a pointer passed in needs to live only until
// the call returns. That lets a caller pass the c_str() of a temporary.
std::vector<std::string> labels(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// Page numbers start at 1. A number the document does not have, or a page that is not a
// dictionary, throws and fails the test. The result refers to the document's dictionary and is not
// a copy, so do not keep it across an edit of the document.
const Dictionary& page_dict(const Document& doc, std::uint32_t n) {
    return *doc.get_dictionary(doc.get_pages().at(n)).value();
}

// Sum of the /Count of every node equals the leaves below it, all the way down.
std::int64_t check_counts(const Document& doc, ObjectId node, int depth = 0) {
    // Walks the tree depth first and returns the pages it really found, not what /Count claims.
    // Each node is compared with its own total, so a wrong count in a nested node is reported
    // there even if the root's number happens to be right.
    const Dictionary& d = *doc.get_dictionary(node).value();
    if (d.has_type("Page")) return 1;
    std::int64_t leaves = 0;
    for (const Object& kid : *d.find("Kids")->if_array()) {
        const ObjectId id = *kid.if_reference();
        // The way up must match the way down: a page moved under a new node with its old /Parent
        // left in place would still be listed in order, but would inherit from the wrong node.
        EXPECT_EQ(*doc.get_dictionary(id).value()->find("Parent")->if_reference(), node);
        leaves += check_counts(doc, id, depth + 1);
    }
    EXPECT_EQ(*d.find("Count")->if_integer(), leaves);
    return leaves;
}

// The root of the page tree, taken from the catalog's /Pages, not the /Root object of the trailer.
ObjectId root_of(const Document& doc) { return *doc.catalog().value()->find("Pages")->if_reference(); }

TEST(InsertPages, PositionsAndRefusals) {
    struct Case {
        std::uint32_t position;
        std::vector<std::string> expected;
        const char* error;
    };
    // The position is the number the first inserted page will have. With four pages, 1 puts the
    // new ones in front, 5 is one past the end and appends, and 0 and 6 are refused. A null error
    // marks a case that must succeed.
    const Case cases[] = {
        {1, labels({"S1", "S2", "S3", "T1", "T2", "T3", "T4"}), nullptr},
        {2, labels({"T1", "S1", "S2", "S3", "T2", "T3", "T4"}), nullptr},
        {5, labels({"T1", "T2", "T3", "T4", "S1", "S2", "S3"}), nullptr},
        {0, {}, "page index 0 out of range (document has 4 pages)"},
        {6, {}, "page index 6 out of range (document has 4 pages)"},
    };
    const Document source = load(text_document(labels({"S1", "S2", "S3"})));
    for (const Case& c : cases) {
        Document target = load(text_document(labels({"T1", "T2", "T3", "T4"})));
        // Kept to show that a refusal changes nothing. max_id is compared as well as the objects,
        // since ids handed out before the refusal would show only there.
        const Document before = target.clone();
        auto r = pages::insert_pages(target, source, c.position);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), c.error);
            EXPECT_EQ(target.objects, before.objects);
            EXPECT_EQ(target.max_id, before.max_id);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(page_labels(target), c.expected) << c.position;
        check_counts(target, root_of(target));
    }
}

TEST(InsertPages, NestedTargetKeepsOrderAndCounts) {
    // The root's kids are two nodes of ten pages each.
    PdfBuilder b;
    // Nodes and pages point at each other, so the ids are reserved first and the dictionaries
    // filled in by set once the ids of the kids are known.
    const auto root = b.reserve();
    const auto left = b.reserve();
    const auto right = b.reserve();
    std::string left_kids, right_kids;
    for (int i = 1; i <= 20; ++i) {
        const auto parent = i <= 10 ? left : right;
        const auto c = b.add_stream("", fmt::format("BT /F1 12 Tf 72 700 Td (P{}) Tj ET", i));
        const auto p = b.add(
            fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(parent), PdfBuilder::ref(c)));
        (i <= 10 ? left_kids : right_kids) += PdfBuilder::ref(p) + " ";
    }
    b.set(left, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 10 >>", PdfBuilder::ref(root), left_kids));
    b.set(right, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 10 >>", PdfBuilder::ref(root), right_kids));
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The page size and the font sit only on the root, so the pages show their text correctly only
    // while they stay connected to it through both levels.
    b.set(root, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 20 /MediaBox [0 0 300 300] /Resources << /Font << "
                            "/F1 {} >> >> >>",
                            PdfBuilder::ref(left), PdfBuilder::ref(right), PdfBuilder::ref(font)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));

    // Four places in a tree of two nodes with ten pages each: 5 is inside the left node, 11 is the
    // seam between the two, 14 is inside the right one, and 21 appends after the last page.
    for (std::uint32_t position : {5u, 11u, 14u, 21u}) {
        Document target = load(b.build());
        const Document source = load(text_document(labels({"S1", "S2"})));
        ASSERT_TRUE(pages::insert_pages(target, source, position).has_value());
        const auto got = page_labels(target);
        ASSERT_EQ(got.size(), 22u);
        EXPECT_EQ(got[position - 1], "S1") << position;
        EXPECT_EQ(got[position], "S2") << position;
        // The page that used to have this number comes right after the two new ones: at position 5
        // the list reads S1, S2, P5 from index 4. At 21 nothing follows, and index 22 would lie
        // past the end of the 22 labels.
        if (position <= 20) {
            EXPECT_EQ(got[position + 1], fmt::format("P{}", position)) << position;
        }
        EXPECT_EQ(check_counts(target, root_of(target)), 22);
        TempDir dir("nested");
        save_and_check(target, dir.file("out.pdf"));
    }
}

TEST(InsertPages, InheritedAttributesTravelWithThePage) {
    // Source page: /MediaBox and /Resources on its parent, /Rotate on the root.
    PdfBuilder b;
    const auto root = b.reserve();
    const auto mid = b.reserve();
    const auto c = b.add_stream("", "BT /F9 12 Tf (X) Tj ET");
    const auto p =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(mid), PdfBuilder::ref(c)));
    b.set(mid, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 1 /MediaBox [0 0 200 100] /Resources << "
                           "/Font << /F9 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >> >>",
                           PdfBuilder::ref(root), PdfBuilder::ref(p)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /Rotate 90 >>", PdfBuilder::ref(mid)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const Document source = load(b.build());

    // The target root has a /Rotate and /CropBox of its own that the plain
    // source page must not pick up.
    std::string target_bytes = text_document(labels({"T1"}));
    Document target = load(target_bytes);
    // A different angle from the source's 90, so the checks can tell which tree a page's rotation
    // came from.
    target.get_dictionary_mut(root_of(target)).value()->set("Rotate", Object(180));
    Document plain_source = load(text_document(labels({"S1"})));
    // The order of the two inserts fixes the numbers used below. The first makes the pages X and
    // T1, so position 3 then appends S1, and the pages to look at are 1 and 3.
    ASSERT_TRUE(pages::insert_pages(target, source, 1).has_value());
    ASSERT_TRUE(pages::insert_pages(target, plain_source, 3).has_value());

    const Dictionary& inserted = page_dict(target, 1);
    // These values are read from the page's own dictionary, so they must have been copied down
    // from both ancestors: the box and resources from the middle node, the rotation from the
    // source root.
    EXPECT_EQ(inserted.find("MediaBox")->debug(), "[0 0 200 100]");
    EXPECT_EQ(*inserted.find("Rotate")->if_integer(), 90);
    ASSERT_NE(inserted.find("Resources"), nullptr);
    EXPECT_NE(inserted.find("Resources")->debug().find("Courier"), std::string::npos);
    // The page hung under the middle node in the source. Its /Parent must now name a node of the
    // target, since the old ancestors do not come along.
    EXPECT_EQ(*inserted.find("Parent")->if_reference(), root_of(target));
    // S1 had no /Rotate anywhere in its own tree: it stays upright.
    EXPECT_EQ(*page_dict(target, 3).find("Rotate")->if_integer(), 0);
    EXPECT_EQ(page_dict(target, 3).find("MediaBox")->debug(), "[0 0 612 792]");
}

TEST(InsertPages, CopiesOnlyWhatThePagesReach) {
    PdfBuilder b;
    const auto pages_id = b.reserve();
    const auto c = b.add_stream("", "BT (VISIBLE) Tj ET");
    const auto p = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Contents {} /Extra 999 0 R >>",
                                     PdfBuilder::ref(pages_id), PdfBuilder::ref(c)));
    b.set(pages_id, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
    const auto outline_item = b.add("<< /Title (SECRET_OUTLINE) >>");
    const auto outlines =
        b.add(fmt::format("<< /Type /Outlines /First {0} /Last {0} /Count 1 >>", PdfBuilder::ref(outline_item)));
    const auto field = b.add("<< /FT /Tx /T (SECRET_FIELD) /V (SECRET_VALUE) >>");
    (void)b.add("<< /Orphan (SECRET_ORPHAN) >>");
    // The outline and the form field hang on the source's catalog, and the orphan on nothing at
    // all. None of them can be reached from the page itself, which is what decides whether they
    // are copied.
    const auto catalog =
        b.add(fmt::format("<< /Type /Catalog /Pages {} /Outlines {} /AcroForm << /Fields [{}] >> >>",
                          PdfBuilder::ref(pages_id), PdfBuilder::ref(outlines), PdfBuilder::ref(field)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const Document source = load(b.build());

    Document target = load(text_document(labels({"T1"})));
    const std::size_t before = target.objects.size();
    const std::uint32_t max_before = target.max_id;
    ASSERT_TRUE(pages::insert_pages(target, source, 2).has_value());
    // The page and its content stream, nothing else.
    EXPECT_EQ(target.objects.size(), before + 2);
    // The highest id grows by the same two, so no ids were used up for objects that were then left
    // out.
    EXPECT_EQ(target.max_id, max_before + 2);
    for (const auto& [id, obj] : target.objects) EXPECT_EQ(obj.debug().find("SECRET"), std::string::npos);
    // A reference to an object the source does not hold does not come to
    // name an object of the target.
    EXPECT_TRUE(page_dict(target, 2).find("Extra")->is_null());
    EXPECT_EQ(page_labels(target), labels({"T1", "VISIBLE"}));
}

TEST(Merge, MatchesQpdfPageForPage) {
    if (!have_tool("qpdf") || !have_tool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext not installed";
    TempDir dir("merge");
    // Files of two, one and three pages, so the merged document has six, and a file skipped or
    // taken out of order shows up in the page texts.
    const std::vector<std::vector<std::string>> inputs = {labels({"Alpha1", "Alpha2"}), labels({"Bravo1"}),
                                                          labels({"Charlie1", "Charlie2", "Charlie3"})};
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        paths.push_back(dir.file(fmt::format("in{}.pdf", i)));
        write_file(paths.back(), text_document(inputs[i]));
    }
    auto merged = pages::merge(paths);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    const auto ours = dir.file("ours.pdf");
    save_and_check(*merged, ours);
    const auto theirs = dir.file("theirs.pdf");
    // Without page ranges, qpdf takes all pages of each file in the order given, which makes its
    // result a reference for ours.
    const auto r = run_tool(fmt::format("qpdf --empty --pages {} {} {} -- {}", quoted(paths[0]), quoted(paths[1]),
                                        quoted(paths[2]), quoted(theirs)));
    ASSERT_EQ(r.status, 0) << r.output;
    // Returns the tool's raw output, line break included, which is why the expected count below is
    // "6\n".
    const auto count = [](const std::filesystem::path& p) {
        return run_tool("qpdf --show-npages " + quoted(p)).output;
    };
    EXPECT_EQ(count(ours), "6\n");
    EXPECT_EQ(count(ours), count(theirs));
    for (int page = 1; page <= 6; ++page) {
        const std::string text = pdftotext_page(ours, page);
        EXPECT_EQ(text, pdftotext_page(theirs, page)) << page;
        // Two empty extractions would compare equal, so the text must also be there.
        EXPECT_FALSE(text.empty());
    }
}

TEST(Merge, Refusals) {
    EXPECT_EQ(pages::merge({}).error().to_string(), "empty page range");
    TempDir dir("merge-refusals");
    const auto first = dir.file("a.pdf");
    write_file(first, text_document(labels({"A"})));
    // The first file is readable, so the error has to come from the second one, and a failure
    // midway must not yield a partial merge.
    const std::vector<std::filesystem::path> missing = {first, dir.file("missing.pdf")};
    EXPECT_EQ(pages::merge(missing).error().to_string(), "IO error: No such file or directory (os error 2)");
    const auto junk = dir.file("junk.pdf");
    write_file(junk, "not a pdf at all");
    const std::vector<std::filesystem::path> bad = {first, junk};
    auto r = pages::merge(bad);
    ASSERT_FALSE(r.has_value());
    // Only the prefix is fixed here; the rest of the message is left to the reader that found the
    // problem.
    EXPECT_TRUE(r.error().to_string().starts_with("PDF error: ")) << r.error().to_string();
    // One file comes back as it was.
    const std::vector<std::filesystem::path> one = {first};
    EXPECT_EQ(page_labels(pages::merge(one).value()), labels({"A"}));
}

TEST(ExtractPages, SelectionsAndRefusals) {
    const Document source = load(text_document(labels({"P1", "P2", "P3", "P4", "P5"})));
    const Document before = source.clone();
    struct Case {
        std::vector<std::uint32_t> request;
        std::vector<std::string> expected;
        const char* error;
    };
    // The order of the request is the order of the output, and a repeated number counts once, at
    // its first place: 5, 4, 5, 1 gives P5, P4, P1. One number out of range refuses the whole
    // request, so 2 and 6 together give nothing, not page 2 alone.
    const Case cases[] = {
        {{3, 1}, labels({"P3", "P1"}), nullptr},
        {{2, 2}, labels({"P2"}), nullptr},
        {{5, 4, 5, 1}, labels({"P5", "P4", "P1"}), nullptr},
        {{}, {}, "empty page range"},
        {{0}, {}, "page index 0 out of range (document has 5 pages)"},
        {{2, 6}, {}, "page index 6 out of range (document has 5 pages)"},
    };
    for (const Case& c : cases) {
        auto r = pages::extract_pages(source, c.request);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(page_labels(*r), c.expected);
            EXPECT_EQ(check_counts(*r, root_of(*r)), static_cast<std::int64_t>(c.expected.size()));
            // Inherited attributes are now the pages' own.
            EXPECT_TRUE(page_dict(*r, 1).has("MediaBox"));
            EXPECT_TRUE(page_dict(*r, 1).has("Resources"));
        }
        // Checked after refusals as well as successes: extraction works on a copy and must leave
        // the source's objects untouched.
        EXPECT_EQ(source.objects, before.objects);
    }
}

TEST(ExtractPages, FirstPageOfTheOutputIsTheOneAskedFirst) {
    if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const Document source = load(text_document(labels({"Apple", "Banana", "Cherry"})));
    auto r = pages::extract_pages(source, std::vector<std::uint32_t>{3, 1});
    ASSERT_TRUE(r.has_value());
    TempDir dir("extract-order");
    save_and_check(*r, dir.file("out.pdf"));
    // Page 3 was asked for first, so another reader must show its text on page 1 of the saved
    // file.
    EXPECT_NE(pdftotext_page(dir.file("out.pdf"), 1).find("Cherry"), std::string::npos);
    EXPECT_NE(pdftotext_page(dir.file("out.pdf"), 2).find("Apple"), std::string::npos);
}

// A document whose second page carries a unique word in its content, an
// image, a font of its own, an annotation and a form field.
std::string private_document() {
    PdfBuilder b;
    const auto pages_id = b.reserve();
    const auto p1c = b.add_stream("", "BT /F1 24 Tf 72 700 Td (KEEPME) Tj ET");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << "
                          "/Font << /F1 {} >> >> >>",
                          PdfBuilder::ref(pages_id), PdfBuilder::ref(p1c), PdfBuilder::ref(font)));
    // Reserved before it is written because the widget names its page through /P, while the page
    // lists the widget in /Annots.
    const auto p2 = b.reserve();
    const auto p2c = b.add_stream("", "BT /F2 24 Tf 72 700 Td (ZEBRAPRIVATE) Tj ET q 10 0 0 10 0 0 cm /Im1 Do Q");
    // The /Note entries draw nothing. They put the marker word into objects that would otherwise
    // have no text to search for, so a font or image left behind can be found.
    const auto font2 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Note (ZEBRAFONT) >>");
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Note (ZEBRAIMAGE)",
        "\x80");
    const auto ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "BT (ZEBRAAPPEAR) Tj ET");
    const auto widget =
        b.add(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (ZEBRAFIELD) /V "
                          "(ZEBRAVALUE) /Rect [0 0 10 10] /P {} /AP << /N {} >> >>",
                          PdfBuilder::ref(p2), PdfBuilder::ref(ap)));
    b.set(p2, fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F2 "
                          "{} >> /XObject << /Im1 {} >> >> /Annots [{}] >>",
                          PdfBuilder::ref(pages_id), PdfBuilder::ref(p2c), PdfBuilder::ref(font2),
                          PdfBuilder::ref(image), PdfBuilder::ref(widget)));
    b.set(pages_id, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    // The widget can be reached from the form's /Fields as well as from page 2. Taking the page
    // out of the tree is therefore not enough; the form entry has to go too, or the field's name
    // and value stay in the document.
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} /AcroForm << /Fields [{}] >> >>",
                                           PdfBuilder::ref(pages_id), PdfBuilder::ref(widget)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Searches for the marker at three depths: the objects in memory, the bytes of the saved file and,
// with mutool, the same file with its streams decompressed. The second catches what writing might
// carry along, and the third what compression would hide. The tag names the temporary folder and
// the failure message.
void expect_no_zebra(Document& doc, const char* tag) {
    for (const auto& [id, obj] : doc.objects) {
        std::string text = obj.debug();
        // A stream's data is added to the printed object so that page content is searched as well
        // as dictionaries.
        if (const auto* s = obj.if_stream()) text.append(s->content.begin(), s->content.end());
        EXPECT_EQ(text.find("ZEBRA"), std::string::npos) << tag << ": " << text;
    }
    TempDir dir(tag);
    const auto out = dir.file("out.pdf");
    save_and_check(doc, out);
    EXPECT_EQ(read_file(out).find("ZEBRA"), std::string::npos);
    if (have_tool("mutool")) {
        const auto clean = dir.file("clean.pdf");
        const auto r = run_tool(fmt::format("mutool clean -d {} {}", quoted(out), quoted(clean)));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string decoded = read_file(clean);
        EXPECT_EQ(decoded.find("ZEBRA"), std::string::npos);
        // The word of the page that stays must be found. Otherwise an empty or undecoded file
        // would pass the search above without proving anything.
        EXPECT_NE(decoded.find("KEEPME"), std::string::npos);
    }
}

TEST(ExtractPages, LeavesNothingOfTheOtherPages) {
    const Document source = load(private_document());
    auto r = pages::extract_pages(source, std::vector<std::uint32_t>{1});
    ASSERT_TRUE(r.has_value());
    expect_no_zebra(*r, "extract-private");
}

// Page 2's image is also named from the catalog and its font from the form's
// default resources: both stay reachable once page 2 is gone, so a part
// holding page 1 alone keeps them, with page 2's own content left behind.
TEST(ExtractPages, KeepsWhatTheRestOfTheDocumentStillReaches) {
    PdfBuilder b;
    const auto pages_id = b.reserve();
    const auto p1c = b.add_stream("", "BT /F1 24 Tf 72 700 Td (KEEPME) Tj ET");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto p2c = b.add_stream("", "BT /F2 24 Tf 72 700 Td (ZEBRAPRIVATE) Tj ET /Im1 Do");
    const auto font2 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Note (SHAREDFONT) >>");
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Note (SHAREDIMAGE)",
        "\x80");
    const auto p1 = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
        PdfBuilder::ref(pages_id), PdfBuilder::ref(p1c), PdfBuilder::ref(font)));
    const auto p2 = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F2 {} >> "
                    "/XObject << /Im1 {} >> >> >>",
                    PdfBuilder::ref(pages_id), PdfBuilder::ref(p2c), PdfBuilder::ref(font2), PdfBuilder::ref(image)));
    b.set(pages_id, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    // These two entries are the second way to reach page 2's image and font. /Fields is empty, so
    // no form field ties page 2 itself to the catalog.
    const auto catalog = b.add(
        fmt::format("<< /Type /Catalog /Pages {} /Logo {} /AcroForm << /Fields [] /DR << /Font << /Co {} >> >> >> >>",
                    PdfBuilder::ref(pages_id), PdfBuilder::ref(image), PdfBuilder::ref(font2)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const Document source = load(b.build());

    // One extract, and the same page cut by a split that prepares once for many parts.
    std::vector<Document> parts;
    parts.push_back(pages::extract_pages(source, std::vector<std::uint32_t>{1}).value());
    // Only the part for page 1 is kept for comparison, but the receiver returns true each time so
    // that the split runs through to its end.
    ASSERT_TRUE(pages::split_per_page_each(source, [&](std::size_t i, Document&& part) {
                    if (i == 0) parts.push_back(std::move(part));
                    return true;
                }).has_value());
    for (Document& part : parts) {
        // The whole part is joined into one text, because it does not matter which object holds a
        // marker, only whether any does.
        std::string all;
        for (const auto& [id, obj] : part.objects) {
            all += obj.debug();
            if (const auto* s = obj.if_stream()) all.append(s->content.begin(), s->content.end());
        }
        EXPECT_NE(all.find("KEEPME"), std::string::npos);
        EXPECT_NE(all.find("SHAREDFONT"), std::string::npos);
        EXPECT_NE(all.find("SHAREDIMAGE"), std::string::npos);
        EXPECT_EQ(all.find("ZEBRA"), std::string::npos);
        EXPECT_EQ(part.get_pages().size(), 1u);
    }
    // Both routes must agree object by object, ids included, so work shared between the parts of a
    // split must not change what a part contains.
    EXPECT_EQ(parts[0].objects, parts[1].objects);
}

// Four pages under an outline, a destination tree, old-style destinations,
// an open action, a link to page 3 on page 1 and a form field whose widget
// sits on page 2 without a /P of its own.
std::string outlined_document() {
    PdfBuilder b;
    const auto pages_id = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<std::uint32_t> p;
    // All four page ids are needed before any page is written, since the link on page 1 already
    // names page 3.
    for (int i = 0; i < 4; ++i) p.push_back(b.reserve());
    auto r = [](std::uint32_t id) { return PdfBuilder::ref(id); };
    const auto link =
        b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [{} /Fit] >>", r(p[2])));
    const auto widget = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (ZEBRAFIELD) /Rect [0 0 10 10] >>");
    for (int i = 0; i < 4; ++i) {
        const auto c = b.add_stream("", fmt::format("BT /F1 24 Tf 72 700 Td (Page{}) Tj ET", i + 1));
        std::string annots;
        if (i == 0) annots = fmt::format(" /Annots [{}]", r(link));
        if (i == 1) annots = fmt::format(" /Annots [{}]", r(widget));
        b.set(p[i], fmt::format("<< /Type /Page /Parent {} /Contents {}{} >>", r(pages_id), r(c), annots));
    }
    b.set(pages_id, fmt::format("<< /Type /Pages /Kids [{} {} {} {}] /Count 4 /MediaBox [0 0 612 792] /Resources << "
                                "/Font << /F1 {} >> >> >>",
                                r(p[0]), r(p[1]), r(p[2]), r(p[3]), r(font)));
    const auto outlines = b.reserve();
    const auto a = b.reserve();
    const auto a1 = b.reserve();
    const auto a2 = b.reserve();
    const auto bravo = b.reserve();
    const auto b1 = b.reserve();
    const auto web = b.reserve();
    // /Count is the number of visible entries: Part A, Bravo and Web at the top level, plus the
    // one child of Bravo, which is open. The two children of Part A are hidden and not counted
    // here; its own -2 below says that it is closed with two entries inside.
    b.set(outlines, fmt::format("<< /Type /Outlines /First {} /Last {} /Count 4 >>", r(a), r(web)));
    b.set(a, fmt::format("<< /Title (Part A) /Parent {} /First {} /Last {} /Count -2 /Next {} >>", r(outlines), r(a1),
                         r(a2), r(bravo)));
    b.set(a1, fmt::format("<< /Title (Alpha one) /Parent {} /Dest [{} /Fit] /Next {} >>", r(a), r(p[0]), r(a2)));
    // This item reaches page 2 through a GoTo action, while its sibling has a plain /Dest, so both
    // forms of target are covered.
    b.set(a2, fmt::format("<< /Title (Alpha two) /Parent {} /Prev {} /A << /S /GoTo /D [{} /Fit] >> >>", r(a), r(a1),
                          r(p[1])));
    b.set(bravo, fmt::format("<< /Title (Bravo) /Parent {} /Prev {} /Next {} /Dest [{} /Fit] /First {} /Last {} "
                             "/Count 1 >>",
                             r(outlines), r(a), r(web), r(p[2]), r(b1), r(b1)));
    // The target is a name, not a page. It must be looked up in the destination tree, where b1
    // leads to page 4.
    b.set(b1, fmt::format("<< /Title (Bravo one) /Parent {} /Dest (b1) >>", r(bravo)));
    b.set(web, fmt::format("<< /Title (Web) /Parent {} /Prev {} /A << /S /URI /URI (https://example.org/) >> >>",
                           r(outlines), r(bravo)));
    // An object of its own, so the name b1 points to its destination by reference while a1 holds
    // the array directly. Both shapes must be followed to find the page.
    const auto d4 = b.add(fmt::format("[{} /Fit]", r(p[3])));
    const auto leaf1 = b.add(fmt::format("<< /Limits [(a1) (a1)] /Names [(a1) [{} /Fit]] >>", r(p[0])));
    const auto leaf2 = b.add(fmt::format("<< /Limits [(b1) (b1)] /Names [(b1) {}] >>", r(d4)));
    const auto tree = b.add(fmt::format("<< /Kids [{} {}] >>", r(leaf1), r(leaf2)));
    // The catalog holds both kinds of named destination: the tree under /Names with a1 and b1, and
    // the older /Dests dictionary with /two for page 2. The document opens at page 3.
    const auto catalog =
        b.add(fmt::format("<< /Type /Catalog /Pages {} /Outlines {} /Names << /Dests {} >> /Dests << /two [{} /Fit] >> "
                          "/OpenAction [{} /Fit] /AcroForm << /Fields [{}] >> >>",
                          r(pages_id), r(outlines), r(tree), r(p[1]), r(p[2]), r(widget)));
    b.trailer("/Root " + r(catalog));
    return b.build();
}

// The outline as qpdf reads it: titles in order, the items below an item in
// parentheses.
std::string qpdf_outline(const nlohmann::json& items) {
    // Calls itself for the kids of an item and adds parentheses only when there are some, so a
    // heading that lost all its children reads like a plain item. Part A with one child followed
    // by Web gives "Part A(Alpha one) Web".
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += " ";
        out += item["title"].get<std::string>();
        if (!item["kids"].empty()) out += "(" + qpdf_outline(item["kids"]) + ")";
    }
    return out;
}

// A part keeps the outline items, names and open action that lead to its
// own pages (and the headings above them, and links that go elsewhere), and
// the form fields of its pages; the other entries go. Checked on the saved
// parts with qpdf (outline, check), pdftotext (the page) and the saved bytes.
TEST(SplitPerPage, KeepsWhatLeadsToTheirOwnPages) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const Document source = load(outlined_document());
    struct Expect {
        const char* outline;
        const char* named;  // the destination tree's names, in order
        const char* old_dests;
        bool open_action;
        bool field;
    };
    // Web leads to an outside address and so stays in all four parts. In part 3, Bravo itself
    // points to page 3, while its child points to page 4 and is dropped. In part 4 it is the other
    // way round: Bravo stays only as the heading above Bravo one. The field is true for part 2
    // alone, where the widget sits.
    const Expect expected[] = {
        {"Part A(Alpha one) Web", "a1", "", false, false},
        {"Part A(Alpha two) Web", "", "two", false, true},
        {"Bravo Web", "", "", true, false},
        {"Bravo(Bravo one) Web", "b1", "", false, false},
    };
    TempDir dir("split-outline");
    std::size_t parts = 0;
    ASSERT_TRUE(pages::split_per_page_each(source, [&](std::size_t i, Document&& part) {
                    const Expect& e = expected[i];
                    ++parts;
                    // Numbered afresh from 1 without gaps.
                    std::uint32_t n = 0;
                    // The objects are visited in order of id, so comparing with a running number
                    // finds a gap as well as a wrong start. A part must not show by its numbers
                    // how many objects the source had.
                    for (const auto& [id, obj] : part.objects) EXPECT_EQ(id, (ObjectId{++n, 0}));
                    const Dictionary& catalog = *part.catalog().value();
                    std::string named;
                    // A part without names may lack the entry altogether. The text then stays
                    // empty and is still compared, so a case that expects a name fails.
                    if (const Object* names = catalog.find("Names")) {
                        const Dictionary& tree = *names->if_dict()->find("Dests")->if_dict();
                        const auto& leaves = *tree.find("Names")->if_array();
                        // The array alternates name and destination, so a step of two visits just
                        // the names.
                        for (std::size_t k = 0; k < leaves.size(); k += 2) named += leaves[k].if_string()->bytes;
                    }
                    EXPECT_EQ(named, e.named) << i;
                    std::string old;
                    if (const Object* dests = catalog.find("Dests"))
                        for (const auto& entry : *dests->if_dict()) old += entry.key;
                    EXPECT_EQ(old, e.old_dests) << i;
                    EXPECT_EQ(catalog.has("OpenAction"), e.open_action) << i;
                    // Part A is closed: its count is minus its kept children.
                    if (i < 2) {
                        // In the first two parts the first outline item is Part A. One of its two
                        // children is left, so -2 must have become -1; keeping the old number
                        // would promise an entry that is gone.
                        const ObjectId first = *part.get_dictionary(*catalog.find("Outlines")->if_reference())
                                                    .value()
                                                    ->find("First")
                                                    ->if_reference();
                        EXPECT_EQ(*part.get_dictionary(first).value()->find("Count")->if_integer(), -1);
                    }
                    // The link on page 1 to page 3 reads as null in part 1.
                    if (i == 0) {
                        const Dictionary& page = *part.get_dictionary(part.get_pages().at(1)).value();
                        const auto& annots = *page.find("Annots")->if_array();
                        const Dictionary& annot = *part.get_dictionary(*annots[0].if_reference()).value();
                        EXPECT_TRUE(annot.find("Dest")->if_array()->front().is_null());
                    }
                    const auto path = dir.file(fmt::format("part{}.pdf", i + 1));
                    save_and_check(part, path);
                    EXPECT_EQ(read_file(path).find("ZEBRAFIELD") != std::string::npos, e.field) << i;
                    // With exceptions turned off, unreadable output gives a discarded value, which
                    // must be tested before it is indexed. A failing tool is then reported as a
                    // failed check and does not throw through the split.
                    const auto json = nlohmann::json::parse(
                        run_tool(fmt::format("qpdf --json --json-key=outlines {}", quoted(path))).output, nullptr,
                        false);
                    EXPECT_FALSE(json.is_discarded());
                    if (!json.is_discarded()) {
                        EXPECT_EQ(qpdf_outline(json["outlines"]), e.outline) << i;
                    }
                    if (have_tool("pdftotext")) {
                        EXPECT_NE(pdftotext_page(path, 1).find(fmt::format("Page{}", i + 1)), std::string::npos);
                    }
                    return true;
                }).has_value());
    // The checks above run only when the receiver is called, so without this count a split that
    // handed over nothing would pass.
    EXPECT_EQ(parts, 4u);
}

TEST(DeletePages, LeavesNothingOfTheDeletedPages) {
    Document doc = load(private_document());
    // Page 2 holds the marked objects. Deletion edits the document in place, and the same search
    // as for extraction then shows that they were removed and not merely unlinked.
    ASSERT_TRUE(pages::delete_pages(doc, std::vector<std::uint32_t>{2}).has_value());
    EXPECT_EQ(doc.get_pages().size(), 1u);
    expect_no_zebra(doc, "delete-private");
}

TEST(SplitEach, HandsOverOnePartAtATime) {
    const Document source = load(text_document(labels({"P1", "P2", "P3", "P4", "P5"})));
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // A bad range after good ones hands over nothing at all.
    std::size_t handed = 0;
    // The comma counts the part and then returns true, so the receiver itself never ends the
    // split.
    auto count = [&](std::size_t, Document&&) { return ++handed, true; };
    EXPECT_EQ(pages::split_by_ranges_each(source, Ranges{{1, 2}, {3, 3}, {4, 9}}, count).error().to_string(),
              "page index 6 out of range (document has 5 pages)");
    // The first two ranges are good, so a count of 0 shows that all ranges are checked before the
    // first part is made.
    EXPECT_EQ(handed, 0u);
    // The receiver sees places in order and can stop the split.
    std::vector<std::size_t> places;
    std::vector<std::vector<std::string>> seen;
    // Returns true after the first part and false after the second, which ends the split there.
    // Stopping early is not an error: the call still reports success.
    auto stop_after_two = [&](std::size_t i, Document&& part) {
        places.push_back(i);
        seen.push_back(page_labels(part));
        return places.size() < 2;
    };
    ASSERT_TRUE(pages::split_per_page_each(source, stop_after_two).has_value());
    EXPECT_EQ(places, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(seen[1], labels({"P2"}));
}

TEST(SplitByRanges, Cases) {
    const Document source = load(text_document(labels({"P1", "P2", "P3", "P4", "P5"})));
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    auto two = pages::split_by_ranges(source, Ranges{{1, 2}, {3, 3}});
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(page_labels((*two)[0]), labels({"P1", "P2"}));
    EXPECT_EQ(page_labels((*two)[1]), labels({"P3"}));
    // A range that runs backwards contains no pages and is refused as empty; its ends are not
    // swapped.
    EXPECT_EQ(pages::split_by_ranges(source, Ranges{{3, 1}}).error().to_string(), "empty page range");
    // The number reported is the first missing page, not the end of the range: 4 to 999 in five
    // pages names 6, while 7 to 9 below names 7.
    EXPECT_EQ(pages::split_by_ranges(source, Ranges{{4, 999}}).error().to_string(),
              "page index 6 out of range (document has 5 pages)");
    EXPECT_EQ(pages::split_by_ranges(source, Ranges{{0, 2}}).error().to_string(),
              "page index 0 out of range (document has 5 pages)");
    EXPECT_EQ(pages::split_by_ranges(source, Ranges{{7, 9}}).error().to_string(),
              "page index 7 out of range (document has 5 pages)");
    // No ranges means no parts and still succeeds, unlike an extraction with no pages, which is
    // refused.
    EXPECT_TRUE(pages::split_by_ranges(source, Ranges{}).value().empty());

    auto each = pages::split_per_page(source);
    ASSERT_TRUE(each.has_value());
    ASSERT_EQ(each->size(), 5u);
    TempDir dir("split");
    for (std::size_t i = 0; i < each->size(); ++i) {
        EXPECT_EQ(page_labels((*each)[i]), labels({fmt::format("P{}", i + 1).c_str()}));
        save_and_check((*each)[i], dir.file(fmt::format("page_{}.pdf", i + 1)));
        // Each part holds its own page's content only.
        const std::string bytes = read_file(dir.file(fmt::format("page_{}.pdf", i + 1)));
        // Looks for the words of all five pages in each saved part. Just the part's own word may
        // be found, so for part 2 the search must hit for (P2) and miss for the other four.
        for (std::size_t j = 1; j <= 5; ++j)
            EXPECT_EQ(bytes.find(fmt::format("(P{})", j)) != std::string::npos, j == i + 1);
    }
}

TEST(DeletePages, Cases) {
    struct Case {
        std::vector<std::uint32_t> request;
        std::vector<std::string> expected;
        const char* error;
    };
    // The numbers mean pages as they stood before the call, and repeats count once: 3, 1, 3
    // removes P1 and P3. The last page is protected by the distinct pages named, not by the length
    // of the list, so three times 1 is fine while 4, 3, 2, 1, 1 is refused. An empty request
    // succeeds and changes nothing.
    const Case cases[] = {
        {{3, 1, 3}, labels({"P2", "P4"}), nullptr},
        {{1, 1, 1}, labels({"P2", "P3", "P4"}), nullptr},
        {{}, labels({"P1", "P2", "P3", "P4"}), nullptr},
        {{1, 2, 3, 4}, {}, "cannot delete all pages from a document"},
        {{4, 3, 2, 1, 1}, {}, "cannot delete all pages from a document"},
        {{5}, {}, "page index 5 out of range (document has 4 pages)"},
    };
    for (const Case& c : cases) {
        Document doc = load(text_document(labels({"P1", "P2", "P3", "P4"})));
        const Document before = doc.clone();
        auto r = pages::delete_pages(doc, c.request);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), c.error);
            EXPECT_EQ(doc.objects, before.objects);
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(page_labels(doc), c.expected);
        EXPECT_EQ(check_counts(doc, root_of(doc)), static_cast<std::int64_t>(c.expected.size()));
    }
}

TEST(RotatePage, Cases) {
    struct Case {
        const char* own;        // the page's own /Rotate entry, or null
        const char* inherited;  // /Rotate on the root, or null
        std::int64_t angle;
        std::int64_t expected;
        const char* error;
    };
    // The angle is added to the rotation in force and brought into the range 0 to 270: 270 + 450
    // is 720 and gives 0, and 0 - 90 gives 270. The page's own entry wins over the root's even
    // when it is 0, so 0 with an inherited 90, turned by 90, gives 90. An angle of 0 still tidies
    // a stored 450 to 90.
    const Case cases[] = {
        {nullptr, nullptr, -90, 270, nullptr}, {"270", nullptr, 90, 0, nullptr},
        {"270", nullptr, 450, 0, nullptr},     {"450", nullptr, 0, 90, nullptr},
        {"-90", nullptr, 0, 270, nullptr},     {nullptr, "90", 90, 180, nullptr},
        {"0", "90", 90, 90, nullptr},          {nullptr, nullptr, 45, 0, "rotation must be a multiple of 90, got 45"},
        {nullptr, nullptr, -720, 0, nullptr},
    };
    for (const Case& c : cases) {
        Document doc = load(text_document(labels({"P1"})));
        if (c.own) doc.get_dictionary_mut(doc.get_pages().at(1)).value()->set("Rotate", Object(std::stoll(c.own)));
        if (c.inherited) doc.get_dictionary_mut(root_of(doc)).value()->set("Rotate", Object(std::stoll(c.inherited)));
        const Document before = doc.clone();
        auto r = pages::rotate_page(doc, 1, c.angle);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().to_string(), c.error);
            EXPECT_EQ(doc.objects, before.objects);
            continue;
        }
        ASSERT_TRUE(r.has_value());
        // Read from the page's own dictionary, so the result must be written there even when the
        // starting rotation came from the root. Changing the root would turn other pages as well.
        EXPECT_EQ(*page_dict(doc, 1).find("Rotate")->if_integer(), c.expected) << c.angle;
    }
    Document doc = load(text_document(labels({"P1"})));
    EXPECT_EQ(pages::rotate_page(doc, 2, 90).error().to_string(), "page index 2 out of range (document has 1 page)");
    EXPECT_EQ(pages::rotate_page(doc, 0, 90).error().to_string(), "page index 0 out of range (document has 1 page)");
}

TEST(RotatePage, VisibleInTheSavedFile) {
    Document doc = load(text_document(labels({"P1", "P2"})));
    doc.get_dictionary_mut(doc.get_pages().at(2)).value()->set("Rotate", Object(270));
    ASSERT_TRUE(pages::rotate_page(doc, 1, -90).has_value());
    // Page 2 starts at 270, so this adds up to 720, two full turns, and must be saved as 0.
    ASSERT_TRUE(pages::rotate_page(doc, 2, 450).has_value());
    TempDir dir("rotate");
    const auto out = dir.file("rotated.pdf");
    save_and_check(doc, out);
    // Read back from the written file, so the check covers what was saved and not just the
    // document in memory.
    const Document again = load(read_file(out));
    EXPECT_EQ(*page_dict(again, 1).find("Rotate")->if_integer(), 270);
    EXPECT_EQ(*page_dict(again, 2).find("Rotate")->if_integer(), 0);
    if (have_tool("pdfinfo")) {
        // The page limits make pdfinfo print a line for each page, and the padding in the expected
        // text follows that layout.
        const auto info = run_tool("pdfinfo -f 1 -l 2 " + quoted(out)).output;
        EXPECT_NE(info.find("Page    1 rot:   270"), std::string::npos) << info;
        EXPECT_NE(info.find("Page    2 rot:   0"), std::string::npos) << info;
    }
}

TEST(RemapReferences, ReachesIntoStreamDictionariesAndLeavesBytes) {
    using folivane_objkit::object::Array;
    using folivane_objkit::object::Stream;
    Dictionary inner;
    // Object 3 is in the map below and object 4 is not, so the same list shows that one reference
    // is rewritten and the other is kept. The list lies two levels down, in a dictionary inside
    // the stream's dictionary.
    inner.set("List", Object(Array{Object(ObjectId{3, 0}), Object(ObjectId{4, 0})}));
    Dictionary dict;
    dict.set("Inner", Object(std::move(inner)));
    // The data spells out a reference to object 3 in plain characters. It is content, not an
    // object, so it must come through unchanged.
    Object stream(Stream(std::move(dict), {'3', ' ', '0', ' ', 'R'}));
    const std::map<ObjectId, ObjectId> map = {{ObjectId{3, 0}, ObjectId{30, 0}}};
    pages::remap_references(stream, map);
    const auto& list = *stream.if_stream()->dict.find("Inner")->if_dict()->find("List")->if_array();
    EXPECT_EQ(*list[0].if_reference(), (ObjectId{30, 0}));
    EXPECT_EQ(*list[1].if_reference(), (ObjectId{4, 0}));
    EXPECT_EQ(std::string(stream.if_stream()->content.begin(), stream.if_stream()->content.end()), "3 0 R");
}

}  // namespace

}  // namespace pages_test
