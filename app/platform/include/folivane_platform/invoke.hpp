// One invoke message from the page to the core, and the once-only resolver
// that carries its single answer back.
//
// The platform layer knows nothing of the command table: it hands each
// message to a `Dispatch` function and turns the answer into a transport
// response. The same message shape serves the custom scheme inside the
// window and the loopback HTTP bridge.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace folivane_platform {

using Bytes = std::vector<std::uint8_t>;

// A well-formed JSON text, passed on as it came.
struct JsonText {
    std::string text;
};

// The argument value: JSON (an empty request body is `{}`) or raw bytes.
using Payload = std::variant<JsonText, Bytes>;

// Compact JSON text of `value`; bytes that are not UTF-8 are replaced.
std::string to_json_text(const nlohmann::json& value);

// The one answer of a command.
struct Answer {
    enum class Kind { Json, Bytes, Reject };
    Kind kind = Kind::Json;
    std::string json;  // Json and Reject: compact JSON text
    Bytes bytes;       // Bytes: the body
    Bytes head;        // Bytes: sent before the body, kept apart so the body is never copied behind it

    static Answer json_text(std::string text) { return Answer{Kind::Json, std::move(text), {}, {}}; }
    static Answer raw(Bytes b, Bytes head = {}) { return Answer{Kind::Bytes, {}, std::move(b), std::move(head)}; }
    static Answer reject_text(std::string text) { return Answer{Kind::Reject, std::move(text), {}, {}}; }
    static Answer reject(const nlohmann::json& v) { return reject_text(to_json_text(v)); }
};

// What the transport receives once the command has answered, or once it is
// known that no handler took the message.
struct Outcome {
    enum class Kind { Answered, NotFound };
    Kind kind = Kind::Answered;
    Answer answer;
};

// Shared between a resolver and the transport that made it. The first answer
// wins; later ones are ignored, so a transport sees exactly one outcome.
class AnswerSlot {
public:
    using Sink = std::function<void(Outcome)>;
    explicit AnswerSlot(Sink sink) : sink_(std::move(sink)) {}

    // Delivers `answer` unless one was delivered already; true when it was this one.
    bool answer(Answer answer);
    // Called by the transport once the dispatcher has returned.
    void dispatch_returned(bool handled);
    // Called when the last resolver for this slot goes away.
    void resolver_dropped();

private:
    void deliver_locked(std::unique_lock<std::mutex>& lock, Outcome outcome);

    std::mutex mutex_;
    Sink sink_;
    bool answered_ = false;
    bool returned_ = false;
    bool dropped_ = false;
};

// The one-shot answer channel of a message. Move-only. A resolver dropped
// without answering rejects the call, so the page's promise never hangs.
class Resolver {
public:
    Resolver() = default;
    explicit Resolver(std::shared_ptr<AnswerSlot> slot) : slot_(std::move(slot)) {}
    Resolver(Resolver&&) noexcept = default;
    Resolver& operator=(Resolver&& other) noexcept;
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;
    ~Resolver();

    void resolve(const nlohmann::json& value) { send(Answer::json_text(to_json_text(value))); }
    void resolve_json(std::string text) { send(Answer::json_text(std::move(text))); }
    void resolve_bytes(Bytes bytes) { send(Answer::raw(std::move(bytes))); }
    // Answers `head` followed by `bytes` without joining them.
    void resolve_bytes(Bytes head, Bytes bytes) { send(Answer::raw(std::move(bytes), std::move(head))); }
    void reject(const nlohmann::json& value) { send(Answer::reject(value)); }
    void reject_json(std::string text) { send(Answer::reject_text(std::move(text))); }
    void send(Answer answer);

    bool valid() const { return slot_ != nullptr; }

private:
    void release();
    std::shared_ptr<AnswerSlot> slot_;
};

struct InvokeMessage {
    std::string command;
    Payload payload;
    std::string window_label;  // the calling window; "main" for the loopback bridge too
    Resolver resolver;
};

// Takes one message; answers "handled" when a handler took it (the answer may
// come later, from any thread), "not handled" for an unknown name.
using Dispatch = std::function<bool(InvokeMessage)>;

// The rejection text for an unregistered name.
std::string command_not_found(std::string_view name);

// Runs `dispatch` on the calling thread with a fresh slot whose outcome goes to
// `sink` (exactly once; possibly later and on another thread).
void invoke(const Dispatch& dispatch, std::string command, Payload payload, std::string window_label,
            AnswerSlot::Sink sink);

}  // namespace folivane_platform
