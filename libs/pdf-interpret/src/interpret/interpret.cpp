#include "pdf_interpret/interpret.hpp"
#include "log_targets.hpp"

#include <absl/container/flat_hash_map.h>

#include <limits>
#include <string>
#include <variant>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret/path.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_interpret/interpret/text.hpp"
#include "pdf_interpret/pattern.hpp"
#include "pdf_interpret/shading.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_interpret/x_object.hpp"
#include "pdf_interpret/x_object/image.hpp"

namespace pdf_interpret::interpret {

namespace ops = pdf_syntax::content::ops;
using geometry::Affine;
using geometry::BezPath;
using geometry::Point;
using pdf_syntax::object::Array;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using types::FillRule;

namespace {

constexpr std::string_view UTIL_TARGET = "pdf_interpret::util";

double f64(const Number& n) { return n.as_f64(); }
float f32(const Number& n) { return n.as_f32(); }

color::Components components_of(const pdf_syntax::content::NumberList& numbers) {
    color::Components out;
    out.reserve(numbers.size());
    for (const Number& n : numbers) out.push_back(n.as_f32());
    return out;
}

// Executes the operators of one content stream against the context.
class StreamRun {
public:
    StreamRun(context::Context& ctx, device::Device& device, const Resources& resources, std::size_t state_floor)
        : ctx_(ctx), device_(device), resources_(resources), state_floor_(state_floor) {}

    // Closes the marked-content sequences this stream left open.
    void close_marked_content() {
        while (open_marked_ > 0) {
            --open_marked_;
            ctx_.ocg().end_marked_content();
            device_.end_marked_content();
        }
    }

    // Operators without an effect here: compatibility sections, rendering
    // intent, flatness, glyph metrics of Type 3 procedures, marked-content points.
    template <class Op>
    void operator()(const Op&) {}

    // Graphics state.
    void operator()(const ops::SaveState&) { ctx_.save_state(); }
    void operator()(const ops::RestoreState&) {
        if (ctx_.num_states() <= state_floor_) {
            // The state below belongs to the content that called this stream:
            // popping it would also pop clips the caller's device layers still
            // depend on.
            folivane_support::log::warn(TARGET, "ignored a Q without a matching q in the same content stream");
            return;
        }
        ctx_.restore_state(device_);
    }
    void operator()(const ops::Transform& op) {
        ctx_.pre_concat_affine(Affine{f64(op.a), f64(op.b), f64(op.c), f64(op.d), f64(op.e), f64(op.f)});
    }
    void operator()(const ops::LineWidth& op) { gs().line_width = f32(op.width); }
    void operator()(const ops::LineCap& op) { gs().line_cap = state::line_cap_from(op.cap.as_i64()); }
    void operator()(const ops::LineJoin& op) { gs().line_join = state::line_join_from(op.join.as_i64()); }
    void operator()(const ops::MiterLimit& op) { gs().miter_limit = f32(op.limit); }
    void operator()(const ops::DashPattern& op) {
        const auto values = op.array.iter<float>().collect();
        gs().dash_array = state::dash_array_from(values);
        gs().dash_phase = f32(op.phase);
    }
    void operator()(const ops::SetGraphicsState& op) {
        // Keyed by the name's bytes: its text form is one placeholder for
        // every name that is not UTF-8, and would give them all one state.
        const std::string_view name = op.name.view();
        auto it = resolved_ext_g_states_.find(absl::string_view(name.data(), name.size()));
        if (it == resolved_ext_g_states_.end()) {
            if (auto dict = pdf_syntax::page::shared_dict_entry(resources_.ext_g_states, name)) {
                std::vector<state::GsEntry> entries = state::gs_entries(*dict);
                it = resolved_ext_g_states_.emplace(std::string(name), ResolvedGs{std::move(*dict), std::move(entries)})
                         .first;
            }
        }
        if (it != resolved_ext_g_states_.end()) {
            state::handle_gs_entries(it->second.entries, it->second.dict, ctx_, resources_);
        } else {
            folivane_support::log::warn(UTIL_TARGET, "failed to get extgstate {}", op.name.as_str());
        }
    }

