#include "pdf_compliance/check/notdef.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/type1_charset.hpp"
#include "pdf_font/sfnt.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Bytes;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

using colour_walk::keys_of;

constexpr std::size_t MAX_CONTENT = 1'000'000;

bool is_space(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_hex(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hex_value(std::uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool is_type0(const Dict& fonts, std::string_view key) {
    const auto font = lookup_retry<Dict>(fonts, key);
    if (!font) return false;
    const auto subtype = font->get<Name>("Subtype");
    return subtype && subtype->view() == "Type0";
}

bool has_type0(const Dict& fonts) {
    for (const Name& key : keys_of(fonts)) {
        if (is_type0(fonts, key.view())) return true;
    }
    return false;
}

// Whether a simple font's encoding gives code 0 a glyph: its /Differences
// entry, if any (the standard encodings name no glyph at code 0); else,
// when the font names no base encoding, its embedded program's own code 0
// (TeX's CMSY10 shows its minus there, CMEX10 a parenthesis).
bool code_zero_has_glyph(const Dict& font) {
    const auto encoding = lookup_retry<Dict>(font, "Encoding");
    if (encoding) {
        if (const auto differences = encoding->get<Array>("Differences")) {
            auto it = differences->flex_iter();
            std::int64_t code = -1;
            while (const auto item = it.next<Object>()) {
                if (const Number* n = item->as_number()) {
                    code = n->as_i64();
                } else if (const Name* name = item->as_name()) {
                    if (code == 0) return name->view() != ".notdef";
                    if (code >= 0) ++code;
                }
            }
        }
        if (encoding->get<Name>("BaseEncoding")) return false;
    } else if (font.get<Name>("Encoding")) {
        return false;
    }
    const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
    if (!descriptor) return false;
    const auto name = embedded_program_code_name(*descriptor, 0);
    return name && *name != ".notdef";
}

// Whether the content holds anything a string could show code 0 with: a
// zero byte, an octal escape of 0, or a hexadecimal string with a pair of
// zero digits (or a lone last 0). Most content holds none and is not
// tokenized for the .notdef rule.
bool may_show_zero(Bytes content) {
    const std::string_view text = pdf_syntax::as_text(content);
    if (text.find('\0') != std::string_view::npos) return true;
    // An octal escape of 0 ("\0", "\00", "\000") or of 256 ("\400", 0 once
    // taken modulo 256); "\026" is code 22, as TeX writes many.
    const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        const std::string_view escape = text.substr(at + 1, 3);
        if (escape == "400") return true;
        std::size_t zeros = 0;
        while (zeros < escape.size() && escape[zeros] == '0') ++zeros;
        if (zeros == 3 || (zeros > 0 && (zeros == escape.size() || !is_octal(escape[zeros])))) return true;
    }
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == '<') {
            ++at;
            continue;
        }
        const std::size_t close = text.find('>', at + 1);
        if (close == std::string_view::npos) return true;
        std::size_t digits = 0;
        bool zero_first = false;
        for (std::size_t i = at + 1; i < close; ++i) {
            const auto c = static_cast<std::uint8_t>(text[i]);
            if (!is_hex(c)) continue;
            if (digits % 2 == 0) {
                zero_first = c == '0';
            } else if (zero_first && c == '0') {
                return true;
            }
            ++digits;
        }
        if (digits % 2 == 1 && zero_first) return true;
        at = close;
    }
    return false;
}

