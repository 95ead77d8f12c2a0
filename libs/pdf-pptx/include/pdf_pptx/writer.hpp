// The PresentationML package of the PPTX export, streamed into memory: the
// fixed parts first (package relationships, the one slide master with its
// colour map and theme, the one blank layout), then per page its slide, the
// slide's relationships and its media files, and last the parts that depend
// on the slide count (content types, presentation, its relationships).
//
// Every slide is 4:3 (9144000 x 6858000 EMU). A page keeps its proportions:
// its content is scaled uniformly to fit, anchored at the slide's top-left
// corner. Each text block becomes a text box where it stood; each image a
// picture where the page draws it (at the top-left corner at its pixel size
// read at 96 per inch when the page's content does not draw it).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_support/xml_writer.hpp"
#include "folivane_support/zip_writer.hpp"
#include "pdf_pptx/error.hpp"

namespace pdf_pptx::writer {

using error::PptxError;
using folivane_extract::text::TextBlock;
using folivane_support::xml::Writer;

inline constexpr std::int64_t SLIDE_WIDTH_EMU = 9144000;
inline constexpr std::int64_t SLIDE_HEIGHT_EMU = 6858000;
inline constexpr double EMU_PER_POINT = 12700.0;

// Where the page draws an image: the picture's frame before any turn (its
// centre, width and height in page points, in the page's own coordinates),
// its clockwise turn on the slide in degrees, its mirroring (applied before
// the turn), and what clip paths cut from each edge of the image: fractions
// of the image's own width and height at its left, top, right and bottom,
// the frame being what is left.
struct PicturePlace {
    double centre_x = 0.0;
    double centre_y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double rotation = 0.0;
    bool flip_h = false;
    bool flip_v = false;
    std::array<double, 4> crop{0.0, 0.0, 0.0, 0.0};
    // The constant opacity the page draws it with, 0 to 1.
    double opacity = 1.0;
    friend bool operator==(const PicturePlace&, const PicturePlace&) = default;
};

// The place of an image drawn with `matrix` (the unit square to the page, as
// a b c d e f), whose drawing covers `bbox` (x0 y0 x1 y1) and shows
// `visible` of it when clips cut it. Nothing for a matrix that draws it flat
// or at no finite place.
std::optional<PicturePlace> picture_place(const std::array<double, 6>& matrix, const std::array<double, 4>& bbox,
                                          const std::optional<std::array<double, 4>>& visible);

// One image ready for the package.
struct PptxImage {
    // The media file's bytes.
    std::vector<std::uint8_t> data;
    // "image/jpeg" or "image/png".
    std::string content_type;
    // The media file name, "image{k}.{extension}" with the package-wide number.
    std::string name;
    // Pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Where the page draws it, in drawing order: one picture each. An image
    // the page's content does not draw (a widget's appearance, a soft mask
    // group alone) has none and becomes one picture at the slide's corner at
    // its pixel size.
    std::vector<PicturePlace> places;
};

// One page as a slide.
struct SlideData {
    std::vector<TextBlock> text_blocks;
    std::vector<PptxImage> images;
    // The page's media box in points: its size and its lower-left corner,
    // which block positions are taken relative to.
    double width = 612.0;
    double height = 792.0;
    double x0 = 0.0;
    double y0 = 0.0;
};

// Slide EMU per page point: the page fits the slide, a NaN ratio ignored.
double slide_scale(double width, double height);

// A text box's place and extent in EMU and its font size in hundredths of a
// point, as written.
struct TextGeometry {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    std::int64_t sz = 0;
    friend bool operator==(const TextGeometry&, const TextGeometry&) = default;
};
TextGeometry text_geometry(const TextBlock& block, double page_height, double scale, double x0 = 0.0, double y0 = 0.0);

// The size the block is drawn at on the page (a "1 Tf" show scaled by its
// matrix counts at its drawn size).
double block_size(const TextBlock& block);

struct BlockStyle {
    bool bold = false;
    bool italic = false;
    friend bool operator==(const BlockStyle&, const BlockStyle&) = default;
};
// Bold or italic by the font's name (its base font, else its resource key),
// else by the extraction's flags.
BlockStyle block_style(const TextBlock& block);
// The family the text box names for the block's face when the face is one of
// the standard Times, Helvetica/Arial and Courier families ("Times New
// Roman", "Arial", "Courier New", by the DOCX export's font names); empty
// otherwise, and the reader sets it in the theme's face. A reader's
// stand-in for a named family has that family's widths, so a box's text
// ends where it ended on the page instead of running into the next box.
std::string_view block_typeface(const TextBlock& block);

// The slide part.
std::expected<std::string, PptxError> write_slide(const SlideData& slide);
// One "p:sp" text box with shape id `shape_id`.
void write_text_shape(Writer& xml, const TextBlock& block, std::uint32_t shape_id, double page_height, double scale,
                      double x0 = 0.0, double y0 = 0.0);
// One "p:pic" at (0, 0) embedding `relationship_id`.
void write_image_shape(Writer& xml, std::uint32_t pixel_width, std::uint32_t pixel_height,
                       std::string_view relationship_id, std::uint32_t shape_id);
// One "p:pic" where `place` stands on the page (scaled and taken relative to
// the page box as text boxes are), turned, mirrored and cropped as it says.
void write_image_shape(Writer& xml, const PicturePlace& place, std::string_view relationship_id, std::uint32_t shape_id,
                       double page_height, double scale, double x0 = 0.0, double y0 = 0.0);
// The group transform, all eight numbers "0".
void write_xfrm_group(Writer& xml);
void write_xfrm_positioned(Writer& xml, std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy);
void empty_with_attrs(Writer& xml, std::string_view name, std::pair<std::string_view, std::string_view> first,
                      std::pair<std::string_view, std::string_view> second);

// The other parts.
std::expected<std::string, PptxError> write_root_rels();
std::expected<std::string, PptxError> write_slide_master();
std::expected<std::string, PptxError> write_slide_master_rels();
std::expected<std::string, PptxError> write_theme();
std::expected<std::string, PptxError> write_slide_layout();
std::expected<std::string, PptxError> write_slide_layout_rels();
std::expected<std::string, PptxError> write_slide_rels(const SlideData& slide);
std::expected<std::string, PptxError> write_content_types_inc(std::uint32_t slide_count,
                                                              const std::set<std::string>& image_extensions);
std::expected<std::string, PptxError> write_presentation(std::uint32_t slide_count);
std::expected<std::string, PptxError> write_presentation_rels_inc(std::uint32_t slide_count);

// The picture of an extracted image with package-wide number `number`: its
// JPEG file when the encoder keeps one, else a PNG of its pixels; none when
// it cannot be embedded (it then takes no number).
std::optional<PptxImage> extracted_to_pptx_image(const folivane_extract::images::ExtractedImage& image,
                                                 std::uint64_t number);
// The same, the image's soft mask (read from its document) becoming the
// PNG's alpha: a picture with transparent parts keeps them.
std::optional<PptxImage> extracted_to_pptx_image(const folivane_objkit::document::Document& document,
                                                 const folivane_extract::images::ExtractedImage& image,
                                                 std::uint64_t number);

// Calling order: construct, begin, any number of add_slide, finish. After an
// error the writer is dropped with its partial archive.
class PptxWriter {
public:
    // Renders the fixed parts once.
    PptxWriter();

