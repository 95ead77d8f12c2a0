// Canonical Huffman tables of the binary CMap format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf_font/cmap/bcmap/reader.hpp"

namespace pdf_font::cmap::bcmap::huffman {

// An inner node with two children (index 0 means no child: the root, at
// index 0, is nobody's child) or a leaf with a symbol.
struct HuffmanNode {
    bool leaf = false;
    std::uint32_t zero = 0;
    std::uint32_t one = 0;
    std::uint32_t symbol = 0;

    static HuffmanNode inner() { return {}; }
    static HuffmanNode make_leaf(std::uint32_t symbol) { return {true, 0, 0, symbol}; }

    friend bool operator==(const HuffmanNode&, const HuffmanNode&) = default;
};

// Longest code the reader accepts. Real tables stay far below; the limit keeps
// code arithmetic exact and trees small.
inline constexpr std::size_t MAX_CODE_LENGTH = 32;

// Reads one table: symbols of `symbol_size` bytes (4 or 1). None when the data
// end early or a code is longer than MAX_CODE_LENGTH.
std::optional<std::vector<HuffmanNode>> decode_single_table(reader::Reader& reader, std::size_t symbol_size);

// Reads bits most significant first, across symbol boundaries.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::optional<bool> next_bit();

private:
    std::span<const std::uint8_t> data_;
    std::size_t bit_ = 0;
};

// The next symbol, or none at the end of the stream or on a missing child.
std::optional<std::uint32_t> decode_symbol(std::span<const HuffmanNode> table, BitReader& bits);

}  // namespace pdf_font::cmap::bcmap::huffman
