// The list markers and list levels the learned stages decide on their own
// terms: whether a text opens with a marker, where the marker ends and which
// ordinal it carries; how deep a list item the stages just made is nested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned {

struct Marker {
    // Byte position in the text given where the text after the marker and
    // its white space begins; always a character boundary of that text.
    std::size_t end = 0;
    // The ordinal of a numbered, lettered or roman marker; absent for a
    // bullet or when it cannot be read.
    std::optional<std::uint32_t> number;
    bool operator==(const Marker&) const = default;
};

// The seventeen bullet characters.
inline constexpr std::u32string_view BULLETS =
    U"\u2022\u2023\u2043\u2219\u00B7\u25AA\u25AB\u25A0\u25A1\u25CF\u25CB\u25E6\u25C6\u25C7\u2756\u2713\u2714";

[[nodiscard]] std::optional<Marker> leading_marker(std::string_view text);

// The roman value (1, 5 or 10) of the marker opening `text` when it is a
// lone i, v or x (either case), which leading_marker reads as a letter.
[[nodiscard]] std::optional<std::uint32_t> lone_roman_letter(std::string_view text);

// The nesting level, 0 to 4, of `block` among the list items of `others`
// (the other blocks of its page) that overlap it horizontally.
[[nodiscard]] std::uint8_t promoted_level(const blocks::Block& block, std::span<const blocks::Block* const> others);

// promoted_level of each block `candidates` names, among every other list
// item of `blocks`, as promoted_level(blocks[c], the list items of `blocks`
// but blocks[c]) gives it: the items' left edges are sorted once for all of
// them instead of once per candidate.
[[nodiscard]] std::vector<std::uint8_t> promoted_levels(std::span<const blocks::Block> blocks,
                                                        std::span<const std::size_t> candidates);

}  // namespace pdf_engine::learned
