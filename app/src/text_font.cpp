/*
 * Makes the fonts that text is drawn with in a PDF: a font resource together with a map from each
 * character to its code and advance. Text is first reduced to its distinct drawn characters.
 * built_in_font then tries a standard Helvetica, the bundled Liberation Sans and at last an
 * installed face, while embed_text_for_appearance uses the caller's face and has no fallback. The
 * finished font encodes and measures strings from that one map.
 */
#include "folivane_lib/text_font.hpp"

#include <fmt/format.h>

#include <set>

#include "folivane_lib/system_fonts.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_claim.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace folivane_lib::text_font {

namespace fe = pdf_manip::font_embed;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// Characters without a glyph entry are skipped, as in width, so the codes and the measured length
// stay in step. A code is one byte for a standard font and two for an embedded one.
std::string AppearanceFont::encode(std::u32string_view text) const {
    std::string out;
    for (char32_t c : text) {
        if (const auto it = glyphs.find(c); it != glyphs.end()) out += it->second.code;
    }
    return out;
}

double AppearanceFont::width(std::u32string_view text) const {
    double w = 0;
    for (char32_t c : text) {
        if (const auto it = glyphs.find(c); it != glyphs.end()) w += it->second.advance;
    }
    return w;
}

// Input that does not decode becomes U+FFFD. The loop relies on next_utf8 taking what it read off
// the front of text, on failure as well.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    while (!text.empty()) out.push_back(folivane_support::text::next_utf8(text).value_or(U'\uFFFD'));
    return out;
}

namespace {

// Leaves out the C0 controls, DEL and the C1 range 0x80 to 0x9F, so a line break never counts as a
// missing glyph; the spaces 0x20 and 0xA0 stay in.
bool drawn(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

// The drawn characters of a text, each once, in text order.
std::u32string drawn_chars(std::u32string_view text) {
    std::u32string out;
    std::set<char32_t> seen;
    for (char32_t c : text) {
        if (drawn(c) && seen.insert(c).second) out.push_back(c);
    }
    return out;
}

std::string utf8_of(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) folivane_support::text::append_utf8(out, c);
    return out;
}

// The embedded subset of a face for the characters, with one glyph entry
// each; with the /CIDSet a document claiming PDF/A-1 asks of it (the
// caller has read the claim once).
std::expected<AppearanceFont, fe::FontEmbedError> embed(folivane_objkit::document::Document& document,
                                                        const fe::Face& face, std::u32string_view chars,
                                                        std::optional<std::uint8_t> pdfa_part) {
    const auto made = fe::embed_text(document, face, utf8_of(chars));
    if (!made) return std::unexpected(made.error());
    if (pdfa_part == 1) fe::add_cid_set(document, made->font);
    AppearanceFont font;
    font.resource = Object(made->font);
    font.base_font = made->base_font;
    font.embedded = true;
    for (char32_t c : chars) {
        const std::uint16_t gid = face.glyph_for(c);
        // The code is the glyph id itself, high byte first: glyph 300 (0x012C) becomes the bytes
        // 0x01 0x2C. This needs a font whose two-byte codes are read as glyph ids.
        font.glyphs[c] = {std::string{static_cast<char>(gid >> 8), static_cast<char>(gid & 0xFF)}, face.advance(gid)};
    }
    return font;
}

}  // namespace

std::optional<fe::Face> installed_face_covering(std::u32string_view chars, bool bold, bool italic, bool truetype_only) {
    // A candidate that does not open, refuses embedding or has unwanted CFF outlines is passed
    // over, and the first that fits is returned. Empty chars give no candidates.
    for (const system_fonts::FaceFile& file : system_fonts::faces_covering(chars, bold, italic)) {
        auto installed = fe::open_face_file(file.path, file.index);
        if (!installed || system_fonts::embedding_refusal(installed->fs_type())) continue;
        if (!truetype_only || !installed->has_cff_outlines()) return std::move(*installed);
    }
    return std::nullopt;
}

