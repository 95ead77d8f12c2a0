// One run of the helper: the request's bytes in, the one output line out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "folivane_translate/protocol.hpp"
#include "folivane_translate/service.hpp"

namespace folivane_translate {

// A larger request is refused before it is parsed, so a runaway caller
// cannot make the helper hold an unbounded input.
inline constexpr std::size_t MAX_REQUEST_BYTES = std::size_t{64} << 20;
inline constexpr std::string_view REQUEST_TOO_LARGE = "request larger than 64 MiB";

// Written whenever the response cannot be encoded as UTF-8 JSON.
inline constexpr std::string_view FALLBACK_LINE =
    "{\"success\":false,\"translations\":[],\"error\":\"json-encode-failed\"}\n";

// The response as one compact JSON line with its line feed, or FALLBACK_LINE.
// Never throws.
std::string emit(const TranslationResponse& response) noexcept;

// Reads the request from `input` (the whole of standard input), translates
// its texts one after another through one session of `factory` and gives
// the line to print. Never throws; every failure is inside the line.
std::string run(std::string_view input, SessionFactory& factory) noexcept;

// Whether nothing is left of the UTF-8 text once white space (general
// category Z, U+0009 to U+000D and U+0085) is trimmed from both ends.
bool is_blank(std::string_view text) noexcept;

}  // namespace folivane_translate
