#include "open_document.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace folivane_tool {

namespace {

// Overwrites a buffer in a way the compiler may not drop as a dead store.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::unexpected(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof buffer) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::unexpected(fmt::format("cannot read {}", path));
    return bytes;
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

    auto bytes = read_file(path);
    if (!bytes) {
        wipe(password);
        return std::unexpected(OpenFailure{"io", bytes.error()});
    }
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password(std::move(*bytes), pdf_syntax::as_bytes(password));
    wipe(password);
    if (!pdf) return std::unexpected(OpenFailure{std::string(kind_name(pdf.error().kind())), pdf.error().debug_string()});
    return std::move(*pdf);
}

int report_failure(const OpenFailure& failure) {
    nlohmann::json out{{"error", failure.kind}, {"message", failure.message}};
    fmt::print("{}\n", out.dump());
    return 1;
}

}  // namespace folivane_tool
