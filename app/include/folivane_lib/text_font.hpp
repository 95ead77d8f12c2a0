// Fonts for the texts that annotation appearances draw: a standard
// Helvetica face in WinAnsiEncoding when every character has a code there,
// otherwise an embedded subset of the built-in Liberation face that looks
// like it; and the subset of a signature face for a typed signature. UTF-8
// never goes into a simple font.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/font_embed.hpp"

namespace folivane_lib::text_font {

// A font an appearance stream can show its text in.
struct AppearanceFont {
    struct Glyph {
        std::string code;    // the show-string bytes of the character
        double advance = 0;  // thousandths of the font size
    };
    // The value for the appearance's /Font resource: a direct Helvetica
    // dictionary or a reference to the embedded Type 0 font.
    folivane_objkit::object::Object resource;
    // The PostScript name of the face ("Helvetica", "ABCDEF+LiberationSans").
    std::string base_font;
    bool embedded = false;
    std::map<char32_t, Glyph> glyphs;

    // The show-string bytes of a text and its width in thousandths;
    // characters the font was not made for are skipped.
    std::string encode(std::u32string_view text) const;
    double width(std::u32string_view text) const;
};

// The built-in faces an appearance text can use.
enum class BuiltInFace : std::uint8_t { Regular, Bold, Oblique };

// The text in the standard face (Helvetica, Helvetica-Bold,
// Helvetica-Oblique) when WinAnsi holds all of it and the document claims
// no PDF/A part, else in an embedded subset of Liberation Sans (Regular,
// Bold, Italic) added to the document.
// Control characters are not drawn and need no glyph. A character the
// Liberation face lacks: "The text has characters no built-in font can
// show: {}" (those characters), with nothing added.
std::expected<AppearanceFont, std::string> built_in_font(folivane_objkit::document::Document& document,
                                                         std::u32string_view text, BuiltInFace face);

// The first installed face, best first as fontconfig sorts them for a
// sans-serif of that weight and slant, that has every character and allows
// embedding (with TrueType outlines when `truetype_only`); none when no
// face does.
std::optional<pdf_manip::font_embed::Face> installed_face_covering(std::u32string_view chars, bool bold, bool italic,
                                                                   bool truetype_only = false);

// What a signature appearance needs to show the text in the face: its
// subset embedded as a new font of the document (page_number, from 1, is
// the page the appearance goes on: "page {} out of range (document has {}
// pages)" otherwise). A refusal answers the embedding's display text
// ("missing-glyphs: …"), with nothing added.
std::expected<AppearanceFont, std::string> embed_text_for_appearance(folivane_objkit::document::Document& document,
                                                                     std::uint32_t page_number, std::string_view text,
                                                                     const pdf_manip::font_embed::Face& face);

// The UTF-8 text as characters (each broken sequence a U+FFFD).
std::u32string decode_utf8(std::string_view text);

}  // namespace folivane_lib::text_font
