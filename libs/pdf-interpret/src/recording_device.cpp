/*
 * Writes the calls made to a drawing device as lines of text, one per call, so that the output of
 * an interpreter run can be read or compared. Each device method first asks wanted(), which counts
 * the call and tells whether there is still room, and only then formats its arguments and hands
 * the line to add(). The free format functions turn geometry, paints and modes into text and keep
 * no state. log() finally joins the stored lines. Soft mask and blend mode changes are recorded
 * only if record_state_ is set.
 */
#include "pdf_interpret/recording_device.hpp"

#include <fmt/format.h>

#include "pdf_interpret/font.hpp"

namespace pdf_interpret::recording {

namespace {

// The switch has no default, so compilers can warn about a cap that is not handled; the final
// return covers values outside the enumeration.
std::string cap_name(types::StrokeCap c) {
    switch (c) {
        case types::StrokeCap::Butt:
            return "butt";
        case types::StrokeCap::Square:
            return "square";
        case types::StrokeCap::Round:
            return "round";
    }
    return "?";
}

std::string join_name(types::StrokeJoin j) {
    switch (j) {
        case types::StrokeJoin::Bevel:
            return "bevel";
        case types::StrokeJoin::Miter:
            return "miter";
        case types::StrokeJoin::Round:
            return "round";
    }
    return "?";
}

std::string rule_name(types::FillRule r) { return r == types::FillRule::NonZero ? "nonzero" : "evenodd"; }

// The family's numeric value is the index, unchecked, so this table must follow the order of the
// enumeration. A family added there needs its name at the same position here.
std::string family_name(const color::ColorSpace& cs) {
    static constexpr const char* NAMES[] = {"DeviceCMYK", "DeviceGray", "DeviceRGB", "Pattern",
                                            "Indexed",    "ICCBased",   "CalGray",   "CalRGB",
                                            "Lab",        "Separation", "DeviceN"};
    return NAMES[static_cast<std::size_t>(cs.family())];
}

// A mask is identified by the object and generation number of its source and not by its content,
// giving for example luminosity(G=12 0). Two masks of one kind from the same object therefore read
// alike.
std::string format_mask(const std::optional<soft_mask::SoftMask>& mask) {
    if (!mask) return "none";
    const auto& d = mask->data();
    return fmt::format("{}(G={} {})", d.kind == soft_mask::MaskType::Alpha ? "alpha" : "luminosity",
                       d.source.obj_number, d.source.gen_number);
}

// Gives text such as stroke(w=1.5 ml=2.5 off=0.5 cap=butt join=miter dash=[3.5 1.5]); a solid line
// shows as dash=[].
std::string format_stroke(const types::StrokeProps& s) {
    return fmt::format("stroke(w={} ml={} off={} cap={} join={} dash=[{}])", s.line_width, s.miter_limit, s.dash_offset,
                       cap_name(s.line_cap), join_name(s.line_join), fmt::join(s.dash_array, " "));
}

}  // namespace

// Coefficients come in the order a to f. The default fmt form is the shortest text that reads back
// as the same number, so unequal coefficients do not print alike.
std::string format_affine(const geometry::Affine& t) {
    return fmt::format("[{} {} {} {} {} {}]", t.a, t.b, t.c, t.d, t.e, t.f);
}

std::string format_rect(const geometry::Rect& r) { return fmt::format("[{} {} {} {}]", r.x0, r.y0, r.x1, r.y1); }

// Writes each element as a letter and its points, control points before the end point, for example
// [M 0.5 0.5 L 2.5 0.5 Z]. An empty path gives [].
std::string format_path(const geometry::BezPath& path) {
    std::string out = "[";
    bool first = true;
    for (const auto& el : path.elements()) {
        // The space goes before every element but the first, so none trails before the closing
        // bracket.
        if (!first) out += ' ';
        first = false;
        switch (el.kind) {
            case geometry::PathElKind::MoveTo:
                out += fmt::format("M {} {}", el.p[0].x, el.p[0].y);
                break;
            case geometry::PathElKind::LineTo:
                out += fmt::format("L {} {}", el.p[0].x, el.p[0].y);
                break;
            case geometry::PathElKind::QuadTo:
                out += fmt::format("Q {} {} {} {}", el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y);
                break;
            case geometry::PathElKind::CurveTo:
                out += fmt::format("C {} {} {} {} {} {}", el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x,
                                   el.p[2].y);
                break;
            case geometry::PathElKind::ClosePath:
                out += "Z";
                break;
        }
    }
    out += "]";
    return out;
}

// A plain colour is written with its space's family, components and alpha. For a pattern only the
// word is written, so lines cannot tell two patterns apart.
std::string format_paint(const types::Paint& paint) {
    if (const color::Color* c = paint.as_color()) {
        return fmt::format("{}({}) a={}", family_name(c->space), fmt::join(c->components, " "), c->alpha);
    }
    return "pattern";
}

// The mode is either a fill rule or stroke properties. std::get would throw if it held neither.
std::string format_mode(const types::PathDrawMode& mode) {
    if (const auto* rule = std::get_if<types::FillRule>(&mode)) return "fill=" + rule_name(*rule);
    return format_stroke(std::get<types::StrokeProps>(mode));
}

// Counts the call even when its line will be dropped, so calls_ goes on after the log is full:
// with a limit of 2, five calls leave calls_ at 5 and two lines. It must run exactly once per
// recorded call, or the count is wrong.
bool RecordingDevice::wanted() {
    ++calls_;
    return lines_.size() < line_limit_;
}

// Does not check the limit itself; callers add a line only after wanted() returned true.
void RecordingDevice::add(std::string line) { lines_.push_back(std::move(line)); }

// Every line ends in a newline, the last one included, and an empty recording gives an empty
// string.
std::string RecordingDevice::log() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l;
        out += '\n';
    }
    return out;
}

