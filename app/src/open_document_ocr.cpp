// The OCR pair of the open document.
#include "folivane_lib/open_document_ocr.hpp"

namespace folivane_lib::pdf_session {

std::expected<OcrInputs, std::string> ocr_inputs(const OpenDocument& doc) {
    // The text layer would be written over a signed revision and break its
    // signature, whatever the permissions say.
    if (doc.base_bytes()) return std::unexpected(std::string(OCR_SIGNED_DOCUMENT));
    const DocumentAccess& access = doc.access();
    if (access.encrypted && !access.owner && !access.can_modify) return std::unexpected(std::string(OCR_NOT_PERMITTED));
    return OcrInputs{doc.document().clone(), doc.engine(), OcrFingerprint{doc.engine().get(), doc.views_generation()}};
}

std::expected<void, std::string> apply_ocr_result(OpenDocument& doc, folivane_objkit::document::Document document,
                                                  const OcrFingerprint& fingerprint) {
    if (fingerprint != OcrFingerprint{doc.engine().get(), doc.views_generation()})
        return std::unexpected(std::string(OCR_DOCUMENT_CHANGED));
    doc.document_mut() = std::move(document);
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
