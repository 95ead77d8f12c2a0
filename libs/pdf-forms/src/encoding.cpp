/*
 * Converts text between UTF-8 and the byte forms a PDF form uses. Decoding gives UTF-8 whatever
 * the input bytes; the two encoders go the other way, to one code byte per character of a text or
 * symbol font, and give nothing at all if a single character has no code, so a caller never gets a
 * shortened string. The run splitter handles text that a symbol font covers only in part, and the
 * escaper prepares encoded bytes for a literal string.
 */
#include "folivane_forms/encoding.hpp"

#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace folivane_forms::encoding {

std::string decode_pdf_text_bytes(std::string_view bytes) {
    namespace doc = folivane_support::pdf_doc_encoding;
    // The dereference is unchecked and so relies on the lossy mode giving a value for every input.
    return *doc::decode_text_string(bytes, doc::BrokenUnicode::Utf8Lossy);
}

std::string decode_name_bytes(std::string_view bytes) {
    // Bytes that are not valid UTF-8 are read as one character each, with the byte as its code
    // point: a lone E9 becomes U+00E9, written C3 A9. Two bytes are the most such a character
    // takes, hence the doubled reserve.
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
        // Takes one character off the front of `text`, which is what ends the loop.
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

std::optional<std::vector<SymbolRun>> symbol_runs(metrics::SymbolFace face, std::string_view text) {
    std::u32string characters;
    std::vector<std::size_t> starts;
    for (std::string_view rest = text; !rest.empty();) {
        // The offset is taken before decoding, so `starts[i]` is the first byte of character i;
        // the closing entry is the text's length. "a✓" gives 0, 1, 4.
        starts.push_back(text.size() - rest.size());
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) return std::nullopt;
        characters.push_back(*c);
    }
    starts.push_back(text.size());
    const std::vector<bool> draws = pdf_standard_fonts::symbol_font_draws(
        characters, [face](char32_t c) { return metrics::symbol_code(face, c).has_value(); });
    std::vector<SymbolRun> out;
    std::size_t from = 0;
    for (std::size_t i = 1; i < characters.size(); ++i) {
        // A run closes where the flag changes: flags true, true, false over "abc" give "ab" here
        // and "c" after the loop. Empty text gives an empty list, not a failure.
        if (draws[i] == draws[i - 1]) continue;
        out.push_back({draws[i - 1], text.substr(from, starts[i] - from)});
        from = starts[i];
    }
    if (!characters.empty()) out.push_back({draws.back(), text.substr(from)});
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
            // A reader takes a bare carriage return in a literal string for a line feed, so it has
            // to be escaped to survive.
            case '\r':
                out += "\\r";
                break;
            // Parentheses are escaped even when balanced, so pairs need no tracking.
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
