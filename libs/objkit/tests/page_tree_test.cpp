/*
 * Builds small documents in memory, mostly object by object, and checks how the page tree is read,
 * walked, edited and mended. The walking tests drain a PageTreeIter through walk and compare the
 * ids in page order; get_pages is checked beside it, numbering the same pages from 1. The later
 * tests edit a document, by delete_pages or by writing into its dictionaries, and then look at
 * /Kids, /Count, /Parent and the content lookups. Where pages_document supplies the document, the
 * tests rely on its numbering: catalog 1 0, root node 2 0, pages from 3 0 on. The last test goes
 * through the loader instead, from bytes made by PdfBuilder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"

namespace page_tree_test {

namespace {

using namespace objkit_test;
using folivane_objkit::document::PageTreeIter;

// Drains a fresh iterator until next() gives nothing, so the result keeps the order and the
// repeats of the walk. A tree the iterator could not leave would hang here, which is why the
// cyclic test depends on the iterator's own bound.
std::vector<ObjectId> walk(const Document& doc) {
    std::vector<ObjectId> ids;
    PageTreeIter it = doc.page_iter();
    while (auto id = it.next()) ids.push_back(*id);
    return ids;
}

// Makes a zlib stream, the format /FlateDecode reads. compressBound gives the worst-case size for
// the buffer, compress then overwrites n with the size really used, and the resize cuts the unused
// tail so that it does not become part of the stream data.
Bytes deflate(std::string_view text) {
    uLongf n = compressBound(text.size());
    Bytes out(n);
    compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(n);
    return out;
}

// The root lists p1, mid, an integer, a reference to no object, and p3. Only three of those lead
// to pages; mid brings in two more through its own indirect /Kids, and they must come out between
// p1 and p3, where mid stands.
TEST(PageTreeTest, WalksInPageOrderAcrossLevels) {
    Document doc;
    const ObjectId root{1, 0}, mid{2, 0}, p1{3, 0}, p2{4, 0}, p3{5, 0};
    doc.objects.emplace(ObjectId{10, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", root}});
    doc.objects.emplace(root,
                        Dictionary{{"Type", "Pages"}, {"Kids", Array{p1, mid, 42, ObjectId{99, 0}, p3}}, {"Count", 3}});
    // A node without /Type is still a node (it has /Kids); a kid without
    // /Type and without /Kids is a page, as the read side takes it.
    doc.objects.emplace(mid, Dictionary{{"Kids", ObjectId{20, 0}}, {"Count", 2}});
    doc.objects.emplace(ObjectId{20, 0}, Array{p2, ObjectId{21, 0}});  // /Kids held indirectly
    doc.objects.emplace(ObjectId{21, 0}, Dictionary{{"NoType", true}});
    for (ObjectId p : {p1, p2, p3}) doc.objects.emplace(p, Dictionary{{"Type", "Page"}});
    doc.trailer.set("Root", ObjectId{10, 0});

    EXPECT_EQ(walk(doc), (std::vector<ObjectId>{p1, p2, ObjectId{21, 0}, p3}));
    PageTreeIter it = doc.page_iter();
    // The hint is an estimate made before walking: 1 + 2 + 1 + 1 + 1 = 6. The integer and the
    // missing reference are counted in it but yield no page, so the real count below is 4.
    EXPECT_EQ(it.size_hint(), 6u);  // p1, mid's /Count 2, the integer, the missing ref, p3
    EXPECT_EQ(it.count(), 4u);
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages.at(1), p1);
    EXPECT_EQ(pages.at(4), p3);
}

// Three catalogs without a usable root node: no /Pages at all, a node written directly in the
// catalog where a reference is needed, and an integer. The walk must end empty rather than fail.
TEST(PageTreeTest, UnusablePagesEntries) {
    for (Object pages : {Object(), Object(Dictionary{{"Type", "Pages"}, {"Kids", Array{ObjectId{2, 0}}}}), Object(7)}) {
        Document doc;
        Dictionary catalog{{"Type", "Catalog"}};
        // The null case stands for an absent key, so nothing is set.
        if (!pages.is_null()) catalog.set("Pages", pages);
        doc.trailer.set("Root", doc.add_object(catalog));
        // A page object does exist in the document, so the empty results come from the /Pages
        // entry and not from a lack of pages.
        doc.add_object(Dictionary{{"Type", "Page"}});
        EXPECT_TRUE(walk(doc).empty());
        EXPECT_TRUE(doc.get_pages().empty());
    }
}

// The root lists itself after its page, so each time round yields the same page again. The walk is
// not asked to drop the repeats, only to stop: with three objects in the document, at most three
// ids may come out, and each must be the page.
TEST(PageTreeTest, CyclesEndWithinTheBudget) {
    Document doc;
    const ObjectId root{1, 0}, page{2, 0};
    doc.objects.emplace(root, Dictionary{{"Type", "Pages"}, {"Kids", Array{page, root}}});
    doc.objects.emplace(page, Dictionary{{"Type", "Page"}});
    doc.objects.emplace(ObjectId{3, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", root}});
    doc.trailer.set("Root", ObjectId{3, 0});
    const auto ids = walk(doc);
    EXPECT_FALSE(ids.empty());
    EXPECT_LE(ids.size(), doc.objects.size());
    for (const auto& id : ids) EXPECT_EQ(id, page);
}

TEST(PageTreeTest, NestingLimit) {
    // 300 nested nodes, each followed by a sibling page: the first 256 are
    // entered, the rest skipped, and the stacked siblings still come out.
    Document doc;
    const std::uint32_t depth = 300;
    auto node = [](std::uint32_t i) { return ObjectId{1000 + i, 0}; };
    auto sibling = [](std::uint32_t i) { return ObjectId{2000 + i, 0}; };
    for (std::uint32_t i = 0; i < depth; ++i) {
        Array kids;
        // The nested node goes before the sibling, so the sibling is still waiting while the walk
        // is further down. These waiting siblings are what makes the depth count; with the order
        // reversed each node would be a last kid, the case of the next test.
        if (i + 1 < depth) kids.emplace_back(node(i + 1));
        kids.emplace_back(sibling(i));
        doc.objects.emplace(node(i), Dictionary{{"Type", "Pages"}, {"Kids", kids}});
        doc.objects.emplace(sibling(i), Dictionary{{"Type", "Page"}});
    }
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", ObjectId{3, 0}}});
    doc.objects.emplace(ObjectId{3, 0}, Dictionary{{"Type", "Pages"}, {"Kids", Array{node(0), ObjectId{4, 0}}}});
    doc.objects.emplace(ObjectId{4, 0}, Dictionary{{"Type", "Page"}});
    doc.trailer.set("Root", ObjectId{1, 0});
    // Siblings come out innermost first as the levels unwind, so ids[k] is sibling(255 - k) for k
    // up to 255. Page 4 0, listed by the root after node(0), comes last and makes 257.
    const auto ids = walk(doc);
    // node(0) .. node(255) are entered (256 levels); node(256) is skipped.
    ASSERT_EQ(ids.size(), 257u);
    EXPECT_EQ(ids.front(), sibling(255));
    EXPECT_EQ(ids[255], sibling(0));
    EXPECT_EQ(ids.back(), (ObjectId{4, 0}));
}

// Each node has a single kid, so nothing is left to return to when the walk goes down and no level
// has to be remembered. Nodes 100 to 1099 form the chain, the last one lists 1100, and that page
// must be reached although 1000 is far beyond the 256 levels of the nesting limit.
TEST(PageTreeTest, LastKidChainsHaveNoDepthLimit) {
    Document doc;
    const std::uint32_t depth = 1000;
    for (std::uint32_t i = 0; i < depth; ++i) {
        doc.objects.emplace(ObjectId{100 + i, 0}, Dictionary{{"Type", "Pages"}, {"Kids", Array{ObjectId{101 + i, 0}}}});
    }
    doc.objects.emplace(ObjectId{100 + depth, 0}, Dictionary{{"Type", "Page"}});
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", ObjectId{100, 0}}});
    doc.trailer.set("Root", ObjectId{1, 0});
    EXPECT_EQ(walk(doc), (std::vector<ObjectId>{ObjectId{100 + depth, 0}}));
}

// Takes /Contents through its forms in turn. In an array only the references are kept; a reference
// to an array is replaced by what the array lists; a reference to no object is still returned as
// it stands, so callers must expect ids that lead nowhere. A number, or a page id not in the
// document, gives an empty list.
TEST(PageTreeTest, PageContents) {
    Document doc = pages_document(1);
    const ObjectId page{3, 0};
    Dictionary& d = *doc.objects.at(page).if_dict();
    d.set("Contents", Array{ObjectId{5, 0}, "Foo", ObjectId{7, 0}});
    EXPECT_EQ(doc.get_page_contents(page), (std::vector<ObjectId>{{5, 0}, {7, 0}}));
    const ObjectId arr = doc.add_object(Array{ObjectId{5, 0}, ObjectId{7, 0}});
    doc.objects.at(page).if_dict()->set("Contents", arr);
    EXPECT_EQ(doc.get_page_contents(page), (std::vector<ObjectId>{{5, 0}, {7, 0}}));
    doc.objects.at(page).if_dict()->set("Contents", ObjectId{77, 0});
    EXPECT_EQ(doc.get_page_contents(page), (std::vector<ObjectId>{ObjectId{77, 0}}));
    doc.objects.at(page).if_dict()->set("Contents", 5);
    EXPECT_TRUE(doc.get_page_contents(page).empty());
    EXPECT_TRUE(doc.get_page_contents(ObjectId{999, 0}).empty());
}

// The index of the pages drawing each stream follows every edit that can
// change the answer, without a walk of its own each time: a page that stops
// drawing a stream, an array held as its own object, a page added to the
// tree, a copy of the document, a page deleted.
TEST(PageTreeTest, PagesDrawingFollowsTheEdits) {
    Document doc = pages_document(3);
    const ObjectId p1{3, 0}, p2{4, 0}, p3{5, 0};
    const ObjectId shared = doc.add_object(Stream(Dictionary{}, bytes_of("q Q")));
    const ObjectId own = doc.add_object(Stream(Dictionary{}, bytes_of("Q")));
    // The setup writes into objects directly, before the first pages_drawing query. After that
    // query the edits go through get_dictionary_mut, get_object_mut and delete_pages.
    doc.objects.at(p1).if_dict()->set("Contents", shared);
    doc.objects.at(p2).if_dict()->set("Contents", Array{own, shared});
    using Ids = std::vector<ObjectId>;
    EXPECT_EQ(doc.pages_drawing(shared), (Ids{p1, p2}));
    EXPECT_EQ(doc.pages_drawing(own), (Ids{p2}));

    (*doc.get_dictionary_mut(p2))->set("Contents", own);
    EXPECT_EQ(doc.pages_drawing(shared), (Ids{p1}));

    // p3 reaches its streams through an array that is an object of its own. The push_back below
    // changes that array only, not p3's dictionary, and p3 must still appear among the pages
    // drawing shared.
    const ObjectId parts = doc.add_object(Array{own});
    (*doc.get_dictionary_mut(p3))->set("Contents", parts);
    EXPECT_EQ(doc.pages_drawing(own), (Ids{p2, p3}));
    (*doc.get_object_mut(parts))->if_array()->push_back(Object(shared));
    EXPECT_EQ(doc.pages_drawing(shared), (Ids{p1, p3}));

    // A new page listed by the root node.
    const ObjectId p4 = doc.add_object(Dictionary{{"Type", "Page"}, {"Parent", ObjectId{2, 0}}, {"Contents", own}});
    (*doc.get_dictionary_mut(ObjectId{2, 0}))->find_mut("Kids")->if_array()->push_back(Object(p4));
    EXPECT_EQ(doc.pages_drawing(own), (Ids{p2, p3, p4}));

    // A copy answers for itself, its changes unseen by the original.
    Document copy = doc.clone();
    (*copy.get_dictionary_mut(p1))->set("Contents", own);
    EXPECT_TRUE(copy.pages_drawing(shared) == (Ids{p3}));
    EXPECT_EQ(doc.pages_drawing(shared), (Ids{p1, p3}));

    // Page numbers start at 1, so this deletes p1 and leaves p3 as the only page drawing shared.
    // An id that no page draws gives an empty list, not an error.
    const std::vector<std::uint32_t> first{1};
    doc.delete_pages(first);
    EXPECT_EQ(doc.pages_drawing(shared), (Ids{p3}));
    EXPECT_TRUE(doc.pages_drawing(ObjectId{99, 0}).empty());
}

// Four entries, three outcomes: a is inflated, b has an unknown filter and gives its raw bytes,
// the reference to the absent 50 0 adds nothing, and c is copied as it is. Each part found ends
// with a newline, which keeps the last operator of one stream from running into the first of the
// next; the absent one leaves no blank line.
TEST(PageTreeTest, PageContentDecodesOrFallsBack) {
    Document doc = pages_document(1);
    const ObjectId a = doc.add_object(Stream(Dictionary{{"Filter", "FlateDecode"}}, deflate("q 1 0 0 1 0 0 cm")));
    const ObjectId b = doc.add_object(Stream(Dictionary{{"Filter", "NoSuchFilter"}}, bytes_of("raw")));
    const ObjectId c = doc.add_object(Stream(Dictionary{}, bytes_of("Q")));
    doc.objects.at(ObjectId{3, 0}).if_dict()->set("Contents", Array{a, b, ObjectId{50, 0}, c});
    EXPECT_EQ(text_of(doc.get_page_content(ObjectId{3, 0})), "q 1 0 0 1 0 0 cm\nraw\nQ\n");
}

TEST(PageTreeTest, DeletePagesCorrectsCountsAndIgnoresBadNumbers) {
    Document doc = pages_document(3);
    // 0 and 99 lie outside the range 1 to 3 and are ignored. The repeated 2 must count once:
    // /Count goes from 3 to 2, not to 1.
    const std::vector<std::uint32_t> numbers{0, 2, 2, 99};
    doc.delete_pages(numbers);
    const Dictionary& root = *doc.objects.at(ObjectId{2, 0}).if_dict();
    EXPECT_EQ(*root.find("Count"), Object(2));
    EXPECT_EQ(*root.find("Kids"), Object(Array{ObjectId{3, 0}, ObjectId{5, 0}}));
    EXPECT_FALSE(doc.objects.contains(ObjectId{4, 0}));
    EXPECT_EQ(doc.get_pages().size(), 2u);

    // Numbers refer to the document as it is now: after the first deletion, pages 1 and 2 are 3 0
    // and 5 0. The reference root is still read after this call, so the root node has to stay in
    // place even when its /Kids become empty.
    const std::vector<std::uint32_t> all{1, 2};
    doc.delete_pages(all);
    EXPECT_EQ(*root.find("Count"), Object(0));
    EXPECT_EQ(*root.find("Kids"), Object(Array{}));
    const std::vector<std::uint32_t> none{1};
    doc.delete_pages(none);  // no pages left: unchanged
    EXPECT_EQ(*root.find("Count"), Object(0));
}

TEST(PageTreeTest, DeletePagesKeepsDestinationsWhole) {
    Document doc = pages_document(3);
    const ObjectId p1{3, 0}, p2{4, 0};
    // An indirect destination to the deleted page, one to a kept page, and
    // an unrelated indirect array that happens to name the page.
    const ObjectId dead = doc.add_object(Array{p2, "Fit"});
    const ObjectId alive = doc.add_object(Array{p1, "XYZ", 0, 792, 0});
    // The page stands second here, not first as in a destination, so the array must keep its
    // element and its length.
    const ObjectId other = doc.add_object(Array{1, p2, 3});
    const ObjectId annot = doc.add_object(Dictionary{{"P", p2}, {"Dest", Array{p2, "Fit"}}});
    doc.objects.at(ObjectId{1, 0}).if_dict()->set("OpenAction", dead);
    const std::vector<std::uint32_t> numbers{2};
    doc.delete_pages(numbers);
    EXPECT_FALSE(doc.objects.contains(dead));  // dropped whole, not turned into [/Fit]
    EXPECT_EQ(doc.objects.at(alive), Object(Array{p1, "XYZ", 0, 792, 0}));
    EXPECT_EQ(doc.objects.at(other), Object(Array{1, p2, 3}));
    EXPECT_EQ(*doc.objects.at(annot).if_dict()->find("P"), Object(p2));  // a dangling reference reads as null
    EXPECT_EQ(*doc.objects.at(ObjectId{2, 0}).if_dict()->find("Count"), Object(2));
}

// Deleting a page lowers /Count on each node up the /Parent chain, here page to mid to root and
// back to mid. Each node may be corrected once only: mid goes from 1 to 0 and root from 2 to 1,
// and the climb must then end. The page is removed from the separate array 3 0, which stays the
// /Kids of mid.
TEST(PageTreeTest, DeletePagesWithKidsHeldIndirectlyAndALoopingParentChain) {
    Document doc;
    const ObjectId root{1, 0}, mid{2, 0}, kids{3, 0}, page{4, 0}, other{5, 0};
    doc.objects.emplace(ObjectId{9, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", root}});
    // root's /Parent points back at mid: the chain loops.
    doc.objects.emplace(root,
                        Dictionary{{"Type", "Pages"}, {"Kids", Array{mid, other}}, {"Count", 2}, {"Parent", mid}});
    doc.objects.emplace(mid, Dictionary{{"Type", "Pages"}, {"Kids", kids}, {"Count", 1}, {"Parent", root}});
    doc.objects.emplace(kids, Array{page});
    doc.objects.emplace(page, Dictionary{{"Type", "Page"}, {"Parent", mid}});
    doc.objects.emplace(other, Dictionary{{"Type", "Page"}, {"Parent", root}});
    doc.trailer.set("Root", ObjectId{9, 0});
    const std::vector<std::uint32_t> numbers{1};
    doc.delete_pages(numbers);
    EXPECT_EQ(doc.objects.at(kids), Object(Array{}));
    EXPECT_EQ(*doc.objects.at(mid).if_dict()->find("Count"), Object(0));
    EXPECT_EQ(*doc.objects.at(root).if_dict()->find("Count"), Object(1));
    EXPECT_EQ(doc.get_pages().size(), 1u);
}

// Correction applies to a /Count written directly in the node. Here the entry stays a reference
// and the object behind it keeps its 2, although one page is gone.
TEST(PageTreeTest, CountGivenAsReferenceIsLeftAlone) {
    Document doc = pages_document(2);
    const ObjectId count = doc.add_object(Object(2));
    doc.objects.at(ObjectId{2, 0}).if_dict()->set("Count", count);
    const std::vector<std::uint32_t> numbers{1};
    doc.delete_pages(numbers);
    EXPECT_EQ(*doc.objects.at(ObjectId{2, 0}).if_dict()->find("Count"), Object(count));
    EXPECT_EQ(doc.objects.at(count), Object(2));
}

// The /Parent of a dictionary, none when it has none.
std::optional<Object> parent_of(const Document& doc, ObjectId id) {
    // id must name a dictionary present in doc. The value is copied out, so the result does not
    // depend on the document afterwards.
    const Object* parent = doc.objects.at(id).if_dict()->find("Parent");
    return parent ? std::optional<Object>(*parent) : std::nullopt;
}

TEST(PageTreeTest, MendPageParentsPointsEveryKidAtTheNodeListingIt) {
    Document doc;
    const ObjectId root{1, 0}, a{2, 0}, b{3, 0}, p1{4, 0}, p2{5, 0}, p3{6, 0}, shared{7, 0};
    doc.objects.emplace(ObjectId{9, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", root}});
    doc.objects.emplace(root, Dictionary{{"Type", "Pages"}, {"Kids", Array{a, b}}, {"Count", 5}, {"Parent", a}});
    doc.objects.emplace(a, Dictionary{{"Type", "Pages"}, {"Kids", Array{p1, p2, shared}}, {"Count", 3}, {"Parent", b}});
    doc.objects.emplace(b, Dictionary{{"Type", "Pages"}, {"Kids", Array{p3, shared}}, {"Count", 2}, {"Parent", root}});
    doc.objects.emplace(p1, Dictionary{{"Type", "Page"}, {"Parent", b}});
    doc.objects.emplace(p2, Dictionary{{"Type", "Page"}});
    doc.objects.emplace(p3, Dictionary{{"Type", "Page"}, {"Parent", b}});
    doc.objects.emplace(shared, Dictionary{{"Type", "Page"}, {"Parent", b}});
    doc.trailer.set("Root", ObjectId{9, 0});

    // The four changes are: root loses its /Parent, a moves from b to root, p1 moves from b to a,
    // and p2 gains a. The entries of b, p3 and shared already name a node that lists them and are
    // not counted.
    EXPECT_EQ(doc.mend_page_parents(), 4u);
    struct Want {
        ObjectId id;
        std::optional<Object> parent;
    };
    for (const Want& w : {Want{root, std::nullopt}, Want{a, Object(root)}, Want{b, Object(root)}, Want{p1, Object(a)},
                          Want{p2, Object(a)}, Want{p3, Object(b)},
                          // listed by both nodes: the one its /Parent names stays
                          Want{shared, Object(b)}})
        EXPECT_EQ(parent_of(doc, w.id), w.parent) << w.id.number;
    // Nothing else changed, and a second pass finds nothing to mend.
    EXPECT_EQ(doc.objects.at(a).if_dict()->size(), 4u);
    EXPECT_EQ(doc.mend_page_parents(), 0u);

    Document sound = pages_document(3);
    // A full copy of the objects, so the comparison shows that mending a sound tree changes
    // nothing at all, not merely that it reports 0.
    const auto before = sound.objects;
    EXPECT_EQ(sound.mend_page_parents(), 0u);
    EXPECT_TRUE(sound.objects == before);
}

TEST(PageTreeTest, MendPageParentsLeavesNoLoopOnACyclicTree) {
    // a and b list each other and name each other as /Parent.
    Document doc;
    const ObjectId root{1, 0}, a{2, 0}, b{3, 0}, p{4, 0}, q{5, 0};
    doc.objects.emplace(ObjectId{9, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", root}});
    doc.objects.emplace(root, Dictionary{{"Type", "Pages"}, {"Kids", Array{a, root}}});
    doc.objects.emplace(a, Dictionary{{"Type", "Pages"}, {"Kids", Array{b, p}}, {"Parent", b}});
    doc.objects.emplace(b, Dictionary{{"Type", "Pages"}, {"Kids", Array{a, q}}, {"Parent", a}});
    doc.objects.emplace(p, Dictionary{{"Type", "Page"}, {"Parent", a}});
    doc.objects.emplace(q, Dictionary{{"Type", "Page"}, {"Parent", a}});
    doc.trailer.set("Root", ObjectId{9, 0});
    // The two changes are a, from b to root, and q, from a to b. Although b does list a, b is
    // itself reached through a, so keeping that /Parent would leave a loop. The count of 2 also
    // shows that root, which lists itself, is given no /Parent.
    EXPECT_EQ(doc.mend_page_parents(), 2u);
    EXPECT_EQ(parent_of(doc, a), Object(root));
    EXPECT_EQ(parent_of(doc, b), Object(a));
    EXPECT_EQ(parent_of(doc, q), Object(b));
    EXPECT_EQ(parent_of(doc, p), Object(a));
}

// The loader mends what it reads: a page moved to another node by a writer
// that left its /Parent naming the old one.
TEST(PageTreeTest, LoadingMendsAParentThatIsNotTheListingNode) {
    // Reserving numbers first lets the nodes and pages refer to each other before their bodies are
    // set.
    folivane_test::PdfBuilder b;
    const auto root = b.reserve();
    const auto left = b.reserve();
    const auto right = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(right) + " >>");
    const auto other = b.add("<< /Type /Page /Parent " + b.ref(right) + " >>");
    b.set(root, "<< /Type /Pages /Kids [" + b.ref(left) + " " + b.ref(right) + "] /Count 2 >>");
    // The nodes carry different /MediaBox values, which a page without its own inherits through
    // /Parent. With the stale /Parent the page would take 300 by 400 from right instead of 100 by
    // 200 from left, the node listing it.
    b.set(left, "<< /Type /Pages /Parent " + b.ref(root) + " /Kids [" + b.ref(page) +
                    "] /Count 1 /MediaBox [0 0 100 200] >>");
    b.set(right, "<< /Type /Pages /Parent " + b.ref(root) + " /Kids [" + b.ref(other) +
                     "] /Count 1 /MediaBox [0 0 300 400] >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(root) + " >>")));
    auto doc = loaded(b.build());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(parent_of(*doc, ObjectId{page, 0}), Object(ObjectId{left, 0}));
    EXPECT_EQ(parent_of(*doc, ObjectId{other, 0}), Object(ObjectId{right, 0}));
}

}  // namespace

}  // namespace page_tree_test
