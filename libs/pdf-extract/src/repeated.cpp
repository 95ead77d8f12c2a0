// Text shown again where it already stands (fake bold, a shadow) read once.
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/drawn_twice.hpp"
#include "folivane_support/text.hpp"

namespace folivane_extract::text {

namespace {

// Producers draw their copies one right after the other (each show two to
// four times, or a line and then the line again): a block is compared with
// the last blocks kept only.
constexpr std::size_t REPEAT_WINDOW = 16;

// A block's place: its box's left, baseline and advance, and its size as
// drawn (the font size operand alone is 1 where the text matrix scales it).
folivane_support::text::DrawnText drawn(const TextBlock& b) {
    const double size = b.rendered_size > 0 ? b.rendered_size : std::abs(b.font_size);
    return {b.bbox[0], b.bbox[1], b.bbox[2] - b.bbox[0], size};
}

// The block's characters without white space at either end; a byte that is
// no UTF-8 reads as U+FFFD.
std::u32string trimmed_chars(std::string_view text) {
    std::string_view rest = folivane_support::text::trim_unicode_ws(text);
    std::u32string out;
    out.reserve(rest.size());
    while (!rest.empty()) out.push_back(folivane_support::text::next_utf8(rest).value_or(U'\uFFFD'));
    return out;
}

}  // namespace

std::vector<TextBlock> drop_repeated_blocks(std::vector<TextBlock> blocks) {
    std::vector<TextBlock> kept;
    std::vector<std::u32string> kept_text;
    kept.reserve(blocks.size());
    kept_text.reserve(blocks.size());
    for (TextBlock& block : blocks) {
        std::u32string text = trimmed_chars(block.text);
        bool repeat = false;
        if (!text.empty()) {
            const auto here = drawn(block);
            const std::size_t from = kept.size() > REPEAT_WINDOW ? kept.size() - REPEAT_WINDOW : 0;
            for (std::size_t k = kept.size(); k-- > from;) {
                if (kept_text[k].empty() || kept[k].page != block.page) continue;
                const auto there = drawn(kept[k]);
                if (!folivane_support::text::may_draw_twice(there, here) ||
                    !folivane_support::text::draws_twice(there, here, kept_text[k], text))
                    continue;
                // The copy drawn last is the one on top (a shadow's text
                // over its grey); a copy cut short leaves the longer text.
                if (text.size() >= kept_text[k].size()) {
                    kept[k] = std::move(block);
                    kept_text[k] = std::move(text);
                }
                repeat = true;
                break;
            }
        }
        if (!repeat) {
            kept.push_back(std::move(block));
            kept_text.push_back(std::move(text));
        }
    }
    return kept;
}

}  // namespace folivane_extract::text
