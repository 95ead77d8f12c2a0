/*
 * Offers the signature fonts named in a folder's manifest.json, as a list for choosing, as base64
 * text, or as an opened face for embedding. Requests start from font_dir unless the caller passes
 * a folder, then look the id up in the manifest, read the font file and convert its bytes. The
 * manifest is read anew on each call, so nothing is cached between calls. Failures travel back as
 * message strings, except in the list functions, which return an empty list if the manifest is
 * unusable.
 */
#include "folivane_lib/signature_fonts.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include "folivane_support/base64.hpp"

#ifndef FOLIVANE_SIGNATURE_FONT_DIR
// Used when the build defines no folder; being relative, it is resolved against the working
// directory.
#define FOLIVANE_SIGNATURE_FONT_DIR "resources/fonts/signature"
#endif

namespace folivane_lib::signature_fonts {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string id;
    std::string family;
    std::string file;
};

// A file name with no folder part, so a manifest cannot point outside its folder.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Strict about the document, lenient about its entries: unreadable input, broken JSON or a top
// level other than an array is an error, while an entry lacking a string id, family or file is
// skipped so the others stay usable.
std::expected<std::vector<Entry>, std::string> read_manifest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return std::unexpected(std::string("No such file or directory"));
        return std::unexpected(std::string("it cannot be opened"));
    }
    // The false argument turns exceptions off; a syntax error gives a discarded value, tested
    // next.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) return std::unexpected(std::string("it is not valid JSON"));
    if (!j.is_array()) return std::unexpected(std::string("it is not a JSON array"));
    std::vector<Entry> out;
    for (const auto& e : j) {
        if (!e.is_object()) continue;
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto it = e.find(key);
            // A value of another type counts as missing, since get<std::string> would throw on it.
            if (it == e.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        auto id = text("id"), family = text("family"), file = text("file");
        if (!id || !family || !file || !plain_file_name(*file)) continue;
        out.push_back({std::move(*id), std::move(*family), std::move(*file)});
    }
    return out;
}

// Logs the reason here, because the callers do not pass it on.
std::expected<std::vector<Entry>, std::string> manifest(const fs::path& dir) {
    const fs::path path = dir / "manifest.json";
    auto entries = read_manifest(path);
    if (!entries)
        std::fprintf(stderr, "signature fonts: %s is not usable: %s\n", path.c_str(), entries.error().c_str());
    return entries;
}

// The first entry wins if an id occurs twice. An unusable manifest ends in the same "Unknown
// signature font" error as an id that is not listed.
std::expected<fs::path, std::string> file_of(const fs::path& dir, std::string_view id) {
    const auto entries = manifest(dir);
    if (entries) {
        for (const Entry& e : *entries) {
            if (e.id == id) return dir / e.file;
        }
    }
    return std::unexpected(fmt::format("Unknown signature font: {}", id));
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
    const auto refused = [](int error) {
        return std::unexpected(
            fmt::format("The signature font could not be read: {}", std::generic_category().message(error)));
    };
    std::error_code ec;
    // Opening a folder for reading can succeed on POSIX systems and fail only at the first read,
    // so folders are refused up front.
    if (fs::is_directory(path, ec)) return refused(EISDIR);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return refused(errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return refused(error);
    return bytes;
}

}  // namespace

// A folder set at run time through set_resource_dir takes precedence over the compiled-in one.
fs::path font_dir() {
    if (auto dir = resource_dir()) return *dir;
    return fs::path(FOLIVANE_SIGNATURE_FONT_DIR);
}

std::vector<SignatureFont> list() { return list_in(font_dir()); }

std::expected<std::string, std::string> file_base64(std::string_view id) { return file_base64_in(font_dir(), id); }

std::vector<SignatureFont> list_in(const fs::path& dir) {
    std::vector<SignatureFont> out;
    const auto entries = manifest(dir);
    if (!entries) return out;
    for (const Entry& e : *entries) {
        // The error_code overload keeps a file system error from throwing. A font whose file is
        // missing is left off the list, so one absent file does not hide the rest.
        std::error_code ec;
        if (fs::is_regular_file(dir / e.file, ec)) out.push_back({e.id, e.family});
    }
    return out;
}

std::expected<std::string, std::string> file_base64_in(const fs::path& dir, std::string_view id) {
    const auto path = file_of(dir, id);
    if (!path) return std::unexpected(path.error());
    const auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(bytes.error());
    return folivane_support::base64::encode(*bytes);
}

// Looks in font_dir only. Bytes that were read but cannot be opened as a font give the same
// message prefix as a failed read.
std::expected<pdf_manip::font_embed::Face, std::string> load(std::string_view id) {
    const auto path = file_of(font_dir(), id);
    if (!path) return std::unexpected(path.error());
    auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(bytes.error());
    auto face = pdf_manip::font_embed::open_face(std::move(*bytes));
    if (!face) return std::unexpected(fmt::format("The signature font could not be read: {}", face.error().message()));
    return std::move(*face);
}

}  // namespace folivane_lib::signature_fonts
