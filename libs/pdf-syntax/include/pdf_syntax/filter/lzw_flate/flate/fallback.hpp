// The lenient inflater: decodes as much of a damaged deflate stream as it can,
// for the streams that zlib rejects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::lzw_flate::flate::fallback {

// The inflater gives up, with no output, once its output passes this size.
inline constexpr std::uint64_t OUTPUT_LIMIT = std::uint64_t{64} << 20;

// A canonical Huffman code as a lookup table indexed by the next `max_bits`
// bits of input (lowest bit first). Each entry is code length << 16 | symbol;
// 0 marks a bit pattern that no code starts with.
struct HuffmanTable {
    std::vector<std::uint32_t> entries;
    std::uint8_t max_bits = 1;
};

// Builds the table of the canonical code with these code lengths (one per
// symbol, at most 15). Over-subscribed codes are not rejected (later codes win);
// incomplete ones leave entries of 0.
HuffmanTable generate_huffman_table(std::span<const std::uint8_t> lengths);

class FlateStream {
public:
    // `data` is raw deflate data (no zlib header); it must outlive the stream.
    explicit FlateStream(ByteView data, OutputLimit limit = {}) : data_(data), limit_(limit) {}

    // Decodes block after block up to the final block, the end of the data or
    // the first damage, and yields what was decoded. Gives nothing when the
    // output passes OUTPUT_LIMIT, and stops over the caller's limit.
    Decoded<std::vector<std::uint8_t>> decode() &&;

private:
    enum class Step : std::uint8_t { Continue, Finish, OverLimit };

    bool fill(unsigned bits);
    bool take(unsigned bits, std::uint32_t& value);
    bool lookup(const HuffmanTable& table, std::uint32_t& symbol);
    Step stored_block();
    Step compressed_block(const HuffmanTable& literals, const HuffmanTable& distances);
    bool dynamic_tables(HuffmanTable& literals, HuffmanTable& distances);
    Step check_size();
    void reserve(std::size_t extra);

    ByteView data_;
    OutputLimit limit_;
    std::vector<std::uint8_t> output_;
    std::size_t position_ = 0;
    std::uint32_t bit_buffer_ = 0;
    std::uint8_t bit_count_ = 0;
    bool finished_ = false;
    bool over_caller_limit_ = false;
};

}  // namespace pdf_syntax::filter::lzw_flate::flate::fallback
