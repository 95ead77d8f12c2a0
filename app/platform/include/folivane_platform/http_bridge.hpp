// The loopback HTTP bridge for browser tests and headless use: the page's
// protocol over HTTP on 127.0.0.1 with a per-run token. Handlers run on the
// server's worker threads; every command call is posted to the main thread
// and the worker waits for its answer.
#pragma once

#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/bridge_router.hpp"
#include "folivane_platform/event_hub.hpp"
#include "folivane_platform/invoke.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace folivane_platform {

struct HttpBridgeOptions {
    std::uint16_t port = 0;  // 0: the preferred port, else a free one
    bool test_hooks = false;
    // Tried first when no port is given: the page's origin (and with it what
    // the page keeps in its local storage: recent files, settings, the page
    // of each file) stays the same from one start to the next. 0: none.
    std::uint16_t preferred_port = 0;
};

// The preferred port of this user: one port per user id, below the range
// the system hands out for outgoing connections.
std::uint16_t preferred_bridge_port();

class HttpBridge {
public:
    HttpBridge(HttpBridgeOptions options, Dispatch dispatch, const AssetProvider* assets, EventHub& events,
               BridgeRouter::TestHook test_hook = {});
    ~HttpBridge();
    HttpBridge(const HttpBridge&) = delete;
    HttpBridge& operator=(const HttpBridge&) = delete;

    // Binds 127.0.0.1 and starts serving on a thread of its own.
    std::expected<void, std::string> start();
    // Stops serving; waiting workers are released. Idempotent.
    void stop();

    std::uint16_t port() const;
    const std::string& token() const;
    // "http://127.0.0.1:PORT/#token=<hex>"
    std::string page_url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// 256 random bits as 64 lower-case hex digits.
std::expected<std::string, std::string> make_token();

}  // namespace folivane_platform