    // Path construction.
    void operator()(const ops::MoveTo& op) {
        const Point p{f64(op.x), f64(op.y)};
        ctx_.subpath_start = ctx_.current_point = p;
        ctx_.path().move_to(p);
    }
    void operator()(const ops::LineTo& op) {
        if (ctx_.path().empty()) return;
        const Point p{f64(op.x), f64(op.y)};
        Point pushed = p;
        // A zero-length segment would vanish; nudged, it keeps its caps.
        if (p == ctx_.current_point) pushed.x += 0.0001;
        ctx_.current_point = p;
        ctx_.path().line_to(pushed);
    }
    void operator()(const ops::CubicTo& op) {
        if (ctx_.path().empty()) return;
        const Point p3{f64(op.x3), f64(op.y3)};
        ctx_.path().curve_to({f64(op.x1), f64(op.y1)}, {f64(op.x2), f64(op.y2)}, p3);
        ctx_.current_point = p3;
    }
    void operator()(const ops::CubicStartTo& op) {
        if (ctx_.path().empty()) return;
        const Point p3{f64(op.x3), f64(op.y3)};
        ctx_.path().curve_to(ctx_.current_point, {f64(op.x2), f64(op.y2)}, p3);
        ctx_.current_point = p3;
    }
    void operator()(const ops::CubicEndTo& op) {
        if (ctx_.path().empty()) return;
        const Point p3{f64(op.x3), f64(op.y3)};
        ctx_.path().curve_to({f64(op.x1), f64(op.y1)}, p3, p3);
        ctx_.current_point = p3;
    }
    void operator()(const ops::ClosePath&) { close_path(); }
    void operator()(const ops::RectPath& op) {
        const double x = f64(op.x), y = f64(op.y), w = f64(op.width), h = f64(op.height);
        BezPath& path = ctx_.path();
        path.move_to({x, y});
        path.line_to({x + w, y});
        path.line_to({x + w, y + h});
        path.line_to({x, y + h});
        path.close_path();
    }

    // Path painting and clipping.
    void operator()(const ops::StrokePath&) { paint(false, std::nullopt, true); }
    void operator()(const ops::CloseAndStrokePath&) { paint(true, std::nullopt, true); }
    void operator()(const ops::FillPathNonZero&) { paint(false, FillRule::NonZero, false); }
    void operator()(const ops::FillPathNonZeroCompatibility&) { paint(false, FillRule::NonZero, false); }
    void operator()(const ops::FillPathEvenOdd&) { paint(false, FillRule::EvenOdd, false); }
    void operator()(const ops::FillAndStrokeNonZero&) { paint(false, FillRule::NonZero, true); }
    void operator()(const ops::FillAndStrokeEvenOdd&) { paint(false, FillRule::EvenOdd, true); }
    void operator()(const ops::CloseFillAndStrokeNonZero&) { paint(true, FillRule::NonZero, true); }
    void operator()(const ops::CloseFillAndStrokeEvenOdd&) { paint(true, FillRule::EvenOdd, true); }
    void operator()(const ops::EndPath&) { paint(false, std::nullopt, false); }
    void operator()(const ops::ClipNonZero&) { ctx_.pending_clip = FillRule::NonZero; }
    void operator()(const ops::ClipEvenOdd&) { ctx_.pending_clip = FillRule::EvenOdd; }

