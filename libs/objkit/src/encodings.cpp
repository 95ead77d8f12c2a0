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
    out.push_back(static_cast<char>(0xFE));
    out.push_back(static_cast<char>(0xFF));
    for_each_utf16_unit(text, [&](char16_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    });
}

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
    bytes.reserve(text.size() * 2 + 2);
    encodings::encode_utf16_be(text, bytes);
    return object::Object::string(std::move(bytes), object::StringFormat::Hexadecimal);
}

std::string decode_pdf_doc_encoding(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r') {
            encodings::bytes_to_string(encodings::PDF_DOC_ENCODING, bytes.substr(start, i - start), out);
            if (i < bytes.size()) out.push_back(bytes[i]);
            start = i + 1;
        }
    }
    return out;
}

std::expected<std::string, Error> decode_text_string(const object::Object& value) {
    auto bytes_or = value.as_str();
    if (!bytes_or) return std::unexpected(error::object_type("String", value.type_name()));
    const std::string_view bytes = *bytes_or;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
        static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
        std::string out;
        const std::string_view data = bytes.substr(2);
        const auto unit_at = [&](std::size_t i) -> char16_t {
            const auto hi = static_cast<std::uint8_t>(data[i]);
            const std::uint8_t lo = i + 1 < data.size() ? static_cast<std::uint8_t>(data[i + 1]) : 0;
            return static_cast<char16_t>((hi << 8) | lo);
        };
        for (std::size_t i = 0; i < data.size(); i += 2) {
            const char16_t u = unit_at(i);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 2 >= data.size()) return std::unexpected(error::TextStringDecode{});
                const char16_t low = unit_at(i + 2);
                if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error::TextStringDecode{});
                detail::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return std::unexpected(error::TextStringDecode{});
            } else {
                detail::append_utf8(out, u);
            }
        }
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        const std::string_view data = bytes.substr(3);
        if (!detail::is_valid_utf8(data)) return std::unexpected(error::TextStringDecode{});
        return std::string(data);
    }
    return decode_pdf_doc_encoding(bytes);
}

}  // namespace folivane_objkit::common_data_structures
