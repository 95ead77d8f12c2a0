// Requests of any shape through the bridge's router: the request line,
// headers and body come from the input, the core is a fake. Every request
// must be answered exactly once, whatever the fake does with its message.
#include "folivane_platform/bridge_router.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using namespace folivane_platform;

namespace {

// The router is configured with this fixed value, and a header value of "$TOKEN" is replaced by
// it, so an input can present the right token without having to guess it.
constexpr const char* TOKEN = "5f4dcc3b5aa765d61d8327deb882cf995f4dcc3b5aa765d61d8327deb882cf99";

// Returns the decoded path as the asset's content, so input bytes reach the response body too. A
// path that does not decode, or decodes to more than 64 bytes, is no asset.
class Assets final : public AssetProvider {
public:
    std::optional<Asset> get(std::string_view path) const override {
        auto decoded = percent_decode(path);
        if (!decoded || decoded->size() > 64) return std::nullopt;
        return Asset{
            Bytes(decoded->begin(), decoded->end()), decoded->ends_with(".js") ? "text/javascript" : "text/html", {}};
    }
};

// Keeps a resolver for "later" so it is answered after the router returned.
std::optional<Resolver> g_later;

// Each command name is one way of treating the resolver: answer, reject, drop, keep for later or
// answer twice. False means that the command is unknown.
bool fake_dispatch(InvokeMessage m) {
    if (m.command == "echo") {
        if (auto* json = std::get_if<JsonText>(&m.payload)) {
            m.resolver.resolve_json(json->text);
        } else {
            m.resolver.resolve_bytes(std::get<Bytes>(m.payload));
        }
        return true;
    }
    if (m.command == "fail") {
        m.resolver.reject("No PDF file open");
        return true;
    }
    if (m.command == "drop") return true;  // handled, but never answered
    if (m.command == "later") {
        g_later = std::move(m.resolver);
        return true;
    }
    if (m.command == "twice") {
        m.resolver.resolve(1);
        // This second answer must not reach the sink, or the count at the end would be two.
        m.resolver.resolve(2);
        return true;
    }
    return false;
}

// Cuts the first line off in and returns it without its newline: "a\nb" returns "a" and leaves
// "b". Without a newline it returns everything and leaves in empty.
std::string_view take_line(std::string_view& in) {
    auto nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

    BridgeRequest request;
    std::string_view line = take_line(in);
    auto space = line.find(' ');
    request.method = std::string(line.substr(0, space));
    // Without a space the whole line is the method and the target is "/".
    request.target = space == std::string_view::npos ? "/" : std::string(line.substr(space + 1));
    while (!in.empty()) {
        std::string_view header = take_line(in);
        // The first empty line ends the headers, and what is left in the input becomes the body.
        if (header.empty()) break;
        auto colon = header.find(':');
        std::string_view value = colon == std::string_view::npos ? std::string_view{} : header.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::string v(value);
        if (v == "$TOKEN") v = TOKEN;
        // A line without a colon becomes a header name with an empty value.
        request.headers.emplace_back(std::string(header.substr(0, colon)), v);
    }
    request.body.assign(in.begin(), in.end());

    Assets assets;
    BridgeConfig config{mode & 1 ? Transport::Http : Transport::Scheme, 4242, TOKEN, (mode & 2) != 0};
    int hooks = 0;
    BridgeRouter router(
        config,
        [](std::string command, Payload payload, AnswerSlot::Sink sink) {
            invoke(fake_dispatch, std::move(command), std::move(payload), "fuzz", std::move(sink));
        },
        &assets,
        [&hooks](const std::string&, const nlohmann::json&) {
            ++hooks;
            return BridgeRouter::json_response(200, nullptr);
        });

    int answers = 0;
    router.route(request, [&answers](BridgeResponse r) {
        ++answers;
        if (r.status < 200 || r.status > 599) std::abort();
    });
    // The late answer must come before the count is checked. The reset matters as well: g_later
    // outlives this run, while its sink may lead to the local answers.
    if (g_later) {
        g_later->resolve("late");
        g_later.reset();
    }
    // Both a request left unanswered and one answered twice fail here.
    if (answers != 1) std::abort();
    return 0;
}
