// The extraction library's one error. Most of the library yields less
// instead of failing; this is what the few refusals carry.
#pragma once

#include <cstdint>
#include <string>

#include "folivane_objkit/error.hpp"

namespace folivane_extract::error {

struct ExtractError {
    enum class Kind : std::uint8_t { Pdf, Io, PageOutOfRange, UnsupportedFilter, ImageDecode, Other };
    Kind kind = Kind::Other;
    // Pdf and Io: the underlying error's text; UnsupportedFilter,
    // ImageDecode and Other: the carried text.
    std::string text;
    // PageOutOfRange: the number asked for and the page count.
    std::uint32_t page = 0;
    std::uint32_t page_count = 0;

    static ExtractError pdf(const folivane_objkit::error::Error& e) { return {Kind::Pdf, e.message(), 0, 0}; }
    static ExtractError io(std::string text) { return {Kind::Io, std::move(text), 0, 0}; }
    static ExtractError page_out_of_range(std::uint32_t page, std::uint32_t page_count) {
        return {Kind::PageOutOfRange, {}, page, page_count};
    }
    static ExtractError unsupported_filter(std::string text) {
        return {Kind::UnsupportedFilter, std::move(text), 0, 0};
    }
    static ExtractError image_decode(std::string text) { return {Kind::ImageDecode, std::move(text), 0, 0}; }
    static ExtractError other(std::string text) { return {Kind::Other, std::move(text), 0, 0}; }

    // The display text callers show.
    std::string message() const;
    friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

}  // namespace folivane_extract::error
