// Text drawn twice at nearly one place: a producer's fake bold (the same
// words shown two to four times a fraction of a point apart) or a shadow
// under them. A reader sees the words once, so everything that reads a page
// as text counts them once: the text engine's lines and the office exports'
// blocks ask the same question here.
#pragma once

#include <cmath>
#include <string_view>

namespace folivane_support::text {

// Where a piece of text was drawn: its left x, its baseline y, its advance
// width and its size, in one space.
struct DrawnText {
    double x = 0;
    double y = 0;
    double width = 0;
    double size = 0;
};

// How much of the narrower of the two the other covers horizontally (a
// width under one counts as one). A NaN loses to the other value.
inline double drawn_overlap(const DrawnText& first, const DrawnText& second) {
    return std::fmax(0.0, std::fmin(first.x + first.width, second.x + second.width) - std::fmax(first.x, second.x)) /
           std::fmax(std::fmin(first.width, second.width), 1.0);
}

// Whether the two lie close enough for one to repeat the other: within a
// quarter of the larger size of each other vertically, overlapping by half
// of the narrower. Most neighbours fail here, before their text is read
// (the text engine asks it of every pair of neighbours on a line).
inline bool may_draw_twice(const DrawnText& first, const DrawnText& second) {
    return std::abs(first.y - second.y) <= 0.25 * std::fmax(first.size, second.size) &&
           drawn_overlap(first, second) >= 0.5;
}

// Whether `second` repeats `first`, given their texts with white space
// trimmed from both ends: the same text (two or more visible characters
// within a quarter size and half overlapping, or any text within an eighth
// of a size and overlapping by 85 %), or, that close, one text the start
// of the other.
bool draws_twice(const DrawnText& first, const DrawnText& second, std::u32string_view first_text,
                 std::u32string_view second_text);

}  // namespace folivane_support::text
