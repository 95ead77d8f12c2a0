/*
 * Carries one command to the dispatcher and at most one outcome back to the sink. `invoke` shares
 * a slot with the resolver inside the message. An answer, a dropped resolver, an exception and the
 * dispatcher's return all report to that slot, which settles under its mutex which of them counts.
 */
#include "folivane_platform/invoke.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace folivane_platform {

bool AnswerSlot::answer(Answer answer) {
    std::unique_lock lock(mutex_);
    if (answered_) return false;
    deliver_locked(lock, Outcome{Outcome::Kind::Answered, std::move(answer)});
    return true;
}

void AnswerSlot::dispatch_returned(bool handled) {
    std::unique_lock lock(mutex_);
    returned_ = true;
    if (answered_) return;
    // An unhandled message is NotFound even when its resolver was already dropped, so this test
    // comes before `dropped_`.
    if (!handled) {
        deliver_locked(lock, Outcome{Outcome::Kind::NotFound, {}});
    } else if (dropped_) {
        deliver_locked(lock, Outcome{Outcome::Kind::Answered, Answer::reject("command ended without an answer")});
    }
}

void AnswerSlot::resolver_dropped() {
    std::unique_lock lock(mutex_);
    if (answered_) return;
    // Before the dispatcher returns, a dropped message may still be an unknown
    // name; the verdict waits for `dispatch_returned`.
    if (!returned_) {
        dropped_ = true;
        return;
    }
    deliver_locked(lock, Outcome{Outcome::Kind::Answered, Answer::reject("command ended without an answer")});
}

void AnswerSlot::deliver_locked(std::unique_lock<std::mutex>& lock, Outcome outcome) {
    answered_ = true;
    // The sink leaves the slot and the lock is released before the call, so a sink that comes back
    // into this slot does not deadlock.
    Sink sink = std::move(sink_);
    sink_ = nullptr;
    lock.unlock();
    if (sink) sink(std::move(outcome));
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

Resolver::~Resolver() { release(); }

void Resolver::release() {
    if (slot_) {
        auto slot = std::move(slot_);
        slot->resolver_dropped();
    }
}

void Resolver::send(Answer answer) {
    if (!slot_) return;
    // Emptying `slot_` first makes a second send a no-op and keeps the destructor from reporting a
    // drop.
    auto slot = std::move(slot_);
    slot->answer(std::move(answer));
}

std::string to_json_text(const nlohmann::json& value) {
    // Invalid UTF-8 becomes the replacement character; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

void invoke(const Dispatch& dispatch, std::string command, Payload payload, std::string window_label,
            AnswerSlot::Sink sink) {
    auto slot = std::make_shared<AnswerSlot>(std::move(sink));
    bool handled = false;
    try {
        handled =
            dispatch(InvokeMessage{std::move(command), std::move(payload), std::move(window_label), Resolver(slot)});
    } catch (const std::exception& e) {
        // Has no effect when the dispatcher answered before it threw.
        slot->answer(Answer::reject(fmt::format("command failed: {}", e.what())));
        handled = true;
    } catch (...) {
        slot->answer(Answer::reject("command failed"));
        handled = true;
    }
    slot->dispatch_returned(handled);
}

}  // namespace folivane_platform
