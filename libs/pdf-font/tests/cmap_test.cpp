/*
 * Builds CMap objects by hand, without the parser, and checks how names, CID families, ranges and
 * text entries behave. The helpers push entries and then sort them, the order in which these tests
 * prepare a table before looking anything up. A CID lookup tries the CID ranges, then the notdef
 * ranges, then bf entries of a single character, and at last the parent map. One test compares the
 * range index with a plain linear search over random ranges. The last ones check that copies own
 * their parents and that bad code lengths are ignored.
 */
#include "pdf_font/cmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace cmap_test {

using namespace pdf_font::cmap;

namespace {

// Ranges are pushed in the order given, which matters: of two ranges with the same low, the one
// pushed last wins.
CMap with_cid_ranges(std::uint8_t length, std::initializer_list<CidRange> ranges) {
    CMap map;
    for (const CidRange& r : ranges) map.cid_ranges.push(length, r);
    map.cid_ranges.sort();
    return map;
}

// Sorts after each push, so the map is ready for lookup whichever call is the last.
void add_bf(CMap& map, std::uint32_t low, std::uint32_t high, std::vector<std::uint16_t> destination) {
    map.bf_entries.push({low, high, std::move(destination)});
    map.bf_entries.sort();
}

}  // namespace

TEST(CMapName, PredefinedNamesAreExactAndOrdered) {
    // The indexes checked below are positions in this sorted table, so inserting a name would
    // shift those after it.
    EXPECT_TRUE(std::is_sorted(PREDEFINED_CMAP_NAMES.begin(), PREDEFINED_CMAP_NAMES.end()));
    EXPECT_EQ(CMapName::from_bytes("Identity-H").predefined_index(), 37u);
    EXPECT_EQ(CMapName::from_bytes("Identity-V").predefined_index(), 38u);
    EXPECT_EQ(CMapName::from_bytes("H").predefined_index(), 34u);
    EXPECT_EQ(CMapName::from_bytes("V").predefined_index(), 64u);
    // Near misses become custom names that keep their bytes: other case, a trailing space, a mere
    // prefix, the empty name and a name not in the table.
    for (std::string_view other : {"identity-h", "Identity-H ", "Identity", "", "Identity-UTF16-H"}) {
        const CMapName name = CMapName::from_bytes(other);
        EXPECT_TRUE(name.is_custom()) << other;
        EXPECT_EQ(name.bytes(), other);
    }
    for (std::size_t i = 0; i < PREDEFINED_CMAP_NAMES.size(); ++i) {
        EXPECT_EQ(CMapName::from_bytes(PREDEFINED_CMAP_NAMES[i]), CMapName::predefined(i));
    }
}

TEST(CidFamily, FromRegistryOrdering) {
    using K = CidFamily::Kind;
    EXPECT_EQ(CidFamily::from_registry_ordering("Adobe", "Japan1").kind, K::AdobeJapan1);
    EXPECT_EQ(CidFamily::from_registry_ordering("Adobe", "GB1").kind, K::AdobeGB1);
    EXPECT_EQ(CidFamily::from_registry_ordering("Adobe", "CNS1").kind, K::AdobeCNS1);
    EXPECT_EQ(CidFamily::from_registry_ordering("Adobe", "Korea1").kind, K::AdobeKorea1);
    EXPECT_EQ(CidFamily::from_registry_ordering("Adobe", "Identity").kind, K::AdobeIdentity);
    // An ordering without a kind of its own keeps both strings, so that custom families can still
    // be compared.
    const CidFamily japan2 = CidFamily::from_registry_ordering("Adobe", "Japan2");
    EXPECT_EQ(japan2, (CidFamily{K::Custom, "Adobe", "Japan2"}));
    // The comparison is case-sensitive.
    EXPECT_EQ(CidFamily::from_registry_ordering("adobe", "Japan1").kind, K::Custom);
}

TEST(CMapLookup, IdentityMapsOnlyTwoByteCodes) {
    const CMap map = CMap::identity(WritingMode::Horizontal, "Identity-H");
    EXPECT_EQ(map.lookup_cid_code(0x1234, 2), 0x1234u);
    EXPECT_EQ(map.lookup_cid_code(0xFFFF, 2), 0xFFFFu);
    // The length decides, not the value: 0x12 would fit in one byte, but only two-byte codes map.
    for (std::uint8_t length : {0, 1, 3, 4, 5}) EXPECT_FALSE(map.lookup_cid_code(0x12, length));
    EXPECT_EQ(map.metadata.name, "Identity-H");
    EXPECT_EQ(map.metadata.writing_mode, WritingMode::Horizontal);
    ASSERT_TRUE(map.metadata.character_collection);
    EXPECT_EQ(map.metadata.character_collection->family.kind, CidFamily::Kind::AdobeIdentity);
    EXPECT_EQ(map.metadata.character_collection->supplement, 0);
    // The identity map lists no code space, although it answers for two-byte codes alone.
    EXPECT_TRUE(map.codespace_ranges.empty());
    EXPECT_FALSE(map.parent);
}

