/*
 * Runs requests through a real BridgeRouter whose surroundings are fakes: one small asset set, a
 * dispatcher with three commands and a hook handler that records names. Harness ties these
 * together, and its send() turns the router's callback into a return value. The tests then compare
 * status, content type, body and headers for commands, header checks, events, test hooks and
 * assets, over the HTTP and scheme transports. Requests are built in memory, so no socket is
 * opened.
 */
#include "folivane_platform/bridge_router.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

namespace bridge_router_test {

using namespace folivane_platform;

namespace {

// 64 hex digits starting with 0, so a test that swaps the first digit for f gets a wrong token of
// the right length.
constexpr const char* TOKEN = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class OneAsset final : public AssetProvider {
public:
    // Paths are compared whole, so a query string left on the path would miss. The script carries
    // no headers of its own, which means a Cache-Control seen on it was added by the router.
    std::optional<Asset> get(std::string_view path) const override {
        if (path == "/assets/start-DS1-e6B_.js") return Asset{{'1'}, "text/javascript", {}};
        if (path != "/index.html" && path != "/") return std::nullopt;
        return Asset{{'<', 'p', '>'}, "text/html", {{"Content-Security-Policy", "default-src 'self'"}}};
    }
};

// A fake core: "echo" answers its payload, "fail" rejects, "raw" answers
// bytes, anything else is unknown.
bool fake_dispatch(InvokeMessage m) {
    // Each known command answers through the resolver and returns true. An unknown one must return
    // false with the resolver untouched, which the tests expect to end as a 404 naming the
    // command.
    if (m.command == "echo") {
        if (auto* json = std::get_if<JsonText>(&m.payload)) {
            m.resolver.resolve(nlohmann::json::parse(json->text));
        } else {
            // A payload that is not JSON text is taken as bytes and only its length comes back:
            // the body abcd gives {"bytes":4}.
            m.resolver.resolve(nlohmann::json{{"bytes", std::get<Bytes>(m.payload).size()}});
        }
        return true;
    }
    if (m.command == "fail") {
        m.resolver.reject("No PDF file open");
        return true;
    }
    if (m.command == "raw") {
        m.resolver.resolve_bytes({0, 255, 7});
        return true;
    }
    return false;
}

// The router holds a pointer to assets and a callback that captures this, so a Harness must stay
// where it was built. Both assets and hooks are declared before router, so they exist before it
// and outlive it.
struct Harness {
    OneAsset assets;
    std::vector<std::string> hooks;
    BridgeRouter router;

    explicit Harness(Transport t, bool test_hooks = false)
        : router(
              BridgeConfig{t, 4242, TOKEN, test_hooks},
              [](std::string c, Payload p, AnswerSlot::Sink s) {
                  invoke(fake_dispatch, std::move(c), std::move(p), "t", std::move(s));
              },
              &assets,
              [this](const std::string& hook, const nlohmann::json&) {
                  hooks.push_back(hook);
                  return BridgeRouter::json_response(200, nullptr);
              }) {}

