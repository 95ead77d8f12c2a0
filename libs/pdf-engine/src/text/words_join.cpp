/*
 * Decides whether span b carries on a's word, from the whitespace where they meet, the gap and the
 * baselines.
 */
#include "pdf_engine/text/words_join.hpp"

#include <algorithm>
#include <cmath>

#include "text/char_props.hpp"

namespace pdf_engine::words_join {

bool spans_join(const pdf_engine::text::TextSpan& a, const pdf_engine::text::TextSpan& b) {
    namespace chars = pdf_engine::text::chars;
    if (!a.text.empty() && chars::is_whitespace(chars::last_of(a.text).c)) return false;
    if (!b.text.empty() && chars::is_whitespace(chars::decode_at(b.text, 0).c)) return false;
    const double m = std::fmax(a.font_size, b.font_size);  // a NaN size gives way to the other
    const double gap = b.x - (a.x + a.width);
    // Sizes 10 and 12 allow a gap under 1.8 and baselines under 3.6 apart; a negative gap always
    // passes the first test.
    return gap < 0.15 * m && std::abs(b.y - a.y) < 0.3 * m;
}

}  // namespace pdf_engine::words_join
