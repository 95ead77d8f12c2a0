// Events from the core to the pages (web views and event-stream clients) and
// to native listeners. `emit` may be called from any thread; each listener
// decides where it runs (web views hop to the main thread).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_platform {

class EventHub {
public:
    using Listener = std::function<void(const std::string& event, const std::string& payload_json)>;

    int subscribe(Listener listener);
    void unsubscribe(int id);
    // `payload_json` is compact JSON text.
    void emit(std::string_view event, std::string_view payload_json);

private:
    std::mutex mutex_;
    int next_id_ = 1;
    std::vector<std::pair<int, std::shared_ptr<Listener>>> listeners_;
};

// `{"event":name,"payload":value}` as compact JSON; the payload text is
// inserted as it is (it is JSON already).
std::string event_envelope(std::string_view event, std::string_view payload_json);

}  // namespace folivane_platform
