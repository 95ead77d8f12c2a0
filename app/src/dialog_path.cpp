/*
 * Turns the text a file dialog returned into a local path, or into an error when it is a URL that
 * names no local file. The text is first tested for a URL scheme: without one it passes through
 * untouched, with one it must be a "file" URL, whose host is checked and removed before the
 * percent escapes are decoded. The second public function wraps the first, adding a prefix to its
 * error and converting the resulting bytes with lossy_utf8.
 */
#include "folivane_lib/dialog_path.hpp"

#include <cctype>
#include <optional>

#include "folivane_lib/security.hpp"

namespace folivane_lib {

namespace {

constexpr std::string_view NOT_A_PATH = "URL is not a valid path";

// The scheme of an absolute URL ("file" in "file:///x"), none for a path.
std::optional<std::string_view> url_scheme(std::string_view text) {
    // A scheme must start with a letter, so "/tmp/a:b" is known to be a path from its first
    // character, despite the colon.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return text.substr(0, i);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // No colon was met, as in "report.pdf", so the text is a plain name.
    return std::nullopt;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> dialog_result_path(std::string_view result) {
    auto scheme = url_scheme(result);
    if (!scheme) return std::string(result);
    if (!iequals(*scheme, "file")) return std::unexpected(std::string(NOT_A_PATH));
    std::string_view rest = result.substr(scheme->size() + 1);
    // "file:///p" and "file://localhost/p" name /p; "file:/p" is accepted as
    // well. Another host is a network location, not a local path.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::unexpected(std::string(NOT_A_PATH));
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !iequals(host, "localhost")) return std::unexpected(std::string(NOT_A_PATH));
        // Drops the host but keeps the slash that ends it, so "localhost/p" becomes "/p" and the
        // path stays absolute.
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::unexpected(std::string(NOT_A_PATH));
    // A query or fragment has no place in a file path.
    if (rest.find_first_of("?#") != std::string_view::npos) return std::unexpected(std::string(NOT_A_PATH));
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must exist before they are read; a text ending in "%4" is refused.
        if (i + 2 >= rest.size()) return std::unexpected(std::string(NOT_A_PATH));
        const int hi = hex_value(rest[i + 1]);
        const int lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0) return std::unexpected(std::string(NOT_A_PATH));
        // For "%20" the digits are 2 and 0, giving 2 * 16 + 0 = 32, a space.
        const char byte = static_cast<char>(hi * 16 + lo);
        // A decoded NUL would cut the path short at the system call.
        if (byte == '\0') return std::unexpected(std::string(NOT_A_PATH));
        path += byte;
        // Skips the two digits; the loop's own step moves past the percent sign.
        i += 2;
    }
    return path;
}

std::expected<std::string, std::string> dialog_path_to_string(std::string_view result) {
    auto path = dialog_result_path(result);
    if (!path) return std::unexpected("Invalid dialog path: " + path.error());
    return security::lossy_utf8(*path);
}

}  // namespace folivane_lib
