// What a footnote mark or an exponent beside the words of a line is: the
// reading order's bands and the DOCX export's lines both join such marks
// into the line they stand on, by the same measures.
#pragma once

#include <cmath>
#include <cstddef>

namespace pdf_engine::text::raised_marks {

// A few characters at most, set at most this share of the size of the text
// they touch, their baseline raised over its baseline by at most this share
// of its size, and at most this many of its sizes apart at either end.
inline constexpr std::size_t MAX_CHARACTERS = 4;
inline constexpr double SIZE = 0.8;
inline constexpr double RISE = 0.6;
inline constexpr double REACH = 0.3;

// Whether a mark from `mark_left` to `mark_right` stands over the text from
// `host_left` to `host_right` by more than half its own width: an accent or
// a letter set over another is no mark of the line.
[[nodiscard]] inline bool over_letters(double mark_left, double mark_right, double host_left, double host_right) {
    const double shared = std::fmin(mark_right, host_right) - std::fmax(mark_left, host_left);
    return shared > 0.5 * (mark_right - mark_left);
}

}  // namespace pdf_engine::text::raised_marks
