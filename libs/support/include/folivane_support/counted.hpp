// A count with its noun, for the messages of every library.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace folivane_support::text {

// The count and its English noun in the number the count takes: "1 page",
// "0 pages", "12 pages". Messages say how many of a thing there are this way
// instead of "1 pages".
inline std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace folivane_support::text
