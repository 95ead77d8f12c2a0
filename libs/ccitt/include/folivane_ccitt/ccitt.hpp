// Group 3 and Group 4 fax decoding (modified Huffman, modified READ and
// modified modified READ): coded bytes in, runs of pixels out to a sink the
// caller supplies. The decoder never stores an image itself.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace folivane_ccitt {

// Where decoded pixels go. Between two `next_line` calls the counts pushed
// add up to exactly the row's Columns; `value` is already the output bit
// (white is 1 unless BlackIs1, black the opposite). A row that fails gets no
// `next_line`.
template <class S>
concept Decoder = requires(S& sink, bool value, std::uint32_t count) {
    sink.push_pixels(value, count);
    sink.next_line();
};

// A sink may also say that it takes no more pixels; decoding then stops at
// the next row end instead of working through data whose pixels are dropped.
template <class S>
concept ReportsFull = requires(const S& sink) {
    { sink.is_full() } -> std::convertible_to<bool>;
};

struct ColorChange;

// A sink may also take a whole row from the row's changes instead of its
// runs, which saves a call per run. Before a row the decoder asks
// `fits_row(columns)`: when true it pushes nothing during the row and at
// its end calls `push_row` with the row's changes (white up to the first
// change's position, black up to the next, and so on; only positions are
// meaningful) and the bit of white pixels, then `next_line`. A row that
// fails part-way is pushed run by run up to where it failed, as it would
// have been without this.
template <class S>
concept TakesRows = requires(S& sink, const S& reader, const ColorChange* changes, std::size_t count,
                             std::uint32_t columns, bool white) {
    { reader.fits_row(columns) } -> std::convertible_to<bool>;
    sink.push_row(changes, count, columns, white);
};

enum class DecodeError : std::uint8_t {
    // The data ended inside a code, a mode code or a tag bit.
    UnexpectedEof = 0,
    // The bits match no run-length code or no mode code.
    InvalidCode = 1,
    // Rows cannot be formed: a width of 0 columns.
    LineLengthMismatch = 2,
    // A run or position beyond 32 bits or before the current column, or more
    // changes in a row than the decoder keeps memory for.
    Overflow = 3,
};

// The variant name, which is all the error says.
std::string_view to_string(DecodeError error);
std::ostream& operator<<(std::ostream& out, DecodeError error);

enum class EncodingMode : std::uint8_t { Group4, Group3OneD, Group3TwoD };

// The mode K selects: Group 4 below 0, one-dimensional Group 3 at 0, mixed
// Group 3 above.
constexpr EncodingMode mode_for(std::int32_t k) {
    return k < 0 ? EncodingMode::Group4 : k == 0 ? EncodingMode::Group3OneD : EncodingMode::Group3TwoD;
}

// One changing element of a row: from `position` on the colour is `color`
// (0 white, 1 black).
struct ColorChange {
    std::uint32_t position = 0;
    std::uint8_t color = 0;
};

// The settings and the working state of one decode. Fill in the settings;
// `decode` resets the state, so a context can be used again (its change
// lists keep their storage).
struct DecoderContext {
    std::vector<ColorChange> reference_line;
    std::vector<ColorChange> current_line;
    EncodingMode mode = EncodingMode::Group3OneD;
    std::int32_t k = 0;
    std::uint32_t columns = 1728;
    // Rows to decode; 0 decodes until EOFB, RTC or the end of the data.
    std::uint32_t rows = 0;
    bool end_of_block = true;
    // Not consulted: end-of-line codes are taken wherever they may stand.
    bool end_of_line = false;
    bool encoded_byte_align = false;
    bool black_is_1 = false;

    std::uint32_t a0 = 0;
    std::uint8_t color = 0;
    std::uint32_t b1_index = 0;
    std::uint32_t b1_search_start = 0;
    std::uint32_t rows_decoded = 0;
};

}  // namespace folivane_ccitt

#include "folivane_ccitt/decode.hpp"
