/*
 * Applies the entries of an extended graphics state dictionary to the context's graphics state and
 * text state. handle_gs first turns the dictionary into a list with gs_entries, which reads plain
 * numbers and soft mask names in advance, then hands the list to handle_gs_entries, which applies
 * it in order. Entries with no value read in advance go through handle_gs_single, which looks the
 * key up in the dictionary again, so the list and its dictionary belong together. An entry
 * reported as unusable leaves the state as it was and the ones after it still apply.
 */
#include "pdf_interpret/interpret/state.hpp"

#include <array>

#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/x_object.hpp"

namespace pdf_interpret::interpret::state {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

namespace {

constexpr std::string_view UTIL_TARGET = "pdf_interpret::util";
constexpr std::string_view TARGET = "pdf_interpret::interpret::state";

// The position of a name here is its value in BlendMode, because convert_blend_mode casts the
// index: "Multiply" at index 1 becomes static_cast<BlendMode>(1). Reordering either list alone
// would silently change the modes.
constexpr std::array<std::string_view, 16> BLEND_MODE_NAMES = {
    "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity"};

// BM is either one name or an array of names in order of preference.
void apply_blend_mode(const Dict& dict, GraphicsState& gs) {
    if (auto name = dict.get<Name>("BM")) {
        if (auto mode = convert_blend_mode(name->view())) {
            gs.blend_mode = *mode;
            return;
        }
    } else if (auto array = dict.get<Array>("BM")) {
        // The first name that converts wins: [/Foo /Multiply /Screen] skips Foo, sets Multiply and
        // never looks at Screen.
        auto it = array->iter<Name>();
        while (auto n = it.next()) {
            if (auto mode = convert_blend_mode(n->view())) {
                gs.blend_mode = *mode;
                return;
            }
        }
    }
    // Reached for an unknown name, an array without a known one, or a value of another type. The
    // mode set earlier is overwritten, not kept.
    folivane_support::log::warn(TARGET, "unknown blend mode, defaulting to Normal");
    gs.blend_mode = BlendMode::Normal;
}

// Replaces the soft mask from an "SMask" value; never fails.
void apply_soft_mask(const Dict& dict, context::Context& context, const pdf_syntax::page::Resources& resources) {
    GraphicsState& gs = context.get().graphics_state;
    // A name other than None leaves the current mask in place, whereas a value that is neither a
    // name nor a dictionary clears it below.
    if (auto name = dict.get<Name>("SMask")) {
        if (*name == "None") gs.soft_mask.reset();
        return;
    }
    auto mask = dict.get<Dict>("SMask");
    if (!mask) {
        gs.soft_mask.reset();
        return;
    }
    // Built in a lambda so that each missing or unusable part can bail out with an empty result.
    // That result still gets assigned at the end, so a mask that cannot be built removes the
    // previous one.
    auto built = [&]() -> std::optional<soft_mask::SoftMask> {
        // The group has to be written as a reference, because its object identifier becomes the
        // source of the mask further down.
        auto group_ref = mask->get_ref("G");
        if (!group_ref) return std::nullopt;
        auto stream = mask->get<Stream>("G");
        if (!stream) return std::nullopt;
        auto form = x_object::FormXObject::create(*stream, context.settings().warning_sink);
        if (!form) return std::nullopt;
        auto kind_name = mask->get<Name>("S");
        if (!kind_name) return std::nullopt;
        soft_mask::MaskType kind;
        if (*kind_name == "Alpha") {
            kind = soft_mask::MaskType::Alpha;
        } else if (*kind_name == "Luminosity") {
            kind = soft_mask::MaskType::Luminosity;
        } else {
            return std::nullopt;
        }
        std::optional<color::ColorSpaceType> group_cs;
        if (auto group = form->dict.get<Dict>("Group")) {
            if (auto cs_object = group->get<Object>("CS")) {
                group_cs =
                    color::ColorSpaceType::new_inner(*cs_object, context.cache(), context.settings().warning_sink);
            }
        }
        // An alpha mask takes only the group's coverage, never its colours:
        // lacking a colour space of its own it still masks, in gray.
        if (!group_cs && kind == soft_mask::MaskType::Alpha) group_cs = color::ColorSpaceType(color::DeviceGray{});
        // Only a luminosity mask can still lack a colour space here. It is dropped, since the
        // alpha case was given gray just above.
        if (!group_cs) return std::nullopt;
        std::optional<function::Function> transfer;
        if (auto tr = mask->get<Object>("TR")) transfer = function::Function::create(*tr);
        // Black in device gray stands in unless a luminosity mask brings its own BC, whose
        // components are read in the group's colour space. BC has no effect on an alpha mask.
        color::Color backdrop{{0}, color::ColorSpace::device_gray(), 1};
        if (kind == soft_mask::MaskType::Luminosity) {
            if (auto bc = mask->get<absl::InlinedVector<float, 4>>("BC")) {
                backdrop = color::Color{color::Components(bc->begin(), bc->end()), color::ColorSpace(*group_cs), 1};
            }
        }
        // The matrix is the one in force while this entry is applied. The form is moved from here,
        // so its Group dictionary has to be read before this point.
        soft_mask::SoftMaskData data{
            .settings = context.settings(),
            .group = std::move(*form),
            .backdrop = std::move(backdrop),
            .parent_resources = resources,
            .transform = context.get().ctm,
            .bbox = context.bbox(),
            .cache = context.cache(),
            .xref = context.xref(),
            .source = group_ref->id(),
            .transfer_function = transfer,
            .depth = context.depth,
            .kind = kind,
        };
        return soft_mask::SoftMask(std::move(data));
    }();
    gs.soft_mask = std::move(built);
}

// "TR" and "TR2" alike: TR2 when present, else TR.
bool apply_transfer_function(const Dict& dict, context::Context& context) {
    // TR2 is chosen even when the entry being handled is TR. A dictionary with both keys therefore
    // ends up with TR2, whichever comes first.
    const std::string_view key = dict.contains_key("TR2") ? "TR2" : "TR";
    auto value = dict.get<Object>(key);
    if (!value) return false;
    GraphicsState& gs = context.get().graphics_state;
    const interpret::WarningSink& sink = context.settings().warning_sink;
    // Whatever the name is, it removes the current function, so colours pass through unchanged.
    if (value->as_name()) {
        gs.transfer_function.reset();
        return true;
    }
    if (const Array* array = value->as_array()) {
        // Collected aside and stored only once complete, so a bad element leaves the active
        // function untouched.
        ActiveTransferFunction tf;
        auto it = array->iter<Object>();
        // Exactly four functions are taken: an array of three is refused, and a fifth element is
        // never read.
        while (tf.functions.size() < 4) {
            auto element = it.next();
            if (!element) return false;
            auto f = function::Function::new_with_sink(*element, sink);
            if (!f) return false;
            tf.functions.push_back(std::move(*f));
        }
        gs.transfer_function = std::move(tf);
        return true;
    }
    auto f = function::Function::new_with_sink(*value, sink);
    if (!f) return false;
    // A list of one makes ActiveTransferFunction::apply use the same function for red, green and
    // blue.
    gs.transfer_function = ActiveTransferFunction{{std::move(*f)}};
    return true;
}

// One entry; false when its value cannot be used.
bool handle_gs_single(std::string_view key, const Dict& dict, context::Context& context,
                      const pdf_syntax::page::Resources& resources) {
    State& state = context.get();
    GraphicsState& gs = state.graphics_state;
    // Switching on the length first keeps the string comparisons few. A key that matches nothing
    // returns true, so unknown entries are passed over without a warning.
    switch (key.size()) {
        case 1:
            if (key == "D") {
                // The value is a pair of dash array and phase: [[3 2] 1] gives dashes 3 and 2 with
                // phase 1. Both parts are checked before either is stored, so the pattern and its
                // phase change together.
                auto array = dict.get<Array>("D");
                if (!array) return false;
                auto it = array->flex_iter();
                auto dashes = it.next<Array>();
                if (!dashes) return false;
                auto phase = it.next<Number>();
                if (!phase) return false;
                const auto values = dashes->iter<float>().collect();
                gs.dash_array = dash_array_from(values);
                gs.dash_phase = phase->as_f32();
                return true;
            }
            return true;
        case 2:
            // The value types read in these branches have to match those gs_entries reads for the
            // same keys, or an entry would mean something different depending on its path.
            if (key == "LW") {
                auto v = dict.get<float>(key);
                if (!v) return false;
                gs.line_width = *v;
            } else if (key == "LC") {
                auto v = dict.get<Number>(key);
                if (!v) return false;
                gs.line_cap = line_cap_from(v->as_i64());
            } else if (key == "LJ") {
                auto v = dict.get<Number>(key);
                if (!v) return false;
                gs.line_join = line_join_from(v->as_i64());
            } else if (key == "ML") {
                auto v = dict.get<float>(key);
                if (!v) return false;
                gs.miter_limit = *v;
            } else if (key == "CA") {
                auto v = dict.get<float>(key);
                if (!v) return false;
                gs.stroke_alpha = *v;
            } else if (key == "ca") {
                auto v = dict.get<float>(key);
                if (!v) return false;
                gs.fill_alpha = *v;
            } else if (key == "BM") {
                apply_blend_mode(dict, gs);
            } else if (key == "TR") {
                return apply_transfer_function(dict, context);
            }
            return true;
        case 3:
            if (key == "TR2") return apply_transfer_function(dict, context);
            return true;
        case 4:
            if (key == "Font") {
                auto array = dict.get<Array>("Font");
                if (!array) return false;
                // The value is a pair of font dictionary and size. Both must be readable before
                // the text state changes, so a font is never paired with the size of another.
                auto it = array->flex_iter();
                auto font_dict = it.next<Dict>();
                if (!font_dict) return false;
                auto size = it.next<Number>();
                if (!size) return false;
                state.text_state.font_size = size->as_f32();
                state.text_state.font = context.resolve_font(*font_dict);
            }
            return true;
        case 5:
            // Returns true even when the mask cannot be built: apply_soft_mask settles that by
            // clearing the mask, and no invalid value is reported.
            if (key == "SMask") apply_soft_mask(dict, context, resources);
            return true;
        default:
            return true;
    }
}

}  // namespace

// Maps red, green and blue; the fourth component, alpha, is returned as it came. With four or more
// functions each colour uses the one at its own index, otherwise the first serves all three. A
// single function computing 1 - x turns {0.2, 0.5, 1, 0.7} into {0.8, 0.5, 0, 0.7}.
std::array<float, 4> ActiveTransferFunction::apply(std::array<float, 4> rgba) const {
    if (functions.empty()) return rgba;
    for (std::size_t i = 0; i < 3; ++i) {
        const function::Function& f = functions.size() >= 4 ? functions[i] : functions[0];
        auto out = f.eval(function::Values{rgba[i]});
        // A function that fails or yields nothing leaves its component unchanged.
        if (out && !out->empty()) rgba[i] = (*out)[0];
    }
    return rgba;
}

// Values outside the known ones, negative ones included, fall back to the butt cap.
StrokeCap line_cap_from(std::int64_t value) {
    if (value == 1) return StrokeCap::Round;
    if (value == 2) return StrokeCap::Square;
    return StrokeCap::Butt;
}

// Falls back to the miter join in the same way.
StrokeJoin line_join_from(std::int64_t value) {
    if (value == 1) return StrokeJoin::Round;
    if (value == 2) return StrokeJoin::Bevel;
    return StrokeJoin::Miter;
}

// Zero entries become 0.01, so a zero dash beside a real gap still leaves a dot: {0, 4} gives
// {0.01, 4}, while {0, 0} gives an empty array, which means a solid line. Empty input stays empty.
DashArray dash_array_from(std::span<const float> values) {
    DashArray out;
    bool all_zero = true;
    for (float v : values) {
        if (v != 0) all_zero = false;
        out.push_back(v == 0 ? 0.01f : v);
    }
    // Zero-length dashes with zero-length gaps draw the line whole, not as a
    // string of dots.
    if (all_zero) out.clear();
    return out;
}

// The match is exact and case-sensitive. An unknown name gives an empty result instead of Normal,
// so that apply_blend_mode can go on to the next name of an array.
std::optional<BlendMode> convert_blend_mode(std::string_view name) {
    for (std::size_t i = 0; i < BLEND_MODE_NAMES.size(); ++i) {
        if (BLEND_MODE_NAMES[i] == name) return static_cast<BlendMode>(i);
    }
    return std::nullopt;
}

void handle_gs(const Dict& ext_g_state, context::Context& context, const pdf_syntax::page::Resources& resources) {
    handle_gs_entries(gs_entries(ext_g_state), ext_g_state, context, resources);
}

// Needs no context, since what it reads depends on the dictionary alone. Each dictionary entry
// yields one GsEntry, in the order of iteration, even when its value cannot be read, so that the
// warning can be given when it is applied.
std::vector<GsEntry> gs_entries(const Dict& ext_g_state) {
    using Kind = GsEntry::Kind;
    std::vector<GsEntry> out;
    pdf_syntax::object::dict::DictEntries entries = ext_g_state.entries();
    while (auto entry = entries.next()) {
        GsEntry e;
        e.key = std::string(entry->first.as_str());
        // This view points into e.key, so e must not be moved before the last use of key.
        const std::string_view key = e.key;
        // What handle_gs_single reads for these keys, read once.
        const auto read_float = [&](Kind kind) {
            // The kind is set even if the read fails. That keeps a bad number from being taken for
            // an entry to look up again, and handle_gs_entries reports it instead.
            e.kind = kind;
            if (auto v = ext_g_state.get<float>(key)) {
                e.readable = true;
                e.number = *v;
            }
        };
        const auto read_integer = [&](Kind kind) {
            e.kind = kind;
            if (auto v = ext_g_state.get<Number>(key)) {
                e.readable = true;
                e.integer = v->as_i64();
            }
        };
        if (key == "LW") {
            read_float(Kind::LineWidth);
        } else if (key == "ML") {
            read_float(Kind::MiterLimit);
        } else if (key == "CA") {
            read_float(Kind::StrokeAlpha);
        } else if (key == "ca") {
            read_float(Kind::FillAlpha);
        } else if (key == "LC") {
            read_integer(Kind::LineCap);
        } else if (key == "LJ") {
            read_integer(Kind::LineJoin);
        } else if (key == "SMask") {
            // A mask dictionary is built where it is applied; a name only
            // ever clears the mask (/None) or leaves it.
            if (auto name = ext_g_state.get<Name>("SMask")) {
                e.kind = Kind::SoftMaskName;
                e.readable = true;
                // 1 means clear the mask, 0 means leave it.
                e.integer = *name == "None" ? 1 : 0;
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The dictionary must be the one the entries were made from: those of kind Other carry no value,
// only the key to look up in it.
void handle_gs_entries(std::span<const GsEntry> entries, const Dict& ext_g_state, context::Context& context,
                       const pdf_syntax::page::Resources& resources) {
    using Kind = GsEntry::Kind;
    // Order matters where two entries touch the same state, as the later one wins.
    for (const GsEntry& e : entries) {
        bool applied = true;
        if (e.kind == Kind::Other) {
            applied = handle_gs_single(e.key, ext_g_state, context, resources);
        } else if (!e.readable) {
            applied = false;
        } else {
            GraphicsState& gs = context.get().graphics_state;
            switch (e.kind) {
                case Kind::LineWidth:
                    gs.line_width = e.number;
                    break;
                case Kind::LineCap:
                    gs.line_cap = line_cap_from(e.integer);
                    break;
                case Kind::LineJoin:
                    gs.line_join = line_join_from(e.integer);
                    break;
                case Kind::MiterLimit:
                    gs.miter_limit = e.number;
                    break;
                case Kind::StrokeAlpha:
                    gs.stroke_alpha = e.number;
                    break;
                case Kind::FillAlpha:
                    gs.fill_alpha = e.number;
                    break;
                case Kind::SoftMaskName:
                    if (e.integer == 1) gs.soft_mask.reset();
                    break;
                // Already dealt with before the switch; listed so that every kind has a case.
                case Kind::Other:
                    break;
            }
        }
        // The warning names the key and the loop goes on, so an unreadable LW does not stop a CA
        // after it.
        if (!applied) folivane_support::log::warn(UTIL_TARGET, "invalid value in graphics state for {}", e.key);
    }
}

}  // namespace pdf_interpret::interpret::state
