// Array cursors and the lists collected from them.
#include "pdf_syntax/object/array.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace array_test {

using namespace pdf_syntax;
using object::Array;
using object::Dict;
using object::Name;
using object::Object;
using tu::id;

namespace {

// The array `text` read as the element of a dictionary in object 1 of a
// document that also holds `others`.
struct DocArray {
    tu::Doc doc;
    Array array;
};

// Object 1 is put in front of the others, so "[2 0 R 2]" becomes object 1 "<< /A [2 0 R 2] >>" and
// the references in it resolve against the same document. The text must read as an array, since
// the lookup result is dereferenced directly.
DocArray doc_array(std::string_view text, std::vector<std::pair<int, std::string>> others = {}) {
    others.insert(others.begin(), {1, "<< /A " + std::string(text) + " >>"});
    // The array starts out empty because it can be looked up only once the document exists.
    DocArray out{tu::make_doc(others), Array()};
    out.array = *out.doc.xref.get<Dict>(id(1))->get<Array>("A");
    return out;
}

}  // namespace

TEST(ArrayCursors, EmptyArraysGiveNothing) {
    for (std::string_view text : {"[]", "[ % only a comment\n]"}) {
        auto a = tu::read<Array>(text);
        ASSERT_TRUE(a) << text;
        EXPECT_FALSE(a->raw_iter().next());
        EXPECT_FALSE(a->flex_iter().next<Object>());
        EXPECT_TRUE(a->iter<float>().collect().empty());
        // advance_by returns the number of steps it could not take: 3 of 3 on an empty array, and
        // 0 when no step was asked for.
        EXPECT_EQ(a->raw_iter().advance_by(3), 3u);
        EXPECT_EQ(a->raw_iter().advance_by(0), 0u);
    }
}

TEST(ArrayCursors, ResolvedIteratorFollowsReferencesAndStopsAtTheFirstMismatch) {
    EXPECT_EQ(tu::read<Array>("[1 %note\n2]")->iter<float>().collect(), (std::vector<float>{1, 2}));
    auto a = doc_array("[1 0 R 2]", {{2, "0"}});
    // The reference leads to the dictionary that holds the array, which is no float, so the cursor
    // ends before it reaches the 2.
    EXPECT_TRUE(a.array.iter<float>().collect().empty()) << "object 1 is a dictionary";
    auto b = doc_array("[2 0 R 2]", {{2, "7"}});
    EXPECT_EQ(b.array.iter<float>().collect(), (std::vector<float>{7, 2}));
    EXPECT_EQ(tu::read<Array>("[1 (a) 2]")->iter<float>().collect(), (std::vector<float>{1}));
    // A null counts as an element when objects are asked for, but it is a mismatch for a
    // dictionary and ends that cursor at once.
    auto nulls = tu::read<Array>("[null 1]");
    EXPECT_EQ(nulls->iter<Object>().collect().size(), 2u);
    EXPECT_TRUE(nulls->iter<Dict>().collect().empty());
}

// Numbers next to references: only "n g R" is a reference, whatever the
// spacing, signs or fractions around it.
TEST(ArrayCursors, NumbersBesideReferencesReadAsNumbers) {
    struct Case {
        std::string_view text;
        std::vector<float> values;
    };
    // A 7 in the expected values stands for a resolved "2 0 R", as object 2 holds 7. The last case
    // yields nothing at all, not even its leading 4.
    const Case cases[] = {
        {"[2 0 R -250 3]", {7, -250, 3}},
        {"[-250 2 0 R]", {-250, 7}},
        {"[2 0\nR .5]", {7, 0.5f}},
        {"[2\t0  R 2 0]", {7, 2, 0}},
        {"[1.5 2 0 R]", {1.5f, 7}},
        {"[2 0 R+3 4]", {7, 3, 4}},
        {"[4 5 6]", {4, 5, 6}},
        {"[4 5]", {4, 5}},
        {"[4]", {4}},
        {"[4 -5 R]", {}},
    };
    for (const Case& c : cases) {
        auto a = doc_array(c.text, {{2, "7"}});
        EXPECT_EQ(a.array.iter<float>().collect(), c.values) << c.text;
    }
}

TEST(ArrayCursors, DanglingReferenceIsConsumed) {
    auto a = doc_array("[5 0 R << /A 1 >>]");
    EXPECT_TRUE(a.array.iter<Dict>().collect().empty());
    // The first read fails because object 5 does not exist, yet it moves past the reference;
    // otherwise the second read would meet it again and never get to the dictionary.
    auto flex = a.array.flex_iter();
    EXPECT_FALSE(flex.next<Dict>());
    auto second = flex.next<Dict>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get<int>("A"), 1);
}

