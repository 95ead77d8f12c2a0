/*
 * Builds small in-memory documents and checks how the document turns its outline dictionaries into
 * a flat table of title, level and 1-based page, with the view position beside it. The fixture
 * starts from three empty-outline pages; a test hangs item dictionaries under the catalog, then
 * reads them back through get_toc or calls the lower steps get_outlines, get_outline and
 * build_outline_result. The lower steps share a NamedDestinations that the caller passes in and
 * that get_outlines fills. The tests separate two outcomes: a bad item is left out while its
 * siblings stay, and a few structural errors fail the whole call.
 */
#include "folivane_objkit/toc.hpp"

#include <gtest/gtest.h>

#include "folivane_objkit/document.hpp"
#include "helpers.hpp"

namespace toc_test {

namespace {

using namespace objkit_test;
namespace error = folivane_objkit::error;
using folivane_objkit::destinations::NamedDestinations;
using folivane_objkit::object::StringFormat;
using folivane_objkit::toc::TocType;

// A three-page document (pages 3 0 R, 4 0 R, 5 0 R) whose outline items are
// given as dictionaries; items are chained with /Next in the given order.
class TocTest : public ::testing::Test {
protected:
    void SetUp() override { doc_ = pages_document(3); }

    // Object 1 is the catalog, so with the pages at 3 to 5 the valid n runs from 1 to 3, and
    // page(3) is 5 0 R. The result matches the page number expected in the table.
    ObjectId page(int n) const { return ObjectId{static_cast<std::uint32_t>(2 + n), 0}; }

    // Adds the items, links them as siblings and returns their ids.
    std::vector<ObjectId> chain(std::vector<Dictionary> items) {
        // Linking waits until the whole list is stored, because an item can only name its
        // successor once that successor has an id. The last item gets no /Next, which ends the
        // level. An empty list gives no ids.
        std::vector<ObjectId> ids;
        for (auto& item : items) ids.push_back(doc_.add_object(std::move(item)));
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            doc_.objects.at(ids[i]).if_dict()->set("Next", ids[i + 1]);
        }
        return ids;
    }

    void set_outline(std::vector<Dictionary> items) {
        // Needs at least one item, since front() on an empty list is undefined. Only /First is
        // written, so the tests depend on the walk following /First and /Next without /Last or
        // /Count.
        auto ids = chain(std::move(items));
        const ObjectId outlines = doc_.add_object(Dictionary{{"Type", "Outlines"}, {"First", ids.front()}});
        catalog().set("Outlines", outlines);
    }

    // Returns a reference into the stored object, so a set() on it changes the document itself.
    Dictionary& catalog() { return *doc_.objects.at(ObjectId{1, 0}).if_dict(); }

    std::vector<TocType> toc_lines() {
        // A failure is recorded without ending the test, and the empty list returned then usually
        // fails the caller's comparison too. Per-item messages in toc->errors are dropped here; a
        // test that needs them calls get_toc itself.
        auto toc = doc_.get_toc();
        EXPECT_TRUE(toc) << toc.error().message();
        return toc ? toc->toc : std::vector<TocType>{};
    }

    static Dictionary item(std::string title, Object dest) {
        return Dictionary{{"Title", Object::string(std::move(title))}, {"Dest", std::move(dest)}};
    }

    Document doc_;
};

TEST_F(TocTest, NoOutlines) {
    // A catalog without /Outlines is an error that names the missing key, unlike an outline that
    // exists but has no /First, which yields an empty table.
    auto toc = doc_.get_toc();
    ASSERT_FALSE(toc);
    EXPECT_EQ(toc.error().get_if<error::DictKey>()->key, "Outlines");
}

TEST_F(TocTest, OutlinesWithoutFirstIsEmpty) {
    catalog().set("Outlines", doc_.add_object(Dictionary{{"Type", "Outlines"}}));
    EXPECT_TRUE(toc_lines().empty());
}

TEST_F(TocTest, ExplicitDestinationsAndLevels) {
    // Children are stored before their parent because the parent's /First needs the id of Child A.
    // The expected lines are in depth-first order: Intro at level 1, its two children at level 2,
    // then End back at level 1.
    auto children = chain({item("Child A", Array{page(3), "Fit"}), item("Child B", Array{page(1), "Fit"})});
    Dictionary parent = item("Intro", Array{page(2), "XYZ", 0, 792, 0});
    parent.set("First", children.front());
    set_outline({parent, item("End", Array{page(3), "Fit"})});
    EXPECT_EQ(toc_lines(),
              (std::vector<TocType>{{"Intro", 1, 2}, {"Child A", 2, 3}, {"Child B", 2, 1}, {"End", 1, 3}}));
}

TEST_F(TocTest, FailingItemsAreLeftOutAndSiblingsRemain) {
    // Two kinds of failure are mixed: an action that leads to a URI, and a child with neither
    // /Dest nor /A. Parent itself is valid, so losing its only child must not remove it.
    Dictionary uri{{"Title", Object::string("Web")}, {"A", Dictionary{{"S", "URI"}, {"URI", Object::string("x")}}}};
    auto kids = chain({Dictionary{{"Title", Object::string("no dest")}}});
    Dictionary parent_with_failing_children = item("Parent", Array{page(1), "Fit"});
    parent_with_failing_children.set("First", kids.front());
    set_outline({uri, parent_with_failing_children, item("Last", Array{page(2), "Fit"})});
    NamedDestinations named;
    // With no node and no list given, the walk starts from the catalog's outline. Nested items
    // take an entry of their own beside the parent, so an empty one for Parent would make the size
    // 3.
    auto tree = doc_.get_outlines(std::nullopt, std::nullopt, named);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->size(), 2u);  // no Children entry for the parent whose children all failed
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"Parent", 1, 1}, {"Last", 1, 2}}));

    // Asked for directly, the same item returns the error that the walk above passes over.
    auto e = doc_.get_outline(uri, named);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "invalid document outline: Expected GoTo or GoToR");
}