    // Colour.
    void operator()(const ops::ColorSpaceStroke& op) { set_color_space(op.name, true); }
    void operator()(const ops::ColorSpaceNonStroke& op) { set_color_space(op.name, false); }
    void operator()(const ops::StrokeColor& op) { gs().stroke_color = components_of(op.components); }
    void operator()(const ops::NonStrokeColor& op) { gs().fill_color = components_of(op.components); }
    void operator()(const ops::StrokeColorNamed& op) {
        gs().stroke_color = components_of(op.components);
        gs().stroke_pattern = pattern_named(op.pattern);
    }
    void operator()(const ops::NonStrokeColorNamed& op) {
        gs().fill_color = components_of(op.components);
        gs().fill_pattern = pattern_named(op.pattern);
    }
    void operator()(const ops::StrokeColorDeviceGray& op) {
        gs().stroke_cs = color::ColorSpace::device_gray();
        gs().stroke_color = {f32(op.gray)};
    }
    void operator()(const ops::NonStrokeColorDeviceGray& op) {
        gs().fill_cs = color::ColorSpace::device_gray();
        gs().fill_color = {f32(op.gray)};
    }
    void operator()(const ops::StrokeColorDeviceRgb& op) {
        gs().stroke_cs = color::ColorSpace::device_rgb();
        gs().stroke_color = {f32(op.r), f32(op.g), f32(op.b)};
    }
    void operator()(const ops::NonStrokeColorDeviceRgb& op) {
        gs().fill_cs = color::ColorSpace::device_rgb();
        gs().fill_color = {f32(op.r), f32(op.g), f32(op.b)};
    }
    void operator()(const ops::StrokeColorCmyk& op) {
        gs().stroke_cs = color::ColorSpace::device_cmyk();
        gs().stroke_color = {f32(op.c), f32(op.m), f32(op.y), f32(op.k)};
    }
    void operator()(const ops::NonStrokeColorCmyk& op) {
        gs().fill_cs = color::ColorSpace::device_cmyk();
        gs().fill_color = {f32(op.c), f32(op.m), f32(op.y), f32(op.k)};
    }
    void operator()(const ops::Shading& op) { shading(op.name); }

    // XObjects.
    void operator()(const ops::XObject& op) {
        auto stream = resources_.x_objects.get<Stream>(op.name);
        if (!stream) return;
        auto xobject = x_object::XObject::create(*stream, color_space_resolver(), ctx_.settings().warning_sink,
                                                 ctx_.cache(), gs().transfer_function);
        if (!xobject) return;
        if (auto* image = std::get_if<x_object::ImageXObject>(&xobject->value)) limit_pixels(*image);
        x_object::draw_xobject(*xobject, resources_, ctx_, device_);
    }
    void operator()(const ops::InlineImage& op) {
        auto image = x_object::ImageXObject::create(op.stream, color_space_resolver(), ctx_.settings().warning_sink,
                                                    ctx_.cache(), gs().transfer_function, false);
        if (!image) return;
        limit_pixels(*image);
        x_object::draw_image_xobject(*image, ctx_, device_);
    }