void RecordingDevice::draw_path(const geometry::BezPath& path, const geometry::Affine& transform,
                                const types::Paint& paint, const types::PathDrawMode& mode) {
    // Asked before formatting because the text of a long path is costly to build and would be
    // thrown away once the log is full.
    if (!wanted()) return;
    add(fmt::format("draw_path {} ctm={} paint={} {}", format_path(path), format_affine(transform), format_paint(paint),
                    format_mode(mode)));
}

void RecordingDevice::draw_rect(const geometry::Rect& rect, const geometry::Affine& transform,
                                const types::Paint& paint, const types::PathDrawMode& mode) {
    if (!wanted()) return;
    add(fmt::format("draw_rect {} ctm={} paint={} {}", format_rect(rect), format_affine(transform), format_paint(paint),
                    format_mode(mode)));
}

void RecordingDevice::draw_glyph(const font::Glyph& glyph, const geometry::Affine& transform,
                                 const geometry::Affine& glyph_transform, const types::Paint& paint,
                                 const types::GlyphDrawMode& mode) {
    if (!wanted()) return;
    // The stroke properties are read only for the stroke kind; the other two kinds print just a
    // word.
    std::string kind = mode.kind == types::GlyphDrawMode::Kind::Fill     ? "fill"
                       : mode.kind == types::GlyphDrawMode::Kind::Stroke ? format_stroke(mode.stroke)
                                                                         : "invisible";
    // Stays empty if the glyph is neither kind, and the line is still written.
    std::string id;
    if (const font::OutlineGlyph* outline = glyph.as_outline()) {
        id = fmt::format("code={} gid={}", outline->code, outline->glyph_id);
    } else if (const font::Type3Glyph* shape = glyph.as_type3()) {
        id = fmt::format("type3 code={} gid={}", shape->code, shape->glyph_id);
    }
    add(fmt::format("draw_glyph {} ctm={} glyph={} paint={} {}", id, format_affine(transform),
                    format_affine(glyph_transform), format_paint(paint), kind));
}

void RecordingDevice::draw_image(const types::Image& image, const geometry::Affine& transform) {
    if (!wanted()) return;
    // Index 0 is the first alternative of the image variant, so reordering the variant would swap
    // these words. Only kind and transform are logged, not the pixels.
    add(fmt::format("draw_image {} ctm={}", image.index() == 0 ? "raster" : "stencil", format_affine(transform)));
}

void RecordingDevice::set_soft_mask(const std::optional<soft_mask::SoftMask>& mask) {
    // Tested before wanted(), so that state changes left out of the log are not counted as calls
    // either.
    if (!record_state_) return;
    if (!wanted()) return;
    add(fmt::format("set_soft_mask {}", format_mask(mask)));
}

void RecordingDevice::set_blend_mode(types::BlendMode mode) {
    if (!record_state_) return;
    if (!wanted()) return;
    add(fmt::format("set_blend_mode {}", types::blend_mode_name(mode)));
}

// Unlike the two state setters, this is recorded whatever record_state_ says, with the group's own
// mask and blend mode.
void RecordingDevice::push_transparency_group(float opacity, const std::optional<soft_mask::SoftMask>& mask,
                                              types::BlendMode mode) {
    if (!wanted()) return;
    add(fmt::format("push_transparency_group {} mask={} {}", opacity, format_mask(mask), types::blend_mode_name(mode)));
}

void RecordingDevice::pop_transparency_group() {
    // There are no arguments to format, so check and line fit in one statement; the other
    // argument-free calls do the same.
    if (wanted()) add("pop_transparency_group");
}

void RecordingDevice::push_clip_path(const geometry::BezPath& path, types::FillRule rule) {
    if (!wanted()) return;
    add(fmt::format("push_clip_path {} {}", format_path(path), rule_name(rule)));
}

void RecordingDevice::pop_clip_path() {
    if (wanted()) add("pop_clip_path");
}

void RecordingDevice::begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                                           const std::optional<std::string>& actual_text) {
    if (!wanted()) return;
    // The text is put in quotes so that an empty replacement text, shown as "", differs from an
    // absent one, shown as none. A missing mcid is also written as none and so cannot be taken for
    // 0.
    add(fmt::format("begin_marked_content /{} mcid={} text={}", tag, mcid ? fmt::format("{}", *mcid) : "none",
                    actual_text ? fmt::format("\"{}\"", *actual_text) : "none"));
}

void RecordingDevice::end_marked_content() {
    if (wanted()) add("end_marked_content");
}

void RecordingDevice::add_tj_adjustment(float amount) {
    if (wanted()) add(fmt::format("add_tj_adjustment {}", amount));
}

// Only the region is logged here. Calls made until end_annotation() follow as ordinary lines
// without indentation.
void RecordingDevice::begin_annotation(const geometry::Rect& region) {
    if (!wanted()) return;
    add(fmt::format("begin_annotation {}", format_rect(region)));
}

void RecordingDevice::end_annotation() {
    if (wanted()) add("end_annotation");
}

// The quotes show where the text ends and the region begins, as the text may itself contain
// spaces.
void RecordingDevice::place_widget_text(std::string_view text, const geometry::Rect& region) {
    if (!wanted()) return;
    add(fmt::format("place_widget_text \"{}\" {}", text, format_rect(region)));
}

}  // namespace pdf_interpret::recording