TEST_F(TocTest, GoToActionsAndReferencedTitles) {
    // Covers both places for a reference: by_ref has an indirect title and an inline action,
    // direct has an inline title and an indirect action.
    const ObjectId title = doc_.add_object(Object::string("Indirect"));
    Dictionary by_ref{{"Title", title}, {"A", Dictionary{{"S", "GoTo"}, {"D", Array{page(2), "Fit"}}}}};
    Dictionary direct{{"Title", Object::string("Direct")},
                      {"A", doc_.add_object(Dictionary{{"S", "GoTo"}, {"D", Array{page(3), "Fit"}}})}};
    set_outline({by_ref, direct});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"Indirect", 1, 2}, {"Direct", 1, 3}}));
}

TEST_F(TocTest, RemoteGoToDoesNotSinkTheTable) {
    // The remote destination gives its page as the number 0, not as a reference to a page of this
    // document, so it has no line in the table. Here and There on either side must survive.
    Dictionary remote{{"Title", Object::string("Elsewhere")},
                      {"A", Dictionary{{"S", "GoToR"}, {"F", Object::string("other.pdf")}, {"D", Array{0, "Fit"}}}}};
    set_outline({item("Here", Array{page(1), "Fit"}), remote, item("There", Array{page(2), "Fit"})});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"Here", 1, 1}, {"There", 1, 2}}));
}

TEST_F(TocTest, NamedDestinationsFromTheNameTree) {
    // The names sit in a kid, so the lookup has to descend through /Kids. The three values take
    // different shapes: a reference to a dictionary with /D, an inline array, and a reference to
    // an array. The final key "odd" has no value and must not be read past the end.
    const ObjectId kid = doc_.add_object(
        Dictionary{{"Names", Array{Object::string("chap1"), doc_.add_object(Dictionary{{"D", Array{page(3), "Fit"}}}),
                                   Object::string("chap2"), Array{page(2), "FitH", 700}, Object::string("chap3"),
                                   doc_.add_object(Array{page(1), "Fit"}), Object::string("odd")}}});
    catalog().set("Names", Dictionary{{"Dests", Dictionary{{"Kids", Array{kid}}}}});
    set_outline({item("One", Object::string("chap1")), item("Two", Object::string("chap2")),
                 item("Three", Object::string("chap3")), item("Unknown", Object::string("nope"))});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"One", 1, 3}, {"Two", 1, 2}, {"Three", 1, 1}}));

    // Three names are kept, without "odd". Resolving an item also writes its title into the named
    // entry it used, which is why chap1 now carries "One".
    NamedDestinations named;
    ASSERT_TRUE(doc_.get_outlines(std::nullopt, std::nullopt, named));
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(*named.find("chap1")->dict.find("Title"), Object::string("One"));
}

TEST_F(TocTest, CatalogDestsAndNameDestinations) {
    // These keys are looked up by name objects, Object("intro"), where the name tree test uses
    // strings. A value may be the array itself or a dictionary holding it under /D.
    catalog().set("Dests", doc_.add_object(Dictionary{{"intro", Array{page(2), "Fit"}},
                                                      {"appendix", Dictionary{{"D", Array{page(3), "Fit"}}}}}));
    set_outline({item("Intro", Object("intro")), item("Appendix", Object("appendix"))});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"Intro", 1, 2}, {"Appendix", 1, 3}}));
}

