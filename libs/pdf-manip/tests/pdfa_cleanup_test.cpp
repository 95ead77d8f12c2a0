// Forbidden annotations, marked-content balance and the object tests of the
// PDF/A clean-up.
#include "pdf_manip/pdfa_cleanup.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using manip_test::PdfBuilder;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_cleanup;

// One page whose /Annots lists 5 (a link), 6 (a Movie) and 7 (a file
// attachment), directly or through the array object 8.
std::string annotated(bool indirect_annots) {
    // Eight numbers are reserved before a body is set, so the bodies can name one another by fixed
    // numbers (1 the catalog, 3 the page, 8 the array). Another object needs the loop bound raised
    // with it.
    PdfBuilder b;
    for (int i = 0; i < 8; ++i) b.reserve();
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots ") +
                 (indirect_annots ? "8 0 R" : "[5 0 R 6 0 R 7 0 R]") + " >>");
    b.set_stream(4, "", "0 0 m 10 10 l S");
    b.set(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    b.set(6, "<< /Type /Annot /Subtype /Movie /Rect [0 0 10 10] >>");
    b.set(7, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] >>");
    // Set in both layouts. With the direct array the page does not name it, and the other objects
    // keep the same numbers either way.
    b.set(8, "[5 0 R 6 0 R 7 0 R]");
    b.trailer("/Root 1 0 R");
    return b.build();
}

// Object numbers of the references in an array, in array order. Direct items are skipped and
// generations dropped. The argument must be an array, since if_array is dereferenced straight
// away.
std::vector<std::uint32_t> refs(const Object& array) {
    std::vector<std::uint32_t> out;
    for (const Object& item : *array.if_array())
        if (const ObjectId* ref = item.if_reference()) out.push_back(ref->number);
    return out;
}

// The Movie goes at each level listed, the file attachment only at the two PDF/A-1 levels, the
// link at none. For Pdfa1b the array [5 6 7] becomes [5] and two are reported; for Pdfa2b it
// becomes [5 7] and one is. The kept list is compared in order, so a pass that reorders the
// survivors fails too.
TEST(RemoveForbiddenAnnotations, ByLevel) {
    struct Case {
        PdfATarget level;
        bool indirect;
        std::vector<std::uint32_t> kept;
        std::size_t removed;
    };
    const Case cases[] = {
        {PdfATarget::Pdfa1b, false, {5}, 2},    {PdfATarget::Pdfa1a, false, {5}, 2},
        {PdfATarget::Pdfa2b, false, {5, 7}, 1}, {PdfATarget::Pdfa3b, false, {5, 7}, 1},
        {PdfATarget::Pdfa3u, false, {5, 7}, 1}, {PdfATarget::Pdfa1b, true, {5}, 2},
        {PdfATarget::Pdfa2b, true, {5, 7}, 1},
    };
    for (const Case& c : cases) {
        auto doc = manip_test::load(annotated(c.indirect));
        EXPECT_EQ(remove_forbidden_annotations(doc, c.level), c.removed) << pdf_manip::pdfa::target_name(c.level);
        // The object that owns the array: object 8 itself when it is indirect, otherwise page 3,
        // whose /Annots entry is then looked up.
        const ObjectId holder{c.indirect ? 8u : 3u, 0};
        const Object& held = doc.objects.at(holder);
        const Object& annots = c.indirect ? held : *held.if_dict()->find("Annots");
        EXPECT_EQ(refs(annots), c.kept) << pdf_manip::pdfa::target_name(c.level);
        // The array must be edited where it lives. A filtered copy written into the page would
        // cost the page its reference and leave object 8 with the old entries.
        if (c.indirect) {
            EXPECT_TRUE(doc.objects.at({3, 0}).if_dict()->find("Annots")->is_reference());
        }
        // The annotation objects stay.
        EXPECT_TRUE(doc.objects.contains({6, 0}));
    }
}

// Each page holds one annotation, so the count is 0 or 1. A dictionary is taken for an annotation
// only with the name /Type /Annot, and one without a /Subtype is removed. A /Subtype that is a
// string instead of a name is left alone, as the (Movie) row shows.
TEST(RemoveForbiddenAnnotations, KindsCollected) {
    struct Case {
        std::string annot;
        std::size_t removed;
    };
    const Case cases[] = {
        {"<< /Type /Annot >>", 1},
        {"<< /Type /Annot /Subtype /3D >>", 1},
        {"<< /Type /Annot /Subtype /Screen >>", 1},
        {"<< /Type /Annot /Subtype /Sound >>", 1},
        {"<< /Type /Annot /Subtype (Movie) >>", 0},
        {"<< /Subtype /Movie >>", 0},
        {"<< /Type /Annot /Subtype /Text >>", 0},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        // Page and page tree name each other, so the tree's number is reserved first and its body
        // set once the page has a number.
        const auto pages = b.reserve();
        const auto annot = b.add(c.annot);
        const auto page =
            b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /Annots [" + PdfBuilder::ref(annot) + "] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
        auto doc = manip_test::load(b.build());
        EXPECT_EQ(remove_forbidden_annotations(doc, PdfATarget::Pdfa2b), c.removed) << c.annot;
    }
}

