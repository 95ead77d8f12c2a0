// The style of a glyph: font name, bold, italic, weight, serif and
// fixed-pitch hints and vertical metrics, put together from what the font
// object says of itself, its names, and the name the document declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_engine/text/span.hpp"

namespace pdf_interpret::font {
class Glyph;
}

namespace pdf_engine::text {

struct GlyphStyle {
    std::optional<FontMetrics> font_metrics;
    // The name shown for the span; absent when empty. Shared with the spans
    // of the style.
    FontName font_name;
    // Compared between glyphs to decide whether they share a style.
    std::optional<std::string> style_key;
    // Weight class 1 to 1000.
    std::optional<std::uint16_t> font_weight;
    bool is_bold = false;
    bool is_italic = false;
    // The font resource is the OCR text layer's "PdfOcrFont".
    bool ocr_layer = false;
    std::optional<bool> is_serif;
    std::optional<bool> is_monospace;

    bool operator==(const GlyphStyle&) const = default;
};

// The name without a six-letter subset prefix ("ABCDEF+Name" → "Name");
// other names whole.
std::string_view strip_subset_tag(std::string_view name);

// The style of the glyph's font. `compare_font_names` selects the naming
// that keeps a document's own font names apart.
GlyphStyle derive_glyph_style(const pdf_interpret::font::Glyph& glyph, bool compare_font_names);

// The same, answered from what this thread worked out before for the same
// font object, naming and OCR resource name or not (glyphs of other kinds
// are worked out anew).
GlyphStyle remembered_glyph_style(const pdf_interpret::font::Glyph& glyph, bool compare_font_names);

// Whether a font resource name is the OCR text layer's "PdfOcrFont": the
// only thing of the resource name a glyph's style depends on.
inline bool is_ocr_font_name(const std::optional<std::string>& resource_name) {
    return resource_name && resource_name->size() == 10 && *resource_name == "PdfOcrFont";
}

struct StyleHints {
    bool bold = false;
    bool italic = false;
};
// Bold and italic words in a font name (ASCII case ignored).
StyleHints name_style_hints(std::string_view name);

// True when the name names a fixed-pitch family; never false.
std::optional<bool> name_monospace_hint(std::string_view name);

// Characters that are not Unicode white space.
std::size_t inked_chars(std::string_view text);

}  // namespace pdf_engine::text
