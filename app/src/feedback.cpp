/*
 * Describes a file chosen for feedback and reads its bytes. Both entry points take an optional
 * path and stat it before anything else. A missing path is a plain empty answer from
 * document_info, but the error feedback.no_document from document_bytes. Failures come back as
 * text that begins with a feedback code, with the system's message and error number where a system
 * call failed.
 */
#include "folivane_lib/feedback.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace folivane_lib::feedback {

namespace {

std::string unreadable(int err) {
    return fmt::format("feedback.document_unreadable: {} (os error {})", std::strerror(err), err);
}

// The last named component, reading "a/b/" and "a/b/." as "b"; none when the
// path ends in a root or "..".
std::optional<std::string> last_name(const std::string& path) {
    std::optional<std::string> last;
    for (const auto& part : std::filesystem::path(path)) {
        const std::string text = part.string();
        // Iterating "a/b/" gives "a", "b" and an empty part, so empty parts must not replace the
        // name already found.
        if (text.empty() || text == "." || text == "/") continue;
        last = text;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

}  // namespace

nlohmann::ordered_json FeedbackDocumentInfo::to_json() const {
    nlohmann::ordered_json j;
    j["name"] = name;
    j["size"] = size;
    j["shareable"] = shareable;
    return j;
}

std::expected<std::optional<FeedbackDocumentInfo>, std::string> document_info(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::unexpected(unreadable(errno));
    auto name = last_name(*path);
    if (!name) return std::unexpected(std::string("feedback.document_unreadable: path has no file name"));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An empty or oversized file is still described, with shareable false, so the caller can show
    // it instead of getting an error.
    return FeedbackDocumentInfo{std::move(*name), size, size >= 1 && size <= MAX_DOCUMENT_BYTES};
}

std::expected<std::vector<std::uint8_t>, std::string> document_bytes(const std::optional<std::string>& path) {
    if (!path) return std::unexpected(std::string("feedback.no_document"));
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::unexpected(unreadable(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The same range as shareable in document_info: from 1 byte up to and including
    // MAX_DOCUMENT_BYTES.
    if (size == 0 || size > MAX_DOCUMENT_BYTES) return std::unexpected(std::string("feedback.document_too_large"));
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(unreadable(errno));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            const int err = errno;
            ::close(fd);
            return std::unexpected(unreadable(err));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace folivane_lib::feedback
