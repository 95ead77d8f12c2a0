// Conversions between texts (UTF-8) and PDF text strings.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::common_data_structures {

// A Literal string for pure ASCII; otherwise a Hexadecimal UTF-16BE string
// with its byte-order mark.
object::Object text_string(std::string_view text);

// Decodes a String value: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// PDFDocEncoding otherwise. ObjectType for a non-string, TextStringDecode
// for invalid UTF-16 or UTF-8.
std::expected<std::string, Error> decode_text_string(const object::Object& value);

// PDFDocEncoding bytes to text (the fallback branch of decode_text_string):
// tab, line feed and carriage return pass through; undefined codes are dropped.
std::string decode_pdf_doc_encoding(std::string_view bytes);

}  // namespace folivane_objkit::common_data_structures
