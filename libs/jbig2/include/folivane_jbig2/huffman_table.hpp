// Prefix-code tables of Huffman-coded segments: the fifteen standard tables,
// tables carried by code table segments and the symbol ID tables of text
// regions. A table is a binary tree over a flat node array; decoding walks
// it one bit at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "folivane_jbig2/error.hpp"
#include "folivane_jbig2/reader.hpp"

namespace folivane_jbig2::huffman_table {

struct TableLine {
    std::int32_t range_low = 0;      // HTLOW - 1 for a lower range line
    std::uint8_t prefix_length = 0;  // 0: the line has no code
    std::uint8_t range_length = 0;
    bool lower_range = false;
    bool out_of_band = false;
};

struct HuffmanNode {
    enum Kind : std::uint8_t { Empty, Internal, Leaf };
    Kind kind = Empty;
    std::uint8_t range_length = 0;
    bool lower_range = false;
    bool out_of_band = false;
    std::int32_t range_low = 0;
    // Children for bit 0 and bit 1; 0 is "none" (the root is no child).
    std::uint32_t child[2] = {0, 0};
};

// A decoded value: a number, or OOB. Reads like an optional (false for
// OOB); a plain pair keeps every byte initialised, which g++ 12 cannot see
// through an optional inside an expected.
struct Value {
    std::int32_t number = 0;
    bool oob = false;
    Value() : oob(true) {}
    Value(std::int32_t n) : number(n) {}
    Value(std::optional<std::int32_t> v) : number(v.value_or(0)), oob(!v) {}
    explicit operator bool() const { return !oob; }
    std::int32_t operator*() const { return number; }
    friend bool operator==(const Value&, const Value&) = default;
};

// Builds the tree of `lines` (T.88 Annex B code assignment) into `nodes`,
// which holds the fresh root on entry. Shared by the run-time build and by
// the compile-time standard tables.
template <class Nodes>
constexpr std::optional<DecodeError> build_tree(std::span<const TableLine> lines, Nodes& nodes) {
    unsigned lenmax = 0;
    for (const TableLine& l : lines) lenmax = l.prefix_length > lenmax ? l.prefix_length : lenmax;
    if (lenmax > 32) return DecodeError(HuffmanError::CodeTooLong);
    std::uint32_t count[33] = {};
    for (const TableLine& l : lines) ++count[l.prefix_length];
    count[0] = 0;
    // First code of every length.
    std::uint32_t first[33] = {};
    for (unsigned len = 1; len <= lenmax; ++len) {
        const std::uint64_t sum = std::uint64_t{first[len - 1]} + count[len - 1];
        if (sum >= (std::uint64_t{1} << 31)) return DecodeError(HuffmanError::InvalidCode);
        first[len] = static_cast<std::uint32_t>(sum * 2);
    }
    std::uint32_t next[33] = {};
    for (unsigned len = 0; len <= lenmax; ++len) next[len] = first[len];
    for (const TableLine& l : lines) {
        const unsigned len = l.prefix_length;
        if (len == 0) continue;
        if (next[len] == 0xFFFFFFFFu) return DecodeError(HuffmanError::InvalidCode);
        const std::uint32_t code = next[len]++;
        std::uint32_t at = 0;
        for (unsigned b = len; b-- > 0;) {
            if (nodes[at].kind != HuffmanNode::Internal) return DecodeError(HuffmanError::CodeConflict);
            const unsigned bit = (code >> b) & 1;
            if (nodes[at].child[bit] == 0) {
                const auto index = static_cast<std::uint32_t>(nodes.size());
                HuffmanNode fresh;
                fresh.kind = HuffmanNode::Internal;
                nodes.push_back(fresh);
                nodes[at].child[bit] = index;
            }
            at = nodes[at].child[bit];
        }
        HuffmanNode& leaf = nodes[at];
        leaf.kind = HuffmanNode::Leaf;
        leaf.child[0] = leaf.child[1] = 0;
        leaf.range_low = l.range_low;
        leaf.range_length = l.range_length;
        leaf.lower_range = l.lower_range;
        leaf.out_of_band = l.out_of_band;
    }
    return std::nullopt;
}

inline constexpr std::size_t FIXED_NODES = 43;

class HuffmanTable {
public:
    HuffmanTable() = default;
    // Move only: the nodes may live in `owned_`, whose buffer a move keeps.
    HuffmanTable(HuffmanTable&&) noexcept = default;
    HuffmanTable& operator=(HuffmanTable&&) noexcept = default;
    HuffmanTable(const HuffmanTable&) = delete;
    HuffmanTable& operator=(const HuffmanTable&) = delete;