// A dictionary passes as a structure element by the name /Type /StructElem or, without a /Type, by
// an /S together with a /P. A /Subtype beside those two turns it down, /S alone is not enough, and
// a string in /Type does not count as the name.
TEST(PdfaCleanup, StructureElementsAndResourceIds) {
    using folivane_objkit::object::Dictionary;
    EXPECT_TRUE(is_structure_element(Dictionary{{"Type", Object("StructElem")}}));
    EXPECT_TRUE(is_structure_element(Dictionary{{"S", Object("P")}, {"P", Object(ObjectId{1, 0})}}));
    EXPECT_FALSE(is_structure_element(
        Dictionary{{"S", Object("P")}, {"P", Object(ObjectId{1, 0})}, {"Subtype", Object("Link")}}));
    EXPECT_FALSE(is_structure_element(Dictionary{{"S", Object("P")}}));
    EXPECT_FALSE(is_structure_element(Dictionary{{"Type", Object::string("StructElem")}}));

    PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto fonts = b.add("<< /F1 " + PdfBuilder::ref(font) + " >>");
    const auto res = b.add("<< /Font " + PdfBuilder::ref(fonts) + " >>");
    // The form's /Resources is direct and has no id to report, but the /Font dictionary in it is
    // the one the page uses as well.
    const auto form = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font " + PdfBuilder::ref(fonts) + " >>", "");
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /Resources " + PdfBuilder::ref(res) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    (void)form;
    const auto doc = manip_test::load(b.build());
    // The /Resources dictionary and the category dictionary under it are both reported; the font,
    // one level further down, is not. Two places name fonts, and the set still holds it once.
    EXPECT_EQ(resource_dictionary_ids(doc), (std::set<ObjectId>{{res, 0}, {fonts, 0}}));
}

