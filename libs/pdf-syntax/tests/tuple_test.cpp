// Tuples, fixed arrays, lists and rectangles.
#include "pdf_syntax/object/tuple.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace tuple_test {

using namespace pdf_syntax;
using object::Rect;

TEST(FixedArrays, ExactlyNValues) {
    folivane_support::log::ScopedCapture cap;
    using Six = std::array<float, 6>;
    EXPECT_FALSE(tu::read<Six>("[1 0 0 1 0]"));
    EXPECT_EQ(tu::read<Six>("[1 0 0 1 0 0]"), (Six{1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(cap->records().empty());
    // The text holds seven numbers for six places. The array is 15 bytes long, so offset 15 is
    // just behind the closing bracket: the value is refused, yet the reader does not stop inside
    // the array.
    auto excess = tu::parse<Six>("[1 0 0 1 0 0 7] x");
    EXPECT_FALSE(excess.value);
    EXPECT_EQ(excess.offset, 15u) << "the reader stands after the array";
    EXPECT_EQ(cap->count("found excess elements in array"), 1u);
    // A name in seventh place does not count as excess, unlike the number 7 above.
    EXPECT_EQ(tu::read<Six>("[1 0 0 1 0 0 /X]"), (Six{1, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(tu::read<Six>("1 0 0 1 0 0"));
    EXPECT_EQ((tu::read<std::array<std::uint8_t, 3>>("[1 2 3]")), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(Lists, CollectUpToTheFirstMismatch) {
    using Floats = absl::InlinedVector<float, 4>;
    using Pairs = absl::InlinedVector<std::tuple<float, float>, 4>;
    EXPECT_EQ(tu::read<Floats>("[0 1 /X 2]"), (Floats{0, 1}));
    EXPECT_EQ(tu::read<Floats>("[]"), Floats{});
    // The lone 2 cannot fill a pair and is dropped, while the pair read before it stays.
    EXPECT_EQ(tu::read<Pairs>("[0 1 2]"), (Pairs{{0.f, 1.f}}));
    // 65536 does not fit 16 bits, so it ends the list just as a value of a wrong type does.
    EXPECT_EQ((tu::read<absl::InlinedVector<std::uint16_t, 4>>("[0 65535 65536]")),
              (absl::InlinedVector<std::uint16_t, 4>{0, 65535}));
}

TEST(Rect, NormalisesCorners) {
    EXPECT_EQ(tu::read<Rect>("[612 792 0 0]"), (Rect{0, 0, 612, 792}));
    EXPECT_FALSE(tu::read<Rect>("[0 0 612]"));
    // A fifth number is ignored here, where a fixed array would refuse it.
    EXPECT_EQ(tu::read<Rect>("[0 0 612 792 9]"), (Rect{0, 0, 612, 792}));
    EXPECT_EQ(tu::read<Rect>("[-1.5 2 3 -4]"), (Rect{-1.5, -4, 3, 2}));
}

TEST(Tuples, ConsecutiveValues) {
    using W = std::tuple<std::uint32_t, std::uint32_t, float>;
    EXPECT_EQ(tu::read<W>("1 5 % comment\n500"), (W{1, 5, 500.f}));
    EXPECT_FALSE(tu::read<W>("1 5"));
    using W2 = std::tuple<std::uint32_t, std::uint32_t, float, float, float>;
    EXPECT_EQ(tu::read<W2>("1 2 -1000 500 880"), (W2{1, 2, -1000.f, 500.f, 880.f}));
    using Index = std::tuple<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(tu::read<Index>("0 10"), (Index{0, 10}));
    // A negative number does not read as unsigned, and one failing element fails the whole tuple.
    EXPECT_FALSE(tu::read<Index>("0 -1"));
}

TEST(Tuples, ElementsGivenByReference) {
    auto doc = tu::make_doc({{1, "<< /W [1 2 0 R] /M 3 0 R >>"}, {2, "250"}, {3, "[1 0 0 1 5 6]"}});
    auto d = doc.xref.get<object::Dict>(tu::id(1));
    auto w = d->get<object::Array>("W");
    auto it = w->flex_iter();
    // One step of the iterator takes two array elements. The reference 2 0 R counts as one of them
    // and resolves to 250.
    EXPECT_EQ((it.next<std::tuple<std::uint32_t, float>>()), (std::tuple<std::uint32_t, float>{1, 250.f}));
    EXPECT_EQ((d->get<std::array<double, 6>>("M")), (std::array<double, 6>{1, 0, 0, 1, 5, 6}));
}

}  // namespace tuple_test