// A code after an override nested in a wider range belongs to the wider range.
TEST(CMapLookup, InnermostContainingRangeAnswers) {
    // The second and fourth ranges lie inside wider ones. Code 0x43 gives 500 + 3 = 503, 0x44
    // takes its override 7, and 0x45 returns to the enclosing range with 505.
    const CMap map = with_cid_ranges(1, {{0x00, 0xFF, 0}, {0x10, 0x10, 5}, {0x40, 0x4F, 500}, {0x44, 0x44, 7}});
    struct Case {
        std::uint32_t code;
        std::uint32_t cid;
    };
    for (const Case c : {Case{0x0F, 0x0F}, Case{0x10, 5}, Case{0x11, 0x11}, Case{0x20, 0x20}, Case{0x40, 500},
                         Case{0x43, 503}, Case{0x44, 7}, Case{0x45, 505}, Case{0x50, 0x50}, Case{0xFF, 0xFF}}) {
        EXPECT_EQ(map.lookup_cid_code(c.code, 1), c.cid) << std::hex << c.code;
    }
    // Ranges are kept by code length, so a one-byte range does not answer for a two-byte code of
    // the same value.
    EXPECT_FALSE(map.lookup_cid_code(0x20, 2));
}

TEST(CMapLookup, OverlapsPreferTheGreatestLowThenTheLastAdded) {
    // Code 7 lies in both ranges, and the one with the greater low answers: 200 + (7 - 5) = 202.
    // Code 3 is only in the first, code 15 only in the second.
    const CMap overlap = with_cid_ranges(2, {{0, 10, 100}, {5, 20, 200}});
    EXPECT_EQ(overlap.lookup_cid_code(3, 2), 103u);
    EXPECT_EQ(overlap.lookup_cid_code(7, 2), 202u);
    EXPECT_EQ(overlap.lookup_cid_code(15, 2), 210u);
    EXPECT_FALSE(overlap.lookup_cid_code(21, 2));

    // Both start at 5, so the later one answers for 5 and 6. Code 8 is past its end and falls back
    // to the first: 100 + 3 = 103.
    const CMap same_low = with_cid_ranges(2, {{5, 9, 100}, {5, 6, 200}});
    EXPECT_EQ(same_low.lookup_cid_code(5, 2), 200u);
    EXPECT_EQ(same_low.lookup_cid_code(8, 2), 103u);

    // A range whose high is below its low contains nothing, not even the codes between the two.
    const CMap inverted = with_cid_ranges(1, {{9, 5, 1}});
    EXPECT_FALSE(inverted.lookup_cid_code(7, 1));
}

// The index must agree with the plain rule (the containing range added last
// after a stable sort by low) on arbitrary overlapping lists.
TEST(CMapLookup, RangeIndexAgreesWithBruteForce) {
    // The fixed seed makes each run test the same ranges, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        std::vector<CidRange> ranges;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t low = rng() % 64;
            // The arithmetic is unsigned, so a low of 0 or 1 can wrap: 0 + 0 - 2 becomes
            // 0xFFFFFFFE, a range that covers every code tried below.
            const std::uint32_t high = low + rng() % 24 - 2;  // sometimes below low
            // Multiples of 1000 give each range its own CID, so the comparison also tells apart
            // ranges with equal bounds.
            ranges.push_back({low, high, static_cast<std::uint32_t>(i * 1000)});
        }
        PartitionedRanges partitioned;
        for (const CidRange& r : ranges) partitioned.push(1, r);
        partitioned.sort();
        std::vector<CidRange> sorted = ranges;
        // The sort must be stable: among equal lows the order of adding decides which range wins.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.low < b.low; });
        for (std::uint32_t code = 0; code < 100; ++code) {
            const CidRange* expected = nullptr;
            // There is no break, because the last match in sorted order is the expected one.
            for (const CidRange& r : sorted) {
                if (r.low <= code && code <= r.high) expected = &r;
            }
            const CidRange* got = partitioned.find(code, 1);
            // Once this passes, both pointers are null or both are set, so the comparison below
            // may dereference them.
            ASSERT_EQ(got == nullptr, expected == nullptr) << "round " << round << " code " << code;
            if (got) {
                EXPECT_EQ(*got, *expected) << "round " << round << " code " << code;
            }
        }
    }
}

