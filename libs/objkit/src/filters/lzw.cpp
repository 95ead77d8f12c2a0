// LZWDecode: 9- to 12-bit codes, most significant bit first, clear code 256,
// end-of-data code 257, with PDF's optional early change of the code width.
#include <array>

#include "filters/decoders.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::object::detail {

namespace {

constexpr std::uint32_t CLEAR = 256;
constexpr std::uint32_t END_OF_DATA = 257;
constexpr std::uint32_t FIRST_FREE = 258;
constexpr std::uint32_t TABLE_SIZE = 4096;

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> input) : in_(input) {}
    // The next `width` bits, or none when the input ends first.
    std::optional<std::uint32_t> read(unsigned width) {
        while (count_ < width) {
            if (pos_ >= in_.size()) return std::nullopt;
            bits_ = (bits_ << 8) | in_[pos_++];
            count_ += 8;
        }
        count_ -= width;
        return static_cast<std::uint32_t>((bits_ >> count_) & ((1u << width) - 1));
    }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

}  // namespace

std::expected<Bytes, Error> decode_lzw(std::span<const std::uint8_t> input, const Dictionary* params, std::size_t limit,
                                       bool strict, DecodeNotes& notes) {
    const std::int64_t* early_param = int_param(params, "EarlyChange");
    const std::uint32_t early = early_param && *early_param == 0 ? 0 : 1;
    const std::size_t cap = cap_for(limit);

    // Each table entry is a run of the output: every new string is an
    // earlier one plus the first byte of the next, which the output holds
    // right after it.
    struct Entry {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    std::vector<Entry> table(TABLE_SIZE);
    Bytes out;
    out.reserve(std::min(cap, input.size() * 3));
    BitReader reader(input);
    std::uint32_t next = FIRST_FREE;
    unsigned width = 9;
    Entry previous;
    bool have_previous = false;
    bool ended = false;
    std::string problem;

    auto emit = [&](const Entry& e) -> bool {
        // Copy byte by byte: the source may end where the copy begins.
        const std::size_t room = cap - out.size();
        const std::size_t n = std::min(e.length, room);
        const std::size_t from = e.start;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = out[from + i];
            out.push_back(b);
        }
        return n == e.length;
    };

    for (;;) {
        auto code = reader.read(width);
        if (!code) break;
        if (*code == CLEAR) {
            next = FIRST_FREE;
            width = 9;
            have_previous = false;
            continue;
        }
        if (*code == END_OF_DATA) {
            ended = true;
            break;
        }
        Entry current;
        if (*code < CLEAR) {
            if (out.size() >= cap) {
                problem = "decompression output exceeded limit";
                break;
            }
            current = {out.size(), 1};
            out.push_back(static_cast<std::uint8_t>(*code));
        } else if (have_previous && *code < next) {
            const Entry src = table[*code];
            current = {out.size(), src.length};
            if (!emit(src)) {
                problem = "decompression output exceeded limit";
                break;
            }
        } else if (have_previous && *code == next) {
            // The string being defined: the previous one plus its own first byte.
            current = {out.size(), previous.length + 1};
            if (!emit({previous.start, previous.length + 1})) {
                problem = "decompression output exceeded limit";
                break;
            }
        } else {
            problem = fmt::format("invalid code {} in LZW data", *code);
            break;
        }
        if (have_previous && next < TABLE_SIZE) {
            table[next] = {previous.start, previous.length + 1};
            ++next;
            if (next + early >= (1u << width) && width < 12) ++width;
        }
        previous = current;
        have_previous = true;
    }
    if (!problem.empty()) folivane_support::log::warn(FILTER_LOG_TARGET, "{}", problem);
    if (out.size() > limit) return std::unexpected(limit_exceeded(limit));
    if (!ended) {
        if (strict) {
            return std::unexpected(
                error::InvalidStream{"LZWDecode data is truncated, corrupt or lacks its end-of-data code"});
        }
        notes.lose("LZWDecode data is truncated, corrupt or lacks its end-of-data code");
    }
    return decode_predictor(std::move(out), params, strict, notes);
}

}  // namespace folivane_objkit::object::detail
