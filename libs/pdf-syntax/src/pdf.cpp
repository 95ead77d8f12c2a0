/*
 * Loads a PDF from bytes into a Pdf or a LoadPdfError. The password entry points and new_after all
 * end in load, which reads the version, builds the cross-reference table, checks its size, builds
 * the pages and checks their count. open_with_decryptor takes the same steps with a ready
 * decryptor, but has no fallback when the table cannot be read. An earlier Pdf can serve as the
 * base for a new load, provided that neither table had to be rebuilt.
 */
#include "pdf_syntax/pdf.hpp"

#include <fmt/format.h>
#include <algorithm>

namespace pdf_syntax::pdf {

namespace {
constexpr std::size_t VERSION_WINDOW = 2000;
}

std::string_view to_string(PdfVersion version) {
    switch (version) {
        case PdfVersion::Pdf10:
            return "1.0";
        case PdfVersion::Pdf11:
            return "1.1";
        case PdfVersion::Pdf12:
            return "1.2";
        case PdfVersion::Pdf13:
            return "1.3";
        case PdfVersion::Pdf14:
            return "1.4";
        case PdfVersion::Pdf15:
            return "1.5";
        case PdfVersion::Pdf16:
            return "1.6";
        case PdfVersion::Pdf17:
            return "1.7";
        case PdfVersion::Pdf20:
            return "2.0";
    }
    // Reached only when the value matches no enumerator, for instance after a cast from an
    // integer.
    return "1.0";
}

// Only the first marker within the window counts; if its digits are cut off by the window's end or
// not recognised, no later marker is tried. With "%PDF-1.7" at offset 10, digits starts at 15,
// digits[2] is '7', and the cast of 7 must give Pdf17, so Pdf10 to Pdf17 have to keep the values 0
// to 7.
std::optional<PdfVersion> find_version(Bytes data) {
    const std::string_view window = as_text(data.first(std::min(data.size(), VERSION_WINDOW)));
    const std::size_t marker = window.find("%PDF-");
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view digits = window.substr(marker + 5);
    if (digits.size() < 3) return std::nullopt;
    if (digits[0] == '1' && digits[1] == '.' && digits[2] >= '0' && digits[2] <= '7')
        return static_cast<PdfVersion>(digits[2] - '0');
    if (digits.substr(0, 3) == "2.0") return PdfVersion::Pdf20;
    return std::nullopt;
}

// The alternate form puts each field on its own indented line with a trailing comma. A table
// rejected with 9 entries before its pages were counted prints as TooLarge(9, 0) in the short
// form.
std::string LoadPdfError::debug_string(bool alternate) const {
    switch (kind_) {
        case Kind::Invalid:
            return "Invalid";
        case Kind::Decryption:
            if (alternate) return fmt::format("Decryption(\n    {},\n)", crypto::to_string(decryption_));
            return fmt::format("Decryption({})", crypto::to_string(decryption_));
        case Kind::TooLarge:
            if (alternate) return fmt::format("TooLarge(\n    {},\n    {},\n)", entries_, pages_);
            return fmt::format("TooLarge({}, {})", entries_, pages_);
    }
    return "Invalid";
}

std::expected<Pdf, LoadPdfError> Pdf::new_with_password(std::vector<std::uint8_t> data, Bytes password) {
    return new_with_password(SharedBytes::from_vector(std::move(data)), password);
}

std::expected<Pdf, LoadPdfError> Pdf::new_with_password(PdfData data, Bytes password) {
    return new_with_password_and_limits(std::move(data), password, PdfLimits::unlimited());
}

std::expected<Pdf, LoadPdfError> Pdf::open(PdfData data) { return new_with_password(std::move(data), Bytes{}); }

std::expected<Pdf, LoadPdfError> Pdf::new_with_password_and_limits(PdfData data, Bytes password, PdfLimits limits) {
    return load(std::move(data), password, limits, nullptr);
}

std::expected<Pdf, LoadPdfError> Pdf::open_with_decryptor(PdfData data,
                                                          std::shared_ptr<const crypto::Decryptor> decryptor,
                                                          bool encrypt_metadata, PdfLimits limits) {
    // A missing or unknown header does not fail the load; the version falls back to 1.0.
    const PdfVersion version = find_version(data.bytes()).value_or(PdfVersion::Pdf10);
    auto xref = xref::root_xref_with_decryptor(data, std::move(decryptor), encrypt_metadata, limits);
    // Every table failure becomes Invalid here, whatever its cause, unlike in load, which keeps
    // decryption errors apart.
    if (!xref) return std::unexpected(LoadPdfError::invalid());
    const std::size_t entries = xref->len();
    if (entries > MAX_XREF_ENTRIES) return std::unexpected(LoadPdfError::too_large(entries, 0));
    auto pages = page::cached::CachedPages::create(*xref);
    if (!pages) return std::unexpected(LoadPdfError::invalid());
    if (pages->len() > MAX_PAGES) return std::unexpected(LoadPdfError::too_large(entries, pages->len()));
    return Pdf(std::move(*xref), std::move(*pages), std::move(data), version, false);
}

std::expected<Pdf, LoadPdfError> Pdf::new_after(PdfData data, const Pdf& earlier, Bytes password, PdfLimits limits) {
    return load(std::move(data), password, limits, &earlier);
}

std::expected<Pdf, LoadPdfError> Pdf::load(PdfData data, Bytes password, PdfLimits limits, const Pdf* earlier) {
    const PdfVersion version = find_version(data.bytes()).value_or(PdfVersion::Pdf10);

    bool xref_rebuilt = false;
    // A rebuilt table is not used as a base, so after such an earlier load the new data are read
    // from scratch.
    auto xref = earlier && !earlier->xref_rebuilt_ ? xref::root_xref_after(data, earlier->xref_, password, limits)
                                                   : xref::root_xref(data, password, limits);
    if (!xref) {
        // A password problem is reported as it is: a rebuild would meet the
        // same encryption and could only hide the reason.
        if (xref.error().is_decryption()) return std::unexpected(LoadPdfError::decryption(xref.error().decryption));
        // The second attempt can still fail on decryption, and that reason is again passed on
        // rather than folded into Invalid.
        xref = xref::fallback_for_open(data, password, limits);
        if (!xref) {
            if (xref.error().is_decryption()) return std::unexpected(LoadPdfError::decryption(xref.error().decryption));
            return std::unexpected(LoadPdfError::invalid());
        }
        xref_rebuilt = true;
    }

    const std::size_t entries = xref->len();
    // Checked before the pages are built, so an oversized table costs no page walk; the page count
    // is therefore reported as 0.
    if (entries > MAX_XREF_ENTRIES) return std::unexpected(LoadPdfError::too_large(entries, 0));

    // The earlier pages are reused only if this table was itself derived from the earlier one,
    // which a rebuild on either side rules out.
    auto pages = earlier && !xref_rebuilt && !earlier->xref_rebuilt_
                     ? page::cached::CachedPages::create_after(*xref, earlier->pages_)
                     : page::cached::CachedPages::create(*xref);
    if (!pages) return std::unexpected(LoadPdfError::invalid());
    if (pages->len() > MAX_PAGES) return std::unexpected(LoadPdfError::too_large(entries, pages->len()));
    // data is moved only here because the table functions above, including the fallback, still
    // need it.
    return Pdf(std::move(*xref), std::move(*pages), std::move(data), version, xref_rebuilt);
}

}  // namespace pdf_syntax::pdf
