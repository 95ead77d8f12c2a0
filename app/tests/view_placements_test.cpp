// The image placements listed from the engine's view without the writable
// model: the same placements as the model's listing (identities, paths,
// geometry, sizes), the model left unread, and edits by a listed index that
// change the image listed there.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_lib/open_document_page_images.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace view_placements_test {

namespace {

using namespace open_document_test;
using folivane_lib::pdf_session::OpenDocument;
using folivane_test::PdfBuilder;
namespace session = folivane_lib::pdf_session;
namespace image_edit = pdf_manip::image_edit;

std::string deflated(std::string_view text) {
    auto packed = folivane_objkit::filters::deflate(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 6);
    EXPECT_TRUE(packed.has_value());
    return packed ? std::string(packed->begin(), packed->end()) : std::string();
}

// Five pages that draw images in the ways the listing follows:
//  1. one image drawn twice and an inline image, in compressed content;
//  2. two content streams, the first ending in a comment without a line
//     end, then a form drawn twice (its own resources, a /Matrix) that
//     draws a nested form without resources of its own (it draws with the
//     outer form's), a name no resource has and a reference to no stream;
//  3. a turned and cropped page with the resources of its Pages node, and
//     a form whose /Matrix is a referenced array, over an image with /W
//     and /H beside a real /Width;
//  4. text only;
//  5. an image with a soft mask drawn by a form drawn by a form, that one a
//     transparency group drawn once opaque and once under a graphics state
//     of half opacity (its /ca a referenced number), the inner form
//     setting its own fill alpha of 0.6.
// Malformed trees: with `OrphanParent` page 3 names the root as its /Parent
// instead of the node that lists it (the tree still decides what it
// inherits); with `SharedPage` page 3 is also listed, as a sixth page, by a
// second node whose resources name another image /C, so the two listings
// of one page object inherit different resources.
enum class Tree { Sound, OrphanParent, SharedPage };

std::string placements_document(Tree tree = Tree::Sound) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    const auto im_a = b.add_stream("/Type /XObject /Subtype /Image /Width 3 /Height 2 " + gray, "abcdef");
    const auto im_b = b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 " + gray, "gh");
    const auto im_c = b.add_stream("/Type /XObject /Subtype /Image /Width 4.0 /W 5 /Height 1 /H 9 " + gray, "ijklm");
    const auto mask = b.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 " + gray, "z");
    const auto im_m = b.add_stream(
        fmt::format("/Type /XObject /Subtype /Image /Width 1 /Height 1 /SMask {} {}", PdfBuilder::ref(mask), gray),
        "y");
    const auto not_a_stream = b.add("<< /Subtype /Image /Width 9 /Height 9 >>");

    const std::string page1 = deflated(
        "q 100 0 0 50 10 10 cm /A Do Q\nq 30 0 0 30 300 400 cm /A Do Q\n"
        "q 20 0 0 20 50 600 cm BI /W 2 /H 2 /CS /G /BPC 8 ID abcd EI Q\n");
    const auto c1 = b.add_stream("/Filter /FlateDecode", page1);

