/*
 * Passes named events with JSON payloads to subscribed listeners, and wraps an event as one JSON
 * object.
 */
#include "folivane_platform/event_hub.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace folivane_platform {

int EventHub::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    int id = next_id_++;
    // Shared ownership keeps a listener alive while emit() runs it, even if it unsubscribes itself
    // meanwhile.
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void EventHub::unsubscribe(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
    std::vector<std::shared_ptr<Listener>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : listeners_) targets.push_back(entry.second);
    }
    // Listeners run outside the lock so one may unsubscribe from inside.
    std::string name(event), payload(payload_json);
    for (const auto& listener : targets) (*listener)(name, payload);
}

std::string event_envelope(std::string_view event, std::string_view payload_json) {
    std::string out = R"({"event":)";
    // Invalid UTF-8 in the name is replaced instead of making dump() throw.
    out += nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += R"(,"payload":)";
    // The payload is inserted unparsed, so it must already be valid JSON; an empty one becomes
    // null.
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += '}';
    return out;
}

}  // namespace folivane_platform
