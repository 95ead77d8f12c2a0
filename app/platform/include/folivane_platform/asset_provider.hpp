// Where the page's files come from. The window's scheme and the loopback
// bridge both answer GET requests from one `AssetProvider`: the embedded
// front end in the product, a folder (`--frontend-dir`) in development and
// tests.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Serves the files under one folder. Unknown paths fall back to the entry
// page ("index.html") as a single-page application expects; nothing outside
// the folder is ever served (no "..", no symbolic link leading out).
class FolderAssetProvider final : public AssetProvider {
public:
    explicit FolderAssetProvider(std::filesystem::path root);
    std::optional<Asset> get(std::string_view path) const override;

private:
    std::optional<std::filesystem::path> inside(const std::string& relative) const;
    std::filesystem::path root_;
};

// Percent-decodes `text`; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Content type by file name extension ("text/html" when unknown).
std::string content_type_for(std::string_view name);

}  // namespace folivane_platform