    const auto inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "q 0.5 0 0 0.5 0 0 cm /B Do Q");
    const auto outer = b.add_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 5 5] /Resources << /XObject << "
                    "/B {} /Inner {} >> >>",
                    PdfBuilder::ref(im_b), PdfBuilder::ref(inner)),
        "/B Do /Inner Do");
    const auto c2a = b.add_stream("", "q 40 0 0 40 100 100 cm /F Do Q % the first stream ends here");
    const auto c2b = b.add_stream("", "q 10 0 0 10 300 300 cm /F Do Q /Missing Do /NoStream Do /A Do");

    const auto matrix = b.add("[0 1 -1 0 200 100]");
    const auto turned_form =
        b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix {}", PdfBuilder::ref(matrix)),
                     "q 50 0 0 25 0 0 cm /C Do Q");
    const auto c3 = b.add_stream("", "/T Do q 60 0 0 60 400 500 cm /C Do Q");
    const auto c4 = b.add_stream("", "BT /F1 12 Tf 72 700 Td (No image) Tj ET");

    const auto deep =
        b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /M {} >> "
                                 "/ExtGState << /H << /ca 0.6 >> >> >>",
                                 PdfBuilder::ref(im_m)),
                     "/H gs q 70 0 0 70 0 0 cm /M Do Q");
    const auto shallow = b.add_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> /Resources << "
                    "/XObject << /D {} >> >>",
                    PdfBuilder::ref(deep)),
        "q 1 0 0 1 20 20 cm /D Do Q");
    const auto half = b.add("0.5");
    const auto c5 = b.add_stream("", "/S Do q /G gs 1 0 0 1 100 0 cm /S Do Q");

    const auto middle = b.reserve();
    auto page = [&](const std::string& extra, std::uint32_t parent) {
        return b.add(
            fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 600 800] {} >>", PdfBuilder::ref(parent), extra));
    };
    const auto p1 = page(
        fmt::format("/Resources << /XObject << /A {} >> >> /Contents {}", PdfBuilder::ref(im_a), PdfBuilder::ref(c1)),
        pages);
    const auto p2 = page(fmt::format("/Resources << /XObject << /F {} /A {} /NoStream {} >> >> /Contents [{} {}]",
                                     PdfBuilder::ref(outer), PdfBuilder::ref(im_a), PdfBuilder::ref(not_a_stream),
                                     PdfBuilder::ref(c2a), PdfBuilder::ref(c2b)),
                         pages);
    const auto p3 = page(fmt::format("/Rotate 90 /CropBox [50 50 550 750] /Contents {}", PdfBuilder::ref(c3)),
                         tree == Tree::OrphanParent ? pages : middle);
    const auto p4 = page(fmt::format("/Resources << >> /Contents {}", PdfBuilder::ref(c4)), middle);
    const auto p5 = page(fmt::format("/Resources << /XObject << /S {} >> /ExtGState << /G << /ca {} >> >> >> "
                                     "/Contents {}",
                                     PdfBuilder::ref(shallow), PdfBuilder::ref(half), PdfBuilder::ref(c5)),
                         pages);
    b.set(
        middle,
        fmt::format("<< /Type /Pages /Parent {} /Kids [{} {}] /Count 2 /Resources << /XObject << /C {} /T {} >> >> >>",
                    PdfBuilder::ref(pages), PdfBuilder::ref(p3), PdfBuilder::ref(p4), PdfBuilder::ref(im_c),
                    PdfBuilder::ref(turned_form)));
    std::string kids = fmt::format("{} {} {} {}", PdfBuilder::ref(p1), PdfBuilder::ref(p2), PdfBuilder::ref(middle),
                                   PdfBuilder::ref(p5));
    if (tree == Tree::SharedPage)
        kids += " " + PdfBuilder::ref(b.add(fmt::format(
                          "<< /Type /Pages /Parent {} /Kids [{}] /Count 1 /Resources << /XObject << /C {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(p3), PdfBuilder::ref(im_a))));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, tree == Tree::SharedPage ? 6 : 5));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

std::string describe(const image_edit::ImagePlacement& p) {
    return fmt::format("id {} op {} path [{}] name {} bbox [{}] {}x{}{}{} alpha {}", p.id.value_or(0), p.op_index,
                       fmt::join(p.path, " "), p.name.value_or("-"), fmt::join(p.bbox, " "), p.width, p.height,
                       p.is_inline ? " inline" : "", p.has_smask ? " smask" : "", p.alpha);
}

// Every page listed from the view before the model is read, then from the
// model: the same placements field by field. Answers the view's lists.
std::vector<std::vector<image_edit::ImagePlacement>> compare_every_page(OpenDocument& doc, const std::string& label) {
    const std::uint32_t count = doc.document_info().page_count;
    std::vector<std::vector<image_edit::ImagePlacement>> viewed;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto list = session::view_placements(doc, i);
        EXPECT_TRUE(list.has_value()) << label << " page " << i + 1 << ": the view left it to the model";
        viewed.push_back(list.value_or(std::vector<image_edit::ImagePlacement>{}));
    }
    EXPECT_FALSE(doc.model_held()) << label;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto model = image_edit::list_image_placements(doc.document(), i + 1);
        if (!model) {
            ADD_FAILURE() << label << " page " << i + 1 << ": " << model.error().to_string();
            continue;
        }
        std::vector<std::string> want, got;
        for (const auto& p : *model) want.push_back(describe(p));
        for (const auto& p : viewed[i]) got.push_back(describe(p));
        EXPECT_EQ(got, want) << label << " page " << i + 1;
        EXPECT_TRUE(viewed[i] == *model) << label << " page " << i + 1;
    }
    return viewed;
}

// Also where a page's /Parent is not the node that lists it: the model
// takes what the page inherits from the tree, as the view does.
TEST(ViewPlacements, SameAsTheModelsListingOnEveryPage) {
    for (const Tree tree : {Tree::Sound, Tree::OrphanParent}) {
        const std::string label = tree == Tree::Sound ? "fixture" : "orphan /Parent";
        OpenDocument doc = open_ok(to_bytes(placements_document(tree)));
        ASSERT_FALSE(doc.model_held());
        const auto viewed = compare_every_page(doc, label);
        ASSERT_EQ(viewed.size(), 5u);
        // Not vacuous: what each page draws.
        std::vector<std::size_t> counts;
        for (const auto& list : viewed) counts.push_back(list.size());
        EXPECT_EQ(counts, (std::vector<std::size_t>{3, 5, 2, 0, 2}));
        // The drawing after the comment that ends the first content stream is
        // read; the repeated image and the repeated form have distinct identities.
        EXPECT_EQ(viewed[1][2].path, (std::vector<std::size_t>{6}));
        EXPECT_NE(viewed[0][0].id, viewed[0][1].id);
        EXPECT_NE(viewed[1][0].id, viewed[1][2].id);
        EXPECT_EQ(viewed[2][1].width, 5u);
        EXPECT_TRUE(viewed[4][0].has_smask);
        // The inner form's own alpha, then that alpha inside a group painted at half.
        EXPECT_DOUBLE_EQ(viewed[4][0].alpha, 0.6);
        EXPECT_DOUBLE_EQ(viewed[4][1].alpha, 0.3);
        EXPECT_DOUBLE_EQ(viewed[0][0].alpha, 1.0);
    }
}

// As the SHA-1 collision files write their image: /Subtype, /Width and
// /Height each a reference. Both readings follow them.
TEST(ViewPlacements, AnImageWhoseSubtypeAndSizeAreObjectsOfTheirOwn) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto kind = b.add("/Image");
    const auto width = b.add("30");
    const auto height = b.add("20");
    const auto image =
        b.add_stream(fmt::format("/Type /XObject /Subtype {} /Width {} /Height {} /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8",
                                 PdfBuilder::ref(kind), PdfBuilder::ref(width), PdfBuilder::ref(height)),
                     std::string(600, 'x'));
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << "
                          "/XObject << /Im {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(b.add_stream("", "q 300 0 0 200 10 20 cm /Im Do Q")),
                          PdfBuilder::ref(image)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto viewed = compare_every_page(doc, "referenced entries");
    ASSERT_EQ(viewed.size(), 1u);
    ASSERT_EQ(viewed[0].size(), 1u);
    EXPECT_EQ(std::pair(viewed[0][0].width, viewed[0][0].height), std::pair(30u, 20u));
}

