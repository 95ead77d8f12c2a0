// Builders for the debug texts of the object model, in the shapes of derived
// debug output: ‘Name(field)’, ‘Name { a: 1, b: 2 }’, ‘[a, b]’, each with an
// alternate form that puts every field on its own line, indented by four.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::detail {

std::string debug_tuple(std::string_view name, const std::vector<std::string>& fields, bool alternate);
std::string debug_struct(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields,
                         bool alternate);
std::string debug_list(const std::vector<std::string>& items, bool alternate);
using folivane_support::text::debug_quoted;
// ‘[104, 105]’.
std::string debug_byte_list(Bytes bytes, bool alternate);

// A 64-bit float as debug output shows it: shortest digits, at least one
// fractional digit, exponent form below 1e-4 and from 1e16 on ("1.5", "1e16").
std::string debug_f64(double value);
// A 64-bit float as plain display shows it: shortest digits, never an
// exponent, no fraction for whole numbers ("1.9", "2", "100000000000000000000").
std::string display_f64(double value);

}  // namespace pdf_syntax::detail
