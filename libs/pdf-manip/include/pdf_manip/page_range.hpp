// Page ranges as the user types them: "3", "2-5", " 2 - 5 ".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_manip::page_range {

// Inclusive, 1-based, 1 <= start <= end.
struct PageRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

// An unsigned 32-bit decimal: an optional "+", then ASCII digits only.
std::optional<std::uint32_t> parse_page_number(std::string_view text);

// The range a text names, or one of "Invalid page number: {}", "Invalid page
// number in range: {}" and "Invalid page range: {}". The grammar does not
// know the page count.
std::expected<PageRange, std::string> parse_page_range(std::string_view text);

// The text without Unicode white space at either end (UTF-8).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pdf_manip::page_range
