// The byte layouts between the host and the JavaScript guest, as plain
// functions over bytes, apart from the WebAssembly glue so that they can be
// tested and fuzzed on their own. All integers are little-endian; lengths are
// unsigned 32-bit; texts are UTF-8, decoded with U+FFFD for invalid sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xfa_js_sandboxed/engine/values.hpp"

namespace xfa_js_sandboxed::engine::wasm {

using Bytes = std::vector<std::byte>;

// Native table (argument of qjs_install): count, then per entry id, name
// length and name.
Bytes encode_native_table(std::span<const std::pair<std::uint32_t, std::string>> entries);

// Native-call arguments, built by the guest: count, then per argument a
// double, a text length and the text. "malformed native arguments" when the
// buffer is shorter than 4 bytes or an argument does not fit; bytes after the
// last argument are ignored.
std::expected<Args, std::string> decode_native_args(std::span<const std::byte> bytes);
// The guest's side of the same layout (used by tests and the fuzz target).
Bytes encode_native_args(const Args& args);

// Native result, built by the host: a tag byte and its payload.
Bytes encode_native_result(const Ret& ret);
// The guest's reading of it, with its leniencies: a missing payload gives the
// tag's empty value, a truncated list ends there, an unknown tag is None.
// Returns None for an empty buffer.
Ret decode_native_result(std::span<const std::byte> bytes);

// call_kept arguments, built by the host: count, then per argument a tag byte
// (0 text, 1 boolean, 2 list of texts) and its payload.
Bytes encode_call_args(std::span<const In> args);
// The guest's reading of them: "malformed call arguments" for a short buffer,
// an unknown tag or a truncated argument, "too many arguments" above 16.
std::expected<std::vector<In>, std::string> decode_call_args(std::span<const std::byte> bytes);

// Result record, built by the guest in its output buffer.
Bytes encode_result_record(const Out& out);
Bytes encode_error_record(std::string_view message);
// A value, or the failure an error record names (classified by its message);
// a record that cannot be read is a Threw "malformed result from the script
// sandbox".
std::expected<Out, Fail> decode_result_record(std::span<const std::byte> bytes);

// The kind of failure an error record's message names: "memory" anywhere
// (in any case) is Memory, exactly "interrupted" is Limit, the rest Threw.
Fail classify_error(std::string message);

inline constexpr std::string_view MALFORMED_RESULT = "malformed result from the script sandbox";
inline constexpr std::size_t CALL_ARGS_MAX = 16;

}  // namespace xfa_js_sandboxed::engine::wasm
