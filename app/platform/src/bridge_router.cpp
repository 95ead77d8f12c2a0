/*
 * Turns one bridge request into one response, whichever transport carried it. route() first checks
 * host and origin on HTTP, then picks a branch by path: commands, the event stream, test hooks,
 * and finally static assets. Commands are handed to start_invoke_ with a callback, and
 * response_for() later maps their outcome to a status and body; the other branches respond before
 * route() returns. The token and the origin are checked only on the HTTP transport, and the event
 * stream and test hooks exist only there.
 */
#include "folivane_platform/bridge_router.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace folivane_platform {

namespace {

constexpr std::string_view INVOKE_PREFIX = "/invoke/";
constexpr std::string_view TEST_PREFIX = "/__test/";
constexpr std::string_view HASHED_ASSETS_PREFIX = "/assets/";

// The size test must come first, because this form of std::equal reads as many characters from b
// as a has.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Drops parameters, outer spaces and case, so " Application/JSON; charset=utf-8" becomes
// "application/json". Without a semicolon, find gives npos and substr keeps the whole value.
std::string media_type(std::string_view value) {
    auto semi = value.find(';');
    std::string_view head = value.substr(0, semi);
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front()))) head.remove_prefix(1);
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.remove_suffix(1);
    std::string out(head);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value of `key` in a query string, percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    // The first pair with this key decides, even if its value fails to decode and yields nullopt.
    // Pairs without "=" are passed over, and the key is compared as written, not decoded.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) return percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

BridgeResponse plain_status(int status, std::string_view message) {
    return BridgeRouter::json_response(status, std::string(message));
}

}  // namespace