TEST(ViewPlacements, AnEncryptedDocumentListsTheSameWithoutTheModel) {
    ScratchDir dir;
    OpenDocument plain = open_ok(to_bytes(placements_document()));
    const auto path = dir.path() / "locked.pdf";
    // No user password: the document opens without one, and the model is let go.
    ASSERT_TRUE(plain.encrypt("", "owner", path).has_value());
    OpenDocument doc = open_ok(read_file(path));
    ASSERT_FALSE(doc.model_held());
    const auto viewed = compare_every_page(doc, "encrypted");
    ASSERT_EQ(viewed.size(), 5u);
    EXPECT_EQ(viewed[1].size(), 5u);
}

// The overlay lists from the view; an edit by the index it shows changes
// that drawing and no other, also among repeated drawings and inside a
// shared form, and the model is read only by the edit.
TEST(ViewPlacements, AnEditByAListedIndexChangesThatImage) {
    struct Case {
        std::uint32_t page;
        std::size_t index;
    };
    for (const Tree tree : {Tree::Sound, Tree::OrphanParent})
        for (const Case c : {Case{0, 1}, Case{1, 3}, Case{2, 1}, Case{4, 1}}) {
            SCOPED_TRACE(
                fmt::format("{}page {} image {}", tree == Tree::Sound ? "" : "orphan /Parent, ", c.page + 1, c.index));
            OpenDocument doc = open_ok(to_bytes(placements_document(tree)));
            auto before = session::list_page_images(doc, c.page);
            ASSERT_TRUE(before.has_value()) << before.error();
            ASSERT_FALSE(doc.model_held());
            ASSERT_GT(before->size(), c.index);
            auto moved = session::move_page_image(doc, c.page, c.index, {11, 12, 61, 42});
            ASSERT_TRUE(moved.has_value()) << moved.error();
            EXPECT_TRUE(doc.model_held());
            auto after = session::list_page_images(doc, c.page);
            ASSERT_TRUE(after.has_value()) << after.error();
            ASSERT_EQ(after->size(), before->size());
            // Every other drawing is where it was; the moved one is at the new place.
            std::vector<std::array<double, 4>> rest_before, rest_after;
            for (std::size_t i = 0; i < before->size(); ++i)
                if (i != c.index) rest_before.push_back((*before)[i].rect);
            for (std::size_t i = 0; i < after->size(); ++i)
                if (i != *moved) rest_after.push_back((*after)[i].rect);
            EXPECT_EQ(rest_after, rest_before);
            EXPECT_EQ((*after)[*moved].name, (*before)[c.index].name);
            EXPECT_NE((*after)[*moved].rect, (*before)[c.index].rect);

            OpenDocument again = open_ok(to_bytes(placements_document(tree)));
            ASSERT_TRUE(session::list_page_images(again, c.page).has_value());
            ASSERT_TRUE(session::delete_page_image(again, c.page, c.index).has_value());
            auto left = session::list_page_images(again, c.page);
            ASSERT_TRUE(left.has_value());
            std::vector<std::string> want, got;
            for (std::size_t i = 0; i < before->size(); ++i)
                if (i != c.index)
                    want.push_back(fmt::format("{} {}", (*before)[i].name, fmt::join((*before)[i].rect, " ")));
            for (const auto& image : *left) got.push_back(fmt::format("{} {}", image.name, fmt::join(image.rect, " ")));
            EXPECT_EQ(got, want);
        }
}

