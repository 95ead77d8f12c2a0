// The front end's files and how one request of the page is answered: the
// path is normalised, unknown paths fall back to the entry page (a single-page
// application), the content type is decided and HTML gets the security policy.
#pragma once

#include "folivane_context/security_policy.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_context {

// One embedded file: the key ("/" + its path in the build output), one brotli
// stream, and both sizes. A table is sorted by key.
struct EmbeddedAsset {
    std::string_view key;
    const unsigned char* data;
    std::size_t compressed_size;
    std::size_t size;
};

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The content of the asset with exactly this key, or none when absent (or
    // unreadable, which counts as absent).
    virtual std::optional<std::string> get(std::string_view key) const = 0;
};

// The table compiled into the program; every request decompresses afresh and
// nothing is cached.
class EmbeddedAssets final : public AssetSource {
public:
    explicit EmbeddedAssets(std::span<const EmbeddedAsset> sorted_table) : table_(sorted_table) {}
    std::optional<std::string> get(std::string_view key) const override;
    std::span<const EmbeddedAsset> table() const { return table_; }

private:
    std::span<const EmbeddedAsset> table_;
};

// A folder on disk, for development and tests (`--frontend-dir`). Keys with
// empty, "." or ".." segments are absent, so nothing outside the folder is read.
class FolderAssets final : public AssetSource {
public:
    explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::string> get(std::string_view key) const override;

private:
    std::filesystem::path root_;
};

struct AssetAnswer {
    int status = 200;
    std::string key;  // the asset that answered
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type
};

// Step 1: drop one trailing "/", percent-decode (bytes that do not form UTF-8
// become U+FFFD), drop one leading "/"; empty means "index.html".
std::string normalize_request_path(std::string_view path);

// ".svg" keys are SVG; otherwise the leading bytes decide, and when they say
// nothing (or plain text) the extension does, "text/html" for the rest.
std::string content_type_for(std::string_view key, std::string_view content);

// Answers one GET of the page. Unknown paths give the entry page; when even
// "/index.html" is absent the answer is 404.
AssetAnswer serve_asset(const AssetSource& source, std::string_view request_path, const SecurityPolicy& policy);

// Brotli stream to bytes; none when the stream is damaged or not `size` long.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size);

}  // namespace folivane_context