TEST_F(TocTest, EachLineKnowsWhereOnItsPageItLeads) {
    using folivane_objkit::toc::Target;
    const Object null;
    catalog().set(
        "Names",
        Dictionary{
            {"Dests", Dictionary{{"Names", Array{Object::string("sec2"),
                                                 Dictionary{{"D", Array{page(2), "FitR", 300, 500, 100, 650}}}}}}}});
    catalog().set("Dests", Dictionary{{"sec3", Array{page(3), "FitBH", 410.5}}});
    Dictionary go_to{{"Title", Object::string("Action")},
                     {"A", Dictionary{{"S", "GoTo"}, {"D", Array{page(3), "XYZ", 72, 333.25, 2}}}}};
    // The eight items cover explicit, named and action destinations, and targets must stay in step
    // with the lines, one per item. Null or absent operands become nullopt, and the zoom of XYZ is
    // not kept, so 72, 333.25, 2 gives only left 72 and top 333.25. FitR lists left, bottom,
    // right, top; 300, 500, 100, 650 has its sides swapped, and the result orders them as left
    // 100, top 650, right 300, bottom 500.
    set_outline({item("Heading", Array{page(1), "XYZ", null, 612, null}), item("Band", Array{page(2), "FitH", 480}),
                 item("Named", Object::string("sec2")), go_to, item("Dests", Object("sec3")),
                 item("Whole", Array{page(1), "Fit"}), item("Side", Array{page(1), "FitV", 50}),
                 item("Bare", Array{page(1), "XYZ"})});
    auto toc = doc_.get_toc();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->toc.size(), 8u);
    EXPECT_EQ(toc->targets, (std::vector<Target>{
                                {"XYZ", std::nullopt, 612, std::nullopt, std::nullopt},
                                {"FitH", std::nullopt, 480, std::nullopt, std::nullopt},
                                {"FitR", 100, 650, 300, 500},
                                {"XYZ", 72, 333.25, std::nullopt, std::nullopt},
                                {"FitBH", std::nullopt, 410.5, std::nullopt, std::nullopt},
                                {"Fit", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                {"FitV", 50, std::nullopt, std::nullopt, std::nullopt},
                                {"XYZ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                            }));
}

TEST_F(TocTest, UnexpectedDestinations) {
    NamedDestinations named;
    // A number and an array with a page but no fit type are invalid outlines, while a dangling
    // reference keeps its own lookup error.
    auto e = doc_.build_outline_result(Object(5), Object::string("t"), named);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "invalid document outline: Unexpected destination 5");
    auto short_array = doc_.build_outline_result(Object(Array{page(1)}), Object::string("t"), named);
    EXPECT_TRUE(short_array.error().is<error::InvalidOutline>());
    auto missing = doc_.build_outline_result(Object(ObjectId{999, 0}), Object::string("t"), named);
    EXPECT_EQ(missing.error().message(), "object ID 999 0 not found");
    // An unknown name is not an error: the call succeeds with an empty optional, so the caller can
    // tell "leads nowhere" from "malformed".
    auto unnamed = doc_.build_outline_result(Object("nothing"), Object::string("t"), named);
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(*unnamed);
}

TEST_F(TocTest, TitleDecoding) {
    // Lengths are passed explicitly because a plain literal would stop at its first zero byte. The
    // little-endian literal is split after \xFE, since a hex escape would otherwise take the B as
    // another digit. The items cover both UTF-16 byte orders, PDFDocEncoding (where 0x80 is a
    // bullet), UTF-8 with its mark, and an unpaired surrogate that becomes U+FFFD before the C.
    set_outline({item(std::string("\xFE\xFF\0A", 4), Array{page(1), "Fit"}),
                 item(std::string("\xFE\xFF\0", 3), Array{page(1), "Fit"}),
                 item(std::string("\xFF\xFE"
                                  "B\0",
                                  4),
                      Array{page(1), "Fit"}),
                 item("caf\xE9 \x80", Array{page(1), "Fit"}),
                 item("\xEF\xBB\xBF"
                      "\xC3\xA9t\xC3\xA9",
                      Array{page(1), "Fit"}),
                 item(std::string("\xFE\xFF\xD8\x00\0C", 6), Array{page(1), "Fit"})});
    auto toc = doc_.get_toc();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->toc,
              (std::vector<TocType>{
                  {"A", 1, 1}, {"B", 1, 1}, {"caf\u00E9 \u2022", 1, 1}, {"\u00E9t\u00E9", 1, 1}, {"\uFFFDC", 1, 1}}));
    // The second title has one byte after its mark, which cannot form a 16-bit unit. Its item is
    // missing from the table and the reason is listed here, while the call still succeeds.
    EXPECT_EQ(toc->errors, std::vector<std::string>{"Title encoded UTF16_BE [254, 255, 0] has invalid length!"});
}

TEST_F(TocTest, PagesNotInTheTreeAreDropped) {
    set_outline({item("Gone", Array{ObjectId{500, 0}, "Fit"}), item("Kept", Array{page(1), "Fit"})});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"Kept", 1, 1}}));
}

