#include "pdf_interpret/interpret/text.hpp"

#include <algorithm>
#include <memory>

#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/interpret/path.hpp"

namespace pdf_interpret::interpret {

namespace state {

void TextState::apply_code_advance(std::uint32_t code, std::uint32_t length) {
    if (!font || !font->font) return;
    const font::Font& f = *font->font;
    const font::Advance advance = f.code_advance(code, length);
    apply_read_advance(advance.w0, advance.w1, f.is_vertical(), code, length);
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] void TextState::apply_read_advance(float w0, float w1, bool vertical, std::uint32_t code,
                                                std::uint32_t length) {
    // Only the single byte 32 is a word space, in every kind of font: a
    // two-byte code 0x0020 is not one.
    const float ws = length == 1 && code == 32 ? word_spacing : 0.0f;
    float tx = 0;
    float ty = 0;
    if (vertical) {
        ty = w1 / 1000.0f * font_size + char_spacing + ws;
    } else {
        tx = (w0 / 1000.0f * font_size + char_spacing + ws) * (horizontal_scaling / 100.0f);
    }
    const double dx = tx;
    const double dy = ty;
    text_matrix.e += dx * text_matrix.a + dy * text_matrix.c;
    text_matrix.f += dx * text_matrix.b + dy * text_matrix.d;
}

}  // namespace state

namespace text {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::interpret::text";

using types::GlyphDrawMode;

// The fill and stroke paints of one shown string, made for its first glyph
// that needs each. Nothing between two glyphs of a string changes the
// graphics state (a Type 3 glyph runs its procedure in a state of its own
// that is dropped afterwards), so every glyph would get the same paint.
// Pattern paints are made for each glyph as before. The fill paint is the
// stream's, kept from an earlier string while it still holds.
//
// A string is shown for nearly every glyph in some documents (one Tj per
// glyph): the slots start empty without their storage being cleared, which
// an optional's is on every construction.
class StringPaints {
public:
    explicit StringPaints(std::optional<types::Paint>& kept_fill) : kept_fill_(kept_fill) {}

    const types::Paint& get(const context::Context& context, bool stroke) {
        if (!stroke) return fill(context);
        if (stroke_.held()) return stroke_.value();
        types::Paint paint = path::get_paint(context, true);
        if (!paint.is_pattern()) return stroke_.put(std::move(paint));
        return pattern_.put(std::move(paint));
    }

private:
    [[gnu::hot]] const types::Paint& fill(const context::Context& context) {
        if (fill_checked_) return *kept_fill_;
        if (kept_fill_ && path::fill_paint_still_holds(context, *kept_fill_)) [[likely]] {
            fill_checked_ = true;
            return *kept_fill_;
        }
        types::Paint paint = path::get_paint(context, false);
        if (paint.is_pattern()) return pattern_.put(std::move(paint));
        kept_fill_ = std::move(paint);
        fill_checked_ = true;
        return *kept_fill_;
    }

