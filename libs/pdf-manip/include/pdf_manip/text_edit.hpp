// Replacing shown text in a page's content: one line or a paragraph, drawn
// where the old text was, in the run's own font when its encoding and glyphs
// allow and in a standard font of the same kind when they do not. A refusal
// is an outcome with its reason, and then the document is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::text_edit {

using folivane_objkit::document::Document;

// The reasons of a refusal, as the front end knows them.
inline constexpr std::string_view REPLACEMENT_TOO_LONG = "replacement-too-long";
inline constexpr std::string_view TEXT_NOT_FOUND = "text-not-found-in-content-stream";
inline constexpr std::string_view NO_CONTENT_STREAM = "no-content-stream";
inline constexpr std::string_view EMPTY_ORIGINAL_TEXT = "empty-original-text";
inline constexpr std::string_view PAGE_NOT_FOUND = "page-not-found";
inline constexpr std::string_view ENCODING_NOT_SUPPORTED = "encoding-not-supported";
inline constexpr std::string_view FONT_ENCODING_UNSAFE = "font-encoding-unsafe";
inline constexpr std::string_view GLYPH_RISK_DETECTED = "glyph-risk-detected";
inline constexpr std::string_view TAGGED_TEXT_CONFLICT = "tagged-text-conflict";
inline constexpr std::string_view UNSUPPORTED_CONTAINER = "unsupported-container";
inline constexpr std::string_view MIXED_STYLE_SPAN = "mixed-style-span";
inline constexpr std::string_view INTERNAL_ERROR = "internal-error";

// How much wider than the old text the new one may be drawn, squeezed by
// horizontal scaling.
inline constexpr double MAX_SQUEEZE = 1.15;

// A span box on the page: the baseline starts at (x, y); the box reaches a
// quarter of `height` below the baseline and 0.85 of it above.
struct Anchor {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct Line {
    std::string text;
    std::optional<Anchor> anchor;
};

struct Diagnostic {
    std::string code;
    std::string message;
};

struct Outcome {
    bool replaced = false;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    std::optional<std::size_t> occurrence_index;
    std::optional<std::size_t> occurrence_count;
    // The /BaseFont of the font that now draws the text.
    std::optional<std::string> font_used;
    std::optional<bool> font_substituted;
    // "none" or "horizontal-scale".
    std::optional<std::string> fit_applied;
    // The text stood in tagged content (marked content with an /MCID).
    bool tags_affected = false;
    std::vector<Diagnostic> diagnostics;
};

// Replaces the occurrence of `original` on the page (numbered from 1) that
// the anchor overlaps most, or the first one without an anchor. Whitespace
// does not count when matching: producers often draw word gaps as moves.
// The page changes only when the outcome says replaced.
std::expected<Outcome, ManipError> replace_text(Document& document, std::uint32_t page_number,
                                                std::string_view original, std::string_view replacement,
                                                const std::optional<Anchor>& anchor);

// Replaces a paragraph. The words the new text changes are replaced where
// they stand, each line's part inside its box, the lines around them left as
// they were; when those words cannot be placed so, each line is located as
// `replace_text` locates it and the replacement flows word by word into the
// lines' old widths, lines it does not reach emptied.
std::expected<Outcome, ManipError> replace_paragraph(Document& document, std::uint32_t page_number,
                                                     std::span<const Line> lines, std::string_view replacement);

// The standard font a substitute for the page's font resource is drawn in
// ("Times-Bold", "Helvetica", ...): of the font's kind (serif, sans serif or
// fixed pitch), weight and slant. None when the page has no such resource.
std::optional<std::string> standard_font_like(const Document& document, std::uint32_t page_number,
                                              std::string_view resource);

}  // namespace pdf_manip::text_edit