    // Text state and positioning.
    void operator()(const ops::CharacterSpacing& op) { ts().char_spacing = f32(op.spacing); }
    void operator()(const ops::WordSpacing& op) { ts().word_spacing = f32(op.spacing); }
    void operator()(const ops::HorizontalScaling& op) { ts().horizontal_scaling = f32(op.scale); }
    void operator()(const ops::TextLeading& op) { ts().leading = f32(op.leading); }
    void operator()(const ops::TextRise& op) { ts().rise = f32(op.rise); }
    void operator()(const ops::TextFont& op) {
        ts().font_size = f32(op.size);
        // Keyed by the name's bytes, as the graphics states are.
        const std::string_view key = op.font.view();
        if (auto it = resolved_fonts_.find(absl::string_view(key.data(), key.size())); it != resolved_fonts_.end()) {
            ts().font = it->second;
            return;
        }
        // Most pages name the same font dictionaries: they are read once.
        if (auto dict = pdf_syntax::page::shared_dict_entry(resources_.fonts, key)) {
            auto font = ctx_.resolve_font(*dict, resources_.fonts.get_ref(op.font));
            if (font && !font->fallback) font->resource_name = std::string(op.font.as_str());
            resolved_fonts_.emplace(std::string(key), font);
            ts().font = std::move(font);
        } else {
            ts().font = ctx_.fallback_font();
        }
    }
    void operator()(const ops::TextRenderingMode& op) {
        const std::int64_t mode = op.mode.as_i64();
        if (mode >= 0 && mode <= 7) {
            ts().render_mode = static_cast<std::uint8_t>(mode);
        } else {
            folivane_support::log::warn(TARGET, "unknown text rendering mode {}", mode);
            ts().render_mode = 0;
        }
    }
    void operator()(const ops::BeginText&) {
        ts().text_matrix = Affine::identity();
        ts().line_matrix = Affine::identity();
    }
    void operator()(const ops::EndText&) {
        BezPath& clip = ts().clip_path;
        if (clip.has_segments()) ctx_.push_clip_path(clip.transformed(ctx_.get().ctm), FillRule::NonZero, device_);
        ts().clip_path.clear();
    }
    void operator()(const ops::NextLine& op) { next_line(f64(op.tx), f64(op.ty)); }
    void operator()(const ops::NextLineAndSetLeading& op) {
        ts().leading = -f32(op.ty);
        next_line(f64(op.tx), f64(op.ty));
    }
    void operator()(const ops::SetTextMatrix& op) {
        set_text_matrix(Affine{f64(op.a), f64(op.b), f64(op.c), f64(op.d), f64(op.e), f64(op.f)});
    }
    [[gnu::hot]] void set_text_matrix(const Number* numbers) {
        set_text_matrix(Affine{f64(numbers[0]), f64(numbers[1]), f64(numbers[2]), f64(numbers[3]), f64(numbers[4]),
                               f64(numbers[5])});
    }
    void set_text_matrix(const Affine& m) {
        ts().text_matrix = m;
        ts().line_matrix = m;
    }
    void operator()(const ops::NextLineUsingLeading&) { next_line(0, -static_cast<double>(ts().leading)); }
    void operator()(const ops::ShowText& op) { show_text(op.text.as_bytes()); }
    // Tj and Td read without an instruction built for them: the same as
    // their records.
    [[gnu::hot]] void show_text(pdf_syntax::Bytes text) {
        ensure_font();
        text::show_text_string(ctx_, device_, resources_, text, &string_glyph_);
    }
    [[gnu::hot]] void next_line(const Number* tx_ty) { next_line(f64(tx_ty[0]), f64(tx_ty[1])); }
    [[gnu::hot]] void show_texts(const pdf_syntax::content::TextArray& array) {
        ensure_font();
        for (const auto& element : array.elements()) {
            if (element.is_string) {
                text::show_text_string(ctx_, device_, resources_, array.string_bytes(element), &string_glyph_);
            } else {
                text::apply_tj_adjustment(ctx_, device_, element.number.as_f32());
            }
        }
    }
    // ' and " show nothing without a font (a warning says so): unlike Tj and
    // TJ they install no substitute.
    void operator()(const ops::NextLineAndShowText& op) {
        next_line(0, -static_cast<double>(ts().leading));
        text::show_text_string(ctx_, device_, resources_, op.text.as_bytes(), &string_glyph_);
    }
    void operator()(const ops::ShowTextWithParameters& op) {
        ts().word_spacing = f32(op.word_spacing);
        ts().char_spacing = f32(op.char_spacing);
        next_line(0, -static_cast<double>(ts().leading));
        text::show_text_string(ctx_, device_, resources_, op.text.as_bytes(), &string_glyph_);
    }
    // Functions marked hot run for every glyph or operator shown: the linker puts
    // them side by side, so the path stays in the instruction cache.
    [[gnu::hot]] void operator()(const ops::ShowTexts& op) {
        if (op.elements) {
            show_texts(*op.elements);
            return;
        }
        ensure_font();
        auto it = op.array.flex_iter();
        while (auto element = it.next<Object>()) {
            if (const Number* n = element->as_number()) {
                text::apply_tj_adjustment(ctx_, device_, n->as_f32());
            } else if (const auto* string = element->as_string()) {
                text::show_text_string(ctx_, device_, resources_, string->as_bytes(), &string_glyph_);
            }
        }
    }

    // Marked content and optional content.
    void operator()(const ops::BeginMarkedContent& op) {
        ctx_.ocg().begin_marked_content();
        ++open_marked_;
        device_.begin_marked_content(op.tag.view(), std::nullopt, std::nullopt);
    }
    void operator()(const ops::BeginMarkedContentWithProperties& op) { begin_marked_content(op.tag, op.properties); }
    void operator()(const ops::EndMarkedContent&) {
        if (open_marked_ == 0) {
            // An EMC of this stream never closes a sequence of its caller: that
            // could reveal content of a hidden layer.
            folivane_support::log::warn(TARGET,
                                        "ignored an EMC without a matching BMC or BDC in the same content stream");
            return;
        }
        --open_marked_;
        ctx_.ocg().end_marked_content();
        device_.end_marked_content();
    }

