// Symbol coding for tests: the arithmetic integer and symbol ID encoders,
// Huffman tables (the standard ones written out again from T.88, and code
// table segments), symbol dictionaries and text regions in both codings.
// Like the rest of the test encoder it shares no code with the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "encoder.hpp"

namespace jbig2_test {

// The arithmetic integer encoder (IADT, IAFS and the rest); OOB when
// `value` is empty. `cx` holds 512 contexts.
void encode_integer(MqEncoder& enc, std::vector<std::uint8_t>& cx, std::optional<std::int32_t> value);
// IAID with `code_length` bits.
void encode_symbol_id(MqEncoder& enc, std::vector<std::uint8_t>& cx, std::uint32_t id, std::uint32_t code_length);
std::uint32_t symbol_code_length(std::size_t num_symbols);

class BitWriter {
public:
    void bits(std::uint64_t value, unsigned count);  // most significant first
    void align();
    void bytes(const std::vector<std::uint8_t>& b);  // at a byte boundary
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> out_;
    unsigned used_ = 0;  // bits used in the last byte (0: none open)
};

// A Huffman table line as T.88 lists them.
struct Line {
    int prefix = 0;
    int range = 0;
    std::int32_t low = 0;
    enum Kind { Normal, Lower, Upper, Oob } kind = Normal;
};

class EncTable {
public:
    EncTable() = default;
    explicit EncTable(std::vector<Line> lines);
    // Standard table B.n, n 1 to 15.
    static EncTable standard(int n);
    // Writes `value` (OOB when empty); throws when no line covers it.
    void put(BitWriter& w, std::optional<std::int64_t> value) const;
    const std::vector<Line>& lines() const { return lines_; }

private:
    std::vector<Line> lines_;
    std::vector<std::uint32_t> codes_;
};

// A code table segment: its lines (normal lines from HTLOW in steps of
// 2^range; the last must reach HTHIGH) and the data bytes.
struct CodeTable {
    bool oob = false;
    int htps = 4, htrs = 4;
    std::int32_t low = 0, high = 0;
    std::vector<std::pair<int, int>> normal;  // (prefix, range)
    int lower_prefix = 0, upper_prefix = 0, oob_prefix = 0;
    std::vector<std::uint8_t> segment_data() const;
    EncTable table() const;
};

// ---------------------------------------------------------------- dictionaries

struct Instance {
    std::uint32_t id = 0;       // into the region's symbols
    std::int32_t x = 0, y = 0;  // top left in the region
    // Refined: the bitmap drawn instead of the symbol, coded against the
    // symbol at offset (dx, dy): pixel (i, j) against symbol pixel
    // (i - dx, j - dy).
    std::optional<Pixels> refined;
    int dx = 0, dy = 0;
};

struct DictionaryOptions {
    bool huffman = false;
    int template_ = 0;
    std::vector<At> at;  // empty: the template's nominal pixels
    // Huffman: DH table B.4 (0), B.5 (1) or custom (3); DW B.2 (0), B.3 (1)
    // or custom (3); bitmap size B.1 (0) or custom (1).
    int dh = 0, dw = 0, bmsize = 0;
    std::vector<CodeTable> custom;  // in the order the custom selections take them
    bool mmr = false;               // Huffman: collective bitmaps MMR-coded
    // Arithmetic: carry the generic contexts in from `contexts_in` (flag
    // "context used") and out through `contexts_out` ("context retained").
    const std::vector<std::uint8_t>* contexts_in = nullptr;
    std::vector<std::uint8_t>* contexts_out = nullptr;
    // Export flags over input then new symbols (in decoding order); empty:
    // export every new symbol and no input symbol.
    std::vector<bool> exported;
    std::size_t num_input = 0;
    // Bits written into the reserved flag bits 13 to 15.
    int reserved_bits = 0;
    // Refinement and aggregate coding (SDREFAGG): new symbol i of the given
    // list is coded by refagg_coding[i]: one instance is a refinement of
    // known symbol `id` (symbol pixel (i, j) against its pixel (i - dx,
    // j - dy)); more are a text region of known symbols with their top left
    // at (x, y), each refined when `refined` is set. Known symbols are
    // `inputs` followed by the new symbols in decoding order (the given
    // order when it is sorted by height, then width). The symbol's pixels
    // must be what its coding gives (render_aggregate for aggregates).
    bool refagg = false;
    bool refinement_template = false;
    std::vector<At> refinement_at = std::vector<At>(2, At{-1, -1});
    std::vector<std::vector<Instance>> refagg_coding;
    std::vector<Pixels> inputs;
};

struct EncodedDictionary {
    std::vector<std::uint8_t> data;
    // The new symbols in decoding order: indices into the given list
    // (height classes in increasing height, widths increasing within one).
    std::vector<std::size_t> order;
    // The exported symbols, as indices: input symbols k < num_input, new
    // symbols num_input + index into the given list.
    std::vector<std::size_t> exported;
};

EncodedDictionary encode_dictionary(const std::vector<Pixels>& symbols, const DictionaryOptions& options);

// ---------------------------------------------------------------- text regions

struct TextOptions {
    bool huffman = false;
    bool refine = false;
    int log_strips = 0;
    int ref_corner = 0;
    bool transposed = false;
    int combop = 0;
    bool default_pixel = false;
    int ds_offset = 0;
    bool refinement_template = false;
    std::vector<At> refinement_at = std::vector<At>(2, At{-1, -1});
    // Huffman selections FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE (3, or 1 for
    // RSIZE, is custom, taking `custom` in order).
    int selections[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<CodeTable> custom;
    // Huffman symbol ID code lengths; empty: every symbol gets the same
    // length. A 0 entry gives its symbol no code.
    std::vector<int> code_lengths;
    // Declared SBNUMINSTANCES; none: the number of instances.
    std::optional<std::uint32_t> declared_instances;
};

// The coding state of symbol instances: arithmetic (the coder, the integer
// and symbol ID contexts, the refinement contexts) or Huffman (the bit
// writer and the tables FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE and the
// symbol ID table). Text regions and aggregate symbols share it.
struct TextCoder {
    MqEncoder* enc = nullptr;
    BitWriter* hw = nullptr;
    struct Contexts {
        std::vector<std::uint8_t> iadt, iafs, iads, iait, iaid, iari, iardw, iardh, iardx, iardy;
    } cx;
    std::vector<std::uint8_t>* rcx = nullptr;
    std::uint32_t code_length = 0;
    EncTable tables[8];
    EncTable id_table;
};
// The instances' coded values (from the first strip's DT on).
void encode_instances(TextCoder& coder, const std::vector<Pixels>& symbols, const std::vector<Instance>& instances,
                      const TextOptions& options);

// The text region segment data (region information included).
std::vector<std::uint8_t> text_region_data(std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                                           unsigned op, const std::vector<Pixels>& symbols,
                                           const std::vector<Instance>& instances, const TextOptions& options);

// The bitmap an aggregate symbol of `width` x `height` gets from its
// instances over the known symbols.
Pixels render_aggregate(std::uint32_t width, std::uint32_t height, const std::vector<Pixels>& known,
                        const std::vector<Instance>& instances);

// The region the instances draw (for the expected pages).
Pixels render_text_region(std::uint32_t width, std::uint32_t height, const std::vector<Pixels>& symbols,
                          const std::vector<Instance>& instances, const TextOptions& options);

// ---------------------------------------------------------------- real pages

// A lossless classifier: the 8-connected components of the page, each the
// page cropped to its bounding box; identical crops share one symbol.
struct Classified {
    std::vector<Pixels> symbols;
    std::vector<Instance> instances;
};
Classified classify(const Pixels& page);

// A page coded as encoders code text scans: the dictionary of its
// components in a globals stream (segment 0), the page information and one
// text region over the whole page in the page stream.
struct SymbolCoded {
    std::vector<std::uint8_t> globals, stream;
    std::size_t symbols = 0, instances = 0;
};
// `lossy`: as lossy text encoders do, a component that differs from the
// first one of its size in few pixels (at most 1 in 8) is not a symbol of
// its own but a refined instance of that one (SBREFINE, refinement
// template 0 with the nominal pixels); the page is still coded exactly.
SymbolCoded encode_symbol_page(const Pixels& page, bool huffman, bool lossy = false);

}  // namespace jbig2_test
