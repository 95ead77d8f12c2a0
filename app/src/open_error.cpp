/*
 * Reads a file within a size limit and sorts failures to open a document into an error code with a
 * detail text. read_within_limits judges the path and the descriptor itself and maps errno values.
 * The classify functions do the same for errors already raised by the two PDF libraries or by a
 * refusal of the path. Nothing is shared between calls, and to_json gives the result its outward
 * form.
 */
#include "folivane_lib/open_error.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "folivane_lib/security.hpp"
#include "folivane_objkit/error.hpp"
#include "pdf_engine/error.hpp"

namespace folivane_lib::open_error {

namespace {

constexpr std::string_view FOLDER_DETAIL = "the path is a folder";
constexpr std::string_view NOT_REGULAR_DETAIL = "the path is not a regular file";
constexpr std::string_view EMPTY_DETAIL = "the file is 0 bytes";
// The marker must lie wholly inside this many leading bytes: one that starts at offset 1019 is
// found, one at 1020 is not.
constexpr std::size_t MARKER_WINDOW = 1024;

OpenError make(OpenErrorCode code, std::string detail) { return OpenError{code, std::move(detail)}; }

// Errors without a case, such as EIO or EMFILE, become Unknown, so they are not blamed on the
// file's content.
OpenErrorCode code_of_errno(int err) {
    switch (err) {
        case ENOENT:
            return OpenErrorCode::NotFound;
        case EACCES:
        case EPERM:
            return OpenErrorCode::IoDenied;
        case EISDIR:
            return OpenErrorCode::NotPdf;
        default:
            return OpenErrorCode::Unknown;
    }
}

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// The path is hidden in the finished message, so the detail does not repeat where the user's file
// lies.
OpenError from_errno(int err, std::string_view path) {
    return make(code_of_errno(err), hide_path(fmt::format("Failed to read file: {}", errno_text(err)), path));
}

// stat follows symbolic links, so a link to a folder counts as one. A failed stat gives false and
// leaves it to the later open to report the reason.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The close of a file opened only for reading cannot lose data; its result
// is of no interest.
struct Fd {
    // Closed when the struct goes out of scope; a negative number means there is nothing to close.
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string_view code_text(OpenErrorCode code) {
    switch (code) {
        case OpenErrorCode::Corrupt:
            return "open.corrupt";
        case OpenErrorCode::NotPdf:
            return "open.not_pdf";
        case OpenErrorCode::Empty:
            return "open.empty";
        case OpenErrorCode::EncryptedNeedsPassword:
            return "open.encrypted_needs_password";
        case OpenErrorCode::WrongPassword:
            return "open.wrong_password";
        case OpenErrorCode::UnsupportedEncryption:
            return "open.unsupported_encryption";
        case OpenErrorCode::TooLarge:
            return "open.too_large";
        case OpenErrorCode::TooManyPages:
            return "open.too_many_pages";
        case OpenErrorCode::IoDenied:
            return "open.io_denied";
        case OpenErrorCode::NotFound:
            return "open.not_found";
        case OpenErrorCode::Unknown:
            return "open.unknown";
    }
    // Reached only by a number outside the enum, since each listed code returns above.
    return "open.unknown";
}

nlohmann::ordered_json OpenError::to_json() const {
    nlohmann::ordered_json j;
    // The ordered JSON type keeps the order of insertion, so the code comes out before the detail.
    j["code"] = code_text(code);
    j["detail"] = detail;
    return j;
}

// Replaces each occurrence of the path by a fixed placeholder, scanning from left to right; text
// without the path comes back unchanged.
std::string hide_path(std::string_view text, std::string_view path) {
    // An empty path would match at every position without moving pos forward, and the loop below
    // would never end.
    if (path.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(path, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append("<file>");
        pos = hit + path.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Returns the whole content of a regular file of 1 to max_bytes bytes. The type and size are
// checked on the open descriptor before the buffer is allocated, so an oversized file costs no
// memory.
std::expected<std::vector<std::uint8_t>, OpenError> read_within_limits(const std::string& path,
                                                                       std::uint64_t max_bytes) {
    if (is_folder(path)) return std::unexpected(make(OpenErrorCode::NotPdf, std::string(FOLDER_DETAIL)));

    // Non-blocking, so that opening a FIFO (or a device) named like a PDF
    // returns at once; fstat below refuses anything but a regular file
    // before a single byte is read.
    int raw = -1;
    // A signal can interrupt the open; that is no failure of the file, so it is tried again.
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        // Saved at once, because the stat inside is_folder can overwrite errno.
        int err = errno;
        if (is_folder(path)) return std::unexpected(make(OpenErrorCode::NotPdf, std::string(FOLDER_DETAIL)));
        return std::unexpected(from_errno(err, path));
    }
    Fd fd{raw};

    struct stat st {};
    // Asks the descriptor and not the path, so the answer holds for the file actually opened even
    // if the path has since been given to another.
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(from_errno(errno, path));
    if (S_ISDIR(st.st_mode)) return std::unexpected(make(OpenErrorCode::NotPdf, std::string(FOLDER_DETAIL)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(make(OpenErrorCode::NotPdf, std::string(NOT_REGULAR_DETAIL)));

    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) return std::unexpected(make(OpenErrorCode::Empty, std::string(EMPTY_DETAIL)));
    // The limit itself is allowed: with a limit of 1000, 1000 bytes pass and 1001 are refused.
    if (size > max_bytes) {
        return std::unexpected(
            make(OpenErrorCode::TooLarge, fmt::format("the file is {} bytes; the limit is {}", size, max_bytes)));
    }

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    // One read may deliver less than asked for, so it goes on until the buffer is full. Bytes
    // added to the file after fstat are not read.
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(from_errno(errno, path));
        }
        if (n == 0) break;  // the file shrank since fstat
        filled += static_cast<std::size_t>(n);
    }
    if (filled == 0) return std::unexpected(make(OpenErrorCode::Empty, std::string(EMPTY_DETAIL)));
    // A file that shrank while being read is no error here: 1000 bytes at fstat and 600 read give
    // a vector of 600.
    bytes.resize(filled);
    return bytes;
}

// Sorts an error of the editing library. An error that matches none of the tests ends as Corrupt,
// so a new error type needs its own test if the file is not to blame.
OpenError classify_objkit_error(const folivane_objkit::error::Error& error) {
    namespace oe = folivane_objkit::error;
    using DK = folivane_objkit::encryption::DecryptionError::Kind;
    auto load_detail = [&] { return fmt::format("Failed to load PDF for editing: {}", error.message()); };

    if (error.is<oe::InvalidPassword>()) return make(OpenErrorCode::WrongPassword, load_detail());
    // The loader refuses an encrypted file whose empty user password does
    // not fit: that is a missing password, not a damaged file.
    if (error.is<oe::PasswordRequired>()) return make(OpenErrorCode::EncryptedNeedsPassword, load_detail());
    // A security handler other than the standard one is a scheme we do not
    // support; the file itself is fine.
    if (error.is<oe::UnsupportedSecurityHandler>()) return make(OpenErrorCode::UnsupportedEncryption, load_detail());
    // Over the loader's own size limit: too large, not damaged.
    if (error.is<oe::DocumentTooLarge>()) return make(OpenErrorCode::TooLarge, load_detail());
    if (const auto* io = error.get_if<oe::IO>()) {
        OpenErrorCode code = OpenErrorCode::Unknown;
        switch (io->error.kind) {
            case oe::IoError::Kind::NotFound:
                code = OpenErrorCode::NotFound;
                break;
            case oe::IoError::Kind::PermissionDenied:
                code = OpenErrorCode::IoDenied;
                break;
            default:
                // A folder has no case of its own in this switch, so it is recognised by the raw
                // system error number.
                code = io->error.os_error == EISDIR ? OpenErrorCode::NotPdf : OpenErrorCode::Unknown;
                break;
        }
        return make(code, fmt::format("Failed to read file: {}", io->error.message));
    }
    if (const auto* d = error.get_if<oe::Decryption>()) {
        switch (d->error.kind) {
            case DK::IncorrectPassword:
                return make(OpenErrorCode::WrongPassword, load_detail());
            case DK::UnsupportedEncryption:
            case DK::UnsupportedVersion:
                return make(OpenErrorCode::UnsupportedEncryption, load_detail());
            default:
                // The password and the scheme are not at fault here, so what remains is taken as
                // damage to the encryption data.
                return make(OpenErrorCode::Corrupt, load_detail());
        }
    }
    return make(OpenErrorCode::Corrupt, load_detail());
}

// Sorts an error of the rendering engine. The error's type decides first; the bytes are looked at
// only when no branch has returned.
OpenError classify_engine_error(const pdf_engine::error::EngineError& error, bool password_given,
                                std::span<const std::uint8_t> bytes) {
    namespace pe = pdf_engine::error;
    auto parse_detail = [&] { return fmt::format("Failed to parse PDF: {}", error.message()); };

    // This case is known only by the start of its message. Other InvalidPdf errors go on to the
    // marker test at the end, as do limits other than the file size.
    if (const auto* invalid = error.get_if<pe::InvalidPdf>(); invalid && invalid->message.starts_with("TooLarge")) {
        return make(OpenErrorCode::TooLarge, parse_detail());
    }
    if (const auto* limit = error.get_if<pe::LimitExceeded>();
        limit && std::holds_alternative<pdf_engine::limits::FileTooLarge>(limit->error.value())) {
        return make(OpenErrorCode::TooLarge, parse_detail());
    }
    if (const auto* io = error.get_if<pe::Io>()) {
        OpenErrorCode code = OpenErrorCode::Unknown;
        if (io->error.kind == pe::IoError::Kind::NotFound) code = OpenErrorCode::NotFound;
        if (io->error.kind == pe::IoError::Kind::PermissionDenied) code = OpenErrorCode::IoDenied;
        return make(code, fmt::format("Failed to read file: {}", io->error.display()));
    }
    if (const auto* enc = error.get_if<pe::Encrypted>()) {
        if (enc->message == "PasswordProtected") {
            // The engine reports a missing and a wrong password alike, so only the caller's flag
            // tells them apart.
            return make(password_given ? OpenErrorCode::WrongPassword : OpenErrorCode::EncryptedNeedsPassword,
                        parse_detail());
        }
        if (enc->message == "UnsupportedAlgorithm") return make(OpenErrorCode::UnsupportedEncryption, parse_detail());
        return make(OpenErrorCode::Corrupt, parse_detail());
    }
    // Fewer than five bytes cannot hold the marker.
    if (bytes.size() < 5) return make(OpenErrorCode::NotPdf, parse_detail());
    constexpr std::string_view marker = "%PDF-";
    // The minimum is needed because first() must not be asked for more bytes than the span has.
    auto window = bytes.first(std::min(bytes.size(), MARKER_WINDOW));
    bool has_marker = std::search(window.begin(), window.end(), marker.begin(), marker.end()) != window.end();
    // Content with the marker was meant to be a PDF and counts as damaged; an image renamed to
    // .pdf has none and is NotPdf.
    return make(has_marker ? OpenErrorCode::Corrupt : OpenErrorCode::NotPdf, parse_detail());
}

// The refusal is judged by the extension alone, in any case of letters: "A.PDF" gives Unknown,
// since the reason lies elsewhere, while "notes.txt" or a name without an extension gives NotPdf.
OpenError classify_path_refusal(std::string_view path, std::string_view message) {
    auto ext = security::extension_lower(path);
    OpenErrorCode code = ext && *ext == "pdf" ? OpenErrorCode::Unknown : OpenErrorCode::NotPdf;
    return make(code, hide_path(message, path));
}

}  // namespace folivane_lib::open_error
