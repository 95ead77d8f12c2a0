// A line of text stamped, rotated and translucent, on selected pages: once
// per page at an anchor point, or repeated on a grid of tiles that covers
// the page. The text is drawn in Helvetica (resource F_WM) under one
// graphics state per call (resource GS_WM), in a new content stream put
// before or after the page's own content.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::watermark {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

// Fill colours; components are written unchanged.
struct Rgb {
    float red = 0;
    float green = 0;
    float blue = 0;
};
struct Cmyk {
    float cyan = 0;
    float magenta = 0;
    float yellow = 0;
    float black = 0;
};
struct Gray {
    float level = 0;
};
using WatermarkColor = std::variant<Rgb, Cmyk, Gray>;

// Where the single placement goes. Center puts the middle of the text (half
// its advance, half the cap height, turned with it) on the middle of the
// page's media box; the others put the start of the baseline at a point
// measured from the box's corners (Custom: at the offsets themselves).
enum class WatermarkAnchor : std::uint8_t { Center, TopLeft, TopRight, BottomLeft, BottomRight, Custom };

struct TextWatermarkOptions {
    // UTF-8. Written in WinAnsiEncoding; characters it lacks become '?'.
    std::string text;
    WatermarkColor color = Gray{0.7f};
    WatermarkAnchor anchor = WatermarkAnchor::Center;
    // Margins from the page edges, or the point itself for Custom (points).
    float offset_x = 0;
    float offset_y = 0;
    float font_size = 72;
    // Degrees, counter-clockwise.
    float angle = 45;
    // Fill and stroke alpha, written unclamped.
    float opacity = 1;
    // True: drawn over the page content (which is then put inside q ... Q,
    // so that the state it leaves cannot move the text); false: under it.
    bool foreground = false;
};

// The pages to stamp (numbers from 1 in page order).
struct All {};
struct Even {};
struct Odd {};
struct Range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;  // included
};
struct List {
    std::vector<std::uint32_t> pages;  // in this order, duplicates kept
};
using PageSelection = std::variant<All, Even, Odd, Range, List>;

// Horizontal and vertical step of the tile grid, in points.
using TileSpacing = std::pair<float, float>;

// The most placements one page may receive from a tile grid.
inline constexpr std::size_t MAX_TILES_PER_PAGE = 10'000;
// The longest text, in encoded bytes: readers are only required to handle
// strings up to this length.
inline constexpr std::size_t MAX_TEXT_BYTES = 32'767;

// Stamps the text on the selected pages. Everything that can be refused
// (the selection, the tile spacing, the tile count, the text length) is
// checked before the document changes.
std::expected<void, ManipError> apply_text_watermark_tiled(Document& document, const TextWatermarkOptions& options,
                                                           const PageSelection& selection,
                                                           std::optional<TileSpacing> tile_spacing);

std::expected<std::vector<std::uint32_t>, ManipError> resolve_page_selection(const Document& document,
                                                                             const PageSelection& selection);

// The page's media box, its own or inherited from the page tree, with its
// corners put in order; 0 0 612 792 when none is usable.
struct PageBox {
    float x0 = 0;
    float y0 = 0;
    float width = 612;
    float height = 792;
};
PageBox get_page_box(const Document& document, ObjectId page);
// Width and height of get_page_box.
std::pair<float, float> get_page_dimensions(const Document& document, ObjectId page);

// The text as the WinAnsiEncoding bytes the watermark font shows: ASCII as
// it is, other characters by their WinAnsi code, '?' where there is none
// (also for each byte of a broken UTF-8 sequence).
std::string encode_win_ansi(std::string_view utf8);

// Makes the page's /Font resources map `name` to an unembedded Helvetica in
// WinAnsiEncoding, reusing the first such font of the document (or one the
// page already maps the name to) and creating it otherwise. With
// `full_range` the font carries widths for codes 32 to 255, else 32 to 126.
void ensure_page_font(Document& document, ObjectId page, std::string_view name, bool full_range = false);

// Makes the page's resources map `name` under `category` to a reference to
// `target`. Shared resource dictionaries are changed in place only when the
// name is new to them; a name already bound to something else is re-bound
// in a copy private to the page, so other pages keep their meaning. (Image
// insertion's pdf_manip::image_insert::ensure_page_resource always writes
// the page a private, direct copy instead.)
void ensure_page_resource(Document& document, ObjectId page, std::string_view category, std::string_view name,
                          ObjectId target);

// Adds the stream to the page's /Contents: last when `foreground`, else
// first.
void add_content_to_page(Document& document, ObjectId page, ObjectId stream, bool foreground);

}  // namespace pdf_manip::watermark