TEST(CMapLookup, RangesAtTheTopOfTheCodeSpace) {
    // Both ranges end at the greatest 32-bit value, where a computed high + 1 would wrap to 0.
    const CMap map = with_cid_ranges(4, {{0xFFFFFF00, 0xFFFFFFFF, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 9}});
    // The offset is 0xFE, and adding the first CID 1 gives 0xFF.
    EXPECT_EQ(map.lookup_cid_code(0xFFFFFFFE, 4), 0xFFu);
    EXPECT_EQ(map.lookup_cid_code(0xFFFFFFFF, 4), 9u);
}

TEST(CMapLookup, CidOverflowGivesNothingAndSkipsTheParent) {
    CMap map = with_cid_ranges(1, {{0x10, 0x20, 0xFFFFFFFF}});
    map.parent = std::make_unique<CMap>(with_cid_ranges(1, {{0x00, 0xFF, 7}}));
    // At offset 0 the CID is the greatest 32-bit value and still fits. The next code would need
    // one more, so the lookup gives nothing, although the parent could answer with 0x18.
    EXPECT_EQ(map.lookup_cid_code(0x10, 1), 0xFFFFFFFFu);
    EXPECT_FALSE(map.lookup_cid_code(0x11, 1));
    // Code 0x30 is outside the child's range, so here the parent is asked: 7 + 0x30 = 0x37.
    EXPECT_EQ(map.lookup_cid_code(0x30, 1), 0x37u);
}

TEST(CMapLookup, FallsThroughNotdefBfAndParentInOrder) {
    CMap map = with_cid_ranges(2, {{0x0100, 0x01FF, 1000}});
    map.notdef_ranges.push(2, {0x0200, 0x02FF, 1});
    map.notdef_ranges.sort();
    add_bf(map, 0x0300, 0x0300, {0x0041});
    add_bf(map, 0x0301, 0x0301, {0x0041, 0x0042});
    // The parent maps each code to itself, so an answer equal to the code shows that the child had
    // none.
    CMap parent = with_cid_ranges(2, {{0x0000, 0xFFFF, 0}});
    map.parent = std::make_unique<CMap>(std::move(parent));

    EXPECT_EQ(map.lookup_cid_code(0x0101, 2), 1001u);
    // A notdef range does not add the offset: the CID stays 1 although the code is 0x50 into the
    // range.
    EXPECT_EQ(map.lookup_cid_code(0x0250, 2), 1u);
    // A bf entry of one character serves as a CID, here the character's value 0x41.
    EXPECT_EQ(map.lookup_cid_code(0x0300, 2), 0x41u);
    // A text of two characters is no CID: the parent answers.
    EXPECT_EQ(map.lookup_cid_code(0x0301, 2), 0x0301u);
    EXPECT_EQ(map.lookup_cid_code(0x0400, 2), 0x0400u);
    // The parent's ranges are two-byte ranges only.
    EXPECT_FALSE(map.lookup_cid_code(0x04, 1));
}

