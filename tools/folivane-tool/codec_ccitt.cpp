// "folivane-tool codec ccitt": raw fax-coded bytes to a PBM. The PBM shows
// the pixels as a PDF viewer draws the filter's output (0 bits black), so
// with --black-is-1 the coded black pixels come out white.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codec.hpp"
#include "folivane_ccitt/ccitt.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_support/counted.hpp"
#include "open_document.hpp"

namespace folivane_tool {

namespace {

// Rows packed as PBM wants them: 1 = black, rows padded to whole bytes.
class CcittPbmSink {
public:
    // Rounds up to whole bytes, so 10 columns take 2 bytes. Widening first keeps the added 7 from
    // wrapping for column counts near the 32-bit limit.
    explicit CcittPbmSink(std::uint32_t columns) : row_bytes_((std::uint64_t{columns} + 7) / 8) {}

    // Works in three steps: fill the open byte bit by bit, append whole bytes at once, then start
    // a new byte with the rest. With 3 bits already in the byte and a run of 20, 5 bits complete
    // it, 8 go in as one byte and 7 open the next.
    void push_pixels(bool value, std::uint32_t count) {
        if (is_full()) return;
        // The filter's output bit 0 is black; PBM's 1 is.
        const std::uint8_t bit = value ? 0 : 1;
        while (count > 0 && bits_ % 8 != 0) {
            put_bit(bit);
            --count;
        }
        if (count >= 8) {
            // Whole bytes can be appended only because the loop above either reached a byte
            // boundary or used up the run.
            pixels_.insert(pixels_.end(), count / 8, bit ? 0xFF : 0x00);
            bits_ += std::uint64_t{count / 8} * 8;
            count %= 8;
        }
        while (count-- > 0) put_bit(bit);
    }
    // Brings the buffer to exactly rows_ * row_bytes_, padding the row with 0 bits, which are
    // white in PBM. With 10 columns the third call leaves 6 bytes and 48 bits, so the next row
    // starts on a byte boundary. The row is counted even when the sink is full.
    void next_line() {
        ++rows_;
        if (is_full()) return;
        const std::uint64_t want = rows_ * row_bytes_;
        pixels_.resize(static_cast<std::size_t>(want), 0);
        bits_ = want * 8;
    }
    // A coded stream can describe far more pixels than it has bytes.
    bool is_full() const { return pixels_.size() > MAX_BYTES; }

    std::uint32_t rows() const { return rows_; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }

private:
    // The limit is tested before an append, so the buffer can pass it by one run or one row. After
    // that pixels are dropped, and run_codec_ccitt refuses the image.
    static constexpr std::size_t MAX_BYTES = std::size_t{1} << 30;

    // The leftmost pixel is the highest bit: with bits_ at 10, a black pixel sets 0x20 in the
    // second byte.
    void put_bit(std::uint8_t bit) {
        if (bits_ % 8 == 0) pixels_.push_back(0);
        if (bit) pixels_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }

