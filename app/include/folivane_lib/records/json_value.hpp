// A JSON value read in one pass that keeps what a map-based document loses:
// every member of an object in order, duplicates included, so the argument
// reader can refuse a key given twice. Arrays whose elements are all whole
// numbers from 0 to 255 are kept packed as bytes (file contents travel as
// such arrays), without a node per element.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_lib::commands {

struct JMember;

struct JValue {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t u = 0;  // Unsigned
    std::int64_t i = 0;   // Signed (always negative)
    double f = 0;         // Float
    std::string str;      // String
    // Array: either packed bytes (packed true) or items.
    bool packed = false;
    std::vector<std::uint8_t> bytes;
    std::vector<JValue> items;
    // Object: members in order, duplicates kept.
    std::vector<JMember> members;

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float; }
    std::size_t array_size() const { return packed ? bytes.size() : items.size(); }
    // The element at i of an array (a packed byte is materialised).
    JValue element(std::size_t i) const;
    // The first member named key, or null; `count` receives how many there are.
    const JValue* member(std::string_view key, std::size_t* count = nullptr) const;
};

struct JMember {
    std::string key;
    JValue value;
};

// Parses a whole JSON text (nesting at most 512 deep). The error is the
// reader's one-line description.
std::expected<JValue, std::string> parse_json(std::string_view text);

// How the value is named in a type fault: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const JValue& value);
// The text in double quotes with quotes, backslashes and control characters
// escaped.
std::string quote_text(std::string_view text);

}  // namespace folivane_lib::commands