std::expected<AppearanceFont, std::string> built_in_font(folivane_objkit::document::Document& document,
                                                         std::u32string_view text, BuiltInFace face) {
    using pdf_standard_fonts::StandardFont;
    const StandardFont standard = face == BuiltInFace::Bold      ? StandardFont::HelveticaBold
                                  : face == BuiltInFace::Oblique ? StandardFont::HelveticaOblique
                                                                 : StandardFont::Helvetica;
    const std::u32string chars = drawn_chars(text);
    AppearanceFont font;
    // A document that claims PDF/A allows no font it does not carry.
    const auto pdfa_part = pdf_manip::pdfa::claimed_pdfa_part(document);
    // The standard font serves all characters or none. Each must have a WinAnsi code, a glyph name
    // and a published width: A has code 65 and, in Helvetica, width 667. Empty text passes too and
    // yields a font without glyph entries.
    bool win_ansi = !pdfa_part;
    for (char32_t c : chars) {
        if (!win_ansi) break;
        const auto code = pdf_standard_fonts::win_ansi_code(c);
        const auto name =
            code ? pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, *code) : std::nullopt;
        const auto advance =
            name ? pdf_standard_fonts::published_width(pdf_standard_fonts::metrics_index(standard), *name)
                 : std::nullopt;
        if (!advance) {
            // Entries already in font.glyphs do not matter: from here on this font is not
            // returned, and embed fills one of its own.
            win_ansi = false;
            break;
        }
        font.glyphs[c] = {std::string(1, static_cast<char>(*code)), *advance};
    }
    if (win_ansi) {
        font.base_font = std::string(standard.base_font_name());
        font.resource = Object(Dictionary{{"Type", Object::name("Font")},
                                          {"Subtype", Object::name("Type1")},
                                          {"BaseFont", Object::name(font.base_font)},
                                          {"Encoding", Object::name("WinAnsiEncoding")}});
        return font;
    }
    const char* file = face == BuiltInFace::Bold      ? "LiberationSans-Bold.ttf"
                       : face == BuiltInFace::Oblique ? "LiberationSans-Italic.ttf"
                                                      : "LiberationSans-Regular.ttf";
    const auto bytes = pdf_substitute_fonts::face(file);
    if (!bytes) return std::unexpected(fmt::format("The built-in font {} is missing", file));
    const auto opened = fe::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!opened) return std::unexpected(opened.error().message());
    auto embedded = embed(document, *opened, chars, pdfa_part);
    if (embedded) return std::move(*embedded);
    // Only missing glyphs lead on to the installed fonts; another error is reported at once.
    if (embedded.error().kind != fe::FontEmbedError::Kind::MissingGlyphs)
        return std::unexpected(embedded.error().message());
    // Characters the built-in face lacks (a check mark, CJK): an installed
    // face that has them all and allows embedding, as fontconfig finds it.
    // PDF/A-1 allows no OpenType (CFF) font program.
    if (auto installed =
            installed_face_covering(chars, face == BuiltInFace::Bold, face == BuiltInFace::Oblique, pdfa_part == 1))
        if (auto made = embed(document, *installed, chars, pdfa_part)) return std::move(*made);
    // Also reached when an installed face was found but could not be embedded; the detail is still
    // the built-in face's.
    return std::unexpected(
        fmt::format("The text has characters no built-in font can show: {}", embedded.error().detail));
}

std::expected<AppearanceFont, std::string> embed_text_for_appearance(folivane_objkit::document::Document& document,
                                                                     std::uint32_t page_number, std::string_view text,
                                                                     const fe::Face& face) {
    const auto pages = document.get_pages();
    // Checked before anything is embedded, so a wrong page number adds no font to the document.
    // The number has no other use here.
    if (!pages.contains(page_number))
        return std::unexpected(fmt::format("page {} out of range (document has {} pages)", page_number, pages.size()));
    const std::u32string chars = drawn_chars(decode_utf8(text));
    auto embedded = embed(document, face, chars, pdf_manip::pdfa::claimed_pdfa_part(document));
    if (!embedded) return std::unexpected(embedded.error().message());
    return std::move(*embedded);
}

}  // namespace folivane_lib::text_font
