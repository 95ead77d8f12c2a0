/*
 * Sees to it that a call is answered at most once, and with an error when its handler stays
 * silent. The sink is the whole state: a resolver that still holds one owes an answer. The resolve
 * and reject forms build an answer and pass it to `send`, which empties the sink before running
 * it.
 */
#include "folivane_lib/commands/invocation.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "folivane_lib/applog.hpp"

namespace folivane_lib::commands {

Resolver& Resolver::operator=(Resolver&& other) noexcept {
    if (this != &other) {
        // The call on the left side is settled first, as its sink is about to be overwritten.
        if (sink_) reject(fmt::format("internal error: command `{}` gave no answer", command_));
        command_ = std::move(other.command_);
        // The source must end up without a sink, or its destructor would answer the same call
        // again.
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Resolver::~Resolver() {
    if (!sink_) return;
    const std::string text = fmt::format("internal error: command `{}` gave no answer", command_);
    applog(text);
    reject(text);
}

void Resolver::send(Answer answer) {
    if (!sink_) {
        applog(fmt::format("internal error: command `{}` answered twice; the later answer is dropped", command_));
        return;
    }
    // Taken out first: the sink runs once even if it throws.
    AnswerSink sink = std::exchange(sink_, nullptr);
    sink(std::move(answer));
}

void Resolver::resolve_json(std::string json_text) { send(Answer{AnswerKind::Json, std::move(json_text), {}, {}}); }

void Resolver::resolve_bytes(std::vector<std::uint8_t> bytes) {
    send(Answer{AnswerKind::Bytes, {}, std::move(bytes), {}});
}

void Resolver::resolve_bytes(std::vector<std::uint8_t> head, std::vector<std::uint8_t> bytes) {
    send(Answer{AnswerKind::Bytes, {}, std::move(bytes), std::move(head)});
}

// Takes text that is already JSON and sends it unchanged; `reject` below encodes a plain message
// as a JSON string.
void Resolver::reject_json(std::string json_value_text) {
    send(Answer{AnswerKind::Reject, std::move(json_value_text), {}, {}});
}

void Resolver::reject(std::string_view message) {
    // Invalid UTF-8 in a message (a file name, say) must not make the
    // rejection itself fail: it is replaced, never thrown.
    send(Answer{AnswerKind::Reject,
                nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                {},
                {}});
}

Invocation make_invocation(std::string command, Payload payload, std::string window_label,
                           std::shared_ptr<AppHandle> app, AnswerSink sink) {
    // The name is not moved here because the next statement still needs it for the invocation.
    Resolver resolver(command, std::move(sink));
    return Invocation{std::move(command), std::move(payload), std::move(window_label), std::move(app),
                      std::move(resolver)};
}

}  // namespace folivane_lib::commands
