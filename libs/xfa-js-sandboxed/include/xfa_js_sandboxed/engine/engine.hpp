// The JavaScript engine's interface: what the XFA and AcroForm runtimes ask
// of it. One implementation, the WebAssembly engine, so dispatch is static.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "xfa_js_sandboxed/engine/values.hpp"

namespace xfa_js_sandboxed::engine {

// When a running script must stop: as soon as `cancel` reads true or the
// monotonic clock reaches `deadline`.
struct Guard {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// One step of a boot list.
struct BootNatives {
    std::vector<std::pair<std::string, NativeFn>> natives;
    std::string name;  // the global object that receives them
};
struct BootEval {
    std::string code;
};
struct BootEvalKeep {
    std::string code;
    std::string name;  // the slot that keeps the value
};
using Boot = std::variant<BootNatives, BootEval, BootEvalKeep>;

// A native callback failed unexpectedly: the failure, taken before it could
// unwind through the guest's frames, for the caller to handle or rethrow in
// its own code. The engine is unavailable afterwards.
struct PanicCaptured {
    std::exception_ptr payload;
};

// Why an eval, eval_keep or call_kept did not give a value.
using CallFailure = std::variant<Fail, PanicCaptured>;

template <typename E>
concept JsEngine = requires(E e, std::vector<Boot> boot, std::string_view text, std::vector<In> in,
                            std::vector<std::pair<std::string, NativeFn>> natives, Guard guard) {
    { e.boot(std::move(boot)) } -> std::same_as<std::expected<void, std::string>>;
    { e.eval(text) } -> std::same_as<std::expected<Out, CallFailure>>;
    { e.eval_keep(text, text) } -> std::same_as<std::expected<void, CallFailure>>;
    { e.call_kept(text, text, in) } -> std::same_as<std::expected<Out, CallFailure>>;
    { e.install_natives(text, std::move(natives)) } -> std::same_as<std::expected<void, std::string>>;
    e.set_memory_limit(std::uint64_t{});
    e.set_guard(guard);
};

}  // namespace xfa_js_sandboxed::engine
