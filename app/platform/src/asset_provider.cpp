#include "folivane_platform/asset_provider.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace folivane_platform {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string content_type_for(std::string_view name) {
    auto slash = name.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = base.find_last_of('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : base.substr(dot + 1);
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry table[] = {
        {"html", "text/html"},         {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},    {"css", "text/css"},           {"json", "application/json"},
        {"svg", "image/svg+xml"},      {"png", "image/png"},          {"ico", "image/vnd.microsoft.icon"},
        {"txt", "text/plain"},         {"wasm", "application/wasm"},  {"woff2", "font/woff2"},
        {"bin", "application/octet-stream"}, {"pdf", "application/pdf"}, {"jpg", "image/jpeg"},
    };
    for (const auto& e : table) {
        if (e.ext == ext) return std::string(e.type);
    }
    return "text/html";
}

FolderAssetProvider::FolderAssetProvider(fs::path root) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(fs::absolute(root, ec), ec);
    root_ = ec ? root : canonical;
}

std::optional<fs::path> FolderAssetProvider::inside(const std::string& relative) const {
    if (relative.find('\0') != std::string::npos) return std::nullopt;
    fs::path rel(relative);
    for (const auto& part : rel) {
        if (part == "..") return std::nullopt;
    }
    std::error_code ec;
    fs::path full = fs::canonical(root_ / rel, ec);
    if (ec || !fs::is_regular_file(full, ec)) return std::nullopt;
    // A symbolic link inside the folder must not lead out of it.
    auto [root_end, full_it] = std::mismatch(root_.begin(), root_.end(), full.begin(), full.end());
    if (root_end != root_.end()) return std::nullopt;
    return full;
}

std::optional<Asset> FolderAssetProvider::get(std::string_view path) const {
    auto decoded = percent_decode(path);
    if (!decoded) return std::nullopt;
    std::string p = *decoded;
    if (!p.empty() && p.back() == '/') p.pop_back();
    while (!p.empty() && p.front() == '/') p.erase(0, 1);
    if (p.empty()) p = "index.html";
    for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("index.html")}) {
        auto full = inside(candidate);
        if (!full) continue;
        auto bytes = read_file(*full);
        if (!bytes) return std::nullopt;
        return Asset{std::move(*bytes), content_type_for(candidate), {}};
    }
    return std::nullopt;
}

}  // namespace folivane_platform
