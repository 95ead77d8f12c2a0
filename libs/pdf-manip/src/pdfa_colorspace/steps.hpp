// The repairs of one colour run, in the order the run calls them, and the
// helpers they share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_manip/pdfa_colorspace.hpp"

namespace pdf_manip::pdfa_colorspace {

// The ids of every object, ascending, taken before a walk that may change
// the objects it visits.
inline std::vector<ObjectId> object_ids(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& entry : document.objects) ids.push_back(entry.first);
    return ids;
}

// An ICC profile stream: /N, /Alternate, the bytes unfiltered.
Object icc_profile_stream(Bytes bytes, std::int64_t n, std::string_view alternate);

// The ColorSpace rule of the default steps on one resources dictionary:
// `key` = `array` is added to its colour-space dictionary unless a value is
// there already. A /ColorSpace held by reference gets the entry in the
// dictionary it names (the resources stay as they are); any other value
// becomes a copy of itself (an empty dictionary when it is none) with the
// entry. Whether `resources` itself changed.
bool add_default_entry(Document& document, Dictionary& resources, std::string_view key, ObjectId array);

// Every annotation appearance stream (normal, rollover, down, each state)
// gets `key` = (number 0 R) in its resources' colour spaces, each stream once.
void add_default_cs_to_annotation_appearances(Document& document, std::string_view key, std::uint32_t number);

// Drops a family's profile and array made in this run when nothing refers
// to the array: a second run makes them again for holders that all name a
// default already, and they would be written out unreferenced.
void drop_unreferenced_family(Document& document, ObjectId array);

// Whether a GTS_PDFA1 output intent of the catalog names a profile stream:
// DeviceGray is then PDF/A whatever the intent's colour family.
bool pdfa_output_intent_has_profile(const Document& document);

// Every form XObject and pattern gets a /Resources dictionary of its own.
void ensure_explicit_resources(Document& document);
// One ICC profile stream and one [/ICCBased n 0 R] array per family, named
// under the family's default key by every page, form, tiling pattern and
// annotation appearance; the array's id.
ObjectId add_default_cmyk_colorspace(Document& document, const ColorRunState& state);
ObjectId add_default_rgb_colorspace(Document& document, const ColorRunState& state);
ObjectId add_default_gray_colorspace(Document& document, const ColorRunState& state);
// Device spaces written directly into shadings, groups, images and DeviceN
// spaces refer to the run's arrays.
void fix_device_colorspaces_in_deep_structures(Document& document, const ColorRunState& state);
// Separation spaces of one colorant share one alternate; device alternates
// refer to the run's arrays. Each returns its count of changes.
std::uint64_t normalize_separation_colorspaces(Document& document, const ColorRunState& state);
std::uint64_t replace_device_separation_alternates(Document& document, const ColorRunState& state);

// One Separation space found by the collecting walk: copies of its
// alternate and tint transform, and the object that holds it.
struct SeparationEntry {
    Object alternate;
    Object tint;
    ObjectId owner;
};
// Keyed by canonical colorant name; ordered so that the groups, and the
// objects made for them, come out alike on every run.
using SeparationGroups = std::map<std::string, std::vector<SeparationEntry>>;

// The colorant with #xx escapes decoded, ASCII letters upper-cased, runs of
// whitespace made one space and the ends trimmed.
std::string normalize_spot_name(std::string_view name);
// Walkers of at most 128 levels. Collecting follows references (each object
// once per `visited`), the owner becoming the referenced object.
void collect_separations_recursive(const Document& document, ObjectId owner, const Object& value,
                                   SeparationGroups& groups, std::set<ObjectId>& visited, int depth);
// Separation spaces of the canonical name inside the value (references not
// followed) get the alternate and tint transform.
void fix_separation_recursive(Object& value, std::string_view canonical, const Object& alternate, const Object& tint,
                              int depth);
// References equal to `from` (number and generation) become `to`.
void redirect_references_recursive(Object& value, ObjectId from, ObjectId to, int depth);
// Dictionary objects whose /OPM is 1 get 0; their count.
std::uint64_t reset_overprint_mode(Document& document);
// ICC profile streams with a wrong /N are corrected, unusable ones
// replaced by a built-in profile; their count.
std::uint64_t repair_icc_profile_streams(Document& document, const ColorRunState& state);

}  // namespace pdf_manip::pdfa_colorspace
