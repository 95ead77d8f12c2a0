// Decoded content streams: a page's drawing instructions as a list of
// operations, and the conversions between that list and content bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::content {

// One operator with the operands that precede it. An inline image is the
// operator "BI" with the image as its single operand: a Stream whose
// dictionary holds the image's key/value pairs and whose content holds the
// image bytes exactly as stored (still encoded when /F names filters).
struct Operation {
    std::string operator_;
    std::vector<object::Object> operands;

    Operation() = default;
    Operation(std::string_view op, std::vector<object::Object> operands)
        : operator_(op), operands(std::move(operands)) {}
    friend bool operator==(const Operation&, const Operation&) = default;
};

struct Content {
    std::vector<Operation> operations;
    // Bytes at the end of the decoded input that the lenient reading could
    // not understand (0 when it read everything). Writing such a content back
    // would silently drop them, so `encode` refuses while this is not 0; a
    // caller that really wants the truncated page clears it first.
    std::size_t unparsed_bytes = 0;

    // Content bytes: operands each followed by one space, then the operator;
    // operations separated by one line feed. Inline images are written as
    // "BI", their key/value pairs, "ID", one space, the image bytes, a line
    // feed and "EI".
    std::expected<std::vector<std::uint8_t>, Error> encode() const;

    // The lenient reading: the operations up to the first bytes that cannot
    // be read (their count is kept in `unparsed_bytes` and logged). Fails only
    // when the content is broken beyond that (a malformed inline image, a
    // nesting too deep), with Parse(InvalidContentStream).
    static std::expected<Content, Error> decode(std::span<const std::uint8_t> bytes);
    // The strict reading, for code that writes the content back: every byte
    // must be understood, otherwise Parse(InvalidContentStream).
    static std::expected<Content, Error> decode_strict(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Content&, const Content&) = default;
};

}  // namespace folivane_objkit::content
