// Markdown output of structured extraction.
#pragma once

#include <string_view>

namespace pdf_engine::markdown {

// A table cell that reads as a figure: a number with separators, optional
// currency, sign, parentheses and percent affixes, a dash placeholder, or
// "n/a" in any case.
[[nodiscard]] bool is_figure(std::string_view text);

}  // namespace pdf_engine::markdown
