// ASCII85Decode: base-85 groups of five characters, "z" for four zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/ascii_hex.hpp"
#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::ascii_85 {

// Decodes up to "~" or the end of the input. A final group of one character
// gives no bytes and records ASCII85_LENIENT_PARTIAL; a byte outside the
// alphabet or a group worth 2^32 or more makes the data invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {});

// What "z" does inside a group: end the group as a final group (the read
// side) or stop the data (the writable model, which refuses it).
enum class ZInGroup : std::uint8_t { EndsGroup, Stops };

struct Reading {
    NulByte nul = NulByte::WhiteSpace;
    ZInGroup z_in_group = ZInGroup::EndsGroup;
};

// Where the groups ended.
enum class GroupsEnd : std::uint8_t {
    InputEnded,
    Tilde,            // at a "~", the start of the end marker
    ZInGroup,         // "z" inside a group, read as ZInGroup::Stops
    OutsideAlphabet,  // a byte that is no digit, "z", "~" or white space
    Overflow,         // a group worth 2^32 or more
    OverLimit,        // a group would pass the limit (see OutputLimit)
};

// The whole groups decoded before the stop and why it came, with the digits
// (less 33) of the group in progress: `pending` of them, or for Overflow the
// five of the group that overflowed (for a "z" that ended a group, the
// final group's). Each caller finishes the final group and applies its own
// rule to data that did not end cleanly.
struct Groups {
    std::vector<std::uint8_t> bytes;
    GroupsEnd end = GroupsEnd::InputEnded;
    std::array<std::uint8_t, 5> digits{};
    int pending = 0;
};
Groups decode_groups(ByteView data, OutputLimit limit, Reading reading);

}  // namespace pdf_syntax::filter::ascii_85
