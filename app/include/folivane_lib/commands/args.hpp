// The argument reader: one parse of the payload, then every argument of the
// command decoded in table order. The first fault refuses the command with
// "invalid args `{key}` for command `{name}`: {detail}".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_lib/commands/command_table.hpp"
#include "folivane_lib/records/arg_records.hpp"
#include "folivane_lib/records/json_value.hpp"

namespace folivane_lib::commands {

// A JSON text, as the bridge delivers it.
struct JsonPayload {
    std::string text;
};
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<JsonPayload, RawBytes>;

// One decoded argument; monostate for an optional argument not given.
using ArgValue =
    std::variant<std::monostate, std::string, bool, std::uint32_t, std::uint64_t, std::int32_t, float, double,
                 std::vector<std::string>, std::vector<std::uint32_t>, std::array<float, 4>, std::array<float, 3>,
                 std::array<double, 4>, std::vector<std::array<float, 4>>,
                 std::vector<std::vector<std::array<float, 2>>>, std::vector<std::uint8_t>, ReplaceTextSpanRequest,
                 ReplaceTextParagraphRequest, FormatTextSpanRequest, SetTextRunFontRequest, SetTextRunStyleRequest,
                 XfaWriteRequest, FormWriteRequest, SetFieldValueRequest, NativeTtsRequest>;

// The arguments of one invocation, in table order. u64 and usize both decode
// to std::uint64_t.
class Args {
public:
    Args(const CommandSpec& spec, std::vector<ArgValue> values) : spec_(&spec), values_(std::move(values)) {}

    // The value under the key (which must be one of the command's). Taking a
    // required argument by the wrong type is a programming error (throws).
    template <class T>
    T& get(std::string_view key) {
        return std::get<T>(values_[index(key)]);
    }
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        const ArgValue& v = values_[index(key)];
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        return std::get<T>(v);
    }
    bool given(std::string_view key) const { return !std::holds_alternative<std::monostate>(values_[index(key)]); }
    const std::vector<ArgValue>& values() const { return values_; }
    const CommandSpec& spec() const { return *spec_; }

private:
    std::size_t index(std::string_view key) const;
    const CommandSpec* spec_;
    std::vector<ArgValue> values_;
};

// The tab a read of the document names by its "sessionId" (the command must
// take one); none, for the active document, when the caller named none.
inline std::optional<std::uint64_t> named_session(const Args& args) { return args.opt<std::uint64_t>("sessionId"); }

// Decodes every argument of the command from the payload; the error is the
// whole refusal text.
std::expected<Args, std::string> decode_args(const CommandSpec& spec, const Payload& payload);
// The same from a value already parsed (not an object: every required key
// is missing).
std::expected<Args, std::string> decode_args(const CommandSpec& spec, const JValue& payload);

// One value as the type; the error is the reader's detail.
std::expected<ArgValue, std::string> decode_value(ArgType type, const JValue& value);

// "invalid args `{key}` for command `{name}`: {detail}"
std::string arg_refusal(std::string_view key, std::string_view command, std::string_view detail);

}  // namespace folivane_lib::commands
