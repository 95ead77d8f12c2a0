/*
 * Runs a real HttpBridge over loopback sockets, with the HTTP clients on other threads while the
 * test's own thread plays the main thread. An invoke request waits until the main context hands it
 * to the dispatcher, and the resolver's answer then goes back as the HTTP response. A test that
 * expects such an answer must therefore keep the context turning with pump; blocking on the
 * client's future instead would leave the call waiting. The fixture's dispatcher, page and event
 * hub stand in for the program behind the bridge, and further bridges in a test share its page and
 * hub.
 */
#include "folivane_platform/http_bridge.hpp"
#include "folivane_platform/raw_encoding.hpp"

#include "folivane_platform/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

namespace http_bridge_test {

using namespace folivane_platform;

namespace {

// Answers any path with the same two bytes. The CORS header is there on purpose: a test checks
// that the bridge does not pass it on to the client.
class Page final : public AssetProvider {
public:
    std::optional<Asset> get(std::string_view) const override {
        return Asset{{'o', 'k'}, "text/html", {{"Access-Control-Allow-Origin", "*"}}};
    }
};

// Spins the main context on this thread until `f` is ready.
template <typename T>
T pump(std::future<T>& f) {
    // Neither the wait nor the iteration blocks. A blocking iteration could sleep on after the
    // future became ready, since a client thread that finishes does not wake the context.
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    return f.get();
}

class HttpBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any request: the dispatcher's is_main() check compares against the
        // thread adopted here, which is also the one that pumps.
        main_thread::adopt_current_thread();
        bridge = std::make_unique<HttpBridge>(
            HttpBridgeOptions{0, false},
            [this](InvokeMessage m) {
                // Only noted here and asserted by a test at its end. The flag is atomic because a
                // call that broke the rule would write it from another thread.
                if (!main_thread::is_main()) off_main = true;
                if (m.command == "echo") {
                    m.resolver.resolve_json(std::get<JsonText>(m.payload).text);
                    return true;
                }
                if (m.command == "raw") {
                    // The head apart from the body, as a page picture is answered.
                    const auto size = nlohmann::json::parse(std::get<JsonText>(m.payload).text).get<std::size_t>();
                    // The head always adds four bytes, so a requested size of 0 still gives a body
                    // of "head".
                    m.resolver.resolve_bytes({'h', 'e', 'a', 'd'}, Bytes(size, 'b'));
                    return true;
                }
                if (m.command == "later") {
                    // Only the resolver moves to the worker. The dispatcher returns true before
                    // the answer exists, which tells the bridge that the call is taken and will be
                    // answered later.
                    std::thread([r = std::move(m.resolver)]() mutable { r.resolve("from worker"); }).detach();
                    return true;
                }
                return false;
            },
            &page, events);
        ASSERT_TRUE(bridge->start());
    }
    // A test may already have stopped the bridge itself, so stop() has to bear a second call.
    void TearDown() override { bridge->stop(); }

    httplib::Headers auth() const { return {{"X-Folivane-Token", bridge->token()}}; }

    Page page;
    EventHub events;
    std::atomic<bool> off_main{false};
    // Declared last so that it is destroyed first: the bridge holds the page, and its dispatcher
    // writes off_main through the fixture.
    std::unique_ptr<HttpBridge> bridge;
};

}  // namespace

// A bridge listens on its preferred port when that port is free, and on
// the same port again after a restart: the page's origin, and with it what
// the page keeps in its storage, stays the same from one run to the next.
TEST_F(HttpBridgeTest, APreferredPortThatIsFreeIsTakenAgainAfterARestart) {
    std::uint16_t free_port = 0;
    {
        // Lets a bridge find a port and give it up again, since a fixed number could be in use on
        // the machine. The block ends this bridge before the next one asks for the port.
        HttpBridge first(
            HttpBridgeOptions{}, [](InvokeMessage) { return false; }, &page, events);
        ASSERT_TRUE(first.start());
        free_port = first.port();
        first.stop();
    }
    // The second round matters: the port was then last held by a bridge that had asked for it by
    // number.
    for (int run = 0; run < 2; ++run) {
        HttpBridgeOptions options;
        options.preferred_port = free_port;
        HttpBridge again(
            options, [](InvokeMessage) { return false; }, &page, events);
        ASSERT_TRUE(again.start());
        EXPECT_EQ(again.port(), free_port) << "run " << run;
        again.stop();
    }
}

// A second bridge that prefers the port the first one holds listens on
// another: two listeners on one port would share its connections.
TEST_F(HttpBridgeTest, APreferredPortAlreadyHeldIsNotShared) {
    HttpBridgeOptions options;
    options.preferred_port = bridge->port();
    HttpBridge second(
        options, [](InvokeMessage) { return false; }, &page, events);
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.port(), bridge->port());
    // The second bridge's dispatcher takes no command, so a call that landed there could not come
    // back as 200. One call could reach the right listener by luck; twenty make that unlikely.
    for (int i = 0; i < 20; ++i) {
        // A new connection each time: the kernel chooses a listener per connection.
        auto f = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", bridge->port());
            auto res = client.Post("/invoke/echo", auth(), "\"x\"", "application/json");
            return res ? res->status : -1;
        });
        EXPECT_EQ(pump(f), 200) << "call " << i;
    }
    second.stop();
}

