#include "open_document.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "pdf_syntax/crypto/decryptor.hpp"

namespace folivane_tool {

namespace {

// The file mapped read-only (its pages are read as the parser touches them),
// or read whole when it cannot be mapped (a pipe, an empty file).
std::expected<pdf_syntax::SharedBytes, std::string> load_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            std::shared_ptr<const void> owner(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
            return pdf_syntax::SharedBytes(std::move(owner),
                                           pdf_syntax::Bytes(static_cast<const std::uint8_t*>(map), size));
        }
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return std::unexpected(fmt::format("cannot read {}: {}", path, std::strerror(e)));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return pdf_syntax::SharedBytes::from_vector(std::move(bytes));
}

std::string_view kind_name(pdf_syntax::pdf::LoadPdfError::Kind kind) {
    using Kind = pdf_syntax::pdf::LoadPdfError::Kind;
    switch (kind) {
        case Kind::Decryption:
            return "Decryption";
        case Kind::Invalid:
            return "Invalid";
        case Kind::TooLarge:
            return "TooLarge";
    }
    return "Invalid";
}

// What went wrong, in words, with the loader's own detail after it.
std::string failure_message(const pdf_syntax::pdf::LoadPdfError& error) {
    using Kind = pdf_syntax::pdf::LoadPdfError::Kind;
    switch (error.kind()) {
        case Kind::Decryption:
            return fmt::format("cannot decrypt the document (wrong or missing password, or unsupported encryption): {}",
                               error.debug_string());
        case Kind::TooLarge:
            return fmt::format("the document exceeds the size limits: {}", error.debug_string());
        case Kind::Invalid:
            break;
    }
    return "not a readable PDF: no usable cross-reference data, trailer or page was found";
}

}  // namespace

std::expected<pdf_syntax::pdf::Pdf, OpenFailure> open_document(std::span<char*> args) {
    std::string path;
    std::string password;
    bool have_path = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return std::unexpected(OpenFailure{"usage", "--password needs a value"});
            password = args[++i];
            // The argument itself stays in the process image; at least the
            // copy we keep goes away once used.
            std::memset(args[i], 0, std::strlen(args[i]));
        } else if (!have_path) {
            path = arg;
            have_path = true;
        } else {
            return std::unexpected(OpenFailure{"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) return std::unexpected(OpenFailure{"usage", "no file given"});

    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return std::unexpected(OpenFailure{"io", bytes.error()});
    }
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password(std::move(*bytes), pdf_syntax::as_bytes(password));
    pdf_syntax::crypto::wipe(password);
    if (!pdf)
        return std::unexpected(OpenFailure{std::string(kind_name(pdf.error().kind())), failure_message(pdf.error())});
    return std::move(*pdf);
}

int report_failure(const OpenFailure& failure) {
    nlohmann::json out{{"error", failure.kind}, {"message", failure.message}};
    fmt::print("{}\n", out.dump());
    return 1;
}

}  // namespace folivane_tool
