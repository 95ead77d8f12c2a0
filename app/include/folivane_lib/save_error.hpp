// Why the open document could not be saved, copied, compressed, protected,
// decrypted, exported or prepared for printing: one kind per refusal and per
// failing step, with the text users see.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace folivane_lib::save_error {

enum class SaveErrorKind : std::uint8_t {
    // Refusals: the document's state does not allow the operation.
    ReadOnly,                // the permissions do not allow changes
    SignedNeedsFullRewrite,  // a redaction touched what the signature covers
    SignedPasswordRemoved,   // the password was taken off a signed document
    PrintNotPermitted,       // the permissions do not allow printing
    NotEncrypted,            // decrypt of a document without encryption
    PasswordIncorrect,       // decrypt without the owner password
    AlreadyCompact,          // the compressed copy is not smaller; `detail` is how many bytes larger
    // Failures of a step; `detail` says what went wrong.
    SaveFailed,                // writing, checking or replacing the saved file
    CompressFailed,            // the same for the compressed copy
    SignedRevisionUnreadable,  // the signed bytes an update builds on
    UpdateNotAppended,         // the incremental update itself
    SavedFileUnreadable,       // the saved copy could not be read back
    FormNotPrintable,          // flattening an XFA form for the print copy
    PrintCopyFailed,           // writing the print copy
    ViewsNotRebuilt,           // the views after a decryption; `detail` is the whole text
    EncryptFailed,             // protecting the copy under the new passwords
    EncryptedCopyNotWritten,   // writing the protected copy
    // An export package (`format` names it, "DOCX"); for ExportEmpty `detail`
    // is the hint that follows the text.
    ExportEmpty,         // the conversion gave no bytes
    ExportNotWritten,    // writing the package
    ExportNotVerified,   // reading the written size back
    ExportWrittenEmpty,  // the written file has no bytes
};

struct SaveError {
    SaveErrorKind kind = SaveErrorKind::SaveFailed;
    std::string detail;
    std::string format;  // the export kinds only

    SaveError() = default;
    SaveError(SaveErrorKind k, std::string what, std::string export_format = {})
        : kind(k), detail(std::move(what)), format(std::move(export_format)) {}

    // The text users see, e.g. "Failed to save PDF: <detail>", or for the
    // refusals their code and explanation ("document-read-only: …").
    std::string message() const;
    friend bool operator==(const SaveError&, const SaveError&) = default;
};

// The stable code of a refusal that carries one ("document-read-only",
// "signed-document-needs-full-rewrite", "print-not-permitted",
// "document-already-compact"); empty for the
// other kinds.
std::string_view code(SaveErrorKind kind);

// The outcome with the error as the text users see, for callers that pass
// errors on as text (command answers, recovery copies).
template <class T>
std::expected<T, std::string> as_text(std::expected<T, SaveError> result) {
    if (!result) return std::unexpected(result.error().message());
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace folivane_lib::save_error
