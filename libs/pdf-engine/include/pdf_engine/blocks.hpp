// The block model of structured extraction and the small helpers every pass
// of block assembly shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf_engine/blocks/records.hpp"
#include "pdf_engine/tables/records.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

using pdf_engine::text::Box;
using pdf_engine::text::TextSpan;

// The kind's tag byte (the variant index).
[[nodiscard]] std::uint8_t kind_tag(const BlockKind& kind);
// "paragraph", "heading", "list_item", "table_cell", "header", "footer",
// "caption", "other".
[[nodiscard]] std::string_view kind_label(const BlockKind& kind);
// Page header or footer.
[[nodiscard]] bool is_page_furniture(const BlockKind& kind);

// Which table finder produced a cell.
// 0 none, 1 find, 2 find_whole, 3 learned-refine, 4 learned-forced, 5 region,
// 6 engine-grid-match, 7 tatr.
[[nodiscard]] std::string_view table_origin_name(std::uint8_t origin);

// "lattice", "judged-not-one-table".
[[nodiscard]] std::string_view learned_forced_name(LearnedForced forced);

struct ClipMargins {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    bool operator==(const ClipMargins&) const = default;
};

struct HeadingOverride {
    // Compared byte for byte with a block's whole text.
    std::string text;
    // A heading of this level (clamped to 1..3), or a paragraph when absent.
    std::optional<std::uint8_t> level;
    bool operator==(const HeadingOverride&) const = default;
};

// A fixed table cell standing in for the table-structure model's output.
struct TatrTestCell {
    std::vector<std::size_t> rows;
    std::vector<std::size_t> cols;
    std::vector<std::size_t> words;
    bool header = false;
    bool operator==(const TatrTestCell&) const = default;
};

struct TatrOptions {
    std::optional<std::filesystem::path> model;
    std::optional<std::filesystem::path> extra_path;
    std::optional<std::vector<TatrTestCell>> test_cells;
    // Read by the learned stage only; carried unchanged.
    double setting_a = 0.0;
    double setting_b = 0.0;
    bool detector_regions_only = false;
    bool operator==(const TatrOptions&) const = default;
};

// The caller's settings for block and Markdown extraction; the defaults are
// those of the application's structured export.
struct ExtractOptions {
    std::optional<std::vector<std::size_t>> pages;
    std::size_t first_page = 0;
    std::optional<std::size_t> page_count;
    std::optional<ClipMargins> clip_margins;
    std::vector<HeadingOverride> heading_overrides;
    // 0, or non-zero for `balanced` (Markdown only).
    std::uint8_t quality = 0;
    std::optional<TatrOptions> tatr;
    bool learned = true;
    // An explicit setting of the 30 learned stage switches, handed to the
    // learned entry as it is; without it the build's defaults apply.
    std::optional<std::array<std::uint8_t, 30>> stages;
    bool tagged = false;
    std::uint8_t table_strategy = 2;
    bool cell_path_words = false;
    bool raw = false;
    bool window_pages_only = false;
    bool style_from_font_name = false;
    bool actual_text = false;
    bool figures = false;
    // 2 = forced, which this build refuses.
    std::uint8_t ocr = 0;
    std::string ocr_language = "eng";
    std::uint32_t ocr_dpi = 150;
    // 1: Markdown writes figure blocks as images.
    std::uint8_t images = 0;
    bool embed_images = false;
    std::optional<std::filesystem::path> images_dir;
    bool markdown_page_headers = false;
    bool markdown_page_footers = false;
    bool markdown_page_notes = false;
    bool markdown_styles = true;
    bool markdown_tables = false;
    bool operator==(const ExtractOptions&) const = default;
};

// The view of one line that the narrow-column join compares (meanings as in
// LineMetrics).
struct JoinLine {
    // The font name carrying most of the line's visible characters.
    std::optional<std::string> face;
    std::string text;
    double left = 0.0;
    double start = 0.0;
    double right = 0.0;
    double baseline = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double size = 0.0;
    bool bold = false;
    bool opens_item = false;
    bool tabular = false;
};

// An element of the paragraph builder's group list: a paragraph (its line
// indices, in order) or a table the finder accepted.
using Group = std::variant<std::vector<std::size_t>, pdf_engine::tables::Table>;

// The block trace switch: on when FOLIVANE_BLOCK_TRACE exists in the
// environment (any value, the empty one included). Read once per process.
[[nodiscard]] bool tracing();

// Characters of the span's text that are not Unicode white space.
[[nodiscard]] std::size_t char_count(const TextSpan& span);

// Upper median of the glyph heights (box heights, or the font size per
// visible character for spans without boxes); 0 when no value is positive.
[[nodiscard]] double dominant_font_size(std::span<const TextSpan> spans);
// The same, measuring into `scratch` (its contents are replaced), for callers
// that measure many span lists in a row.
[[nodiscard]] double dominant_font_size(std::span<const TextSpan> spans, std::vector<double>& scratch);

// The font name carrying the most visible characters (the later name on a
// tie); none without spans or when unnamed spans win. Borrowed from a span.
[[nodiscard]] std::optional<std::string_view> dominant_face_of_spans(std::span<const TextSpan> spans);

// Line texts trimmed and joined by one space; a word broken by a hyphen over
// two lines is joined without the hyphen; blank texts are skipped.
[[nodiscard]] std::string join_lines(std::span<const std::string> texts);

}  // namespace pdf_engine::blocks
