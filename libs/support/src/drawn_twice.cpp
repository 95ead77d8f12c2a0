/*
 * Tells whether two drawn texts are one text painted twice, testing their placement first and
 * their characters after.
 */
#include "folivane_support/drawn_twice.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "folivane_support/text.hpp"

namespace folivane_support::text {

bool draws_twice(const DrawnText& first, const DrawnText& second, std::u32string_view first_text,
                 std::u32string_view second_text) {
    if (!may_draw_twice(first, second)) return false;
    const double size = std::fmax(first.size, second.size);
    const double dy = std::abs(first.y - second.y);
    const double overlap = drawn_overlap(first, second);
    // The height tolerance grows with the larger size: at size 10 the two may lie up to 1.2 apart.
    const bool tight = dy <= 0.12 * size && overlap >= 0.85;
    if (first_text.size() == second_text.size()) {
        if (first_text != second_text) return false;
        const auto ink = static_cast<std::size_t>(
            std::count_if(first_text.begin(), first_text.end(), [](char32_t ch) { return !is_white_space(ch); }));
        // With "ab" an overlap of 0.7 is enough, with "abc" 0.5; fewer than two inked characters
        // pass only if tight.
        const bool loose = ink >= 2 && overlap >= (ink >= 3 ? 0.5 : 0.7);
        return loose || tight;
    }
    if (!tight) return false;
    // The lengths differ here, so the shorter text must begin the longer one.
    const auto shorter = first_text.size() < second_text.size() ? first_text : second_text;
    const auto longer = first_text.size() < second_text.size() ? second_text : first_text;
    return longer.substr(0, shorter.size()) == shorter;
}

}  // namespace folivane_support::text
