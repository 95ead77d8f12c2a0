// Symbol dictionaries: glyph bitmaps decoded height class by height class,
// arithmetic-coded one by one or Huffman-coded as one collective bitmap per
// class, then exported for text regions and later dictionaries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/decode/generic.hpp"
#include "folivane_jbig2/huffman_table.hpp"
#include "folivane_jbig2/reader.hpp"

namespace folivane_jbig2::decode::symbol {

using generic::AtPixel;
using huffman_table::HuffmanTable;
using huffman_table::StandardHuffmanTables;

// Neither the exported nor the new symbols of one dictionary may number
// this many.
inline constexpr std::uint32_t MAX_SYMBOLS = 65536;

enum class HuffmanTableSelection : std::uint8_t { TableA, TableB, TableC, TableD, TableE, Custom };

struct SymbolDictionaryHeader {
    bool huffman = false;               // SDHUFF
    bool refinement_aggregate = false;  // SDREFAGG
    bool context_used = false;
    bool context_retained = false;
    std::uint8_t template_ = 0;            // SDTEMPLATE
    std::uint8_t refinement_template = 0;  // SDRTEMPLATE
    generic::AtPixels adaptive_template_pixels{};
    std::vector<AtPixel> refinement_adaptive_template_pixels;
    std::uint32_t num_exported_symbols = 0;  // SDNUMEXSYMS
    std::uint32_t num_new_symbols = 0;       // SDNUMNEWSYMS
    HuffmanTableSelection delta_height_table = HuffmanTableSelection::TableD;
    HuffmanTableSelection delta_width_table = HuffmanTableSelection::TableB;
    HuffmanTableSelection bitmap_size_table = HuffmanTableSelection::TableA;
    HuffmanTableSelection aggregate_instances_table = HuffmanTableSelection::TableA;
    std::span<const std::uint8_t> data;
};

// The generic-region and refinement contexts a dictionary left behind for a
// later one.
struct RetainedContexts {
    std::vector<std::uint8_t> generic;
    std::vector<std::uint8_t> refinement;
    Charge charge;
};

struct SymbolDictionary {
    std::vector<bitmap::Bitmap> exported;  // SDNUMEXSYMS copies, in export order
    std::optional<RetainedContexts> retained;
    Charge charge;  // the list itself
};

std::expected<SymbolDictionaryHeader, DecodeError> parse(Reader& reader);

// The working state of one dictionary's decoding (internal to `decode`).
struct SymbolDecodeContext;
// With refinement and aggregate coding: one new symbol, SYMWIDTH wide and
// as high as the current height class, refined from a known symbol.
std::expected<bitmap::Bitmap, DecodeError> decode_refinement_bitmap(SymbolDecodeContext& context,
                                                                    std::uint32_t symwidth);
// The same, drawn as a small text region of `instances` known symbols.
std::expected<bitmap::Bitmap, DecodeError> decode_aggregate_bitmap(SymbolDecodeContext& context, std::uint32_t symwidth,
                                                                   std::uint32_t instances);

// Decodes the new symbols and the export flags. `input` are the exported
// symbols of the referred dictionaries, `custom_tables` the referred code
// tables, both in header order. Everything allocated is charged to `budget`.
std::expected<SymbolDictionary, DecodeError> decode(const SymbolDictionaryHeader& header,
                                                    std::span<const bitmap::Bitmap* const> input,
                                                    std::span<const HuffmanTable* const> custom_tables,
                                                    StandardHuffmanTables& standard, const RetainedContexts* retained,
                                                    Budget* budget);

}  // namespace folivane_jbig2::decode::symbol