// The .notdef advance of each simple font's TrueType program on the page
// against its /MissingWidth: the first that differs by more than 1 unit
// (advance x 1000 / unitsPerEm, halves away from zero).
void compare_notdef_widths(const Dict& fonts, const std::string& location, std::vector<ComplianceIssue>& issues) {
    for (const Name& key : keys_of(fonts)) {
        const auto font = lookup_retry<Dict>(fonts, key.view());
        if (!font) continue;
        const auto subtype = font->get<Name>("Subtype");
        if (subtype && subtype->view() == "Type0") continue;
        const auto descriptor = lookup_retry<Dict>(*font, "FontDescriptor");
        if (!descriptor) continue;
        const auto program = lookup_retry<Stream>(*descriptor, "FontFile2");
        if (!program) continue;
        const auto bytes = program->decoded();
        if (!bytes) continue;
        const auto face = pdf_font::sfnt::Face::parse(*bytes);
        if (!face || face->units_per_em() == 0) continue;
        const auto advance = face->advance(0);
        if (!advance) continue;
        const double scaled_value = std::round(double(*advance) * 1000.0 / double(face->units_per_em()));
        const std::int32_t scaled =
            std::isnan(scaled_value) ? 0
                                     : static_cast<std::int32_t>(std::clamp(scaled_value, -2147483648.0, 2147483647.0));
        const auto declared = descriptor->get<std::int32_t>("MissingWidth").or_else([&] {
            return font->get<std::int32_t>("MissingWidth");
        });
        const std::int64_t width = declared.value_or(0);
        if (std::llabs(std::int64_t{scaled} - width) <= 1) continue;
        const auto base = font->get<Name>("BaseFont");
        const std::string label = folivane_support::text::lossy_utf8(base ? base->view() : key.view());
        error_at(issues, "6.3.5-fw",
                 fmt::format("Font {} .notdef (GID 0) advance {} != MissingWidth/0 {}", label, scaled, width),
                 location);
        return;
    }
}

}  // namespace

bool cid_hex_has_notdef(std::string_view token) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
    const std::string digits = hex_digits(token.substr(1, token.size() - 2));
    for (std::size_t i = 0; i + 4 <= digits.size(); i += 4) {
        if (digits.compare(i, 4, "0000") == 0) return true;
    }
    return false;
}

void check_notdef_glyph_usage(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache* streams) {
    // Text shown in a form, a pattern cell, a glyph procedure or an
    // appearance draws glyphs as the page's does: each stream through the
    // fonts it is read under, once per page, starting with no font selected.
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        const Dict& fonts = stream.resources.fonts;
        std::set<std::string, std::less<>> type0;
        for (const Name& key : keys_of(fonts)) {
            if (is_type0(fonts, key.view())) type0.emplace(key.view());
        }
        if (type0.empty() || stream.content.size() > MAX_CONTENT) return;
        const ContentTokens tokens = tokenize_pdf_content(stream.content);
        bool composite = false, found = false;
        for (std::size_t i = 0; i < tokens.size() && !found; ++i) {
            const std::string_view op = tokens[i];
            if (op == "Tf") {
                if (i >= 2 && !tokens[i - 2].empty() && tokens[i - 2].front() == '/')
                    composite = type0.contains(tokens[i - 2].substr(1));
            } else if (!composite) {
                continue;
            } else if ((op == "Tj" || op == "'" || op == "\"") && i >= 1) {
                found = cid_hex_has_notdef(tokens[i - 1]);
            } else if (op == "TJ") {
                for (std::size_t j = i; j-- > 0 && !found;) {
                    if (tokens[j] == "[") break;
                    found = cid_hex_has_notdef(tokens[j]);
                }
            }
        }
        if (found) error_at(issues, "6.2.10.9", "Text operator references .notdef glyph (CID 0x0000)", stream.location);
    });
}

