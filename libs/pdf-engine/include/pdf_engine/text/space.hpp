// Word-space decisions made while glyphs are appended to a span.
//
// A PDF seldom draws its word spaces as characters: a space is a visible gap
// between two glyphs or a displacement inside a text-showing array. Both
// functions here are pure; glyph intake owns the state they are given.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_engine::text {

// Whether a word space goes between the open span's text (`before`) and the
// next glyph's text (`next`).
//   typical_advance     median glyph advance of the page so far (0 before the
//                       first sample)
//   pending_adjustment  sum of the text-showing array numbers since the last
//                       glyph, thousandths of the em (negative moves right)
//   gap                 end of the previous glyph to the origin of the next,
//                       page units
//   font_size           the next glyph's font size
// A displacement of at least a tenth of an em decides alone, and so does a gap
// wider than 0.3 × the typical advance (0.15 × the font size while there is
// no typical advance yet). NaN inputs carry no vote. Defined here, since it is
// asked for nearly every glyph and a call costs more than the test.
[[nodiscard]] inline bool evaluate_space_consensus(std::string_view /*before*/, std::string_view /*next*/,
                                                   double typical_advance, float pending_adjustment, double gap,
                                                   double font_size) {
    // A tenth of an em of extra displacement is a deliberate word space.
    if (pending_adjustment <= -100.0f) return true;
    const double threshold = typical_advance > 0.0 ? 0.3 * typical_advance : 0.15 * font_size;
    return gap > threshold;
}

// A word space glyph intake inserted into the open span: its byte position in
// the span's text and the gap that caused it.
struct InsertedSpace {
    std::size_t position = 0;
    double gap = 0.0;
};

// The tracked-space test behind taking back spaces once a run of letter gaps
// turns out to be letter spacing. `take_back_from` is the byte position where
// the run of similar gaps began; `reference_gap` the gap in front of the
// current glyph. One flag per entry of `spaces`, in order: true when that
// space is to be removed (it lies in the run, its gap is within a quarter of
// the reference, and it stands between two alphabetic characters).
[[nodiscard]] std::vector<bool> tracked_spaces_to_remove(std::string_view text, std::span<const InsertedSpace> spaces,
                                                         std::size_t take_back_from, double reference_gap);

}  // namespace pdf_engine::text
