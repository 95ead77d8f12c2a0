// The fix-up steps for graphics-state values PDF/A restricts (overprint
// mode, soft-mask subtypes, blend modes, transfer functions, halftones,
// image interpolation, PostScript form entries) and for colour that must
// follow the output intent (DeviceCMYK spaces, profiles shared with the
// intent, annotation colours).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fixups {

class FixupContext;

// The standard blend modes, in their order.
inline constexpr std::array<std::string_view, 17> CANONICAL_BLEND_MODES = {
    "Normal",    "Compatible", "Multiply",   "Screen",    "Overlay", "Darken",     "Lighten", "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight",  "Difference", "Exclusion", "Hue",     "Saturation", "Color",   "Luminosity"};

// The standard spelling of a blend mode named in another case, or none.
std::optional<std::string_view> find_canonical_blend_mode(std::string_view name);

// The three rewrites of one dictionary and the direct dictionaries below it
// (in its values and in arrays among them), each returning how many it
// changed: /OPM 1 made 0; a soft mask without a valid /S given /S /Alpha; a
// blend mode that is no standard name given its standard spelling or
// /Normal. `part1` keeps what PDF/A-1 cannot allow under any name (a soft
// mask, a blend mode other than Normal and Compatible) as it is: the
// transparency step names what uses it.
std::uint64_t fix_opm_in_dict_recursive(folivane_objkit::object::Dictionary& dict);
bool dict_has_bad_smask(const folivane_objkit::object::Dictionary& dict);
std::uint64_t fix_bad_smask_recursive(folivane_objkit::object::Dictionary& dict);
std::uint64_t fix_blend_recursive(folivane_objkit::object::Dictionary& dict, bool part1 = false);

// The three as steps over every object.
std::uint64_t fix_opm_in_dict_recursive(FixupContext& context);
std::uint64_t fix_bad_smask_recursive(FixupContext& context);
std::uint64_t fix_blend_recursive(FixupContext& context);
// What PDF/A forbids in graphics states, images and forms and no other
// step removes: /TR, /TR2 other than /Default, /HTO and its older name /HTP,
// halftones that are a name other than /Default or of a type other than 1
// and 5, transfer functions of the process colorants of type 5 halftones;
// image /Interpolate true and /Alternates; form /Subtype2 /PS and /PS.
// Counts dictionaries changed; warns with the counts of what can change
// printed tones and pictures.
std::uint64_t fix_graphics_state_restrictions(FixupContext& context);

// /DeviceCMYK in /ColorSpace resource dictionaries made ICC-based when the
// output intent is not CMYK. Counts entries.
std::uint64_t fix_device_cmyk_colorspaces(FixupContext& context);
// ICC-based array objects naming the output intent's profile given a copy
// of their own. Counts arrays.
std::uint64_t fix_shared_output_intent_profile(FixupContext& context);
// Annotation /C and /IC in the output intent's colour model. Counts arrays.
std::uint64_t fix_annotation_colors(FixupContext& context);
// RGB to CMYK (3 to 4) or CMYK to RGB (4 to 3), each component clamped to
// 0..1; none for any other pair.
std::optional<std::vector<folivane_objkit::object::Object>> convert_annotation_color(
    std::span<const folivane_objkit::object::Object> values, std::size_t source, std::size_t target);

}  // namespace pdf_manip::pdfa_fixups