void check_notdef_glyph_reference(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                  DecodedStreamCache* streams) {
    // What a zero code shows in the font in force: in a Type0 font a string
    // of zero bytes is CID 0; in a simple font code 0 is .notdef unless the
    // font names a glyph for it, which is asked only once a zero is shown
    // (it may read the embedded program). A name the resources lack is a
    // font whose code 0 names nothing.
    struct ZeroCode {
        bool composite = false;
        std::optional<Dict> font;
        mutable std::optional<bool> glyph;
    };
    const ZeroCode unknown;
    // Only the string operands of the text operators are read, by the
    // font selected where each is shown: a hex string elsewhere (the
    // UTF-16 /ActualText of a marked-content dictionary, say) shows nothing.
    auto shows_notdef = [&](Bytes content, const Dict& fonts) {
        if (!may_show_zero(content)) return false;
        std::map<std::string, ZeroCode, std::less<>> selected;
        bool found = false;
        walk_shown_strings<ZeroCode>(
            tokenize_pdf_content(content),
            [&](std::string_view operand) -> const ZeroCode* {
                if (operand.size() < 2 || operand.front() != '/') return nullptr;
                const std::string_view key = operand.substr(1);
                if (const auto it = selected.find(key); it != selected.end()) return &it->second;
                auto font = lookup_retry<Dict>(fonts, key);
                if (!font) return &unknown;
                const auto subtype = font->get<Name>("Subtype");
                const bool composite = subtype && subtype->view() == "Type0";
                return &selected.emplace(std::string(key), ZeroCode{composite, std::move(font), std::nullopt})
                            .first->second;
            },
            [&](const ZeroCode& font, std::string_view token) {
                if (token.size() < 2 || (token.front() != '(' && token.front() != '<')) return false;
                if (font.composite) {
                    if (token.front() != '<') return false;
                    // Whole digit pairs, a last lone digit left out.
                    std::string digits = hex_digits(token.substr(1, token.size() - 2));
                    digits.resize(digits.size() & ~std::size_t{1});
                    found = !digits.empty() && digits.find_first_not_of('0') == std::string::npos;
                    return found;
                }
                const auto codes = extract_simple_codes(token);
                if (std::find(codes.begin(), codes.end(), std::uint8_t{0}) == codes.end()) return false;
                if (font.font && !font.glyph) font.glyph = code_zero_has_glyph(*font.font);
                found = !font.font || !*font.glyph;
                return found;
            });
        return found;
    };
    // Text in a form drawn from a form, a pattern cell, a glyph procedure or
    // an appearance state shows glyphs as the page's content does: each
    // stream is read through the fonts it is read under. The first stream
    // that shows a zero code is the run's one finding.
    bool found = false;
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (found) return;
        const Dict& fonts = stream.resources.fonts;
        if (!shows_notdef(stream.content, fonts)) return;
        found = true;
        const bool composite = has_type0(fonts);
        switch (stream.kind) {
            case ContentStreamKind::Page:
                error_at(issues, "6.2.11.8", "Content stream contains reference to .notdef glyph (code 0 / CID 0)",
                         stream.location);
                if (!composite) compare_notdef_widths(fonts, stream.location, issues);
                return;
            case ContentStreamKind::Form:
                error_at(issues, "6.2.11.8", "Form XObject content stream contains reference to .notdef glyph",
                         stream.location);
                return;
            case ContentStreamKind::Appearance:
                error_at(issues, "6.2.11.8", "Annotation appearance stream contains reference to .notdef glyph",
                         stream.location);
                return;
            case ContentStreamKind::Pattern:
                error_at(issues, "6.2.11.8", "Tiling pattern contains reference to .notdef glyph", stream.location);
                return;
            case ContentStreamKind::Glyph:
                error_at(issues, "6.2.11.8", "Type 3 glyph procedure contains reference to .notdef glyph",
                         stream.location);
                return;
        }
    });
}

std::optional<std::vector<std::uint8_t>> decode_hex_to_bytes(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (!is_space(static_cast<std::uint8_t>(c))) digits.push_back(c);
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto high = static_cast<std::uint8_t>(digits[i]);
        const auto low = i + 1 < digits.size() ? static_cast<std::uint8_t>(digits[i + 1]) : std::uint8_t{'0'};
        if (!is_hex(high) || !is_hex(low)) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hex_value(high) * 16 + hex_value(low)));
    }
    return out;
}

}  // namespace pdf_compliance::check
