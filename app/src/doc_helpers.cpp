/*
 * Shared helpers between commands and the open document: page rendering at a bounded scale,
 * decoding of images sent as base64 text, conversion of dialog results to path strings, and hex
 * digit values for percent decoding. The render functions reach the document through
 * AppState::with_document and pass its errors on. The decoding helpers keep no state and report
 * bad input through their return values, with decode_image examining refused text a second time to
 * say what was wrong with it.
 */
#include "folivane_lib/doc_helpers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "folivane_lib/base64.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib {

using pdf_session::RenderedPage;

float effective_render_scale(std::optional<float> scale) {
    if (!scale) return DEFAULT_RENDER_SCALE;
    const float s = *scale;
    // NaN has to be caught before the clamp, which would hand it back unchanged. Infinity also
    // gets the default, not the maximum.
    if (!std::isfinite(s) || s <= 0.0F) return DEFAULT_RENDER_SCALE;
    return std::clamp(s, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
}

std::expected<RenderedPage, std::string> render_page(AppState& state, std::uint32_t index, std::optional<float> scale) {
    const float s = effective_render_scale(scale);
    // The rendering happens inside the callback, so the document reference is not used after
    // with_document returns.
    return state.with_document(
        [&](const OpenDocument& doc) { return pdf_session::render_page(*doc.render_doc(), index, s); });
}

std::expected<RenderedPage, std::string> render_thumbnail(AppState& state, std::uint32_t index) {
    return state.with_document(
        [&](const OpenDocument& doc) { return pdf_session::render_thumbnail(*doc.render_doc(), index); });
}

namespace {

bool is_base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What is wrong with a text the decoder refused, in the decoder's terms.
std::string base64_fault(std::string_view text) {
    // The text's own size stands for "no '=' seen yet", since no real offset can equal it.
    std::size_t padding_at = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            if (padding_at == text.size()) padding_at = i;
            continue;
        }
        // Once padding has begun, even a letter of the alphabet is a fault: "ab=c" reports symbol
        // 99 at offset 3.
        if (!is_base64_symbol(c) || padding_at != text.size())
            return fmt::format("invalid symbol {} at offset {}", static_cast<unsigned>(static_cast<unsigned char>(c)),
                               i);
    }
    if (text.size() % 4 != 0) return fmt::format("invalid input length {}", text.size());
    // Reached when the symbols and the length both pass, as with "A===", which leaves the padding
    // to blame.
    return "invalid padding";
}

constexpr std::string_view INVALID_DIALOG_URL = "Invalid dialog path: URL is not a valid path";

// The path a "file" URL names: "file://" with an empty host or "localhost",
// then an absolute path with percent escapes. Query and fragment are not
// part of a path. A decoded NUL byte names no path.
std::optional<std::string> file_url_path(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    // The loop below indexes url up to the scheme's length, so a shorter text must leave first.
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (const auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    const std::string_view encoded = rest.substr(slash);
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path.push_back(encoded[i]);
            continue;
        }
        // An escape that is cut short or has a bad digit voids the whole URL instead of being kept
        // as text.
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int hi = hex_value(encoded[i + 1]);
        const int lo = hex_value(encoded[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        path.push_back(c);
        i += 2;
    }
    return path;
}

}  // namespace

// Accepts bare base64 or a data URL: everything up to the first comma is dropped, so
// "data:image/png;base64,QUJD" decodes "QUJD". White space is trimmed at the ends but not inside,
// and offsets in the error text count from the trimmed text.
std::expected<std::vector<std::uint8_t>, std::string> decode_image(std::string_view text) {
    if (const auto comma = text.find(','); comma != std::string_view::npos) text = text.substr(comma + 1);
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    auto bytes = base64::decode(text);
    if (!bytes) return std::unexpected(fmt::format("The image could not be read: {}", base64_fault(text)));
    return std::move(*bytes);
}

// A result that already is a path skips URL parsing, so a percent sign in a file name stays as it
// is.
std::expected<std::string, std::string> dialog_path_to_string(const DialogResult& result) {
    if (const auto* path = std::get_if<DialogPath>(&result)) return security::lossy_utf8(path->path);
    auto path = file_url_path(std::get<DialogUrl>(result).url);
    if (!path) return std::unexpected(std::string(INVALID_DIALOG_URL));
    return security::lossy_utf8(*path);
}

// Gives 0 to 15, or -1 for any other character. Callers must test for -1 before combining digits;
// two valid ones give at most 15 * 16 + 15 = 255, which fits a byte.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The session id is not set here: get_document_info and activate_session fill it in on the
// returned record.
pdf_session::DocumentInfo full_document_info(const pdf_session::OpenDocument& doc) { return doc.document_info(); }

}  // namespace folivane_lib
