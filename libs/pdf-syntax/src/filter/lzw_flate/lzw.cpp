#include "pdf_syntax/filter/lzw_flate/lzw.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "../lzw_flate_stage.hpp"
#include "folivane_support/log.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::lzw_flate::lzw {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter::lzw_flate::lzw";
constexpr std::uint32_t CLEAR = 256;
constexpr std::uint32_t END_OF_DATA = 257;
constexpr std::uint32_t FIRST_FREE = 258;
constexpr std::uint32_t MAX_ENTRIES = 4096;

}  // namespace

// The string table. Every string of an entry above 257 is the string of its
// predecessor followed by one byte, and both were written to the output one
// after the other: so an entry is kept as the place in the output where its
// string stands, with its length and first byte. Entries 256 (clear) and 257
// (end of data) hold no string (length 0).
class Table {
public:
    explicit Table(bool early_change) : early_change_(early_change) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            first_[i] = static_cast<std::uint8_t>(i);
            length_[i] = 1;
        }
        length_[CLEAR] = 0;
        length_[END_OF_DATA] = 0;
    }

    std::uint32_t size() const { return size_; }
    void reset() { size_ = FIRST_FREE; }
    bool has_string(std::uint32_t code) const { return code < size_ && length_[code] != 0; }
    std::uint32_t length(std::uint32_t code) const { return length_[code]; }
    std::uint8_t first_byte(std::uint32_t code) const { return first_[code]; }

    // Appends the string of `prev` (written at `prev_at` in the output)
    // followed by one more byte, which the output holds (or is about to hold)
    // right after it. False when `prev` holds no string or the table is full.
    bool register_entry(std::uint32_t prev, std::size_t prev_at) {
        if (!has_string(prev) || size_ >= MAX_ENTRIES) return false;
        first_[size_] = first_[prev];
        length_[size_] = static_cast<std::uint16_t>(length_[prev] + 1);
        at_[size_] = prev_at;
        ++size_;
        return true;
    }

    // Writes the string of `code` at `out + used`.
    void write(std::uint32_t code, std::uint8_t* out, std::size_t used) const {
        if (code < 256) {
            out[used] = static_cast<std::uint8_t>(code);
            return;
        }
        const std::size_t from = at_[code];
        const std::size_t n = length_[code];
        if (from + n <= used) {
            std::memcpy(out + used, out + from, n);
        } else {
            // The string being defined: it ends with its own first byte.
            for (std::size_t i = 0; i < n; ++i) out[used + i] = out[from + i];
        }
    }

    unsigned code_width() const {
        const std::uint32_t n = size_ + (early_change_ ? 1 : 0);
        if (n > 2047) return 12;
        if (n > 1023) return 11;
        if (n >= 512) return 10;
        return 9;
    }

private:
    bool early_change_;
    std::uint32_t size_ = FIRST_FREE;
    std::array<std::uint8_t, MAX_ENTRIES> first_{};
    std::array<std::uint16_t, MAX_ENTRIES> length_{};
    std::array<std::size_t, MAX_ENTRIES> at_{};
};

