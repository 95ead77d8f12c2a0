// The run-length code trees of fax coding, built from the code tables at
// compile time, and the lookup tables derived from them.
//
// Each tree node holds two 16-bit entries, for the next bit 0 and 1: below
// 0x8000 the index of the next node, with bit 15 set a leaf whose low 13
// bits are the run length, 0xFFFF no code continues this way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folivane_ccitt {

using TreeNode = std::array<std::uint16_t, 2>;

inline constexpr std::uint16_t TREE_NONE = 0xFFFF;
inline constexpr std::uint16_t TREE_LEAF = 0x8000;
inline constexpr std::size_t TREE_NODES = 104;
// The longest run code (black make-up codes 512 and up) has 13 bits.
inline constexpr unsigned LONGEST_RUN_CODE = 13;

namespace detail {

struct RunCode {
    std::string_view bits;
    std::uint16_t run;
};

// The make-up codes 1792 to 2560, the same for both colours.
inline constexpr RunCode SHARED_MAKEUP[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

inline constexpr RunCode WHITE_CODES[] = {
    {"00110101", 0},
    {"000111", 1},
    {"0111", 2},
    {"1000", 3},
    {"1011", 4},
    {"1100", 5},
    {"1110", 6},
    {"1111", 7},
    {"10011", 8},
    {"10100", 9},
    {"00111", 10},
    {"01000", 11},
    {"001000", 12},
    {"000011", 13},
    {"110100", 14},
    {"110101", 15},
    {"101010", 16},
    {"101011", 17},
    {"0100111", 18},
    {"0001100", 19},
    {"0001000", 20},
    {"0010111", 21},
    {"0000011", 22},
    {"0000100", 23},
    {"0101000", 24},
    {"0101011", 25},
    {"0010011", 26},
    {"0100100", 27},
    {"0011000", 28},
    {"00000010", 29},
    {"00000011", 30},
    {"00011010", 31},
    {"00011011", 32},
    {"00010010", 33},
    {"00010011", 34},
    {"00010100", 35},
    {"00010101", 36},
    {"00010110", 37},
    {"00010111", 38},
    {"00101000", 39},
    {"00101001", 40},
    {"00101010", 41},
    {"00101011", 42},
    {"00101100", 43},
    {"00101101", 44},
    {"00000100", 45},
    {"00000101", 46},
    {"00001010", 47},
    {"00001011", 48},
    {"01010010", 49},
    {"01010011", 50},
    {"01010100", 51},
    {"01010101", 52},
    {"00100100", 53},
    {"00100101", 54},
    {"01011000", 55},
    {"01011001", 56},
    {"01011010", 57},
    {"01011011", 58},
    {"01001010", 59},
    {"01001011", 60},
    {"00110010", 61},
    {"00110011", 62},
    {"00110100", 63},
    // make-up codes
    {"11011", 64},
    {"10010", 128},
    {"010111", 192},
    {"0110111", 256},
    {"00110110", 320},
    {"00110111", 384},
    {"01100100", 448},
    {"01100101", 512},
    {"01101000", 576},
    {"01100111", 640},
    {"011001100", 704},
    {"011001101", 768},
    {"011010010", 832},
    {"011010011", 896},
    {"011010100", 960},
    {"011010101", 1024},
    {"011010110", 1088},
    {"011010111", 1152},
    {"011011000", 1216},
    {"011011001", 1280},
    {"011011010", 1344},
    {"011011011", 1408},
    {"010011000", 1472},
    {"010011001", 1536},
    {"010011010", 1600},
    {"011000", 1664},
    {"010011011", 1728},
};

inline constexpr RunCode BLACK_CODES[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    // make-up codes
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// A tree under construction: room for more nodes than a valid table needs,
// so that a wrong table shows up in the counts below instead of failing to
// compile somewhere inside the builder.
struct TreeBuild {
    std::array<TreeNode, 256> nodes{};
    std::size_t node_count = 1;
    std::size_t leaf_count = 0;
    bool prefix_clash = false;
};

constexpr void add_code(TreeBuild& t, std::string_view bits, std::uint16_t run) {
    std::size_t node = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const std::size_t bit = bits[i] == '1' ? 1 : 0;
        std::uint16_t& entry = t.nodes[node][bit];
        if (i + 1 == bits.size()) {
            if (entry != TREE_NONE) t.prefix_clash = true;
            entry = static_cast<std::uint16_t>(TREE_LEAF | run);
            ++t.leaf_count;
            return;
        }
        if (entry == TREE_NONE) {
            if (t.node_count == t.nodes.size()) {
                t.prefix_clash = true;
                return;
            }
            entry = static_cast<std::uint16_t>(t.node_count++);
        } else if (entry & TREE_LEAF) {
            t.prefix_clash = true;
            return;
        }
        node = entry;
    }
}

template <std::size_t N>
constexpr TreeBuild build_tree(const RunCode (&codes)[N]) {
    TreeBuild t;
    for (TreeNode& n : t.nodes) n = {TREE_NONE, TREE_NONE};
    for (const RunCode& c : codes) add_code(t, c.bits, c.run);
    for (const RunCode& c : SHARED_MAKEUP) add_code(t, c.bits, c.run);
    return t;
}

constexpr std::size_t empty_branches(const TreeBuild& t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.node_count; ++i)
        for (const std::uint16_t e : t.nodes[i]) n += e == TREE_NONE ? 1 : 0;
    return n;
}

constexpr std::array<TreeNode, TREE_NODES> freeze(const TreeBuild& t) {
    std::array<TreeNode, TREE_NODES> out{};
    for (std::size_t i = 0; i < TREE_NODES && i < t.node_count; ++i) out[i] = t.nodes[i];
    return out;
}

inline constexpr TreeBuild WHITE_BUILD = build_tree(WHITE_CODES);
inline constexpr TreeBuild BLACK_BUILD = build_tree(BLACK_CODES);

// 104 codes per colour; the only prefix without a code below it is eight
// zero bits, so each tree has exactly one empty branch and 104 nodes.
static_assert(!WHITE_BUILD.prefix_clash && !BLACK_BUILD.prefix_clash);
static_assert(WHITE_BUILD.leaf_count == 104 && BLACK_BUILD.leaf_count == 104);
static_assert(WHITE_BUILD.node_count == TREE_NODES && BLACK_BUILD.node_count == TREE_NODES);
static_assert(empty_branches(WHITE_BUILD) == 1 && empty_branches(BLACK_BUILD) == 1);

}  // namespace detail

