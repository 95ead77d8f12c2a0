/*
 * Decodes deflate blocks and, when the stream is damaged or ends early, hands back the output
 * gathered so far instead of failing. decode() reads each block header and runs either the stored
 * copy or the Huffman loop, the latter with the fixed tables or with tables read from the block.
 * The steps share the bit buffer, the input position and the growing output, which also serves as
 * the window for back references. Each block reports whether to go on, to finish with what there
 * is, or to stop for size, and only the last becomes an error.
 */
#include <array>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/lzw_flate/flate/fallback.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::lzw_flate::flate::fallback {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter::lzw_flate::flate::fallback";

// Length symbols 257 to 285 and distance symbols 0 to 29: extra bits << 16 | base.
constexpr std::array<std::uint32_t, 29> LENGTHS = {
    0x00003, 0x00004, 0x00005, 0x00006, 0x00007, 0x00008, 0x00009, 0x0000A, 0x1000B, 0x1000D,
    0x1000F, 0x10011, 0x20013, 0x20017, 0x2001B, 0x2001F, 0x30023, 0x3002B, 0x30033, 0x3003B,
    0x40043, 0x40053, 0x40063, 0x40073, 0x50083, 0x500A3, 0x500C3, 0x500E3, 0x00102};
// Entry 4, 0x10005, has one extra bit and base 5, so it covers distances 5 and 6.
constexpr std::array<std::uint32_t, 30> DISTANCES = {
    0x00001, 0x00002, 0x00003, 0x00004, 0x10005, 0x10007, 0x20009, 0x2000D, 0x30011, 0x30019,
    0x40021, 0x40031, 0x50041, 0x50061, 0x60081, 0x600C1, 0x70101, 0x70181, 0x80201, 0x80301,
    0x90401, 0x90601, 0xA0801, 0xA0C01, 0xB1001, 0xB1801, 0xC2001, 0xC3001, 0xD4001, 0xD6001};
// The order in which a dynamic block sends the lengths of its code-length code. The sender may cut
// the list short, and symbols not sent keep length 0.
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Built on first use and then shared; the language makes the initialisation of a local static
// thread-safe. Symbols 286 and 287 stand for no length but must be in the table: they take up two
// 8-bit codes, and without them all the 9-bit codes would shift.
const HuffmanTable& fixed_literals() {
    static const HuffmanTable table = [] {
        std::array<std::uint8_t, 288> lengths{};
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        return generate_huffman_table(lengths);
    }();
    return table;
}

// Thirty of the 32 five-bit patterns get a symbol. The other two keep the entry 0, on which
// lookup() fails.
const HuffmanTable& fixed_distances() {
    static const HuffmanTable table = [] {
        std::array<std::uint8_t, 30> lengths{};
        lengths.fill(5);
        return generate_huffman_table(lengths);
    }();
    return table;
}

// Huffman codes arrive with their highest bit first, while the bit buffer is read from its lowest
// bit. Reversed, a code can be matched against the low bits of the buffer: 011 becomes 110.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

}  // namespace

// Builds a flat table indexed by the next max_bits bits of input, each entry holding length << 16
// | symbol, or 0 where no code fits. Codes are handed out by rising length and, within a length,
// by rising symbol: lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and symbol 2
// the code 11.
HuffmanTable generate_huffman_table(std::span<const std::uint8_t> lengths) {
    unsigned max_bits = 0;
    for (const std::uint8_t l : lengths) max_bits = std::max<unsigned>(max_bits, l);
    // Code lengths come from 4-bit fields; longer ones cannot be decoded.
    if (max_bits == 0 || max_bits > 15) return HuffmanTable{{0}, 1};

    HuffmanTable table;
    table.max_bits = static_cast<std::uint8_t>(max_bits);
    table.entries.assign(std::size_t{1} << max_bits, 0);
    const std::size_t size = table.entries.size();
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= max_bits; ++len) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != len) continue;
            const std::uint32_t entry = (len << 16) | static_cast<std::uint32_t>(symbol);
            // A short code fills every slot whose low bits match it, so the bits that follow do
            // not matter: in a 3-bit table the 1-bit code 0 fills slots 0, 2, 4 and 6. If the
            // lengths claim more codes than exist, the code wraps within `len` bits and later
            // symbols overwrite earlier ones, but the index stays inside the table.
            for (std::size_t i = reverse_bits(code & ((1u << len) - 1), len); i < size; i += std::size_t{1} << len)
                table.entries[i] = entry;
            ++code;
        }
        code <<= 1;
    }
    return table;
}

