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

std::optional<std::vector<SymbolRun>> symbol_runs(metrics::SymbolFace face, std::string_view text) {
    std::vector<SymbolRun> out;
    const std::string_view line = text;
    const char* const begin = text.data();
    while (!text.empty()) {
        const char* const at = text.data();
        const auto c = folivane_support::text::next_utf8(text);
        if (!c) return std::nullopt;
        const char* const end = text.data();
        const auto reach = [&](SymbolRun& run) {
            run.text = std::string_view(run.text.data(), static_cast<std::size_t>(end - run.text.data()));
        };
        // Spaces and controls before the first other character wait for it.
        if (*c <= U' ') {
            if (!out.empty()) reach(out.back());
            continue;
        }
        const bool symbolic = metrics::symbol_code(face, *c).has_value();
        if (!out.empty() && out.back().symbolic == symbolic)
            reach(out.back());
        else
            out.push_back({symbolic, std::string_view(out.empty() ? begin : at,
                                                      static_cast<std::size_t>(end - (out.empty() ? begin : at)))});
    }
    if (out.empty() && !line.empty()) out.push_back({true, line});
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
