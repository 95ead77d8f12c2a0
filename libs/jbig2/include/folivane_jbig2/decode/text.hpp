// Text regions: symbol instances placed strip by strip, each a symbol of a
// dictionary drawn as it is or refined first, in arithmetic or Huffman
// coding.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/decode/generic.hpp"
#include "folivane_jbig2/huffman_table.hpp"
#include "folivane_jbig2/integer_decoder.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::decode::text {

using generic::AtPixel;
using huffman_table::HuffmanTable;
using huffman_table::StandardHuffmanTables;

// The Huffman table selections, in header order.
enum HuffmanSelection : std::uint8_t { FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE };

struct TextRegionHeader {
    RegionSegmentInfo region;
    bool huffman = false;         // SBHUFF
    bool refine = false;          // SBREFINE
    std::uint8_t log_strips = 0;  // LOGSBSTRIPS
    std::uint8_t ref_corner = 0;  // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    bool transposed = false;
    std::uint8_t combination_operator = 0;  // SBCOMBOP: 0 OR .. 3 XNOR
    bool default_pixel = false;             // SBDEFPIXEL
    std::int8_t ds_offset = 0;              // SBDSOFFSET
    bool refinement_template = false;       // SBRTEMPLATE
    std::optional<std::array<std::uint8_t, 8>> huffman_selections;
    std::vector<AtPixel> refinement_adaptive_template_pixels;
    std::uint32_t num_instances = 0;  // SBNUMINSTANCES
    std::optional<HuffmanTable> symbol_id_table;
    std::span<const std::uint8_t> data;  // the coded data after the header
    std::uint64_t data_length = 0;       // the whole segment data, header included
};

// The integer and symbol ID decoders of one arithmetic-coded region.
struct TextRegionContexts {
    using Array = std::array<std::uint8_t, integer_decoder::CONTEXTS>;
    Array iadt{}, iafs{}, iads{}, iait{};
    std::vector<std::uint8_t> iaid;  // 2^code_length bytes
    std::uint32_t code_length = 0;   // SBSYMCODELEN
    Array iari{}, iardw{}, iardh{}, iardx{}, iardy{};
    Charge charge;

    // All contexts zero; the IAID array is charged to `budget` first
    // (ImageTooLarge when it does not fit).
    static std::expected<TextRegionContexts, DecodeError> create(std::uint32_t code_length, Budget* budget);
};

using Symbols = std::span<const bitmap::Bitmap* const>;

// The arithmetic coding of a region: its MQ decoder, integer contexts and
// refinement contexts (8192 bytes for template 0, 1024 for template 1).
struct ArithmeticCoding {
    arithmetic_decoder::ArithmeticDecoder& decoder;
    TextRegionContexts& contexts;
    std::span<std::uint8_t> refinement_contexts;
};

// The Huffman coding of a region: the bit reader over the coded data and
// the nine tables.
struct HuffmanCoding {
    Reader& reader;
    std::array<const HuffmanTable*, 8> tables{};  // by HuffmanSelection
    const HuffmanTable* symbol_id = nullptr;
    // Reused by every refined instance, zeroed for each.
    std::vector<std::uint8_t> refinement_contexts;

    static std::expected<HuffmanCoding, DecodeError> new_huffman(Reader& reader, const TextRegionHeader& header,
                                                                 std::span<const HuffmanTable* const> custom_tables,
                                                                 StandardHuffmanTables& standard);
};

// Reads the header of a text region segment; `num_symbols` is SBNUMSYMS.
std::expected<TextRegionHeader, DecodeError> parse(Reader& reader, std::uint64_t num_symbols);
// The symbol ID table of a Huffman region: run-coded code lengths.
std::expected<HuffmanTable, DecodeError> decode_symbol_id_huffman_table(Reader& reader, std::uint64_t num_symbols);

// The decoding procedure into `target` with either coding. Refined
// instance bitmaps are charged to `budget`.
std::expected<void, DecodeError> decode_with(ArithmeticCoding& coding, Symbols symbols, const TextRegionHeader& header,
                                             bitmap::Bitmap& target, Budget* budget);
std::expected<void, DecodeError> decode_with(HuffmanCoding& coding, Symbols symbols, const TextRegionHeader& header,
                                             bitmap::Bitmap& target, Budget* budget);

// A new region bitmap at the region's place, filled with SBDEFPIXEL first.
std::expected<bitmap::RegionBitmap, DecodeError> decode(const TextRegionHeader& header, Symbols symbols,
                                                        std::span<const HuffmanTable* const> custom_tables,
                                                        StandardHuffmanTables& standard, ContextBuffer& buffer,
                                                        Budget* budget);
// Draws into `target` as it stands (the page, when that is equivalent).
std::expected<void, DecodeError> decode_into(const TextRegionHeader& header, Symbols symbols,
                                             std::span<const HuffmanTable* const> custom_tables,
                                             StandardHuffmanTables& standard, ContextBuffer& buffer,
                                             bitmap::Bitmap& target, Budget* budget);

}  // namespace folivane_jbig2::decode::text
