// Packets: the packet header (inclusion, zero bit-planes, pass counts,
// codeword segment lengths) and the body bytes it hands to the code-blocks.
#pragma once

#include <cstdint>
#include <span>

#include "folivane_jpeg2000/j2c/codestream.hpp"
#include "folivane_jpeg2000/j2c/progression.hpp"
#include "folivane_jpeg2000/reader.hpp"

namespace folivane_jpeg2000::j2c::decode {
struct DecompositionStorage;
}

namespace folivane_jpeg2000::j2c::segment {

// The part of one codeword segment that one packet carries for one code-block.
struct Piece {
    std::span<const std::uint8_t> data;  // a view into the codestream; empty until the body is read
    std::uint32_t length = 0;            // as declared in the packet header
    std::uint8_t segment = 0;            // index of the codeword segment
    std::uint8_t passes = 0;             // coding passes it carries (at least 1)
};

// The most coding passes a code-block can have (3 x 32 - 2).
inline constexpr std::uint32_t MAX_CODING_PASSES = 94;

// Table B.4: the number of new coding passes, or nothing when a bit is missing.
std::optional<std::uint32_t> read_pass_count(reader::BitReader& header);

// Groups the passes first_pass .. first_pass + count - 1 of a code-block into
// pieces by the code-block style and reads each piece's length; appends the
// pieces. False when a length cannot be read or does not fit 32 bits.
bool resolve_segments(std::uint32_t first_pass, std::uint32_t count, std::uint32_t inclusion_count,
                      std::uint32_t l_block, const codestream::CodingStyleParameters& style, reader::BitReader& header,
                      std::vector<Piece>& pieces);

// Reads one packet. `header` and `body` may be the same reader. False when the
// packet cannot be read; what it changed before the failure stays.
bool read_packet(const progression::ProgressionData& label, reader::BitReader& header, reader::BitReader& body,
                 const codestream::ComponentInfo& info, decode::DecompositionStorage& storage);

}  // namespace folivane_jpeg2000::j2c::segment