    class Slot {
    public:
        Slot() noexcept {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {
            if (held_) std::destroy_at(&value_);
        }
        [[nodiscard]] bool held() const { return held_; }
        types::Paint& value() { return value_; }
        // Replaces what the slot holds.
        types::Paint& put(types::Paint&& paint) {
            if (held_) std::destroy_at(&value_);
            held_ = false;
            std::construct_at(&value_, std::move(paint));
            held_ = true;
            return value_;
        }

    private:
        union {
            types::Paint value_;
        };
        bool held_ = false;
    };
    std::optional<types::Paint>& kept_fill_;
    // Whether `kept_fill_` was made or checked for this string.
    bool fill_checked_ = false;
    Slot stroke_;
    Slot pattern_;
};

// The mode of every filled glyph, made once: a glyph drawn in the common
// render mode builds and drops no mode of its own.
const GlyphDrawMode FILL_MODE{GlyphDrawMode::Kind::Fill, {}};

void draw(context::Context& context, device::Device& device, const font::Glyph& glyph,
          const geometry::Affine& transform, GlyphDrawMode::Kind kind, StringPaints& paints) {
    if (kind == GlyphDrawMode::Kind::Fill) {
        const types::Paint& paint = paints.get(context, false);
        device.draw_glyph(glyph, context.get().ctm, transform, paint, FILL_MODE);
        return;
    }
    const bool stroke = kind == GlyphDrawMode::Kind::Stroke;
    GlyphDrawMode mode{kind, {}};
    if (stroke) mode.stroke = path::stroke_props(context);
    const types::Paint& paint = paints.get(context, stroke);
    device.draw_glyph(glyph, context.get().ctm, transform, paint, mode);
}

// The render modes other than plain filling, out of the glyph loop's way:
// documents rarely use them.
[[gnu::cold]] [[gnu::noinline]] void paint_rare_mode(context::Context& context, device::Device& device,
                                                     const font::Glyph& glyph, const geometry::Affine& transform,
                                                     std::uint8_t mode, StringPaints& paints) {
    using Kind = GlyphDrawMode::Kind;
    switch (mode) {
        case 1:
            draw(context, device, glyph, transform, Kind::Stroke, paints);
            break;
        case 2:
            draw(context, device, glyph, transform, Kind::Fill, paints);
            draw(context, device, glyph, transform, Kind::Stroke, paints);
            break;
        case 3:
            draw(context, device, glyph, transform, Kind::Invisible, paints);
            break;
        case 4:
            clip_glyph(context, glyph, transform);
            draw(context, device, glyph, transform, Kind::Fill, paints);
            break;
        case 5:
            clip_glyph(context, glyph, transform);
            draw(context, device, glyph, transform, Kind::Stroke, paints);
            break;
        case 6:
            clip_glyph(context, glyph, transform);
            draw(context, device, glyph, transform, Kind::Fill, paints);
            draw(context, device, glyph, transform, Kind::Stroke, paints);
            break;
        case 7:
            clip_glyph(context, glyph, transform);
            break;
        default:
            draw(context, device, glyph, transform, Kind::Fill, paints);
            break;
    }
}

// One visible glyph, drawn as the render mode asks.
[[gnu::hot]] inline void paint_glyph(context::Context& context, device::Device& device, const font::Glyph& glyph,
                                     const geometry::Affine& transform, StringPaints& paints) {
    const state::State& now = context.get();
    const std::uint8_t mode = now.text_state.render_mode;
    if (mode != 7) [[likely]] {
        context.marks().observe(glyph, now.ctm * transform);
        device.set_soft_mask(now.graphics_state.soft_mask);
        device.set_blend_mode(now.graphics_state.blend_mode);
    }
    if (mode == 0) [[likely]] {
        // The device is handed no context, so the state read above stands.
        const types::Paint& paint = paints.get(context, false);
        device.draw_glyph(glyph, now.ctm, transform, paint, FILL_MODE);
        return;
    }
    paint_rare_mode(context, device, glyph, transform, mode, paints);
}

}  // namespace

[[gnu::hot]] void show_text_string(context::Context& context, device::Device& device,
                                   const pdf_syntax::page::Resources& resources, pdf_syntax::Bytes string,
                                   StringGlyph* kept) {
    // The glyph is kept by the caller's stream; a caller without one gets
    // one for this string, made out of the glyph loop's way (a glyph is a
    // large record, cleared whole when it is made).
    if (!kept) [[unlikely]] {
        StringGlyph own;
        show_text_string(context, device, resources, string, &own);
        return;
    }
    const auto& current = context.get().text_state.font;
    if (!current || !current->font) {
        folivane_support::log::warn(TARGET, "tried to show text without active font");
        return;
    }
    // A Type 3 font is held for the whole string: a glyph procedure run by
    // the device may not pull the font from under the loop. Drawing an
    // outline glyph runs nothing, so the state's own handle serves (a count
    // change per string is what some producers pay for every glyph).
    const font::FontType type = current->font->font_type();
    std::shared_ptr<const font::Font> held;
    if (type == font::FontType::Type3) [[unlikely]]
        held = current->font;
    const font::Font* const font = current->font.get();
    StringPaints paints(kept->fill);
    // A glyph of an outline font is one object for the whole string, filled
    // again for each code: its font handle and resource name stay, and its
    // text reuses its buffer. A Type 3 glyph carries a state of its own and
    // is made for each code.
    // Every part of the glyph is set again at the first code of a string, so
    // one kept from an earlier string serves as a new one.
    const bool outlines = type != font::FontType::Type3;
    // Simple fonts keep the default code reading (one byte) and no origin
    // displacement: only composite fonts are asked for them.
    const bool composite = type == font::FontType::Type0;
    std::optional<font::Glyph>& reused = kept->glyph;
    if (outlines && !reused) reused.emplace(font::OutlineGlyph{});
    // The writing mode is the font's own, and each code's advance is read
    // once: the glyph carries it to the device and the pen moves by it.
    const bool vertical = font->is_vertical();
    std::size_t position = 0;
    while (position < string.size()) {
        const font::CodeRead read = composite ? font->read_code(string, position) : font::CodeRead{string[position], 1};
        // A code always takes at least one byte and never more than are left.
        const auto length =
            static_cast<std::uint32_t>(std::clamp<std::size_t>(read.length, 1, string.size() - position));
        // The length tells apart codes of one value (<41> and <0041>) in
        // the few fonts that read both.
        const auto [glyph_id, advance] = font->glyph_and_advance(read.code, length);
        // Only vertical writing moves a glyph's origin.
        const geometry::Point displacement =
            composite && vertical ? font->origin_displacement(read.code, length) : geometry::Point{};
        if (outlines) {
            const geometry::Affine transform = font->fill_outline_glyph(
                *reused->as_outline(), position == 0, glyph_id, read.code, length, advance, context, displacement);
            if (context.ocg().is_visible()) paint_glyph(context, device, *reused, transform, paints);
        } else {
            auto [glyph, transform] = font->get_glyph(glyph_id, read.code, context, resources, displacement);
            if (context.ocg().is_visible()) paint_glyph(context, device, glyph, transform, paints);
        }
        state::TextState& text_state = context.get().text_state;
        // The pen moves by the current font's advance: the one read above
        // unless a glyph's drawing changed the font.
        if (text_state.font && text_state.font->font.get() == font) {
            text_state.apply_read_advance(advance.w0, advance.w1, vertical, read.code, length);
        } else {
            text_state.apply_code_advance(read.code, length);
        }
        position += length;
    }
}

void clip_glyph(context::Context& context, const font::Glyph& glyph, const geometry::Affine& glyph_transform) {
    const font::OutlineGlyph* outline = glyph.as_outline();
    if (!outline) {
        folivane_support::log::warn(TARGET, "text rendering mode clip not implemented for shape glyphs");
        return;
    }
    geometry::BezPath path = outline->outline();
    // An outline of moves and closes alone encloses nothing.
    if (!path.has_segments()) return;
    path.apply_affine(glyph_transform);
    context.get().text_state.clip_path.extend(path);
}

void apply_tj_adjustment(context::Context& context, device::Device& device, float amount) {
    device.add_tj_adjustment(amount);
    state::TextState& t = context.get().text_state;
    const bool vertical = !t.font || !t.font->font || t.font->font->is_vertical();
    const float by = amount / -1000.0f * t.font_size;
    if (vertical) {
        const double ty = by;
        t.text_matrix.e += ty * t.text_matrix.c;
        t.text_matrix.f += ty * t.text_matrix.d;
    } else {
        const double tx = by * (t.horizontal_scaling / 100.0f);
        t.text_matrix.e += tx * t.text_matrix.a;
        t.text_matrix.f += tx * t.text_matrix.b;
    }
}

}  // namespace text

}  // namespace pdf_interpret::interpret
