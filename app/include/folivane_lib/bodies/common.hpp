// What every asynchronous command body does, in one place:
//
//   1. the dispatcher starts the body on a runtime worker (never the main
//      thread);
//   2. `start` looks up the managed AppState and decodes the arguments; a
//      fault is answered and the body stops before any lock is taken;
//   3. quick work under a lock goes through AppState's accessors
//      (with_document, with_document_mut, with_document_edit,
//      render_snapshot), each releasing its lock before it returns;
//   4. heavy work goes to `off_thread`: the closure owns what it works on
//      (copies, a render snapshot, a clone of the writable document) and
//      touches no AppState slot; no lock is held while the body waits;
//   5. a join failure becomes a rejection through `joined` with the
//      command's prefix;
//   6. results that change the state are applied under AppState's locks,
//      always taken current path, session book, document
//      (AppState::with_sessions);
//   7. "document-history" is announced after the locks are released;
//   8. `answer` sends the one answer: the record as compact JSON (a record
//      that cannot be serialised rejects with the serialiser's message),
//      raw bytes, or the failure text.
//
// An exception escaping a body is caught at the task's edge by the
// dispatcher and answered "internal error in command `{name}`: {what}".
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/args.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/task_runtime.hpp"

namespace folivane_lib::bodies {

using commands::Args;
using commands::Call;
using task_runtime::JoinFailure;
using task_runtime::JoinResult;
using Json = nlohmann::ordered_json;
using Text = std::expected<std::string, std::string>;

// The decoded start of a body. `state` is null for bodies that do not ask
// for it.
struct Start {
    AppState* state = nullptr;
    Args args;
};

// Looks up AppState (when `needs_state`), then decodes the arguments in
// table order. None when the invocation has been answered with the refusal.
std::optional<Start> start(Call& call, bool needs_state = true);

// Runs the closure on the blocking pool and waits for it.
template <class F>
auto off_thread(Call& call, F&& closure) {
    return call.runtime().run_blocking(std::forward<F>(closure));
}

// The closure's own result, or the join failure as "{prefix}{description}".
template <class T>
std::expected<T, std::string> joined(JoinResult<std::expected<T, std::string>> result, std::string_view prefix = {}) {
    if (!result) return std::unexpected(std::string(prefix) + result.error().message);
    return std::move(*result);
}

// Compact JSON of the value; the serialiser's message when it cannot be
// written (text that is not UTF-8).
Text serialise(const Json& value);

// Sends the one answer.
void answer_json(Call& call, const Json& value);
void answer_bytes(Call& call, std::expected<std::vector<std::uint8_t>, std::string> result);

// A record (anything with to_json(), answering JSON or its text), a list of
// records, or a failure text.
template <class T>
void answer(Call& call, std::expected<T, std::string> result) {
    if (!result) return call.reject(result.error());
    if constexpr (std::is_same_v<T, Json>) {
        answer_json(call, *result);
    } else if constexpr (requires { result->to_json(); }) {
        using J = decltype(result->to_json());
        if constexpr (std::is_same_v<std::decay_t<J>, std::string>)
            call.resolve_json(result->to_json());
        else
            answer_json(call, result->to_json());
    } else {
        Json list = Json::array();
        for (const auto& item : *result) list.push_back(item.to_json());
        answer_json(call, list);
    }
}

// The optional value as Rust's Debug form writes it in log lines: "None",
// "Some(3)", "Some(true)", "Some(\"Helvetica\")".
std::string debug_opt(const std::optional<std::string>& value);
// A text in double quotes, with quote and backslash escaped.
std::string debug_quoted(std::string_view text);
std::string debug_opt(const std::optional<std::uint64_t>& value);
std::string debug_opt(const std::optional<bool>& value);

}  // namespace folivane_lib::bodies
