/*
 * Converts between UTF-8 text and the byte strings of a PDF. Encoding goes through
 * for_each_utf16_unit, which splits a text into UTF-16 units, either to be written as two bytes
 * each or to be searched for in a 256-entry code table. text_string picks the string form for a
 * text, and decode_text_string reads a string object back through the shared PDFDocEncoding code.
 * The functions that take `out` append to it and never clear it.
 */
#include "folivane_objkit/encodings.hpp"

#include <algorithm>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "utf8.hpp"

namespace folivane_objkit::encodings {

namespace {

// Tab, line feed and carriage return stay empty: the text-string decoder
// passes those bytes through itself.
constexpr CodeTable make_pdf_doc_encoding() {
    namespace doc = folivane_support::pdf_doc_encoding;
    CodeTable t{};
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<std::uint8_t>(c);
        if (doc::is_defined(code) && c != '\t' && c != '\n' && c != '\r') t[code] = doc::TABLE[code];
    }
    return t;
}

// The UTF-16 code units of a UTF-8 text; invalid sequences become U+FFFD.
template <class F>
void for_each_utf16_unit(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = detail::decode_utf8(text, pos).value_or(0xFFFD);
        if (cp >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600 here, which gives
            // D83D and then DE00.
            cp -= 0x10000;
            f(static_cast<char16_t>(0xD800 + (cp >> 10)));
            f(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            f(static_cast<char16_t>(cp));
        }
    }
}

}  // namespace

const CodeTable PDF_DOC_ENCODING = make_pdf_doc_encoding();

void encode_utf16_be(std::string_view text, std::string& out) {
    // The byte order mark FE FF tells a text-string reader that UTF-16BE follows.
    out.push_back(static_cast<char>(0xFE));
    out.push_back(static_cast<char>(0xFF));
    for_each_utf16_unit(text, [&](char16_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    });
}

// Searches the table backwards, from unit to code. The lowest matching code wins, and a unit
// without a code is dropped silently, so the output can be shorter than the text.
void write_to_bytes(const CodeTable& table, std::string_view text, std::string& out) {
    for_each_utf16_unit(text, [&](char16_t u) {
        for (std::size_t code = 0; code < table.size(); ++code) {
            if (table[code] == u) {
                out.push_back(static_cast<char>(code));
                return;
            }
        }
    });
}

void bytes_to_string(const CodeTable& table, std::string_view bytes, std::string& out) {
    for (char ch : bytes) {
        const auto& entry = table[static_cast<std::uint8_t>(ch)];
        // A surrogate value is no character and has no valid UTF-8 form, so it is skipped like an
        // empty entry.
        if (!entry || (*entry >= 0xD800 && *entry <= 0xDFFF)) continue;
        detail::append_utf8(out, *entry);
    }
}

}  // namespace folivane_objkit::encodings

namespace folivane_objkit::common_data_structures {

object::Object text_string(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 128; });
    if (ascii) return object::Object::string(std::string(text), object::StringFormat::Literal);
    std::string bytes;
    // A UTF-8 byte yields at most one UTF-16 unit, so two bytes each plus the mark are enough.
    bytes.reserve(text.size() * 2 + 2);
    encodings::encode_utf16_be(text, bytes);
    return object::Object::string(std::move(bytes), object::StringFormat::Hexadecimal);
}

std::string decode_pdf_doc_encoding(std::string_view bytes) {
    return folivane_support::pdf_doc_encoding::decode_bytes(bytes);
}

std::expected<std::string, Error> decode_text_string(const object::Object& value) {
    auto bytes_or = value.as_str();
    if (!bytes_or) return std::unexpected(error::object_type("String", value.type_name()));
    namespace doc = folivane_support::pdf_doc_encoding;
    auto text = doc::decode_text_string(*bytes_or, doc::BrokenUnicode::Fail);
    if (!text) return std::unexpected(error::TextStringDecode{});
    return std::move(*text);
}

}  // namespace folivane_objkit::common_data_structures
