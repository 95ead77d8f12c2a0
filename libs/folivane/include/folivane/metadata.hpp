// The document information the library reports: the engine's strings, the
// keyword list and the raw dates of the Info dictionary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"

namespace folivane::metadata {

struct Metadata {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> creator;
    std::optional<std::string> producer;
    std::vector<std::string> keywords;
    // The PDF date strings as stored ("D:20240101120000Z"), not parsed.
    std::optional<std::string> creation_date;
    std::optional<std::string> modification_date;
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Splits at every comma, trims white space from both ends of each piece and
// drops empty pieces.
std::vector<std::string> parse_keywords(std::string_view keywords);

namespace read_info_dates {
// The text string under `key`, references followed; nothing when the key is
// absent, the reference dangles or the value is not a text string.
std::optional<std::string> read_string(const folivane_objkit::document::Document& model,
                                       const folivane_objkit::object::Dictionary& dict, std::string_view key);
}  // namespace read_info_dates

}  // namespace folivane::metadata
