// Why a file could not be opened, in a form the front end can tell apart
// (to show the right message, or to ask for a password), and the reading of
// the file to open within a size limit.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_objkit::error {
class Error;
}
namespace pdf_engine::error {
class EngineError;
}

namespace folivane_lib::open_error {

// The limits the open command and the document layer pass down.
inline constexpr std::uint64_t MAX_OPEN_BYTES = 1'073'741'824;  // 1 GiB
inline constexpr std::uint64_t MAX_OPEN_PAGES = 50'000;

enum class OpenErrorCode : std::uint8_t {
    Corrupt,                 // "open.corrupt"
    NotPdf,                  // "open.not_pdf"
    Empty,                   // "open.empty"
    EncryptedNeedsPassword,  // "open.encrypted_needs_password"
    WrongPassword,           // "open.wrong_password"
    UnsupportedEncryption,   // "open.unsupported_encryption"
    TooLarge,                // "open.too_large"
    TooManyPages,            // "open.too_many_pages"
    IoDenied,                // "open.io_denied"
    NotFound,                // "open.not_found"
    Unknown,                 // "open.unknown"
};

// "open.corrupt", "open.not_pdf", ...
std::string_view code_text(OpenErrorCode code);

struct OpenError {
    OpenErrorCode code = OpenErrorCode::Unknown;
    // For people; never contains the path of the file being opened.
    std::string detail;

    // {"code": "open.…", "detail": "…"}, code first.
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const OpenError&, const OpenError&) = default;
};

// Replaces every occurrence of `path` in `text` by "<file>" (nothing when the
// path is empty).
std::string hide_path(std::string_view text, std::string_view path);

// The whole file, read only when it is a regular file of 1 to `max_bytes`
// bytes. A folder, a FIFO, a device or a socket is refused before anything
// is read (the file is opened non-blocking so a FIFO cannot hang the call),
// and the size is checked before the buffer is allocated. Details never
// contain the path.
std::expected<std::vector<std::uint8_t>, OpenError> read_within_limits(const std::string& path,
                                                                       std::uint64_t max_bytes);

// A failure of the writable model's loader.
OpenError classify_objkit_error(const folivane_objkit::error::Error& error);

// A failure of the engine's parser; `password_given` is true only for a
// non-empty password; `bytes` are the file's bytes (only the first 1,024
// are looked at).
OpenError classify_engine_error(const pdf_engine::error::EngineError& error, bool password_given,
                                std::span<const std::uint8_t> bytes);

// A path refused by the path policy (security::validate_existing_file).
OpenError classify_path_refusal(std::string_view path, std::string_view message);

}  // namespace folivane_lib::open_error