TEST_F(TocTest, CyclesEnd) {
    // A /Next chain that loops, a /First that points back at an ancestor, and
    // a name tree whose kid lists itself.
    auto ids = chain({item("A", Array{page(1), "Fit"}), item("B", Array{page(2), "Fit"})});
    // B now leads back to A both as sibling and as child. A must be listed once, at level 1, with
    // no second copy at level 2 below B.
    doc_.objects.at(ids[1]).if_dict()->set("Next", ids[0]);
    doc_.objects.at(ids[1]).if_dict()->set("First", ids[0]);
    // The node is stored empty first because it needs its own id before /Kids can contain it.
    const ObjectId tree = doc_.add_object(Dictionary{});
    doc_.objects.at(tree).if_dict()->set("Kids", Array{tree});
    catalog().set("Names", Dictionary{{"Dests", tree}});
    catalog().set("Outlines", doc_.add_object(Dictionary{{"First", ids[0]}}));
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"A", 1, 1}, {"B", 1, 2}}));
}

TEST_F(TocTest, DeepNestingDoesNotExhaustTheStack) {
    // 5000 levels, each item the only child of the previous one.
    std::vector<ObjectId> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back(doc_.add_object(item("L", Array{page(1), "Fit"})));
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) doc_.objects.at(ids[i]).if_dict()->set("First", ids[i + 1]);
    catalog().set("Outlines", doc_.add_object(Dictionary{{"First", ids[0]}}));
    const auto lines = toc_lines();
    // Guards back() below, which is undefined on an empty list.
    ASSERT_FALSE(lines.empty());
    // The walk may stop at a depth limit, so the count is only bounded from above. In a single
    // chain line n sits at level n, so the last level equals the number of lines wherever the walk
    // stops; a mismatch would mean a skipped or repeated level.
    EXPECT_LE(lines.size(), 5000u);
    EXPECT_EQ(lines.back().level, lines.size());
}

TEST_F(TocTest, MalformedNameTreeEntriesAreSkipped) {
    // The array is read in key and value pairs, and skipping a bad pair must not shift the next
    // ones. The bad pairs are a dictionary without /D, a key that is a name, an array with one
    // element and a reference to nothing; "ok" comes last to prove the pairing held.
    catalog().set(
        "Names",
        Dictionary{
            {"Dests",
             Dictionary{{"Names", Array{Object::string("a"), Dictionary{{"NoD", 1}}, Object("notastring"),
                                        Array{page(1), "Fit"}, Object::string("b"), Array{page(1)}, Object::string("c"),
                                        ObjectId{404, 0}, Object::string("ok"), Array{page(2), "Fit"}}}}}});
    set_outline({item("OK", Object::string("ok"))});
    EXPECT_EQ(toc_lines(), (std::vector<TocType>{{"OK", 1, 2}}));

    // A /D that is neither an array nor a reference to one is reported.
    catalog().set("Names",
                  Dictionary{{"Dests", Dictionary{{"Names", Array{Object::string("x"), Dictionary{{"D", 5}}}}}}});
    // The outline still asks for "ok", which the new tree lacks. A missing name would only drop
    // that item, so the error has to come from reading the tree.
    auto toc = doc_.get_toc();
    ASSERT_FALSE(toc);
    EXPECT_EQ(toc.error().get_if<error::ObjectType>()->expected, "Array");
}

TEST_F(TocTest, SubLevelMarks) {
    NamedDestinations named;
    std::vector<folivane_objkit::outlines::Outline> seed;
    // Passing a list marks a sub-level: without a node it comes back as it was, even though this
    // document has no /Outlines to start from.
    auto unchanged = doc_.get_outlines(std::nullopt, seed, named);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->empty());
    // A node may be a reference or an inline dictionary; a number is a type error and a dangling
    // reference is a lookup error.
    auto bad = doc_.get_outlines(Object(5), seed, named);
    EXPECT_EQ(bad.error().get_if<error::ObjectType>()->expected, "Reference");
    auto missing = doc_.get_outlines(Object(ObjectId{321, 0}), seed, named);
    EXPECT_TRUE(missing.error().is<error::ObjectNotFound>());
    auto direct = doc_.get_outlines(Object(item("D", Array{page(1), "Fit"})), seed, named);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->size(), 1u);
}

}  // namespace

}  // namespace toc_test