    std::uint64_t row_bytes_;
    std::uint32_t rows_ = 0;
    // Counts the bits in pixels_ including row padding, not just the pixels pushed. put_bit and
    // push_pixels derive the position within the last byte from it.
    std::uint64_t bits_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// The target type sets the range: "-1" is a valid int32_t but not a uint32_t. Trailing characters
// and overflow give nullopt.
template <class T>
std::optional<T> number(std::string_view s) {
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Status 2 for a wrong command line (the default); data or a file that
// cannot be used is 1.
int ccitt_fail(std::string_view message, int status = EXIT_USAGE_ERROR) {
    fmt::print(stderr, "folivane-tool codec ccitt: {}\n", message);
    return status;
}

}  // namespace

int run_codec_ccitt(std::span<char*> args) {
    std::optional<std::string> in, out;
    std::optional<std::int32_t> k;
    std::optional<std::uint32_t> columns;
    folivane_ccitt::DecoderContext context;
    context.rows = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool has_value = i + 1 < args.size();
        // An option that lacks its value matches none of these branches and is reported as an
        // unexpected argument.
        if (arg == "--k" && has_value) {
            if (!(k = number<std::int32_t>(args[++i]))) return ccitt_fail("--k needs a whole number");
        } else if (arg == "--columns" && has_value) {
            if (!(columns = number<std::uint32_t>(args[++i])) || *columns == 0)
                return ccitt_fail("--columns needs a number from 1");
        } else if (arg == "--rows" && has_value) {
            const auto rows = number<std::uint32_t>(args[++i]);
            if (!rows) return ccitt_fail("--rows needs a number (0: until the data ends)");
            context.rows = *rows;
        } else if (arg == "--out" && has_value) {
            out = args[++i];
        } else if (arg == "--byte-align") {
            context.encoded_byte_align = true;
        } else if (arg == "--black-is-1") {
            context.black_is_1 = true;
        } else if (arg == "--no-eob") {
            context.end_of_block = false;
        } else if (!arg.starts_with("--") && !in) {
            in = std::string(arg);
        } else {
            return ccitt_fail(fmt::format("unexpected argument '{}'", arg));
        }
    }
    if (!in || !out || !k || !columns)
        return ccitt_fail(
            "usage: ccitt IN --k K --columns N [--rows R] [--byte-align] "
            "[--black-is-1] [--no-eob] --out OUT.pbm");
    std::ifstream file(*in, std::ios::binary);
    if (!file) return ccitt_fail(fmt::format("cannot read {}", *in), EXIT_DOCUMENT_ERROR);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    context.k = *k;
    context.mode = folivane_ccitt::mode_for(*k);
    context.columns = *columns;
    CcittPbmSink sink(*columns);
    const auto result = folivane_ccitt::decode(data, sink, context);
    int status = 0;
    if (!result) {
        // A failure after at least one finished row still writes those rows, with status 1. With
        // no finished row the output file is not touched.
        if (sink.rows() == 0)
            return ccitt_fail(fmt::format("decoding failed: {}", to_string(result.error())), EXIT_DOCUMENT_ERROR);
        fmt::print(stderr, "folivane-tool codec ccitt: decoding failed after {}: {}; writing those rows\n",
                   folivane_support::text::counted(sink.rows(), "row", "rows"), to_string(result.error()));
        status = 1;
    }
    // Must come before the resize below: a full sink has dropped pixels while still counting rows,
    // so the resize would fill the gap with white.
    if (sink.is_full()) return ccitt_fail("the image is larger than 1 GiB", EXIT_DOCUMENT_ERROR);
    std::vector<std::uint8_t>& pixels = sink.pixels();
    // Cuts off what a failed decode left of an unfinished row, so the data matches the row count
    // in the header. With 10 columns and 5 finished rows, 10 bytes remain.
    pixels.resize(static_cast<std::size_t>(sink.rows() * ((std::uint64_t{*columns} + 7) / 8)));
    const std::string header = fmt::format("P4\n{} {}\n", *columns, sink.rows());
    pixels.insert(pixels.begin(), header.begin(), header.end());
    std::error_code ec;
    const auto target = std::filesystem::absolute(*out, ec);
    if (ec) return ccitt_fail(fmt::format("cannot write {}: {}", *out, ec.message()), EXIT_DOCUMENT_ERROR);
    if (auto written = folivane_lib::atomic_file::replace(target, pixels); !written)
        return ccitt_fail(cannot_write(*out, written.error()), EXIT_DOCUMENT_ERROR);
    // bytes_consumed is 0 when the decode failed, even though rows were written.
    fmt::print("{{\"columns\":{},\"rows\":{},\"bytes_consumed\":{}}}\n", *columns, sink.rows(), result ? *result : 0);
    return status;
}

}  // namespace folivane_tool
