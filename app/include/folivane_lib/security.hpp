// Which paths from the front end the native core accepts, before any file is
// opened or written. Each check answers the path to use or a one-line
// message that is passed to the front end unchanged. The checks only read
// the file system.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folivane_lib::security {

using Extensions = std::span<const std::string_view>;

// The allowed-extension lists in use.
inline constexpr std::string_view PDF_EXTENSIONS[] = {"pdf"};
inline constexpr std::string_view CERTIFICATE_EXTENSIONS[] = {"p12", "pfx"};
inline constexpr std::string_view IMAGE_EXPORT_EXTENSIONS[] = {"png", "jpg", "jpeg"};
inline constexpr std::string_view ATTACHMENT_SAVE_EXTENSIONS[] = {"pdf", "txt", "xml",  "json", "csv",
                                                                  "png", "jpg", "jpeg", "bin",  "zip"};

// The last component's extension in ASCII lower case ("Report.PDF" → "pdf",
// "a." → ""); none for ".profile", "README" or an extension that is not
// valid UTF-8.
std::optional<std::string> extension_lower(std::string_view path);

std::expected<void, std::string> ensure_extension(std::string_view path, Extensions allowed);
std::expected<void, std::string> ensure_plain_path(std::string_view path);
std::expected<void, std::string> ensure_not_dangerous_path(std::string_view path);
// The canonical parent folder joined with the last component.
std::expected<std::string, std::string> normalize_output_path(std::string_view path);
std::expected<void, std::string> ensure_allowed_output_parent(std::string_view folder,
                                                              std::optional<std::string_view> open_document);

// The checks the commands use; each answers the path to use.
std::expected<std::string, std::string> validate_existing_file(std::string_view path, Extensions allowed);
std::expected<std::string, std::string> validate_pdf_output_path(std::string_view path,
                                                                 std::optional<std::string_view> open_document);
std::expected<std::string, std::string> validate_output_dir(std::string_view folder,
                                                            std::optional<std::string_view> open_document);
std::expected<std::string, std::string> validate_dialog_output_path(std::string_view path, Extensions allowed);
std::expected<void, std::string> ensure_safe_attachment_name(std::string_view name);

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace folivane_lib::security
