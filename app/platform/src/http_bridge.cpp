#include "folivane_platform/http_bridge.hpp"

#include "folivane_platform/main_thread.hpp"
#include "folivane_platform/raw_encoding.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace folivane_platform {

namespace {

constexpr auto KEEP_ALIVE = std::chrono::seconds(15);
constexpr auto STOP_POLL = std::chrono::milliseconds(100);
constexpr std::size_t KEEP_ALIVE_REQUESTS = 10000;

// One answer awaited by a server worker.
struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<BridgeResponse> response;
};

// The event queue of one event-stream client.
struct SseClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> frames;
    bool closed = false;
};

}  // namespace

std::expected<std::string, std::string> make_token() {
    unsigned char raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1) return std::unexpected("no secure random source");
    std::string hex;
    for (unsigned char b : raw) hex += fmt::format("{:02x}", b);
    return hex;
}

struct HttpBridge::Impl {
    HttpBridgeOptions options;
    Dispatch dispatch;
    const AssetProvider* assets;
    EventHub& events;
    BridgeRouter::TestHook test_hook;

    httplib::Server server;
    std::unique_ptr<BridgeRouter> router;
    std::string token;
    std::uint16_t port = 0;
    std::thread thread;
    // Set once the listening thread's loop has ended (or never began).
    std::atomic<bool> listen_ended{false};
    std::atomic<bool> stopping{false};
    // Cleared when the bridge stops: a call it had queued for the main thread
    // and that runs afterwards (the main loop outlives the bridge) finds the
    // bridge gone and does nothing; its caller was answered 503 already.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    std::mutex clients_mutex;
    std::vector<std::shared_ptr<SseClient>> clients;
    int subscription = 0;

    Impl(HttpBridgeOptions o, Dispatch d, const AssetProvider* a, EventHub& e, BridgeRouter::TestHook h)
        : options(o), dispatch(std::move(d)), assets(a), events(e), test_hook(std::move(h)) {}

    // Waits for the response, giving up (503) when the bridge stops.
    BridgeResponse wait(const std::shared_ptr<Pending>& pending) {
        std::unique_lock lock(pending->mutex);
        while (!pending->response) {
            if (stopping) return BridgeRouter::json_response(503, "the program is ending");
            pending->cv.wait_for(lock, STOP_POLL);
        }
        return std::move(*pending->response);
    }

    void start_invoke(std::string command, Payload payload, AnswerSlot::Sink sink) {
        auto shared_sink = std::make_shared<AnswerSlot::Sink>(std::move(sink));
        bool queued = main_thread::post(
            [this, alive = alive, command = std::move(command), payload = std::move(payload), shared_sink]() mutable {
                if (!alive->load()) return;
                // The page in the browser stands in for the window "main".
                invoke(dispatch, std::move(command), std::move(payload), "main", std::move(*shared_sink));
            });
        if (!queued) (*shared_sink)(Outcome{Outcome::Kind::Answered, Answer::reject("the program is ending")});
    }

    void broadcast(const std::string& event, const std::string& payload) {
        std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, payload);
        std::lock_guard lock(clients_mutex);
        for (auto& c : clients) {
            std::lock_guard cl(c->mutex);
            c->frames.push_back(frame);
            c->cv.notify_all();
        }
    }

    void serve_events(httplib::Response& res) {
        auto client = std::make_shared<SseClient>();
        {
            std::lock_guard lock(clients_mutex);
            clients.push_back(client);
        }
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, client](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(client->mutex);
                auto until = std::chrono::steady_clock::now() + KEEP_ALIVE;
                while (client->frames.empty() && !client->closed && !stopping) {
                    if (client->cv.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + STOP_POLL)) ==
                            std::cv_status::timeout &&
                        std::chrono::steady_clock::now() >= until) {
                        break;
                    }
                }
                if (client->closed || stopping) return false;
                std::string out;
                if (client->frames.empty()) {
                    out = ": keep-alive\n\n";
                } else {
                    while (!client->frames.empty()) {
                        out += client->frames.front();
                        client->frames.pop_front();
                    }
                }
                lock.unlock();
                if (!sink.is_writable()) return false;
                return sink.write(out.data(), out.size());
            },
            [this, client](bool) {
                std::lock_guard lock(clients_mutex);
                std::erase(clients, client);
            });
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        BridgeRequest request;
        request.method = req.method;
        request.target = req.target;
        for (const auto& [k, v] : req.headers) request.headers.emplace_back(k, v);
        request.body.assign(req.body.begin(), req.body.end());

        auto pending = std::make_shared<Pending>();
        router->route(request, [pending](BridgeResponse response) {
            std::lock_guard lock(pending->mutex);
            if (pending->response) return;
            pending->response = std::move(response);
            pending->cv.notify_all();
        });
        BridgeResponse response = wait(pending);
        // A large raw answer (a page picture) goes encoded, as over the
        // window's scheme: over loopback the bytes cost little on the wire,
        // but the browser gathers a body of 10-30 MB on the thread that reads
        // it, and the page's decoder fills the same bytes in a few
        // milliseconds. An answer the encoder fails on goes as it is.
        if (auto encoding = raw_encoding_for_request(request);
            encoding && raw_answer_to_encode(response, RAW_ENCODE_MIN_BYTES)) {
            if (auto encoded = encode_raw_answer(response, *encoding)) {
                mark_encoded(response, *encoding);
                response.head.clear();
                response.body = std::move(*encoded);
            }
        }

        res.status = response.status;
        for (const auto& [k, v] : response.headers) {
            // Assets may carry a header meant for the private scheme; the
            // bridge never lets another origin read its answers.
            if (k.size() >= 15 && strncasecmp(k.c_str(), "Access-Control-", 15) == 0) continue;
            res.set_header(k, v);
        }
        if (response.event_stream) {
            serve_events(res);
        } else if (response.size() == 0 || stopping) {
            // While the server stops it drops what a content provider writes,
            // so the answers of calls released by the stop go as plain content.
            std::string content(response.head.begin(), response.head.end());
            content.append(response.body.begin(), response.body.end());
            res.set_content(std::move(content), response.content_type);
        } else {
            // Answers are written from our buffer with their length, which
            // also keeps the library from compressing them: it would brotli
            // every JSON answer at its slowest setting, and over loopback
            // that costs more than the bytes it saves (about half the core's
            // time when the front end reads a document's text page by page).
            // A raw answer's head and body are written one after the other.
            auto answer = std::make_shared<BridgeResponse>(std::move(response));
            res.set_content_provider(answer->size(), answer->content_type,
                                     [answer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         const Bytes& head = answer->head;
                                         const Bytes& part = offset < head.size() ? head : answer->body;
                                         const std::size_t at = offset < head.size() ? offset : offset - head.size();
                                         const std::size_t n = std::min(length, part.size() - at);
                                         return sink.write(reinterpret_cast<const char*>(part.data()) + at, n);
                                     });
        }
    }
};