// A one-page file whose content is the given streams, with a form XObject
// /X0 drawing `form` when given.
std::string page_with(const std::vector<std::string>& streams, const std::string& form = {}) {
    PdfBuilder b;
    const auto pages = b.reserve();
    std::string contents;
    // /Contents is written as an array even for a single stream, and its order is the order of
    // `streams`.
    for (const auto& s : streams) contents += PdfBuilder::ref(b.add_stream("", s)) + " ";
    std::string xobjects;
    if (!form.empty())
        xobjects = " /XObject << /X0 " +
                   PdfBuilder::ref(b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", form)) + " >>";
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 300 300] /Resources << /Font << /F1 " + PdfBuilder::ref(font) + " >>" +
                            xobjects + " >> /Contents [" + contents + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

// Decoded content of page 1, one string per stream, so a test sees which stream a change went
// into. Decoding makes the comparison independent of a filter on the stored bytes.
std::vector<std::string> page_streams(const pdf_manip::pdfa_cleanup::Document& doc) {
    std::vector<std::string> out;
    const auto page = doc.get_pages().at(1);
    for (const ObjectId id : pdf_manip::content_editor::get_content_stream_ids(doc, page)) {
        const auto bytes = pdf_manip::pdfa_rules::decode_for_step(doc, *doc.objects.at(id).if_stream()).bytes;
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

// Nesting is followed across the page's streams taken together, and only operators count. The
// image is built with an explicit length of 37 because its data holds a NUL, which would end a
// plain C string; its 4 x 1 gray samples are the four bytes E, M, C and NUL.
TEST(FixUnbalancedEmc, Cases) {
    // Binary image data that holds the bytes EMC (and a NUL).
    const std::string image("BI /W 4 /H 1 /CS /G /BPC 8 ID EMC\x00\nEI", 37);
    struct Case {
        const char* what;
        std::vector<std::string> streams;
        // First the stray EMCs removed, then the EMCs appended.
        EmcCounts counts;
        std::vector<std::string> after;  // empty: unchanged
    };
    // Removal takes out just the operator, so "q EMC Q" keeps both spaces. Missing EMCs go to the
    // end of the last stream, each after a newline. When the content ends inside a string or image
    // data, appended text would be read as part of it, so nothing is changed or counted. In the
    // last row 8 x 1 gray samples make eight bytes, 0x01 and " EI EMC", and the real EI follows
    // them.
    const Case cases[] = {
        {"a sequence across two streams", {"/P <</MCID 0>> BDC BT (a) Tj ET", "BT (b) Tj ET EMC"}, {0, 0}, {}},
        {"EMC in a string, a comment and image data", {"/Span BMC (EMC) Tj % EMC\n q " + image + " Q EMC"}, {0, 0}, {}},
        {"names are not operators", {"/EMC BMC EMC"}, {0, 0}, {}},
        {"an unmatched EMC is dropped", {"q EMC Q", "EMC"}, {2, 0}, {"q  Q", ""}},
        {"open sequences are closed in the last stream",
         {"/A BMC /B BMC", "0 0 m"},
         {0, 2},
         {"/A BMC /B BMC", "0 0 m\nEMC\nEMC"}},
        {"EMC of a string in a hex string", {"<454D43> Tj EMC"}, {1, 0}, {"<454D43> Tj "}},
        {"an EMC appended inside an unclosed string would close nothing", {"/A BMC (open"}, {0, 0}, {}},
        {"nor one inside unfinished image data", {"/A BMC BI /W 1 /H 1 /BPC 8 /CS /G ID \xff"}, {0, 0}, {}},
        // Data of a known size holding " EI EMC": only the size finds its end.
        {"image data read by its size",
         {"/Span BMC q BI /W 8 /H 1 /CS /G /BPC 8 ID \x01 EI EMC\nEI Q EMC"},
         {0, 0},
         {}},
    };
    for (const Case& c : cases) {
        auto doc = manip_test::load(page_with(c.streams));
        EXPECT_EQ(fix_unbalanced_emc(doc), c.counts) << c.what;
        EXPECT_EQ(page_streams(doc), c.after.empty() ? c.streams : c.after) << c.what;
    }
}

// Two BMC against two EMC would look balanced by totals alone. Followed in order, the first EMC
// closes /Tag, the second is stray and /Open stays open, hence one removed and one appended.
TEST(FixUnbalancedEmc, FormsAreBalancedOnTheirOwn) {
    auto doc = manip_test::load(page_with({"/X0 Do"}, "/Tag BMC 0 0 m EMC EMC /Open BMC"));
    EXPECT_EQ(fix_unbalanced_emc(doc), (EmcCounts{1, 1}));
}

// Peers see the same page before and after a pass that has nothing to mend
// across streams; a stray EMC that pdftotext and mutool notice is gone
// after the pass, the page's text unchanged, and qpdf is content.
TEST(FixUnbalancedEmc, PeersSeeTheSamePage) {
    if (!manip_test::have_tool("pdftotext") || !manip_test::have_tool("mutool") || !manip_test::have_tool("qpdf"))
        GTEST_SKIP() << "pdftotext, mutool or qpdf missing";
    manip_test::TempDir dir("emc");
    const auto text = [&](const char* name) {
        return manip_test::run_tool("pdftotext " + manip_test::quoted(dir.file(name)) + " -").output;
    };
    const auto trace = [&](const char* name) {
        const auto out = manip_test::run_tool("mutool trace " + manip_test::quoted(dir.file(name))).output;
        return out.substr(out.find('\n'));  // the first line names the file
    };
    // The sequence opens in the first stream and closes in the second. Each is unbalanced alone,
    // so a pass working stream by stream would change both.
    const std::string first = "/P <</MCID 0>> BDC BT /F1 12 Tf 10 10 Td (first) Tj ET";
    const std::string second = "BT /F1 12 Tf 10 40 Td (second) Tj ET EMC";

    auto split = manip_test::load(page_with({first, second}));
    manip_test::save_and_check(split, dir.file("split-before.pdf"));
    EXPECT_EQ(fix_unbalanced_emc(split), (EmcCounts{0, 0}));
    manip_test::save_and_check(split, dir.file("split-after.pdf"));
    EXPECT_EQ(text("split-before.pdf"), text("split-after.pdf"));
    EXPECT_EQ(trace("split-before.pdf"), trace("split-after.pdf"));

    auto stray = manip_test::load(page_with({first, second + " EMC"}));
    manip_test::save_and_check(stray, dir.file("stray-before.pdf"));
    EXPECT_EQ(fix_unbalanced_emc(stray), (EmcCounts{1, 0}));
    manip_test::save_and_check(stray, dir.file("stray-after.pdf"));
    // Shows that the extra EMC is noticed before the pass; without this the equalities below could
    // hold for a file that had nothing to mend.
    EXPECT_NE(text("stray-before.pdf").find("Mismatched EMC"), std::string::npos);
    EXPECT_EQ(text("stray-after.pdf"), text("split-after.pdf"));
    EXPECT_EQ(trace("stray-after.pdf"), trace("split-after.pdf"));
}

}  // namespace
