// One call of a named command from a page: its name, its payload, the
// window that sent it, the application handle and the one-shot resolver that
// carries the answer back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/commands/args.hpp"

namespace folivane_lib::commands {

enum class AnswerKind : std::uint8_t {
    Json,    // `json` holds the answer as compact JSON text
    Bytes,   // `head` then `bytes` are the answer's body
    Reject,  // `json` holds the rejection value as JSON text
};

struct Answer {
    AnswerKind kind = AnswerKind::Reject;
    std::string json;
    std::vector<std::uint8_t> bytes;
    // Bytes: sent before `bytes` and kept apart from them, so that a large
    // body (a page's pixels) is never copied behind a small header.
    std::vector<std::uint8_t> head;
};

// A Bytes answer's head and bytes in one buffer (a copy, for tools and tests).
inline std::vector<std::uint8_t> joined_bytes(const Answer& answer) {
    std::vector<std::uint8_t> all = answer.head;
    all.insert(all.end(), answer.bytes.begin(), answer.bytes.end());
    return all;
}

// Receives the answer; called exactly once, on whichever thread answers.
using AnswerSink = std::move_only_function<void(Answer)>;

// The answer channel of one invocation. It answers exactly once: later
// answers are ignored (and logged), and a resolver destroyed unanswered
// rejects with "internal error: command `{name}` gave no answer" (logged),
// so no promise in the page waits for ever.
class Resolver {
public:
    Resolver() = default;
    Resolver(std::string command, AnswerSink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
    Resolver(Resolver&& other) noexcept
        : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}
    Resolver& operator=(Resolver&& other) noexcept;
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;
    ~Resolver();

    void resolve_json(std::string json_text);
    void resolve_bytes(std::vector<std::uint8_t> bytes);
    // Answers `head` followed by `bytes` without joining them.
    void resolve_bytes(std::vector<std::uint8_t> head, std::vector<std::uint8_t> bytes);
    // The rejection value given as JSON text (an object for open errors).
    void reject_json(std::string json_value_text);
    // The usual rejection: the one-line message as a JSON string.
    void reject(std::string_view message);

    // Whether an answer has been given (or there is nowhere to send one).
    bool answered() const { return !sink_; }
    const std::string& command() const { return command_; }

private:
    void send(Answer answer);

    std::string command_;
    AnswerSink sink_;
};

struct Invocation {
    std::string command;
    Payload payload;
    // The label of the calling window ("main", "main-recovery", …).
    std::string window_label;
    std::shared_ptr<AppHandle> app;
    Resolver resolver;
};

// Builds an invocation whose resolver hands the answer to `sink`.
Invocation make_invocation(std::string command, Payload payload, std::string window_label,
                           std::shared_ptr<AppHandle> app, AnswerSink sink);

}  // namespace folivane_lib::commands
