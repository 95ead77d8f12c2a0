// Letter-spacing repair: capitals set with wide, even letter spacing reach the
// text device either as one span with a space between every two letters or as
// one span per letter. These repairs close the letters up into words and keep
// the real word gaps. Pure text heuristics: they never fail and never change
// the number or order of spans.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// What the visual text builder writes between span k and span k + 1.
struct Join {
    // The measured gap along the baseline (negative for an overlap), and
    // whether one U+0020 goes before the next span's text.
    struct Gap {
        double gap = 0.0;
        bool space = false;
        bool operator==(const Gap&) const = default;
    };
    // Written instead of the next span's text, with no space before it.
    struct Replace {
        std::string text;
        bool operator==(const Replace&) const = default;
    };
    std::variant<Gap, Replace> value;

    [[nodiscard]] Gap* gap() { return std::get_if<Gap>(&value); }
    [[nodiscard]] const Gap* gap() const { return std::get_if<Gap>(&value); }
    bool operator==(const Join&) const = default;
};

// A text of one or two characters (after trimming white space), each a
// capital or one of & ' , - . U+2019; two characters hold at least one
// capital.
[[nodiscard]] bool is_spaced_capital_piece(std::string_view text);

// Rebuilds the spacing of an all-capital span from its character boxes (one
// box per letter): a space stays only where the letter gap is clearly wider
// than the median. Changes only `text`; true when it changed.
bool retrack_a_finished_span(TextSpan& span);

// Within one span: retrack_a_finished_span, then the single spaces inside
// runs of spaced capitals go and double spaces become one; the per-character
// arrays that had one entry per character shrink to match.
void untrack_spaced_letters(TextSpan& span);

// Across spans (one letter per span): clears `space` on the gap joins inside
// runs of single capitals separated by blank spans, keeping only gaps wider
// than 1.5 × the median letter gap. `gap_join_at(q)` gives the join between
// span q and span q + 1 when it is a gap join, null otherwise; joins of any
// shape can be repaired this way.
void untrack_spaced_spans(std::span<const TextSpan> spans, const std::function<Join::Gap*(std::size_t)>& gap_join_at);
// The same over the visual text builder's joins (n spans, n − 1 joins).
void untrack_spaced_spans(std::span<const TextSpan> spans, std::span<Join> joins);

}  // namespace pdf_engine::text