    void operator()(const ops::Fallback&) { folivane_support::log::warn(TARGET, "failed to read an operator"); }

private:
    state::GraphicsState& gs() { return ctx_.get().graphics_state; }
    state::TextState& ts() { return ctx_.get().text_state; }

    void close_path() {
        BezPath& path = ctx_.path();
        if (path.empty() || path.elements().back().kind == geometry::PathElKind::ClosePath || !path.has_segments()) {
            return;
        }
        path.close_path();
        ctx_.current_point = ctx_.subpath_start;
    }

    // One path-painting operator: optional close, fill, stroke, then the end of
    // the path object, which applies a pending clip.
    void paint(bool close, std::optional<FillRule> fill, bool stroke) {
        if (close) close_path();
        if (fill) path::fill_path_impl(ctx_, device_, *fill);
        if (stroke) path::stroke_path_impl(ctx_, device_);
        if (ctx_.pending_clip && !ctx_.path().empty()) {
            ctx_.push_clip_path(ctx_.path().transformed(ctx_.get().ctm), *ctx_.pending_clip, device_);
        }
        ctx_.pending_clip.reset();
        ctx_.path().clear();
    }

    void set_color_space(const Name& name, bool stroke) {
        std::optional<color::ColorSpace> cs;
        if (auto device_space = color::ColorSpaceType::new_from_name(name.view())) {
            cs = color::ColorSpace(*device_space);
        } else {
            cs = color_space_named(name);
        }
        if (!cs) cs = color::ColorSpace::device_gray();
        if (stroke) {
            gs().stroke_color = cs->initial_color();
            gs().stroke_cs = std::move(*cs);
        } else {
            gs().fill_color = cs->initial_color();
            gs().fill_cs = std::move(*cs);
        }
    }

    // The colour space a resource name stands for, kept for the rest of the
    // stream like the fonts: documents that select the space again before
    // every line or box read and hash its entry anew each time. Only spaces
    // found are kept.
    std::optional<color::ColorSpace> color_space_named(const Name& name) {
        // The bytes themselves: as_str gives one text for every name that is not UTF-8.
        const std::string_view key = name.view();
        const absl::string_view absl_key(key.data(), key.size());
        if (auto it = resolved_color_spaces_.find(absl_key); it != resolved_color_spaces_.end()) return it->second;
        auto cs = ctx_.get_color_space(resources_, name);
        if (cs) resolved_color_spaces_.emplace(std::string(key), *cs);
        return cs;
    }

    // A name this run cannot turn into a pattern selects none, which paints
    // nothing.
    std::shared_ptr<const pattern::Pattern> pattern_named(const std::optional<Name>& name) {
        if (!name) return nullptr;
        auto object = resources_.patterns.get<Object>(*name);
        if (!object) return nullptr;
        auto built = pattern::Pattern::create(*object, ctx_);
        if (!built) return nullptr;
        return std::make_shared<const pattern::Pattern>(std::move(*built));
    }