    // A table over the lines, with nodes of its own.
    static std::expected<HuffmanTable, DecodeError> build(std::span<const TableLine> lines);
    // A table over a standard tree (a static array that outlives it).
    static HuffmanTable fixed(const std::array<HuffmanNode, FIXED_NODES>& nodes) {
        HuffmanTable t;
        t.nodes_ = nodes.data();
        t.size_ = FIXED_NODES;
        return t;
    }
    // The table of a code table segment, read from the start of its data.
    static std::expected<HuffmanTable, DecodeError> read_custom(Reader& reader);

    // One value (none: OOB); the reader advances by the bits taken, also
    // on failure.
    std::expected<Value, DecodeError> decode(Reader& reader) const {
        std::uint32_t at = 0;
        for (;;) {
            const HuffmanNode& n = nodes_[at];
            if (n.kind == HuffmanNode::Leaf) break;
            if (n.kind != HuffmanNode::Internal) return std::unexpected(HuffmanError::InvalidCode);
            auto bit = reader.read_bit();
            if (!bit) return std::unexpected(bit.error());
            at = n.child[*bit];
            if (at == 0 || at >= size_) return std::unexpected(HuffmanError::InvalidCode);
        }
        const HuffmanNode& leaf = nodes_[at];
        if (leaf.out_of_band) return Value{};
        std::uint32_t offset = 0;
        for (unsigned i = 0; i < leaf.range_length; ++i) {
            auto bit = reader.read_bit();
            if (!bit) return std::unexpected(HuffmanError::InvalidCode);
            offset = offset << 1 | *bit;
        }
        const auto low = static_cast<std::uint32_t>(leaf.range_low);
        return Value{static_cast<std::int32_t>(leaf.lower_range ? low - offset : low + offset)};
    }

    std::span<const HuffmanNode> nodes() const { return {nodes_, size_}; }

private:
    std::vector<HuffmanNode> owned_;
    const HuffmanNode* nodes_ = nullptr;
    std::size_t size_ = 0;
};

// The fifteen standard tables of one decode, each made on first use: table_a
// is T.88 Table B.1, table_b B.2 and so on to table_o B.15.
class StandardHuffmanTables {
public:
    const HuffmanTable& table(unsigned index);  // 0 for B.1 .. 14 for B.15
    const HuffmanTable& table_a() { return table(0); }
    const HuffmanTable& table_b() { return table(1); }
    const HuffmanTable& table_c() { return table(2); }
    const HuffmanTable& table_d() { return table(3); }
    const HuffmanTable& table_e() { return table(4); }
    const HuffmanTable& table_f() { return table(5); }
    const HuffmanTable& table_g() { return table(6); }
    const HuffmanTable& table_h() { return table(7); }
    const HuffmanTable& table_i() { return table(8); }
    const HuffmanTable& table_j() { return table(9); }
    const HuffmanTable& table_k() { return table(10); }
    const HuffmanTable& table_l() { return table(11); }
    const HuffmanTable& table_m() { return table(12); }
    const HuffmanTable& table_n() { return table(13); }
    const HuffmanTable& table_o() { return table(14); }

    bool is_built(unsigned index) const { return slots_[index].has_value(); }

private:
    std::array<std::optional<HuffmanTable>, 15> slots_;
};

// The lines of the standard tables, as T.88 gives them (tests compare the
// fixed trees with `build` over these).
std::span<const TableLine> standard_lines(unsigned index);
// The fixed 43-entry tree of standard table `index`.
const std::array<HuffmanNode, FIXED_NODES>& standard_nodes(unsigned index);

}  // namespace folivane_jbig2::huffman_table
