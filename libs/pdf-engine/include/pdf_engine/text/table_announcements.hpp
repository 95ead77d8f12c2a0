// Lines that announce a table or a figure ("Table 3", "Fig. IV:"). The text
// stage ends a table region at such a line and the table finder ends a run
// of rows there, so the test stands with the text stage.
#pragma once

#include <string_view>

namespace pdf_engine::tables {

// A table or figure number: a word starting with a digit, "S"/"s" followed
// by digits only, or capitals that read as a roman numeral from 1 to 50.
[[nodiscard]] bool identifier_of_a_table(std::string_view word);

// The text opens with "table", "figure", "fig" or "fig." (any ASCII case,
// trailing colons ignored) followed by an identifier.
[[nodiscard]] bool announces_a_table(std::string_view text);

}  // namespace pdf_engine::tables