// Names match without regard to case and the first match wins. The view points into the request's
// own headers, so it must not outlive the request.
std::optional<std::string_view> BridgeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes have to agree
    // first. Two empty strings count as unequal, so an empty configured token matches nothing.
    if (a.size() != b.size() || a.empty()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// assets is a borrowed pointer that must outlive the router; it may be null, in which case asset
// requests get 404.
BridgeRouter::BridgeRouter(BridgeConfig config, StartInvoke start_invoke, const AssetProvider* assets,
                           TestHook test_hook)
    : config_(std::move(config)),
      start_invoke_(std::move(start_invoke)),
      assets_(assets),
      test_hook_(std::move(test_hook)) {}

BridgeResponse BridgeRouter::json_response(int status, const nlohmann::json& value) {
    return json_text_response(status, to_json_text(value));
}

BridgeResponse BridgeRouter::json_text_response(int status, std::string_view text) {
    BridgeResponse r;
    r.status = status;
    r.content_type = "application/json";
    r.body.assign(text.begin(), text.end());
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// Takes the outcome by value so that the head and bytes of a binary answer can be moved into the
// response rather than copied. A rejected command becomes 400 with its own JSON as the body.
BridgeResponse BridgeRouter::response_for(const std::string& command, Outcome outcome) {
    if (outcome.kind == Outcome::Kind::NotFound) return json_response(404, command_not_found(command));
    Answer& a = outcome.answer;
    switch (a.kind) {
        case Answer::Kind::Json:
            return json_text_response(200, a.json);
        case Answer::Kind::Reject:
            return json_text_response(400, a.json);
        case Answer::Kind::Bytes: {
            BridgeResponse r;
            r.content_type = "application/octet-stream";
            r.head = std::move(a.head);
            r.body = std::move(a.bytes);
            r.headers.emplace_back("Cache-Control", "no-store");
            return r;
        }
    }
    return json_response(500, "unknown answer");
}

bool BridgeRouter::token_ok(std::string_view presented) const { return constant_time_equal(presented, config_.token); }

// Host must be present and equal the loopback address with the configured port. Origin may be
// missing, but if present it must be the http origin of that same host.
bool BridgeRouter::host_and_origin_ok(const BridgeRequest& request) const {
    const std::string own_host = "127.0.0.1:" + std::to_string(config_.port);
    auto host = request.header("Host");
    if (!host || *host != own_host) return false;
    auto origin = request.header("Origin");
    return !origin || *origin == "http://" + own_host;
}

void BridgeRouter::route(const BridgeRequest& request, const Respond& respond) const {
    const bool http = config_.transport == Transport::Http;
    if (http && !host_and_origin_ok(request)) return respond(plain_status(403, "forbidden"));

    std::string_view target = request.target;
    // The path ends at the first ? or #, and the query stops before a #: "/events?token=a#b" gives
    // the path "/events" and the query "token=a".
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    std::string_view query;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        query = target.substr(q + 1);
        query = query.substr(0, query.find('#'));
    }

    if (path.starts_with(INVOKE_PREFIX)) {
        if (request.method != "POST") return respond(plain_status(405, "method not allowed"));
        if (http && !token_ok(request.header("X-Folivane-Token").value_or(""))) {
            return respond(plain_status(401, "unauthorized"));
        }
        std::string_view raw_name = path.substr(INVOKE_PREFIX.size());
        auto name = percent_decode(raw_name);
        // There is no decoded name to report here, so the error quotes the raw one.
        if (!name) return respond(json_response(404, command_not_found(raw_name)));

        Payload payload;
        std::string type = media_type(request.header("Content-Type").value_or(""));
        if (type == "application/octet-stream") {
            payload = request.body;
        } else if (type == "application/json" || type.empty()) {
            // A command without arguments may be sent with no body; it then receives an empty
            // object. A missing Content-Type is treated as JSON too.
            if (request.body.empty()) {
                payload = JsonText{"{}"};
            } else {
                // accept() only checks the syntax; the command receives the text exactly as it was
                // sent.
                if (!nlohmann::json::accept(request.body.begin(), request.body.end())) {
                    return respond(plain_status(400, "request body is not valid JSON"));
                }
                payload = JsonText{std::string(request.body.begin(), request.body.end())};
            }
        } else {
            return respond(plain_status(415, "unsupported content type"));
        }
        std::string command = *name;
        // The callback owns copies of respond and command, so it stays valid if the outcome
        // arrives after route() has returned and the request is gone.
        start_invoke_(command, std::move(payload),
                      [respond, command](Outcome outcome) { respond(response_for(command, std::move(outcome))); });
        return;
    }

    if (http && path == "/events") {
        if (request.method != "GET") return respond(plain_status(405, "method not allowed"));
        // The token comes in the query because a browser's EventSource cannot set request headers.
        if (!token_ok(query_value(query, "token").value_or(""))) return respond(plain_status(401, "unauthorized"));
        BridgeResponse r;
        r.content_type = "text/event-stream";
        r.headers.emplace_back("Cache-Control", "no-store");
        r.event_stream = true;
        return respond(std::move(r));
    }

    if (http && path.starts_with(TEST_PREFIX)) {
        std::string hook(path.substr(TEST_PREFIX.size()));
        bool known = hook == "emit" || hook == "dialogs" || hook == "close";
        // Switched-off and unknown hooks answer 404 before the method or token is looked at, just
        // like a path that does not exist.
        if (!config_.test_hooks || !test_hook_ || !known) return respond(plain_status(404, "not found"));
        if (request.method != "POST") return respond(plain_status(405, "method not allowed"));
        if (!token_ok(request.header("X-Folivane-Token").value_or(""))) {
            return respond(plain_status(401, "unauthorized"));
        }
        auto body = request.body.empty()
                        ? nlohmann::json::object()
                        : nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
        if (body.is_discarded()) return respond(plain_status(400, "request body is not valid JSON"));
        return respond(test_hook_(hook, body));
    }

    if (request.method != "GET" && request.method != "HEAD") return respond(plain_status(405, "method not allowed"));
    auto asset = assets_ ? assets_->get(path) : std::nullopt;
    if (!asset) return respond(plain_status(404, "not found"));
    BridgeResponse r;
    r.content_type = asset->content_type;
    r.body = std::move(asset->bytes);
    r.headers = std::move(asset->headers);
    // The build names every file under /assets/ by a hash of its content, so
    // a browser may keep it: a page opened again then loads (and compiles)
    // nothing it already has. The page itself and the unhashed scripts beside
    // it are read afresh every time.
    r.headers.emplace_back("Cache-Control",
                           path.starts_with(HASHED_ASSETS_PREFIX) ? "max-age=31536000, immutable" : "no-store");
    respond(std::move(r));
}

}  // namespace folivane_platform
