// Everything one interpretation run knows: its settings, the graphics-state
// stack, the path under construction, the root transforms and clip boxes, the
// optional-content state, the shared cache and the document's table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_interpret/ocg.hpp"
#include "pdf_interpret/types.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_interpret::device {
class Device;
}
namespace pdf_interpret::font {
class Font;
}

namespace pdf_interpret::context {

using geometry::Affine;
using geometry::BezPath;
using geometry::Point;
using geometry::Rect;
using interpret::InterpreterSettings;
using interpret::state::State;
using types::FillRule;

// The tolerance of the degeneracy tests: clip rectangles, rectangles in paths,
// degenerate fills.
inline constexpr double EPSILON = 1.0 / 256.0;

class Context {
public:
    // A page run: the first state has the default text and graphics states and
    // `initial_transform` as its CTM; depth 0. Uses the settings' cache, or a
    // new one when they carry none.
    Context(Affine initial_transform, Rect bbox, pdf_syntax::xref::XRef xref, InterpreterSettings settings);
    // The full constructor of nested runs (soft masks, tiling patterns, Type 3
    // glyphs), with their own first state and depth.
    static Context new_with(Affine initial_transform, Rect bbox, cache::Cache cache, pdf_syntax::xref::XRef xref,
                            InterpreterSettings settings, State first_state, std::uint32_t depth);

    Context(Context&&) = default;
    Context& operator=(Context&&) = default;

    // Pushes a copy of the current state.
    void save_state();
    // Pops the current state (never the last one) with the device clips it
    // pushed, then hands the restored soft mask to the device.
    void restore_state(device::Device& device);
    // A clip path in device space: skipped when it is a rectangle that covers
    // the current clip box, else pushed to the device with its bounding box.
    void push_clip_path(BezPath path, FillRule rule, device::Device& device);

    // The top of the clip-box stack, (0, 0, 1, 1) with a warning when empty.
    Rect bbox() const;
    // Pushes the intersection of `rect` with the current clip box.
    void push_bbox(const Rect& rect);

    // CTM := CTM × m (m applied first).
    void pre_concat_affine(const Affine& m);
    void push_root_transform();
    void pop_root_transform() {
        if (!root_transforms_.empty()) root_transforms_.pop_back();
    }
    const std::vector<Affine>& root_transforms() const { return root_transforms_; }

    // The named colour-space resource, parsed once per cache (failures too).
    std::optional<color::ColorSpace> get_color_space(const pdf_syntax::page::Resources& resources,
                                                     const pdf_syntax::object::Name& name);

    // The font of a font dictionary as the text state holds it: loaded once
    // per run (dictionaries of identical text share one load, failures are
    // remembered), the Helvetica substitute as a fallback when it does not
    // load; none when even the substitute cannot be made.
    //
    // A dictionary reached through `ref` is also looked up in the cache's
    // font store, so every run of the document shares one load; a run that
    // finds a font there reports the warnings its load reported. A load that
    // fails is kept to this run: the next page tries again.
    std::optional<interpret::state::TextStateFont> resolve_font(
        const pdf_syntax::object::Dict& font_dict, std::optional<pdf_syntax::object::ref::ObjRef> ref = std::nullopt);
    // The Helvetica substitute, as the text state holds it.
    std::optional<interpret::state::TextStateFont> fallback_font();
    // The Helvetica substitute that reads codes of 128 and above through
    // `high_codes`, made once per run (and per encoding): making it looks the
    // whole font program up in the cache, far too much work to repeat at
    // every Tf of a missing font. Null when it cannot be made.
    std::shared_ptr<font::Font> substitute_font(font::Encoding high_codes);

    font::marks::MarkPlacement& marks() { return marks_; }

    // Ends the run and hands the settings back for the next page.
    InterpreterSettings into_settings() && { return std::move(settings_); }

    State& get() { return states_.back(); }
    const State& get() const { return states_.back(); }
    std::size_t num_states() const { return states_.size(); }
    const std::vector<Rect>& bboxes() const { return bboxes_; }

    const InterpreterSettings& settings() const { return settings_; }
    const cache::Cache& cache() const { return cache_; }
    const pdf_syntax::xref::XRef& xref() const { return xref_; }
    ocg::OcgState& ocg() { return ocg_; }
    const ocg::OcgState& ocg() const { return ocg_; }

    BezPath& path() { return path_; }
    Point subpath_start;
    Point current_point;
    std::optional<FillRule> pending_clip;
    // Content streams being interpreted, across forms and nested runs.
    std::uint32_t depth = 0;
    // Operators executed in this run, all streams together (a Do, gs or
    // inline image counts as XOBJECT_OPERATOR_WEIGHT).
    std::uint64_t operators_run = 0;
    // Set once the run's operator total has passed its budget: nothing more runs.
    bool page_budget_exhausted = false;

private:
    Context(Affine initial_transform, Rect bbox, cache::Cache cache, pdf_syntax::xref::XRef xref,
            InterpreterSettings settings, State first_state, std::uint32_t depth);

    // The font of a dictionary from the cache's font store or loaded anew;
    // null when it does not load.
    std::shared_ptr<font::Font> load_font_of(const pdf_syntax::object::Dict& font_dict,
                                             std::optional<pdf_syntax::object::ref::ObjRef> ref);

    InterpreterSettings settings_;
    std::vector<State> states_;
    BezPath path_;
    std::vector<Affine> root_transforms_;
    std::vector<Rect> bboxes_;
    ocg::OcgState ocg_;
    cache::Cache cache_;
    pdf_syntax::xref::XRef xref_;
    // Fonts by the key of their dictionary; null records a dictionary that
    // did not load.
    absl::flat_hash_map<cache::Key, std::shared_ptr<font::Font>, cache::KeyHash> fonts_;
    // Substitutes by encoding; a null entry records one that could not be made.
    std::vector<std::pair<font::Encoding, std::shared_ptr<font::Font>>> substitutes_;
    font::marks::MarkPlacement marks_;
};

// The default first state: default text and graphics states with `ctm`.
State initial_state(const Affine& ctm);

// The rectangle of a path drawn as move, three lines and a close (or a line
// back to the start within EPSILON), every edge axis-aligned and successive
// edges alternating; none otherwise.
std::optional<Rect> path_as_rect(const BezPath& path);
// Minimum and maximum over every stored point (NaN coordinates skipped);
// (0, 0, 0, 0) for an empty path.
Rect fast_bounding_box(const BezPath& path);

}  // namespace pdf_interpret::context
