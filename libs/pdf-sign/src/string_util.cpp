/*
 * Decodes the bytes of a PDF text string through the shared PDFDocEncoding helper, with its table
 * and low-code handling fixed here.
 */
#include "folivane_sign/string_util.hpp"

#include "folivane_support/pdf_doc_encoding.hpp"

namespace folivane_sign::string_util {

std::string pdf_string_to_string(std::string_view bytes) {
    namespace doc = folivane_support::pdf_doc_encoding;
    return doc::decode_text_string(bytes, doc::same_code_but_9f, doc::LowCodes::Verbatim);
}

}  // namespace folivane_sign::string_util
