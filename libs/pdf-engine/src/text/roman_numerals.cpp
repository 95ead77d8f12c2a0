/*
 * Reads Roman numeral letters of either case as a number, with no value for an empty string,
 * another character or a total outside the unsigned 32-bit range. Letters become values first and
 * are then summed from right to left.
 */
#include "pdf_engine/text/roman_numerals.hpp"

#include <algorithm>
#include <vector>

namespace pdf_engine::lists {

std::optional<std::uint32_t> roman_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Signed, so that the running sum can drop below zero without wrapping.
    std::vector<std::int64_t> values;
    values.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case 'c':
            case 'C':
                values.push_back(100);
                break;
            case 'd':
            case 'D':
                values.push_back(500);
                break;
            case 'i':
            case 'I':
                values.push_back(1);
                break;
            case 'l':
            case 'L':
                values.push_back(50);
                break;
            case 'm':
            case 'M':
                values.push_back(1000);
                break;
            case 'v':
            case 'V':
                values.push_back(5);
                break;
            case 'x':
            case 'X':
                values.push_back(10);
                break;
            default:
                return std::nullopt;
        }
    }
    // A value smaller than the largest of all values after it is subtracted,
    // so irregular forms still read: "iix" is 8, "iiii" is 4.
    std::int64_t sum = 0;
    std::int64_t largest_after = 0;
    // Going backwards keeps largest_after ready for each letter: "xiv" runs 5, then 4 because 1 is
    // below 5, then 14.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (*it < largest_after) {
            sum -= *it;
        } else {
            sum += *it;
        }
        largest_after = std::max(largest_after, *it);
    }
    // Six "i" before a "v" give 5 - 6 = -1, which must not reach the unsigned cast.
    if (sum < 0 || sum > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(sum);
}

}  // namespace pdf_engine::lists