    // Parts 1 to 6: package relationships, master, its relationships, the
    // theme, the layout and its relationships.
    std::expected<void, PptxError> begin();
    // The next slide, its relationships and its media files.
    std::expected<void, PptxError> add_slide(const SlideData& slide);
    // Content types, presentation and its relationships; the archive's bytes.
    std::expected<std::vector<std::uint8_t>, PptxError> finish() &&;

    std::uint32_t slide_count() const { return slide_count_; }
    std::uint64_t image_count() const { return image_count_; }

private:
    std::expected<void, PptxError> entry(std::string_view name, std::string_view bytes);
    std::expected<void, PptxError> entry(std::string_view name, std::span<const std::uint8_t> bytes);

    // Every entry is Deflate level 6, stamped 1980-01-01 00:00:00, without
    // permission bits, extra fields or comments: the writer's only options.
    folivane_support::zip::ZipWriter zip_;
    std::string slide_master_xml_;
    std::string slide_master_rels_xml_;
    std::string theme_xml_;
    std::string slide_layout_xml_;
    std::string slide_layout_rels_xml_;
    // Sorted, so equal documents give equal content types.
    std::set<std::string> image_extensions_;
    std::uint32_t slide_count_ = 0;
    std::uint64_t image_count_ = 0;
};

}  // namespace pdf_pptx::writer
