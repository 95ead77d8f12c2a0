// The variables scripts and data items of a form, registered with the
// prelude each time the runtime receives the form: each script becomes a
// frozen namespace of the names it declares, each data item a text holder.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <variant>

#include "folivane_support/log.hpp"
#include "pdf_xfa/js_runtime/regex_guard.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/xfa_prelude.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {
namespace {

constexpr std::string_view VARIABLES_LOG = "pdf_xfa::js_runtime::sandbox_backend";
namespace veng = xfa_js_sandboxed::engine;

// Bytes outside ASCII count as identifier characters: a name in another
// script stays one name, and the structure of strings and comments is kept.
bool variables_ident_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}
bool variables_space_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string variables_without_comments(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '"' || c == '\'') {
            out.push_back(c);
            ++i;
            while (i < body.size()) {
                // A backslash and the byte after it are copied as a pair; otherwise the escaped
                // quote in 'it\'s' would end the string early.
                if (body[i] == '\\' && i + 1 < body.size()) {
                    out.append(body.substr(i, 2));
                    i += 2;
                    continue;
                }
                out.push_back(body[i]);
                // The string ends at the same kind of quote that opened it. An unterminated one
                // runs to the end of the text.
                if (body[i++] == c) break;
            }
            continue;
        }
        if (c == '/' && i + 1 < body.size() && body[i + 1] == '*') {
            const auto end = body.find("*/", i + 2);
            i = end == std::string_view::npos ? body.size() : end + 2;
            continue;
        }
        if (c == '/' && i + 1 < body.size() && body[i + 1] == '/') {
            // The newline itself is kept, so the code on the next line stays separated from what
            // stood before the comment.
            const auto end = body.find('\n', i + 2);
            i = end == std::string_view::npos ? body.size() : end;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace

// Finds names by searching the text for declaration words, not by parsing it. Each word gets its
// own pass, so the names come grouped by word and not in source order: "function f() {} var a =
// 1;" gives a, then f. A repeated name is listed once, at its first place.
std::vector<std::string> declared_names(std::string_view body) {
    const std::string text = variables_without_comments(body);
    std::vector<std::string> names;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (const std::string_view word : {"var", "let", "const", "function"}) {
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            std::size_t i = at + word.size();
            // The word must stand alone: "myvar x" fails here for the byte before it, and
            // "variable" fails the next test for lacking a space after it.
            if (at > 0 && variables_ident_byte(byte(at - 1))) continue;
            if (i >= text.size() || !variables_space_byte(byte(i))) continue;
            while (i < text.size() && variables_space_byte(byte(i))) ++i;
            const std::size_t from = i;
            while (i < text.size() && variables_ident_byte(byte(i))) ++i;
            // Drops a declaration with no plain name, such as "const {a}" or an anonymous
            // "function (x)", and anything that starts with a digit.
            if (i == from || (text[from] >= '0' && text[from] <= '9')) continue;
            std::string name = text.substr(from, i - from);
            if (word == "function") {
                while (i < text.size() && variables_space_byte(byte(i))) ++i;
                // A function name counts when a parenthesis follows it, which keeps out prose such
                // as "function name" inside a string.
                if (i >= text.size() || text[i] != '(') continue;
            }
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

// Registers one script under the same guard and time budget as execute_script(). An error is
// returned for the caller to count and log. When the prelude answers but not with true, the
// failure is counted and logged here and nullopt comes back, so one failure is not counted twice.
std::optional<SandboxError> SandboxedRuntime::register_variables_script(const std::string& name,
                                                                        const std::string& body,
                                                                        const std::optional<std::string>& subform,
                                                                        bool unique) {
    if (body.size() > MAX_VARIABLES_SCRIPT_BYTES) return SandboxError(sandbox_error::BodyTooLarge{});
    // The body is checked like an event script, before the engine sees any of it.
    if (auto reason = regex_guard::scan_script_for_redos(body))
        return SandboxError(sandbox_error::RegexRejected{std::move(*reason)});
    std::vector<veng::In> args;
    args.emplace_back(name);
    args.emplace_back(body);
    args.emplace_back(declared_names(body));
    args.emplace_back(subform.value_or(""));
    args.emplace_back(unique);
    deadline_start_ = std::chrono::steady_clock::now();
    // The budget applies to each script by itself, so a form with many scripts can take many
    // budgets to register.
    engine_->set_guard(veng::Guard{nullptr, *deadline_start_ + budget_});
    std::optional<std::expected<veng::Out, veng::CallFailure>> answer;
    bool panicked = false;
    try {
        answer = engine_->call_kept(BRIDGE_SLOT, "setVariablesScript", args);
        if (!*answer && std::holds_alternative<veng::PanicCaptured>(answer->error())) panicked = true;
    } catch (...) {
        panicked = true;
    }
    const auto elapsed = std::chrono::steady_clock::now() - *deadline_start_;
    const bool timed_out = elapsed >= budget_;
    const SandboxError overrun = classify_timeout_or_walltime(elapsed, budget_, walltime_multiplier_);
    // Cleared before the returns below, so this script's deadline does not bind the next one's
    // call.
    engine_->set_guard(veng::Guard{});
    if (panicked)
        return SandboxError(sandbox_error::PanicCaptured{fmt::format("panic registering variables-script `{}`", name)});
    if (*answer) {
        // The answer may hold another type than bool; get_if then yields null, and that counts as
        // a failed registration.
        const auto* yes = std::get_if<bool>(&**answer);
        if (yes && *yes) {
            bump(metadata_.script_objects_registered);
            if (unique) bump(metadata_.som_subform_scripts_exposed);
        } else {
            bump(metadata_.script_objects_register_failed);
            folivane_support::log::debug(VARIABLES_LOG, "D-\u03b9 register `{}` returned false (JS eval failed)", name);
        }
        return std::nullopt;
    }
    const auto& fail = std::get<veng::Fail>(answer->error());
    // As in execute_script(), any failure past the budget is reported as the overrun.
    if (fail.kind == veng::Fail::Kind::Limit || timed_out) return overrun;
    return SandboxError(
        sandbox_error::ScriptError{fmt::format("variables-script `{}` register: {}", name, veng::debug_text(fail))});
}

// Registers scripts first and data items second. A failure is logged and counted but does not stop
// the loop, so one broken script leaves the others usable.
void SandboxedRuntime::register_variables(const FormTree& form) {
    // 1: counts of the subform-scoped names.
    bump(metadata_.variables_scripts_collected, form.variables_scripts.size());
    std::map<std::string, std::uint64_t> counts;
    // Names are counted over the subform-scoped scripts alone; a form-level script of the same
    // name does not make one ambiguous.
    for (const auto& [subform, name, body] : form.variables_scripts)
        if (subform) ++counts[name];
    // Counts ambiguous names, not scripts: a name used in three subforms adds one.
    for (const auto& [name, count] : counts)
        if (count > 1) bump(metadata_.som_lookup_ambiguous);
    // 2: the scripts.
    for (const auto& [subform, name, body] : form.variables_scripts) {
        bool unique = false;
        if (subform) {
            bump(metadata_.script_objects_subform_scoped);
            // With "calc" in two subforms the count is 2 and neither script is unique; a name
            // found in a single subform is passed on as unique. The first loop has to finish
            // before this test means anything.
            unique = counts[name] == 1;
        }
        // A failed boot is tried again for each script, and each script that meets the failure is
        // counted as failed.
        if (bindings_registered_check()) {
            bump(metadata_.script_objects_register_failed);
            folivane_support::log::debug(VARIABLES_LOG, "D-\u03b9 register `{}` returned false (JS eval failed)", name);
            continue;
        }
        if (auto failed = register_variables_script(name, body, subform, unique)) {
            bump(metadata_.script_objects_register_failed);
            folivane_support::log::debug(VARIABLES_LOG, "D-\u03b9 register `{}` failed: {}", name, failed->debug());
        }
    }
    // 4: the data items.
    bump(metadata_.variables_data_items_collected, form.variables_texts.size());
    for (const auto& [subform, name, initial] : form.variables_texts) {
        if (bindings_registered_check()) {
            bump(metadata_.script_objects_registered);
            continue;
        }
        std::optional<SandboxError> failed;
        // Data items carry text and no code, so they skip the size and regex checks and set no
        // guard of their own. A returned failure and a thrown one end in the same count and log
        // line.
        try {
            auto answer = engine_->call_kept(
                BRIDGE_SLOT, "setVariablesDataItem",
                {veng::In{std::string(name)}, veng::In{std::string(initial)}, veng::In{subform.value_or("")}});
            if (answer)
                bump(metadata_.script_objects_registered);
            else if (const auto* f = std::get_if<veng::Fail>(&answer.error()))
                failed = SandboxError(sandbox_error::ScriptError{
                    fmt::format("variables data item `{}` register: {}", name, veng::debug_text(*f))});
            else
                failed = SandboxError(
                    sandbox_error::PanicCaptured{fmt::format("panic registering variables data item `{}`", name)});
        } catch (...) {
            failed = SandboxError(
                sandbox_error::PanicCaptured{fmt::format("panic registering variables data item `{}`", name)});
        }
        if (failed) {
            bump(metadata_.script_objects_register_failed);
            folivane_support::log::debug(VARIABLES_LOG, "W3-D register data item `{}` failed: {}", name,
                                         failed->debug());
        }
    }
}

}  // namespace pdf_xfa::js_runtime::sandbox_backend