TEST(CMapLookup, BfStrings) {
    CMap map;
    map.bf_entries.push({0x41, 0x43, {0x0061}});
    // The offset is added to the last UTF-16 unit only, so 0x11 gives 0x66 0x67, "fg".
    map.bf_entries.push({0x10, 0x11, {0x0066, 0x0066}});
    // Only the first code has a text, since 0xFFFF + 1 does not fit in a 16-bit unit.
    map.bf_entries.push({0x20, 0x22, {0xFFFF}});
    map.bf_entries.push({0x01, 0x01, {0xD800}});
    // A surrogate pair: the offset 1 raises the low half to 0xDE01, which gives U+1F601.
    map.bf_entries.push({0x02, 0x03, {0xD83D, 0xDE00}});
    // Surrogates in the wrong order are refused. In the next entry one lone surrogate spoils the
    // whole text, so its valid A is not returned either.
    map.bf_entries.push({0x04, 0x04, {0xDC00, 0xD800}});
    map.bf_entries.push({0x05, 0x05, {0x0041, 0xD800}});
    map.bf_entries.push({0x06, 0x06, {}});
    // Code 0x1001 gives 0x20 + 1, an exclamation mark. Code 0x11000 is 0x10000 into the range, an
    // offset beyond 16 bits, and gives nothing.
    map.bf_entries.push({0x1000, 0x30000, {0x0020}});
    map.bf_entries.sort();

    EXPECT_EQ(map.lookup_bf_string_inner(0x42, true), BfString{U'b'});
    EXPECT_EQ(map.lookup_bf_string_inner(0x11, true), BfString{std::string("fg")});
    EXPECT_EQ(map.lookup_bf_string_inner(0x20, true), BfString{U'\uFFFF'});
    EXPECT_FALSE(map.lookup_bf_string_inner(0x21, true));
    EXPECT_FALSE(map.lookup_bf_string_inner(0x01, true));
    EXPECT_EQ(map.lookup_bf_string_inner(0x02, true), BfString{U'\U0001F600'});
    EXPECT_EQ(map.lookup_bf_string_inner(0x03, true), BfString{U'\U0001F601'});
    EXPECT_FALSE(map.lookup_bf_string_inner(0x04, true));
    EXPECT_FALSE(map.lookup_bf_string_inner(0x05, true));
    EXPECT_FALSE(map.lookup_bf_string_inner(0x06, true));
    EXPECT_EQ(map.lookup_bf_string_inner(0x1001, true), BfString{U'!'});
    EXPECT_FALSE(map.lookup_bf_string_inner(0x11000, true));
    EXPECT_FALSE(map.lookup_bf_string_inner(0x50, true));
}

TEST(CMapLookup, BfParentsOnlyWhenAsked) {
    CMap parent;
    add_bf(parent, 0x20000, 0x2FFFF, {0x0030});
    // This entry would answer for 0x10000 with the digit 1, so an empty result for that code
    // proves that the parent was not asked.
    add_bf(parent, 0x10000, 0x10000, {0x0031});
    CMap map;
    add_bf(map, 0x0000, 0x20000, {0x0041});
    add_bf(map, 0x0005, 0x0005, {0x0058});
    map.parent = std::make_unique<CMap>(std::move(parent));

    // The override does not hide the rest of the wider range.
    EXPECT_EQ(map.lookup_bf_string_inner(0x0005, true), BfString{U'X'});
    // 0x41 + 6 = 0x47, the letter G.
    EXPECT_EQ(map.lookup_bf_string_inner(0x0006, true), BfString{U'G'});
    // An offset of 0x10000 or more gives nothing, and the parent is not asked.
    EXPECT_FALSE(map.lookup_bf_string_inner(0x10000, true));
    // Not covered by the child at all: the parent answers only when asked.
    EXPECT_EQ(map.lookup_bf_string_inner(0x30000, true), std::nullopt);
    // The child's wide range ends at 0x20000, so the parent answers with 0x30 + 1, the digit 1.
    // With false as the last argument the same code gives nothing.
    EXPECT_EQ(map.lookup_bf_string_inner(0x20001, true), BfString{U'1'});
    EXPECT_FALSE(map.lookup_bf_string_inner(0x20001, false));
}

TEST(CMapModel, CopiesAreDeepAndIndependent) {
    CMap map = with_cid_ranges(1, {{0, 9, 100}});
    map.parent = std::make_unique<CMap>(with_cid_ranges(1, {{10, 19, 200}}));
    map.parent->parent = std::make_unique<CMap>(with_cid_ranges(1, {{20, 29, 300}}));
    const CMap copy = map;
    // Removes the grandparent from the original only. The copy must still reach it for code 25:
    // 300 + (25 - 20) = 305.
    map.parent->parent.reset();
    ASSERT_TRUE(copy.parent && copy.parent->parent);
    EXPECT_NE(copy.parent.get(), map.parent.get());
    EXPECT_EQ(copy.lookup_cid_code(25, 1), 305u);
    EXPECT_FALSE(map.lookup_cid_code(25, 1));
    EXPECT_EQ(copy.lookup_cid_code(15, 1), 205u);
}

TEST(CMapModel, PushIgnoresBadLengths) {
    PartitionedRanges ranges;
    // Code lengths run from 1 to 4. A push with 0 or 5 is dropped without an error, and asking for
    // length 0 afterwards yields an empty list and a null result.
    ranges.push(0, {1, 2, 3});
    ranges.push(5, {1, 2, 3});
    ranges.sort();
    EXPECT_TRUE(ranges.empty());
    EXPECT_TRUE(ranges.ranges(0).empty());
    EXPECT_EQ(ranges.find(1, 0), nullptr);
}

}  // namespace cmap_test
