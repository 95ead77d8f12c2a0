// Where the page's files come from. The window's scheme and the loopback
// bridge both answer GET requests from one `AssetProvider`, which the program
// supplies (the application context's: the embedded front end, or a folder
// with `--frontend-dir`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_platform {

struct Asset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
    // Further response headers, e.g. "Content-Security-Policy" for a page.
    std::vector<std::pair<std::string, std::string>> headers;
};

class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    // `path` is the request's URL path as it arrived: leading "/", still
    // percent-encoded, without query or fragment. Nothing means "no such
    // asset"; the transport then answers 404.
    virtual std::optional<Asset> get(std::string_view path) const = 0;
};

// Percent-decodes `text`; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace folivane_platform
