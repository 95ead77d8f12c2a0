// The binary CMap format ("bcmap"): the compact form of the built-in
// predefined CMaps. A bcmap may also arrive from a PDF stream; it is always
// decoded with the two Huffman tables of the built-in bundle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/huffman.hpp"

namespace pdf_font::cmap::bcmap {

inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_SIZE = 10;
inline constexpr std::size_t SEGMENT_HEADER_SIZE = 5;

// Segment types.
enum SegmentType : std::uint8_t {
    CID_RANGE_1 = 1,   // CID range lists for codes of 1 to 4 bytes are 1, 3, 5, 7
    CID_SINGLE_1 = 2,  // CID single-code lists for codes of 1 to 4 bytes are 2, 4, 6, 8
    USECMAP = 9,
    NOTDEF = 10,
    WRITING_MODE = 11,
    CODESPACE = 12,
    CMAP_NAME = 13,
    CID_SYSTEM_INFO = 14,
    BF_RANGE_VARIABLE = 15,
    BF_SINGLE_VARIABLE = 16,
    BF_SINGLE_1 = 17,  // single-code lists with 1 to 4 units are 17 to 20
    BF_RANGE_1 = 21,
    BF_RANGE_2 = 22,
};

// The two code tables a bcmap is decoded with.
struct Tables {
    std::span<const huffman::HuffmanNode> delta_table;
    std::span<const huffman::HuffmanNode> length_table;
};

// The CMap in a bcmap, decoded with the tables of the built-in bundle (which
// is built first if need be). None when the data are refused.
std::optional<CMap> parse(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth);

// Same with explicit tables.
std::optional<CMap> parse_with_tables(std::span<const std::uint8_t> data, const Tables& tables,
                                      const CMapResolver& resolver, std::uint32_t depth);

}  // namespace pdf_font::cmap::bcmap
