// Whether two neighbouring spans belong to one word.
#pragma once

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::words_join {

// True when `b`, the span after `a`, continues a's word: neither side brings
// white space at the seam, b starts less than 0.15 × the larger font size
// after a's end (an overlap passes) and the baselines differ by less than
// 0.3 × that size.
[[nodiscard]] bool spans_join(const pdf_engine::text::TextSpan& a, const pdf_engine::text::TextSpan& b);

}  // namespace pdf_engine::words_join
