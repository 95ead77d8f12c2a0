// The current document's file for the feedback form: its name and size, and
// its bytes when it is small enough to attach (1 byte to 20 MiB). The bytes
// are those on disk; unsaved changes are not in them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace folivane_lib::feedback {

inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = 20'971'520;

struct FeedbackDocumentInfo {
    std::string name;
    std::uint64_t size = 0;
    bool shareable = false;

    // {"name","size","shareable"}
    nlohmann::ordered_json to_json() const;
};

// None without a current path; "feedback.document_unreadable: {}" when the
// file cannot be examined or the path names no file.
std::expected<std::optional<FeedbackDocumentInfo>, std::string> document_info(const std::optional<std::string>& path);
// "feedback.no_document", "feedback.document_too_large" (empty or over the
// limit) or "feedback.document_unreadable: {}".
std::expected<std::vector<std::uint8_t>, std::string> document_bytes(const std::optional<std::string>& path);

}  // namespace folivane_lib::feedback
