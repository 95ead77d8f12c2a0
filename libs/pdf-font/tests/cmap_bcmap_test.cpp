/*
 * Tests the binary CMap parser and its Huffman tables on input built byte by byte. stream turns
 * symbols into bits by reading their codes off the decoding tree, list_payload puts counts and
 * sizes around those bits, bcmap_of frames payloads as segments behind the file header, and
 * parse_bin runs the parser on the result. A change to the built-in tables thus changes the
 * encoded input along with the decoder, as long as the symbols used still have codes. The tests
 * near the end decode handwritten tables instead, which checks the table format and the code
 * assignment against fixed bytes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pdf_font/cmap/bcmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/bcmap/huffman.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace cmap_bcmap_test {

using namespace pdf_font::cmap;
using bcmap::huffman::HuffmanNode;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v in big-endian order and keeps just the low 16 bits: 0x12345 goes out as 23 45.
void put_u16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Bit strings of every symbol of a table, read off its tree.
std::map<std::uint32_t, std::string> codes_of(std::span<const HuffmanNode> table) {
    std::map<std::uint32_t, std::string> codes;
    // The walk starts at the root, node 0, with an empty path, so the table must have at least one
    // node. A table without symbols has a lone root that is no leaf and gives an empty map.
    std::vector<std::pair<std::uint32_t, std::string>> stack{{0, ""}};
    while (!stack.empty()) {
        // auto copies the entry; a reference would dangle after pop_back.
        auto [node, path] = stack.back();
        stack.pop_back();
        if (table[node].leaf) {
            codes.emplace(table[node].symbol, path);
            continue;
        }
        // Index 0 is the root, which is nobody's child, so a 0 in zero or one means that the
        // branch is absent.
        if (table[node].zero != 0) stack.emplace_back(table[node].zero, path + "0");
        if (table[node].one != 0) stack.emplace_back(table[node].one, path + "1");
    }
    return codes;
}

// Writes a bit stream of symbols with the built-in tables.
Bytes stream(std::span<const HuffmanNode> table, std::initializer_list<std::uint32_t> symbols) {
    const auto codes = codes_of(table);
    std::string bits;
    for (std::uint32_t s : symbols) {
        auto it = codes.find(s);
        // A symbol without a code fails the test here but adds no bits, so the helper goes on with
        // a shorter stream instead of dereferencing end().
        EXPECT_NE(it, codes.end()) << "symbol " << s << " is not in the built-in table";
        if (it != codes.end()) bits += it->second;
    }
    // Bits fill a byte from the top down and the last byte is padded with zeros: 10 bits take (10
    // + 7) / 8 = 2 bytes, and bit 9 becomes 0x80 >> 1 = 0x40 in byte 1.
    Bytes out((bits.size() + 7) / 8);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return out;
}

const bcmap::embedded::Bundle& B() { return bcmap::embedded::bundle(); }

// Payload of a Huffman-coded list: N, B1, stream 1, [B2, stream 2], tail.
Bytes list_payload(std::size_t n, std::initializer_list<std::uint32_t> deltas,
                   std::optional<std::initializer_list<std::uint32_t>> lengths, const Bytes& tail) {
    Bytes out;
    // n is written as given and not compared with the number of deltas, which lets a test announce
    // more symbols than the stream holds. B1 and B2 count bytes, not bits or symbols.
    put_u16(out, static_cast<std::uint32_t>(n));
    const Bytes s1 = stream(B().delta_table, deltas);
    put_u32(out, static_cast<std::uint32_t>(s1.size()));
    append(out, s1);
    // Without lengths both B2 and its stream are left out, which is the form of the single-code
    // lists.
    if (lengths) {
        const Bytes s2 = stream(B().length_table, *lengths);
        put_u32(out, static_cast<std::uint32_t>(s2.size()));
        append(out, s2);
    }
    append(out, tail);
    return out;
}

Bytes u16s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) put_u16(out, v);
    return out;
}

struct Segment {
    std::uint8_t type;
    Bytes payload;
};

Bytes bcmap_of(std::initializer_list<Segment> segments) {
    Bytes body;
    for (const Segment& s : segments) {
        body.push_back(s.type);
        // The length of a segment counts its own type byte and four length bytes, so an empty
        // payload is written as 5. In the same way the total below includes the 10 bytes of the
        // file header.
        put_u32(body, static_cast<std::uint32_t>(s.payload.size() + 5));
        append(body, s.payload);
    }
    Bytes out{'b', 'c', 'm', 'a', 'p', 1};
    put_u32(out, static_cast<std::uint32_t>(body.size() + 10));
    append(out, body);
    return out;
}

const CMapResolver NONE = [](CMapName) -> std::optional<std::span<const std::uint8_t>> { return std::nullopt; };

// Parsing starts at nesting depth 0. With NONE as the resolver a usecmap segment finds no parent
// and the parse fails.
std::optional<CMap> parse_bin(const Bytes& data, const CMapResolver& resolver = NONE) {
    return bcmap::parse(data, resolver, 0);
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(BinaryCMap, Header) {
    auto empty = parse_bin(bcmap_of({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->metadata, Metadata{});
    EXPECT_TRUE(empty->cid_ranges.empty());
    EXPECT_TRUE(empty->bf_entries.empty());

    Bytes with_tail = bcmap_of({{13, text("X")}});
    // These bytes lie beyond the declared total, so the parser must stop before them and not read
    // 0xFF as another segment type.
    with_tail.insert(with_tail.end(), {0xFF, 0xFF, 0xFF});
    auto tail = parse_bin(with_tail);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->metadata.name, "X");

    // data is taken by value, so base stays unchanged for the later cases. The total sits in bytes
    // 6 to 9, after the magic and the version.
    const auto with_total = [](std::uint32_t total, Bytes data) {
        data[6] = static_cast<std::uint8_t>(total >> 24);
        data[7] = static_cast<std::uint8_t>(total >> 16);
        data[8] = static_cast<std::uint8_t>(total >> 8);
        data[9] = static_cast<std::uint8_t>(total);
        return data;
    };
    const Bytes base = bcmap_of({});
    // 9 is less than the 10-byte header itself, and 11 is one byte more than the data holds.
    EXPECT_FALSE(parse_bin(with_total(9, base)));
    EXPECT_FALSE(parse_bin(with_total(11, base)));
    Bytes bad_magic = base;
    bad_magic[0] = 'B';
    EXPECT_FALSE(parse_bin(bad_magic));
    Bytes bad_version = base;
    bad_version[5] = 2;
    EXPECT_FALSE(parse_bin(bad_version));
    // Cuts the header inside the total field.
    EXPECT_FALSE(parse_bin(Bytes(base.begin(), base.begin() + 9)));
}

TEST(BinaryCMap, SegmentFramingErrors) {
    // Takes the segment bytes raw, since bcmap_of would compute a correct length for them.
    const auto framed = [](Bytes body) {
        Bytes out{'b', 'c', 'm', 'a', 'p', 1};
        put_u32(out, static_cast<std::uint32_t>(body.size() + 10));
        append(out, body);
        return out;
    };
    EXPECT_FALSE(parse_bin(framed({13, 0, 0})));             // fewer than 5 header bytes left
    EXPECT_FALSE(parse_bin(framed({13, 0, 0, 0, 4})));       // length below 5
    EXPECT_FALSE(parse_bin(framed({13, 0, 0, 0, 7, 'a'})));  // runs past the end
    EXPECT_FALSE(parse_bin(framed({0, 0, 0, 0, 5})));        // type 0
    EXPECT_FALSE(parse_bin(framed({23, 0, 0, 0, 5})));       // type 23
    EXPECT_TRUE(parse_bin(framed({13, 0, 0, 0, 5})));        // empty name
}

TEST(BinaryCMap, CidListsOfEveryCodeLength) {
    for (std::uint8_t length = 1; length <= 4; ++length) {
        SCOPED_TRACE(int(length));
        // Types 1 to 8 alternate between ranges and singles by code length: length 3 uses type 5
        // for ranges and type 6 for singles.
        const std::uint8_t range_type = static_cast<std::uint8_t>(2 * length - 1);
        const std::uint8_t single_type = static_cast<std::uint8_t>(2 * length);
        // A length symbol L covers L + 2 codes, and a delta of 0 starts right after the previous
        // high. Deltas {0x20, 0} with lengths {0, 0} therefore give 0x20-0x21 and 0x22-0x23. The
        // first range starts at CID 10; a stored CID of 0 continues where the previous range
        // ended, here at 12.
        auto ranges = parse_bin(bcmap_of({{range_type, list_payload(2, {0x20, 0}, {{0, 0}}, u16s({10, 0}))}}));
        ASSERT_TRUE(ranges);
        EXPECT_EQ(ranges->cid_ranges.ranges(length).size(), 2u);
        EXPECT_EQ(ranges->lookup_cid_code(0x20, length), 10u);
        EXPECT_EQ(ranges->lookup_cid_code(0x21, length), 11u);
        EXPECT_EQ(ranges->lookup_cid_code(0x22, length), 12u);
        EXPECT_EQ(ranges->lookup_cid_code(0x23, length), 13u);
        EXPECT_FALSE(ranges->lookup_cid_code(0x24, length));
        // The same number under another code length must not match, as ranges are kept apart by
        // length.
        EXPECT_FALSE(ranges->lookup_cid_code(0x20, length == 1 ? 2 : 1));

        // A delta is the number of codes skipped since the last one, so 0x20, 0, 1 give the codes
        // 0x20, 0x21 and 0x23. CID 0 again means one more than before: 1, 0, 7 read as 1, 2, 7.
        auto singles =
            parse_bin(bcmap_of({{single_type, list_payload(3, {0x20, 0, 1}, std::nullopt, u16s({1, 0, 7}))}}));
        ASSERT_TRUE(singles);
        EXPECT_EQ(singles->lookup_cid_code(0x20, length), 1u);
        EXPECT_EQ(singles->lookup_cid_code(0x21, length), 2u);
        EXPECT_FALSE(singles->lookup_cid_code(0x22, length));
        EXPECT_EQ(singles->lookup_cid_code(0x23, length), 7u);
    }
}

TEST(BinaryCMap, CidListFailures) {
    // N = 0 completes the segment.
    EXPECT_TRUE(parse_bin(bcmap_of({{2, u16s({0})}})));
    // One byte cannot hold the two-byte N.
    EXPECT_FALSE(parse_bin(bcmap_of({{2, Bytes{0}}})));
    // Missing CIDs, missing B2, a stream too short for N symbols.
    EXPECT_FALSE(parse_bin(bcmap_of({{2, list_payload(2, {0x20, 0}, std::nullopt, u16s({1}))}})));
    // Type 1 goes on to read a four-byte B2, but just the two CID bytes are left.
    EXPECT_FALSE(parse_bin(bcmap_of({{1, list_payload(1, {0x20}, std::nullopt, u16s({1}))}})));
    // The 80 zero bytes hold a CID for all 40 announced symbols, so the stream is what runs short.
    EXPECT_FALSE(parse_bin(bcmap_of({{2, list_payload(40, {0x20, 0}, std::nullopt, Bytes(80, 0))}})));
    // Bytes after the CID list are ignored.
    Bytes extra = list_payload(1, {0x20}, std::nullopt, u16s({1}));
    extra.push_back(0xAB);
    EXPECT_TRUE(parse_bin(bcmap_of({{2, extra}})));
}

TEST(BinaryCMap, BfListsOfEveryType) {
    struct Case {
        std::uint8_t type;
        Segment segment;
        std::uint32_t code;
        BfString expected;
    };
    // Range types map later codes by raising the last character of the destination: type 15 here
    // covers 0x41 to 0x43, so 0x43 is two past "ff" and gives "fh". Types 15 and 16 carry a
    // leading byte that counts 16-bit units; for types 17 to 22 the type itself fixes the count.
    // The two units of type 18 are a surrogate pair and come back as one code point.
    const Case cases[] = {
        {15, {15, list_payload(1, {0x41}, {{1}}, Bytes{2, 0, 0x66, 0, 0x66})}, 0x43, std::string("fh")},
        {16, {16, list_payload(1, {0x10}, std::nullopt, Bytes{3, 0, 'a', 0, 'b', 0, 'c'})}, 0x10, std::string("abc")},
        {17, {17, list_payload(2, {0x10, 0}, std::nullopt, u16s({'x', 'y'}))}, 0x11, U'y'},
        {18, {18, list_payload(1, {0x10}, std::nullopt, u16s({0xD83D, 0xDE00}))}, 0x10, U'\U0001F600'},
        {19, {19, list_payload(1, {0x10}, std::nullopt, u16s({'a', 'b', 'c'}))}, 0x10, std::string("abc")},
        {20, {20, list_payload(1, {0x10}, std::nullopt, u16s({'a', 'b', 'c', 'd'}))}, 0x10, std::string("abcd")},
        {21, {21, list_payload(1, {0x30}, {{0}}, u16s({'0'}))}, 0x31, U'1'},
        {22, {22, list_payload(1, {0x30}, {{0}}, u16s({'f', 'a'}))}, 0x31, std::string("fb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto map = parse_bin(bcmap_of({c.segment}));
        ASSERT_TRUE(map);
        EXPECT_EQ(map->lookup_bf_string_inner(c.code, true), c.expected);
    }
    // A length byte of 0 gives an empty destination, which maps nothing.
    auto empty = parse_bin(bcmap_of({{16, list_payload(1, {0x10}, std::nullopt, Bytes{0})}}));
    ASSERT_TRUE(empty);
    // The entry is stored all the same; it is the lookup that treats an empty destination as no
    // mapping.
    EXPECT_EQ(empty->bf_entries.size(), 1u);
    EXPECT_FALSE(empty->lookup_bf_string_inner(0x10, true));
}

TEST(BinaryCMap, BfListFailures) {
    // B1 is required even when N is 0.
    EXPECT_FALSE(parse_bin(bcmap_of({{17, Bytes{0, 0, 0, 0, 0}}})));
    EXPECT_TRUE(parse_bin(bcmap_of({{17, Bytes{0, 0, 0, 0, 0, 0}}})));
    // Range lists need B2 as well.
    EXPECT_FALSE(parse_bin(bcmap_of({{21, Bytes{0, 0, 0, 0, 0, 0}}})));
    // 2 + 4 + 4 bytes: N, B1 and B2, with both streams empty.
    EXPECT_TRUE(parse_bin(bcmap_of({{21, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}})));
    // Destinations cut short.
    EXPECT_FALSE(parse_bin(bcmap_of({{18, list_payload(1, {0x10}, std::nullopt, u16s({'a'}))}})));
    EXPECT_FALSE(parse_bin(bcmap_of({{16, list_payload(1, {0x10}, std::nullopt, Bytes{2, 0, 'a'})}})));
}

TEST(BinaryCMap, NotdefCodespaceAndMetadataSegments) {
    // Code length 2 and one record: codes 0x0000 to 0x00FF with CID 5. A notdef range gives the
    // same CID for all its codes, so 0x0042 yields 5 and not 5 + 0x42.
    Bytes notdef{2};
    put_u16(notdef, 1);
    append(notdef, Bytes{0x00, 0x00, 0x00, 0xFF});
    put_u16(notdef, 5);
    // Two records, each naming its own code length before its low and high code, so one segment
    // can mix one-byte and two-byte ranges.
    Bytes codespace{2, 1, 0x00, 0x80, 2, 0x81, 0x40, 0x9F, 0xFC};
    Bytes info = text("Adobe");
    info.push_back(0);
    append(info, text("Korea1"));
    info.push_back(0);
    put_u16(info, 2);
    info.push_back(0xEE);  // ignored
    // Segments apply in file order: the second writing mode and the second name replace the first
    // ones. The byte 9 after the mode is ignored.
    auto map = parse_bin(bcmap_of({{10, notdef},
                                   {12, codespace},
                                   {11, Bytes{0}},
                                   {11, Bytes{1, 9}},
                                   {13, text("First")},
                                   {13, text("Second")},
                                   {14, info}}));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->lookup_cid_code(0x0042, 2), 5u);
    EXPECT_FALSE(map->lookup_cid_code(0x0142, 2));
    EXPECT_EQ(map->codespace_ranges, (std::vector<CodespaceRange>{{0x00, 0x80, 1}, {0x8140, 0x9FFC, 2}}));
    EXPECT_EQ(map->metadata.writing_mode, WritingMode::Vertical);
    EXPECT_EQ(map->metadata.name, "Second");
    ASSERT_TRUE(map->metadata.character_collection);
    EXPECT_EQ(map->metadata.character_collection->family.kind, CidFamily::Kind::AdobeKorea1);
    EXPECT_EQ(map->metadata.character_collection->supplement, 2);

    // Mode 2 does not fail the parse but leaves the field empty, even though the segment before it
    // had set a mode.
    auto mode2 = parse_bin(bcmap_of({{11, Bytes{1}}, {11, Bytes{2}}}));
    ASSERT_TRUE(mode2);
    EXPECT_FALSE(mode2->metadata.writing_mode);

    struct Refused {
        std::string_view why;
        Segment segment;
    };
    // The payloads are otherwise complete where that matters: the case with code length 5 carries
    // a whole record of 5 + 5 + 2 bytes after its count, so the length is the reason for the
    // refusal.
    const Refused refused[] = {
        {"notdef of two bytes", {10, Bytes{2, 0}}},
        {"notdef code length 5", {10, Bytes{5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"notdef record cut short", {10, Bytes{1, 0, 1, 0x00, 0xFF, 0}}},
        {"empty writing mode", {11, Bytes{}}},
        {"empty code-space payload", {12, Bytes{}}},
        {"code-space length 0", {12, Bytes{1, 0}}},
        {"code-space record cut short", {12, Bytes{1, 2, 0x81}}},
        {"info without registry end", {14, text("Adobe")}},
        {"info without ordering end", {14, Bytes{'A', 0, 'B'}}},
        {"info without supplement", {14, Bytes{'A', 0, 'B', 0, 1}}},
        {"usecmap of an unknown name", {9, text("Nothing-H")}},
    };
    for (const Refused& r : refused) EXPECT_FALSE(parse_bin(bcmap_of({r.segment}))) << r.why;
    EXPECT_TRUE(parse_bin(bcmap_of({{10, Bytes{7, 0, 0}}})));  // N = 0, whatever the length
    EXPECT_TRUE(parse_bin(bcmap_of({{12, Bytes{0}}})));
}

TEST(BinaryCMap, UsecmapThroughTheResolver) {
    const CMapResolver resolver = bcmap::embedded::load_embedded;
    auto map = parse_bin(bcmap_of({{9, text("Identity-H")}, {11, Bytes{1}}}), resolver);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->parent);
    EXPECT_EQ(map->parent->metadata.name, "Identity-H");
    // The child has no ranges of its own, so this CID comes from the parent.
    EXPECT_EQ(map->lookup_cid_code(0x1234, 2), 0x1234u);

    // A parent that cannot be parsed refuses the child.
    const Bytes broken = text("1 begincidchar <00> -1 endcidchar");
    // The returned span views broken itself, which has to outlive the parse.
    const CMapResolver to_broken = [&](CMapName) -> std::optional<std::span<const std::uint8_t>> { return broken; };
    EXPECT_FALSE(parse_bin(bcmap_of({{9, text("Anything")}}), to_broken));

    // Repeated usecmap segments parse their parent once; the last one named wins.
    Bytes body;
    // bcmap_of takes an initializer list, whose size is fixed in the source, so the 300 segments
    // are framed by hand. Odd rounds name Identity-H, so round 299, the last, decides the parent.
    for (int i = 0; i < 300; ++i) {
        const Bytes name = text(i % 2 ? "Identity-H" : "Identity-V");
        body.push_back(9);
        put_u32(body, static_cast<std::uint32_t>(name.size() + 5));
        append(body, name);
    }
    Bytes many{'b', 'c', 'm', 'a', 'p', 1};
    put_u32(many, static_cast<std::uint32_t>(body.size() + 10));
    append(many, body);
    int calls = 0;
    const CMapResolver counting = [&](CMapName name) {
        ++calls;
        return bcmap::embedded::load_embedded(name);
    };
    auto last = parse_bin(many, counting);
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->parent);
    EXPECT_EQ(last->parent->metadata.name, "Identity-H");
    // Identity-H and Identity-V once each, and Identity-V's own parent one level down.
    EXPECT_EQ(calls, 3);

    // Binary parents count toward the same depth limit as text ones.
    const Bytes self = bcmap_of({{9, text("Self")}});
    // The map names itself as its parent, so the depth limit is what ends the recursion.
    const CMapResolver to_self = [&](CMapName) -> std::optional<std::span<const std::uint8_t>> { return self; };
    EXPECT_FALSE(parse_bin(self, to_self));
}

TEST(BinaryCMap, TextEntryPointHandsBinaryDataOver) {
    auto map = parse::parse_inner(bcmap_of({{13, text("Bin")}}), NONE, 0);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->metadata.name, "Bin");
}

TEST(BinaryCMap, MissingChildInACustomTable) {
    // Table 1 with two symbols: 7 (code 0) and 9 (code 10); code 11 leads nowhere.
    Bytes table{0, 2, 2, 0, 1, 0, 1};
    put_u32(table, 7);
    put_u32(table, 9);
    Bytes empty_table{0, 0, 0};
    bcmap::reader::Reader r1(table);
    bcmap::reader::Reader r2(empty_table);
    auto delta = bcmap::huffman::decode_single_table(r1, 4);
    auto length = bcmap::huffman::decode_single_table(r2, 1);
    ASSERT_TRUE(delta && length);
    // The length table can be empty because type 2 lists have no second stream.
    const bcmap::Tables tables{*delta, *length};

    // One symbol in a one-byte stream, then CID 3. The first delta is the code itself, so symbol 7
    // maps code 7. 0x80 starts with bits 10 and gives 9; 0xC0 starts with 11 and must be refused.
    const auto single = [&](std::uint8_t bits) {
        Bytes payload;
        put_u16(payload, 1);
        put_u32(payload, 1);
        payload.push_back(bits);
        put_u16(payload, 3);
        return bcmap::parse_with_tables(bcmap_of({{2, payload}}), tables, NONE, 0);
    };
    auto seven = single(0x00);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->lookup_cid_code(7, 1), 3u);
    auto nine = single(0x80);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->lookup_cid_code(9, 1), 3u);
    EXPECT_FALSE(single(0xC0));
}

TEST(HuffmanTable, CanonicalCodes) {
    // Lengths 1, 3, 3 with an empty length 2: codes 0, 100, 101.
    Bytes data{0, 3, 3, 0, 1, 0, 0, 0, 2, 'a', 'b', 'c', 0xEE};
    bcmap::reader::Reader r(data);
    auto table = bcmap::huffman::decode_single_table(r, 1);
    ASSERT_TRUE(table);
    // 2 bytes of symbol count, 1 of greatest length, 3 * 2 of counts per length and 3 one-byte
    // symbols make 12; the trailing 0xEE stays unread.
    EXPECT_EQ(r.offset(), 12u);
    const auto codes = codes_of(*table);
    EXPECT_EQ(codes, (std::map<std::uint32_t, std::string>{{'a', "0"}, {'b', "100"}, {'c', "101"}}));

    // Splits into 0, 100, 101 and 0. After that no bits are left, decode_symbol returns nothing
    // and the loop ends.
    const Bytes bits{0b0100'1010};
    bcmap::huffman::BitReader reader(bits);
    std::vector<std::uint32_t> decoded;
    while (auto s = bcmap::huffman::decode_symbol(*table, reader)) decoded.push_back(*s);
    EXPECT_EQ(decoded, (std::vector<std::uint32_t>{'a', 'b', 'c', 'a'}));
}

TEST(HuffmanTable, EmptyTruncatedAndOversizedTables) {
    Bytes empty{0, 0, 0x55};
    bcmap::reader::Reader r(empty);
    auto table = bcmap::huffman::decode_single_table(r, 4);
    ASSERT_TRUE(table);
    // Even without symbols there is a root node, so a walk that starts at node 0, as in codes_of,
    // has something to index.
    EXPECT_EQ(table->size(), 1u);
    EXPECT_EQ(r.offset(), 3u);

    // The first four inputs end before the greatest length, inside the symbol count, inside a
    // count per length and inside a four-byte symbol.
    for (const Bytes& bad :
         {Bytes{0, 0}, Bytes{0}, Bytes{0, 1, 1, 0}, Bytes{0, 1, 1, 0, 1, 0, 0, 0}, Bytes{0, 1, 33}}) {
        bcmap::reader::Reader rb(bad);
        EXPECT_FALSE(bcmap::huffman::decode_single_table(rb, 4));
    }
}

}  // namespace cmap_bcmap_test
