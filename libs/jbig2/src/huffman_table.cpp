/*
 * Builds the Huffman trees for JBIG2 decoding, from the fifteen standard tables and from tables
 * carried in the stream. Both kinds start as a list of `TableLine` entries, which `build_tree`
 * turns into nodes in a store where the caller has already pushed the root. The standard trees are
 * built at compile time through `FixedNodes` into constant arrays, and static assertions stop
 * compilation if one does not fit. Custom tables are parsed by `read_custom`, pass through `build`
 * and own their nodes, while `StandardHuffmanTables` wraps the constant arrays on first use.
 */
#include "folivane_jbig2/huffman_table.hpp"

namespace folivane_jbig2::huffman_table {

namespace {

// Table lines as T.88 Annex B lists them: prefix length, range length,
// range low; the lower range line carries HTLOW - 1.
constexpr TableLine L(std::uint8_t prefix, std::uint8_t range, std::int32_t low) {
    return {low, prefix, range, false, false};
}
constexpr TableLine LOWER(std::uint8_t prefix, std::int32_t low) { return {low, prefix, 32, true, false}; }
constexpr TableLine UPPER(std::uint8_t prefix, std::int32_t low) { return {low, prefix, 32, false, false}; }
// Stands for "no value", so low and range are zero and the last flag alone marks it.
constexpr TableLine OOB(std::uint8_t prefix) { return {0, prefix, 0, false, true}; }

// For example, L(2, 8, 16) is a two-bit prefix followed by eight more bits, covering 16 to 271, so
// the next line starts at 272.
constexpr TableLine B1[] = {L(1, 4, 0), L(2, 8, 16), L(3, 16, 272), UPPER(3, 65808)};
constexpr TableLine B2[] = {L(1, 0, 0), L(2, 0, 1), L(3, 0, 2), L(4, 3, 3), L(5, 6, 11), UPPER(6, 75), OOB(6)};
constexpr TableLine B3[] = {L(8, 8, -256), L(1, 0, 0),     L(2, 0, 1),   L(3, 0, 2), L(4, 3, 3),
                            L(5, 6, 11),   LOWER(8, -257), UPPER(7, 75), OOB(6)};
constexpr TableLine B4[] = {L(1, 0, 1), L(2, 0, 2), L(3, 0, 3), L(4, 3, 4), L(5, 6, 12), UPPER(5, 76)};
constexpr TableLine B5[] = {L(7, 8, -255), L(1, 0, 1),  L(2, 0, 2),     L(3, 0, 3),
                            L(4, 3, 4),    L(5, 6, 12), LOWER(7, -256), UPPER(6, 76)};
constexpr TableLine B6[] = {L(5, 10, -2048), L(4, 9, -1024), L(4, 8, -512),   L(4, 7, -256), L(5, 6, -128),
                            L(5, 5, -64),    L(4, 5, -32),   L(2, 7, 0),      L(3, 7, 128),  L(3, 8, 256),
                            L(4, 9, 512),    L(4, 10, 1024), LOWER(6, -2049), UPPER(6, 2048)};
constexpr TableLine B7[] = {L(4, 9, -1024), L(3, 8, -512), L(4, 7, -256),  L(5, 6, -128),   L(5, 5, -64),
                            L(4, 5, -32),   L(4, 5, 0),    L(5, 5, 32),    L(5, 6, 64),     L(4, 7, 128),
                            L(3, 8, 256),   L(3, 9, 512),  L(3, 10, 1024), LOWER(5, -1025), UPPER(5, 2048)};
constexpr TableLine B8[] = {L(8, 3, -15),  L(9, 1, -7),    L(8, 1, -5),  L(9, 0, -3),  L(7, 0, -2),  L(4, 0, -1),
                            L(2, 1, 0),    L(5, 0, 2),     L(6, 0, 3),   L(3, 4, 4),   L(6, 1, 20),  L(4, 4, 22),
                            L(4, 5, 38),   L(5, 6, 70),    L(5, 7, 134), L(6, 7, 262), L(7, 8, 390), L(6, 10, 646),
                            LOWER(9, -16), UPPER(9, 1670), OOB(2)};
constexpr TableLine B9[] = {L(8, 4, -31),   L(9, 2, -15),  L(8, 2, -11),   L(9, 1, -7),  L(7, 1, -5),  L(4, 1, -3),
                            L(3, 1, -1),    L(3, 1, 1),    L(5, 1, 3),     L(6, 1, 5),   L(3, 5, 7),   L(6, 2, 39),
                            L(4, 5, 43),    L(4, 6, 75),   L(5, 7, 139),   L(5, 8, 267), L(6, 8, 523), L(7, 9, 779),
                            L(6, 11, 1291), LOWER(9, -32), UPPER(9, 3339), OOB(2)};
constexpr TableLine B10[] = {L(7, 4, -21),  L(8, 0, -5),    L(7, 0, -4),  L(5, 0, -3),  L(2, 2, -2),    L(5, 0, 2),
                             L(6, 0, 3),    L(7, 0, 4),     L(8, 0, 5),   L(2, 6, 6),   L(5, 5, 70),    L(6, 5, 102),
                             L(6, 6, 134),  L(6, 7, 198),   L(6, 8, 326), L(6, 9, 582), L(6, 10, 1094), L(7, 11, 2118),
                             LOWER(8, -22), UPPER(8, 4166), OOB(2)};
constexpr TableLine B11[] = {L(1, 0, 1),  L(2, 1, 2),  L(4, 0, 4),  L(4, 1, 5),  L(5, 1, 7),  L(5, 2, 9),   L(6, 2, 13),
                             L(7, 2, 17), L(7, 3, 21), L(7, 4, 29), L(7, 5, 45), L(7, 6, 77), UPPER(7, 141)};
constexpr TableLine B12[] = {L(1, 0, 1),  L(2, 0, 2),  L(3, 1, 3),  L(5, 0, 5),  L(5, 1, 6),  L(6, 1, 8),  L(7, 0, 10),
                             L(7, 1, 11), L(7, 2, 13), L(7, 3, 17), L(7, 4, 25), L(8, 5, 41), UPPER(8, 73)};
constexpr TableLine B13[] = {L(1, 0, 1),  L(3, 0, 2),  L(4, 0, 3),  L(5, 0, 4),  L(4, 1, 5),  L(3, 3, 7),   L(6, 1, 15),
                             L(6, 2, 17), L(6, 3, 21), L(6, 4, 29), L(6, 5, 45), L(7, 6, 77), UPPER(7, 141)};
constexpr TableLine B14[] = {L(3, 0, -2), L(3, 0, -1), L(1, 0, 0), L(3, 0, 1), L(3, 0, 2)};
constexpr TableLine B15[] = {L(7, 4, -24), L(6, 2, -8),   L(5, 1, -4), L(4, 0, -2), L(3, 0, -1),
                             L(1, 0, 0),   L(3, 0, 1),    L(4, 0, 2),  L(5, 1, 3),  L(6, 2, 5),
                             L(7, 4, 9),   LOWER(7, -25), UPPER(7, 25)};

// Indexed from zero: B.1 is entry 0 and B.15 is entry 14.
constexpr std::span<const TableLine> LINES[15] = {B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12, B13, B14, B15};

// Node storage of fixed capacity for the compile-time build; `overflow`
// records a tree that would not fit.
struct FixedNodes {
    std::array<HuffmanNode, FIXED_NODES> nodes{};
    std::size_t count = 0;
    bool overflow = false;
    constexpr std::size_t size() const { return count; }
    // An index past the end falls back to node 0, because an out-of-range access would not be a
    // constant expression. The tree is then wrong, but `overflow` is set and `ok` comes out false.
    constexpr HuffmanNode& operator[](std::size_t i) { return i < FIXED_NODES ? nodes[i] : nodes[0]; }
    constexpr void push_back(const HuffmanNode& n) {
        if (count < FIXED_NODES)
            nodes[count] = n;
        else
            overflow = true;
        // Counts on past the capacity, so `size()` grows as a vector's would and later indices do
        // not land on stored nodes.
        ++count;
    }
};

struct FixedTree {
    std::array<HuffmanNode, FIXED_NODES> nodes{};
    bool ok = false;
};

// The root goes in as node 0 before `build_tree` runs, the same start that `HuffmanTable::build`
// gives its vector.
constexpr FixedTree make_fixed(unsigned index) {
    FixedNodes store;
    HuffmanNode root;
    root.kind = HuffmanNode::Internal;
    store.push_back(root);
    const auto error = build_tree(LINES[index], store);
    return {store.nodes, !error && !store.overflow};
}

// Drops the `ok` flag of each tree; the assertion on `all_fit` stands in for it.
constexpr std::array<std::array<HuffmanNode, FIXED_NODES>, 15> make_all() {
    std::array<std::array<HuffmanNode, FIXED_NODES>, 15> all{};
    for (unsigned i = 0; i < 15; ++i) all[i] = make_fixed(i).nodes;
    return all;
}

constexpr bool all_fit() {
    for (unsigned i = 0; i < 15; ++i)
        if (!make_fixed(i).ok) return false;
    return true;
}
static_assert(all_fit(), "every standard table builds into 43 nodes");
// B.9 has 22 lines and its prefix lengths use up the whole code space, so the tree has 22 leaves
// and 21 inner nodes. Index 42 is the last of those 43.
static_assert(make_fixed(8).nodes[42].kind == HuffmanNode::Leaf, "B.9 fills all 43 nodes");

constexpr std::array<std::array<HuffmanNode, FIXED_NODES>, 15> STANDARD = make_all();

}  // namespace

// The index is zero-based and must be below 15; neither accessor checks it.
std::span<const TableLine> standard_lines(unsigned index) { return LINES[index]; }
const std::array<HuffmanNode, FIXED_NODES>& standard_nodes(unsigned index) { return STANDARD[index]; }

std::expected<HuffmanTable, DecodeError> HuffmanTable::build(std::span<const TableLine> lines) {
    HuffmanTable t;
    HuffmanNode root;
    root.kind = HuffmanNode::Internal;
    t.owned_.push_back(root);
    if (auto error = build_tree(lines, t.owned_)) return std::unexpected(*error);
    // Taken only after the tree is complete, since a push may move the vector's storage. Moving
    // the vector out afterwards keeps its block, so the pointer holds.
    t.nodes_ = t.owned_.data();
    t.size_ = t.owned_.size();
    return t;
}

// Reads a flag byte, the low and high bounds as 32-bit words, then bit-packed lines until the
// bounds are covered. The lower, upper and optional out-of-band lines follow in that order, and
// the whole list goes to `build`.
std::expected<HuffmanTable, DecodeError> HuffmanTable::read_custom(Reader& reader) {
    auto flags = reader.read_u8();
    if (!flags) return std::unexpected(flags.error());
    const bool htoob = *flags & 1;
    // Both field widths are stored less one, giving 1 to 8 bits. A flag byte of 0x42 means no
    // out-of-band line, two-bit prefix lengths and five-bit range lengths.
    const unsigned htps = ((*flags >> 1) & 7) + 1;
    const unsigned htrs = ((*flags >> 4) & 7) + 1;
    auto low = reader.read_u32();
    if (!low) return std::unexpected(low.error());
    auto high = reader.read_u32();
    if (!high) return std::unexpected(high.error());
    const auto htlow = static_cast<std::int32_t>(*low);
    const auto hthigh = static_cast<std::int32_t>(*high);
    // Reads up to eight bits, first bit highest, so the casts to a byte below lose nothing.
    // Running out of data is reported as an invalid code.
    auto bits = [&](unsigned n) -> std::expected<std::uint32_t, DecodeError> {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            auto b = reader.read_bit();
            if (!b) return std::unexpected(HuffmanError::InvalidCode);
            v = v << 1 | *b;
        }
        return v;
    };
    std::vector<TableLine> lines;
    // Held in 64 bits so that adding a range near the 32-bit limit cannot overflow before it is
    // checked.
    std::int64_t current = htlow;
    // Each line takes at least two bits, so the loop ends with the data.
    while (current < hthigh) {
        auto prefix = bits(htps);
        if (!prefix) return std::unexpected(prefix.error());
        auto range = bits(htrs);
        if (!range) return std::unexpected(range.error());
        lines.push_back({static_cast<std::int32_t>(current), static_cast<std::uint8_t>(*prefix),
                         static_cast<std::uint8_t>(*range), false, false});
        if (*range > 63) return std::unexpected(HuffmanError::InvalidCode);
        // A range length of 32 to 63 always leaves the signed 32-bit range.
        current += *range >= 32 ? (std::int64_t{1} << 32) : (std::int64_t{1} << *range);
        // Keeps `current` within 32 bits for the casts of the next line and of the upper range
        // line.
        if (current > INT32_MAX) return std::unexpected(HuffmanError::InvalidCode);
    }
    // The lower range line starts at `htlow - 1`, which would overflow for the smallest integer,
    // so this test must come first.
    if (htlow == INT32_MIN) return std::unexpected(HuffmanError::InvalidCode);
    auto lower = bits(htps);
    if (!lower) return std::unexpected(lower.error());
    lines.push_back({htlow - 1, static_cast<std::uint8_t>(*lower), 32, true, false});
    auto upper = bits(htps);
    if (!upper) return std::unexpected(upper.error());
    // Starts where the last line ended, which can lie past `hthigh`: with bounds 0 and 10 and two
    // lines of range length 3, they cover 0 to 15 and this one starts at 16.
    lines.push_back({static_cast<std::int32_t>(current), static_cast<std::uint8_t>(*upper), 32, false, false});
    if (htoob) {
        auto oob = bits(htps);
        if (!oob) return std::unexpected(oob.error());
        lines.push_back({0, static_cast<std::uint8_t>(*oob), 0, false, true});
    }
    return build(lines);
}

// Fills a slot at the first request and returns a reference into `slots_`, so the result must not
// outlive this object. The index is not checked.
const HuffmanTable& StandardHuffmanTables::table(unsigned index) {
    auto& slot = slots_[index];
    if (!slot) slot = HuffmanTable::fixed(STANDARD[index]);
    return *slot;
}

}  // namespace folivane_jbig2::huffman_table