TEST_F(HttpBridgeTest, TokenHostAndOriginOverRealSockets) {
    EXPECT_EQ(bridge->token().size(), 64u);
    // The token sits in the fragment, which a browser keeps to itself and does not send with the
    // page request.
    EXPECT_EQ(bridge->page_url(), "http://127.0.0.1:" + std::to_string(bridge->port()) + "/#token=" + bridge->token());
    const std::string own = "127.0.0.1:" + std::to_string(bridge->port());
    struct Case {
        httplib::Headers headers;
        int status;
    };
    // A missing or wrong token gives 401; a right token with a foreign Host or Origin gives 403.
    // "localhost" is refused even with the right port, so the Host must match the address as
    // written, not merely lead to the same machine. An Origin equal to the bridge's own is let
    // through.
    std::vector<Case> cases = {
        {auth(), 200},
        {{}, 401},
        {{{"X-Folivane-Token", std::string(64, '0')}}, 401},
        {{{"X-Folivane-Token", bridge->token()}, {"Host", "localhost:" + std::to_string(bridge->port())}}, 403},
        {{{"X-Folivane-Token", bridge->token()}, {"Host", "evil.test"}}, 403},
        {{{"X-Folivane-Token", bridge->token()}, {"Origin", "http://evil.test"}}, 403},
        {{{"X-Folivane-Token", bridge->token()}, {"Origin", "http://" + own}}, 200},
    };
    for (const auto& c : cases) {
        auto f = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", bridge->port());
            auto res = client.Post("/invoke/echo", c.headers, R"({"n":1})", "application/json");
            return res ? res->status : -1;
        });
        EXPECT_EQ(pump(f), c.status);
    }
    auto f = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", bridge->port());
        auto res = client.Get("/");
        // No answer at all counts as true, so a failed connection fails the check below instead of
        // passing as a missing header.
        return res ? res->has_header("Access-Control-Allow-Origin") : true;
    });
    EXPECT_FALSE(pump(f)) << "no CORS header may leave the bridge";
}

TEST_F(HttpBridgeTest, ConcurrentCallsEachGetTheirOwnAnswerOnTheMainThread) {
    // The answers are gathered on a thread of their own because this thread must pump. If it
    // waited in c.get() itself, the calls would never be dispatched.
    auto f = std::async(std::launch::async, [&] {
        std::vector<std::future<std::string>> calls;
        for (int i = 0; i < 20; ++i) {
            calls.push_back(std::async(std::launch::async, [&, i] {
                httplib::Client client("127.0.0.1", bridge->port());
                const char* name = i % 2 ? "/invoke/later" : "/invoke/echo";
                auto res = client.Post(name, auth(), nlohmann::json{{"i", i}}.dump(), "application/json");
                return res ? std::to_string(res->status) + " " + res->body
                           : "failed: " + httplib::to_string(res.error());
            }));
        }
        std::vector<std::string> out;
        for (auto& c : calls) out.push_back(c.get());
        return out;
    });
    auto answers = pump(f);
    for (int i = 0; i < 20; ++i) {
        // Answers are stored by call index, not by arrival. Call 3 must bring the worker's text
        // and call 4 its own {"i":4}, so a mix-up between connections shows.
        std::string expected = i % 2 ? R"(200 "from worker")" : "200 " + nlohmann::json({{"i", i}}).dump();
        EXPECT_EQ(answers[i], expected);
    }
    // Covers the dispatch of both commands; the "later" answers themselves come from workers and
    // do not touch the flag.
    EXPECT_FALSE(off_main);
}

TEST_F(HttpBridgeTest, EventsReachTheStream) {
    std::promise<std::string> got;
    auto reader = std::thread([&] {
        httplib::Client client("127.0.0.1", bridge->port());
        std::string seen;
        bool done = false;
        client.Get("/events?token=" + bridge->token(), [&](const char* data, size_t len) {
            seen.append(data, len);
            // The text may arrive in pieces, so it is collected until the blank line that ends an
            // event. Returning false then ends the otherwise open request.
            if (!done && seen.find("\n\n") != std::string::npos) {
                done = true;
                got.set_value(seen);
                return false;
            }
            return true;
        });
        // Covers a stream that closes before a whole event came: the waiting test still gets a
        // value. The flag keeps the promise from being set twice, which would throw.
        if (!done) got.set_value(seen);
    });
    // The stream is registered once the request reached the bridge: emit until it arrives.
    auto f = got.get_future();
    // An event sent before the stream is registered does not reach it, hence the repeats. The 20
    // ms wait is also the pause between them, about two seconds in all.
    for (int i = 0; i < 100 && f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i) {
        events.emit("document-history", R"({"canUndo":false})");
    }
    reader.join();
    EXPECT_EQ(f.get(), "event: document-history\ndata: {\"canUndo\":false}\n\n");
}