// An image in a layer the document switches off is not offered: the page
// shows nothing there. The model lists a document with layers, and an edit
// by the listed index changes the image shown, not the hidden one before it.
TEST(ViewPlacements, ImagesInHiddenLayersAreNotOffered) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto off = b.add("<< /Type /OCG /Name (Off) >>");
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdef");
    const auto content =
        b.add_stream("", "/OC /Off BDC q 100 0 0 50 72 600 cm /Im Do Q EMC q 100 0 0 50 72 400 cm /Im Do Q");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} "
                    "/Resources << /XObject << /Im {} >> /Properties << /Off {} >> >> >>",
                    PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(image), PdfBuilder::ref(off)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer(fmt::format("/Root {}", PdfBuilder::ref(b.add(fmt::format(
                                          "<< /Type /Catalog /Pages {0} /OCProperties << /OCGs [{1}] /D << /OFF [{1}] "
                                          ">> >> >>",
                                          PdfBuilder::ref(pages), PdfBuilder::ref(off))))));
    const std::string bytes = b.build();
    OpenDocument doc = open_ok(to_bytes(bytes));
    EXPECT_FALSE(session::view_placements(doc, 0).has_value());
    const auto listed = session::list_page_images(doc, 0);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    OpenDocument edited = open_ok(to_bytes(bytes));
    const auto before = session::list_page_images(edited, 0);
    ASSERT_TRUE(before.has_value() && before->size() == 1);
    ASSERT_TRUE(session::delete_page_image(edited, 0, 0).has_value());
    const auto left = session::list_page_images(edited, 0);
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
    // The hidden drawing is still in the content; the shown one is gone.
    const auto kept = pdf_manip::content_editor::page_content_bytes(edited.document(), 1);
    ASSERT_TRUE(kept.has_value());
    const std::string text(kept->begin(), kept->end());
    EXPECT_NE(text.find("600 cm"), std::string::npos) << text;
    EXPECT_EQ(text.find("400 cm"), std::string::npos) << text;
}

