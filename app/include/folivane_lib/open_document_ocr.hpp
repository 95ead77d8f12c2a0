// Handing the open document to a long OCR run and taking its result back.
//
// ocr_inputs runs under the document lock and hands out a copy of the
// writable model with a fingerprint of the current views; the run works on
// the copy without the lock; apply_ocr_result, under the lock again, installs
// the result only when the fingerprint still matches. Every change between
// the two calls (an edit, an undo, a redo, a reload) rebuilds the views or
// advances their generation, so a stale result is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view OCR_SIGNED_DOCUMENT = "OCR_SIGNED_DOCUMENT";
inline constexpr std::string_view OCR_NOT_PERMITTED = "OCR_NOT_PERMITTED";
inline constexpr std::string_view OCR_DOCUMENT_CHANGED = "OCR_DOCUMENT_CHANGED";

// The engine view's identity (only compared, never followed) and the views
// generation, taken at the same moment.
struct OcrFingerprint {
    const void* engine = nullptr;
    std::uint64_t views_generation = 0;
    friend bool operator==(const OcrFingerprint&, const OcrFingerprint&) = default;
};

// What an OCR run owns: a copy of the writable model, a handle that keeps
// the engine view it started from alive, and the fingerprint.
struct OcrInputs {
    folivane_objkit::document::Document document;
    SharedEngine engine;
    OcrFingerprint fingerprint;
};

// Refused with "OCR_SIGNED_DOCUMENT" for a signed document (checked first),
// "OCR_NOT_PERMITTED" when an encrypted document was opened without owner
// rights and without the right to change it.
std::expected<OcrInputs, std::string> ocr_inputs(const OpenDocument& doc);

// Takes the result in place of the writable model and ends with
// sync_after_mutation; "OCR_DOCUMENT_CHANGED" (the document untouched) when
// the fingerprint no longer matches. The new document is consumed either way.
std::expected<void, std::string> apply_ocr_result(OpenDocument& doc, folivane_objkit::document::Document document,
                                                  const OcrFingerprint& fingerprint);

}  // namespace folivane_lib::pdf_session