TEST_F(HttpBridgeTest, StoppingReleasesAWaitingCall) {
    // Nobody runs the main loop: the call waits until the bridge stops.
    auto f = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", bridge->port());
        auto res = client.Post("/invoke/echo", auth(), "{}", "application/json");
        return res ? res->status : -1;
    });
    // Gives the request time to reach the bridge and start waiting; stopping sooner could just
    // refuse the connection, which would give -1.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Has to come before f.get(): with no loop running, the stop is what ends the call.
    bridge->stop();
    EXPECT_EQ(f.get(), 503);
}

TEST_F(HttpBridgeTest, AnswersTravelUncompressedToABrowserThatAcceptsCompression) {
    // Over loopback compression costs far more than it saves; a browser that
    // offers brotli and gzip still gets each answer's own bytes.
    std::string big(200000, 'x');
    for (const std::string& text : {std::string("\"small\""), "\"" + big + "\""}) {
        auto f = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", bridge->port());
            // Without this the client would unpack a compressed body itself, and the comparison of
            // the bytes would not notice the compression.
            client.set_decompress(false);
            auto headers = auth();
            headers.emplace("Accept-Encoding", "gzip, deflate, br");
            auto res = client.Post("/invoke/echo", headers, text, "application/json");
            return res ? std::make_pair(res->get_header_value("Content-Encoding"), res->body)
                       : std::make_pair(std::string("no answer"), std::string());
        });
        auto [encoding, body] = pump(f);
        EXPECT_EQ(encoding, "");
        EXPECT_EQ(body, text);
    }
    auto f = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", bridge->port());
        client.set_decompress(false);
        auto res = client.Get("/", {{"Accept-Encoding", "br"}});
        return res ? res->get_header_value("Content-Encoding") + "|" + res->body : std::string("no answer");
    });
    // No pump is needed here: the page is served without the main loop, unlike an invoke.
    EXPECT_EQ(f.get(), "|ok");
}

// A raw answer's head and body go out one after the other as one body, with
// the length of both, whatever the body's size; a large one goes in the runs
// form only to a request that names it, marked with its encoding and size.
TEST_F(HttpBridgeTest, RawAnswerHeadAndBodyTravelAsOneBody) {
    struct Case {
        std::size_t size;
        const char* accept;  // null: the header is left out
        bool encoded;
    };
    // The row of 1000 names "runs" and still travels plain, because 1004 bytes with the head are
    // too few for the encoded form. Of the large rows, only the one whose list holds "runs" is
    // encoded; "deflate" alone does not count.
    const Case cases[] = {
        {0, nullptr, false},         {1, nullptr, false},   {3 << 20, nullptr, false},
        {3 << 20, "deflate", false}, {1000, "runs", false}, {3 << 20, "runs, deflate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + (c.accept ? c.accept : "(none)"));
        auto f = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", bridge->port());
            auto headers = auth();
            if (c.accept) headers.emplace(folivane_platform::RAW_ACCEPT_ENCODING_HEADER, c.accept);
            auto res = client.Post("/invoke/raw", headers, std::to_string(c.size), "application/json");
            return res ? std::make_optional(*res) : std::nullopt;
        });
        const auto res = pump(f);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
        // The length is that of the bytes sent, so for the encoded row it is the encoded size; the
        // plain size has a header of its own.
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
        const std::string whole = "head" + std::string(c.size, 'b');
        if (!c.encoded) {
            EXPECT_EQ(res->get_header_value("X-Folivane-Encoding"), "");
            EXPECT_EQ(res->body, whole);
            continue;
        }
        EXPECT_EQ(res->get_header_value("X-Folivane-Encoding"), "runs");
        // Counts head and body together: 3145728 + 4 = 3145732.
        EXPECT_EQ(res->get_header_value("X-Folivane-Inflated-Length"), std::to_string(whole.size()));
        const folivane_platform::Bytes bytes(whole.begin(), whole.end());
        // The head is joined to the body before encoding, so the expected pieces are counted from
        // the head's first byte. Encoding the two parts separately could give other bytes.
        const auto expected = folivane_platform::runs_in_pieces(bytes, folivane_platform::RAW_PIECE_BYTES, 1);
        EXPECT_EQ(res->body, std::string(expected.begin(), expected.end()));
        // For 3145732 plain bytes the limit is 31457, which one long repeated byte stays well
        // under.
        EXPECT_LT(res->body.size(), whole.size() / 100);
    }
}

}  // namespace http_bridge_test
