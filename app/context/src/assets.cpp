/*
 * Turns a request path into a status, a content type, a body and headers. serve_asset normalises
 * the path, asks the AssetSource for up to three keys and then for the entry page, lets
 * content_type_for judge the bytes found, and adds the policy header to HTML answers. Both sources
 * report a missing asset and an unreadable one alike as none, so either leads on to the next
 * candidate or the fallback.
 */
#include "folivane_context/assets.hpp"

#include <folivane_support/log.hpp>
#include <folivane_support/text.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace folivane_context {
namespace {

constexpr std::string_view TARGET = "folivane_context::assets";

// -1 marks a character that is no hex digit, which lets the caller keep a malformed escape as
// text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode_lossy(std::string_view in) {
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the input: in "a%41" the "%" is at 1 and 1 + 2 < 4 holds,
        // giving "aA", while "a%4" stays as it is.
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A "%" that starts no escape stays as it is.
        bytes.push_back(in[i]);
    }
    // Validity is judged on the whole decoded text, because one character may be spread over
    // several escapes: "%C3%A9" is valid only once both bytes are there.
    if (folivane_support::text::is_valid_utf8(bytes)) return bytes;
    std::string out;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // next_utf8 has to shorten `rest` for bad bytes too, since nothing else here advances the
        // loop.
        auto c = folivane_support::text::next_utf8(rest);
        folivane_support::text::append_utf8(out, c ? *c : U'\uFFFD');
    }
    return out;
}

// "/assets/app.min.js" gives "js". The directory part is cut first so that a dot in a folder name
// does not count; a name without a dot is returned whole.
std::string_view extension_of(std::string_view key) {
    std::string_view name = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::optional<std::string_view> sniff(std::string_view c) {
    struct Signature {
        std::string_view prefix;
        std::string_view type;
    };
    // Signatures with unusual bytes carry an explicit length. "\0asm" needs it: read as a plain C
    // string it would end at the first byte, and an empty prefix matches any content.
    static constexpr std::array<Signature, 9> signatures{{
        {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {std::string_view("\xff\xd8\xff", 3), "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
        {"OTTO", "font/otf"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"%PDF-", "application/pdf"},
    }};
    for (const auto& s : signatures)
        if (c.starts_with(s.prefix)) return s.type;
    // WebP is a RIFF container, so bytes 4 to 7 hold a length that varies and are skipped; the
    // size test keeps substr(8, 4) within the content.
    if (c.size() >= 12 && c.starts_with("RIFF") && c.substr(8, 4) == "WEBP") return "image/webp";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size) {
    std::string out(size, '\0');
    // In and out value: the room in the target before the call, the bytes written after it. A
    // stream that yields fewer than `size` bytes is caught by comparing the two; one that yields
    // more fails for lack of room.
    std::size_t decoded = size;
    std::uint8_t empty = 0;
    // An empty asset gets a scratch byte as its target, with a capacity of 0.
    auto* target = size == 0 ? &empty : reinterpret_cast<std::uint8_t*>(out.data());
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != size)
        return std::nullopt;
    return out;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
    // The binary search relies on the table being sorted by the same byte order as `<` on
    // string_view; an unsorted table would make existing assets look absent.
    auto it = std::lower_bound(table_.begin(), table_.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    // lower_bound finds the first key not below the wanted one, which may be a different key,
    // hence the equality test.
    if (it == table_.end() || it->key != key) return std::nullopt;
    auto content = brotli_decompress({it->data, it->compressed_size}, it->size);
    if (!content) folivane_support::log::error(TARGET, "asset {} does not decompress", key);
    return content;
}

std::optional<std::string> FolderAssets::get(std::string_view key) const {
    if (!key.starts_with('/')) return std::nullopt;
    std::filesystem::path path = root_;
    std::string_view rest = key.substr(1);
    for (;;) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        // "/a//b" and "/a/" both produce an empty segment and are absent.
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        path /= std::string(segment);
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    // A symbolic link inside the folder must not lead out of it.
    std::error_code ec;
    // The root is resolved as well, because it may itself be relative or reached through a link,
    // and would then not match the resolved file path.
    const auto root = std::filesystem::canonical(root_, ec);
    if (ec) return std::nullopt;
    const auto real = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) return std::nullopt;
    // Compares whole path components, not text: with the root "/srv/ui", the file "/srv/ui-old/x"
    // differs at the second name and is refused, though its text begins the same.
    if (std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first != root.end()) return std::nullopt;
    std::ifstream in(real, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return content;
}

// "/a%20b/" becomes "/a%20b", then "/a b", then "a b"; "/" becomes "index.html". The trailing
// slash goes before decoding, so an encoded "%2F" at the end is kept as part of the path. Decoding
// happens once: "%2541" gives "%41".
std::string normalize_request_path(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode_lossy(path);
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    return decoded;
}

std::string content_type_for(std::string_view key, std::string_view content) {
    // SVG is text without a signature in the table, and its extension is not in the list below, so
    // without this line it would be labelled HTML.
    if (key.ends_with(".svg")) return "image/svg+xml";
    if (auto sniffed = sniff(content)) return std::string(*sniffed);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> by_extension{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"ico", "image/vnd.microsoft.icon"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    std::string_view ext = extension_of(key);
    for (const auto& [e, type] : by_extension)
        if (e == ext) return std::string(type);
    // Keys with an unlisted extension end here, and serve_asset then gives them the policy header
    // as well.
    return "text/html";
}

AssetAnswer serve_asset(const AssetSource& source, std::string_view request_path, const SecurityPolicy& policy) {
    const std::string path = normalize_request_path(request_path);
    AssetAnswer answer;
    // "/about" tries "/about", "/about.html" and "/about/index.html", in this order; the first one
    // present wins.
    const std::array<std::string, 3> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html"};
    std::optional<std::string> content;
    for (const auto& key : candidates) {
        if ((content = source.get(key))) {
            answer.key = key;
            break;
        }
    }
    // The fallback keeps status 200, so a route known only to the page's own script still loads
    // the application.
    if (!content) {
        folivane_support::log::debug(TARGET, "asset {} not found; using index.html",
                                     folivane_support::text::debug_quoted(path));
        content = source.get("/index.html");
        if (!content) {
            answer.status = 404;
            answer.content_type = "text/plain";
            answer.body = "not found";
            return answer;
        }
        // The key names the asset that answered, not the path asked for: the content type and the
        // inline-script hashes below are looked up by it.
        answer.key = "/index.html";
    }
    // The type must be decided before the next line moves the content away.
    answer.content_type = content_type_for(answer.key, *content);
    answer.body = std::move(*content);
    if (answer.content_type == "text/html")
        answer.headers.emplace_back("Content-Security-Policy", html_policy_header(policy, framework_script_hashes(),
                                                                                  inline_script_hashes(answer.key)));
    return answer;
}

}  // namespace folivane_context
