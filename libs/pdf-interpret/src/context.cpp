/*
 * Keeps the interpreter's stacks of graphics states, bounding boxes and root transforms.
 * push_clip_path notes each clip in a state's clip list, and restore_state walks that list back to
 * undo the same pushes on the device and the box stack, so both must be given the same device.
 * Colour spaces go through the shared cache, substitute fonts through a list held here.
 */
#include "pdf_interpret/context.hpp"

#include <cmath>

#include "folivane_support/log.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"

namespace pdf_interpret::context {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::context";

ocg::OcgState ocg_state_of(const pdf_syntax::xref::XRef& xref) {
    auto root = xref.root_ref();
    if (!root) return {};
    auto catalog = xref.get<pdf_syntax::object::Dict>(*root);
    if (!catalog) return {};
    return ocg::OcgState::from_catalog(*catalog);
}

}  // namespace

State initial_state(const Affine& ctm) {
    State state;
    state.ctm = ctm;
    return state;
}

// settings is copied, not moved, because another argument reads settings.cache and arguments are
// evaluated in no fixed order.
Context::Context(Affine initial_transform, Rect bbox, pdf_syntax::xref::XRef xref, InterpreterSettings settings)
    : Context(initial_transform, bbox, settings.cache ? *settings.cache : cache::Cache(), std::move(xref), settings,
              initial_state(initial_transform), 0) {}

Context Context::new_with(Affine initial_transform, Rect bbox, cache::Cache cache, pdf_syntax::xref::XRef xref,
                          InterpreterSettings settings, State first_state, std::uint32_t depth) {
    return Context(initial_transform, bbox, std::move(cache), std::move(xref), std::move(settings),
                   std::move(first_state), depth);
}

// ocg_ must read xref before xref_ takes it over. Members are initialised in the order the class
// declares them, not the order of this list.
Context::Context(Affine initial_transform, Rect bbox, cache::Cache cache, pdf_syntax::xref::XRef xref,
                 InterpreterSettings settings, State first_state, std::uint32_t depth_)
    : depth(depth_),
      settings_(std::move(settings)),
      ocg_(ocg_state_of(xref)),
      cache_(std::move(cache)),
      xref_(std::move(xref)) {
    states_.push_back(std::move(first_state));
    root_transforms_.push_back(initial_transform);
    bboxes_.push_back(bbox);
}

void Context::save_state() {
    if (states_.empty()) {
        folivane_support::log::warn(TARGET, "attempted to save state without existing state");
        return;
    }
    // The copy carries the parent's clips along, so restore_state can tell new clips from
    // inherited ones by list length alone.
    states_.push_back(states_.back());
}

void Context::restore_state(device::Device& device) {
    if (states_.empty()) {
        folivane_support::log::warn(TARGET, "underflowed graphics state");
        return;
    }
    // With 2 clips in the parent and 5 in the top state, the last 3 are undone, newest first. The
    // bottom state is measured against itself, so its clips stay.
    const std::size_t parent_len =
        states_.size() >= 2 ? states_[states_.size() - 2].clips.size() : states_.back().clips.size();
    auto& clips = states_.back().clips;
    while (clips.size() > parent_len) {
        const auto entry = clips.back();
        clips.pop_back();
        // Skipped clips reached neither the device nor the box stack; popping for them would
        // remove an outer clip.
        if (entry == interpret::state::ClipType::Pushed) {
            device.pop_clip_path();
            if (!bboxes_.empty()) bboxes_.pop_back();
        }
    }
    if (states_.size() >= 2) states_.pop_back();
    // Runs after the pop, so the device gets the mask of the state now current.
    device.set_soft_mask(states_.back().graphics_state.soft_mask);
}

Rect Context::bbox() const {
    if (bboxes_.empty()) {
        folivane_support::log::warn(TARGET, "failed to get a bbox");
        return Rect{0, 0, 1, 1};
    }
    return bboxes_.back();
}

// Intersects with the current box. Disjoint boxes give an empty result, not an inverted one: x
// from 0 to 100 against 150 to 200 gives x0 = 150 and x1 = max(100, 150) = 150.
void Context::push_bbox(const Rect& rect) {
    const Rect cur = bbox();
    Rect out;
    out.x0 = std::fmax(cur.x0, rect.x0);
    out.y0 = std::fmax(cur.y0, rect.y0);
    out.x1 = std::fmax(std::fmin(cur.x1, rect.x1), out.x0);
    out.y1 = std::fmax(std::fmin(cur.y1, rect.y1), out.y0);
    bboxes_.push_back(out);
}

