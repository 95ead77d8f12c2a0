// The debug notation the XFA code prints in its traces and refusal reasons:
// strings quoted and escaped, options as Some(..)/None, and numbers in the
// notation of the traces other tools compare with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "folivane_support/text.hpp"

namespace pdf_xfa::debug_form {

// "a\"b" with quotes, backslashes and control characters escaped.
inline std::string quoted(std::string_view text) { return folivane_support::text::debug_quoted(text); }

// The debug form of a float: the shortest digits that read back to the same
// value, always with a fraction or an exponent ("1.0", "0.1", "1e16",
// "1.5e-5", "-0.0", "NaN", "inf"); exponents for magnitudes below 1e-4 and
// from 1e16 on.
std::string f64(double value);
// The plain form: the shortest digits without exponent ("1", "0.1",
// "10000000000000000", "-0", "NaN", "inf").
std::string f64_plain(double value);
// A fixed number of decimals, rounded half to even on exact ties ("{:.3}").
std::string fixed(double value, int decimals);

// Some(<form>) or None; `form` turns the held value into its text.
// `value` is a std::optional or anything read like one.
template <class Optional, class Form>
std::string option(const Optional& value, Form form) {
    if (!value) return "None";
    return "Some(" + std::string(form(*value)) + ")";
}

}  // namespace pdf_xfa::debug_form
