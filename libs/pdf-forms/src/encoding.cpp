#include "folivane_forms/encoding.hpp"

#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"

namespace folivane_forms::encoding {

std::string decode_pdf_text_bytes(std::string_view bytes) {
    namespace doc = folivane_support::pdf_doc_encoding;
    return *doc::decode_text_string(bytes, doc::BrokenUnicode::Utf8Lossy);
}

std::string decode_name_bytes(std::string_view bytes) {
    if (folivane_support::text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) folivane_support::text::append_utf8(out, static_cast<std::uint8_t>(c));
    return out;
}

std::optional<std::string> encode_winansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = folivane_support::text::next_utf8(text);
        if (!c) return std::nullopt;
        const auto code = pdf_standard_fonts::win_ansi_code(*c);
        if (!code) return std::nullopt;
        out.push_back(static_cast<char>(*code));
    }
    return out;
}

std::optional<std::string> encode_symbolic(metrics::SymbolFace face, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = folivane_support::text::next_utf8(text);
        if (!c) return std::nullopt;
        const auto code = metrics::symbol_code(face, *c);
        if (!code) return std::nullopt;
        out.push_back(static_cast<char>(*code));
    }
    return out;
}

std::string escape_string_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '(':
            case ')':
            case '\\':
                out.push_back('\\');
                out.push_back(c);
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace folivane_forms::encoding