// Grows the output geometrically, but not far past the size at which the
// decoder stops.
void FlateStream::reserve(std::size_t extra) {
    const std::size_t need = output_.size() + extra;
    if (need <= output_.capacity()) return;
    std::uint64_t bound = OUTPUT_LIMIT;
    if (limit_.caller_set()) bound = std::min(bound, *limit_.max_bytes);
    const std::uint64_t doubled = std::max<std::uint64_t>(std::uint64_t{output_.capacity()} * 2, 4096);
    // The needed size wins even above the bound. The extra 65536 bytes leave room for the
    // overshoot, as the size is tested only after a stored block of up to 65535 bytes or a match
    // has been written.
    output_.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(need, std::min(doubled, bound + 65536))));
}

// Puts whole bytes above the bits already held, so the oldest bit stays lowest. Callers ask for at
// most 16 bits, so a byte is loaded only while 15 or fewer are held and the buffer never holds
// more than 23. If the input runs out, the bits loaded so far are kept.
bool FlateStream::fill(unsigned bits) {
    while (bit_count_ < bits && position_ < data_.size()) {
        bit_buffer_ |= std::uint32_t{data_[position_++]} << bit_count_;
        bit_count_ = static_cast<std::uint8_t>(bit_count_ + 8);
    }
    return bit_count_ >= bits;
}

// Consumes nothing when it fails. A request for 0 bits succeeds even at the end of the input, as
// symbols without extra bits need.
bool FlateStream::take(unsigned bits, std::uint32_t& value) {
    if (bits == 0) {
        value = 0;
        return true;
    }
    if (!fill(bits)) return false;
    value = bit_buffer_ & ((1u << bits) - 1);
    bit_buffer_ >>= bits;
    bit_count_ = static_cast<std::uint8_t>(bit_count_ - bits);
    return true;
}

bool FlateStream::lookup(const HuffmanTable& table, std::uint32_t& symbol) {
    // The result is ignored because the last code of a stream may be shorter than the longest one:
    // with 7 bits left and a 9-bit table, a 7-bit end-of-block code must still decode. Missing
    // bits read as 0, and the length test below rejects a code that would need them.
    fill(table.max_bits);
    // The table of an empty code is a single entry for two bit patterns.
    const std::size_t index = bit_buffer_ & ((1u << table.max_bits) - 1);
    if (index >= table.entries.size()) return false;
    const std::uint32_t entry = table.entries[index];
    const unsigned length = entry >> 16;
    // Length 0 marks a pattern that belongs to no code.
    if (length == 0 || length > bit_count_) return false;
    bit_buffer_ >>= length;
    bit_count_ = static_cast<std::uint8_t>(bit_count_ - length);
    symbol = entry & 0xFFFF;
    return true;
}

// The output limits are checked as the output grows, inside blocks too: one
// block can expand to any size, so a check between blocks alone would let a
// small stream build a huge output.
FlateStream::Step FlateStream::check_size() {
    // The caller's limit is tested first and sets the flag by which decode() reports the size.
    // Passing only the fixed limit ends as invalid data.
    if (limit_.caller_set() && output_.size() > *limit_.max_bytes) {
        over_caller_limit_ = true;
        return Step::OverLimit;
    }
    if (output_.size() > OUTPUT_LIMIT) {
        folivane_support::log::warn(TARGET, "fallback flate output exceeds {} bytes, aborting", OUTPUT_LIMIT);
        return Step::OverLimit;
    }
    return Step::Continue;
}