    BridgeResponse send(BridgeRequest request) {
        int answers = 0;
        BridgeResponse out;
        // The callback writes to locals of send(), so the router has to answer before route()
        // returns. The counter catches a missing answer as well as a second one, which would
        // otherwise overwrite the first unnoticed.
        router.route(request, [&](BridgeResponse r) {
            ++answers;
            out = std::move(r);
        });
        EXPECT_EQ(answers, 1) << request.method << " " << request.target;
        return out;
    }
};

BridgeRequest http_post(std::string target, std::string body, std::string type = "application/json") {
    BridgeRequest r;
    r.method = "POST";
    r.target = std::move(target);
    // The token is the second header; the hook test removes it by that position.
    r.headers = {{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", TOKEN}, {"Content-Type", std::move(type)}};
    r.body.assign(body.begin(), body.end());
    return r;
}

std::string text(const BridgeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Name and value must match exactly, including case; one matching pair is enough.
bool has_header(const BridgeResponse& r, std::string_view name, std::string_view value) {
    for (const auto& [k, v] : r.headers) {
        if (k == name && v == value) return true;
    }
    return false;
}

}  // namespace

TEST(BridgeRouter, InvokeAnswersByKind) {
    struct Case {
        std::string target, body, type;
        int status;
        std::string content_type, answer;
    };
    // %65 decodes to e, so /invoke/%65cho reaches echo, while the malformed %zz stays as written
    // in the error. An empty body counts as {}, with or without a content type. The raw answer
    // gives its length explicitly because a C string would end at its leading zero byte.
    const Case cases[] = {
        {"/invoke/echo", R"({"a": [1, 2]})", "application/json", 200, "application/json", R"({"a":[1,2]})"},
        {"/invoke/echo", "", "application/json", 200, "application/json", "{}"},
        {"/invoke/echo", "", "", 200, "application/json", "{}"},
        {"/invoke/echo", "abcd", "application/octet-stream", 200, "application/json", R"({"bytes":4})"},
        {"/invoke/%65cho", "{}", "application/json; charset=utf-8", 200, "application/json", "{}"},
        {"/invoke/fail", "{}", "application/json", 400, "application/json", R"("No PDF file open")"},
        {"/invoke/raw", "{}", "application/json", 200, "application/octet-stream", std::string("\0\xff\x07", 3)},
        {"/invoke/nope", "{}", "application/json", 404, "application/json", R"("Command nope not found")"},
        {"/invoke/Echo", "{}", "application/json", 404, "application/json", R"("Command Echo not found")"},
        {"/invoke/a%20b", "{}", "application/json", 404, "application/json", R"("Command a b not found")"},
        {"/invoke/%zz", "{}", "application/json", 404, "application/json", R"("Command %zz not found")"},
        {"/invoke/echo", "{oops", "application/json", 400, "application/json", R"("request body is not valid JSON")"},
        {"/invoke/echo", "x", "text/plain", 415, "application/json", R"("unsupported content type")"},
    };
    // The same table runs over both transports, so command answers must not depend on which one is
    // used.
    for (Transport t : {Transport::Http, Transport::Scheme}) {
        Harness h(t);
        for (const auto& c : cases) {
            auto r = h.send(http_post(c.target, c.body, c.type));
            EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
            EXPECT_EQ(r.content_type, c.content_type) << c.target;
            EXPECT_EQ(text(r), c.answer) << c.target;
            EXPECT_TRUE(has_header(r, "Cache-Control", "no-store")) << c.target;
        }
    }
}

TEST(BridgeRouter, HttpPinsHostOriginAndToken) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // A bad Host or Origin gives 403 even with the right token; 401 means the host passed but the
    // token is absent or wrong. Header names match in any case, and a missing Origin is accepted.
    const Case cases[] = {
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", TOKEN}}, 200},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", TOKEN}, {"Origin", "http://127.0.0.1:4242"}}, 200},
        {{{"host", "127.0.0.1:4242"}, {"x-folivane-token", TOKEN}}, 200},
        {{{"Host", "127.0.0.1:4242"}}, 401},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", std::string(TOKEN).replace(0, 1, "f")}}, 401},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", ""}}, 401},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", std::string(TOKEN) + "0"}}, 401},
        {{{"Host", "localhost:4242"}, {"X-Folivane-Token", TOKEN}}, 403},
        {{{"Host", "evil.test"}, {"X-Folivane-Token", TOKEN}}, 403},
        {{{"Host", "127.0.0.1:4243"}, {"X-Folivane-Token", TOKEN}}, 403},
        {{{"X-Folivane-Token", TOKEN}}, 403},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", TOKEN}, {"Origin", "http://evil.test"}}, 403},
        {{{"Host", "127.0.0.1:4242"}, {"X-Folivane-Token", TOKEN}, {"Origin", "null"}}, 403},
    };
    Harness h(Transport::Http);
    for (const auto& c : cases) {
        BridgeRequest r = http_post("/invoke/echo", "{}");
        // Replaces the whole list, Content-Type included, so the accepted cases also show that a
        // JSON body needs no declared type.
        r.headers = c.headers;
        auto answer = h.send(r);
        // One-header cases have no second entry to print.
        EXPECT_EQ(answer.status, c.status) << (c.headers.size() > 1 ? c.headers[1].second : "");
        for (const auto& [k, v] : answer.headers) EXPECT_FALSE(k.starts_with("Access-Control")) << k;
    }
    // Assets need no token, but the Host check holds for them too.
    BridgeRequest get{"GET", "/index.html", {{"Host", "127.0.0.1:4242"}}, {}};
    EXPECT_EQ(h.send(get).status, 200);
    get.headers = {{"Host", "localhost:4242"}};
    EXPECT_EQ(h.send(get).status, 403);
}

