// One opened document of the read side: the file in memory, its
// cross-reference table, its page list and its header version.
//
// Opening is lenient: a damaged table is rebuilt by scanning the file and a
// damaged page tree is replaced by a list built from all objects; both are
// recorded for the caller to report. Opening refuses only documents that
// cannot be decrypted, that give no table or page list, or that pass the
// fixed size limits (500,000 table entries, 50,000 pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/limits.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::pdf {

// The whole file, shared by the table and every value read from it.
using PdfData = SharedBytes;

enum class PdfVersion : std::uint8_t {
    Pdf10 = 0,
    Pdf11 = 1,
    Pdf12 = 2,
    Pdf13 = 3,
    Pdf14 = 4,
    Pdf15 = 5,
    Pdf16 = 6,
    Pdf17 = 7,
    Pdf20 = 8,
};

// "1.0" to "1.7", "2.0".
std::string_view to_string(PdfVersion version);

// The version of the first "%PDF-" marker in the first 2,000 bytes; none when
// there is none or its digits are not a known version.
std::optional<PdfVersion> find_version(Bytes data);

inline constexpr std::size_t MAX_XREF_ENTRIES = 500'000;
inline constexpr std::size_t MAX_PAGES = 50'000;

// Why a document was not opened.
class LoadPdfError {
public:
    enum class Kind : std::uint8_t { Decryption, Invalid, TooLarge };

    static LoadPdfError decryption(crypto::DecryptionError error) {
        LoadPdfError e(Kind::Decryption);
        e.decryption_ = error;
        return e;
    }
    static LoadPdfError invalid() { return LoadPdfError(Kind::Invalid); }
    static LoadPdfError too_large(std::size_t entries, std::size_t pages) {
        LoadPdfError e(Kind::TooLarge);
        e.entries_ = entries;
        e.pages_ = pages;
        return e;
    }

    Kind kind() const { return kind_; }
    // Meaningful for Decryption.
    crypto::DecryptionError decryption_error() const { return decryption_; }
    // Meaningful for TooLarge: table entries, and pages (0 when the table was refused).
    std::size_t entries() const { return entries_; }
    std::size_t pages() const { return pages_; }

    // "Invalid", "Decryption(PasswordProtected)", "TooLarge(500001, 0)"; the
    // alternate form puts each payload on its own indented line.
    std::string debug_string(bool alternate = false) const;

    friend bool operator==(const LoadPdfError&, const LoadPdfError&) = default;

private:
    explicit LoadPdfError(Kind kind) : kind_(kind) {}

    Kind kind_;
    crypto::DecryptionError decryption_ = crypto::DecryptionError::MissingIDEntry;
    std::size_t entries_ = 0;
    std::size_t pages_ = 0;
};

class Pdf {
public:
    // All limits unlimited. An owned vector is moved into a shared buffer; a
    // shared buffer is used as it is.
    static std::expected<Pdf, LoadPdfError> new_with_password(std::vector<std::uint8_t> data, Bytes password);
    static std::expected<Pdf, LoadPdfError> new_with_password(PdfData data, Bytes password);
    static std::expected<Pdf, LoadPdfError> new_with_password_and_limits(PdfData data, Bytes password,
                                                                         PdfLimits limits);
    // Without a password (the empty one).
    static std::expected<Pdf, LoadPdfError> open(PdfData data);
    // With the decryptor an earlier open of the same file derived, from the
    // file's own cross-reference data only (a file that needs its table
    // rebuilt is refused as invalid).
    static std::expected<Pdf, LoadPdfError> open_with_decryptor(PdfData data,
                                                                std::shared_ptr<const crypto::Decryptor> decryptor,
                                                                bool encrypt_metadata, PdfLimits limits);
    // The same document as new_with_password_and_limits gives for `data`
    // when it is the file of `earlier` with an update appended: the
    // earlier cross-reference entries are taken over rather than read again.
    static std::expected<Pdf, LoadPdfError> new_after(PdfData data, const Pdf& earlier, Bytes password,
                                                      PdfLimits limits);

    const page::cached::CachedPages& pages() const { return pages_; }
    const xref::XRef& xref() const { return xref_; }
    const PdfData& data() const { return data_; }
    PdfVersion version() const { return version_; }
    bool xref_rebuilt() const { return xref_rebuilt_; }
    bool page_tree_rebuilt() const { return page_tree_rebuilt_; }
    // Whether the document has a decryptor (it was opened with a password check).
    bool is_encrypted() const { return xref_.decryptor() != nullptr; }

private:
    static std::expected<Pdf, LoadPdfError> load(PdfData data, Bytes password, PdfLimits limits, const Pdf* earlier);
    Pdf(xref::XRef xref, page::cached::CachedPages pages, PdfData data, PdfVersion version, bool xref_rebuilt)
        : xref_(std::move(xref)),
          pages_(std::move(pages)),
          data_(std::move(data)),
          version_(version),
          xref_rebuilt_(xref_rebuilt),
          page_tree_rebuilt_(pages_.rebuilt()) {
        page::share_resource_dicts(xref_, shared_resource_dicts_);
    }

    xref::XRef xref_;
    page::cached::CachedPages pages_;
    PdfData data_;
    PdfVersion version_;
    bool xref_rebuilt_;
    bool page_tree_rebuilt_;
    // The resource dictionaries the pages share, kept while the document is
    // open.
    std::shared_ptr<page::SharedResourceDicts> shared_resource_dicts_;
};

}  // namespace pdf_syntax::pdf

template <>
struct fmt::formatter<pdf_syntax::pdf::LoadPdfError> : pdf_syntax::DebugFormatter<pdf_syntax::pdf::LoadPdfError> {};
