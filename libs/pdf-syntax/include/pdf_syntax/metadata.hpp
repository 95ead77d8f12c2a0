// The document information of the trailer's Info dictionary.
//
// Read once when the cross-reference table is built and kept as plain bytes,
// so it holds no reader context (and no handle back to the table).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf_syntax/object/date.hpp"

namespace pdf_syntax::metadata {

struct Metadata {
    // CreationDate and ModDate, absent when missing or not a PDF date.
    std::optional<object::date::DateTime> creation_date;
    std::optional<object::date::DateTime> modification_date;
    // The string bytes as stored (decrypted in an encrypted document).
    std::optional<std::vector<std::uint8_t>> title;
    std::optional<std::vector<std::uint8_t>> author;
    std::optional<std::vector<std::uint8_t>> subject;
    std::optional<std::vector<std::uint8_t>> keywords;
    std::optional<std::vector<std::uint8_t>> creator;
    std::optional<std::vector<std::uint8_t>> producer;

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

}  // namespace pdf_syntax::metadata
