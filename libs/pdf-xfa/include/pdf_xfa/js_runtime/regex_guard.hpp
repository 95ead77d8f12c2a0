// A cheap look at a script's source before the engine sees it: regular
// expressions written into the text (literals and `RegExp("...")` calls)
// that could make one match run for exponential time are refused with a
// reason. It does not parse JavaScript and misses patterns built at run
// time; the engine's deadline, which its regular-expression matcher polls,
// stops those.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pdf_xfa::js_runtime::regex_guard {

// Longest pattern the guard lets through, in bytes.
inline constexpr std::size_t MAX_PATTERN_BYTES = 4096;

// The first dangerous pattern found in the script, as a reason text.
std::optional<std::string> scan_script_for_redos(std::string_view script);

// Why the pattern is dangerous, or nothing when it passes every rule.
std::optional<std::string> pattern_is_dangerous(std::string_view pattern);

// Whether two of the short literal alternatives start with the same byte.
bool alternation_has_overlap(std::span<const std::string_view> alternatives);

}  // namespace pdf_xfa::js_runtime::regex_guard