    void shading(const Name& name) {
        if (!ctx_.ocg().is_visible()) return;
        // The shading fills the clip box mapped back to user space: through a
        // singular matrix there is no such area, and no inverse to map it.
        if (!ctx_.get().ctm.inverse()) {
            folivane_support::log::warn(TARGET, "singular transformation matrix, skipping shading");
            return;
        }
        std::shared_ptr<const shading::Shading> shading;
        if (auto object = resources_.shadings.get<Object>(name)) {
            shading = pattern::cached_shading(*object, ctx_.cache(), ctx_.settings().warning_sink);
        }
        if (!shading) {
            folivane_support::log::warn(TARGET, "failed to process shading");
            return;
        }
        pattern::ShadingPattern fill{
            .transfer_function = gs().transfer_function,
            .shading = std::move(shading),
            .matrix = Affine::identity(),
            .opacity = gs().fill_alpha,
            .stroke_opacity = gs().stroke_alpha,
        };
        ctx_.save_state();
        ctx_.push_root_transform();
        gs().fill_pattern = std::make_shared<const pattern::Pattern>(std::move(fill));
        gs().fill_cs = color::ColorSpace::pattern();
        device_.set_soft_mask(gs().soft_mask);
        device_.set_blend_mode(gs().blend_mode);
        // The whole clip box, in user space.
        const BezPath area = geometry::rect_path(ctx_.bbox()).transformed(*ctx_.get().ctm.inverse());
        path::fill_path_impl(ctx_, device_, FillRule::NonZero, &area);
        ctx_.pop_root_transform();
        ctx_.restore_state(device_);
    }

    void next_line(double tx, double ty) {
        ts().line_matrix = ts().line_matrix * Affine::translate(tx, ty);
        ts().text_matrix = ts().line_matrix;
    }

    // Tj and TJ draw with the Helvetica substitute when no font is set.
    void ensure_font() {
        if (!ts().font) ts().font = ctx_.fallback_font();
    }

    // Image colour spaces named by resource are looked up in the resources
    // current at the operator.
    x_object::ColorSpaceResolver color_space_resolver() {
        return [this](const Name& name) { return ctx_.get_color_space(resources_, name); };
    }
    // Inline images have no document context of their own: the document's
    // pixel limit reaches them from here.
    void limit_pixels(x_object::ImageXObject& image) const {
        const std::uint32_t limit = ctx_.xref().limits().max_image_pixels;
        if (!image.max_pixels && limit != pdf_syntax::PdfLimits::UNLIMITED) image.max_pixels = limit;
    }

    void begin_marked_content(const Name& tag, const Object& properties) {
        const pdf_syntax::object::Dict* inline_dict = properties.as_dict();
        if (!inline_dict) {
            if (const Stream* s = properties.as_stream()) inline_dict = &s->dict();
        }
        std::optional<pdf_syntax::object::Dict> property_list;
        if (const Name* name = properties.as_name()) {
            const auto& props = resources_.properties;
            if (auto r = props.get_ref(*name)) {
                auto dict = props.get<pdf_syntax::object::Dict>(*name);
                ctx_.ocg().begin_ocg(dict ? *dict : pdf_syntax::object::Dict::empty(), r->id());
            } else {
                ctx_.ocg().begin_marked_content();
            }
            property_list = props.get<pdf_syntax::object::Dict>(*name);
            if (!property_list) {
                if (auto s = props.get<Stream>(*name)) property_list = s->dict();
            }
        } else if (inline_dict) {
            if (auto r = inline_dict->get_ref("OC")) {
                auto dict = inline_dict->get<pdf_syntax::object::Dict>("OC");
                ctx_.ocg().begin_ocg(dict ? *dict : pdf_syntax::object::Dict::empty(), r->id());
            } else {
                ctx_.ocg().begin_marked_content();
            }
            property_list = *inline_dict;
        } else {
            ctx_.ocg().begin_marked_content();
        }
        ++open_marked_;
        std::optional<std::int32_t> mcid;
        std::optional<std::string> actual_text;
        if (property_list) {
            mcid = property_list->get<std::int32_t>("MCID");
            if (auto text = property_list->get<pdf_syntax::object::String>("ActualText")) {
                actual_text = util::decode_text_string(text->as_bytes());
            }
        }
        device_.begin_marked_content(tag.view(), mcid, actual_text);
    }

