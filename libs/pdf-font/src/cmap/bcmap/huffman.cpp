// Canonical Huffman tables: reading a stored table into a tree and decoding
// symbols from a bit stream.
#include "pdf_font/cmap/bcmap/huffman.hpp"

namespace pdf_font::cmap::bcmap::huffman {

namespace {

struct Symbol {
    std::uint32_t value;
    std::uint8_t length;
};

// Walks `code` (its `length` low bits, most significant first) from the root,
// creating inner nodes on the way; the last node becomes the leaf. A symbol
// whose path runs into a leaf is dropped.
void insert(std::vector<HuffmanNode>& nodes, std::uint64_t code, std::size_t length, std::uint32_t symbol) {
    std::uint32_t current = 0;
    for (std::size_t k = length; k-- > 0;) {
        if (nodes[current].leaf) return;
        const bool bit = (code >> k) & 1;
        std::uint32_t child = bit ? nodes[current].one : nodes[current].zero;
        if (k == 0) {
            if (child == 0) {
                child = static_cast<std::uint32_t>(nodes.size());
                nodes.push_back(HuffmanNode::make_leaf(symbol));
                (bit ? nodes[current].one : nodes[current].zero) = child;
            } else {
                nodes[child] = HuffmanNode::make_leaf(symbol);
            }
            return;
        }
        if (child == 0) {
            child = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(HuffmanNode::inner());
            (bit ? nodes[current].one : nodes[current].zero) = child;
        }
        current = child;
    }
}

}  // namespace

std::optional<std::vector<HuffmanNode>> decode_single_table(reader::Reader& reader, std::size_t symbol_size) {
    auto total = reader.read_u16();
    if (!total) return std::nullopt;
    std::vector<HuffmanNode> nodes{HuffmanNode::inner()};
    if (*total == 0) {
        if (!reader.skip(1)) return std::nullopt;
        return nodes;
    }
    auto lengths = reader.read_u8();
    if (!lengths || *lengths > MAX_CODE_LENGTH) return std::nullopt;
    std::uint16_t counts[MAX_CODE_LENGTH] = {};
    for (std::size_t k = 0; k < *lengths; ++k) {
        auto count = reader.read_u16();
        if (!count) return std::nullopt;
        counts[k] = *count;
    }
    std::vector<Symbol> symbols;
    symbols.reserve(*total);
    for (std::size_t k = 0; k < *lengths; ++k) {
        for (std::size_t j = 0; j < counts[k]; ++j) {
            std::uint32_t value = 0;
            if (symbol_size == 1) {
                auto b = reader.read_u8();
                if (!b) return std::nullopt;
                value = *b;
            } else {
                auto v = reader.read_u32();
                if (!v) return std::nullopt;
                value = *v;
            }
            symbols.push_back({value, static_cast<std::uint8_t>(k + 1)});
        }
    }
    // Canonical codes: consecutive within a length, doubled between lengths.
    std::uint64_t next = 0;
    std::size_t index = 0;
    for (std::size_t k = 1; k <= *lengths; ++k) {
        for (std::size_t j = 0; j < counts[k - 1]; ++j, ++index) {
            // A code that no longer fits its length belongs to an
            // oversubscribed table; it could only collide with others.
            if (next < (std::uint64_t{1} << k)) insert(nodes, next, k, symbols[index].value);
            ++next;
        }
        next <<= 1;
    }
    return nodes;
}

std::optional<bool> BitReader::next_bit() {
    if (bit_ / 8 >= data_.size()) return std::nullopt;
    const bool bit = (data_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return bit;
}

std::optional<std::uint32_t> decode_symbol(std::span<const HuffmanNode> table, BitReader& bits) {
    if (table.empty()) return std::nullopt;
    std::uint32_t current = 0;
    while (!table[current].leaf) {
        auto bit = bits.next_bit();
        if (!bit) return std::nullopt;
        const std::uint32_t child = *bit ? table[current].one : table[current].zero;
        if (child == 0 || child >= table.size()) return std::nullopt;
        current = child;
    }
    return table[current].symbol;
}

}  // namespace pdf_font::cmap::bcmap::huffman