void Context::push_clip_path(BezPath path, FillRule rule, device::Device& device) {
    // A rectangle covering the whole current box cuts nothing away, so the device is not called:
    // for a box of 0 to 100 on both axes, one from -5 to 200 is only noted as Skipped. The path
    // must already be in the box's coordinate space.
    if (auto r = path_as_rect(path)) {
        const Rect b = bbox();
        const bool covers = std::fmin(r->x0, r->x1) <= std::fmin(b.x0, b.x1) + EPSILON &&
                            std::fmin(r->y0, r->y1) <= std::fmin(b.y0, b.y1) + EPSILON &&
                            std::fmax(r->x0, r->x1) >= std::fmax(b.x0, b.x1) - EPSILON &&
                            std::fmax(r->y0, r->y1) >= std::fmax(b.y0, b.y1) - EPSILON;
        if (covers) {
            get().clips.push_back(interpret::state::ClipType::Skipped);
            return;
        }
    }
    const Rect bounds = path.bounding_box();
    device.push_clip_path(path, rule);
    push_bbox(bounds);
    get().clips.push_back(interpret::state::ClipType::Pushed);
}

void Context::pre_concat_affine(const Affine& m) { get().ctm = get().ctm * m; }

void Context::push_root_transform() { root_transforms_.push_back(get().ctm); }

std::optional<color::ColorSpace> Context::get_color_space(const pdf_syntax::page::Resources& resources,
                                                          const pdf_syntax::object::Name& name) {
    auto object = resources.color_spaces.get<pdf_syntax::object::Object>(name);
    if (!object) return std::nullopt;
    const cache::Cache& cache = cache_;
    const interpret::WarningSink& sink = settings_.warning_sink;
    // Keyed by the object, not the resource name, since one name can mean different colour spaces
    // in different resources.
    return cache_.get_or_insert_with<color::ColorSpace>(
        object->cache_key(), [&] { return color::ColorSpace::create(*object, cache, sink); });
}

std::shared_ptr<font::Font> Context::substitute_font(font::Encoding high_codes) {
    for (const auto& [encoding, font] : substitutes_) {
        if (encoding == high_codes) return font;
    }
    std::shared_ptr<font::Font> made;
    if (settings_.font_resolver) {
        if (auto substitute = font::fallback_font(high_codes, *settings_.font_resolver, cache_)) {
            made = std::make_shared<font::Font>(std::move(*substitute));
        }
    }
    // A failed lookup is stored too, as null, so the resolver is not asked again for this
    // encoding.
    substitutes_.emplace_back(high_codes, made);
    return made;
}

// Edges must alternate between horizontal and vertical and end at the start point: (0,0), (10,0),
// (10,5), (0,5), close gives the rectangle from 0,0 to 10,5.
std::optional<Rect> path_as_rect(const BezPath& path) {
    using geometry::PathElKind;
    const auto& els = path.elements();
    if (els.size() != 5) return std::nullopt;
    if (els[0].kind != PathElKind::MoveTo || els[1].kind != PathElKind::LineTo || els[2].kind != PathElKind::LineTo ||
        els[3].kind != PathElKind::LineTo) {
        return std::nullopt;
    }
    const Point p0 = els[0].p[0];
    auto near = [](double a, double b) { return std::fabs(a - b) <= EPSILON; };
    Point q;
    if (els[4].kind == PathElKind::ClosePath) {
        q = p0;
    } else if (els[4].kind == PathElKind::LineTo && near(els[4].p[0].x, p0.x) && near(els[4].p[0].y, p0.y)) {
        q = els[4].p[0];
    } else {
        return std::nullopt;
    }
    const Point pts[5] = {p0, els[1].p[0], els[2].p[0], els[3].p[0], q};
    bool prev_same_x = false;
    for (int i = 0; i < 4; ++i) {
        const bool same_x = near(pts[i].x, pts[i + 1].x);
        const bool same_y = near(pts[i].y, pts[i + 1].y);
        if (same_x == same_y) return std::nullopt;  // exactly one coordinate changes
        if (i > 0 && same_x == prev_same_x) return std::nullopt;
        prev_same_x = same_x;
    }
    return fast_bounding_box(path);
}

// Control points count too, so a curve's box can be larger than its shape. Without points the
// infinite start values fail the last check and a default Rect comes back.
Rect fast_bounding_box(const BezPath& path) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& el : path.elements()) {
        for (std::size_t i = 0; i < el.point_count(); ++i) {
            x0 = std::fmin(x0, el.p[i].x);
            y0 = std::fmin(y0, el.p[i].y);
            x1 = std::fmax(x1, el.p[i].x);
            y1 = std::fmax(y1, el.p[i].y);
        }
    }
    if (!(x0 <= x1) || !(y0 <= y1)) return Rect{};
    return Rect{x0, y0, x1, y1};
}

}  // namespace pdf_interpret::context