HttpBridge::HttpBridge(HttpBridgeOptions options, Dispatch dispatch, const AssetProvider* assets, EventHub& events,
                       BridgeRouter::TestHook test_hook)
    : impl_(std::make_unique<Impl>(options, std::move(dispatch), assets, events, std::move(test_hook))) {}

HttpBridge::~HttpBridge() { stop(); }

std::expected<void, std::string> HttpBridge::start() {
    auto token = make_token();
    if (!token) return std::unexpected(token.error());
    impl_->token = *token;

    auto& server = impl_->server;
    server.set_tcp_nodelay(true);
    // The packaged library closes a connection after five requests, so a page
    // calling commands one after another reconnects every fifth call.
    server.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Every request goes through the router, which does its own checks; the
    // handlers are registered per method because bodies are read only for
    // routed requests.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // The packaged library listens with a backlog of 5, compiled in: a page that opens
    // many connections at once (parallel renders) would overflow the accept queue and see
    // resets. Remember the listening socket so its queue can be widened once bound.
    auto listen_fd = std::make_shared<int>(-1);
    server.set_socket_options([listen_fd](int sock) {
        // The library's own options add SO_REUSEPORT, which lets a second
        // bridge listen on the same port: the kernel would then hand each
        // connection to either process, and half the page's calls would
        // meet the other bridge's token. SO_REUSEADDR alone still allows a
        // restart on a port left in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listen_fd = sock;
    });

    int port = 0;
    if (impl_->options.port != 0) {
        if (!server.bind_to_port("127.0.0.1", impl_->options.port)) {
            return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", impl_->options.port));
        }
        port = impl_->options.port;
    } else {
        if (impl_->options.preferred_port != 0 && server.bind_to_port("127.0.0.1", impl_->options.preferred_port))
            port = impl_->options.preferred_port;
        else
            port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) return std::unexpected("cannot listen on 127.0.0.1");
    }
    impl_->port = static_cast<std::uint16_t>(port);
    if (*listen_fd >= 0) ::listen(*listen_fd, SOMAXCONN);

    BridgeConfig config{Transport::Http, impl_->port, impl_->token, impl_->options.test_hooks};
    impl_->router = std::make_unique<BridgeRouter>(
        config,
        [impl = impl_.get()](std::string c, Payload p, AnswerSlot::Sink s) {
            impl->start_invoke(std::move(c), std::move(p), std::move(s));
        },
        impl_->assets, impl_->test_hook);
    impl_->subscription = impl_->events.subscribe(
        [impl = impl_.get()](const std::string& e, const std::string& p) { impl->broadcast(e, p); });
    impl_->thread = std::thread([&server, impl = impl_.get()] {
        server.listen_after_bind();
        impl->listen_ended.store(true);
    });
    return {};
}

void HttpBridge::stop() {
    if (!impl_ || impl_->stopping.exchange(true)) return;
    impl_->alive->store(false);
    if (impl_->subscription) impl_->events.unsubscribe(impl_->subscription);
    // The server ignores a stop that comes before its listening loop has
    // begun, and that loop would then accept for ever and the join below
    // never return (a bridge stopped right after it started: a window
    // closed at once). Wait for the loop to begin, or to have ended.
    if (impl_->thread.joinable()) {
        while (!impl_->server.is_running() && !impl_->listen_ended.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t HttpBridge::port() const { return impl_->port; }

std::uint16_t preferred_bridge_port() { return static_cast<std::uint16_t>(27000 + ::getuid() % 1000); }
const std::string& HttpBridge::token() const { return impl_->token; }
std::string HttpBridge::page_url() const {
    return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->token);
}

}  // namespace folivane_platform
