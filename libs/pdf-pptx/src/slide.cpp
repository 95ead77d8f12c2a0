// The slide part: one text box per text block where the block stood on the
// page, one picture per drawing of an image where the page draws it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/num.hpp"
#include "pdf_docx/layout.hpp"
#include "pdf_docx/writer.hpp"
#include "pdf_pptx/writer.hpp"
#include "slide_parts.hpp"

namespace pdf_pptx::writer {

namespace {

using folivane_support::num::saturating_cast;
using folivane_support::xml::Attr;

constexpr double EMU_PER_INCH = 914400.0;
constexpr double PIXELS_PER_INCH = 96.0;
// A text box is this many font sizes high.
constexpr double LINE_HEIGHT = 1.4;
// No box is narrower or lower than one point.
constexpr std::int64_t MIN_EXTENT = 12700;
// The ranges the schema gives coordinates (ST_Coordinate) and font sizes
// (ST_TextFontSize, hundredths of a point): a value outside makes readers
// that validate refuse or "repair" the whole presentation.
constexpr std::int64_t MIN_COORDINATE = -27273042329600;
constexpr std::int64_t MAX_COORDINATE = 27273042316900;
constexpr std::int64_t MIN_FONT_SIZE = 100;
constexpr std::int64_t MAX_FONT_SIZE = 400000;
// An image whose axes meet this far from square (the cosine of their angle)
// is skewed; a turn within this many degrees of none is none.
constexpr double SKEW_TOLERANCE = 1e-3;
constexpr double ANGLE_TOLERANCE = 1e-3;

// A length in EMU: truncated toward zero, NaN as 0, within the schema's range.
std::int64_t emu(double value) {
    return std::clamp(saturating_cast<std::int64_t>(value), MIN_COORDINATE, MAX_COORDINATE);
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string number(std::int64_t n) { return fmt::format("{}", n); }

// "p:nvGrpSpPr" with shape id 1 and "p:grpSpPr" with the zero group transform.
void write_shape_tree_head(Writer& xml) {
    xml.start("p:nvGrpSpPr");
    empty_with_attrs(xml, "p:cNvPr", {"id", "1"}, {"name", ""});
    xml.empty("p:cNvGrpSpPr");
    xml.empty("p:nvPr");
    xml.end();
    xml.start("p:grpSpPr");
    write_xfrm_group(xml);
    xml.end();
}

// One "p:pic" at `frame` (x, y, cx, cy in EMU), turned, mirrored and
// cropped as `place` says (its page geometry is not read).
void write_picture(Writer& xml, std::string_view relationship_id, std::uint32_t shape_id,
                   const std::array<std::int64_t, 4>& frame, const PicturePlace& place) {
    const auto [x, y, cx, cy] = frame;
    xml.start("p:pic");
    xml.start("p:nvPicPr");
    empty_with_attrs(xml, "p:cNvPr", {"id", number(shape_id)}, {"name", fmt::format("Image {}", shape_id)});
    xml.start("p:cNvPicPr");
    xml.empty("a:picLocks");
    xml.end();
    xml.empty("p:nvPr");
    xml.end();
    xml.start("p:blipFill");
    pdf_docx::writer::write_blip(xml, relationship_id, place.opacity);
    // Thousandths of a per cent of the image's width or height.
    std::vector<std::pair<std::string, std::string>> cuts;
    constexpr std::array<std::string_view, 4> EDGES = {"l", "t", "r", "b"};
    for (std::size_t i = 0; i < EDGES.size(); ++i)
        if (const auto part = std::lround(place.crop[i] * 100000.0); part > 0)
            cuts.emplace_back(EDGES[i], number(part));
    if (!cuts.empty()) {
        std::vector<Attr> attrs;
        for (const auto& [name, value] : cuts) attrs.push_back({name, value});
        xml.empty("a:srcRect", attrs);
    }
    xml.start("a:stretch");
    xml.empty("a:fillRect");
    xml.end();
    xml.end();
    xml.start("p:spPr");
    std::vector<std::pair<std::string, std::string>> turn;
    // Sixty-thousandths of a degree, clockwise.
    if (const auto angle = std::llround(place.rotation * 60000.0) % 21600000; angle != 0)
        turn.emplace_back("rot", number(angle));
    if (place.flip_h) turn.emplace_back("flipH", "1");
    if (place.flip_v) turn.emplace_back("flipV", "1");
    std::vector<Attr> attrs;
    for (const auto& [name, value] : turn) attrs.push_back({name, value});
    xml.start("a:xfrm", attrs);
    empty_with_attrs(xml, "a:off", {"x", number(x)}, {"y", number(y)});
    empty_with_attrs(xml, "a:ext", {"cx", number(cx)}, {"cy", number(cy)});
    xml.end();
    xml.start("a:prstGeom", {{"prst", "rect"}});
    xml.empty("a:avLst");
    xml.end();
    xml.end();
    xml.end();
}

}  // namespace

double slide_scale(double width, double height) {
    const double by_width = static_cast<double>(SLIDE_WIDTH_EMU) / width;
    const double by_height = static_cast<double>(SLIDE_HEIGHT_EMU) / height;
    if (std::isnan(by_width)) return by_height;
    if (std::isnan(by_height)) return by_width;
    return std::min(by_width, by_height);
}

double block_size(const TextBlock& block) { return block.rendered_size; }

BlockStyle block_style(const TextBlock& block) {
    const std::string_view name =
        block.base_font ? std::string_view(*block.base_font) : std::string_view(block.font_name);
    return BlockStyle{
        contains(name, "Bold") || contains(name, "bold") || block.bold,
        contains(name, "Italic") || contains(name, "italic") || contains(name, "Oblique") || block.italic};
}

std::string_view block_typeface(const TextBlock& block) {
    const std::string_view family = pdf_docx::layout::map_font_name(
        block.base_font ? std::string_view(*block.base_font) : std::string_view(block.font_name));
    // Not the fallback family nor Symbol: a face of unknown widths is better
    // left to the reader, and a Symbol block's text is already Unicode
    // Greek and mathematics, which readers draw from a symbol face in the
    // wrong letters.
    if (family == "Times New Roman" || family == "Arial" || family == "Courier New") return family;
    return {};
}

TextGeometry text_geometry(const TextBlock& block, double page_height, double scale, double x0, double y0) {
    const double left = block.bbox[0];
    const double right = block.bbox[2];
    const double top = block.bbox[3];
    const double size = block_size(block);
    TextGeometry g;
    g.x = std::max<std::int64_t>(emu((left - x0) * scale), 0);
    // Slide y grows downwards from the page's top edge; a block above the
    // page starts at the slide's top.
    g.y = std::max<std::int64_t>(emu((y0 + page_height - top) * scale), 0);
    g.cx = std::max(emu((right - left) * scale), MIN_EXTENT);
    // The box follows the font size, not the block's height.
    g.cy = std::max(emu(size * scale * LINE_HEIGHT), MIN_EXTENT);
    g.sz =
        std::clamp(saturating_cast<std::int64_t>(size * scale / EMU_PER_POINT * 100.0), MIN_FONT_SIZE, MAX_FONT_SIZE);
    return g;
}

void empty_with_attrs(Writer& xml, std::string_view name, std::pair<std::string_view, std::string_view> first,
                      std::pair<std::string_view, std::string_view> second) {
    xml.empty(name, {Attr{first.first, first.second}, Attr{second.first, second.second}});
}

void write_xfrm_group(Writer& xml) {
    xml.start("a:xfrm");
    empty_with_attrs(xml, "a:off", {"x", "0"}, {"y", "0"});
    empty_with_attrs(xml, "a:ext", {"cx", "0"}, {"cy", "0"});
    empty_with_attrs(xml, "a:chOff", {"x", "0"}, {"y", "0"});
    empty_with_attrs(xml, "a:chExt", {"cx", "0"}, {"cy", "0"});
    xml.end();
}

void write_xfrm_positioned(Writer& xml, std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
    xml.start("a:xfrm");
    empty_with_attrs(xml, "a:off", {"x", number(x)}, {"y", number(y)});
    empty_with_attrs(xml, "a:ext", {"cx", number(cx)}, {"cy", number(cy)});
    xml.end();
}

void write_empty_shape_tree(Writer& xml) {
    xml.start("p:cSld");
    xml.start("p:spTree");
    write_shape_tree_head(xml);
    xml.end();
    xml.end();
}

void start_presentation_root(Writer& xml, std::string_view name, std::span<const Attr> more) {
    std::vector<Attr> attributes = {
        {"xmlns:a", NS_DRAWING}, {"xmlns:p", NS_PRESENTATION}, {"xmlns:r", NS_RELATIONSHIPS}};
    attributes.insert(attributes.end(), more.begin(), more.end());
    xml.start(name, attributes);
}

void write_text_shape(Writer& xml, const TextBlock& block, std::uint32_t shape_id, double page_height, double scale,
                      double x0, double y0) {
    const TextGeometry g = text_geometry(block, page_height, scale, x0, y0);
    const BlockStyle style = block_style(block);
    const std::string id = number(shape_id);
    xml.start("p:sp");
    xml.start("p:nvSpPr");
    empty_with_attrs(xml, "p:cNvPr", {"id", id}, {"name", fmt::format("TextBox {}", shape_id)});
    xml.empty("p:cNvSpPr", {{"txBox", "1"}});
    xml.empty("p:nvPr");
    xml.end();
    xml.start("p:spPr");
    write_xfrm_positioned(xml, g.x, g.y, g.cx, g.cy);
    xml.start("a:prstGeom", {{"prst", "rect"}});
    xml.empty("a:avLst");
    xml.end();
    xml.empty("a:noFill");
    xml.end();
    xml.start("p:txBody");
    // No insets and no wrapping: the text starts at the box's corner, where
    // it stood on the page, and stays on its one line when the reader's
    // face runs wider than the page's (the default insets of 7.2 and 3.6
    // points and a wrap at the page's width moved every word and sent its
    // tail onto the next line's text).
    xml.empty("a:bodyPr", {{"wrap", "none"}, {"lIns", "0"}, {"tIns", "0"}, {"rIns", "0"}, {"bIns", "0"}});
    xml.empty("a:lstStyle");
    xml.start("a:p");
    xml.start("a:r");
    const std::string sz = number(g.sz);
    std::vector<Attr> run = {{"lang", "en-US"}, {"sz", sz}};
    if (style.bold) run.emplace_back("b", "1");
    if (style.italic) run.emplace_back("i", "1");
    const std::string_view typeface = block_typeface(block);
    if (typeface.empty() && !block.invisible) {
        xml.empty("a:rPr", run);
    } else {
        xml.start("a:rPr", run);
        // Text the page shows neither filled nor stroked (a scan's
        // recognised words) stays unseen, and still there to select and find.
        if (block.invisible) xml.empty("a:noFill");
        if (!typeface.empty()) xml.empty("a:latin", {{"typeface", typeface}});
        xml.end();
    }
    xml.start("a:t");
    // A control character from a ToUnicode map would leave the part (and the
    // whole package) unreadable. A bullet in a symbolic Symbol reads as a
    // private-use character, which the box's face draws as a box.
    xml.text(folivane_support::xml::xml_char_text(folivane_extract::text::read_symbol_codes(block)));
    xml.end();
    xml.end();
    xml.end();
    xml.end();
    xml.end();
}

void write_image_shape(Writer& xml, std::uint32_t pixel_width, std::uint32_t pixel_height,
                       std::string_view relationship_id, std::uint32_t shape_id) {
    const auto extent = [](std::uint32_t pixels) { return emu(pixels / PIXELS_PER_INCH * EMU_PER_INCH); };
    write_picture(xml, relationship_id, shape_id, {0, 0, extent(pixel_width), extent(pixel_height)}, PicturePlace{});
}

std::optional<PicturePlace> picture_place(const std::array<double, 6>& matrix, const std::array<double, 4>& bbox,
                                          const std::optional<std::array<double, 4>>& visible) {
    const auto [a, b, c, d, e, f] = matrix;
    for (const double v : matrix)
        if (!std::isfinite(v)) return std::nullopt;
    // The image's own x axis runs along (a, b), its y axis (bottom to top)
    // along (c, d).
    const double width = std::hypot(a, b);
    const double height = std::hypot(c, d);
    if (!(width > 0.0) || !(height > 0.0)) return std::nullopt;
    PicturePlace place;
    const double cosine = (a * c + b * d) / (width * height);
    if (std::abs(cosine) > SKEW_TOLERANCE) {
        // Skewed: the drawing's bounding box, upright.
        const double bw = bbox[2] - bbox[0];
        const double bh = bbox[3] - bbox[1];
        if (!std::isfinite(bw) || !std::isfinite(bh) || !(bw > 0.0) || !(bh > 0.0)) return std::nullopt;
        place.centre_x = (bbox[0] + bbox[2]) / 2.0;
        place.centre_y = (bbox[1] + bbox[3]) / 2.0;
        place.width = bw;
        place.height = bh;
        return place;
    }
    place.centre_x = e + (a + c) / 2.0;
    place.centre_y = f + (b + d) / 2.0;
    place.width = width;
    place.height = height;
    // The page turns the image's x axis by `turn` counter-clockwise (y up);
    // a mirrored drawing is the image flipped top to bottom, then turned.
    // Turned more than a quarter either way, it reads as flipped left to
    // right and turned by half a turn less.
    double turn = std::atan2(b, a) * 180.0 / std::numbers::pi;
    if (a * d - b * c < 0.0) {
        if (std::abs(turn) > 90.0) {
            place.flip_h = true;
            turn -= std::copysign(180.0, turn);
        } else {
            place.flip_v = true;
        }
    }
    // The slide's y axis runs down: its clockwise turn is the page's
    // counter-clockwise turn, seen from the other side.
    double rotation = std::fmod(-turn + 360.0, 360.0);
    if (std::abs(rotation) < ANGLE_TOLERANCE || std::abs(rotation - 360.0) < ANGLE_TOLERANCE) rotation = 0.0;
    place.rotation = rotation;
    if (rotation != 0.0 || !visible) return place;
    // Unturned: the frame is the bounding box, and what the clips leave of it
    // is cut from the image's edges.
    const auto [vx0, vy0, vx1, vy1] = *visible;
    const double x0 = place.centre_x - width / 2.0;
    const double x1 = place.centre_x + width / 2.0;
    const double y0 = place.centre_y - height / 2.0;
    const double y1 = place.centre_y + height / 2.0;
    const auto cut = [](double part, double whole) { return std::clamp(part / whole, 0.0, 1.0); };
    double left = cut(vx0 - x0, width);
    double right = cut(x1 - vx1, width);
    double top = cut(y1 - vy1, height);
    double bottom = cut(vy0 - y0, height);
    if (!(left + right < 1.0) || !(top + bottom < 1.0)) return place;
    if (place.flip_h) std::swap(left, right);
    if (place.flip_v) std::swap(top, bottom);
    place.crop = {left, top, right, bottom};
    place.centre_x = (std::max(vx0, x0) + std::min(vx1, x1)) / 2.0;
    place.centre_y = (std::max(vy0, y0) + std::min(vy1, y1)) / 2.0;
    place.width = std::min(vx1, x1) - std::max(vx0, x0);
    place.height = std::min(vy1, y1) - std::max(vy0, y0);
    return place;
}

void write_image_shape(Writer& xml, const PicturePlace& place, std::string_view relationship_id, std::uint32_t shape_id,
                       double page_height, double scale, double x0, double y0) {
    const std::int64_t x = emu((place.centre_x - place.width / 2.0 - x0) * scale);
    const std::int64_t y = emu((y0 + page_height - (place.centre_y + place.height / 2.0)) * scale);
    const std::int64_t cx = std::max<std::int64_t>(1, emu(place.width * scale));
    const std::int64_t cy = std::max<std::int64_t>(1, emu(place.height * scale));
    write_picture(xml, relationship_id, shape_id, {x, y, cx, cy}, place);
}

std::expected<std::string, PptxError> write_slide(const SlideData& slide) {
    const double scale = slide_scale(slide.width, slide.height);
    Writer xml;
    xml.declaration();
    start_presentation_root(xml, "p:sld", {});
    xml.start("p:cSld");
    xml.start("p:spTree");
    write_shape_tree_head(xml);
    // Back to front: text the page shows invisibly (a scan's recognised
    // words, which its picture covers), the pictures, then the text drawn
    // for the eye, so that a title set over a photo or a background stays
    // readable.
    std::uint32_t shape_id = 2;
    const auto text_shapes = [&](bool invisible) {
        for (const TextBlock& block : slide.text_blocks)
            if (block.invisible == invisible)
                write_text_shape(xml, block, shape_id++, slide.height, scale, slide.x0, slide.y0);
    };
    text_shapes(true);
    // rId1 is the layout.
    std::size_t relationship = FIRST_IMAGE_RELATIONSHIP;
    for (const PptxImage& image : slide.images) {
        const std::string id = relationship_id(relationship++);
        if (image.places.empty()) write_image_shape(xml, image.width, image.height, id, shape_id++);
        for (const PicturePlace& place : image.places)
            write_image_shape(xml, place, id, shape_id++, slide.height, scale, slide.x0, slide.y0);
    }
    text_shapes(false);
    xml.end();
    xml.end();
    xml.end();
    return xml.take();
}

}  // namespace pdf_pptx::writer
