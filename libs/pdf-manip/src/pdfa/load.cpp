// Loading the input of a conversion: the reader's own repairs first, then
// the bytes from the header on, the first load with a page winning. A file
// without a header (or with one past the first kilobyte) is read as the
// other verbs read it: the reader takes it as version 1.0 and finds its
// objects, and the save writes the header the level asks for.
#include <algorithm>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "folivane_objkit/load_options.hpp"
#include "pdf_manip/pdfa.hpp"

namespace pdf_manip::pdfa {

namespace {

constexpr std::size_t HEADER_WINDOW = 1024;

std::optional<std::size_t> header_offset(std::span<const std::uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), HEADER_WINDOW));
    const auto at = head.find("%PDF-");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

bool is_password_failure(const folivane_objkit::Error& e) {
    namespace error = folivane_objkit::error;
    return e.get_if<error::PasswordRequired>() || e.get_if<error::InvalidPassword>() || e.get_if<error::Decryption>() ||
           e.get_if<error::UnsupportedSecurityHandler>();
}

}  // namespace

std::expected<LoadedDocument, PdfAConvertError> load_for_conversion(std::span<const std::uint8_t> bytes,
                                                                    std::string_view password) {
    const auto header = header_offset(bytes);

    std::vector<std::span<const std::uint8_t>> attempts{bytes};
    // Leading garbage before the header: the same reader on the file as it
    // would be without it.
    if (header && *header > 0) attempts.push_back(bytes.subspan(*header));

    bool loaded_any = false;
    bool encrypted = false;
    for (const auto attempt : attempts) {
        // Without a password the reader tries the empty one, which opens
        // files protected by an owner password only.
        auto doc = Document::load_mem_with_options(
            attempt, password.empty() ? folivane_objkit::load_options::LoadOptions{}
                                      : folivane_objkit::load_options::LoadOptions::with_password(password));
        if (!doc) {
            encrypted |= is_password_failure(doc.error());
            continue;
        }
        loaded_any = true;
        // A tree whose kids are fonts or images has no page to convert.
        const auto pages = doc->get_pages();
        if (std::none_of(pages.begin(), pages.end(),
                         [&](const auto& page) { return is_page_object(*doc, page.second); }))
            continue;
#if defined(__GLIBC__)
        // The load parses on several threads and leaves what it freed in
        // their heaps, where the conversion (on this thread) cannot reuse
        // it: given back, as the application does after it opens a file.
        malloc_trim(0);
#endif
        LoadedDocument out{std::move(*doc), false};
        // The reader decrypted everything and keeps the state only so that
        // a save could encrypt again; a PDF/A file must not be encrypted.
        if (out.document.encryption_state) {
            out.document.encryption_state.reset();
            out.document.trailer.remove("Encrypt");
            out.encryption_removed = true;
        }
        return out;
    }
    if (encrypted && !loaded_any) return std::unexpected(PdfAConvertError::encrypted());
    if (loaded_any) return std::unexpected(PdfAConvertError::no_pages());
    // Bytes in which the reader found nothing, and no header either, are
    // not a damaged PDF but something else.
    if (!header) return std::unexpected(PdfAConvertError::not_pdf());
    return std::unexpected(PdfAConvertError::load_failed());
}

}  // namespace pdf_manip::pdfa