namespace {

// `a + b` that stays at the largest value instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

Codes decode_codes(ByteView data, bool early_change, std::uint64_t cap) {
    Codes r;
    Table table(early_change);
    // The output is grown in large steps and filled through `used`, so a code
    // costs no per-byte bookkeeping; it never grows much past `cap`.
    std::vector<std::uint8_t>& out = r.bytes;
    std::size_t used = 0;
    out.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{data.size()} * 3 + 64, saturating_add(cap, 1))));

    const std::uint64_t total_bits = std::uint64_t{data.size()} * 8;
    std::uint64_t pos = 0;
    unsigned width = table.code_width();
    bool have_prev = false;
    std::uint32_t prev = 0;
    std::size_t prev_at = 0;  // where the string of `prev` stands in the output

    auto invalid = [&](std::uint32_t code, std::uint32_t size) {
        r.end = CodesEnd::InvalidCode;
        r.code = code;
        r.table_size = size;
        r.had_previous = have_prev;
    };

    while (pos + width <= total_bits) {
        // Up to three bytes hold the code; bytes past the end read as 0 and
        // are never part of it.
        const std::size_t at = static_cast<std::size_t>(pos / 8);
        std::uint32_t window = std::uint32_t{data[at]} << 16;
        if (at + 1 < data.size()) window |= std::uint32_t{data[at + 1]} << 8;
        if (at + 2 < data.size()) window |= data[at + 2];
        const std::uint32_t code = (window >> (24 - width - pos % 8)) & ((1u << width) - 1);
        pos += width;

        if (code == CLEAR) {
            table.reset();
            have_prev = false;
            width = table.code_width();
            continue;
        }
        if (code == END_OF_DATA) {
            r.end = CodesEnd::EndOfData;
            break;
        }
        const std::uint32_t n = table.size();
        std::uint32_t emit_code = code;
        if (code > n) {
            invalid(code, n);
            break;
        }
        if (code == n) {
            if (!have_prev || !table.register_entry(prev, prev_at)) {
                invalid(code, n);
                break;
            }
            emit_code = n;
        } else {
            if (!table.has_string(code)) {
                invalid(code, n);
                break;
            }
            if (have_prev) table.register_entry(prev, prev_at);  // a full table stops growing
        }

        const std::size_t len = table.length(emit_code);
        if (used + len > out.size()) {
            const std::uint64_t want = std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, used + len);
            out.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(want, std::max<std::uint64_t>(used + len, saturating_add(cap, 4097)))));
        }
        table.write(emit_code, out.data(), used);
        const std::size_t written_at = used;
        used += len;
        if (used > cap) {
            r.end = CodesEnd::OverCap;
            break;
        }
        prev = code;
        prev_at = written_at;
        have_prev = true;
        width = table.code_width();
    }
    out.resize(used);
    return r;
}

Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, OutputLimit limit) {
    const LzwFlateParams p = LzwFlateParams::from(params);
    // Over the caller's limit the decoder stops as soon as it has passed it;
    // otherwise it keeps at most OUTPUT_LIMIT bytes (plus the last string).
    const std::uint64_t caller_cap =
        limit.caller_set() ? detail::input_cap(p, *limit.max_bytes) : std::numeric_limits<std::uint64_t>::max();
    Codes r = decode_codes(data, p.early_change, std::min<std::uint64_t>(caller_cap, OUTPUT_LIMIT));
    switch (r.end) {
        case CodesEnd::EndOfData:
            break;
        case CodesEnd::InvalidCode:
            // Data that go wrong are refused here: what came before the bad
            // code is not trusted to be the stream's start.
            if (r.code > r.table_size) {
                folivane_support::log::warn(TARGET, "invalid LZW code: {} (table size: {})", r.code, r.table_size);
                leniency::emit(leniency::LZW_INVALID_CODE);
            } else if (r.code == r.table_size && !r.had_previous) {
                folivane_support::log::warn(TARGET, "LZW decode error: code {} not found and prev is None", r.code);
            }
            return std::unexpected(DecodeStop::invalid());
        case CodesEnd::OverCap:
            if (r.bytes.size() > caller_cap)
                return std::unexpected(DecodeStop::over_limit(r.bytes.size(), *limit.max_bytes));
            folivane_support::log::warn(TARGET, "LZW output exceeds {} bytes, truncating", OUTPUT_LIMIT);
            break;
        case CodesEnd::InputEnded:
            folivane_support::log::warn(TARGET, "premature EOF in LZW stream, EOD code missing");
            leniency::emit(leniency::LZW_PREMATURE_EOF);
            break;
    }
    return detail::finish(std::move(r.bytes), p, limit);
}

}  // namespace pdf_syntax::filter::lzw_flate::lzw