FlateStream::Step FlateStream::stored_block() {
    // Reading goes on at the byte boundary after the block header; whole bytes
    // already in the bit buffer are read before the data.
    const unsigned partial = bit_count_ % 8;
    bit_buffer_ >>= partial;
    bit_count_ = static_cast<std::uint8_t>(bit_count_ - partial);
    std::uint32_t len, nlen;
    if (!take(16, len) || !take(16, nlen)) {
        folivane_support::log::warn(TARGET, "bad block header in flate stream");
        return Step::Finish;
    }
    // A wrong complement is only logged; the block is still copied by `len`. Two zero fields pass
    // without a warning.
    if (nlen != (~len & 0xFFFF) && !(len == 0 && nlen == 0))
        folivane_support::log::warn(TARGET, "bad uncompressed block length in flate stream");

    reserve(len);
    std::uint32_t copied = 0;
    while (copied < len && bit_count_ >= 8) {
        output_.push_back(static_cast<std::uint8_t>(bit_buffer_));
        bit_buffer_ >>= 8;
        bit_count_ = static_cast<std::uint8_t>(bit_count_ - 8);
        ++copied;
    }
    const std::size_t available = data_.size() - position_;
    // A block longer than the remaining input yields the bytes that are there, and the comparison
    // with `len` below then ends decoding.
    const std::size_t from_data = std::min<std::size_t>(len - copied, available);
    output_.insert(output_.end(), data_.begin() + static_cast<std::ptrdiff_t>(position_),
                   data_.begin() + static_cast<std::ptrdiff_t>(position_ + from_data));
    position_ += from_data;
    if (check_size() == Step::OverLimit) return Step::OverLimit;
    if (copied + from_data < len) return Step::Finish;
    if (len == 0 && position_ == data_.size() && bit_count_ == 0) return Step::Finish;
    return Step::Continue;
}

bool FlateStream::dynamic_tables(HuffmanTable& literals, HuffmanTable& distances) {
    std::uint32_t hlit, hdist, hclen;
    if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return false;
    // The offsets bring the counts to 257 to 288, 1 to 32 and 4 to 19. Their highest values match
    // the arrays below: 288 + 32 = 320 lengths and 19 code-length symbols.
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::array<std::uint8_t, 19> cl_lengths{};
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v;
        if (!take(3, v)) return false;
        cl_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(v);
    }
    const HuffmanTable cl_table = generate_huffman_table(cl_lengths);

    // Literal and distance lengths are sent as one list, and a repeat may run from the first part
    // into the second. They are therefore read together and split only when the tables are built.
    const std::uint32_t total = hlit + hdist;
    std::array<std::uint8_t, 320> lengths{};
    std::uint32_t i = 0;
    while (i < total) {
        std::uint32_t symbol;
        if (!lookup(cl_table, symbol)) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint32_t extra, repeat;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (!take(2, extra)) return false;
            repeat = 3 + extra;
            // A repeat with nothing before it repeats 0 instead of reading ahead of the array.
            value = i > 0 ? lengths[i - 1] : 0;
        } else if (symbol == 17) {
            if (!take(3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!take(7, extra)) return false;
            repeat = 11 + extra;
        }
        // A repeat that runs past the end is cut short: with 260 lengths in total and 258 set, a
        // repeat of 11 writes two.
        for (; repeat > 0 && i < total; --repeat) lengths[i++] = value;
    }
    literals = generate_huffman_table(std::span(lengths).first(hlit));
    distances = generate_huffman_table(std::span(lengths).subspan(hlit, hdist));
    return true;
}

