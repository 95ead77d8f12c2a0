/*
 * Runs form scripts in a WasmEngine and connects them to the caller's field values. create() boots
 * the engine with four natives and the prelude, and the natives reach the values through a shared
 * state. Each engine call passes through evaluate(), which attaches the event's values, sets the
 * deadline, maps the outcome and copies the script's writes back. An event script is first matched
 * against one common calculation shape, served by a single call; otherwise it runs between the
 * kept begin and end functions.
 */
#include "xfa_js_sandboxed/runtime.hpp"

#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "acroform_prelude.hpp"
#include "folivane_support/overloaded.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace xfa_js_sandboxed::runtime {
namespace {

namespace eng = xfa_js_sandboxed::engine;

// A thrown message that starts with this becomes an unsupported-capability error carrying the text
// after it.
constexpr std::string_view DENY_PREFIX = "__XFA_SANDBOX_DENY__:";
// The function gives the script its own scope for var and lets it use return. The newline in
// WRAP_END matters: without it, a script ending in a // comment would swallow the closing bracket.
constexpr std::string_view WRAP_BEGIN = "(function () {\n";
constexpr std::string_view WRAP_END = "\n}).call(globalThis);";
constexpr std::string_view ENTRY_SLOT = "acroform";

std::atomic<std::uint64_t> created{0};

// A native's argument as text: a missing one reads as "undefined".
std::string_view arg_text(const eng::Args& args, std::size_t i) {
    if (i >= args.size() || !args[i].present) return "undefined";
    return args[i].text;
}

// Each closure holds the state by shared_ptr, so it stays valid inside the guest's host table even
// when the runtime object is moved.
std::vector<std::pair<std::string, eng::NativeFn>> natives(const std::shared_ptr<SharedState>& state) {
    std::vector<std::pair<std::string, eng::NativeFn>> out;
    out.emplace_back("__xfaGetRaw", [state](const eng::Args& args) -> eng::Ret {
        // An unknown field reads as an empty string; only __xfaHasField tells it from a field that
        // is empty.
        const auto found = state->get(arg_text(args, 0));
        return std::string(found ? *found : std::string_view{});
    });
    out.emplace_back("__xfaSetRaw", [state](const eng::Args& args) -> eng::Ret {
        // Writes are collected apart from the event's values, which stay unchanged until
        // evaluate() merges them after the run.
        state->written.insert(arg_text(args, 0), arg_text(args, 1));
        return eng::RetNone{};
    });
    out.emplace_back("__xfaEventNewText",
                     [state](const eng::Args&) -> eng::Ret { return std::string(state->event_new_text); });
    out.emplace_back("__xfaHasField",
                     [state](const eng::Args& args) -> eng::Ret { return state->get(arg_text(args, 0)).has_value(); });
    return out;
}

// JavaScript knows more white space than these four. A script using other kinds fails to match the
// shape and is compiled as usual.
bool js_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A reader over the few tokens of the calculation shape below.
struct Tokens {
    std::string_view rest;