TEST(ArrayCursors, FlexIteratorReadsEachElementAsAsked) {
    auto a = tu::read<Array>("[/Indexed /DeviceRGB 255 (abc)]");
    auto flex = a->flex_iter();
    // Unlike the dangling reference above, a direct element of the wrong type stays in place, so
    // the next call can read the same element as a name.
    EXPECT_FALSE(flex.next<float>());
    EXPECT_EQ(flex.next<Name>(), Name("Indexed"));
    EXPECT_EQ(flex.next<Name>(), Name("DeviceRGB"));
    EXPECT_EQ(flex.next<std::uint32_t>(), 255u);
    EXPECT_EQ(flex.next<object::String>()->view(), "abc");
    EXPECT_FALSE(flex.next<Object>());

    auto w = tu::read<Array>("[0 [500 600] 10 20 300]");
    auto widths = w->flex_iter();
    // A tuple takes consecutive elements, here the 0 and the array behind it, as one read.
    auto first = widths.next<std::tuple<std::uint32_t, Array>>();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<0>(*first), 0u);
    EXPECT_EQ(std::get<1>(*first).iter<float>().collect(), (std::vector<float>{500, 600}));
    // 10 fits the integer but 20 is no array, so the whole tuple fails and 10 is not used up.
    // Offsets count from behind the opening bracket, which puts 10 at 12, and the next tuple can
    // start there.
    EXPECT_FALSE((widths.next<std::tuple<std::uint32_t, Array>>()));
    EXPECT_EQ(widths.offset(), 12u) << "the space before 10 is consumed";
    EXPECT_EQ((widths.next<std::tuple<std::uint32_t, std::uint32_t, float>>()),
              (std::tuple<std::uint32_t, std::uint32_t, float>{10, 20, 300}));
}

TEST(ArrayCursors, RawIteratorLeavesReferencesUnresolved) {
    auto a = tu::read<Array>("[1 0 R /X 3]");
    auto items = a->raw_iter().collect();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].as_ref(), (object::ObjRef{1, 0}));
    EXPECT_EQ(*items[1].as_direct()->as_name(), Name("X"));
    EXPECT_EQ(items[2].as_direct()->as_number()->as_f64(), 3);
    // Three elements are there, so two of the five steps are left over.
    EXPECT_EQ(a->raw_iter().advance_by(5), 2u);
    auto bad = tu::read<Array>("[1 + ]");
    ASSERT_TRUE(bad);
    auto it = bad->raw_iter();
    EXPECT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_EQ(it.offset(), 2u) << "a malformed element stays in place";
}

TEST(ArrayCursors, SkippingIteratorPassesOverBadElements) {
    // The capture must be in place before the array is read, as the warnings come while the cursor
    // runs.
    folivane_support::log::ScopedCapture cap;
    auto a =
        doc_array("[2 0 R 9 0 R /Junk 3 0 R (s) 4 0 R]", {{2, "<< /K 1 >>"}, {3, "<< /K 3 >>"}, {4, "<< /K 4 >>"}});
    // Object 9 is missing, and /Junk and (s) are no dictionaries; the cursor passes over these
    // three and keeps objects 2, 3 and 4 in order.
    auto kids = a.array.iter_skipping<Dict>().collect();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0].get<int>("K"), 1);
    EXPECT_EQ(kids[1].get<int>("K"), 3);
    EXPECT_EQ(kids[2].get<int>("K"), 4);
    EXPECT_EQ(a.array.iter<Dict>().collect().size(), 1u) << "the plain cursor still stops at the first miss";
    // An unresolved reference is reported by its object number, a direct element by its offset: "2
    // 0 R 9 0 R " is 12 bytes, so /Junk is at 12 and (s) at 24.
    EXPECT_TRUE(
        cap->contains("skipped array element ObjRef { obj_number: 9, gen_number: 0 } that could not be resolved as the "
                      "expected type"));
    EXPECT_EQ(cap->count("skipped array element at offset 12 that is not of the expected type"), 1u);
    EXPECT_EQ(cap->count("skipped array element at offset 24 that is not of the expected type"), 1u);
}

TEST(ArrayCursors, ListsAndCacheKey) {
    auto a = tu::read<Array>("[1 2.5 -3]");
    EXPECT_EQ(a->iter<double>().collect(), (std::vector<double>{1, 2.5, -3}));
    // Read as an integer, 2.5 loses its fraction and becomes 2 instead of ending the cursor.
    EXPECT_EQ(a->iter<std::int32_t>().collect(), (std::vector<std::int32_t>{1, 2, -3}));
    EXPECT_EQ(a->iter<std::int64_t>().collect().size(), 3u);
    EXPECT_EQ(a->cache_key(), tu::read<Array>("[1 2.5 -3]")->cache_key());
    // Two separate reads of the same text share a key, but one more space changes it: the key
    // follows the spelling and not just the values.
    EXPECT_NE(a->cache_key(), tu::read<Array>("[1 2.5  -3]")->cache_key());
}

}  // namespace array_test