// Only the end-of-block symbol lets decoding go on to another block. A code that cannot be read or
// a bad distance finishes the stream, and the bytes already written are kept.
FlateStream::Step FlateStream::compressed_block(const HuffmanTable& literals, const HuffmanTable& distances) {
    for (;;) {
        std::uint32_t symbol;
        if (!lookup(literals, symbol)) return Step::Finish;
        if (symbol < 256) {
            reserve(1);
            output_.push_back(static_cast<std::uint8_t>(symbol));
        } else if (symbol == 256) {
            return Step::Continue;
        } else {
            // Stays 0 for symbols 286 and 287, which LENGTHS does not cover. Their distance is
            // still read, but no bytes are copied.
            std::uint32_t length = 0;
            if (symbol <= 285) {
                const std::uint32_t entry = LENGTHS[symbol - 257];
                std::uint32_t extra;
                if (!take(entry >> 16, extra)) return Step::Finish;
                length = (entry & 0xFFFF) + extra;
            }
            std::uint32_t dsym;
            if (!lookup(distances, dsym)) return Step::Finish;
            // A dynamic block may define up to 32 distance symbols, while DISTANCES has 30
            // entries.
            if (dsym >= 30) {
                folivane_support::log::warn(TARGET, "invalid distance code {} in flate stream", dsym);
                return Step::Finish;
            }
            std::uint32_t extra;
            if (!take(DISTANCES[dsym] >> 16, extra)) return Step::Finish;
            const std::uint32_t distance = (DISTANCES[dsym] & 0xFFFF) + extra;
            // A match may not start before the first output byte: with 3 bytes written, distance 4
            // ends decoding.
            if (distance == 0 || distance > output_.size()) {
                folivane_support::log::warn(TARGET, "invalid flate distance {}", distance);
                return Step::Finish;
            }
            reserve(length);
            std::size_t from = output_.size() - distance;
            // Copied byte by byte because the source may run into bytes this very match writes:
            // distance 1 and length 5 repeat the last byte five times.
            for (std::uint32_t k = 0; k < length; ++k) output_.push_back(output_[from++]);
        }
        if (check_size() == Step::OverLimit) return Step::OverLimit;
    }
}

// Moves the output out of the stream, so an object can be decoded only once. A cut-off or damaged
// stream still counts as success and may return few bytes or none.
Decoded<std::vector<std::uint8_t>> FlateStream::decode() && {
    auto stop = [this]() -> Decoded<std::vector<std::uint8_t>> {
        if (over_caller_limit_) return std::unexpected(DecodeStop::over_limit(output_.size(), *limit_.max_bytes));
        return std::unexpected(DecodeStop::invalid());
    };
    while (!finished_) {
        // Bits already in the buffer count as input: a block whose bits were
        // all loaded while the previous one was decoded is still decoded.
        if (position_ == data_.size() && bit_count_ < 3) break;
        if (check_size() == Step::OverLimit) return stop();
        std::uint32_t header;
        // The lowest bit marks the final block and the two above it give the type: header 5 is a
        // final block with dynamic tables. The final flag is stored before the block is decoded,
        // so the loop ends after it whatever the block reports.
        if (!take(3, header)) break;
        if (header & 1) finished_ = true;
        Step step = Step::Continue;
        switch (header >> 1) {
            case 0:
                step = stored_block();
                break;
            case 1:
                step = compressed_block(fixed_literals(), fixed_distances());
                break;
            case 2: {
                HuffmanTable literals, distances;
                // If the tables cannot be read, the stream finishes with the output of the earlier
                // blocks.
                step = dynamic_tables(literals, distances) ? compressed_block(literals, distances) : Step::Finish;
                break;
            }
            default:
                folivane_support::log::warn(TARGET, "unknown block type in flate stream");
                leniency::emit(leniency::FLATE_BAD_BLOCK);
                step = Step::Finish;
                break;
        }
        if (step == Step::OverLimit) return stop();
        if (step == Step::Finish) finished_ = true;
    }
    return std::move(output_);
}

}  // namespace pdf_syntax::filter::lzw_flate::flate::fallback
