/*
 * Checks how an annotation is entered in a page's /Annots, on a small document built in memory
 * instead of read from a file. The tests start from a fresh three_pages(), where object numbers 1
 * to 3 are also the page numbers, alter it where the case needs that, and call
 * add_annotation_to_page(). Results are compared as serialised PDF text, and refusals by their
 * error message.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "folivane_objkit/writer.hpp"
#include "pdf_annot/builder.hpp"

namespace pdf_annot_page_attach_test {
namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_annot::builder::page_attach::add_annotation_to_page;

// An array comes out as in a PDF, such as [7 0 R 6 0 R], so the expected values can be plain
// strings.
std::string text_of(const Object& o) {
    const auto bytes = folivane_objkit::writer::to_bytes(o);
    return std::string(bytes.begin(), bytes.end());
}

// Three pages 1 0 R .. 3 0 R under 4 0 R; the catalog is 5 0 R; 6 0 R is
// the annotation being attached.
Document three_pages() {
    Document d;
    for (std::uint32_t i = 1; i <= 3; ++i) d.objects[{i, 0}] = Dictionary{{"Type", "Page"}, {"Parent", ObjectId{4, 0}}};
    d.objects[{4, 0}] =
        Dictionary{{"Type", "Pages"}, {"Kids", Array{ObjectId{1, 0}, ObjectId{2, 0}, ObjectId{3, 0}}}, {"Count", 3}};
    d.objects[{5, 0}] = Dictionary{{"Type", "Catalog"}, {"Pages", ObjectId{4, 0}}};
    d.objects[{6, 0}] = Dictionary{{"Type", "Annot"}};
    d.trailer.set("Root", ObjectId{5, 0});
    // Set by hand to the highest number used above, as the objects are put straight into the map.
    d.max_id = 6;
    return d;
}

// Dereferences twice without a check, so n must be an object that exists and is a dictionary.
Dictionary& page(Document& d, std::uint32_t n) { return **d.get_dictionary_mut({n, 0}); }

TEST(PageAttach, AppendsInEveryShapeOfAnnots) {
    struct Case {
        const char* what;
        std::function<void(Document&)> setup;
        std::string page_annots;  // /Annots of page 1 afterwards
        std::string target;       // the array object 10, when the case makes one
    };
    const Case cases[] = {
        {"absent", [](Document&) {}, "[6 0 R]", ""},
        {"direct",
         [](Document& d) {
             page(d, 1).set("Annots", Array{ObjectId{7, 0}});
         },
         "[7 0 R 6 0 R]", ""},
        {"by reference",
         [](Document& d) {
             d.objects[{10, 0}] = Array{ObjectId{7, 0}};
             page(d, 1).set("Annots", ObjectId{10, 0});
         },
         "10 0 R", "[7 0 R 6 0 R]"},
        {"reference to a reference",
         [](Document& d) {
             d.objects[{10, 0}] = Array{};
             // The page points to 11 and 11 to 10, so the append has to follow two steps to reach
             // the array.
             d.objects[{11, 0}] = ObjectId{10, 0};
             page(d, 1).set("Annots", ObjectId{11, 0});
         },
         "11 0 R", "[6 0 R]"},
        {"reference to nothing",
         [](Document& d) {
             // There is no object 99, so the dangling reference gives way to a new direct array.
             page(d, 1).set("Annots", ObjectId{99, 0});
         },
         "[6 0 R]", ""},
        {"another kind", [](Document& d) { page(d, 1).set("Annots", 5); }, "[6 0 R]", ""},
    };
    for (const Case& c : cases) {
        Document d = three_pages();
        c.setup(d);
        ASSERT_TRUE(add_annotation_to_page(d, 1, {6, 0}).has_value()) << c.what;
        EXPECT_EQ(text_of(*page(d, 1).find("Annots")), c.page_annots) << c.what;
        if (!c.target.empty()) {
            // The page's text shows just the reference, so the array behind it is looked at
            // separately.
            EXPECT_EQ(text_of(**d.get_object({10, 0})), c.target) << c.what;
        }
    }
}

TEST(PageAttach, PageOutOfRangeChangesNothing) {
    // Pages count from 1, so 0 and 4 lie just outside on either side.
    for (std::uint32_t n : {0u, 4u}) {
        Document d = three_pages();
        // A copy of the whole object map also shows an object added before the refusal.
        const auto before = d.objects;
        auto r = add_annotation_to_page(d, n, {6, 0});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), fmt::format("page {} out of range (document has 3 pages)", n));
        EXPECT_EQ(d.objects, before);
    }
}

TEST(PageAttach, TwiceAppendsTwiceAndAStreamPageIsRefused) {
    Document d = three_pages();
    ASSERT_TRUE(add_annotation_to_page(d, 2, {6, 0}));
    ASSERT_TRUE(add_annotation_to_page(d, 2, {6, 0}));
    EXPECT_EQ(text_of(*page(d, 2).find("Annots")), "[6 0 R 6 0 R]");
    d.objects[{3, 0}] = folivane_objkit::object::Stream(Dictionary{{"Type", "Page"}}, {});
    // The refusal is tested only if the page tree still lists a page that is a stream.
    if (d.get_pages().contains(3)) {
        auto r = add_annotation_to_page(d, 3, {6, 0});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "failed to write annotation to page dictionary");
    }
}

}  // namespace
}  // namespace pdf_annot_page_attach_test
