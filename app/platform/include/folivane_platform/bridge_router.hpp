// The one protocol of both transports (the window's own scheme and the
// loopback HTTP bridge), kept free of either so it can be tested and fuzzed
// alone:
//
//   POST /invoke/<percent-encoded command>  body application/json ({} when
//        empty) or application/octet-stream (raw bytes)
//     200 application/json         the compact JSON answer
//     200 application/octet-stream raw bytes
//     400 application/json         the rejection value
//     404 application/json         "Command {name} not found"
//   GET  /<path>                   an asset of the `AssetProvider`
//
// Over HTTP every request must name Host 127.0.0.1:PORT and carry no Origin
// but its own (403 otherwise), command calls need the per-run token in
// "X-Folivane-Token" (401), `GET /events?token=` opens the event stream and,
// with test hooks on, `POST /__test/{emit,dialogs,close}` drive browser tests.
// No CORS header is ever sent. Every answer carries "Cache-Control: no-store".
#pragma once

#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/invoke.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_platform {

struct BridgeRequest {
    std::string method;
    std::string target;  // path with an optional "?query"
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;

    // The first header of that name, compared without letter case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct BridgeResponse {
    int status = 200;
    std::string content_type;
    // The answer's bytes are `head` then `body`: a raw answer's small head
    // travels apart so that its large body is never copied behind it.
    Bytes head;
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
    bool event_stream = false;                                 // HTTP: the caller turns this into the SSE stream

    std::size_t size() const { return head.size() + body.size(); }
};

enum class Transport { Scheme, Http };

struct BridgeConfig {
    Transport transport = Transport::Scheme;
    std::uint16_t port = 0;  // HTTP: the bound port
    std::string token;       // HTTP: lower-case hex
    bool test_hooks = false;
};

class BridgeRouter {
public:
    using Respond = std::function<void(BridgeResponse)>;
    // Runs the command (the transport decides on which thread) and hands its
    // outcome on exactly once.
    using StartInvoke = std::function<void(std::string command, Payload payload, AnswerSlot::Sink sink)>;
    // A test hook ("emit", "dialogs" or "close") with its JSON body.
    using TestHook = std::function<BridgeResponse(const std::string& hook, const nlohmann::json& body)>;

    BridgeRouter(BridgeConfig config, StartInvoke start_invoke, const AssetProvider* assets, TestHook test_hook = {});

    // Answers `request` through `respond`, exactly once, now or later.
    void route(const BridgeRequest& request, const Respond& respond) const;

    const BridgeConfig& config() const { return config_; }

    // The response for a command's outcome.
    static BridgeResponse response_for(const std::string& command, Outcome outcome);
    static BridgeResponse json_response(int status, const nlohmann::json& value);
    static BridgeResponse json_text_response(int status, std::string_view text);

private:
    bool host_and_origin_ok(const BridgeRequest& request) const;
    bool token_ok(std::string_view presented) const;

    BridgeConfig config_;
    StartInvoke start_invoke_;
    const AssetProvider* assets_;
    TestHook test_hook_;
};

// Compares two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace folivane_platform