TEST(BridgeRouter, EventStreamAndTestHooks) {
    Harness plain(Transport::Http, false);
    // Here the token travels in the query, and the request has no X-Folivane-Token header.
    BridgeRequest events{"GET", std::string("/events?token=") + TOKEN, {{"Host", "127.0.0.1:4242"}}, {}};
    auto r = plain.send(events);
    EXPECT_TRUE(r.event_stream);
    EXPECT_EQ(r.content_type, "text/event-stream");
    events.target = "/events?token=wrong";
    EXPECT_EQ(plain.send(events).status, 401);
    events.target = "/events";
    EXPECT_EQ(plain.send(events).status, 401);

    // Without the switch the hooks do not exist.
    EXPECT_EQ(plain.send(http_post("/__test/emit", "{}")).status, 404);

    Harness hooked(Transport::Http, true);
    EXPECT_EQ(hooked.send(http_post("/__test/emit", R"({"event":"x","payload":1})")).status, 200);
    EXPECT_EQ(hooked.send(http_post("/__test/nothing", "{}")).status, 404);
    auto no_token = http_post("/__test/close", "{}");
    no_token.headers.erase(no_token.headers.begin() + 1);
    EXPECT_EQ(hooked.send(no_token).status, 401);
    // Only emit was recorded: the unknown hook and the request without a token were turned away
    // before reaching the handler. The name arrives without its /__test/ prefix.
    EXPECT_EQ(hooked.hooks, std::vector<std::string>{"emit"});

    // The scheme has neither events nor hooks: those paths are assets there.
    Harness scheme(Transport::Scheme, true);
    // Hooks are switched on here, yet the POST is refused as a wrong method for an asset.
    EXPECT_EQ(scheme.send(http_post("/__test/emit", "{}")).status, 405);
}

TEST(BridgeRouter, AssetsAndMethods) {
    Harness h(Transport::Scheme);
    // The 200 shows that ?x=1 is cut off before the lookup.
    auto page = h.send(BridgeRequest{"GET", "/index.html?x=1", {}, {}});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_TRUE(has_header(page, "Content-Security-Policy", "default-src 'self'"));
    // The page is read afresh each time; a file named by its content's hash
    // may be kept by the browser.
    EXPECT_TRUE(has_header(page, "Cache-Control", "no-store"));
    auto script = h.send(BridgeRequest{"GET", "/assets/start-DS1-e6B_.js", {}, {}});
    EXPECT_EQ(script.status, 200);
    EXPECT_TRUE(has_header(script, "Cache-Control", "max-age=31536000, immutable"));
    EXPECT_EQ(h.send(BridgeRequest{"GET", "/missing.js", {}, {}}).status, 404);
    EXPECT_EQ(h.send(BridgeRequest{"DELETE", "/index.html", {}, {}}).status, 405);
    // A GET on a command path is a wrong method, not a missing asset, hence 405 instead of 404.
    EXPECT_EQ(h.send(BridgeRequest{"GET", "/invoke/echo", {}, {}}).status, 405);
}

}  // namespace bridge_router_test