inline constexpr std::array<TreeNode, TREE_NODES> WHITE_RUN_TREE = detail::freeze(detail::WHITE_BUILD);
inline constexpr std::array<TreeNode, TREE_NODES> BLACK_RUN_TREE = detail::freeze(detail::BLACK_BUILD);

static_assert(sizeof(WHITE_RUN_TREE) == 416 && sizeof(BLACK_RUN_TREE) == 416);

namespace detail {

// Follows `bits` (most significant bit first) through a tree; the entry
// reached, or TREE_NONE when the bits run out first.
constexpr std::uint16_t walk(const std::array<TreeNode, TREE_NODES>& tree, std::string_view bits) {
    std::size_t node = 0;
    for (const char c : bits) {
        const std::uint16_t e = tree[node][c == '1' ? 1 : 0];
        if (e == TREE_NONE || (e & TREE_LEAF)) return e;
        node = e;
    }
    return TREE_NONE;
}

static_assert(walk(WHITE_RUN_TREE, "0111") == 0x8002);
static_assert(walk(BLACK_RUN_TREE, "11") == 0x8002);
static_assert(walk(WHITE_RUN_TREE, "00000001000") == 0x8700 && walk(BLACK_RUN_TREE, "00000001000") == 0x8700);
static_assert(walk(WHITE_RUN_TREE, "00000000") == TREE_NONE && walk(BLACK_RUN_TREE, "00000000") == TREE_NONE);

// A lookup table over the next 13 bits: each entry is the run in its low 12
// bits and the code length in its top 4, or 0 where no code matches. Filled
// from the leaves of the tree, so tree and table cannot disagree.
using RunTable = std::array<std::uint16_t, std::size_t{1} << LONGEST_RUN_CODE>;

constexpr void fill_table(RunTable& table, const std::array<TreeNode, TREE_NODES>& tree, std::size_t node,
                          std::uint32_t prefix, unsigned length) {
    for (std::uint32_t bit = 0; bit < 2; ++bit) {
        const std::uint16_t e = tree[node][bit];
        const std::uint32_t code = (prefix << 1) | bit;
        if (e == TREE_NONE) continue;
        if (e & TREE_LEAF) {
            const unsigned len = length + 1;
            const std::uint32_t first = code << (LONGEST_RUN_CODE - len);
            const std::uint32_t count = std::uint32_t{1} << (LONGEST_RUN_CODE - len);
            const auto value = static_cast<std::uint16_t>((e & 0x0FFF) | (len << 12));
            for (std::uint32_t i = 0; i < count; ++i) table[first + i] = value;
        } else {
            fill_table(table, tree, e, code, length + 1);
        }
    }
}

constexpr RunTable make_table(const std::array<TreeNode, TREE_NODES>& tree) {
    RunTable t{};
    fill_table(t, tree, 0, 0, 0);
    return t;
}

inline constexpr RunTable WHITE_TABLE = make_table(WHITE_RUN_TREE);
inline constexpr RunTable BLACK_TABLE = make_table(BLACK_RUN_TREE);

static_assert(WHITE_TABLE[0b0111'0000'00000] == (2 | (4 << 12)));
static_assert(BLACK_TABLE[0b0000'0011'0110'0] == (512 | (13 << 12)));
static_assert(WHITE_TABLE[0] == 0 && BLACK_TABLE[0] == 0);

}  // namespace detail

}  // namespace folivane_ccitt
