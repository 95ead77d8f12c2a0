// Single-byte code tables and the encoders and decoders built on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_objkit::encodings {

// 256 entries indexed by byte code, each empty or one UTF-16 code unit.
using CodeTable = std::array<std::optional<char16_t>, 256>;

// PDFDocEncoding. Tab, line feed and carriage return are left empty: the
// text-string decoder passes those three bytes through itself.
extern const CodeTable PDF_DOC_ENCODING;

// Appends the byte-order mark FE FF and the UTF-8 `text` in UTF-16BE.
void encode_utf16_be(std::string_view text, std::string& out);
// Appends one byte code per code unit of `text` that the table carries;
// other code units are dropped.
void write_to_bytes(const CodeTable& table, std::string_view text, std::string& out);
// Appends (as UTF-8) the characters of the bytes; empty entries and
// surrogate units are skipped.
void bytes_to_string(const CodeTable& table, std::string_view bytes, std::string& out);

}  // namespace folivane_objkit::encodings