    context::Context& ctx_;
    device::Device& device_;
    const Resources& resources_;
    // Q never pops below this many states: the entry state of this stream.
    std::size_t state_floor_;
    // Marked-content sequences this stream opened and has not closed.
    std::size_t open_marked_ = 0;
    // Fonts that Tf selected by resource name in this stream. The name stands
    // for the same dictionary throughout the stream, and reading it again
    // (from the file, hashed for the context's font map) at every Tf cost
    // pages that switch fonts often more than their glyphs.
    absl::flat_hash_map<std::string, std::optional<state::TextStateFont>> resolved_fonts_;
    // The graphics-state dictionaries gs found by resource name in this
    // stream, for the same reason: documents that set the state before each
    // line of text read the same object from the file anew every time (a
    // tenth of the work on such pages). Only dictionaries found are kept, so
    // a missing one still warns each time.
    // The entries are those handle_gs would apply, read once with the
    // dictionary.
    struct ResolvedGs {
        pdf_syntax::object::Dict dict;
        std::vector<state::GsEntry> entries;
    };
    absl::flat_hash_map<std::string, ResolvedGs> resolved_ext_g_states_;
    absl::flat_hash_map<std::string, color::ColorSpace> resolved_color_spaces_;
    // The outline glyph the strings of this stream are shown with.
    text::StringGlyph string_glyph_;
};

// What an operator counts towards the page budget. Do, gs and inline images
// read dictionaries and decode streams (an XObject, a soft-mask group, the
// image data) every time they run: each weighs as much as many plain
// operators, so that the budget bounds the time a page can take.
std::uint64_t operator_weight(const ops::TypedInstruction& instruction) {
    if (std::holds_alternative<ops::XObject>(instruction) ||
        std::holds_alternative<ops::SetGraphicsState>(instruction) ||
        std::holds_alternative<ops::InlineImage>(instruction)) {
        return XOBJECT_OPERATOR_WEIGHT;
    }
    return 1;
}

}  // namespace

[[gnu::hot]] void interpret(pdf_syntax::content::TypedIter instructions, const Resources& resources,
                            context::Context& context, device::Device& device) {
    if (context.depth >= MAX_NESTING) {
        folivane_support::log::warn(TARGET, "content stream nesting exceeds {}, stopping interpretation", MAX_NESTING);
        context.settings().warning_sink(InterpreterWarning::nesting_too_deep(MAX_NESTING));
        return;
    }
    if (context.page_budget_exhausted) return;
    ++context.depth;
    const std::uint64_t budget = context.settings().operator_budget.value_or(std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t page_budget =
        context.settings().page_operator_budget.value_or(std::numeric_limits<std::uint64_t>::max());
    const std::size_t entry_states = context.num_states();
    context.save_state();
    StreamRun run(context, device, resources, entry_states + 1);

    std::uint64_t count = 0;
    const ops::TypedInstruction* instruction = nullptr;
    pdf_syntax::content::QuickOp quick = pdf_syntax::content::QuickOp::None;
    while (instructions.advance_quick(instruction, quick)) {
        if (context.page_budget_exhausted) break;
        count = folivane_support::num::saturating_add<std::uint64_t>(count, 1);
        if (count > budget) {
            folivane_support::log::warn(TARGET, "content stream operator count exceeds {}, stopping interpretation",
                                        budget);
            break;
        }
        const std::uint64_t weight = instruction ? operator_weight(*instruction) : 1;
        if (context.operators_run >= page_budget || page_budget - context.operators_run < weight) {
            context.page_budget_exhausted = true;
            folivane_support::log::warn(TARGET, "page operator count exceeds {}, stopping interpretation", page_budget);
            break;
        }
        context.operators_run += weight;
        switch (quick) {
            case pdf_syntax::content::QuickOp::ShowText:
                run.show_text(instructions.operands().string_at(0)->as_bytes());
                break;
            case pdf_syntax::content::QuickOp::ShowTexts:
                run.show_texts(*instructions.operands().text_array_at(0));
                break;
            case pdf_syntax::content::QuickOp::NextLine:
                run.next_line(instructions.operands().kept_numbers());
                break;
            case pdf_syntax::content::QuickOp::SetTextMatrix:
                run.set_text_matrix(instructions.operands().kept_numbers());
                break;
            case pdf_syntax::content::QuickOp::None:
                if (instruction) std::visit(run, *instruction);
                break;
        }
    }

    run.close_marked_content();
    while (context.num_states() > std::max<std::size_t>(entry_states, 1)) context.restore_state(device);
    if (context.depth > 0) --context.depth;
}

}  // namespace pdf_interpret::interpret