    void skip_space() {
        while (!rest.empty() && js_space(rest.front())) rest.remove_prefix(1);
    }
    // Skips leading space even when the word does not match. It does not test where the word ends,
    // so a caller that needs a separator must check for it.
    bool word(std::string_view w) {
        skip_space();
        if (!rest.starts_with(w)) return false;
        rest.remove_prefix(w.size());
        return true;
    }
    // A string literal of printable ASCII without escapes: its value is its
    // text, exactly as the engine would read it.
    std::optional<std::string> literal() {
        skip_space();
        if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
        const char quote = rest.front();
        for (std::size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == quote) {
                // For "SUM" the closing quote is at i = 4, so substr(1, 3) is the value and i + 1
                // = 5 characters are consumed.
                std::string value(rest.substr(1, i - 1));
                rest.remove_prefix(i + 1);
                return value;
            }
            // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or
            // unsigned (above 0x7e).
            if (c == '\\' || c < 0x20 || c > 0x7e) return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace

// Accepts only a script that is one such call and nothing else. AFSimple_Calculate("SUM", new
// Array("a", "b")); gives op SUM and a list of two names; with "a, b" as second argument, fields
// holds that string unsplit. Any doubt returns nullopt, which costs speed but not correctness,
// since the script is then compiled.
std::optional<SimpleCalculateCall> simple_calculate_call(std::string_view script) {
    Tokens t{script};
    if (!t.word("AFSimple_Calculate") || !t.word("(")) return std::nullopt;
    SimpleCalculateCall call;
    auto op = t.literal();
    if (!op || !t.word(",")) return std::nullopt;
    call.op = std::move(*op);
    t.skip_space();
    if (t.rest.starts_with("new")) {
        t.rest.remove_prefix(3);
        // Space is required after new, because newArray would be a different identifier.
        if (t.rest.empty() || !js_space(t.rest.front()) || !t.word("Array") || !t.word("(")) return std::nullopt;
        std::vector<std::string> names;
        if (!t.word(")")) {
            for (;;) {
                auto name = t.literal();
                if (!name) return std::nullopt;
                names.push_back(std::move(*name));
                if (t.word(")")) break;
                // After a comma another literal must follow, so a trailing comma ends in nullopt.
                if (!t.word(",")) return std::nullopt;
            }
        }
        call.fields = std::move(names);
    } else {
        auto list = t.literal();
        if (!list) return std::nullopt;
        call.fields = std::move(*list);
    }
    if (!t.word(")")) return std::nullopt;
    (void)t.word(";");
    t.skip_space();
    // A second statement or a trailing comment is left over here and rejects the match.
    if (!t.rest.empty()) return std::nullopt;
    return call;
}

namespace {

// Null and undefined both become Undefined, and any other non-primitive result becomes an Object
// without its contents.
JsValue js_value(const eng::Out& out) {
    return std::visit(folivane_support::Overloaded{
                          [](const eng::OutUndefined&) -> JsValue { return value::Undefined{}; },
                          [](const eng::OutNull&) -> JsValue { return value::Undefined{}; },
                          [](bool b) -> JsValue { return b; },
                          [](double d) -> JsValue { return d; },
                          [](const std::string& s) -> JsValue { return s; },
                          [](const eng::OutOther&) -> JsValue { return value::Object{}; },
                      },
                      out);
}

}  // namespace

// A value written in this run hides the original, so a script reads back what it wrote. Outside
// evaluate() values is null and only written is consulted.
std::optional<std::string_view> SharedState::get(std::string_view name) const {
    if (auto w = written.get(name)) return w;
    if (values) return values->get(name);
    return std::nullopt;
}

XfaJsRuntime::XfaJsRuntime()
    : engine_(std::make_unique<engine::wasm::WasmEngine>(MEMORY_LIMIT, std::chrono::milliseconds(BUDGET_MS))),
      state_(std::make_shared<SharedState>()) {}

// Defaulted in a file where WasmEngine is a complete type, which unique_ptr needs in order to
// delete it.
XfaJsRuntime::~XfaJsRuntime() = default;
XfaJsRuntime::XfaJsRuntime(XfaJsRuntime&&) noexcept = default;
XfaJsRuntime& XfaJsRuntime::operator=(XfaJsRuntime&&) noexcept = default;

std::uint64_t XfaJsRuntime::created_count() { return created.load(std::memory_order_relaxed); }

bool XfaJsRuntime::restored_from_snapshot() const { return engine_->restored_from_snapshot(); }

std::expected<XfaJsRuntime, XfaJsError> XfaJsRuntime::create() {
    // Counted before booting, so failed attempts are included.
    created.fetch_add(1, std::memory_order_relaxed);
    XfaJsRuntime runtime;
    std::vector<eng::Boot> boot;
    // The last step refers to functions by name, so they must be defined by the steps before it.
    // The list is the same for each runtime, which lets later ones in the process start from the
    // image of the first.
    boot.emplace_back(eng::BootNatives{natives(runtime.state_), "__xfa_native"});
    boot.emplace_back(eng::BootEval{std::string(prelude::ACROFORM_INSTALL_SNIPPET)});
    boot.emplace_back(eng::BootEval{std::string(prelude::ACROFORM_PRELUDE_PART1)});
    boot.emplace_back(eng::BootEval{std::string(prelude::ACROFORM_PRELUDE_PART2)});
    boot.emplace_back(
        eng::BootEvalKeep{"({ begin: __af_begin, end: __af_end, simple: __af_simple })", std::string(ENTRY_SLOT)});
    if (auto booted = runtime.engine_->boot(std::move(boot)); !booted)
        return std::unexpected(XfaJsError::init(booted.error()));
    return runtime;
}

std::expected<JsValue, XfaJsError> XfaJsRuntime::execute_calculate(std::string_view script, AcroFormEvent& context) {
    return evaluate(context, [&] { return engine_->eval(script); });
}

template <class Run>
std::expected<JsValue, XfaJsError> XfaJsRuntime::evaluate(AcroFormEvent& context, Run run) {
    const auto cancelled = [&] { return context.cancel && context.cancel->load(std::memory_order_relaxed); };
    if (cancelled()) return std::unexpected(XfaJsError::cancelled());
    SharedState& state = *state_;
    state.written.clear();
    state.values = &context.values;
    state.event_new_text = context.new_text.value_or(std::string{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUDGET_MS);
    engine_->set_guard(eng::Guard{context.cancel, deadline});
    auto outcome = run();
    // Removes the deadline and cancel flag, so they do not act on a later use of the engine.
    engine_->set_guard(eng::Guard{});
    const bool late = std::chrono::steady_clock::now() >= deadline;

    std::expected<JsValue, XfaJsError> mapped;
    // Success is tested before lateness: a result that arrives after the deadline is still
    // returned.
    if (outcome) {
        mapped = js_value(*outcome);
    } else if (std::holds_alternative<eng::PanicCaptured>(outcome.error())) {
        // A native failed: the engine is spent, and nothing is rethrown past
        // this library.
        mapped = std::unexpected(XfaJsError::init("panic during sandboxed script execution"));
    } else {
        const eng::Fail& fail = std::get<eng::Fail>(outcome.error());
        // Limits and exhausted memory count as cancelled, and so does a thrown error once the flag
        // is set or the deadline has passed, because the stop itself may have caused the throw.
        if (fail.kind != eng::Fail::Kind::Threw || cancelled() || late) {
            mapped = std::unexpected(XfaJsError::cancelled());
        } else if (fail.message.starts_with(DENY_PREFIX)) {
            mapped = std::unexpected(XfaJsError::unsupported(fail.message.substr(DENY_PREFIX.size())));
        } else {
            mapped = std::unexpected(XfaJsError::runtime(fail.message));
        }
    }
    // Writes made before a failure are kept, as the script made them.
    state.values = nullptr;
    // Merging here makes the writes visible to the next evaluate() on the same context, as from
    // begin to the script and on to end.
    for (const auto& [name, text] : state.written) context.values.insert(name, text);
    state.written.clear();
    return mapped;
}

// Returns the text produced by the simple call or by end, and nullopt when that is not a string.
// The script's own completion value is not used.
std::expected<std::optional<std::string>, XfaJsError> XfaJsRuntime::execute_acroform_event(std::string_view script,
                                                                                           AcroFormEvent& context) {
    // __af_begin() and __af_end() are called through the object kept at
    // boot: the same functions as the globals (which scripts cannot
    // replace), without compiling a script for each.
    const auto call = [&](std::string_view method) { return engine_->call_kept(ENTRY_SLOT, method, {}); };
    if (auto simple = simple_calculate_call(script)) {
        // One call instead of compiling the script; false when the globals
        // it would use were changed, and then it runs as written below.
        std::vector<eng::In> args{eng::In{std::move(simple->op)}};
        if (auto* names = std::get_if<std::vector<std::string>>(&simple->fields))
            args.emplace_back(std::move(*names));
        else
            args.emplace_back(std::move(std::get<std::string>(simple->fields)));
        auto ran = evaluate(context, [&] { return engine_->call_kept(ENTRY_SLOT, "simple", args); });
        if (!ran) return std::unexpected(ran.error());
        if (auto* text = std::get_if<std::string>(&*ran)) return std::optional<std::string>(std::move(*text));
        // A bool falls through to the full sequence below; other non-string results mean there is
        // no new value.
        if (!std::holds_alternative<bool>(*ran)) return std::optional<std::string>{};
    }
    if (auto begun = evaluate(context, [&] { return call("begin"); }); !begun) return std::unexpected(begun.error());
    std::string wrapped;
    wrapped.reserve(WRAP_BEGIN.size() + script.size() + WRAP_END.size());
    wrapped.append(WRAP_BEGIN).append(script).append(WRAP_END);
    if (auto ran = execute_calculate(wrapped, context); !ran) return std::unexpected(ran.error());
    auto ended = evaluate(context, [&] { return call("end"); });
    if (!ended) return std::unexpected(ended.error());
    if (auto* text = std::get_if<std::string>(&*ended)) return std::optional<std::string>(std::move(*text));
    return std::optional<std::string>{};
}

}  // namespace xfa_js_sandboxed::runtime
