/*
 * Turns a failed save, print, encrypt or export into text: a short fixed code for some kinds, and
 * a sentence for the user. The sentence for most coded kinds is the code, a colon and the wording,
 * so message() calls code() and the two switches have to stay in step. The kind picks the
 * sentence, while detail and format fill in the parts that vary.
 */
#include "folivane_lib/save_error.hpp"

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::save_error {

// Returns a view of a string literal, so the result stays valid for the whole run and needs no
// owner.
std::string_view code(SaveErrorKind kind) {
    switch (kind) {
        case SaveErrorKind::ReadOnly:
            return "document-read-only";
        case SaveErrorKind::SignedNeedsFullRewrite:
            return "signed-document-needs-full-rewrite";
        case SaveErrorKind::SignedPasswordRemoved:
            return "signed-document-password-removed";
        case SaveErrorKind::PrintNotPermitted:
            return "print-not-permitted";
        case SaveErrorKind::PasswordIncorrect:
            return "password-incorrect";
        case SaveErrorKind::AlreadyCompact:
            return "document-already-compact";
        // Kinds without a code land here and give an empty view, so a caller can test for empty. A
        // new kind gives empty too until it has a case above.
        default:
            return {};
    }
}

std::string SaveError::message() const {
    // Use it only for kinds that code() has a case for: with another kind the text would begin
    // with a bare ": ".
    auto coded = [this](std::string_view text) { return std::string(code(kind)) + ": " + std::string(text); };
    switch (kind) {
        case SaveErrorKind::ReadOnly:
            return coded(
                "this PDF's permissions do not allow changes. Open it with the owner password to save changes.");
        case SaveErrorKind::SignedNeedsFullRewrite:
            return coded(
                "this document is signed, and the redaction removes content the signature covers. Saving it over the "
                "original would break the signature. Save a copy without the signature instead.");
        case SaveErrorKind::SignedPasswordRemoved:
            return coded(
                "this document is signed, and removing its password means writing the whole file again, which would "
                "break the signature. Save a copy without the signature instead, or undo the password removal to save "
                "over the original.");
        case SaveErrorKind::PrintNotPermitted:
            return coded("this PDF's permissions do not allow printing.");
        // This kind has a code as well, but the shared text is returned without the prefix being
        // put on here.
        case SaveErrorKind::PasswordIncorrect:
            // The same refusal as at open.
            return std::string(pdf_session::PASSWORD_INCORRECT_TEXT);
        case SaveErrorKind::NotEncrypted:
            return "Document is not encrypted";
        // detail has to be the bare number: "2048" gives "document-already-compact: 2048 bytes
        // larger; the copy was not written".
        case SaveErrorKind::AlreadyCompact:
            // The number leads, so the front end can word the sentence in the user's language.
            return coded(detail + " bytes larger; the copy was not written");
        case SaveErrorKind::SaveFailed:
            return "Failed to save PDF: " + detail;
        case SaveErrorKind::CompressFailed:
            return "Failed to save compressed PDF: " + detail;
        case SaveErrorKind::SignedRevisionUnreadable:
            return "Failed to save PDF: could not re-read the signed revision: " + detail;
        case SaveErrorKind::UpdateNotAppended:
            return "Failed to save PDF: could not append the incremental update: " + detail;
        case SaveErrorKind::SavedFileUnreadable:
            return "Failed to re-parse saved PDF: " + detail;
        case SaveErrorKind::FormNotPrintable:
            return "Failed to prepare the form for printing: " + detail;
        case SaveErrorKind::PrintCopyFailed:
            return "Failed to prepare the document for printing: " + detail;
        // detail is the whole message here, so it must read as a complete sentence by itself.
        case SaveErrorKind::ViewsNotRebuilt:
            return detail;
        case SaveErrorKind::EncryptFailed:
            return "Failed to encrypt PDF: " + detail;
        case SaveErrorKind::EncryptedCopyNotWritten:
            return "Failed to write encrypted PDF: " + detail;
        case SaveErrorKind::ExportEmpty:
            return "Conversion produced an empty " + format + " file. " + detail;
        case SaveErrorKind::ExportNotWritten:
            return "Failed to save " + format + " file: " + detail;
        case SaveErrorKind::ExportNotVerified:
            return "Failed to verify " + format + " output: " + detail;
        case SaveErrorKind::ExportWrittenEmpty:
            return "Written " + format + " file is empty (0 bytes).";
    }
    // Reached only by a kind value that none of the cases names.
    return detail;
}

}  // namespace folivane_lib::save_error