// Where the two readings differ (one page object listed by two nodes: the
// view gives each listing what its node holds, the model's page has one
// /Parent), an edit by the view's index finds no such drawing in the model
// and refuses: it changes no other image, and the next listing is the
// model's.
TEST(ViewPlacements, AListingTheModelWouldNotGiveRefusesTheEdit) {
    const auto gone = std::unexpected(std::string(session::IMAGE_GONE_TEXT));
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "delete");
        OpenDocument doc = open_ok(to_bytes(placements_document(Tree::SharedPage)));
        auto viewed = session::list_page_images(doc, 5);
        ASSERT_TRUE(viewed.has_value()) << viewed.error();
        ASSERT_EQ(viewed->size(), 1u);
        if (move)
            EXPECT_EQ(session::move_page_image(doc, 5, 0, {11, 12, 61, 42}), gone);
        else
            EXPECT_EQ(session::delete_page_image(doc, 5, 0), gone);
        EXPECT_FALSE(doc.modified());
        EXPECT_EQ(session::list_page_images(doc, 5)->size(), 2u);
        auto first = session::list_page_images(doc, 0);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->size(), 3u);
    }
}

// Run by hand over real files (FOLIVANE_PLACEMENT_FILES, paths separated
// by ':'): every page listed both ways. It prints how many pages the view
// answered itself.
TEST(ViewPlacements, DISABLED_SameAsTheModelsListingOnFiles) {
    const char* files = std::getenv("FOLIVANE_PLACEMENT_FILES");
    if (!files) GTEST_SKIP() << "FOLIVANE_PLACEMENT_FILES is not set";
    std::stringstream list(files);
    for (std::string file; std::getline(list, file, ':');) {
        if (file.empty()) continue;
        auto opened = OpenDocument::open_bytes_checked(read_file(file), std::nullopt);
        if (!opened) {
            std::printf("%s: not opened: %s\n", file.c_str(), opened.error().detail.c_str());
            continue;
        }
        OpenDocument& doc = *opened;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < doc.document_info().page_count; ++i) (void)session::view_placements(doc, i);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        const auto viewed = compare_every_page(doc, file);
        std::size_t placements = 0;
        for (const auto& page : viewed) placements += page.size();
        std::printf("%s: %zu pages, %zu placements, listed from the view in %.0f ms\n",
                    std::filesystem::path(file).filename().c_str(), viewed.size(), placements, took.count());
    }
}

}  // namespace

}  // namespace view_placements_test
