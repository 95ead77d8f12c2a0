// Repairs of the colour run that are not written yet. Each is called in its
// place, so that the run's order stays as it will be, and changes nothing.
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

void fix_device_colorspaces_in_deep_structures(Document&, const ColorRunState&) {}
std::uint64_t normalize_separation_colorspaces(Document&, const ColorRunState&) { return 0; }
std::uint64_t replace_device_separation_alternates(Document&, const ColorRunState&) { return 0; }

// Until the default colour spaces land, a family's array is not made.
void ensure_explicit_resources(Document&) {}
std::optional<ObjectId> add_default_cmyk_colorspace(Document&, const ColorRunState&) { return std::nullopt; }
std::optional<ObjectId> add_default_rgb_colorspace(Document&, const ColorRunState&) { return std::nullopt; }
std::optional<ObjectId> add_default_gray_colorspace(Document&, const ColorRunState&) { return std::nullopt; }
std::uint64_t reset_overprint_mode(Document&) { return 0; }
std::uint64_t repair_icc_profile_streams(Document&, const ColorRunState&) { return 0; }

}  // namespace pdf_manip::pdfa_colorspace
